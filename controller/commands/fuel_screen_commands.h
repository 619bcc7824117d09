#pragma once
// The fuel station's back-room screens the controller opens from the fuel
// menu: the tanks (1020) and the fuel price list (1021), made on first use
// and kept for the run; the day and night regimes (161) and the pump
// utilities (177), made for each showing. Each is shown modally; Cancel
// takes the controller back to StartCheck.
#include <memory>

#include "controller/state/command_group.h"

class TState;

std::unique_ptr<TCommandGroup> MakeFuelScreenCommands(TState& state);
