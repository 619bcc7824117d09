/*
 * Checks the money totals a TCheck works out from its goods lines, payments, prepayments and
 * receipt discount. The fixture puts lines into one shared check, and each test compares the
 * results in whole hundredths, so 200 stands for 2.00. The discount tests follow the sum from the
 * groups into the totals by department and tax. Later tests cover change and currencies, the sign
 * of a return, sums too large to hold, and the payment lines on their own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "base/catalogue/messages.h"
#include "platform/base/exception.h"
#include "receipt/check.h"
#include "tests/receipt/receipt_fixtures.h"
#include "tests/support/recording_fiscal.h"

namespace {

// Members are built in the order they are declared, so the links and the fiscal recorder exist
// before the check and outlast it.
class TotalsTest : public ::testing::Test {
protected:
    // Sets up card slot 1 and currency slot 1. The tests reach them as pay modes 1 and 20, so a
    // currency's slot is its mode minus 19, and mode 21 means slot 2.
    void SetUp() override {
        fiscal->cardPayCount = 2;
        fiscal->currencyCount = 2;
        fiscal->cardPays[1] = "Visa";
        fiscal->currencies[1] = {"EUR", 0.5, {}};
    }
    // Hands a new line to the check and returns it, so a test can still change it. Changes made
    // after Add count, because the totals are worked out when they are asked for.
    TCheckItem* Line(const char* quantity, const char* price, int depart = 1, int tax = 1) {
        auto* line = new TCheckItem;
        line->quantity.SetText(quantity);
        line->price.SetText(price);
        line->depart.number = depart;
        line->taxNumber = tax;
        check.items->Add(line);
        return line;
    }
    TCheckPayItem* Pay(int mode, const char* amount) {
        auto* line = new TCheckPayItem(mode, amount);
        check.pays->Add(line);
        return line;
    }
    void PrePay(int mode, const char* amount, bool deleted = false) {
        auto* line = new TCheckPrePayItem;
        line->payMode.mode = mode;
        line->amount.SetText(amount);
        line->deleted = deleted;
        check.prePays->Add(line);
    }
    // The second argument 0 makes the number a percentage. A line discount set with 1 is an amount
    // of money instead.
    void ReceiptDiscount(const char* percent) { check.head->discount.SetText(percent, 0); }

    ScopedReceiptLinks links;
    ScopedRecordingFiscal fiscal;
    TCheck check;
};

TEST_F(TotalsTest, ReceiptDiscountOfTenPercent) {
    Line("1", "2.00");
    ReceiptDiscount("10");
    auto groups = check.GetDiscountGroups();
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->Count(), 1);
    EXPECT_EQ(groups->Get(0)->baseSum.value, 200);
    EXPECT_EQ(groups->Get(0)->discountSum.value, 20);
    EXPECT_EQ(check.GetDiscountGroupsTotal(groups.get()).value, 20);
    EXPECT_EQ(check.GetItemsTotal().value, 180);
}

TEST_F(TotalsTest, LinesWithTheirOwnPriceRulesGetNoShare) {
    Line("1", "2.00");
    Line("1", "5.00")->discount.SetText("1.00", 1);   // its own discount
    Line("1", "7.00")->code.actionPrice = 1;          // an action price
    Line("1", "9.00")->SetDiscountAllowed(false);     // discount denied
    Line("1", "4.00")->deleted = 1;                   // voided
    ReceiptDiscount("10");
    // With a null argument the method finds the groups itself.
    EXPECT_EQ(check.GetDiscountGroupsTotal(nullptr).value, 20);
    EXPECT_EQ(check.GetItemsTotal().value, 200 + 400 + 700 + 900 - 20);
}

// Without a receipt discount the result is a null pointer, not an empty list, so a caller must
// test it before use. The total accepts that case and gives 0.
TEST_F(TotalsTest, ZeroReceiptDiscountMakesNoGroups) {
    Line("1", "2.00");
    EXPECT_FALSE(check.GetDiscountGroups());
    EXPECT_EQ(check.GetDiscountGroupsTotal(nullptr).value, 0);
}

TEST_F(TotalsTest, EachDepartmentIsRoundedOnItsOwn) {
    // 10% of 0.04 is nothing per line, but 0.01 of the group's 0.08.
    Line("1", "0.04", 1);
    Line("1", "0.04", 1);
    // 10% of 1.23 is 12.3 hundredths, which rounds to 12 for department 2.
    Line("1", "1.23", 2);
    ReceiptDiscount("10");
    auto groups = check.GetDiscountGroups();
    ASSERT_EQ(groups->Count(), 2);
    EXPECT_EQ(groups->Get(0)->depart, 1);
    EXPECT_EQ(groups->Get(0)->baseSum.value, 8);
    EXPECT_EQ(groups->Get(0)->discountSum.value, 1);
    EXPECT_EQ(groups->Get(1)->depart, 2);
    EXPECT_EQ(groups->Get(1)->discountSum.value, 12);
    // The lines add up to 4 + 4 + 123 = 131, and the rounded group discounts to 1 + 12 = 13. The
    // department totals of 7 and 111 add up to the same 118.
    EXPECT_EQ(check.GetItemsTotal().value, 131 - 13);
    EXPECT_EQ(check.GetItemsTotalByDepart(1).value, 7);
    EXPECT_EQ(check.GetItemsTotalByDepart(2).value, 111);
    EXPECT_EQ(check.GetDiscountTotalByDepart(1).value, 1);
    EXPECT_EQ(check.GetItemsTotalByTax(1).value, 118);
    // The first argument filters by department and the second by tax, with 0 leaving that side
    // open.
    auto second = check.GetDiscountGroups(2, 0);
    ASSERT_EQ(second->Count(), 1);
    EXPECT_EQ(second->Get(0)->depart, 2);
    // A filter that matches no line gives an empty list, unlike the null pointer for a missing
    // discount.
    EXPECT_EQ(check.GetDiscountGroups(0, 5)->Count(), 0);
}

// A group is one pair of department and tax, so two lines in department 1 form two groups. Each is
// 1.23 less 0.12, which leaves 1.11 for tax 2.
TEST_F(TotalsTest, TaxGroupsSplitTheSameDepartment) {
    Line("1", "1.23", 1, 1);
    Line("1", "1.23", 1, 2);
    ReceiptDiscount("10");
    EXPECT_EQ(check.GetDiscountGroups()->Count(), 2);
    EXPECT_EQ(check.GetItemsTotalByTax(2).value, 111);
}

// Both lines of the pair are marked deleted and cancel out, 200 - 200 = 0. The receipt therefore
// comes to 300 whether deleted lines are counted or skipped.
TEST_F(TotalsTest, AVoidedLineAndItsStornoNetOut) {
    TCheckItem* voided = Line("1", "2.00");
    voided->deleted = 1;
    TCheckItem* storno = Line("-1", "2.00");
    storno->deleted = 1;
    Line("1", "3.00", 2, 2);
    EXPECT_EQ(check.GetItemsTotal().value, 300);
    EXPECT_EQ(check.GetItemsTotalAllLines().value, 300);
    EXPECT_EQ(check.GetItemsTotalByTax(1).value, 0);
    EXPECT_EQ(check.GetItemsTotalByDepart(1).value, 0);
    EXPECT_EQ(check.GetItemsTotalByTax(2).value, 300);
}

// The goods cost 6.00. The live payments are 5.00 cash, 1.00 by card and 2.00 EUR worth 1.00, so
// 7.00 is paid and 1.00 is change. The deleted card line of 9.00 is left out of the paid total.
TEST_F(TotalsTest, PaymentsChangeAndTotalsByKind) {
    Line("2", "3.00");
    Pay(0, "5.00");
    Pay(1, "1.00");
    Pay(20, "2.00");  // 2.00 EUR is 1.00 at the rate 0.5
    TCheckPayItem* dropped = Pay(1, "9.00");
    dropped->deleted = 1;
    EXPECT_EQ(check.GetPaidTotal().value, 700);
    EXPECT_EQ(check.GetChange().value, 100);
    EXPECT_EQ(check.GetRestToPay().value, -100);
    EXPECT_EQ(check.GetPaidTotalByMode(0).value, 400);  // the change leaves the drawer
    // The total by mode stays in the currency itself, 2.00 EUR, while the currency total below is
    // converted to 1.00.
    EXPECT_EQ(check.GetPaidTotalByMode(20).value, 200);
    EXPECT_EQ(check.GetPaidTotalByMode(1).value, 1000);  // every line of the mode
    // The card total includes the deleted line too, 100 + 900. The cash total below is 500,
    // without the change taken off.
    EXPECT_EQ(check.GetCardPaidTotal().value, 1000);
    EXPECT_EQ(check.GetCurrencyPaidTotal().value, 100);
    EXPECT_EQ(check.GetCashPaidTotal().value, 500);
}

// The live prepayments give 4.00 + 2.50 = 6.50, and the deleted 1.00 is skipped. Once a payment
// line exists, it alone makes up the paid total.
TEST_F(TotalsTest, PrepaymentsCountOnlyWithoutPaymentLines) {
    Line("1", "10.00");
    PrePay(1, "4.00");
    PrePay(1, "1.00", true);
    PrePay(0, "2.50");
    EXPECT_EQ(check.GetPaidTotal().value, 650);
    EXPECT_EQ(check.GetRestToPay().value, 350);
    Pay(0, "1.00");
    EXPECT_EQ(check.GetPaidTotal().value, 100);
}

TEST_F(TotalsTest, AReturnTurnsTheSignOfTheSignedTotals) {
    Line("1", "4.00", 1, 1);
    Line("1", "1.23", 2, 2);
    ReceiptDiscount("10");
    Pay(0, "3.00");
    Pay(1, "1.00");
    Pay(20, "2.00");
    struct Total {
        const char* name;
        std::function<TSumm()> get;
        // True where a return must give the exact opposite of the sale, false where the total
        // keeps its sign.
        bool negated;
    };
    // The lambdas hold the check by reference, so each call sees the head type set just before it.
    const Total totals[] = {
        {"ItemsTotal", [&] { return check.GetItemsTotal(); }, false},
        {"ItemsTotalAllLines", [&] { return check.GetItemsTotalAllLines(); }, false},
        {"ItemsTotalSigned", [&] { return check.GetItemsTotalSigned(); }, true},
        {"ByTax", [&] { return check.GetItemsTotalByTax(2); }, true},
        {"ByDepart", [&] { return check.GetItemsTotalByDepart(1); }, true},
        {"DiscountByDepart", [&] { return check.GetDiscountTotalByDepart(1); }, true},
        {"Paid", [&] { return check.GetPaidTotal(); }, true},
        {"Change", [&] { return check.GetChange(); }, true},
        {"RestToPay", [&] { return check.GetRestToPay(); }, true},
        {"CashByMode", [&] { return check.GetPaidTotalByMode(0); }, true},
        {"CardByMode", [&] { return check.GetPaidTotalByMode(1); }, true},
        {"Card", [&] { return check.GetCardPaidTotal(); }, true},
        {"CardUnsigned", [&] { return check.GetCardPaidTotal(true); }, false},
        {"Currency", [&] { return check.GetCurrencyPaidTotal(); }, true},
        {"Cash", [&] { return check.GetCashPaidTotal(); }, true},
    };
    for (const Total& t : totals) {
        check.head->type = HeadSale;
        const int32_t sale = t.get().value;
        check.head->type = HeadReturn;
        const int32_t ret = t.get().value;
        // A total of 0 would equal its own negative and prove nothing. The amounts above keep each
        // total away from 0: for instance 5.00 paid against 4.71 leaves change of 0.29.
        EXPECT_NE(sale, 0) << t.name;
        EXPECT_EQ(ret, t.negated ? -sale : sale) << t.name;
    }
}

TEST_F(TotalsTest, ALineTooLargeRefusesTheTotal) {
    Line("1000000", "30000");
    EXPECT_THROW(check.GetItemsTotal(), platform::Exception);
}

// In hundredths the 22 lines make 2,200,000,000, above the 2,147,483,647 a signed 32-bit value can
// hold. With 21 lines the sum would be 2,100,000,000 and still fit.
TEST_F(TotalsTest, LinesThatFitAloneButNotTogetherRefuseTheTotal) {
    // 22 lines of 1000 x 1000.00: each fits, the receipt does not.
    for (int i = 0; i < 22; ++i) Line("1000", "1000.00");
    const std::string tooLarge = MessageText("TooLargeSumm");
    const std::function<TSumm()> totals[] = {
        [&] { return check.GetItemsTotal(); },
        [&] { return check.GetItemsTotalAllLines(); },
        [&] { return check.GetItemsTotalByTax(1); },
        [&] { return check.GetItemsTotalByDepart(1); },
    };
    for (const auto& total : totals) {
        try {
            const TSumm t = total();
            // Reached only if no exception came, so a silently wrapped total fails the test and
            // shows its value.
            ADD_FAILURE() << "a total of " << t.ToString();
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.what(), tooLarge);
        }
    }
}

TEST_F(TotalsTest, PlugInAndCurrencyAmountsPastTheLimitAreRefused) {
    const std::string tooLarge = MessageText("TooLargeSumm");
    // A prepayment record from a plug-in with an amount no receipt can hold.
    unsigned char record[TCheckPrePayItem::RecordSize] = {};
    const int32_t mode = 1;
    // 30,000,000.00 is 3,000,000,000 hundredths, too many for a signed 32-bit value. The
    // constructor must refuse it while reading the record.
    const float amount = 3.0e7f;
    std::memcpy(record + 16, &mode, 4);
    std::memcpy(record + 20, &amount, 4);
    try {
        TCheckPrePayItem line(record);
        ADD_FAILURE() << "an amount of " << line.amount.ToString();
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.what(), tooLarge);
    }
    // A currency amount that fits, at a rate that takes it past the limit.
    fiscal->currencies[2] = {"XAU", 1000.0, {}};
    // The line itself holds 3,000,000 hundredths. Times 1000 it becomes 3,000,000,000, so the
    // refusal comes with the conversion in GetPaidTotal.
    Pay(21, "30000.00");
    try {
        const TSumm paid = check.GetPaidTotal();
        ADD_FAILURE() << "paid " << paid.ToString();
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.what(), tooLarge);
    }
}

// The third line has department 0 and tax 0, and a filter of 0 still takes in the other two lines:
// 200 + 300 + 500 = 1000, less 100.
TEST_F(TotalsTest, AFilterOfZeroMeansEveryLine) {
    Line("1", "2.00", 1, 1);
    Line("1", "3.00", 2, 2);
    Line("1", "5.00", 0, 0);
    ReceiptDiscount("10");
    // The lines counted and the receipt discount taken off them agree.
    EXPECT_EQ(check.GetItemsTotalByTax(0).value, 1000 - 100);
    EXPECT_EQ(check.GetItemsTotalByDepart(0).value, 1000 - 100);
    EXPECT_EQ(check.GetDiscountTotalByDepart(0).value, 100);
    EXPECT_EQ(check.GetItemsTotalByTax(2).value, 300 - 30);
}

TEST_F(TotalsTest, PaymentLines) {
    TCheckPayItem cash(0, "12.346");
    EXPECT_EQ(cash.amount.value, 1235);
    EXPECT_EQ(cash.GetText(), MessageText("PayModeCash"));
    TCheckPayItem euro(20, TSumm::OfValue(1000));
    EXPECT_EQ(euro.GetText(), "EUR 10.00");
    EXPECT_EQ(euro.GetBaseAmount().value, 500);
    // The pay mode's own text shows 0.00 although the line holds 10.00, so the text with the
    // amount must come from the line.
    EXPECT_EQ(euro.payMode.ToString(), "EUR 0.00");
    TCheckPayItem copy;
    euro.deleted = 1;
    euro.cardValue = 4;
    // Assign carries over the deleted mark, the amount and the mode, but leaves cardValue at 0.
    copy.Assign(euro);
    EXPECT_EQ(copy.deleted, 1);
    EXPECT_EQ(copy.amount.value, 1000);
    EXPECT_EQ(copy.payMode.mode, 20);
    EXPECT_EQ(copy.cardValue, 0);
    EXPECT_THROW(TCheckPayItem(19, "1").GetText(), platform::Exception);
}

// The record holds 16 bytes of card number, then the mode at offset 16 and the amount at offset
// 20. The amount 2.345 is rounded to 235 hundredths.
TEST_F(TotalsTest, PrepaymentLineFromItsRecord) {
    unsigned char record[TCheckPrePayItem::RecordSize];
    std::memset(record, 0, sizeof record);
    // The mode follows directly after the 16th character, so reading the number has to stop at 16
    // even without a zero byte.
    std::memcpy(record, "0123456789ABCDEF", 16);  // all 16 characters, no terminator
    const int32_t mode = 1;
    const float amount = 2.345f;
    std::memcpy(record + 16, &mode, 4);
    std::memcpy(record + 20, &amount, 4);
    TCheckPrePayItem line(record);
    EXPECT_EQ(line.payMode.mode, 1);
    EXPECT_EQ(line.amount.value, 235);
    EXPECT_EQ(line.CardNumber(), "0123456789ABCDEF");
    EXPECT_EQ(line.GetText(), "Visa Nr. 0123456789ABCDEF");
    // A zero byte inside the field ends the number early, here after five characters.
    record[5] = 0;
    EXPECT_EQ(TCheckPrePayItem(record).CardNumber(), "01234");
}

}  // namespace
