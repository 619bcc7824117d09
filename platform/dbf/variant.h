#pragma once
// A field value as the table classes and local SQL hand it around: null, a
// bool, an integer, a double, a date-time (days since 30.12.1899 as a double),
// a code page 1257 text, or an array of values (the values of a locate on
// several fields).
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class Variant {
public:
    enum class Type { Null, Bool, Int, Double, DateTime, String, Array };

    Variant() = default;
    Variant(bool v) : type_(Type::Bool), i_(v ? 1 : 0) {}
    Variant(int v) : type_(Type::Int), i_(v) {}
    Variant(long v) : type_(Type::Int), i_(v) {}
    Variant(long long v) : type_(Type::Int), i_(v) {}
    Variant(unsigned v) : type_(Type::Int), i_(v) {}
    Variant(double v) : type_(Type::Double), d_(v) {}
    Variant(const char* v) : type_(Type::String), s_(v) {}
    Variant(std::string v) : type_(Type::String), s_(std::move(v)) {}
    Variant(std::string_view v) : type_(Type::String), s_(v) {}
    Variant(std::vector<Variant> items) : type_(Type::Array), items_(std::move(items)) {}

    static Variant Null() { return Variant(); }
    static Variant DateTime(double value);
    static Variant Array(std::vector<Variant> items) { return Variant(std::move(items)); }

    Type type() const { return type_; }
    bool IsNull() const { return type_ == Type::Null; }
    bool IsArray() const { return type_ == Type::Array; }
    bool IsNumeric() const { return type_ == Type::Int || type_ == Type::Double || type_ == Type::Bool; }

    // Conversions. Null reads as 0, false or an empty text. A text converts
    // to a number when it is one ('.' decimal, blanks around allowed);
    // otherwise EConvertError naming the text.
    std::string AsString() const;
    int64_t AsInt64() const;
    int AsInteger() const;          // EConvertError outside 32 bits
    double AsFloat() const;
    double AsDateTime() const;      // days since 30.12.1899
    bool AsBool() const;

    const std::vector<Variant>& Items() const { return items_; }

    // Same type and value (an Int and a Double of the same value are equal).
    bool operator==(const Variant& other) const;

private:
    Type type_ = Type::Null;
    int64_t i_ = 0;
    double d_ = 0;
    std::string s_;
    std::vector<Variant> items_;
};

// Locale-free number text: the shortest form that reads back the same, '.'
// as the decimal separator, at most 15 significant digits.
std::string FloatToText(double value);

}  // namespace platform
