/*
 * Reads goods-related tables in two ways. TZirAddCode and TZirSubCodes prepare a parameter query
 * in Open, and each Load reruns it and refills the object's item list, so Open must come before
 * Load. TZirTobacco and TZirRests work on the table directly and can create a missing file from
 * its layout.
 */
#include "data/tables/linked_goods.h"

#include <exception>

#include "base/dialogs/dialogs.h"
#include "data/tables/import_layouts.h"
#include "data/tables/table_settings.h"

namespace {

// Binds a prepared query to the table's file: it runs for every goods
// added to a receipt, so it is compiled once here and only reopened later.
void PrepareQuery(platform::SqlQuery& query, const TZirBaseTable& table, const std::string& where) {
    query.Close();
    // Taken from the table, so the folder must be bound before the query is prepared.
    query.SetDatabaseName(table.Table().DatabaseName());
    // The condition is appended as it is and has to begin with a space, as both callers' texts do.
    query.SetSql("SELECT * FROM " + table.Table().TableName() + where);
    query.Prepare();
}

// Closes the query however the reading ends.
struct QueryCloser {
    platform::SqlQuery& query;
    ~QueryCloser() { query.Close(); }
};

}  // namespace

// ---------------------------------------------------------------------------

TZirAddCode::TZirAddCode() : TZirBaseTable("AddCode.dbf") {}

void TZirAddCode::Open(const std::string& folder) {
    TZirBaseTable::Open(folder);
    table_.Open();
    PrepareQuery(query_, *this, " WHERE (code_main = :code_main)");
}

bool TZirAddCode::Load(const std::string& codeMain) {
    // Cleared before anything can fail, so an unknown code or an error never leaves the previous
    // goods' items in the list.
    items_.Clear();
    // Declared ahead of the reading, so the query is closed on an exception as well as on return.
    QueryCloser closer{query_};
    // The parameter is set on a closed query; the Open below then runs it with the new value.
    query_.Close();
    query_.SetParam("code_main", platform::Variant(codeMain));
    query_.Open();
    // Column positions are looked up once per load, not once per record.
    const int codeAdd = query_.FieldIndex("code_add");
    const int price = query_.FieldIndex("price");
    const int usePrice = query_.FieldIndex("use_price");
    const int quantity = query_.FieldIndex("quantity");
    for (; !query_.Eof(); query_.Next()) {
        auto item = std::make_unique<tagAddCodeItem>();
        item->code_add = query_.Field(codeAdd).AsString();
        item->price.FromDouble(query_.Field(price).AsFloat());
        item->use_price = query_.Field(usePrice).AsInteger() != 0;
        item->quantity.FromDouble(query_.Field(quantity).AsFloat());
        // Both quantities start from the same column; quantity0 stays at its initial value until
        // the cashier chooses.
        item->quantity2.FromDouble(query_.Field(quantity).AsFloat());
        items_.Add(std::move(item));
    }
    return items_.Count() > 0;
}

// ---------------------------------------------------------------------------

TZirSubCodes::TZirSubCodes() : TZirBaseTable("Subcode.dbf") {}

void TZirSubCodes::Open(const std::string& folder) {
    TZirBaseTable::Open(folder);
    table_.Open();
    PrepareQuery(query_, *this, " WHERE ( id_parent = :id_parent )");
}

// Works like TZirAddCode::Load, with an integer key. The previous items are destroyed, so pointers
// to them must not be kept across calls.
bool TZirSubCodes::Load(int32_t idParent) {
    items_.Clear();
    QueryCloser closer{query_};
    query_.Close();
    query_.SetParam("id_parent", platform::Variant(idParent));
    query_.Open();
    const int idChild = query_.FieldIndex("id_child");
    const int quantity = query_.FieldIndex("quantity");
    const int norma = query_.FieldIndex("norma");
    for (; !query_.Eof(); query_.Next()) {
        auto item = std::make_unique<tagZirSubCodesItem>();
        item->id_child = query_.Field(idChild).AsInteger();
        item->quantity.FromDouble(query_.Field(quantity).AsFloat());
        item->norma.FromDouble(query_.Field(norma).AsFloat());
        items_.Add(std::move(item));
    }
    return items_.Count() > 0;
}

// ---------------------------------------------------------------------------

TZirCodeAction::TZirCodeAction() : TZirBaseTable("Action.dbf") {}

// ---------------------------------------------------------------------------

TZirTobacco::TZirTobacco() : TZirDefinedTable("Tobacco.dbf", kTobaccoLayout) {}

void TZirTobacco::Open(const std::string& folder) {
    TZirBaseTable::Open(folder);
    // Comes after the folder is bound, because the existence test and the creation depend on it.
    OpenIfExists();
    Close();
}

bool TZirTobacco::LocateId(int32_t id) { return Locate("Id", platform::Variant(id)); }

// ---------------------------------------------------------------------------

TZirRests::TZirRests(const TTableSettings* state) : TZirDefinedTable("Rests.dbf", kRestsLayout), state_(state) {}

void TZirRests::OpenIfExists() {
    TZirDefinedTable::OpenIfExists();
    // A table that did not open has no columns to check.
    if (!IsActive()) return;
    try {
        // CheckField raises when the column was not found, which leads to the message below.
        CheckField(FieldIndex("Doc_move"));
        CheckField(FieldIndex("Exp_date"));
    } catch (const std::exception& e) {
        ShowErrorAndTerminate(std::string("Fields in rests.dbf  not found, please delete this files\n") + e.what());
    }
}

// With Rest 10, Move -3 and Doc_move 2 the result is 7, or 9 under the oil profile. A result of 0
// may mean a missing record or a stock of zero; the caller cannot tell which.
float TZirRests::GetRest(int32_t id) {
    table_.Open();
    struct Closer {
        TZirRests& t;
        // Also closes a table that was open before the call, so a caller's record position is
        // lost.
        ~Closer() { t.Close(); }
    } closer{*this};
    if (!table_.Locate("id", platform::Variant(id))) return 0;
    float rest = static_cast<float>(GetFieldValue("Rest").AsFloat());
    rest += static_cast<float>(GetFieldValue("Move").AsFloat());
    if (tablesettings::IsOilProfile(state_)) rest += static_cast<float>(GetFieldValue("Doc_move").AsFloat());
    return rest;
}
