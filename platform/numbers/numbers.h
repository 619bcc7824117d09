#pragma once
// Number text without the process locale: '.' is the only decimal separator
// and no grouping is read or written, whatever LC_NUMERIC says.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Text to integer: optional blanks in front, optional sign, decimal digits, or
// hexadecimal after '$' or "0x". Anything else (an empty text, a trailing
// blank, a value out of range) fails.
bool TryStrToInt(std::string_view text, int32_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value);
int32_t StrToInt(std::string_view text);          // raises EConvertError naming the text
int64_t StrToInt64(std::string_view text);
int32_t StrToIntDef(std::string_view text, int32_t fallback);

// Text to floating point: blanks allowed on both sides, optional sign,
// digits with an optional '.' fraction, optional exponent. A comma, an empty
// text or any other character fails.
bool TryStrToFloat(std::string_view text, long double& value);
bool TryStrToFloat(std::string_view text, double& value);
double StrToFloat(std::string_view text);          // raises EConvertError naming the text
long double StrToFloatExt(std::string_view text);

std::string IntToStr(int64_t value);

// The general text form with 15 significant digits: fixed notation unless the
// exponent is below -5 or at least 15, then "1.5E20" / "1E-10".
std::string FloatToStr(long double value, int precision = 15);

// Decimal digits of |value| rounded half away from zero at `decimals`
// places, the way the program prints money and quantities ("%.2f").
std::string FloatToFixed(long double value, int decimals);

}  // namespace platform
