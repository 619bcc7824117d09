// The payment commands driven through the real controller: pay key, pay keys
// of cash, card and currency, change and underpayment, the exact-money
// question, the completion into the journal and its failures.
#include <gtest/gtest.h>

#include <QTimer>

#include <cstring>
#include <functional>

#include "base/catalogue/messages.h"
#include "controller/commands/pay_commands.h"
#include "libs/include/dll_plugin.h"
#include "screens/bill_payment/form_paid.h"
#include "devices/display/customer_display.h"
#include "platform/format/format.h"
#include "platform/text/text.h"
#include "tests/controller/commands/pay/pay_desk.h"

namespace {

std::string Label(PayDesk& desk, const char* key, const char* amount) {
    TSumm value;
    value.SetText(amount);
    TCustomerDisplay& d = *desk.S().CustomerDisplay;
    return d.FitLine(d.FormatLabelValue(MessageText(key), value), d.LineWidth(), true);
}
std::string Lines(PayDesk& desk, const char* k1, const char* a1, const char* k2 = nullptr, const char* a2 = nullptr) {
    TCustomerDisplay& d = *desk.S().CustomerDisplay;
    return Label(desk, k1, a1) + "," + (k2 ? Label(desk, k2, a2) : d.FitLine("", d.LineWidth(), true));
}

struct Key {
    int command;
    std::string text;
};

// One payment story on a receipt of 10.00 + 7.35 = 17.35.
struct PayCase {
    const char* name;
    std::vector<Key> keys;
    std::deque<bool> answers;          // the cashier's yes/no answers
    uint8_t regim;                     // afterwards
    std::vector<std::string> payRows;  // in the journal; empty: nothing stored
    const char* display1;              // label key and amount of the display's first line
    const char* amount1;
    const char* display2;
    const char* amount2;
    int beeps;
};

class Payments : public ::testing::TestWithParam<PayCase> {};

TEST_P(Payments, OnAReceiptOfTwoLines) {
    const PayCase& c = GetParam();
    PayDesk desk;
    desk.Fiscal().cardPays = {{1, "Karte"}};
    desk.Sell({"2002", "3003"});
    desk.rig.answerer->answers = c.answers;
    for (const Key& k : c.keys) desk.rig.Key(k.command, k.text);

    EXPECT_EQ(desk.S().Regim, c.regim);
    EXPECT_EQ(desk.JournalPayRows(), c.payRows);
    EXPECT_EQ(desk.SalesInJournal(), c.payRows.empty() ? 0 : 1);
    EXPECT_EQ(desk.Fiscal().Count("CloseCheck"), c.payRows.empty() ? 0 : 1);
    if (c.display1) {
        EXPECT_EQ(desk.LastDisplay(), Lines(desk, c.display1, c.amount1, c.display2, c.amount2));
    }
    EXPECT_EQ(desk.rig.answerer->Count("beep"), c.beeps);
    EXPECT_EQ(desk.rig.answerer->Count("info"), 0) << desk.Infos()[0];
}

INSTANTIATE_TEST_SUITE_P(
    Table, Payments,
    ::testing::Values(
        PayCase{"CashExact", {{23, ""}, {25, "17.35"}}, {}, regStartCheck, {"pay 0 17.35", "cash 0 17.35"},
                "CheckChange", "0.00", "CheckGotMoney", "17.35", 0},
        PayCase{"CashOverpaidGivesChange", {{23, ""}, {25, "20.00"}}, {}, regStartCheck,
                {"pay 0 20.00", "pay 0 -2.65", "cash 0 20.00"}, "CheckChange", "2.65", "CheckGotMoney", "20.00", 0},
        PayCase{"CashUnderpaidStaysInPay", {{23, ""}, {25, "5.00"}}, {}, regPay, {}, "CheckGotMoney", "5.00",
                "CheckTotalSumm", "17.35", 0},
        PayCase{"TwoCashPaymentsComplete", {{23, ""}, {25, "5.00"}, {25, "12.35"}}, {}, regStartCheck,
                {"pay 0 5.00", "pay 0 12.35", "cash 0 17.35"}, "CheckChange", "0.00", "CheckGotMoney", "17.35", 0},
        PayCase{"CashWithoutAmountExactMoneyYes", {{23, ""}, {25, ""}}, {true}, regStartCheck, {"pay 0 17.35", "cash 0 17.35"},
                "CheckChange", "0.00", "CheckGotMoney", "17.35", 0},
        PayCase{"CashWithoutAmountExactMoneyNo", {{23, ""}, {25, ""}}, {false}, regPayInfo, {}, "CheckTotalSumm",
                "17.35", nullptr, nullptr, 1},
        PayCase{"CardWithoutAmountRefused", {{23, ""}, {30, ""}}, {}, regPayInfo, {}, "CheckTotalSumm", "17.35",
                nullptr, nullptr, 1},
        PayCase{"CardThenCash", {{23, ""}, {30, "10.00"}, {25, "10.00"}}, {}, regStartCheck,
                {"pay 1 10.00", "pay 0 10.00", "pay 0 -2.65", "cash 0 10.00"}, "CheckChange", "2.65", "CheckGotMoney",
                "20.00", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The card overpayment is refused with the receipt's own reason.
TEST(PaymentRefusals, ACardPaymentOverTheTotalIsShownAndAddsNothing) {
    PayDesk desk;
    desk.Fiscal().cardPays = {{1, "Karte"}};
    desk.Sell({"2002"});
    desk.rig.Key(23);
    desk.rig.Key(30, "20.00");
    EXPECT_EQ(desk.Check().pays->Count(), 0);
    ASSERT_EQ(desk.Infos().size(), 1u);
    EXPECT_NE(desk.Infos()[0].find(MessageText("TooManyCardPay")), std::string::npos);
}

TEST(PayKey, AnEmptyOrAllVoidedReceiptIsCheckEmpty) {
    PayDesk desk;
    desk.rig.Key(23);
    desk.Sell({"2002"});
    desk.Check().items->Get(0)->deleted = 1;
    desk.rig.Key(23);
    EXPECT_EQ(desk.Infos(), std::vector<std::string>(2, MessageText("CheckEmpty")));
    EXPECT_EQ(desk.S().Regim, regStep);
}

TEST(PayKey, OnlyInStepItOpensThePayment) {
    PayDesk desk;
    desk.Sell({"2002"});
    desk.S().SetRegim(regStartCheck);
    desk.rig.Key(23);
    EXPECT_EQ(desk.S().Regim, regStartCheck);
    desk.S().SetRegim(regStep);
    desk.rig.Key(23);
    EXPECT_EQ(desk.S().Regim, regPayInfo);
    EXPECT_EQ(desk.LastDisplay(), Lines(desk, "CheckTotalSumm", "10.00"));
}

// At a fuel station a receipt whose customer came by card goes to Pay at once.
TEST(PayKey, AFuelCustomerReceiptGoesStraightToPay) {
    PayDesk desk("[Profile]\nProfile=1\n");
    desk.Sell({"2002"});
    desk.Check().policyMode = 2;
    desk.S().SetRegim(regStartCheck);
    desk.rig.Key(23);
    EXPECT_EQ(desk.S().Regim, regPay);
}

TEST(PayKey, ThePayRegimFromACustomerCardShowsTheTotal) {
    PayDesk shop;
    shop.Sell({"3003"});
    EnterPayRegim(shop.S());
    EXPECT_EQ(shop.S().Regim, regPay);
    EXPECT_EQ(shop.LastDisplay(), Lines(shop, "CheckTotalSumm", "7.35"));
}

// A currency: rate 0.5 (one unit is worth 0.50 of the base currency).
TEST(CurrencyPayments, WithoutAnAmountOnlyTheDueAmountIsShown) {
    PayDesk desk;
    desk.Fiscal().currencies[1] = {"EUR", 0.5, {}};
    desk.Sell({"3003"});
    desk.rig.Key(23);
    desk.rig.Key(26);
    EXPECT_EQ(desk.Infos(), std::vector<std::string>{MessageText("TotalSummToPay") + " 14.70 EUR"});
    EXPECT_EQ(desk.Check().pays->Count(), 0);
    EXPECT_EQ(desk.S().Regim, regPayInfo);

    // Paid in the currency: 20.00 EUR are 10.00, the change comes from the drawer.
    desk.Fiscal().amounts["GetCurrentCash"] = TSumm::OfValue(10000);
    desk.rig.Key(26, "20.00");
    EXPECT_EQ(desk.S().Regim, regStartCheck);
    EXPECT_EQ(desk.JournalPayRows(), (std::vector<std::string>{"pay 20 20.00", "pay 0 -2.65"}));
}

TEST(CurrencyPayments, ARateOfZeroIsRefused) {
    PayDesk desk;
    desk.Fiscal().currencies[2] = {"USD", 0.0, {}};
    desk.Sell({"3003"});
    desk.rig.Key(23);
    desk.rig.Key(27);
    desk.rig.Key(27, "5.00");
    const std::string refused = platform::FormatV(MessageText("IllegalCurNumber"), 2);
    ASSERT_EQ(desk.Infos().size(), 2u);
    for (const auto& shown : desk.Infos()) EXPECT_NE(shown.find(refused), std::string::npos) << shown;
    EXPECT_EQ(desk.Check().pays->Count(), 0);
}

// A fiscal close that fails: the receipt stays whole in regException, takes
// no payment, is not cleared by the next key, and the pay key completes it.
TEST(CompletionFailure, BeforeTheFiscalCloseTheReceiptWaitsInRegException) {
    PayDesk desk;
    desk.Sell({"2002"});
    desk.Fiscal().FailOn("CloseCheck", "paper out");
    desk.rig.Key(23);
    desk.rig.Key(25, "10.00");
    EXPECT_EQ(desk.S().Regim, regException);
    EXPECT_EQ(desk.Check().state, CheckPayment);
    EXPECT_EQ(desk.S().BusyCount, 0);

    desk.rig.Key(25, "10.00");   // no second payment
    desk.rig.Key(38);            // a key of nobody's in this regim
    EXPECT_EQ(desk.Check().pays->Count(), 1);
    EXPECT_EQ(desk.Check().items->Count(), 1);

    desk.Fiscal().StopFailing("CloseCheck");
    desk.rig.Key(23);
    EXPECT_EQ(desk.S().Regim, regStartCheck);
    EXPECT_EQ(desk.Fiscal().Count("CloseCheck"), 2);
    EXPECT_EQ(desk.JournalPayRows(), (std::vector<std::string>{"pay 0 10.00", "cash 0 10.00"}));
}

// The fiscal close went through, the journal is full: the key that comes
// while the store is offered again is dropped; declined, the receipt stays
// in regException, and its one key stores it without a second fiscal close.
TEST(CompletionFailure, AfterTheFiscalCloseOnlyTheStoreIsRetried) {
    PayDesk desk;
    desk.Sell({"2002"});
    desk.rig.Key(23);
    FullDiskWhileArmed disk;
    platform::dbf::SetFileIo(&disk);
    disk.armed = true;
    desk.rig.answerer->whileOpen = [&](const std::string&) {
        desk.rig.Key(25, "3.00");                 // dropped: the desk is busy
        desk.S().OnScannerLine("2002");           // waits for the dialog
    };
    desk.rig.answerer->answers = {false};         // do not try again now
    desk.rig.Key(25, "10.00");
    disk.armed = false;
    platform::dbf::SetFileIo(nullptr);

    EXPECT_EQ(desk.S().Regim, regException);
    EXPECT_EQ(desk.Fiscal().Count("CloseCheck"), 1);
    EXPECT_EQ(desk.Check().pays->Count(), 1) << "the key typed while busy was dropped";
    EXPECT_EQ(desk.Check().items->Count(), 1);
    EXPECT_EQ(desk.SalesInJournal(), 0);

    desk.rig.Key(156);
    EXPECT_EQ(desk.S().Regim, regStartCheck);
    EXPECT_EQ(desk.Fiscal().Count("CloseCheck"), 1);
    EXPECT_EQ(desk.SalesInJournal(), 1);
    EXPECT_EQ(desk.JournalPayRows(), (std::vector<std::string>{"pay 0 10.00", "cash 0 10.00"}));
}

// A whole sale as the cashier makes it: two scanner lines, the pay key, cash
// with change; the next scan starts a new receipt.
TEST(WholeSale, ScannedPaidInCashAndTheNextReceiptStarts) {
    PayDesk desk;
    desk.S().OnScannerLine("4750000000021");
    desk.S().OnScannerLine("4750000000038");
    ASSERT_EQ(desk.Check().items->Count(), 2);
    desk.rig.Key(23);
    desk.rig.Key(25, "50.00");
    EXPECT_EQ(desk.S().Regim, regStartCheck);
    EXPECT_EQ(desk.LastDisplay(), Lines(desk, "CheckChange", "32.65", "CheckGotMoney", "50.00"));
    EXPECT_EQ(desk.Fiscal().Count("CloseCheck"), 1);
    EXPECT_EQ(desk.JournalPayRows(), (std::vector<std::string>{"pay 0 50.00", "pay 0 -32.65", "cash 0 50.00"}));
    // What the fiscal device was told of the receipt, in order.
    std::vector<std::string> receiptCalls;
    for (const auto& name : desk.Fiscal().Names())
        if (name == "PrintCheckItems" || name == "CloseCheck" || name == "CancelCheck" || name == "PrintNonFiscal")
            receiptCalls.push_back(name);
    // Each line as it is sold, the payment, the close.
    EXPECT_EQ(receiptCalls, (std::vector<std::string>{"PrintCheckItems", "PrintCheckItems", "PrintCheckItems", "CloseCheck"}));

    desk.S().OnScannerLine("4750000000021");
    EXPECT_EQ(desk.Check().items->Count(), 1);
    EXPECT_EQ(desk.Check().GetItemsTotal().ToString(), "10.00");
    EXPECT_EQ(desk.SalesInJournal(), 1);
}

// A return paid back in cash shows the amount returned as positive change.
TEST(WholeSale, AReturnPaidBackShowsThePositiveAmount) {
    PayDesk desk;
    desk.Fiscal().amounts["GetCurrentCash"] = TSumm::OfValue(10000);
    desk.rig.answerer->answers = {true};
    desk.rig.Key(9);
    ASSERT_TRUE(desk.Check().IsReturn());
    desk.rig.Key(5, "2002");
    desk.rig.Key(23);
    desk.rig.Key(25, "10.00");
    EXPECT_EQ(desk.S().Regim, regStartCheck);
    EXPECT_EQ(desk.LastDisplay(), Lines(desk, "CheckChange", "10.00"));
    EXPECT_EQ(desk.rig.JournalOperations(), (std::vector<int>{11, 2}));
}

PointTicketRecord Ticket(const char* number, int payMode, float amount) {
    PointTicketRecord r{};
    std::strncpy(r.ticket, number, sizeof r.ticket);
    r.payMode = payMode;
    r.amount = amount;
    return r;
}

// Point tickets prepay the receipt: kept, they pay it at the pay key; the
// cancel key throws them away. Without a parser a scanned text only beeps.
TEST(PointTickets, KeptTheyPayTheReceiptCancelledTheyAreGone) {
    PayDesk desk;
    desk.rig.Key(122);
    ASSERT_EQ(desk.S().Regim, regPointTicket);
    desk.rig.Key(7, "TICKET-1");
    EXPECT_EQ(desk.rig.answerer->Count("beep"), 1);
    const PointTicketRecord first = Ticket("T1", 0, 20.0f);
    ASSERT_TRUE(desk.Check().AddPrePayItem(&first));
    EXPECT_FALSE(desk.Check().AddPrePayItem(&first)) << "a ticket counts once";
    desk.rig.Key(124);
    EXPECT_EQ(desk.S().Regim, regStartCheck);
    EXPECT_EQ(desk.Check().prePays->Count(), 0);

    desk.rig.Key(122);
    ASSERT_TRUE(desk.Check().AddPrePayItem(&first));
    desk.rig.Key(123);
    EXPECT_EQ(desk.S().Regim, regStep);
    ASSERT_TRUE(desk.Check().SaleEntry("2002", ""));
    desk.rig.Key(23);
    EXPECT_EQ(desk.S().Regim, regStartCheck);
    EXPECT_EQ(desk.JournalPayRows(), (std::vector<std::string>{"pay 0 10.00", "cash 0 10.00"}));
}

// The bill-payment screen: while it is open the regim byte is 34 so that
// barcodes reach it; cancelled, the regim before it comes back and no line
// is added.
TEST(BillPayment, CancellingTheScreenRestoresTheRegim) {
    PayDesk desk;
    desk.Sell({"2002"});
    uint8_t whileOpen = 0;
    bool formKnown = false;
    QTimer::singleShot(0, [&] {
        whileOpen = desk.S().Regim;
        formKnown = CurrentPaidForm() != nullptr;
        if (CurrentPaidForm()) CurrentPaidForm()->reject();
    });
    desk.rig.Key(130);
    EXPECT_EQ(whileOpen, regPaidForm);
    EXPECT_TRUE(formKnown);
    EXPECT_EQ(CurrentPaidForm(), nullptr);
    EXPECT_EQ(desk.S().Regim, regStep);
    EXPECT_EQ(desk.Check().items->Count(), 1);
}

// The bill payment: the service and the commission as two lines priced as
// the bill says, the bill record on the service line only; a line that was
// not added gets no price and no record.
struct BillCase {
    const char* name;
    const char* service;
    const char* commission;
    std::vector<std::string> lines;   // code price [bill]
    uint8_t regim;
};

class BillPayments : public ::testing::TestWithParam<BillCase> {};

TEST_P(BillPayments, FromTheScreensOk) {
    const BillCase& c = GetParam();
    PayDesk desk;
    SetPaidFormRunner([&](TFormPaid& form) {
        form.PaymentCode = c.service;
        form.CommissionCode = c.commission;
        form.RequestText = "BILL-77";
        form.PaymentName = "Elektriba";
        form.CommissionName = "Komisija";
        form.BillAmount = 25.5;
        form.CommissionAmount = 0.5;
        return true;
    });
    desk.rig.Key(130);
    SetPaidFormRunner(nullptr);
    std::vector<std::string> lines;
    for (int i = 0; i < desk.Check().items->Count(); ++i) {
        const TCheckItem& line = *desk.Check().items->Get(i);
        std::string text = line.code.code + " " + line.price.ToString();
        if (line.paid) text += " " + line.paid->barcode + " " + line.paid->paymentAmount + "/" + line.paid->commissionAmount;
        if (line.parentIndex >= 0) text += " of " + std::to_string(line.parentIndex);
        lines.push_back(text);
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(desk.S().Regim, c.regim);
    EXPECT_EQ(CurrentPaidForm(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BillPayments,
    ::testing::Values(BillCase{"ServiceAndCommission", "2002", "3003",
                               {"2002 25.50 BILL-77 25.50/0.50", "3003 0.50 of 0"}, regStep},
                      BillCase{"UnknownCommissionAddsNothing", "2002", "9999", {}, regStartCheck},
                      BillCase{"RefusedServiceGetsNoRecord", "4004", "3003", {}, regStartCheck},
                      BillCase{"RefusedCommissionLeavesTheServiceAlone", "2002", "4004",
                               {"2002 25.50 BILL-77 25.50/0.50"}, regStep}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Input the desk refuses where it is typed, with a text that says why, and
// with nothing printed or changed.
TEST(BadInput, IsRefusedWithATextAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(PayDesk&)> type;
        std::string shown;   // the info text, or "" for none
    };
    const std::string illegal = MessageText("IllegalSummForOperation");
    const Case cases[] = {
        {"pay 0", [](PayDesk& d) { d.rig.Key(25, "0"); }, platform::Format(illegal, {"0.00"})},
        {"pay -5.00", [](PayDesk& d) { d.rig.Key(25, "-5.00"); }, platform::Format(illegal, {"-5.00"})},
        {"card pay -5.00", [](PayDesk& d) { d.rig.Key(30, "-5.00"); }, platform::Format(illegal, {"-5.00"})},
        {"price -1.00", [](PayDesk& d) { d.rig.Key(20, "-1.00"); }, platform::Format(illegal, {"-1.000"})},
        {"quantity abc", [](PayDesk& d) { d.rig.Key(21, "abc"); }, MessageText("QuantityNotDefined")},
        {"price abc", [](PayDesk& d) { d.rig.Key(20, "abc"); }, platform::Format(illegal, {"abc"})},
        {"a scanner line cut at 100 bytes", [](PayDesk& d) { d.S().OnScannerLine(std::string(100, '7')); },
         platform::Format(MessageText("BarcodeNotFound"), {std::string(100, '7')})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PayDesk desk;
        desk.Fiscal().cardPays = {{1, "Karte"}};
        desk.Sell({"2002"});
        const bool paying = std::string(c.name).rfind("pay", 0) == 0 || std::string(c.name).rfind("card", 0) == 0;
        if (paying) desk.rig.Key(23);
        const int printed = desk.Fiscal().Count("PrintCheckItems");
        c.type(desk);
        ASSERT_EQ(desk.Infos().size(), 1u);
        EXPECT_NE(desk.Infos()[0].find(c.shown), std::string::npos) << desk.Infos()[0];
        EXPECT_EQ(desk.Fiscal().Count("PrintCheckItems"), printed) << "nothing printed";
        EXPECT_EQ(desk.Check().pays->Count(), 0);
        ASSERT_EQ(desk.Check().items->Count(), 1);
        EXPECT_EQ(desk.Check().items->Get(0)->price.ToString(), "10.00");
        EXPECT_EQ(desk.Check().items->Get(0)->quantity.ToString(), "1.000");
        // The receipt goes on as before: the next code sells, the payment completes.
        if (!paying) {
            desk.S().OnScannerLine("4750000000038");
            EXPECT_EQ(desk.Check().items->Count(), 2);
            desk.rig.Key(23);
        }
        desk.rig.Key(25, "20.00");
        EXPECT_EQ(desk.SalesInJournal(), 1);
    }
}

// X or Z with a receipt open: the beep and a status text that says why.
TEST(BadInput, AReportDuringASaleSaysWhy) {
    for (int key : {40, 41}) {
        PayDesk desk;
        desk.Sell({"2002"});
        desk.rig.Key(key);
        EXPECT_EQ(desk.Fiscal().Count("XReport") + desk.Fiscal().Count("ZReport"), 0);
        EXPECT_EQ(desk.rig.answerer->Count("beep"), 1);
        EXPECT_EQ(desk.S().MainForm->StatusPanel(2),
                  platform::Utf8ToCp1257("Čeks ir atvērts: vispirms pabeidziet vai anulējiet to."));
    }
}

// A receipt the device closed but the journal did not take is never
// cancelled: the cancel key is refused with a text, the pay key stores it.
TEST(CompletionFailure, AReceiptTheDeviceClosedCannotBeCancelled) {
    PayDesk desk;
    desk.Sell({"2002"});
    desk.rig.Key(23);
    FullDiskWhileArmed disk;
    platform::dbf::SetFileIo(&disk);
    disk.armed = true;
    desk.rig.answerer->answers = {false};
    desk.rig.Key(25, "10.00");
    disk.armed = false;
    platform::dbf::SetFileIo(nullptr);
    ASSERT_EQ(desk.S().Regim, regException);
    desk.rig.answerer->shown.clear();

    desk.rig.answerer->answers = {true};   // "are you sure" would be yes
    desk.rig.Key(16);
    desk.rig.Key(156);                     // the error regim's cancel stores instead
    EXPECT_EQ(desk.Fiscal().Count("CancelCheck"), 0);
    ASSERT_FALSE(desk.Infos().empty());
    EXPECT_NE(desk.Infos()[0].find(platform::Utf8ToCp1257("nevar anulēt")), std::string::npos) << desk.Infos()[0];
    EXPECT_EQ(desk.SalesInJournal(), 1);
    EXPECT_EQ(desk.S().Regim, regStartCheck);
}

}  // namespace
