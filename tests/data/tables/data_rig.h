#pragma once
// Shared by the tests of the local tables: a temporary start folder, tables
// written straight through the engine (as the back-office import delivers
// them), and a controller with the settings the tables consult.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/catalogue/messages.h"
#include "controller/config/configuration.h"
#include "controller/profile/profile.h"
#include "controller/state/state.h"
#include "platform/dbf/dbf.h"
#include "platform/format/format.h"

class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tillant-data-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    bool Has(const std::string& name) const { return std::filesystem::exists(path_ + "/" + name); }
    // Names of the files in the folder, sorted.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

using Row = std::vector<platform::Variant>;

// A table file with the fields and rows given.
inline void MakeTable(const std::string& folder, const std::string& name,
                      const std::vector<platform::dbf::FieldDef>& fields, const std::vector<Row>& rows = {}) {
    platform::dbf::Table t;
    t.SetDatabaseName(folder);
    t.SetTableName(name);
    t.FieldDefs() = fields;
    t.CreateTable();
    t.Open();
    for (const Row& row : rows) {
        t.Append();
        for (size_t i = 0; i < row.size(); ++i)
            if (!row[i].IsNull()) t.Set(static_cast<int>(i), row[i]);
        t.Post();
    }
    t.Close();
}

// The field names and logical types of a table file, as "name:type[:width]";
// text wider than a character field holds is kept in the memo file
// ("name:type:memo").
inline std::vector<std::string> Layout(const std::string& folder, const std::string& name) {
    platform::dbf::Table t;
    t.SetDatabaseName(folder);
    t.SetTableName(name);
    t.Open();
    std::vector<std::string> out;
    for (int i = 0; i < t.FieldCount(); ++i) {
        const auto& f = t.Field(i);
        std::string s = f.name + ":" + std::to_string(static_cast<int>(f.type));
        if (f.type == platform::dbf::FieldType::String) s += f.dbfType == 'M' ? ":memo" : ":" + std::to_string(f.width);
        out.push_back(s);
    }
    return out;
}

// The same text for a definition list.
template <typename Defs>
std::vector<std::string> LayoutOf(const Defs* defs, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        std::string s = std::string(defs[i].name) + ":" + std::to_string(static_cast<int>(defs[i].type));
        if (defs[i].type == 1) s += defs[i].size > 254 ? ":memo" : ":" + std::to_string(defs[i].size);
        out.push_back(s);
    }
    return out;
}

inline int RecordCount(const std::string& folder, const std::string& name) {
    platform::dbf::Table t;
    t.SetDatabaseName(folder);
    t.SetTableName(name);
    t.Open();
    int n = 0;
    for (t.First(); !t.Eof(); t.Next()) ++n;
    return n;
}

inline std::string NotFoundText(const std::string& file) {
    return platform::Format(MessageText("FieldOrRecordNotFound"), {file});
}

// A controller whose settings object the tables consult.
struct StateRig {
    explicit StateRig(const std::string& startFolder) {
        state.Configuration = std::make_unique<TConfiguration>(state, startFolder);
    }
    TConfiguration& config() { return *state.Configuration; }
    void SetOilProfile(bool oil) {
        config().Profile = CreateProfileByType(oil ? ProfileOil : ProfileStandard, std::move(config().Profile));
    }
    TState state;
};

namespace fields {
using platform::dbf::FieldDef;
using platform::dbf::FieldType;
inline FieldDef S(const char* name, int width) { return {name, FieldType::String, width}; }
inline FieldDef I(const char* name) { return {name, FieldType::Integer, 0}; }
inline FieldDef F(const char* name) { return {name, FieldType::Float, 0}; }
inline FieldDef D(const char* name) { return {name, FieldType::Date, 0}; }
inline FieldDef T(const char* name) { return {name, FieldType::DateTime, 0}; }
inline FieldDef A(const char* name) { return {name, FieldType::AutoInc, 0}; }
}  // namespace fields
