/*
 * Gives table classes one shared way to open, search, check and walk a single engine table.
 * Opening takes two steps: Open only binds the folder, and the file itself is opened by
 * OpenIfExists, called directly or by the first Locate. Reads and writes of fields work on the
 * engine's current record, so a search, a walk or an Append has to come first, and a change needs
 * Post.
 */
#include "data/base_table.h"

#include <mutex>

#include "base/catalogue/messages.h"
#include "base/logs/logs.h"
#include "platform/base/exception.h"
#include "platform/format/format.h"

namespace {

// A table file repaired when it was opened (a crash between a record and
// its count) is reported in the error log.
void ReportRepairsToTheErrorLog() {
    // The repair log is one hook for the whole process, so only the first table constructed
    // installs it, before that table can be opened.
    static std::once_flag once;
    std::call_once(once, [] {
        platform::dbf::SetRepairLog([](const std::string& path, const std::string& text) {
            ProgramLogs().WriteErrorLog("TableRepair", text, LogError, path);
        });
    });
}

}  // namespace

TZirBaseTable::TZirBaseTable(std::string fileName) {
    ReportRepairsToTheErrorLog();
    table_.SetTableName(std::move(fileName));
}

TZirBaseTable::~TZirBaseTable() {
    // An exception leaving a destructor would end the program, so a failing close is dropped here.
    try {
        table_.Close();
    } catch (...) {
    }
}

void TZirBaseTable::Open(const std::string& folder) {
    Close();
    table_.SetDatabaseName(folder);
}

void TZirBaseTable::Close() { table_.Close(); }

void TZirBaseTable::OpenIfExists() {
    if (table_.Exists()) table_.Open();
}

bool TZirBaseTable::Locate(const std::string& fieldNames, const platform::Variant& value) {
    if (!table_.Active()) OpenIfExists();
    if (!table_.Active()) return false;
    // An index named exactly like the field list serves as the key (byte
    // for byte: an index CODE does not serve Code). Either way the engine's
    // lookup finds the first record in file order.
    const auto& indexes = table_.IndexDefs();
    // Searched from the last definition back, so of two indexes with the same name the later one
    // is used.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
        if (it->name == fieldNames) return table_.FindKey(it->name, value);
    return table_.Locate(fieldNames, value);
}

bool TZirBaseTable::IsActive() const { return table_.Active(); }

int TZirBaseTable::FieldIndex(const std::string& name) const { return table_.FieldIndex(name); }

void TZirBaseTable::RaiseNotFound() const {
    throw platform::Exception(platform::Format(MessageText("FieldOrRecordNotFound"), {table_.TableName()}));
}

void TZirBaseTable::CheckField(int index) const {
    // FieldIndex gives -1 for an absent field, so its result can be passed in unchecked.
    if (index < 0 || !table_.Active()) RaiseNotFound();
}

void TZirBaseTable::CheckRecord(int index) const {
    if (index < 0 || !table_.Active() || IsEmpty()) RaiseNotFound();
}

bool TZirBaseTable::IsEmpty() const { return table_.Bof() && table_.Eof(); }

bool TZirBaseTable::ForEachRecord(const RecordCallback& callback, void* context, void* data) {
    if (IsEmpty()) return true;
    // Moves the table's own cursor: after a stop it stays on the record the callback refused,
    // after a full pass it is at the end.
    for (table_.First(); !table_.Eof(); table_.Next())
        if (!callback(context, data)) return false;
    return true;
}

platform::Variant TZirBaseTable::GetFieldValue(const std::string& name) const { return table_.Get(name); }

void TZirBaseTable::SetFieldValue(const std::string& name, const platform::Variant& value) { table_.Set(name, value); }

void TZirBaseTable::CreateTable() {
    const TableFieldDef* defs = GetFieldDefs();
    // Tested before Close, so a class without a list keeps its table open.
    if (!defs) return;
    Close();
    DefineTableFields(table_, defs, GetFieldDefCount());
    table_.CreateTable();
}

bool TZirBaseTable::LocateId(const std::string& text) { return Locate("id", platform::Variant(text)); }

void TZirBaseTable::Append() { table_.Append(); }

void TZirBaseTable::Post() { table_.Post(); }

void DefineTableFields(platform::dbf::Table& table, const TableFieldDef* list, int count) {
    // Without clearing, a second call would add every field twice.
    table.FieldDefs().clear();
    table.IndexDefs().clear();
    for (int i = 0; i < count; ++i)
        table.FieldDefs().push_back(
            {list[i].name, static_cast<platform::dbf::FieldType>(list[i].type), static_cast<int>(list[i].size)});
}
