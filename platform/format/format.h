#pragma once
// The Delphi-style Format of the program's message texts:
//   "%" [index ":"] ["-"] [width] ["." precision] type
// with width and precision also given as "*" (taken from the argument list).
// Types: d (integer, precision = least digits), u, x (upper-case hex),
// f, e, g, n (float), s (text, precision = most characters), c (character),
// and "%%". A missing argument or one of the wrong kind raises
// platform::EConvertError; the format is parsed here, never handed to printf.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace platform {

class FormatArg {
public:
    using Value = std::variant<int64_t, long double, std::string>;

    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                               !std::is_same_v<T, char>, int> = 0>
    FormatArg(T v) : value_(static_cast<int64_t>(v)) {}
    FormatArg(bool v) : value_(static_cast<int64_t>(v)) {}
    FormatArg(char c) : value_(std::string(1, c)) {}
    FormatArg(float v) : value_(static_cast<long double>(v)) {}
    FormatArg(double v) : value_(static_cast<long double>(v)) {}
    FormatArg(long double v) : value_(v) {}
    FormatArg(const char* s) : value_(std::string(s ? s : "")) {}
    FormatArg(std::string_view s) : value_(std::string(s)) {}
    FormatArg(const std::string& s) : value_(s) {}

    const Value& value() const { return value_; }

private:
    Value value_;
};

std::string Format(std::string_view format, std::initializer_list<FormatArg> args);

template <typename... Args>
std::string FormatV(std::string_view format, const Args&... args) {
    return Format(format, {FormatArg(args)...});
}

}  // namespace platform
