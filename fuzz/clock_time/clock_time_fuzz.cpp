// Times of day from the settings file: any text either reads as a time of
// day within one day or is refused, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "controller/config/clock_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::TDateTime time = -1;
    if (ParseClockTime(text, time) && !(time >= 0 && time < 1)) std::abort();
    return 0;
}
