#pragma once
// Texts that cross the boundary of the outside fiscal-printer driver or come
// from its settings: what the driver hands back (error texts, fixed fields)
// and the small settings texts the adapter splits. Pure functions, so the
// parsers can be fuzzed without a driver.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// Longest error text taken from a driver: a text without its terminator
// within this reach is cut here rather than read on.
constexpr size_t MaxDriverErrorText = 512;

// The driver's error text for a code: empty for a null text, at most
// MaxDriverErrorText characters.
std::string DriverErrorText(const char* text);

// The message of a driver error: the catalogue format "FiscalModuleError"
// with the code and the driver's text as its arguments (never as a format).
std::string DriverErrorMessage(int code, const char* driverText);

// A [Fiscal] CHECKHEADn value "attribute|text": the attribute (0 when not a
// number) and the line. A value without '|' is all attribute and no line.
std::pair<int, std::string> SplitHeaderLine(std::string_view value);

// "a,b,rest": the text before the first comma, and between the first and the
// second (the rest is dropped). A text without a comma is all first part.
std::pair<std::string, std::string> SplitFirstTwo(std::string_view text);

// An integer, 0 when the text is not one.
int IntOrZero(std::string_view text);
