#pragma once
// A desk ready to sell: the goods-side tables delivered into a temporary
// folder in the import's layouts and opened, a recording fiscal device with
// tax 1 at 21 %, recording sale peers on a fixed clock, a dialog answerer and
// an empty receipt.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "data/tables/code.h"
#include "data/tables/import_layouts.h"
#include "data/tables/linked_goods.h"
#include "platform/datetime/datetime.h"
#include "receipt/check.h"
#include "data/policy/policy.h"
#include "receipt/sale_links.h"
#include "tests/data/tables/data_rig.h"
#include "tests/receipt/receipt_fixtures.h"
#include "tests/support/dialog_answerer.h"
#include "tests/support/recording_fiscal.h"
#include "tests/support/recording_sale_peers.h"

using Record = std::vector<std::pair<const char*, platform::Variant>>;

// A goods row with the fields most cases need; more fields follow in extra.
inline Record GoodsRow(int id, const char* code, const char* name, double price, Record extra = {}) {
    Record r = {{"id", id}, {"code", code}, {"name", name}, {"check_name", name}, {"price_sale", price},
                {"tax", 1}, {"tax_pcnt", 21.0}, {"unit", 1},  {"type", 0},          {"flags", 0}};
    for (auto& e : extra) {
        bool replaced = false;
        for (auto& f : r)
            if (std::string(f.first) == e.first) f.second = e.second, replaced = true;
        if (!replaced) r.push_back(e);
    }
    return r;
}

inline double Day(int y, int m, int d) { return platform::EncodeDate(y, m, d); }

class SaleRig {
public:
    static constexpr const char* kTables[] = {"Code.dbf",      "Barcode.dbf",    "Unit.dbf",       "AddCode.dbf",
                                              "Subcode.dbf",   "Action.dbf",     "Tobacco.dbf",    "Rests.dbf",
                                              "politics.dbf",  "politems.dbf",   "rules.dbf",      "rulesitems.dbf",
                                              "group.dbf",     "goodgroup.dbf",  "bonusitems.dbf", "bonusgroup.dbf",
                                              "bonusrules.dbf", "bonususe.dbf"};

    SaleRig() {
        for (const char* name : kTables) Deliver(name, {});
        Deliver("Unit.dbf", {{{"id", 1}, {"name", "gab"}, {"dec", 0}}, {{"id", 2}, {"name", "kg"}, {"dec", 3}}});
        fiscal->taxes[1] = {21.0f, 1};
        fiscal->departments[1] = "Goods";
        fiscal->departments[2] = "Drinks";
        peers->now = platform::EncodeDateTime(2026, 6, 15, 12, 0, 0);
    }
    ~SaleRig() { SetSaleTables(TSaleTables()); }

    // A delivered table (replacing the file), in the layout the import writes.
    void Deliver(const char* name, const std::vector<Record>& records) {
        const TTableLayout* layout = FindImportLayout(name);
        platform::dbf::Table t;
        t.SetDatabaseName(dir.path());
        t.SetTableName(layout->fileName);
        DefineTableFields(t, layout->fields, layout->count);
        t.CreateTable();
        t.Open();
        for (const Record& record : records) {
            t.Append();
            for (const auto& [field, value] : record) t.Set(field, value);
            t.Post();
        }
        t.Close();
    }

    // Opens the tables and binds them for the receipt.
    void Open() {
        code.Open(dir.path());
        action.Open(dir.path());
        tobacco.Open(dir.path());
        addCode.Open(dir.path());
        subCodes.Open(dir.path());
        rests.Open(dir.path());
        policy.Open(dir.path());
        SetSaleTables({&code, &action, &tobacco, &addCode, &subCodes, &rests, &policy});
    }

    // Changes the sale settings in place.
    template <typename Change>
    void Settings(Change change) {
        TSaleSettings s = SaleSettings();
        change(s);
        SetSaleSettings(s);
    }

    // The rest of a goods in the local stock table, or none.
    std::map<int32_t, std::pair<double, double>> StockRows() {
        std::map<int32_t, std::pair<double, double>> out;
        platform::dbf::Table t;
        t.SetDatabaseName(dir.path());
        t.SetTableName("Rests.dbf");
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            out[t.Get("Id").AsInteger()] = {t.Get("Rest").AsFloat(), t.Get("Move").AsFloat()};
        return out;
    }

    TempFolder dir;
    ScopedReceiptLinks links;
    ScopedRecordingFiscal fiscal;
    ScopedSalePeers peers;
    ScopedDialogAnswerer dialogs;
    TZirCode code;
    TZirCodeAction action;
    TZirTobacco tobacco;
    TZirAddCode addCode;
    TZirSubCodes subCodes;
    TZirRests rests;
    TPolicy policy;
    TCheck check;
};
