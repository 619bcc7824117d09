/*
 * Reads a tagged value as text, integer, float, date or boolean, and compares two such values.
 * Each conversion switches on type_, which decides the field that holds the data: i_ for Bool and
 * Int, d_ for Double and DateTime, s_ for text. Text goes through the parsing helpers, which
 * report failure by returning false, and the accessor then raises EConvertError with the original
 * string. Null converts to empty text, zero or false, while arrays refuse every scalar conversion.
 */
#include "platform/dbf/variant.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

#include "platform/base/exception.h"
#include "platform/dbf/dates.h"

namespace platform {
namespace {

// Control characters count as blanks too. The unsigned cast keeps bytes above 127 from turning
// negative and being stripped.
std::string_view TrimBlanks(std::string_view t) {
    while (!t.empty() && static_cast<unsigned char>(t.front()) <= ' ') t.remove_prefix(1);
    while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ') t.remove_suffix(1);
    return t;
}

// Being noreturn lets callers end a case with this call without falling through to the next one.
[[noreturn]] void NotA(const std::string& text, const char* what) {
    throw EConvertError("'" + text + "' is not a valid " + what + " value");
}

bool ParseInt(std::string_view t, int64_t& out) {
    t = TrimBlanks(t);
    // from_chars does not accept a leading plus, so it is dropped first.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return false;
    auto r = std::from_chars(t.data(), t.data() + t.size(), out);
    // The whole text must be consumed, so "12abc" fails, as does a number outside int64_t.
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

bool ParseFloat(std::string_view t, double& out) {
    t = TrimBlanks(t);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return false;
    auto r = std::from_chars(t.data(), t.data() + t.size(), out, std::chars_format::general);
    // from_chars also reads "inf" and "nan"; isfinite rejects them.
    return r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(out);
}

// "yyyy-mm-dd", "yyyy-mm-dd hh:nn[:ss]" or a day number.
bool ParseDateTime(std::string_view t, double& out) {
    t = TrimBlanks(t);
    // A dated string falls through here: "2024-01-15" stops at the first dash, leaving text
    // unread.
    if (ParseFloat(t, out)) return true;
    int y, mo, d, h = 0, mi = 0, s = 0;
    char tail = 0;
    std::string text(t);
    int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
    // Three fields are a date, five add hours and minutes, six add seconds. Four is an hour
    // without minutes; seven means tail caught a character after the seconds.
    if (n != 3 && n != 5 && n != 6) return false;
    if (!dbf::IsValidCivil(y, mo, d) || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0) return false;
    out = dbf::JoinDateTime(dbf::DaysFromCivil(y, mo, d), (h * 3600 + mi * 60 + s) * 1000LL);
    return true;
}

std::string DateTimeText(double v) {
    int64_t days, ms;
    dbf::SplitDateTime(v, days, ms);
    dbf::CivilDate c = dbf::CivilFromDays(days);
    char buf[40];
    if (ms == 0) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
    } else {
        // Fractions of a second are dropped: 3725900 ms gives 3725 s, printed as 01:02:05.
        int64_t sec = ms / 1000;
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day,
                      static_cast<int>(sec / 3600), static_cast<int>(sec / 60 % 60), static_cast<int>(sec % 60));
    }
    return buf;
}

}  // namespace

std::string FloatToText(double value) {
    // Also catches negative zero, which would otherwise print as "-0".
    if (value == 0) return "0";
    char buf[64];
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 prints as 0.3.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
}

Variant Variant::DateTime(double value) {
    Variant v;
    v.type_ = Type::DateTime;
    v.d_ = value;
    return v;
}

std::string Variant::AsString() const {
    switch (type_) {
    case Type::Null: return {};
    case Type::Bool: return i_ ? "True" : "False";
    case Type::Int: return std::to_string(i_);
    case Type::Double: return FloatToText(d_);
    case Type::DateTime: return DateTimeText(d_);
    case Type::String: return s_;
    case Type::Array: break;
    }
    throw EConvertError("an array of values cannot be read as text");
}

int64_t Variant::AsInt64() const {
    switch (type_) {
    case Type::Null: return 0;
    case Type::Bool:
    case Type::Int: return i_;
    case Type::Double:
    case Type::DateTime: {
        // In the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
        double r = std::nearbyint(d_);
        // The negated test also catches NaN, and the bounds lie inside int64_t, so the cast below
        // is defined.
        if (!(r >= -9.2e18 && r <= 9.2e18)) NotA(FloatToText(d_), "integer");
        return static_cast<int64_t>(r);
    }
    case Type::String: {
        int64_t v;
        if (ParseInt(s_, v)) return v;
        NotA(s_, "integer");
    }
    case Type::Array: break;
    }
    throw EConvertError("an array of values cannot be read as a number");
}

int Variant::AsInteger() const {
    int64_t v = AsInt64();
    if (v < INT_MIN || v > INT_MAX) NotA(std::to_string(v), "integer");
    return static_cast<int>(v);
}

double Variant::AsFloat() const {
    switch (type_) {
    case Type::Null: return 0;
    case Type::Bool:
    case Type::Int: return static_cast<double>(i_);
    case Type::Double:
    case Type::DateTime: return d_;
    case Type::String: {
        double v;
        if (ParseFloat(s_, v)) return v;
        NotA(s_, "floating point");
    }
    case Type::Array: break;
    }
    throw EConvertError("an array of values cannot be read as a number");
}

double Variant::AsDateTime() const {
    if (type_ == Type::String) {
        double v;
        if (ParseDateTime(s_, v)) return v;
        NotA(s_, "date and time");
    }
    // Other types are taken as day numbers, so Null becomes day 0.
    return AsFloat();
}

bool Variant::AsBool() const {
    switch (type_) {
    case Type::Null: return false;
    case Type::Bool:
    case Type::Int: return i_ != 0;
    case Type::Double:
    case Type::DateTime: return d_ != 0;
    case Type::String: {
        std::string_view t = TrimBlanks(s_);
        if (t == "True" || t == "true" || t == "TRUE" || t == "T" || t == "t" || t == "Y" || t == "y") return true;
        if (t == "False" || t == "false" || t == "FALSE" || t == "F" || t == "f" || t == "N" || t == "n") return false;
        int64_t v;
        // Other text must be a whole number: "2" is true, "2.5" throws.
        if (ParseInt(t, v)) return v != 0;
        NotA(s_, "boolean");
    }
    case Type::Array: break;
    }
    throw EConvertError("an array of values cannot be read as a boolean");
}

bool Variant::operator==(const Variant& o) const {
    if (IsNumeric() && o.IsNumeric()) {
        // Comparing integers directly keeps large neighbours such as 2^53 and 2^53 + 1 distinct,
        // which as doubles would be equal.
        if (type_ != Type::Double && o.type_ != Type::Double) return i_ == o.i_;
        return AsFloat() == o.AsFloat();
    }
    // No text is parsed for equality, so the string "1" differs from the integer 1.
    if (type_ != o.type_) return false;
    switch (type_) {
    case Type::Null: return true;
    case Type::DateTime: return d_ == o.d_;
    case Type::String: return s_ == o.s_;
    case Type::Array: return items_ == o.items_;
    default: return false;
    }
}

}  // namespace platform
