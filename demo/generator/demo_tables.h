#pragma once
// Writes a start folder's Data tables in the layouts the back-office import
// delivers: every delivered table, empty unless rows are given. Used by the
// demo data generator and by the tests that start the whole program.
#include <map>
#include <string>
#include <vector>

#include "base/common/helpers.h"
#include "data/base_table.h"
#include "data/tables/import_layouts.h"
#include "platform/dbf/dbf.h"

namespace demo {

using TRow = std::map<std::string, platform::Variant>;
using TRows = std::vector<TRow>;

inline void WriteTable(const std::string& folder, const TTableLayout& layout, const TRows& rows) {
    platform::dbf::Table t;
    t.SetDatabaseName(folder);
    t.SetTableName(layout.fileName);
    DefineTableFields(t, layout.fields, layout.count);
    t.CreateTable();
    t.Open();
    for (const TRow& row : rows) {
        t.Append();
        for (const auto& [field, value] : row) t.Set(field, value);
        t.Post();
    }
    t.Close();
}

// One cashier record of Sman.dbf: the hex text of the ten values.
inline TRow Cashier(const std::string& code, const std::string& password, const std::string& name,
                    const std::string& role, const std::string& cardKey = "") {
    const std::string data = code + "," + password + "," + name + "," + role + ",1,1,100,," + cardKey + "," + cardKey;
    return {{"code", platform::Variant(code)}, {"data", platform::Variant(HexEncodeText(data))}};
}

// Every delivered table into the folder; `tables` gives rows by file name.
inline void WriteTables(const std::string& folder, const std::map<std::string, TRows>& tables) {
    for (const TTableLayout& layout : ImportLayouts()) {
        auto it = tables.find(layout.fileName);
        WriteTable(folder, layout, it == tables.end() ? TRows{} : it->second);
    }
}

}  // namespace demo
