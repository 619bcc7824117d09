/*
 * Three pay steps with one signature; each answers true whatever its arguments hold.
 */
#include "core/commands/pay_steps.h"

#include "core/state/state.h"

bool ExactMoneyPayStep(TState&, int, const std::string&) { return true; }
bool StockCheckPayStep(TState&, int, const std::string&) { return true; }
bool FuelPayStep(TState&, int, const std::string&) { return true; }
