#pragma once
// The whole program with two goods that have barcodes, a cashier logged in
// and the modal forms of the document commands answered by the test.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "controller/commands/document_commands.h"
#include "controller/commands/document_editor.h"
#include "data/tables/import_layouts.h"
#include "demo/generator/demo_tables.h"
#include "screens/documents/frame_document.h"
#include "tests/controller/state/program_rig.h"

// The records of a table, each as the given fields' texts joined by '|'.
inline std::vector<std::string> Records(const std::string& folder, const std::string& name,
                                        const std::vector<std::string>& fields) {
    platform::dbf::Table t;
    t.SetDatabaseName(folder);
    t.SetTableName(name);
    std::vector<std::string> out;
    if (!t.Exists()) return out;
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
        std::string s;
        for (size_t i = 0; i < fields.size(); ++i) {
            const platform::Variant v = t.Get(fields[i]);
            std::string text;
            if (v.type() == platform::Variant::Type::Double) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.2f", v.AsFloat());
                text = buf;
            } else {
                text = platform::TrimRight(v.AsString());
            }
            s += (i ? "|" : "") + text;
        }
        out.push_back(s);
    }
    return out;
}

// Writes one delivered table of the start folder again with these rows.
inline void RewriteTable(ProgramRig& rig, const std::string& file, const demo::TRows& rows) {
    for (const TTableLayout& layout : ImportLayouts())
        if (layout.fileName == file) demo::WriteTable(rig.dir.File("Data"), layout, rows);
}

// Goods 1001 (bread, 21 %) and 1002 (milk, 21 %), each with a barcode.
inline void WriteTwoGoods(ProgramRig& rig) {
    using platform::Variant;
    auto goods = [](int id, const char* code, const char* name, double buy, double sale) {
        return demo::TRow{{"id", Variant(id)},          {"code", Variant(code)},      {"name", Variant(name)},
                          {"price_buy", Variant(buy)},  {"price_sale", Variant(sale)}, {"tax", Variant(1)},
                          {"tax_pcnt", Variant(21.0)},  {"unit", Variant(1)},          {"supplierID", Variant(12)}};
    };
    RewriteTable(rig, "Code.dbf", {goods(1, "1001", "Maize", 0.50, 0.85), goods(2, "1002", "Piens", 0.60, 1.00)});
    RewriteTable(rig, "Barcode.dbf",
                 {{{"code", Variant("1001")}, {"barcode", Variant("4750000000011")}},
                  {{"code", Variant("1002")}, {"barcode", Variant("4750000000028")}},
                  {{"code", Variant("1001")}, {"barcode", Variant("47500018")}}});
    RewriteTable(rig, "Unit.dbf", {{{"id", Variant(1)}, {"name", Variant("gab")}, {"dec", Variant(0)}}});
}

// Answers every modal form of the commands: records its class and lets the
// test act on it; Rejected unless the test says otherwise.
struct FormAnswerer {
    FormAnswerer() {
        previous = SetModalFormRunner([this](QDialog& form) {
            shown.push_back(form.metaObject()->className());
            return act ? act(form) : int(QDialog::Rejected);
        });
    }
    ~FormAnswerer() { SetModalFormRunner(previous); }
    std::vector<std::string> shown;
    std::function<int(QDialog&)> act;
    TModalFormRunner previous;
};
