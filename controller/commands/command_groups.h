#pragma once
// Gives the controller its command groups, in the order it asks them.
class TState;

void AddCommandGroups(TState& state);
