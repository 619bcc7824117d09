/*
 * Converts between text and numbers on its own terms, apart from the process locale. The integer
 * readers share one template parser that reports failure through its return value; the raising and
 * fallback forms only decide what a failure turns into. The floating point readers check the
 * characters first and leave the conversion to the C library, and the double forms go through the
 * long double one. Both float writers take NaN and infinity out first, then work on a digit string
 * and a decimal exponent, doing their rounding and trimming on text.
 */
#include "platform/numbers/numbers.h"

#include <charconv>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/base/exception.h"

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Writes out only on success, so a failed Try call leaves the caller's variable as it was.
template <typename Int>
bool ParseInt(std::string_view t, Int& out) {
    size_t i = 0;
    while (i < t.size() && IsBlank(t[i])) ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        neg = t[i] == '-';
        ++i;
    }
    int base = 10;
    // The sign comes before the prefix: "-$10" gives -16, while "$-10" fails.
    if (i < t.size() && t[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Catches text that ends after its blanks, sign or prefix, such as "-", "$" or "0x".
    if (i >= t.size()) return false;
    // Accumulate as unsigned magnitude so that the minimum value parses.
    using U = std::make_unsigned_t<Int>;
    U mag = 0;
    // from_chars takes no sign for an unsigned type, so "--5" fails here. It must also consume the
    // whole rest: "12 " stops at the blank and is refused.
    auto res = std::from_chars(t.data() + i, t.data() + t.size(), mag, base);
    if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return false;
    // For 32 bits the limit is 2147483647, or 2147483648 after a minus. Hexadecimal obeys it too:
    // "$FFFFFFFF" fails as an int32_t instead of becoming -1, but reads as 4294967295 with
    // StrToInt64.
    const U limit = static_cast<U>(std::numeric_limits<Int>::max()) + (neg ? 1u : 0u);
    if (mag > limit) return false;
    // The negation is done unsigned because negating the minimum value would overflow a signed
    // type.
    out = neg ? static_cast<Int>(U(0) - mag) : static_cast<Int>(mag);
    return true;
}

[[noreturn]] void IntError(std::string_view t) {
    throw EConvertError("'" + std::string(t) + "' is not a valid integer value");
}

}  // namespace

bool TryStrToInt(std::string_view text, int32_t& value) { return ParseInt(text, value); }
bool TryStrToInt64(std::string_view text, int64_t& value) { return ParseInt(text, value); }

int32_t StrToInt(std::string_view text) {
    int32_t v = 0;
    if (!ParseInt(text, v)) IntError(text);
    return v;
}

int64_t StrToInt64(std::string_view text) {
    int64_t v = 0;
    if (!ParseInt(text, v)) IntError(text);
    return v;
}

// The fallback also covers a number that is well formed but out of range.
int32_t StrToIntDef(std::string_view text, int32_t fallback) {
    int32_t v = 0;
    return ParseInt(text, v) ? v : fallback;
}

bool TryStrToFloat(std::string_view t, long double& value) {
    size_t b = 0, e = t.size();
    while (b < e && IsBlank(t[b])) ++b;
    while (e > b && IsBlank(t[e - 1])) --e;
    std::string_view s = t.substr(b, e - b);
    if (s.empty()) return false;
    // Check the shape ourselves: from_chars would accept "inf" and "nan".
    size_t i = 0;
    if (s[i] == '+' || s[i] == '-') ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and "+" do not.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
        // An exponent letter needs digits after it, so "1e" and "1e+" fail.
        if (expDigits == 0) return false;
    }
    // Hexadecimal floats, which strtold would take, stop at the 'x' and fail here.
    if (i != s.size()) return false;
    // strtold in the "C" locale: exact to the extended type, '.' whatever
    // the process locale says.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    // A string_view need not end in a zero byte, which strtold_l relies on, hence the copy.
    std::string z(s);
    // strtold_l sets errno on a range error but does not clear it on success, so an old ERANGE
    // would reject good text.
    errno = 0;
    char* end = nullptr;
    long double v = strtold_l(z.c_str(), &end, cLocale);
    if (end != z.c_str() + z.size() || errno == ERANGE || std::isinf(v)) return false;
    value = v;
    return true;
}

bool TryStrToFloat(std::string_view text, double& value) {
    long double v = 0;
    if (!TryStrToFloat(text, v)) return false;
    value = static_cast<double>(v);
    return true;
}

double StrToFloat(std::string_view text) {
    double v = 0;
    if (!TryStrToFloat(text, v))
        throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    return v;
}

long double StrToFloatExt(std::string_view text) {
    long double v = 0;
    if (!TryStrToFloat(text, v))
        throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    return v;
}

std::string IntToStr(int64_t value) {
    // The longest value, "-9223372036854775808", has 20 characters, so the buffer always suffices.
    // to_chars writes no terminator; the length comes from res.ptr.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

namespace {

// Decimal digits and exponent of |v| with `sig` significant digits, rounded
// to nearest (the binary value decides; exact ties are rare and go up).
struct Digits {
    std::string digits;  // sig digits, no dot
    int exponent = 0;    // value = 0.d1d2d3... x 10^exponent... written as d1.d2 x 10^(exponent)
};

// The first digit has the weight 10^exponent: 1234.5 with sig 6 prints as "1.23450e+03" and gives
// "123450" and 3. The value must be finite, as the text of an infinity or NaN has no 'e' to stop
// at.
Digits Decompose(long double v, int sig) {
    char buf[64];
    // %Le is locale-dependent only in its decimal point, which we skip.
    int n = std::snprintf(buf, sizeof buf, "%.*Le", sig - 1, std::fabs(v));
    Digits d;
    int i = 0;
    for (; i < n && buf[i] != 'e'; ++i)
        if (buf[i] >= '0' && buf[i] <= '9') d.digits.push_back(buf[i]);
    d.exponent = std::atoi(buf + i + 1);
    return d;
}

}  // namespace

std::string FloatToStr(long double value, int precision) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    // Negative zero compares equal to 0 as well, so it prints without a sign.
    if (value == 0) return "0";
    Digits d = Decompose(value, precision);
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    std::string out = value < 0 ? "-" : "";
    const int e = d.exponent;
    if (e < -5 || e >= precision) {
        out += d.digits[0];
        if (d.digits.size() > 1) out += "." + d.digits.substr(1);
        out += "E" + std::to_string(e);
        return out;
    }
    if (e < 0) {
        // 0.00123 has digits "123" and e = -3, so two zeros go in after the point.
        out += "0." + std::string(-e - 1, '0') + d.digits;
        return out;
    }
    std::string intPart = d.digits.substr(0, std::min<size_t>(d.digits.size(), e + 1));
    // Puts back zeros that trimming removed: 1200 has digits "12" and e = 3, and needs two more.
    intPart.append(e + 1 - intPart.size(), '0');
    out += intPart;
    if (d.digits.size() > static_cast<size_t>(e + 1)) out += "." + d.digits.substr(e + 1);
    return out;
}

std::string FloatToFixed(long double value, int decimals) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (decimals < 0) decimals = 0;
    if (decimals > 18) decimals = 18;
    // 18 significant digits, as the extended type carries, then decimal
    // rounding half away from zero at the wanted place: 0.125 gives 0.13.
    Digits d = Decompose(value, 18);
    // Position of the rounding digit within d.digits.
    const int keep = d.exponent + 1 + decimals;  // digits before the cut
    std::string digits = d.digits;
    int exponent = d.exponent;
    // Here the value is below a tenth of the last wanted place, so it rounds to zero.
    if (keep < 0) {
        digits = "0";
        exponent = 0;
    } else if (keep < static_cast<int>(digits.size())) {
        bool up = digits[keep] >= '5';
        digits.resize(keep);
        if (up) {
            // Carries through trailing nines. 9.996 at two decimals keeps "999", which becomes
            // "000"; the '1' put in front raises the exponent to 1 and the result is "10.00".
            int i = keep - 1;
            while (i >= 0 && digits[i] == '9') digits[i--] = '0';
            if (i >= 0) digits[i]++;
            else {
                digits.insert(digits.begin(), '1');
                ++exponent;
            }
        }
        if (digits.empty()) {
            digits = "0";
            exponent = 0;
        }
    }
    // Lay the digits out around the point.
    std::string intPart, frac;
    for (int pos = exponent; pos >= -decimals; --pos) {
        int idx = exponent - pos;
        char c = idx < static_cast<int>(digits.size()) ? digits[idx] : '0';
        if (pos >= 0) intPart += c;
        else frac += c;
    }
    if (intPart.empty()) intPart = "0";
    size_t nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
    // A negative value that rounds to nothing loses its sign: -0.004 at two decimals prints
    // "0.00".
    bool zero = intPart == "0" && frac.find_first_not_of('0') == std::string::npos;
    std::string out = (value < 0 && !zero) ? "-" : "";
    out += intPart;
    if (decimals > 0) out += "." + frac;
    return out;
}

}  // namespace platform
