#pragma once
// The fuel station's back-room screens the controller opens from the fuel
// menu: the tanks (1020) and the fuel price list (1021). Each screen is made on first use, kept for
// the run and shown modally; Cancel takes the controller back to StartCheck.
#include <memory>

#include "controller/state/command_group.h"

class TState;

std::unique_ptr<TCommandGroup> MakeFuelScreenCommands(TState& state);
