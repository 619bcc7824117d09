#pragma once
// The sale entry commands: codes, departments, barcodes, quantity, price, discounts, voids.
#include <memory>

#include "core/state/command_group.h"

class TState;

std::unique_ptr<TCommandGroup> MakeSaleCommands(TState& state);
