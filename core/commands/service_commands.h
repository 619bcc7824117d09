#pragma once
// Service operations, customer, invoice, report, tobacco-price, gift-card and tax-group commands.
#include <memory>

#include "core/state/command_group.h"

class TState;

std::unique_ptr<TCommandGroup> MakeServiceCommands(TState& state);
