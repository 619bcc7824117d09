#include "data/tables/invoice_series.h"

#include "platform/base/exception.h"

namespace {

const TableFieldDef kInvoiceFields[] = {
    {"Serial", tfString, 20},
    {"From", tfInteger, 0},
    {"To", tfInteger, 0},
    {"Current", tfInteger, 0},
};

}  // namespace

TLitvaFakturaState::TLitvaFakturaState() : TZirDefinedTable("LitvaFaktura.dbf", kInvoiceFields) {
    // Hands out numbers or records money: each post is on disk when it returns.
    table_.SetDurable(true);
}

void TLitvaFakturaState::SetSeries(const std::string& series, int32_t from, int32_t to) {
    series_ = series;
    from_ = from;
    to_ = to;
}

void TLitvaFakturaState::OpenIfExists() {
    const bool existed = Table().Exists();
    TZirDefinedTable::OpenIfExists();
    table_.First();
    const bool known = existed && !IsEmpty();
    const bool sameSeries = known && GetFieldValue("Serial").AsString() == series_ &&
                            GetFieldValue("From").AsInteger() == from_;
    if (sameSeries && GetFieldValue("To").AsInteger() == to_) return;
    table_.Edit();   // on the empty table this appends the one record
    SetFieldValue("From", platform::Variant(from_));
    SetFieldValue("To", platform::Variant(to_));
    SetFieldValue("Serial", platform::Variant(series_));
    // Only a new series or start number begins the numbers again: a moved
    // limit alone goes on from the last number issued, which is never
    // issued twice.
    if (!sameSeries) SetFieldValue("Current", platform::Variant(from_));
    Post();
}

std::string TLitvaFakturaState::NextNumber() {
    table_.First();
    const int64_t next = static_cast<int64_t>(GetFieldValue("Current").AsInteger()) + 1;
    if (next >= to_) throw platform::Exception("invoice number limit to " + std::to_string(to_));
    const std::string number = GetFieldValue("Serial").AsString() + std::to_string(next);
    table_.Edit();
    SetFieldValue("Current", platform::Variant(static_cast<int32_t>(next)));
    Post();
    return number;
}
