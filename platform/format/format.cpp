/*
 * Builds a text from a format string and typed arguments in one walk from left to right. Each
 * specifier is parsed into index, sign, width, precision and type, then a helper for its kind
 * makes the text, which is padded last. One argument counter serves values, starred widths and
 * starred precisions alike, so callers must pass them in the order they are read. Kinds are not
 * converted: an integer given to a float type raises, as does a float given to d.
 */
#include "platform/format/format.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/base/exception.h"
#include "platform/numbers/numbers.h"

namespace platform {
namespace {

[[noreturn]] void Invalid(std::string_view format) {
    throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

// Width is a minimum: a longer body is kept whole, and the -1 of an absent width adds nothing.
std::string Pad(std::string body, int width, bool left) {
    if (width > 0 && static_cast<int>(body.size()) < width) {
        std::string fill(width - body.size(), ' ');
        body = left ? body + fill : fill + body;
    }
    return body;
}

// Digits with at least `precision` of them, the sign in front of the zeros.
std::string IntDigits(uint64_t magnitude, bool negative, int precision, int base) {
    std::string d;
    // Runs at least once, so zero gives "0" and not an empty text.
    do {
        int r = static_cast<int>(magnitude % base);
        d.insert(d.begin(), static_cast<char>(r < 10 ? '0' + r : 'A' + r - 10));
        magnitude /= base;
    } while (magnitude);
    // An absent precision is -1 and adds no zeros. The sign comes after the filling: -5 with
    // precision 3 becomes "005", then "-005".
    if (precision > static_cast<int>(d.size())) d.insert(0, precision - d.size(), '0');
    return negative ? "-" + d : d;
}

std::string Scientific(long double v, int precision) {
    // Delphi's form: d.ddd...E+ddd, precision significant digits.
    if (precision <= 0 || precision > 18) precision = 15;
    if (v == 0) return "0." + std::string(precision - 1, '0') + "E+000";
    long double a = v < 0 ? -v : v;
    int exp10 = 0;
    std::string digits;
    {
        char buf[64];
        // One digit stands before the point, hence precision - 1. Rounding can raise the exponent,
        // as 9.996 to 3 digits gives 1.00e+01, so digits and exponent are both taken from this
        // text.
        std::snprintf(buf, sizeof buf, "%.*Le", precision - 1, a);
        std::string s(buf);
        size_t e = s.find('e');
        for (size_t i = 0; i < e; ++i)
            if (s[i] >= '0' && s[i] <= '9') digits.push_back(s[i]);
        exp10 = std::atoi(s.c_str() + e + 1);
    }
    std::string out = v < 0 ? "-" : "";
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    std::string e = std::to_string(exp10 < 0 ? -exp10 : exp10);
    if (e.size() < 3) e.insert(0, 3 - e.size(), '0');
    out += exp10 < 0 ? "E-" : "E+";
    out += e;
    return out;
}

// Commas go in from the right, so the positions still to come do not shift: "-1234567.50" becomes
// "-1234,567.50", then "-1,234,567.50". Stopping above start keeps "-123.00" free of a comma after
// its sign.
std::string Grouped(std::string fixed) {
    size_t start = fixed[0] == '-' ? 1 : 0;
    size_t dot = fixed.find('.');
    size_t end = dot == std::string::npos ? fixed.size() : dot;
    for (int i = static_cast<int>(end) - 3; i > static_cast<int>(start); i -= 3) fixed.insert(i, ",");
    return fixed;
}

}  // namespace

std::string Format(std::string_view format, std::initializer_list<FormatArg> argList) {
    std::vector<const FormatArg*> args;
    for (const auto& a : argList) args.push_back(&a);
    std::string out;
    size_t next = 0;  // next argument index
    size_t i = 0;
    auto takeInt = [&](void) -> int64_t {
        if (next >= args.size()) Invalid(format);
        const auto* v = std::get_if<int64_t>(&args[next]->value());
        if (!v) Invalid(format);
        ++next;
        return *v;
    };
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        ++i;
        if (i >= format.size()) Invalid(format);
        if (format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Optional index: digits or '*' followed by ':'.
        size_t save = i;
        int64_t num = -1;
        bool star = false;
        if (format[i] == '*') {
            star = true;
            ++i;
        } else {
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                num = (num < 0 ? 0 : num) * 10 + (format[i] - '0');
                if (num > 1000000) Invalid(format);
                ++i;
            }
        }
        if (i < format.size() && format[i] == ':') {
            // Taken only once the ':' is seen; in "%*d" the star is a width, and reading it here
            // would use up an argument too early.
            if (star) num = takeInt();
            if (num < 0) num = 0;
            // Zero-based, and later specifiers go on from it: "%1:s %s" prints arguments 1 and 2.
            // An index past the end is caught when an argument is next taken.
            next = static_cast<size_t>(num);
            ++i;
        } else {
            // Without a ':' the characters were no index: in "%5d" the 5 is read again below as
            // the width.
            i = save;
        }
        if (i >= format.size()) Invalid(format);
        bool left = false;
        if (format[i] == '-') {
            left = true;
            ++i;
        }
        // Leaves target as it was when there is neither star nor digit. A starred value is clamped
        // to 0..1000000, while a written number above that raises.
        auto readNumber = [&](int& target) {
            if (i < format.size() && format[i] == '*') {
                int64_t v = takeInt();
                target = static_cast<int>(v < 0 ? 0 : (v > 1000000 ? 1000000 : v));
                ++i;
                return;
            }
            bool any = false;
            int v = 0;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                v = v * 10 + (format[i] - '0');
                if (v > 1000000) Invalid(format);
                any = true;
                ++i;
            }
            if (any) target = v;
        };
        int width = -1, precision = -1;
        readNumber(width);
        if (i < format.size() && format[i] == '.') {
            ++i;
            // A bare dot counts as precision 0, so "%.s" gives an empty text.
            precision = 0;
            readNumber(precision);
        }
        if (i >= format.size()) Invalid(format);
        char type = static_cast<char>(format[i] | 0x20);  // lower case
        ++i;
        if (next >= args.size()) Invalid(format);
        const auto& value = args[next++]->value();
        std::string body;
        switch (type) {
        case 'd':
        case 'u':
        case 'x': {
            const auto* v = std::get_if<int64_t>(&value);
            if (!v) Invalid(format);
            int64_t n = *v;
            if (type == 'd') {
                // Negated as unsigned, since the lowest int64_t has no positive counterpart and a
                // signed negation would overflow.
                uint64_t mag = n < 0 ? uint64_t(0) - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
                body = IntDigits(mag, n < 0, precision, 10);
            } else {
                // Unsigned forms read the value as the 32-bit pattern it was
                // given in, unless it needs more.
                uint64_t u = (n < 0 && n >= INT32_MIN) ? static_cast<uint32_t>(n) : static_cast<uint64_t>(n);
                // -1 gives "FFFFFFFF" for x and "4294967295" for u; below INT32_MIN all 64 bits
                // show.
                body = IntDigits(u, false, precision, type == 'x' ? 16 : 10);
            }
            break;
        }
        case 'f':
        case 'n':
        case 'e':
        case 'g':
        case 'm': {
            const auto* v = std::get_if<long double>(&value);
            if (!v) Invalid(format);
            if (type == 'f') body = FloatToFixed(*v, precision < 0 ? 2 : precision);
            else if (type == 'n' || type == 'm') body = Grouped(FloatToFixed(*v, precision < 0 ? 2 : precision));
            else if (type == 'e') body = Scientific(*v, precision < 0 ? 15 : precision);
            else body = FloatToStr(*v, precision < 0 || precision > 18 ? 15 : (precision == 0 ? 1 : precision));
            break;
        }
        case 's':
        case 'c': {
            const auto* v = std::get_if<std::string>(&value);
            if (!v) Invalid(format);
            body = *v;
            // The cut comes before the padding: "%5.2s" of "abc" gives three blanks and "ab".
            if (precision >= 0 && static_cast<int>(body.size()) > precision) body.resize(precision);
            break;
        }
        default:
            Invalid(format);
        }
        out += Pad(std::move(body), width, left);
    }
    return out;
}

}  // namespace platform
