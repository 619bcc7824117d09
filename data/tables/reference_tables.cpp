/*
 * Wraps the tax, department and supplier tables with column positions looked up once in Open, so
 * Open has to run before the getters. The getters check the current record, then read by position.
 * The tax table stays open after Open, while the other two are closed again and keep just the
 * positions.
 */
#include <exception>

#include "base/dialogs/dialogs.h"
#include "data/tables/depart.h"
#include "data/tables/supplier.h"
#include "data/tables/tax.h"

TZirTax::TZirTax() : TZirBaseTable("Tax.dbf") {}

void TZirTax::Open(const std::string& folder) {
    TZirBaseTable::Open(folder);
    table_.Open();
    id_ = FieldIndex("id");
    // A tax file without either column cannot be used, so the user gets the error text with a hint
    // and the program ends.
    try {
        percent_ = FieldIndex("Percent");
        CheckField(percent_);
        order_ = FieldIndex("Order");
        CheckField(order_);
    } catch (const std::exception& e) {
        ShowErrorAndTerminate(std::string(e.what()) + "\nFields in tax table not found, please do Z-report ");
    }
}

// Adapts a callback without arguments to the base walk, whose two pointers are not needed and
// passed as null. The callback reads the current record through GetPercent, GetOrder or GetId.
bool TZirTax::ForEachRecord(const std::function<bool()>& callback) {
    return TZirBaseTable::ForEachRecord([&](void*, void*) { return callback(); }, nullptr, nullptr);
}

double TZirTax::GetPercent() {
    CheckRecord(percent_);
    return table_.Get(percent_).AsFloat();
}

int32_t TZirTax::GetOrder() {
    CheckRecord(order_);
    return table_.Get(order_).AsInteger();
}

int32_t TZirTax::GetId() {
    CheckRecord(id_);
    return table_.Get(id_).AsInteger();
}

// ---------------------------------------------------------------------------

TZirDepart::TZirDepart() : TZirBaseTable("Depart.dbf") {}

void TZirDepart::Open(const std::string& folder) {
    TZirBaseTable::Open(folder);
    table_.Open();
    number_ = FieldIndex("Number");
    name_ = FieldIndex("Name");
    id_ = FieldIndex("Id");
    Close();
}

bool TZirDepart::LocateNumber(const std::string& number) { return Locate("number", platform::Variant(number)); }

// Compares with exactly 1; a record with another nonzero value in self is not found.
bool TZirDepart::LocateSelf() { return Locate("self", platform::Variant(1)); }

std::string TZirDepart::GetName() {
    CheckRecord(name_);
    return table_.Get(name_).AsString();
}

int32_t TZirDepart::GetId() {
    CheckRecord(id_);
    return table_.Get(id_).AsInteger();
}

// ---------------------------------------------------------------------------

TZirSupp::TZirSupp() : TZirBaseTable("Supplier.dbf") {}

void TZirSupp::Open(const std::string& folder) {
    TZirBaseTable::Open(folder);
    table_.Open();
    id_ = FieldIndex("Id");
    code_ = FieldIndex("Code");
    name_ = FieldIndex("Name");
    // The positions outlive the closing, so later reads need no lookup by name.
    Close();
}
