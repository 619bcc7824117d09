// Scanner scripts of the serial peripheral simulator: any text either reads
// as chunks or is refused with std::runtime_error; nothing else escapes, and
// no chunk grows past its line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "simulators/serialdev/serial_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        auto chunks = tillant::sim::ParseScript(text);
        std::size_t bytes = 0;
        for (const auto& c : chunks) {
            if (c.pauseMs < 0) std::abort();
            bytes += c.bytes.size();
        }
        if (bytes > size) std::abort();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
