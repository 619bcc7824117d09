#pragma once
// The pay steps the shop profiles run before a payment is added; false stops
// the payment (the step has told the cashier why).
#include <string>

class TState;

bool ExactMoneyPayStep(TState& state, int payMode, const std::string& amountText);
bool StockCheckPayStep(TState& state, int payMode, const std::string& amountText);
bool FuelPayStep(TState& state, int payMode, const std::string& amountText);

// At a fuel station, before the pay step: the price policy's sale denial,
// the central rests of the receipt's goods, the credit customer's limits.
// Returns normally or raises the refusal.
void CheckSaleLimits(TState& state, int payMode, const std::string& amountText);

// The controller's PIN retry question of the customer, asked by the fuel pay
// step; the service commands bind it (until then a PIN that was needed and
// typed passes).
using TPinRetryCheck = bool (*)(TState& state);
void SetPinRetryCheck(TPinRetryCheck check);
