#pragma once
// Catalogue texts on their way to the printer. A language module is outside
// input, so every text is formatted by our own Format, never by printf.
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

#include "platform/format/format.h"

namespace fiscaltext {

// The catalogue text of key formatted with args. A lone '%' at the end of a
// text (one of the built-in texts has it) prints as itself instead of failing
// the whole document.
std::string Print(std::string_view key, std::initializer_list<platform::FormatArg> args);
// The same, but the text arguments at the given positions (amounts) keep
// their full length whatever precision the text gives them: an amount cut to
// a column would print a wrong number.
std::string PrintWhole(std::string_view key, std::initializer_list<platform::FormatArg> args,
                       const std::set<int>& wholeArgs);
// Cents as a money text ("12.34"), also beyond 32 bits.
std::string Money(int64_t cents);
std::string Number(double value);

}  // namespace fiscaltext
