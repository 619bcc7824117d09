// The PIN pad's answers: the state text and the PIN read out of an answer
// buffer the pad may have left unterminated.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "devices/pinpad/pin_pad_answers.h"
#include "platform/base/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    try {
        ParsePinPadState(std::string_view(text, size));
    } catch (const platform::Exception&) {
    }
    const std::string pin = PinFromAnswer(text, size);
    if (pin.size() > 4) __builtin_trap();
    return 0;
}
