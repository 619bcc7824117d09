// The money ledger of a sale. Every party outside the cash desk that takes
// or confirms money in a sale keeps its own record: the credit server (gift
// cards paid and sold, bonus), the bank terminal, the prepaid-card module,
// the bill-payment client, and the fiscal printer with its memory. Each row
// drives the whole program on the stand-ins into a fault at one step of the
// completion (a refusal, an exception, paper out, a kill), takes the
// cashier's natural next step (the cancel, the pay key, paying again, a
// restart), and then reads every party's own record against the journal:
// each party charged exactly what the stored receipts pay, nothing for a
// receipt not stored, no receipt stored as paid by a party that did not
// take the money, and the fiscal memory's receipts and totals the journal's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "controller/commands/pay_commands.h"
#include "receipt/completion_links.h"
#include "receipt/journal_record.h"
#include "screens/bill_payment/form_paid.h"
#include "links/credit/credit_module.h"
#include "screens/gift_cards/form_gift_cards.h"
#include "tests/controller/commands/pay/pay_desk.h"
#include "tests/support/pty_harness.h"

namespace {

using tillant::testing::ScopedEnv;

int64_t Cents(double value) { return std::llround(value * 100.0); }

std::vector<std::string> FileLines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string Field(const std::string& line, const std::string& name) {
    const size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return {};
    const size_t from = at + name.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
}

// Goods of the ledger desk, by code.
constexpr const char* kMilk = "2002";        // 10.00
constexpr const char* kGold = "6006";        // 999.99
constexpr const char* kGiftCard = "5005";    // a gift card sold, at the amount the form takes
constexpr const char* kPrepaid = "1100";     // a prepaid card, at the module's amount (5.00)
constexpr const char* kBill = "8100";        // a bill paid at the till
constexpr const char* kCommission = "8200";  // its commission
constexpr int kGiftCardType = 9;
constexpr int kPrepaidType = 11;

// The program on a start folder of its own, with every stand-in keeping its
// record in a folder of the test: the fiscal printer driver (its memory and
// call log), the credit server, the bank terminal, the prepaid-card module
// and the bill-payment client. Started by Start(), so that a row can start
// it in a child that is killed and then again on the same folders.
struct LedgerDesk {
    explicit LedgerDesk(int bonusPercent = 100)
        : driverDir("TILLANT_FISCALDRV_DIR", outside.Path()),
          creditLog("TILLANT_CREDIT_LOG", outside.File("credit.log")),
          bankLog("TILLANT_BANKTERM_LOG", outside.File("bank.log")),
          cvpLog("TILLANT_CVP_LOG", outside.File("cvp.log")),
          vpLog("TILLANT_VPCLIENT_LOG", outside.File("vp.log")),
          rig(ProgramRig::With([](ProgramRig::Options& o) {
              o.tables = false;
              o.rulesXml = kPayRulesXml;
              o.builtInFiscal = true;
              o.fiscal = "Dll=FiscalDrv.dll\n";
              o.general = "GiftCardType=9\nPayCardType=11\nSystem=7\n";
              o.extraIni =
                  "[Credit]\nGiftCardsActive=1\nGiftCardPayType=6\nMaxGiftCardSumm=100\nBonusActive=1\n"
                  "BonusCardPayType=7\n"
                  "[BankTerminal]\nDll=BankTerminal.dll\nBankTerminalPayType=1\n"
                  "[CardPays]\n1=Karte\n6=Davanu karte\n7=Bonus\n";
          })) {
        std::ofstream(rig.dir.File("paycard.ini")) << "[PayCard]\nTerminalId=1\n";
        mkdir(rig.dir.File("Data").c_str(), 0755);
        auto goods = [](int id, const char* code, const char* name, double price, int type = 0) {
            return demo::TRow{{"id", platform::Variant(id)},          {"code", platform::Variant(code)},
                              {"name", platform::Variant(name)},      {"price_sale", platform::Variant(price)},
                              {"tax", platform::Variant(1)},          {"tax_pcnt", platform::Variant(21.0)},
                              {"type", platform::Variant(type)}};
        };
        demo::WriteTables(
            rig.dir.File("Data"),
            {{"Sman.dbf", {demo::Cashier("2", "", "Boss", "boss")}},
             {"Code.dbf",
              {goods(2, kMilk, "Piens", 10.00), goods(6, kGold, "Zelts", 999.99),
               goods(5, kGiftCard, "Karte", 0.0, kGiftCardType), goods(11, kPrepaid, "Prepaid", 0.0, kPrepaidType),
               goods(81, kBill, "Rekins", 0.0), goods(82, kCommission, "Komisija", 0.0)}},
             {"Barcode.dbf", {{{"code", platform::Variant(kPrepaid)}, {"barcode", platform::Variant("4750000001100")}}}},
             {"Tax.dbf",
              {{{"id", platform::Variant(1)}, {"percent", platform::Variant(21.0)}, {"order", platform::Variant(1)}}}},
             {"Card.dbf",
              {{{"key", platform::Variant("B77")}, {"number", platform::Variant("77")},
                {"customerid", platform::Variant(41)}}}},
             {"Customer.dbf",
              {{{"id", platform::Variant("41")}, {"code", platform::Variant("K41")},
                {"name", platform::Variant("Klients")}}}},
             {"bonusclients.dbf", {{{"idrule", platform::Variant(3)}, {"idclient", platform::Variant(41)}}}},
             {"bonusrules.dbf",
              {{{"id", platform::Variant(3)}, {"active", platform::Variant(1)}, {"type", platform::Variant(0)},
                {"pcnt", platform::Variant(static_cast<double>(bonusPercent))}}}}});
    }

    // The program starts and the cashier logs in.
    void Start() {
        rig.form.reset();
        rig.Start();
        rig.Key(3, "2");
    }
    TState& S() { return rig.S(); }
    TCheck& Check() { return *S().Check; }
    void Key(int command, const std::string& text = {}) { rig.Key(command, text); }
    void Sell(const char* code, const char* quantity = nullptr) {
        Key(5, code);
        if (quantity) Key(21, quantity);
    }
    std::string LastShown() const { return rig.answerer->shown.empty() ? "" : rig.answerer->shown.back().text; }
    bool Shows(const std::string& text) const { return rig.answerer->Shows(text); }

    // The gift-card form, paying: the card is read and confirmed, or the
    // form is left with Esc.
    void PayByGiftCard(const std::string& amount, bool escape = false) {
        QTimer::singleShot(0, [escape] {
            auto* form = qobject_cast<TFormGiftCards*>(QApplication::activeModalWidget());
            if (!form) return;
            if (escape) {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(form, &esc);
            } else {
                form->ProcessKey(116, "GC500");
                form->ProcessKey(62, "");
            }
            if (form->isVisible()) form->done(QDialog::Rejected);
        });
        Key(35, amount);
    }
    // A gift card sold through the form in sale mode.
    void SellGiftCard(const std::string& amount) {
        QTimer::singleShot(0, [amount] {
            auto* form = qobject_cast<TFormGiftCards*>(QApplication::activeModalWidget());
            if (!form) return;
            form->ProcessKey(116, "GC501");
            form->SetSummText(amount);
            form->ProcessKey(62, "");
            if (form->isVisible()) form->done(QDialog::Rejected);
        });
        Key(5, kGiftCard);
    }
    // A bill of 12.34 with its commission of 0.25 through the bill screen.
    void SellBill() {
        SetPaidFormRunner([](TFormPaid& form) {
            form.PaymentCode = kBill;
            form.CommissionCode = kCommission;
            form.RequestText = "BILL-77";
            form.PaymentName = "Elektriba";
            form.CommissionName = "Komisija";
            form.BillAmount = 12.34;
            form.CommissionAmount = 0.25;
            return true;
        });
        Key(130);
        SetPaidFormRunner(nullptr);
    }
    // The cashier cancels the receipt and says yes.
    void Cancel() {
        rig.answerer->answers = {true};
        Key(16);
    }

    // ---- the journal

    struct Stored {
        std::string guid;
        int64_t total = 0;
        std::map<int, int64_t> pays;        // base amounts by pay mode, the change taken off cash
        std::map<std::string, int64_t> goods;   // line sums by goods code
        int prepaidLines = 0;
        std::string card;
    };
    std::vector<Stored> Journal() {
        std::vector<Stored> out;
        std::map<int, size_t> byId;
        TZirJournal& journal = *S().DataAccess->Journal;
        journal.OpenShift();
        platform::dbf::Table& heads = journal.Head->Table();
        for (heads.First(); !heads.Eof(); heads.Next()) {
            const int operation = static_cast<int>(heads.Get("Operation").AsInt64());
            if (operation != 1 && operation != 2) continue;
            Stored r;
            r.guid = heads.Get("CheckGuid").AsString();
            r.total = Cents(heads.Get("Summ").AsFloat());
            r.card = platform::Trim(heads.Get("Card").AsString());
            byId[static_cast<int>(heads.Get("Id").AsInt64())] = out.size();
            out.push_back(r);
        }
        platform::dbf::Table& items = journal.Items->Table();
        for (items.First(); !items.Eof(); items.Next()) {
            auto it = byId.find(static_cast<int>(items.Get("CheckId").AsInt64()));
            if (it == byId.end()) continue;
            Stored& r = out[it->second];
            const int type = static_cast<int>(items.Get("Type").AsInt64());
            if (type == 1) {
                const std::string code = platform::Trim(items.Get("Code").AsString());
                r.goods[code] += Cents(items.Get("Summ").AsFloat());
                if (code == kPrepaid) ++r.prepaidLines;
            } else if (type == 2) {
                r.pays[static_cast<int>(items.Get("TaxNumber").AsInt64())] += Cents(items.Get("PriceSrc").AsFloat());
            }
        }
        journal.CloseShift();
        return out;
    }

    // ---- the parties' own records

    // The fiscal printer's memory: receipts of the shift, turnover, and the
    // turnover of each pay mode (cash net of the change).
    struct FiscalMemory {
        int receipts = 0;
        int64_t turnover = 0;
        std::map<int, int64_t> payModes;
    };
    FiscalMemory Memory() {
        FiscalMemory m;
        for (const std::string& line : FileLines(outside.File("fiscaldrv.state"))) {
            std::istringstream in(line);
            std::string key;
            in >> key;
            if (key == "shift") {
                int last = 0, next = 0;
                in >> last >> next >> m.receipts;
            } else if (key == "totals") {
                double grand = 0, grandTax = 0, turnover = 0;
                in >> grand >> grandTax >> turnover;
                m.turnover = Cents(turnover);
            } else if (key == "paymode") {
                int mode = 0;
                double sum = 0;
                in >> mode >> sum;
                if (Cents(sum) != 0) m.payModes[mode] = Cents(sum);
            }
        }
        return m;
    }
    // Net charges of gift cards (command 100) and the amounts of cards sold
    // (command 99), from the credit server's call log.
    int64_t GiftCardsCharged() { return GiftCardCommands("GiftCardCmd 100 "); }
    int64_t GiftCardsSold() { return GiftCardCommands("GiftCardCmd 99 "); }
    int64_t GiftCardCommands(const std::string& prefix) {
        int64_t sum = 0;
        for (const std::string& line : FileLines(outside.File("credit.log")))
            if (line.rfind(prefix, 0) == 0) sum += Cents(std::stod(Field(line, "amount")));
        return sum;
    }
    // The bank terminal: what it approved and was then told to commit; an
    // approval never committed nor reversed is counted apart.
    struct Bank {
        int64_t committed = 0;
        int open = 0;
    };
    Bank Terminal() {
        Bank b;
        std::optional<int64_t> asked, approved;
        for (const std::string& line : FileLines(outside.File("bank.log"))) {
            if (line.rfind("SaleTerminal(", 0) == 0) {
                if (approved) ++b.open;   // a new sale over an approval still open
                asked = Cents(std::stod(line.substr(13)));
                approved.reset();
            } else if (line == "-> 0" && asked) {
                approved = asked;
            } else if (line.rfind("Commit(", 0) == 0) {
                if (approved) b.committed += *approved;
                approved.reset();
            } else if (line.rfind("RollBack(", 0) == 0) {
                approved.reset();
            }
        }
        if (approved) ++b.open;
        return b;
    }
    // Bills confirmed to the bill-payment client, and how many were
    // confirmed twice.
    int64_t BillsConfirmed(int* twice) {
        int64_t sum = 0;
        std::set<std::string> seen;
        *twice = 0;
        for (const std::string& line : FileLines(outside.File("vp.log"))) {
            if (line.rfind("ConfirmSale ", 0) != 0) continue;
            std::istringstream in(line.substr(12));
            std::string reference, text;
            double amount = 0;
            in >> reference >> text >> amount;
            if (!seen.insert(reference).second) ++*twice;
            sum += Cents(amount);
        }
        return sum;
    }
    // Prepaid cards the module committed.
    int PrepaidCommitted() {
        int n = 0;
        bool commit = false;
        for (const std::string& line : FileLines(outside.File("cvp.log"))) {
            if (line.rfind("CommitReservation(", 0) == 0) commit = true;
            if (line.rfind("MakeReservation(", 0) == 0) commit = false;
            if (commit && line == "GetProcessResult -> 0") {
                ++n;
                commit = false;
            }
        }
        return n;
    }
    // The bonus pay mode's amounts of every receipt the credit module
    // uploads (its upload step, as the upload thread runs it), by receipt.
    std::map<std::string, int64_t> BonusUploaded() {
        S().CreditModule->ThreadSaveSale([] { return false; });
        std::map<std::string, int64_t> out;
        for (const std::string& line : FileLines(outside.File("credit.log"))) {
            if (line.rfind("SaveSale ", 0) != 0) continue;
            std::istringstream in(line.substr(9));
            size_t length = 0;
            std::string hex;
            in >> length >> hex;
            std::vector<uint8_t> bytes;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            // The head (133 bytes, goods count at 129), 160 bytes a goods
            // line, the total, then mode and amount of each pay mode.
            int32_t goodsCount = 0;
            std::memcpy(&goodsCount, bytes.data() + 129, 4);
            size_t at = 133 + 160 * static_cast<size_t>(goodsCount) + 8;
            const std::string guid(reinterpret_cast<const char*>(bytes.data()), 32);
            int64_t bonus = 0;
            while (at + 12 <= bytes.size()) {
                int32_t mode = 0;
                double amount = 0;
                std::memcpy(&mode, bytes.data() + at, 4);
                std::memcpy(&amount, bytes.data() + at + 4, 8);
                at += 12;
                if (mode == 7) bonus += Cents(amount);
            }
            out[platform::Trim(guid.substr(0, guid.find('\0')))] += bonus;
        }
        return out;
    }

    // Every party's record against the journal.
    void ExpectLedger(bool bonus = false) {
        const std::vector<Stored> stored = Journal();
        int64_t total = 0;
        std::map<int, int64_t> pays, goods;
        std::map<std::string, int64_t> goodsByCode;
        int prepaid = 0;
        for (const Stored& r : stored) {
            total += r.total;
            for (const auto& [mode, sum] : r.pays)
                if (sum != 0) pays[mode] += sum;
            for (const auto& [code, sum] : r.goods) goodsByCode[code] += sum;
            prepaid += r.prepaidLines;
        }
        const FiscalMemory memory = Memory();
        EXPECT_EQ(memory.receipts, static_cast<int>(stored.size())) << "receipts in the fiscal memory";
        EXPECT_EQ(memory.turnover, total) << "turnover in the fiscal memory";
        EXPECT_EQ(memory.payModes, pays) << "pay modes in the fiscal memory";
        EXPECT_EQ(GiftCardsCharged(), pays[6]) << "gift cards charged";
        EXPECT_EQ(GiftCardsSold(), goodsByCode[kGiftCard]) << "gift cards sold";
        const Bank bank = Terminal();
        EXPECT_EQ(bank.committed, pays[1]) << "card payments the terminal took";
        EXPECT_EQ(bank.open, 0) << "approvals never committed nor reversed";
        int twice = 0;
        EXPECT_EQ(BillsConfirmed(&twice), goodsByCode[kBill]) << "bills confirmed";
        EXPECT_EQ(twice, 0) << "bills confirmed twice";
        EXPECT_EQ(PrepaidCommitted(), prepaid) << "prepaid cards committed";
        if (bonus) {
            std::map<std::string, int64_t> expected;
            for (const Stored& r : stored)
                if (!r.card.empty() && r.card != "0") expected[r.guid.substr(0, 32)] = r.pays.count(7) ? r.pays.at(7) : 0;
            EXPECT_EQ(BonusUploaded(), expected) << "bonus receipts uploaded to the credit server";
        }
    }

    TempFolder outside;
    ScopedEnv driverDir, creditLog, bankLog, cvpLog, vpLog;
    ProgramRig rig;
};

// Where a row's program is killed: not at all, once the receipt's record is
// on disk before the fiscal close (every step before the close done), or
// once the device has closed the receipt (nothing after it done).
enum class Kill { None, BeforeClose, AfterClose };

struct Row {
    const char* name;
    std::function<void(LedgerDesk&)> sale;   // the sale up to its fault
    Kill kill;
    std::function<void(LedgerDesk&)> next;   // the cashier's next step (after the restart when killed)
    bool bonus = false;                      // the credit server's bonus upload is read too
};

void RunRow(const Row& row) {
    SCOPED_TRACE(row.name);
    LedgerDesk desk;
    if (row.kill == Kill::None) {
        desk.Start();
        row.sale(desk);
    } else {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            desk.Start();
            auto die = [](const char*) { ::kill(::getpid(), SIGKILL); };
            if (row.kill == Kill::BeforeClose)
                unstored::SetStepSeam([die](const char* step) {
                    if (std::string(step) == "synced") die(step);
                });
            else
                SetCompletionStepSeam([die](const char* step) {
                    if (std::string(step) == "closed") die(step);
                });
            row.sale(desk);
            _exit(1);   // the moment was never reached
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the program was not killed: " << status;
        // The program starts again on the same folders; the cashier logs in.
        desk.Start();
    }
    row.next(desk);
    desk.ExpectLedger(row.bonus);
}

void Nothing(LedgerDesk&) {}

// ---- gift cards ----------------------------------------------------------------

TEST(Ledger, GiftCards) {
    const Row rows[] = {
        {"a payment refused as too large: cash pays",
         [](LedgerDesk& d) {
             d.Sell(kMilk);
             d.Key(23);
             d.PayByGiftCard("15.00");
             EXPECT_EQ(d.Check().pays->Count(), 0);
         },
         Kill::None, [](LedgerDesk& d) { d.Key(25, "10.00"); }},
        {"paper out while the payment sends the lines: cash pays",
         [](LedgerDesk& d) {
             d.Sell(kMilk);
             d.Key(23);
             // The printer runs out of paper as the payment sends the lines.
             ScopedEnv paper("TILLANT_FISCALDRV_FAIL", "AddItem=161");
             d.PayByGiftCard("10.00");
             EXPECT_EQ(d.Check().pays->Count(), 0);
         },
         Kill::None, [](LedgerDesk& d) { d.Key(25, "10.00"); }},
        {"paper out while the payment sends the lines: the card pays again",
         [](LedgerDesk& d) {
             d.Sell(kMilk);
             d.Key(23);
             // The printer runs out of paper as the payment sends the lines.
             ScopedEnv paper("TILLANT_FISCALDRV_FAIL", "AddItem=161");
             d.PayByGiftCard("10.00");
         },
         Kill::None,
         [](LedgerDesk& d) {
             d.PayByGiftCard("10.00");
             EXPECT_EQ(d.S().Regim, regStartCheck) << d.LastShown();
         }},
        {"Esc on the payment form: cash pays",
         [](LedgerDesk& d) {
             d.Sell(kMilk);
             d.Key(23);
             d.PayByGiftCard("5.00", true);
             EXPECT_EQ(d.Check().pays->Count(), 0);
             EXPECT_NE(d.LastShown().find(MessageText("GiftCardCancel")), std::string::npos) << d.LastShown();
         },
         Kill::None, [](LedgerDesk& d) { d.Key(25, "10.00"); }},
        {"paper out at the close: the cashier cancels",
         [](LedgerDesk& d) {
             d.Sell(kMilk);
             d.Key(23);
             d.PayByGiftCard("4.00");
             ScopedEnv fail("TILLANT_FISCALDRV_FAIL", "CloseCheck=161");
             d.Key(25, "6.00");
             EXPECT_EQ(d.S().Regim, regException);
         },
         Kill::None, [](LedgerDesk& d) { d.Cancel(); }},
        {"paper out at the close: the pay key",
         [](LedgerDesk& d) {
             d.Sell(kMilk);
             d.Key(23);
             d.PayByGiftCard("4.00");
             ScopedEnv fail("TILLANT_FISCALDRV_FAIL", "CloseCheck=161");
             d.Key(25, "6.00");
         },
         Kill::None, [](LedgerDesk& d) { d.Key(23); }},
        {"killed after the charge, before the close",
         [](LedgerDesk& d) {
             d.Sell(kMilk);
             d.Key(23);
             d.PayByGiftCard("4.00");
             d.Key(25, "6.00");
         },
         Kill::BeforeClose, Nothing},
        {"killed after the close",
         [](LedgerDesk& d) {
             d.Sell(kMilk);
             d.Key(23);
             d.PayByGiftCard("4.00");
             d.Key(25, "6.00");
         },
         Kill::AfterClose, Nothing},
        {"a card sold, paper out at the close: the cashier cancels, then the pay key",
         [](LedgerDesk& d) {
             d.SellGiftCard("7.50");
             d.Key(23);
             ScopedEnv fail("TILLANT_FISCALDRV_FAIL", "CloseCheck=161");
             d.Key(25, "7.50");
         },
         Kill::None,
         [](LedgerDesk& d) {
             d.Cancel();
             EXPECT_EQ(d.Check().state, CheckPayment) << "a card sold is not cancelled";
             d.Key(23);
         }},
    };
    for (const Row& row : rows) RunRow(row);
}

// ---- the bank terminal -----------------------------------------------------------

TEST(Ledger, BankTerminal) {
    const std::string reversed = platform::Utf8ToCp1257("Kartes maksājums atcelts terminālī.");
    const Row rows[] = {
        {"refused: cash pays",
         [](LedgerDesk& d) {
             d.Sell(kMilk);
             d.Key(23);
             ScopedEnv refuse("TILLANT_BANKTERM_ANSWER", "refuse");
             d.Key(30, "10.00");
         },
         Kill::None, [](LedgerDesk& d) { d.Key(25, "10.00"); }},
        {"paper out at the close: the pay key, then the card again",
         [&](LedgerDesk& d) {
             d.Sell(kMilk);
             d.Key(23);
             ScopedEnv fail("TILLANT_FISCALDRV_FAIL", "CloseCheck=161");
             d.Key(30, "10.00");
             EXPECT_TRUE(d.Shows(reversed));
         },
         Kill::None,
         [](LedgerDesk& d) {
             d.Key(23);
             EXPECT_NE(d.S().Regim, regStartCheck) << "closed on a card payment the terminal reversed";
             d.Key(30, "10.00");
             EXPECT_EQ(d.S().Regim, regStartCheck) << d.LastShown();
         }},
        {"paper out at the close: cash pays",
         [](LedgerDesk& d) {
             d.Sell(kMilk);
             d.Key(23);
             ScopedEnv fail("TILLANT_FISCALDRV_FAIL", "CloseCheck=161");
             d.Key(30, "10.00");
         },
         Kill::None,
         [](LedgerDesk& d) {
             d.Key(25, "10.00");
             EXPECT_EQ(d.S().Regim, regStartCheck) << d.LastShown();
         }},
        {"paper out at the close: the cashier cancels",
         [](LedgerDesk& d) {
             d.Sell(kMilk);
             d.Key(23);
             ScopedEnv fail("TILLANT_FISCALDRV_FAIL", "CloseCheck=161");
             d.Key(30, "10.00");
         },
         Kill::None, [](LedgerDesk& d) { d.Cancel(); }},
        {"killed before the close",
         [](LedgerDesk& d) {
             d.Sell(kMilk);
             d.Key(23);
             d.Key(30, "10.00");
         },
         Kill::BeforeClose, Nothing},
        {"killed after the close",
         [](LedgerDesk& d) {
             d.Sell(kMilk);
             d.Key(23);
             d.Key(30, "10.00");
         },
         Kill::AfterClose, Nothing},
    };
    for (const Row& row : rows) RunRow(row);
}

// ---- prepaid cards and bills ----------------------------------------------------

TEST(Ledger, PrepaidCardsAndBills) {
    const Row rows[] = {
        {"a prepaid card refused: cash pays",
         [](LedgerDesk& d) {
             ScopedEnv refuse("TILLANT_CVP_ANSWER", "refuse");
             d.Sell(kPrepaid);
             d.Sell(kMilk);
             d.Key(23);
         },
         Kill::None, [](LedgerDesk& d) { d.Key(25, "10.00"); }},
        {"a prepaid commit failing: the cashier cancels",
         [](LedgerDesk& d) {
             d.Sell(kPrepaid);
             d.Key(23);
             ScopedEnv fail("TILLANT_CVP_ANSWER", "fail");
             d.Key(25, "5.00");
         },
         Kill::None, [](LedgerDesk& d) { d.Cancel(); }},
        {"a prepaid card, paper out at the close: the cashier cancels, then the pay key",
         [](LedgerDesk& d) {
             d.Sell(kPrepaid);
             d.Key(23);
             ScopedEnv fail("TILLANT_FISCALDRV_FAIL", "CloseCheck=161");
             d.Key(25, "5.00");
         },
         Kill::None,
         [](LedgerDesk& d) {
             d.Cancel();
             d.Key(23);
         }},
        {"a prepaid card, killed after the close",
         [](LedgerDesk& d) {
             d.Sell(kPrepaid);
             d.Key(23);
             d.Key(25, "5.00");
         },
         Kill::AfterClose, Nothing},
        {"a bill, paper out at the close: the cashier cancels",
         [](LedgerDesk& d) {
             d.SellBill();
             d.Key(23);
             ScopedEnv fail("TILLANT_FISCALDRV_FAIL", "CloseCheck=161");
             d.Key(25, "12.59");
         },
         Kill::None, [](LedgerDesk& d) { d.Cancel(); }},
        {"a bill, paper out at the close: the pay key",
         [](LedgerDesk& d) {
             d.SellBill();
             d.Key(23);
             ScopedEnv fail("TILLANT_FISCALDRV_FAIL", "CloseCheck=161");
             d.Key(25, "12.59");
         },
         Kill::None, [](LedgerDesk& d) { d.Key(23); }},
        {"a bill, killed before the close",
         [](LedgerDesk& d) {
             d.SellBill();
             d.Key(23);
             d.Key(25, "12.59");
         },
         Kill::BeforeClose, Nothing},
        {"a bill paid by card, killed after the close",
         [](LedgerDesk& d) {
             d.SellBill();
             d.Key(23);
             d.Key(30, "12.59");
         },
         Kill::AfterClose, Nothing},
    };
    for (const Row& row : rows) RunRow(row);
}

// ---- bonus ------------------------------------------------------------------------

TEST(Ledger, Bonus) {
    const Row rows[] = {
        {"a receipt of 299,997.00 earning 100 %",
         [](LedgerDesk& d) {
             d.Sell(kGold, "300");
             d.Key(23);
             d.Key(116, "B77");
             d.Key(25, "299997.00");
             ASSERT_EQ(d.S().Regim, regStartCheck) << d.LastShown();
             EXPECT_EQ(d.Check().head->customer.bonusAdded.ToString(), "299997.00");
         },
         Kill::None, Nothing, true},
        {"paid by bonus, paper out at the close: the cashier cancels",
         [](LedgerDesk& d) {
             d.Sell(kMilk);
             d.Key(23);
             d.Key(116, "B77");
             d.Key(36, "2.00");
             ScopedEnv fail("TILLANT_FISCALDRV_FAIL", "CloseCheck=161");
             d.Key(25, "8.00");
         },
         Kill::None, [](LedgerDesk& d) { d.Cancel(); }, true},
        {"paid by bonus, killed after the close",
         [](LedgerDesk& d) {
             d.Sell(kMilk);
             d.Key(23);
             d.Key(116, "B77");
             d.Key(36, "2.00");
             d.Key(25, "8.00");
         },
         Kill::AfterClose, Nothing, true},
    };
    for (const Row& row : rows) RunRow(row);
}

}  // namespace
