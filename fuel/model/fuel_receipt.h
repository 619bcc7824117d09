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

#include "base/amounts/amounts.h"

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

}  // namespace FuelSubsystem
