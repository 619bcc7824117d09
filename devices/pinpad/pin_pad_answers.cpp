#include "devices/pinpad/pin_pad_answers.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/base/exception.h"
#include "platform/text/text.h"

int ParsePinPadState(std::string_view answer) {
    const std::string text = platform::Trim(answer);
    int value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(begin, end, value);
    // The answer is not echoed into the message: a confused pad might be
    // answering with what the customer typed.
    if (text.empty() || ec != std::errc() || stop != end)
        throw platform::EConvertError("PIN pad state answer is not a number (" + std::to_string(text.size()) +
                                      " characters)");
    return value;
}

std::string PinFromAnswer(const char* buffer, size_t size) {
    if (!buffer) return {};
    const size_t length = strnlen(buffer, size);
    if (length <= 1) return {};
    return std::string(buffer + 1, std::min<size_t>(length - 1, 4));
}
