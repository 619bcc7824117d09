// The checks before a payment: the fuel station's sale limits, and the pay
// steps of the shop profiles, on the real controller.
#include <gtest/gtest.h>

#include "base/catalogue/messages.h"
#include "controller/commands/pay_steps.h"
#include "platform/format/format.h"
#include "links/credit/credit_module.h"
#include "links/central/rests.h"
#include "tests/controller/commands/pay/pay_desk.h"

namespace {

// Amounts are given as decimal text, so a value such as 1000000.01 reaches the limit checks
// without passing through a float literal.
TSumm Money(const char* text) {
    TSumm s;
    s.SetText(text);
    return s;
}

// What the receipt's customer has and what the credit control does with it.
struct LimitCase {
    // Becomes the suffix of the generated test name, so it must be unique within the table and
    // hold only letters, digits and underscores.
    const char* name;
    // In the table below 1 asks the cashier, 2 refuses outright and 3 lets the payment through but
    // still writes the log line.
    int control;
    int payMode;
    const char* creditRest;
    const char* monthLimit;
    const char* monthSales;
    const char* dayLimit;
    const char* daySales;
    const char* checkLimit;
    // Replies queued for yes/no questions. A case that expects no question leaves it empty.
    std::deque<bool> answers;
    const char* refusal;      // catalogue key, null: passes
    const char* logLine;      // a text the message log must hold, null: none asked
};

class SaleLimits : public ::testing::TestWithParam<LimitCase> {};

// A fuel-station receipt of 17.35 for customer 5.
TEST_P(SaleLimits, OfTheCreditCustomer) {
    const LimitCase& c = GetParam();
    // The profile has to be in the ini text before the program starts, because the PayDesk
    // constructor starts the rig and logs the cashier in.
    PayDesk desk("[Profile]\nProfile=1\n");
    desk.Sell({"2002", "3003"});
    desk.S().CreditModule->CreditControl = c.control;
    // The customer is written straight onto the receipt head after the sale, so the limits come
    // from the case and not from a customer table.
    TCustomerData& customer = desk.Check().head->customer;
    customer.id = 5;
    customer.creditRest = Money(c.creditRest);
    customer.monthLimit = Money(c.monthLimit);
    customer.monthSales = Money(c.monthSales);
    customer.dayLimit = Money(c.dayLimit);
    customer.daySales = Money(c.daySales);
    customer.checkLimit = Money(c.checkLimit);
    desk.rig.answerer->answers = c.answers;
    std::string refused;
    try {
        // A refusal arrives as an exception whose text is the catalogue message, and a pass simply
        // returns. An unrelated exception also lands in refused and then fails the comparison
        // below.
        CheckSaleLimits(desk.S(), c.payMode, "");
    } catch (const std::exception& e) {
        refused = e.what();
    }
    EXPECT_EQ(refused, c.refusal ? MessageText(c.refusal) : std::string());
    // A null logLine makes no statement about the log; it does not claim that nothing was written.
    if (c.logLine) {
        EXPECT_NE(desk.rig.Read("Messages.log").find(c.logLine), std::string::npos);
    }
}

// The receipt is 17.35 in every row. A credit rest of 17.35 is refused and 17.36 passes, so the
// rest must exceed the total. The month check leaves the current receipt out: a limit of
// 1000000.01 against sales of 1000000.00 passes although 17.35 more is being sold. In the last row
// both the credit rest (1.00) and the month limit (1.00 against 5.00) are broken, and the credit
// message shows which check runs first.
INSTANTIATE_TEST_SUITE_P(
    Table, SaleLimits,
    ::testing::Values(
        LimitCase{"Control3OnlyLogs", 3, 0, "0", "100.00", "150.00", "0", "0", "0", {}, nullptr,
                  "MonthLimit=100.00 MonSalesTotal=150.00"},
        LimitCase{"CreditRestEqualToTheReceiptFires", 2, 4, "17.35", "0", "0", "0", "0", "0", {}, "LowCreditRest",
                  "CredRest=17.35 TotalSumm=17.35"},
        LimitCase{"CreditRestOnlyForPayMode4", 2, 0, "0", "0", "0", "0", "0", "0", {}, nullptr, nullptr},
        LimitCase{"CreditRestACentAbove", 2, 4, "17.36", "0", "0", "0", "0", "0", {}, nullptr, nullptr},
        LimitCase{"MonthLimitZeroIsNoLimit", 2, 0, "0", "0", "900.00", "0", "0", "0", {}, nullptr, nullptr},
        // In single precision both amounts are 1000000.00 and the check fires.
        LimitCase{"MonthLimitACentAboveSalesInFixedPoint", 2, 0, "0", "1000000.01", "1000000.00", "0", "0", "0", {},
                  nullptr, nullptr},
        LimitCase{"DayLimitAskedNo", 1, 0, "0", "0", "0", "50.00", "60.00", "0", {false}, "LowDayLimit",
                  "DayLimit=50.00 MonSalesTotal=60.00"},
        LimitCase{"DayLimitAskedYes", 1, 0, "0", "0", "0", "50.00", "60.00", "0", {true}, nullptr, nullptr},
        LimitCase{"ReceiptLimitBelowTheReceipt", 2, 0, "0", "0", "0", "0", "0", "10.00", {}, "LowCheckLimit",
                  nullptr},
        LimitCase{"ChecksRunInOrder", 2, 4, "1.00", "1.00", "5.00", "0", "0", "0", {}, "LowCreditRest", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaleLimitsPolicy, ADeniedLineStopsThePaymentBeforeAnyQuestion) {
    PayDesk desk("[Profile]\nProfile=1\n");
    desk.Sell({"2002", "3003"});
    desk.S().CreditModule->CreditControl = 1;
    desk.Check().head->customer.id = 5;
    desk.Check().head->customer.checkLimit = Money("1.00");
    // Lines count from zero, so this is the second one sold, 3003, the code the message must name.
    desk.Check().items->Get(1)->SetSaleAllowed(false);
    desk.rig.Key(23);
    desk.rig.Key(25, "20.00");
    // Both keys have been pressed by now, yet the cashier has been told once.
    EXPECT_EQ(desk.Infos().size(), 1u);
    EXPECT_NE(desk.Infos()[0].find(platform::Format(MessageText("PolicySaleDeny"), {"3003"})), std::string::npos);
    EXPECT_EQ(desk.rig.answerer->Count("yesno"), 0);
    EXPECT_EQ(desk.Check().pays->Count(), 0);
}

// The result tells whether the payment may go on. Mode 1 without an amount is turned down
// silently, while mode 0 without an amount leaves the decision to the cashier.
TEST(ExactMoneyStep, TypedPassesCashWithoutAmountAsksOtherModesDoNot) {
    PayDesk desk;
    desk.Sell({"2002"});
    EXPECT_TRUE(ExactMoneyPayStep(desk.S(), 1, "5.00"));
    EXPECT_FALSE(ExactMoneyPayStep(desk.S(), 1, ""));
    // Counted before any answer is queued, so it covers both mode 1 calls above.
    EXPECT_EQ(desk.rig.answerer->Count("yesno"), 0);
    // Used up in order: the first cash call gets the yes, the second the no.
    desk.rig.answerer->answers = {true, false};
    EXPECT_TRUE(ExactMoneyPayStep(desk.S(), 0, ""));
    EXPECT_FALSE(ExactMoneyPayStep(desk.S(), 0, ""));
    EXPECT_EQ(desk.rig.answerer->shown.back().text, MessageText("AskPayExactlyMoney"));
}

// The typed 20.00 covers the 17.35 receipt, so the first refusal can come from the rests alone and
// not from a missing amount.
TEST(StockCheckStep, LinesOverTheLocalRestAreNamedAndNothingIsPaid) {
    PayDesk desk("[Profile]\nProfile=2\n");
    desk.Sell({"2002", "3003"});
    desk.S().Rests->RestControl = 1;
    EXPECT_FALSE(StockCheckPayStep(desk.S(), 0, "20.00"));
    // All failing lines go into one message, joined by line breaks, instead of one message per
    // line.
    EXPECT_EQ(desk.Infos(), std::vector<std::string>{platform::Format(MessageText("NoRests"), {"Kods 2002\nKods 3003"})});

    // Without rest control it is the exact-money step.
    desk.S().Rests->RestControl = 0;
    EXPECT_TRUE(StockCheckPayStep(desk.S(), 0, "20.00"));
    // Mode 1 with nothing typed is turned down, the same result ExactMoneyPayStep gives above.
    EXPECT_FALSE(StockCheckPayStep(desk.S(), 1, ""));
}

TEST(StockCheckStep, AReturnIsNotCheckedAgainstTheRests) {
    PayDesk desk("[Profile]\nProfile=2\n");
    desk.Sell({"2002"});
    // Goods 2002 were refused under the same rest control in the test above; the receipt type is
    // what lets them pass here.
    desk.Check().head->type = HeadReturn;
    desk.S().Rests->RestControl = 1;
    EXPECT_TRUE(StockCheckPayStep(desk.S(), 0, "10.00"));
    EXPECT_TRUE(desk.Infos().empty());
}

// Fuel station, receipt of 30.00.
struct FuelCase {
    const char* name;
    bool customer;
    bool fuelLine;
    bool cashPaid;
    int payMode;
    const char* typed;
    // True expects the SeparetedPaysDeny exception, false expects the step to return true.
    bool refused;
};

class FuelStep : public ::testing::TestWithParam<FuelCase> {};

TEST_P(FuelStep, SeparatedPayments) {
    const FuelCase& c = GetParam();
    PayDesk desk("[Profile]\nProfile=1\n");
    desk.Fiscal().currencies[1] = {"EUR", 0.5, {}};
    desk.Fiscal().cardPays = {{1, "Karte"}};
    // Three lines of 10.00 make the 30.00 that the typed amounts are measured against: 10.00 is a
    // part payment, 30.00 a whole one.
    desk.Sell({"2002", "2002", "2002"});
    if (c.customer) desk.Check().head->customer.id = 5;
    // One line with a pump number is enough for the fuel rules to apply to the whole receipt.
    if (c.fuelLine) desk.Check().items->Get(0)->pump = 1;
    // Leaves 25.00 to pay, so a typed 30.00 covers the rest and a refusal then has to come from
    // mixing the ways of paying.
    if (c.cashPaid) desk.Check().pays->Add(std::make_unique<TCheckPayItem>(0, Money("5.00")));
    std::string refused;
    bool result = false;
    // Stays false when the step throws, which lets one comparison with !c.refused serve both
    // outcomes.
    try {
        result = FuelPayStep(desk.S(), c.payMode, c.typed);
    } catch (const std::exception& e) {
        refused = e.what();
    }
    EXPECT_EQ(refused, c.refused ? MessageText("SeparetedPaysDeny") : std::string());
    EXPECT_EQ(result, !c.refused);
}

// A customer's receipt may not be paid partly by card, though a part in currency or the whole by
// card passes. A fuel receipt may not be paid partly in cash, and once cash is on it a card is
// refused even for the full amount, while more cash is accepted. The case without customer or fuel
// shows that a part card payment is otherwise allowed.
INSTANTIATE_TEST_SUITE_P(
    Table, FuelStep,
    ::testing::Values(FuelCase{"CustomerPartCardRefused", true, false, false, 1, "10.00", true},
                      FuelCase{"CustomerPartCurrencyPasses", true, false, false, 20, "10.00", false},
                      FuelCase{"CustomerWholeCardPasses", true, false, false, 1, "30.00", false},
                      FuelCase{"NoCustomerPartCardPasses", false, false, false, 1, "10.00", false},
                      FuelCase{"FuelPartCashRefused", false, true, false, 0, "10.00", true},
                      FuelCase{"FuelAfterCashCardRefused", false, true, true, 1, "30.00", true},
                      FuelCase{"FuelAfterCashSecondCashPasses", false, true, true, 0, "30.00", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
