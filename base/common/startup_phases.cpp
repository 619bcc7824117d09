/*
 * Keeps a list of named monotonic timestamps in the order they were first marked, behind one
 * mutex, and hands out copies of it.
 */
#include "base/common/startup_phases.h"

#include <time.h>

#include <mutex>

namespace {

std::mutex gMutex;
std::vector<std::pair<std::string, int64_t>> gPhases;

}  // namespace

void MarkStartupPhase(const char* name) {
    timespec now{};
    // Read before the lock, so waiting for gMutex does not count towards the phase.
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t ns = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    std::lock_guard<std::mutex> lock(gMutex);
    for (const auto& [phase, at] : gPhases)
        if (phase == name) return;
    gPhases.emplace_back(name, ns);
}

std::vector<std::pair<std::string, int64_t>> StartupPhases() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gPhases;
}
