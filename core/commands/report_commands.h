#pragma once
// Reports, data import, cash operations, corrections and operation records.
#include <memory>

#include "core/state/command_group.h"

class TState;

std::unique_ptr<TCommandGroup> MakeReportCommands(TState& state);
