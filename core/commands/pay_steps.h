#pragma once
// The pay steps the shop profiles run before a payment is added; false stops
// the payment (the step has told the cashier why).
#include <string>

class TState;

bool ExactMoneyPayStep(TState& state, int payMode, const std::string& amountText);
bool StockCheckPayStep(TState& state, int payMode, const std::string& amountText);
bool FuelPayStep(TState& state, int payMode, const std::string& amountText);
