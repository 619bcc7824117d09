#pragma once
// The tables of the unattended payment terminals at the pumps: the journal
// of their sales (AutomatJournal.dbf), the known terminals (Automats.dbf)
// and the pending order of each pump (AutomatOrders.dbf). All are created
// when missing.
#include <cstdint>
#include <string>

#include "base/amounts/amounts.h"
#include "data/tables/defined_table.h"
#include "platform/datetime/datetime.h"

class TZirAutomatJournal : public TZirDefinedTable {
public:
    TZirAutomatJournal();

    // One sale record (ZNumber 0, Sended 0). A failure on the way cancels the
    // record and closes the table, so no half-filled record is left behind.
    void AppendSale(int32_t automat, int32_t pump, int32_t fuel, int32_t depart, const TBaseFinance& quantity,
                    const TBaseFinance& summ, int32_t discType, const TBaseFinance& discPcnt,
                    const TBaseFinance& discSumm, uint8_t taxCod, const TBaseFinance& taxSumm, int32_t type,
                    int32_t number, int32_t subClient, int32_t payType, const TBaseFinance& price,
                    platform::TDateTime date, const std::string& card, const std::string& clientName,
                    const std::string& clientAddr, const std::string& clientReg, const std::string& client,
                    const std::string& clientNote);
    // A Z marker record (ZNumber 1, Sended 0).
    void AppendZMarker(int32_t automat, int32_t number, int32_t type, platform::TDateTime date);

    bool LocateNumber(int32_t number);
    // Whether a sale record of the automat with that receipt number is there
    // (a booking taken up again does not append it twice). Leaves the table
    // closed.
    bool HasSale(int32_t automat, int32_t number);
    // One above the highest stored Number; 1 for an empty journal.
    int32_t NextNumber();
    bool IsNumberUsed(int32_t number);

private:
    template <typename Fill>
    void AppendRecord(Fill fill);
};

class TZirAutomat : public TZirDefinedTable {
public:
    TZirAutomat();
    bool LocateNumber(int32_t number);
};

class TZirAutomatOrders : public TZirDefinedTable {
public:
    TZirAutomatOrders();
};
