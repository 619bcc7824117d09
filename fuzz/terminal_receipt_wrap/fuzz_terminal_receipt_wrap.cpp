// The bank terminal's receipt lines come from its library and are rewrapped
// to the fiscal device's line width: first byte the width, the rest the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/common/helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int width = data[0] % 64;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string> lines;
    WrapText(text, lines, width, false);
    if (width > 0)
        for (const std::string& line : lines)
            if (line.size() > static_cast<size_t>(width)) __builtin_trap();
    return 0;
}
