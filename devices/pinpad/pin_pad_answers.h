#pragma once
// Reading the PIN pad's answers. The pad writes them into a buffer of ours;
// nothing here trusts it to have ended its text.
#include <cstddef>
#include <string>
#include <string_view>

// The pad's state from the answer to "PINPAD_STATE": decimal digits, blanks
// and control characters around them allowed. Anything else raises
// EConvertError, whose text never repeats the answer.
int ParsePinPadState(std::string_view answer);

// The PIN in an answer to "PINPAD_READ_PIN": characters 2 to 5 of the text in
// `buffer` (as many as there are), the text ending at its first zero byte or
// at the end of the buffer.
std::string PinFromAnswer(const char* buffer, size_t size);
