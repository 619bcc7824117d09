#pragma once
// The payment commands and the completion of a receipt.
#include <memory>

#include "core/state/command_group.h"

class TState;

std::unique_ptr<TCommandGroup> MakePayCommands(TState& state);
