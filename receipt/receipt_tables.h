#pragma once
// The receipt's lookups in the local tables: the customer table for the
// customer of a receipt, the cards table for the customer's card and the
// barcode table for a goods code's barcode. The tables belong to the data
// access object, which must outlive this object (the controller unbinds it
// before it frees the tables).
#include "receipt/receipt_links.h"

class TZirDataAccess;

class TLocalReceiptTables : public TReceiptTables {
public:
    explicit TLocalReceiptTables(TZirDataAccess& data) : data_(data) {}

    // The row the customer table stands on; "FieldOrRecordNotFound" when the
    // table is closed or empty.
    TCustomerRow CurrentCustomer() override;
    // The customer table is opened (created when missing) for the lookup by
    // id and closed after it.
    std::optional<std::string> CustomerMemo(int32_t id) override;
    // The requisites row (id "0") with this iid; the table stays where the
    // lookup left it.
    std::optional<TCustomerRow> FindCustomerByIid(int32_t number) override;
    // The row the cards table stands on; "FieldOrRecordNotFound" when the
    // table is closed or empty.
    TCardRow CurrentCard() override;
    std::string BarcodeOfCode(std::string_view code) override;

private:
    TZirDataAccess& data_;
};
