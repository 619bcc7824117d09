#pragma once
// A receipt with fuel lines against the pumps and tanks: what the fuel fiscal
// device checks before it closes the receipt, and how it books the lines
// after the close. A fuel line is a line bound to a pump that is not voided;
// its filling id is the pump's unpaid slot it sells from (-1 none) and its
// fuel byte marks a prepaid dose (an order line). The receipt's number is the
// tag kept with orders and unpaid fillings.
//
// GUI thread only. Between the check and the booking the controller threads
// may change the pumps; the booking's own exceptions cover that.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/amounts/amounts.h"
#include "fuel/model/resumed.h"

class TCheck;
class TFuelSubsystem;

namespace FuelSubsystem {

class TPump;

// One tank a sale receipt takes from.
struct tagCheckFuelItemItem {
    int32_t tank = 0;
    TQuantity ordered;   // litres of order lines
    TQuantity unpaid;    // litres sold from unpaid slots
};

// Raises the first refusal (FuelFiscalException_*, FuelException_*) and
// changes nothing.
void ValidateFuelCheck(TFuelSubsystem& model, TCheck& check);

// Books every fuel line of the closed receipt against its pump: an order
// line becomes the pump's current order, a sold line takes its volume from
// its slot, a returned line becomes (or keeps) an unpaid filling. Each
// booked line's tank is re-read and its pump's operator reservation
// released. confirm is called for a pump whose new order finds its nozzle
// already lifted (the pump strip then shows its confirmation).
void SettleFuelLines(TFuelSubsystem& model, TCheck& check, const std::function<void(TPump&)>& confirm);

// The fuel side of a receipt while the device closes it. Before the close it
// is kept on disk (FuelReceipt_<number>.rec, kept_file.h) with the device's
// number for the receipt: what SettleFuelLines will do to each pump, and
// each unpaid slot as it was. Once the lines are settled (or the close was
// refused) it is dropped. At the next start, before the pumps are polled, a
// receipt the device closed (its counter passed the number) is settled,
// each line once: a slot no longer as it was, an order already placed, a
// returned filling already stored are not settled again; a receipt the
// device never closed is dropped.
//
// The kept text: one line a fuel line, as SettleFuelLines settles it.
struct TKeptFuelLine {
    std::string kind;   // sell, order, add (a returned filling), keep (a return from a slot)
    int32_t pump = 0, nozzle = 0, place = -1;
    int32_t quantity = 0;   // thousandths of a litre
    int32_t sum = 0;        // cents: the order's sum, the returned filling's
    ResumedFillingRecord before;   // sell, keep: the slot as it was
};
struct TKeptFuelReceipt {
    int32_t number = 0;
    std::vector<TKeptFuelLine> lines;

    std::string Serialize() const;
    // Raises std::invalid_argument for a text that is not a whole record.
    static TKeptFuelReceipt Parse(const std::string& text);
};

// Keeps the receipt when it has fuel lines and answers whether it did;
// raises when the record cannot be made or written (the receipt is then not
// closed).
bool KeepFuelReceipt(TFuelSubsystem& model, TCheck& check, int32_t number);
void DropKeptFuelReceipt(int32_t number);
// nextNumber answers the device's next receipt number, or nothing when it
// cannot be asked (the receipts then wait for the next start).
void SettleKeptFuelReceipts(TFuelSubsystem& model, const std::function<std::optional<int32_t>()>& nextNumber);

}  // namespace FuelSubsystem
