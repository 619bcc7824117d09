// Scanner bytes cut into lines: the input is split into reads at every 0xFF
// byte, and a 0xFE byte stands for a pause. Every line must be non-empty,
// fit the line buffer and hold no line end or NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "devices/scanner/scan_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TScanLineAssembler a;
    auto check = [](std::string line) {
        if (line.empty() || line.size() > TScanLineAssembler::Capacity) std::abort();
        if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) std::abort();
    };
    std::string read;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF || data[i] == 0xFE) {
            a.Feed(read, check);
            read.clear();
            if (data[i] == 0xFE) a.Drop();
            continue;
        }
        read += static_cast<char>(data[i]);
    }
    a.Feed(read, check);
    if (a.Partial().size() > TScanLineAssembler::Capacity) std::abort();
    return 0;
}
