// Stand-in for the shop-video library. There is no video system here: it
// keeps the text each channel would overlay and records every call, for the
// tests and the demo.
#include "shopvideo.h"

#include <string>

namespace {

std::string& Calls() {
    static std::string calls;
    return calls;
}

void Record(const std::string& line) { Calls() += line + "\n"; }

}  // namespace

extern "C" {

SHOPVIDEO_EXPORT void Initialize(const char* address, const char* port) {
    Record(std::string("Initialize(") + (address ? address : "") + "," + (port ? port : "") + ")");
}

SHOPVIDEO_EXPORT void Close(void) { Record("Close()"); }

SHOPVIDEO_EXPORT int32_t Head(int32_t channel, const char* text) {
    Record("Head(" + std::to_string(channel) + "," + (text ? text : "") + ")");
    return 0;
}

SHOPVIDEO_EXPORT int32_t Item(int32_t channel, const char* text) {
    Record("Item(" + std::to_string(channel) + "," + (text ? text : "") + ")");
    return 0;
}

#ifndef SHOPVIDEO_OMIT_STATUS
SHOPVIDEO_EXPORT int32_t Status(int32_t channel, const char* event, int32_t code, int32_t a1, int32_t a2, int32_t a3,
                                int32_t a4, int32_t a5, int32_t a6, int32_t a7) {
    std::string line = "Status(" + std::to_string(channel) + "," + (event ? event : "") + "," + std::to_string(code);
    for (int32_t a : {a1, a2, a3, a4, a5, a6, a7}) line += "," + std::to_string(a);
    Record(line + ")");
    return 0;
}
#endif

SHOPVIDEO_EXPORT int32_t Clear(int32_t channel) {
    Record("Clear(" + std::to_string(channel) + ")");
    return 0;
}

// For tests: every call so far, one a line, and a reset of the record.
SHOPVIDEO_EXPORT const char* ShopVideoStandInCalls(void) { return Calls().c_str(); }
SHOPVIDEO_EXPORT void ShopVideoStandInReset(void) { Calls().clear(); }

}  // extern "C"
