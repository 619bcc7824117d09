#pragma once
// One automat sale on its way to the books: the receipt and the automat
// journal row are made whole before the device is asked, and the booking is
// kept (AutomatSale_<pump>.rec, fuel/model/kept_file.h) until its order is
// dropped. Its stage says how far the device got:
//
//   prepared    the device was not asked (or it refused)
//   sending     asked, the answer not seen; the tank's rest just before the
//               sale was sent tells at the next start whether it took it
//   registered  the device took the sale
//
// After the device come the sale journal and the automat journal, each
// written once: a receipt whose guid the journal holds, or a row whose
// automat and number the automat journal holds, is not written again. So a
// booking taken up again after a failure or a stop never reaches the device
// or a journal a second time.
#include <cstdint>
#include <string>

#include "base/amounts/amounts.h"
#include "platform/datetime/datetime.h"
#include "receipt/journal_record.h"

namespace FuelSubsystem {

// The automat journal row of a sale (TZirAutomatJournal::AppendSale).
struct TAutomatJournalRow {
    int32_t automat = 0, pump = 0, fuel = 0, depart = 1;
    TQuantity quantity;
    TSumm summ;
    int32_t discType = 1;
    TQuantity discPcnt;
    TSumm discSumm;
    uint8_t taxCod = 'A';
    TSumm taxSumm;
    int32_t type = 0, number = 0, subClient = 0, payType = 4;
    TFuelPrice price;
    platform::TDateTime date = 0;
    std::string card, clientName, clientAddr, clientReg, client, clientNote;
};

struct TAutomatBooking {
    enum Stage { Prepared, Sending, Registered };

    int32_t pump = 0;
    Stage stage = Prepared;
    // Registered at the device: a filling. An order closed without one books
    // a receipt of 0 l that the device never sees.
    bool fiscal = true;
    // The device's sale.
    int32_t pumpIndex = 0, nozzleIndex = 0;
    TQuantity quantity;
    TSumm sum;
    TSumm discount;
    int32_t payKind = 13;
    // The tank the sale takes from and its rest just before it was sent.
    int32_t tank = 0;
    TQuantity restBefore;

    TJournalRecord receipt;
    TAutomatJournalRow row;

    std::string Serialize() const;
    // Raises std::invalid_argument (or platform::Exception) for a text that
    // is not a whole booking.
    static TAutomatBooking Parse(const std::string& text);
    static std::string FileName(int32_t pump);
};

}  // namespace FuelSubsystem
