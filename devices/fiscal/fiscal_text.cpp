/*
 * Looks a message up by key, repairs a trailing percent sign, lets WidenArgs lift the precision of
 * chosen string arguments if asked, and only then hands text and arguments to platform::Format.
 * The repair comes first so that WidenArgs meets a closed "%%" pair instead of a conversion
 * without a type letter. The amount and number helpers stand apart from this path, and no state is
 * kept between calls.
 */
#include "devices/fiscal/fiscal_text.h"

#include <cctype>
#include <cstdlib>

#include "base/catalogue/messages.h"

namespace fiscaltext {
namespace {

std::string EscapeTrailingPercent(std::string text) {
    size_t run = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '%'; --i) ++run;
    // An odd run means the last sign has no partner: "50%" becomes "50%%" and prints as "50%",
    // while "50%%" stays as it is.
    if (run % 2 == 1) text += '%';
    return text;
}

// Drops the precision of the "s" conversions whose argument position is in
// whole. Conversions with an explicit index keep their form.
std::string WidenArgs(const std::string& format, const std::set<int>& whole) {
    std::string out;
    // Counts only conversions without an index, so the positions in whole are 0-based and "%%"
    // takes none.
    int arg = 0;
    for (size_t i = 0; i < format.size();) {
        if (format[i] != '%') {
            out += format[i++];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += "%%";
            i += 2;
            continue;
        }
        size_t j = i + 1;
        while (j < format.size() && (std::isdigit(static_cast<unsigned char>(format[j])) || format[j] == '-' ||
                                     format[j] == '.' || format[j] == '*' || format[j] == ':'))
            ++j;
        std::string conversion = format.substr(i, j - i);
        const bool indexed = conversion.find(':') != std::string::npos;
        const char type = j < format.size() ? static_cast<char>(std::tolower(static_cast<unsigned char>(format[j]))) : 0;
        if (!indexed && type == 's' && whole.count(arg) != 0) {
            const size_t dot = conversion.find('.');
            // Flags and width before the dot survive: "%-10.8s" becomes "%-10s", which still pads
            // but no longer cuts.
            if (dot != std::string::npos) conversion.erase(dot);
        }
        out += conversion;
        if (j < format.size()) out += format[j];
        if (!indexed) ++arg;
        i = j + 1;
    }
    return out;
}

}  // namespace

std::string Print(std::string_view key, std::initializer_list<platform::FormatArg> args) {
    return platform::Format(EscapeTrailingPercent(MessageText(key)), args);
}

std::string PrintWhole(std::string_view key, std::initializer_list<platform::FormatArg> args,
                       const std::set<int>& wholeArgs) {
    return platform::Format(WidenArgs(EscapeTrailingPercent(MessageText(key)), wholeArgs), args);
}

std::string Money(int64_t cents) {
    const bool negative = cents < 0;
    // Negating in unsigned arithmetic keeps the smallest int64_t defined, where -cents would
    // overflow.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
    std::string fraction = std::to_string(magnitude % 100);
    // 1205 leaves a remainder of 5 and must read "12.05", not "12.5".
    if (fraction.size() < 2) fraction.insert(0, "0");
    return (negative ? "-" : "") + std::to_string(magnitude / 100) + "." + fraction;
}

std::string Number(double value) { return platform::FormatV("%g", value); }

}  // namespace fiscaltext
