// What the outside fiscal-printer driver hands back (an error text that may
// be unterminated within reach, fixed 64- and 24-byte fields that may be
// full) and the settings texts the adapter splits (CHECKHEAD lines, the
// "code,rate" and "rate,code" texts of the device tables).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "devices/fiscal/external/driver_texts.h"
#include "devices/fiscal/fiscal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // The error text as the driver's buffer: its bytes, then whatever follows.
    std::string buffer(input);
    buffer.push_back('\0');
    if (DriverErrorText(buffer.c_str()).size() > MaxDriverErrorText) __builtin_trap();
    int32_t code = 0;
    std::memcpy(&code, buffer.data(), std::min(sizeof code, buffer.size()));
    (void)DriverErrorMessage(code, size % 2 ? nullptr : buffer.c_str());

    // Identity and name fields, filled to the brim.
    char identity[64];
    char name[24];
    std::memset(identity, 'x', sizeof identity);
    std::memset(name, 'y', sizeof name);
    std::memcpy(identity, data, std::min(size, sizeof identity));
    std::memcpy(name, data, std::min(size, sizeof name));
    if (FixedTextToString(identity).size() > sizeof identity) __builtin_trap();
    if (FixedTextToString(name).size() > sizeof name) __builtin_trap();

    const auto [attribute, line] = SplitHeaderLine(input);
    if (line.size() > size) __builtin_trap();
    (void)attribute;
    const auto [first, second] = SplitFirstTwo(input);
    if (first.size() + second.size() > size) __builtin_trap();
    (void)IntOrZero(first);
    return 0;
}
