#pragma once
// The moments the program's start reached the end of each of its phases, on
// the clock of CLOCK_MONOTONIC (nanoseconds), so that whoever started the
// program can tell what each phase took: a key script's mark step writes
// them into its file, where the start-up bench reads them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The phase `name` ends now (the first mark of a name counts).
void MarkStartupPhase(const char* name);
std::vector<std::pair<std::string, int64_t>> StartupPhases();
