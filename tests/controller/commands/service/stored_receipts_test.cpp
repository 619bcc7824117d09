// A stored sale taken back by its number on the whole program, with the
// outside fiscal-printer driver as the device: the return (key 9 with the
// number, then 205) and the correction (141, 140) pay back exactly what the
// sale took, with its line and receipt discounts and each of its payments,
// to the cent at any size; the driver's own memory and the journal agree.
// The return is stored with the time of its own close.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "data/journal/journal.h"
#include "devices/fiscal/external/fiscal_external.h"
#include "platform/datetime/datetime.h"
#include "platform/format/format.h"
#include "tests/controller/commands/pay/pay_desk.h"

namespace {

struct ScopedEnv {
    ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
    ~ScopedEnv() { unsetenv(name_); }
    const char* name_;
};

demo::TRow Goods(int id, const char* code, const char* name, double price) {
    return {{"id", platform::Variant(id)},         {"code", platform::Variant(code)},
            {"name", platform::Variant(name)},     {"price_sale", platform::Variant(price)},
            {"tax", platform::Variant(1)},         {"tax_pcnt", platform::Variant(21.0)}};
}

// One stored receipt as the journal holds it: operation, total, receipt
// discount sum and its pay rows ("mode amount"), and its time.
struct StoredReceipt {
    int operation = 0;
    int number = 0;
    std::string total;
    std::string discount;
    std::vector<std::string> pays;
    double time = 0;
    bool corrected = false;
};

std::string Amount(double value) { return platform::FormatV("%.2f", value < 0 ? -value : value); }

class StoredReceipts : public ::testing::Test {
protected:
    StoredReceipts()
        : driverDir("TILLANT_FISCALDRV_DIR", driver.Path()),
          desk("[CardPays]\n1=Karte\n[CheckItems]\nMaxPrice=200000\n", "",
               {{"Code.dbf",
                 {Goods(5, "5005", "Cepums", 3.87), Goods(9, "9009", "Motocikls", 150000.01),
                  Goods(10, "9010", "Laiva", 150000.50)}}},
               [](ProgramRig::Options& o) {
                   o.builtInFiscal = true;
                   o.fiscal = "Dll=FiscalDrv.dll\n";
               }) {}

    void SetUp() override {
        ASSERT_NE(dynamic_cast<TFiscalExternal*>(desk.S().Fiscal.get()), nullptr);
        ASSERT_EQ(desk.S().Regim, regStartCheck);
        // The morning's change in the drawer.
        desk.rig.Key(45, "100.00");
        ASSERT_EQ(Device().GetCurrentCash().ToString(), "100.00") << LastInfo();
        ASSERT_EQ(desk.S().Regim, regStartCheck);
    }

    TFiscal& Device() { return *desk.S().Fiscal; }
    std::string LastInfo() { return desk.Infos().empty() ? std::string() : desk.Infos().back(); }

    // What the cashier does for one sale: lines (code and quantity), a
    // line discount on the last line, a receipt discount, then the pay
    // keys with their amounts. Returns the sale's receipt number.
    struct Line {
        const char* code;
        const char* quantity;
        const char* lineDiscount;
    };
    struct Pay {
        int key;
        const char* amount;
    };
    int Sell(const std::vector<Line>& lines, const char* receiptDiscount, const std::vector<Pay>& pays) {
        for (const Line& l : lines) {
            desk.Sell({l.code});
            if (*l.quantity) desk.rig.Key(21, l.quantity);
            if (*l.lineDiscount) desk.rig.Key(19, l.lineDiscount);
        }
        if (*receiptDiscount)
            desk.rig.Key(18, receiptDiscount);
        else
            desk.rig.Key(23);
        for (const Pay& p : pays) desk.rig.Key(p.key, p.amount);
        EXPECT_EQ(desk.S().Regim, regStartCheck) << LastInfo();
        return desk.Check().head->number.value;
    }

    std::vector<StoredReceipt> Journal() {
        std::vector<StoredReceipt> out;
        TZirJournal& journal = *desk.S().DataAccess->Journal;
        journal.OpenShift();
        auto& heads = journal.Head->Table();
        auto& items = journal.Items->Table();
        for (heads.First(); !heads.Eof(); heads.Next()) {
            StoredReceipt r;
            r.operation = heads.Get("Operation").AsInteger();
            if (r.operation != HeadSale && r.operation != HeadReturn) continue;
            r.number = heads.Get("Check").AsInteger();
            r.total = Amount(heads.Get("Summ").AsFloat());
            r.discount = Amount(heads.Get("DiscSumm").AsFloat());
            r.time = heads.Get("Time").AsDateTime();
            r.corrected = heads.Get("Korekcija").AsInteger() != 0;
            const int id = heads.Get("Id").AsInteger();
            for (items.First(); !items.Eof(); items.Next())
                if (items.Get("CheckId").AsInteger() == id && items.Get("Type").AsInteger() == 2)
                    r.pays.push_back(items.Get("TaxNumber").AsString() + " " + Amount(items.Get("Summ").AsFloat()));
            out.push_back(r);
        }
        journal.CloseShift();
        return out;
    }

    // The return of the stored sale by its number, confirmed; a return that
    // does not close is cancelled.
    void ReturnByNumber(int number) {
        desk.rig.Key(9, std::to_string(number));
        ASSERT_EQ(desk.S().Regim, regReturnByNumber) << LastInfo();
        desk.rig.answerer->answers = {true};
        desk.rig.Key(205);
        EXPECT_EQ(desk.S().Regim, regStartCheck) << LastInfo();
        if (desk.S().Regim == regReturnByNumber) desk.rig.Key(204);
    }

    TempFolder driver;
    ScopedEnv driverDir;
    PayDesk desk;
};

// Each sale, returned by its number: the journal's return pays back each
// payment of the sale with its own amount and the sale's discounts, and the
// driver's drawer, turnover and card turnover are where they were before
// the sale.
TEST_F(StoredReceipts, AReturnByNumberPaysBackExactlyWhatTheSaleTook) {
    const struct Row {
        const char* name;
        std::vector<Line> lines;
        const char* receiptDiscount;
        std::vector<Pay> pays;
        const char* total;
        const char* discount;
    } rows[] = {
        {"a receipt discount", {{"5005", "10", ""}}, "10", {{25, "34.83"}}, "34.83", "3.87"},
        {"line and receipt discounts, card and cash",
         {{"3003", "", "5"}, {"5005", "10", ""}},
         "10",
         {{30, "20.00"}, {25, "21.81"}},
         "41.81",
         "3.87"},
        {"a card payment past single precision", {{"9009", "", ""}}, "", {{30, "150000.01"}}, "150000.01", "0.00"},
        {"card and cash past single precision",
         {{"9010", "", ""}},
         "",
         {{30, "140000.01"}, {25, "10000.49"}},
         "150000.50",
         "0.00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TSumm cash = Device().GetCurrentCash();
        const TSumm card = Device().GetPayModeTurnover(1);
        const TSumm turnover = Device().GetTurnover();
        const int number = Sell(row.lines, row.receiptDiscount, row.pays);
        ReturnByNumber(number);
        EXPECT_TRUE(desk.Infos().empty()) << LastInfo();

        const std::vector<StoredReceipt> journal = Journal();
        ASSERT_FALSE(journal.empty());
        const StoredReceipt& back = journal.back();
        EXPECT_EQ(back.operation, HeadReturn);
        if (back.operation == HeadReturn) {
            const StoredReceipt& sale = journal[journal.size() - 2];
            EXPECT_EQ(sale.number, number);
            EXPECT_TRUE(sale.corrected);
            EXPECT_EQ(sale.total, row.total);
            EXPECT_EQ(sale.discount, row.discount);
            EXPECT_EQ(back.total, row.total);
            EXPECT_EQ(back.discount, row.discount);
            EXPECT_EQ(back.pays, sale.pays);
        }

        EXPECT_EQ(Device().GetCurrentCash().ToString(), cash.ToString());
        EXPECT_EQ(Device().GetPayModeTurnover(1).ToString(), card.ToString());
        EXPECT_EQ(Device().GetTurnover().ToString(), turnover.ToString());
        desk.rig.answerer->shown.clear();
    }
}

// A return loaded a while before it is closed takes the time the driver
// gives its close, as every receipt does, not the time it was loaded at.
TEST_F(StoredReceipts, AReturnByNumberIsStoredWithTheTimeOfItsClose) {
    const int number = Sell({{"5005", "", ""}}, "", {{25, "3.87"}});
    desk.rig.Key(9, std::to_string(number));
    ASSERT_EQ(desk.S().Regim, regReturnByNumber) << LastInfo();
    const double loaded = desk.Check().head->dateTime - 1.0;   // loaded a day ago, say
    desk.Check().head->dateTime = loaded;
    const double beforeClose = platform::Now();
    desk.rig.answerer->answers = {true};
    desk.rig.Key(205);
    ASSERT_EQ(desk.S().Regim, regStartCheck) << LastInfo();
    const StoredReceipt back = Journal().back();
    ASSERT_EQ(back.operation, HeadReturn);
    // The driver's clock counts whole seconds.
    EXPECT_GE(back.time, beforeClose - 2.0 / 86400.0) << "stored " << back.time << ", loaded " << loaded;
}

// The correction of a sale with a receipt discount: the receipt the cashier
// is shown and pays has the sale's discount, the return pays back what the
// sale took, and the new sale is sold with the discount it was paid for.
TEST_F(StoredReceipts, ACorrectionByNumberKeepsTheReceiptDiscount) {
    const int number = Sell({{"5005", "10", ""}}, "10", {{25, "34.83"}});
    const TSumm cash = Device().GetCurrentCash();
    desk.rig.Key(141);
    ASSERT_EQ(desk.S().Regim, regKorekcija2);
    desk.rig.answerer->answers = {true};
    desk.rig.Key(140, std::to_string(number));
    ASSERT_EQ(desk.S().Regim, regKorekcija) << LastInfo();
    EXPECT_EQ(desk.Check().GetItemsTotal().ToString(), "34.83");

    desk.rig.Key(25, "34.83");
    EXPECT_EQ(desk.S().Regim, regStartCheck) << LastInfo();
    const std::vector<StoredReceipt> journal = Journal();
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_TRUE(journal[0].corrected);
    for (const StoredReceipt& r : journal) {
        SCOPED_TRACE(r.operation);
        EXPECT_EQ(r.total, "34.83");
        EXPECT_EQ(r.discount, "3.87");
        EXPECT_EQ(r.pays, std::vector<std::string>{"0 34.83"});
    }
    EXPECT_EQ(journal[1].operation, HeadReturn);
    EXPECT_EQ(journal[2].operation, HeadSale);
    // Paid back and paid again: the drawer holds what the first sale took.
    EXPECT_EQ(Device().GetCurrentCash().ToString(), cash.ToString());
    EXPECT_EQ(Device().GetReturnTotal().ToString(), "34.83");
}

}  // namespace
