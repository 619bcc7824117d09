#include "receipt/receipt_tables.h"

#include "data/access/data_access.h"
#include "platform/numbers/numbers.h"

namespace {

// The fields of the row a table stands on. A closed or empty table is the
// system's "FieldOrRecordNotFound"; a field the file lacks is the engine's
// error, as is an id that is not a number.
TCustomerRow CustomerRowOf(const TZirBaseTable& table) {
    table.CheckRecord(table.FieldIndex("id"));
    TCustomerRow row;
    row.id = table.GetFieldValue("id").AsInteger();
    row.code = table.GetFieldValue("code").AsString();
    row.name = table.GetFieldValue("name").AsString();
    row.address = table.GetFieldValue("addr").AsString();
    row.regNum = table.GetFieldValue("reg_num").AsString();
    row.policy = table.GetFieldValue("c_policy").AsInteger();
    row.memo = table.GetFieldValue("memo").AsString();
    return row;
}

}  // namespace

TCustomerRow TLocalReceiptTables::CurrentCustomer() { return CustomerRowOf(*data_.Customer); }

std::optional<std::string> TLocalReceiptTables::CustomerMemo(int32_t id) {
    TZirCustomer& customer = *data_.Customer;
    std::optional<std::string> memo;
    try {
        if (customer.LocateId(platform::IntToStr(id))) memo = customer.GetFieldValue("memo").AsString();
    } catch (...) {
        customer.Close();
        throw;
    }
    customer.Close();
    return memo;
}

std::optional<TCustomerRow> TLocalReceiptTables::FindCustomerByIid(int32_t number) {
    TZirCustomer& customer = *data_.Customer;
    // Rows the cash desk entered itself carry the id "0" and are told apart
    // by their iid.
    if (!customer.Locate("ID;IID", platform::Variant::Array({platform::Variant("0"), platform::Variant(number)})))
        return std::nullopt;
    return CustomerRowOf(customer);
}

TCardRow TLocalReceiptTables::CurrentCard() {
    const TZirCard& card = *data_.Card;
    card.CheckRecord(card.FieldIndex("key"));
    TCardRow row;
    row.key = card.GetFieldValue("key").AsString();
    row.number = card.GetFieldValue("number").AsString();
    row.userData = card.GetFieldValue("user_data").AsString();
    row.discount = card.GetFieldValue("discount").AsFloat();
    row.pays = card.GetFieldValue("pays").AsInteger();
    row.print = card.GetFieldValue("print").AsInteger();
    return row;
}

std::string TLocalReceiptTables::BarcodeOfCode(std::string_view code) {
    return data_.Code->BarcodeOfCode(std::string(code));
}
