#pragma once
// Login, document and screen commands, and the stock-document editor.
#include <memory>

#include "core/state/command_group.h"

class TState;

std::unique_ptr<TCommandGroup> MakeDocumentCommands(TState& state);
