/*
 * Turns raw driver and settings texts into bounded strings, numbers and pairs, without any shared
 * state.
 */
#include "devices/fiscal/external/driver_texts.h"

#include <cstring>

#include "base/catalogue/messages.h"
#include "platform/format/format.h"
#include "platform/numbers/numbers.h"

std::string DriverErrorText(const char* text) {
    if (text == nullptr) return {};
    // strnlen stops at the limit, so a text of 600 characters gives its first 512.
    return std::string(text, strnlen(text, MaxDriverErrorText));
}

std::string DriverErrorMessage(int code, const char* driverText) {
    return platform::FormatV(MessageText("FiscalModuleError"), std::to_string(code), DriverErrorText(driverText));
}

std::pair<int, std::string> SplitHeaderLine(std::string_view value) {
    const size_t bar = value.find('|');
    if (bar == std::string_view::npos) return {IntOrZero(value), std::string()};
    // Only the first bar divides: "2|Shop|North" gives 2 and "Shop|North".
    return {IntOrZero(value.substr(0, bar)), std::string(value.substr(bar + 1))};
}

std::pair<std::string, std::string> SplitFirstTwo(std::string_view text) {
    const size_t first = text.find(',');
    if (first == std::string_view::npos) return {std::string(text), std::string()};
    std::string_view rest = text.substr(first + 1);
    const size_t second = rest.find(',');
    // Without a second comma the count is npos and substr takes the whole rest: "20,3" gives "20"
    // and "3".
    return {std::string(text.substr(0, first)), std::string(rest.substr(0, second))};
}

int IntOrZero(std::string_view text) { return platform::StrToIntDef(text, 0); }
