#pragma once
// The numbering of the invoices the customer screens print: a series and a
// number range from the settings, the last issued number in the one-record
// table LitvaFaktura.dbf. A changed series or start number restarts the
// counter; a changed limit keeps it.
#include <cstdint>
#include <string>

#include "data/tables/defined_table.h"

class TLitvaFakturaState : public TZirDefinedTable {
public:
    TLitvaFakturaState();
    // The configured series and range ([FastReport] InvoiceSerial,
    // InvoiceCounterFrom, InvoiceCounterTo, read by the invoice form).
    void SetSeries(const std::string& series, int32_t from, int32_t to);
    // Brings the file in line with the configuration and leaves it open.
    void OpenIfExists() override;
    // The series followed by the next number; raises "invoice number limit
    // to <limit>" once the next number would reach the limit.
    std::string NextNumber();

private:
    std::string series_;
    int32_t from_ = 0;
    int32_t to_ = 0;
};
