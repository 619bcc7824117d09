// Money flows through the whole program with the outside stand-ins: the
// credit client (gift cards), the bill-payment client, the shop-video link
// and the bank terminal. Each is read back from the stand-in's own call log,
// so what counts is what left the cash desk.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QTimer>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/catalogue/messages.h"
#include "data/journal/journal.h"
#include "devices/fiscal/external/fiscal_external.h"
#include "receipt/completion_links.h"
#include "devices/bank/bank_terminal.h"
#include "devices/fiscal/fiscal_implemented.h"
#include "devices/fiscal/fiscal_module.h"
#include "platform/dynlib/dynlib.h"
#include "platform/text/text.h"
#include "screens/gift_cards/form_gift_cards.h"
#include "controller/commands/pay_commands.h"
#include "screens/bill_payment/form_paid.h"
#include "links/paid/paid_object.h"
#include "tests/controller/commands/pay/pay_desk.h"
#include "tests/support/pty_harness.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

// An environment variable for one test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
    ~ScopedEnv() { unsetenv(name_); }

private:
    const char* name_;
};

// ---- gift cards ----------------------------------------------------------------

// A desk with the credit server's gift cards: pay mode 6 pays by gift card,
// and goods 5005 (type 9) sells one.
struct GiftCardDesk {
    GiftCardDesk() : log(dir.File("credit.log")), logEnv("TILLANT_CREDIT_LOG", log) {
        const demo::TRow card = {{"id", platform::Variant(5)},          {"code", platform::Variant("5005")},
                                 {"name", platform::Variant("Karte")},   {"price_sale", platform::Variant(0.0)},
                                 {"tax", platform::Variant(1)},          {"tax_pcnt", platform::Variant(21.0)},
                                 {"type", platform::Variant(9)}};
        desk = std::make_unique<PayDesk>("[Credit]\nGiftCardsActive=1\nGiftCardPayType=6\nMaxGiftCardSumm=100\n",
                                         "GiftCardType=9\n",
                                         std::map<std::string, demo::TRows>{{"Code.dbf", {card}}});
        desk->Fiscal().cardPays = {{6, "Davanu karte"}};
    }
    // Pays by gift card: the form comes up, reads the card and is confirmed.
    void PayByGiftCard(const std::string& card, const std::string& amount) {
        QTimer::singleShot(0, [card] {
            auto* form = qobject_cast<TFormGiftCards*>(QApplication::activeModalWidget());
            if (!form) return;
            form->ProcessKey(116, card);
            form->ProcessKey(62, "");
            if (form->isVisible()) form->done(QDialog::Rejected);
        });
        desk->rig.Key(35, amount);
    }
    std::vector<std::string> Calls(const std::string& prefix) {
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        return Starting(Lines(s.str()), prefix);
    }
    std::vector<std::string> Charges() { return Calls("GiftCardCmd 100"); }

    TempFolder dir;
    std::string log;
    ScopedEnv logEnv;
    std::unique_ptr<PayDesk> desk;
};

// A gift-card payment held by a receipt that is then given up never reaches
// the server; the next receipt may pay with the same card, and is charged
// once for it.
TEST(GiftCardFlow, AHeldPaymentGoesWithItsReceipt) {
    const struct {
        const char* name;
        std::function<void(PayDesk&)> giveUp;
    } rows[] = {
        {"cancel key", [](PayDesk& d) {
             d.rig.answerer->answers = {true};
             d.rig.Key(16);
         }},
        {"receipt cancelled", [](PayDesk& d) { d.Check().Cancel(); }},
        {"new receipt", [](PayDesk& d) { d.Check().NewReceipt(HeadSale); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        GiftCardDesk g;
        PayDesk& d = *g.desk;
        d.Sell({"2002"});
        d.rig.Key(23);
        g.PayByGiftCard("GC500", "5.00");
        ASSERT_EQ(d.Check().pays->Count(), 1) << (d.Infos().empty() ? "" : d.Infos().back());
        row.giveUp(d);
        d.S().SetRegim(regStartCheck);

        d.Sell({"3003"});
        d.rig.Key(23);
        g.PayByGiftCard("GC500", "5.00");
        EXPECT_TRUE(d.Infos().empty()) << d.Infos().back();
        d.rig.Key(25, "2.35");
        EXPECT_EQ(d.S().Regim, regStartCheck);
        EXPECT_EQ(g.Charges(), (std::vector<std::string>{"GiftCardCmd 100 id=500 number=GC500 amount=5.00 length=63"}));
        EXPECT_EQ(d.JournalPayRows(), (std::vector<std::string>{"pay 6 5.00", "pay 0 2.35", "cash 0 2.35"}));
    }
}

// Gift-card goods: the form reads the card and takes the amount; the line
// sells at that amount, and the completed receipt registers the sale.
TEST(GiftCardFlow, AGiftCardIsSoldThroughTheForm) {
    GiftCardDesk g;
    PayDesk& d = *g.desk;
    QTimer::singleShot(0, [] {
        auto* form = qobject_cast<TFormGiftCards*>(QApplication::activeModalWidget());
        if (!form) return;
        form->ProcessKey(116, "GC501");
        form->SetSummText("7.50");
        form->ProcessKey(62, "");
        if (form->isVisible()) form->done(QDialog::Rejected);
    });
    d.rig.Key(5, "5005");
    ASSERT_EQ(d.Check().items->Count(), 1) << (d.Infos().empty() ? "" : d.Infos().back());
    EXPECT_EQ(d.Check().items->Get(0)->price.ToString(), "7.50");
    d.rig.Key(23);
    d.rig.Key(25, "7.50");
    EXPECT_EQ(d.S().Regim, regStartCheck);
    EXPECT_EQ(g.Calls("GiftCardCmd 99"),
              (std::vector<std::string>{"GiftCardCmd 99 id=501 number=GC501 amount=7.50 length=63"}));
}

// ---- the local tables behind the payments ------------------------------------

// The profile gift card: found in its table and settled after the cashier's
// yes, by the second pay mode for a sold card, up to the rest.
TEST(ProfileGiftCardFlow, AFoundCardPaysUpToTheRest) {
    const demo::TRow card = {{"card", platform::Variant(12345)},
                             {"summ", platform::Variant(25.0)},
                             {"type", platform::Variant(1)},
                             {"date", platform::Variant::DateTime(platform::Now() + 30)}};
    PayDesk desk("[Profile]\nProfile=2\n[Tavrin]\nTavrinPayType=5\nTavrinPayTypeSecond=4\n", "",
                 {{"tavrin.dbf", {card}}});
    desk.Fiscal().cardPays = {{4, "Davinata"}, {5, "Pardota"}};
    desk.Sell({"2002"});
    desk.rig.Key(23);
    desk.rig.answerer->answers = {true};
    desk.rig.Key(34, "12345");
    EXPECT_TRUE(desk.Infos().empty()) << desk.Infos().back();
    EXPECT_EQ(desk.rig.answerer->Count("yesno"), 1);
    EXPECT_EQ(desk.S().Regim, regStartCheck);
    EXPECT_EQ(desk.JournalPayRows(), (std::vector<std::string>{"pay 4 10.00"}));
}

// The bonus rule of a customer is the bonus-client table's.
TEST(BonusRuleFlow, TheRuleComesFromTheBonusClientTable) {
    PayDesk desk("", "", {{"bonusclients.dbf", {{{"idrule", platform::Variant(3)}, {"idclient", platform::Variant(41)}}}}});
    EXPECT_EQ(CompletionPeers().BonusRuleOf(41), 3);
    EXPECT_EQ(CompletionPeers().BonusRuleOf(42), 0);
}

// A bonus card read locally: the customer's rule earns on what the bonus
// did not pay, to the cent also on a large receipt, and the receipt keeps
// what was earned and used.
TEST(BonusRuleFlow, AReceiptEarnsBonusOnWhatTheBonusDidNotPay) {
    const struct {
        const char* name;
        const char* quantity;
        double percent;
        const char* bonusPaid;
        const char* cash;
        const char* earned;
    } rows[] = {
        {"ten percent of the rest", "1", 10.0, "2.00", "8.00", "0.80"},
        {"all of a large receipt", "201", 100.0, "", "200997.99", "200997.99"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const demo::TRow dear = {{"id", platform::Variant(6)},         {"code", platform::Variant("6006")},
                                 {"name", platform::Variant("Zelts")},  {"price_sale", platform::Variant(999.99)},
                                 {"tax", platform::Variant(1)},         {"tax_pcnt", platform::Variant(21.0)}};
        PayDesk desk("[Credit]\nBonusActive=1\nBonusCardPayType=7\n", "",
                     {{"Code.dbf", {dear}},
                      {"bonusclients.dbf", {{{"idrule", platform::Variant(3)}, {"idclient", platform::Variant(41)}}}},
                      {"bonusrules.dbf",
                       {{{"id", platform::Variant(3)}, {"active", platform::Variant(1)}, {"type", platform::Variant(0)},
                         {"pcnt", platform::Variant(row.percent)}}}},
                      {"Card.dbf", {{{"key", platform::Variant("B77")}, {"number", platform::Variant("77")},
                                     {"customerid", platform::Variant(41)}}}},
                      {"Customer.dbf", {{{"id", platform::Variant("41")}, {"code", platform::Variant("K41")},
                                         {"name", platform::Variant("Klients")}}}}});
        desk.Fiscal().cardPayCount = 8;
        desk.Fiscal().cardPays = {{7, "Bonus"}};
        desk.Sell({std::string(row.quantity) == "1" ? "2002" : "6006"});
        desk.rig.Key(21, row.quantity);
        desk.rig.Key(23);
        desk.rig.Key(116, "B77");
        ASSERT_EQ(desk.S().Regim, regPay) << (desk.Infos().empty() ? "" : desk.Infos().back());
        if (*row.bonusPaid) desk.rig.Key(36, row.bonusPaid);
        desk.rig.Key(25, row.cash);
        ASSERT_EQ(desk.S().Regim, regStartCheck) << (desk.Infos().empty() ? "" : desk.Infos().back());
        const TCustomerData& customer = desk.Check().head->customer;
        EXPECT_EQ(customer.bonusAdded.ToString(), row.earned);
        EXPECT_EQ(customer.bonusUsed.ToString(), *row.bonusPaid ? row.bonusPaid : "0.00");
    }
}

// ---- bill payments ----------------------------------------------------------------

// A bill paid at the till is told to the payment client twice: the payment,
// then its confirmation, with the reference, the bill and its amount.
TEST(BillFlow, APaidBillIsConfirmedToThePaymentClient) {
    TempFolder dir;
    ScopedEnv log("TILLANT_VPCLIENT_LOG", dir.File("vp.log"));
    PayDesk desk("", "System=7\n");
    ASSERT_TRUE(desk.S().PaidObject->IsActive());
    SetPaidFormRunner([](TFormPaid& form) {
        form.PaymentCode = "2002";
        form.CommissionCode = "3003";
        form.RequestText = "BILL-77";
        form.PaymentName = "Elektriba";
        form.CommissionName = "Komisija";
        form.BillAmount = 25.5;
        form.CommissionAmount = 0.5;
        return true;
    });
    desk.rig.Key(130);
    SetPaidFormRunner(nullptr);
    ASSERT_EQ(desk.Check().items->Count(), 2);
    desk.rig.Key(23);
    desk.rig.Key(25, "26.00");
    ASSERT_EQ(desk.S().Regim, regStartCheck) << (desk.Infos().empty() ? "" : desk.Infos().back());

    std::ifstream in(dir.File("vp.log"));
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<std::string> calls = Lines(text.str());
    const auto payments = Starting(calls, "SalePayment ");
    const auto confirmations = Starting(calls, "ConfirmSale ");
    ASSERT_EQ(payments.size(), 1u);
    ASSERT_EQ(confirmations.size(), 1u);
    // The reference ends with the line's index, "001" for the first line.
    EXPECT_NE(payments[0].find("001 BILL-77 25.50"), std::string::npos) << payments[0];
    EXPECT_EQ(confirmations[0].substr(std::string("ConfirmSale").size()),
              payments[0].substr(std::string("SalePayment").size()));
    EXPECT_LT(std::find(calls.begin(), calls.end(), payments[0]), std::find(calls.begin(), calls.end(), confirmations[0]));
}

// ---- the shop-video link ----------------------------------------------------------

class ShopVideoFlow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(probe.Load("ShopVideo.dll"));
        desk = std::make_unique<PayDesk>("[ShopVideo]\nActive=1\nChannel=3\n");
        probe.Function<void (*)()>("ShopVideoStandInReset")();
    }
    std::vector<std::string> Calls() { return Lines(probe.Function<const char* (*)()>("ShopVideoStandInCalls")()); }

    platform::DynLib probe;
    std::unique_ptr<PayDesk> desk;
};

// A receipt starts with a clean channel, the start event and its head line;
// a negated line shows its own negative sum.
TEST_F(ShopVideoFlow, AReceiptStartsClearedAndANegatedLineKeepsItsSign) {
    desk->rig.Key(5, "2002");
    ASSERT_EQ(desk->Check().items->Count(), 1);
    desk->rig.Key(208);
    const std::string number = desk->Check().head->number.ToString();
    const std::vector<std::string> calls = Calls();
    ASSERT_EQ(calls.size(), 6u) << ::testing::PrintToString(calls);
    EXPECT_EQ(calls[0], "Clear(3)");
    EXPECT_EQ(calls[1], "Status(3,Start Rcpt,3,0,0,0,0,0,0,0)");
    EXPECT_EQ(calls[2].substr(0, 7), "Head(3,");
    EXPECT_EQ(calls[2].substr(calls[2].size() - number.size() - 2), " " + number + ")");
    EXPECT_EQ(calls[3], "Item(3,Piens 10.00)");
    EXPECT_EQ(calls[4], "Item(3,/Piens -10.00)");
    EXPECT_EQ(calls[5], "Status(3,Correction,4,0,0,0,0,0,0,0)");
}

// ---- the bank terminal's slip --------------------------------------------------

// The slip of a card receipt belongs to that receipt only: on the outside
// fiscal-printer driver the cash receipt after it prints no slip lines, and
// its journal memo (the shop profile that keeps the slip there) holds none.
TEST(CardSlipFlow, TheNextReceiptHasNoSlipOfTheCardReceipt) {
    TempFolder driver;
    ScopedEnv driverDir("TILLANT_FISCALDRV_DIR", driver.Path());
    platform::DynLib probe;
    ASSERT_TRUE(probe.Load("BankTerminal.dll"));
    probe.Function<void (*)()>("BankTerminalStandInReset")();
    PayDesk desk("[BankTerminal]\nDll=BankTerminal.dll\nBankTerminalPayType=1\n[CardPays]\n1=Karte\n[Profile]\nProfile=4\n",
                 "", {}, [](ProgramRig::Options& o) {
                     o.builtInFiscal = true;
                     o.fiscal = "Dll=FiscalDrv.dll\n";
                 });
    ASSERT_NE(dynamic_cast<TFiscalExternal*>(desk.S().Fiscal.get()), nullptr);
    desk.Sell({"2002"});
    desk.rig.Key(23);
    desk.rig.Key(30, "10.00");
    ASSERT_EQ(desk.S().Regim, regStartCheck) << (desk.Infos().empty() ? "" : desk.Infos().back());
    ASSERT_FALSE(desk.S().BankTerminal->ReceiptLines().empty());
    const std::string slip = desk.S().BankTerminal->ReceiptLines().front();
    std::ifstream cardPaper(driver.File("fiscaldrv.paper"));
    std::stringstream first;
    first << cardPaper.rdbuf();
    ASSERT_NE(first.str().find(slip), std::string::npos) << first.str();

    desk.rig.Key(5, "3003");
    desk.rig.Key(23);
    desk.rig.Key(25, "7.35");
    ASSERT_EQ(desk.S().Regim, regStartCheck) << (desk.Infos().empty() ? "" : desk.Infos().back());
    std::ifstream paper(driver.File("fiscaldrv.paper"));
    std::stringstream both;
    both << paper.rdbuf();
    const std::string cash = both.str().substr(first.str().size());
    EXPECT_NE(cash.find("Kafija"), std::string::npos) << cash;
    EXPECT_EQ(cash.find(slip), std::string::npos) << cash;

    TZirJournal& journal = *desk.S().DataAccess->Journal;
    journal.OpenShift();
    std::vector<std::string> memos;
    auto& heads = journal.Head->Table();
    for (heads.First(); !heads.Eof(); heads.Next())
        if (journal.Head->GetOperation() == HeadSale) memos.push_back(journal.Head->GetMemo());
    journal.CloseShift();
    ASSERT_EQ(memos.size(), 2u);
    EXPECT_NE(memos[0].find(slip), std::string::npos) << memos[0];
    EXPECT_EQ(memos[1], ";");
}

// A card payment the terminal approved, whose receipt the completion then
// cancels (the credit server refuses the gift card the receipt sells), is
// reversed with the receipt: the customer is not charged for it.
TEST(CardSlipFlow, AnApprovalWhoseReceiptIsCancelledIsReversed) {
    TempFolder dir;
    ScopedEnv creditLog("TILLANT_CREDIT_LOG", dir.File("credit.log"));
    platform::DynLib probe;
    ASSERT_TRUE(probe.Load("BankTerminal.dll"));
    probe.Function<void (*)()>("BankTerminalStandInReset")();
    const demo::TRow card = {{"id", platform::Variant(5)},          {"code", platform::Variant("5005")},
                             {"name", platform::Variant("Karte")},   {"price_sale", platform::Variant(0.0)},
                             {"tax", platform::Variant(1)},          {"tax_pcnt", platform::Variant(21.0)},
                             {"type", platform::Variant(9)}};
    PayDesk desk("[BankTerminal]\nDll=BankTerminal.dll\nBankTerminalPayType=1\n"
                 "[Credit]\nGiftCardsActive=1\nGiftCardRestAdd=1\nMaxGiftCardSumm=100\n",
                 "GiftCardType=9\n", {{"Code.dbf", {card}}});
    desk.Fiscal().cardPays = {{1, "Karte"}};
    // A top-up of a sold card, which the server then refuses to register.
    QTimer::singleShot(0, [] {
        auto* form = qobject_cast<TFormGiftCards*>(QApplication::activeModalWidget());
        if (!form) return;
        form->ProcessKey(116, "GC500");
        form->SetSummText("5.00");
        form->ProcessKey(62, "");
        if (form->isVisible()) form->done(QDialog::Rejected);
    });
    desk.rig.Key(5, "5005");
    ASSERT_EQ(desk.Check().items->Count(), 1) << (desk.Infos().empty() ? "" : desk.Infos().back());
    desk.rig.Key(23);
    desk.rig.Key(30, "5.00");
    EXPECT_EQ(desk.Check().state, CheckEmpty);
    std::vector<std::string> money;
    for (const auto& line : Lines(probe.Function<const char* (*)()>("BankTerminalStandInCalls")()))
        if (line.rfind("SaleTerminal", 0) == 0 || line.rfind("Commit", 0) == 0 || line.rfind("RollBack", 0) == 0)
            money.push_back(line);
    EXPECT_EQ(money, (std::vector<std::string>{"SaleTerminal(5.000,1,1) approve", "RollBack(0)"}));
    EXPECT_EQ(desk.SalesInJournal(), 0);
}

// ---- a failed print ------------------------------------------------------------

// The program's own device on a serial printer behind a pseudo-terminal,
// without a fiscal module (the module's answers do not count then).
int NoModule(const char*, char*, int, int) { return 1; }

class BuiltInDevice : public ::testing::Test {
protected:
    // The desk on the device; printer: more lines of [Printer]; goods: more
    // rows of the goods table.
    void Start(const std::string& printer = {}, const std::string& general = {}, const demo::TRows& goods = {}) {
        FiscalModule::BindEntry(&NoModule);
        rig = std::make_unique<ProgramRig>(ProgramRig::With([&](ProgramRig::Options& o) {
            o.builtInFiscal = true;
            o.fiscal = "FiscalPresent=0\n";
            o.printer = "Port=COM6\nRts=1\n" + printer;
            o.general = general;
            o.rulesXml = kPayRulesXml;
            o.tables = false;
        }));
        demo::TRows codes = {{{"id", platform::Variant(1)},
                              {"code", platform::Variant("1001")},
                              {"name", platform::Variant("Maize")},
                              {"price_sale", platform::Variant(0.85)},
                              {"tax", platform::Variant(1)},
                              {"tax_pcnt", platform::Variant(21.0)}}};
        codes.insert(codes.end(), goods.begin(), goods.end());
        mkdir(rig->dir.File("Data").c_str(), 0755);
        demo::WriteTables(rig->dir.File("Data"),
                          {{"Sman.dbf", {demo::Cashier("2", "", "Boss", "boss")}},
                           {"Code.dbf", codes},
                           {"Tax.dbf", {{{"id", platform::Variant(1)}, {"percent", platform::Variant(21.0)},
                                         {"order", platform::Variant(1)}}}}});
        rig->Start();
        device = dynamic_cast<TFiscalImplemented*>(rig->S().Fiscal.get());
        ASSERT_NE(device, nullptr);
        device->Printer().writeDeadlineMs = 50;
        device->Printer().writeMsPerByte = 0;
        rig->Key(3, "2");
        ASSERT_EQ(rig->S().Regim, regStartCheck);
        pty.Drain();
    }
    void TearDown() override {
        if (rig) Stall(false);
        rig.reset();
        FiscalModule::Free();
    }
    // The printer takes nothing more (out of paper, cover open): every write
    // waits until its deadline.
    void Stall(bool stopped = true) {
        const int fd = ::open(pty.DevicePath().c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::tcflow(fd, stopped ? TCOOFF : TCOON), 0);
        ::close(fd);
    }
    // Whether the printer got the text; the desk has written it before the
    // key returned, so the wait ends at once unless it never came.
    static bool Got(tillant::testing::PtyHarness& printer, const std::string& text) {
        std::string got;
        while (got.find(text) == std::string::npos) {
            const auto byte = printer.ReadByte(std::chrono::seconds(10));
            if (!byte) return false;
            got += static_cast<char>(*byte);
        }
        return true;
    }
    bool PrinterGot(const std::string& text) { return Got(pty, text); }

    tillant::testing::PtyHarness pty;
    tillant::testing::ScopedEnv com = pty.MapCom(6);
    std::unique_ptr<ProgramRig> rig;
    TFiscalImplemented* device = nullptr;
};

// The printer fails under a goods line: the cashier is told, the line is
// marked unprinted again and the device is told of the failure; the cancel
// that follows counts the interrupted receipt and prints its cancellation.
TEST_F(BuiltInDevice, TheCancelAfterAFailedPrintCountsTheInterruptedReceipt) {
    Start();
    TState& s = rig->S();
    rig->Key(5, "1001");
    ASSERT_EQ(s.Check->items->Count(), 1) << (rig->answerer->shown.empty() ? "" : rig->answerer->shown.back().text);
    // The first line goes to the printer when the second is entered.
    Stall();
    rig->Key(5, "1001");
    ASSERT_EQ(s.Check->items->Count(), 1);
    EXPECT_EQ(s.PrintFailed, 1);
    EXPECT_EQ(s.Check->items->Get(0)->printed, 0);
    EXPECT_TRUE(rig->answerer->Shows(platform::Format(MessageText("SystemError"), {MessageText("PrintErrorPrint")})));
    EXPECT_EQ(rig->Read("Error.log").find(MessageText("PrintErrorPrint")), std::string::npos)
        << "a print failure is not logged";

    Stall(false);
    pty.Drain();
    rig->answerer->answers = {true};
    rig->Key(16);
    EXPECT_EQ(s.PrintFailed, 0);
    EXPECT_EQ(device->GetCancelCount(), 1);
    EXPECT_TRUE(PrinterGot(MessageText("CheckCancel")));
}

}  // namespace

namespace {

// A receipt copy on the device is followed by copies of the receipt's
// tickets, each marked as a copy.
TEST_F(BuiltInDevice, AReceiptCopyPrintsItsTicketsAgainAsCopies) {
    tillant::testing::PtyHarness tickets;
    tillant::testing::ScopedEnv ticketCom = tickets.MapCom(7);
    TempFolder templates;
    std::ofstream(templates.File("ticket.txt")) << "T <m_number>\n";
    const demo::TRow ticket = {{"id", platform::Variant(8)},        {"code", platform::Variant("8008")},
                               {"name", platform::Variant("Muzejs")}, {"price_sale", platform::Variant(2.0)},
                               {"tax", platform::Variant(1)},        {"tax_pcnt", platform::Variant(21.0)},
                               {"type", platform::Variant(8)}};
    Start("TicketPrint=1\nTicketPrinterPort=COM7\nTicketPrinterTemplateFileName=" + templates.File("ticket.txt") + "\n",
          "MTicketType=8\nSystem=7\n", {ticket});
    rig->Key(5, "8008");
    rig->Key(23);
    rig->Key(25, "2.00");
    ASSERT_EQ(rig->S().Regim, regStartCheck) << (rig->answerer->shown.empty() ? "" : rig->answerer->shown.back().text);
    ASSERT_TRUE(Got(tickets, "T 7-"));
    EXPECT_TRUE(Got(tickets, "\n"));
    rig->Key(39);
    EXPECT_TRUE(Got(tickets, " Kopija"));
}

}  // namespace
