// Stand-in for the port I/O library. There is no drawer to pulse on this
// machine: it hands out handles and records every call, each write with the
// moment it came on the monotonic clock, so the length of a pulse shows.
#include "tinypio.h"

#include <time.h>

#include <cstdio>

#include <mutex>
#include <string>
#include <vector>

namespace {

struct Write {
    int32_t port;
    int32_t value;
    int64_t nanoseconds;
};

struct State {
    std::mutex lock;
    std::string calls;
    std::vector<Write> writes;
    int32_t nextHandle = 1;
};

State& Shared() {
    static State state;
    return state;
}

[[maybe_unused]] int64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

extern "C" {

TINYPIO_EXPORT void OpenTinyPort(int32_t* handle) {
    std::lock_guard<std::mutex> g(Shared().lock);
    int32_t h = Shared().nextHandle++;
    if (handle) *handle = h;
    Shared().calls += "OpenTinyPort -> " + std::to_string(h) + "\n";
}

#ifndef TINYPIO_OMIT_WRITEBYTE
TINYPIO_EXPORT void WriteByte(int32_t handle, int32_t port, int32_t value) {
    std::lock_guard<std::mutex> g(Shared().lock);
    Shared().writes.push_back({port, value, MonotonicNs()});
    char text[80];
    snprintf(text, sizeof text, "WriteByte(%d,0x%X,%d)\n", handle, static_cast<unsigned>(port), value);
    Shared().calls += text;
}
#endif

TINYPIO_EXPORT void CloseTinyPort(int32_t handle) {
    std::lock_guard<std::mutex> g(Shared().lock);
    Shared().calls += "CloseTinyPort(" + std::to_string(handle) + ")\n";
}

// For tests: the calls so far, one a line; the writes with their moments
// (answers how many there are, fills at most `max`); and a reset.
TINYPIO_EXPORT const char* TinyPioStandInCalls(void) {
    static std::string copy;
    std::lock_guard<std::mutex> g(Shared().lock);
    copy = Shared().calls;
    return copy.c_str();
}

TINYPIO_EXPORT int32_t TinyPioStandInWrites(int32_t* ports, int32_t* values, int64_t* nanoseconds, int32_t max) {
    std::lock_guard<std::mutex> g(Shared().lock);
    const auto& writes = Shared().writes;
    for (int32_t i = 0; i < max && i < static_cast<int32_t>(writes.size()); ++i) {
        ports[i] = writes[i].port;
        values[i] = writes[i].value;
        nanoseconds[i] = writes[i].nanoseconds;
    }
    return static_cast<int32_t>(writes.size());
}

TINYPIO_EXPORT void TinyPioStandInReset(void) {
    std::lock_guard<std::mutex> g(Shared().lock);
    Shared().calls.clear();
    Shared().writes.clear();
}

}  // extern "C"
