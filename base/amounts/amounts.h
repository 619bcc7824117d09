#pragma once
// Fixed-point amounts. Every amount of the cash desk - money, prices,
// quantities, percents - is an integer with a number of decimals, never a
// base-2 float; the rounding rules here are the ones receipts, reports and
// exports rely on. Rescaling and products round half away from zero. No
// operation wraps: a result outside 32 bits raises "TooLargeSumm" and leaves
// the target as it was.
#include <cstdint>
#include <string>
#include <string_view>

class TZirObject {
public:
    virtual std::string ToString() const = 0;

protected:
    TZirObject() = default;
    TZirObject(const TZirObject&) = default;
    TZirObject& operator=(const TZirObject&) = default;
    ~TZirObject() = default;
};

class TSumm;

class TBaseFinance : public TZirObject {
public:
    static TBaseFinance CreateWithDecimals(int32_t decimals);
    static TBaseFinance CreateWithScale(int32_t decimals, int32_t scale);

    int32_t value = 0;
    int32_t decimals = 0;
    int32_t scale = 1;

    std::string ToString() const override;
    // Text through the locale-free float conversion, then the double rule:
    // " 1.235 " gives 1.24 on money; "1,5" and "" raise EConvertError.
    void FromString(std::string_view text);
    void Assign(const TBaseFinance& other);          // rescaled to own decimals
    void AssignByValue(TBaseFinance other) { Assign(other); }
    void FromFloat(float x);
    void FromDouble(double x);
    void FromInt(int32_t n);                          // n x scale
    void AddString(std::string_view text);
    void Add(const TBaseFinance& other);             // same decimals, else "AddOperationIllegalOperands"
    void CopyRaw(const TBaseFinance& other);
    void MulFloat(float factor);
    void AddFloat(float x);                           // through the 15-digit text form
    long double AsFloat() const;

    // Product of any two amounts as money; "TooLargeSumm" when it leaves 32 bits.
    static TSumm Multiply(const TBaseFinance& a, const TBaseFinance& b);

    // x is first rounded to own decimals by the single-precision rule.
    bool LessThan(double x) const;
    bool GreaterThan(double x) const;
    bool EqualsNumber(double x) const;
    bool IsNotGreater(double x) const;
    bool IsNotLess(double x) const;

    // Thin helpers the call sites use.
    void SetText(std::string_view text) { FromString(text); }
    void AssignFrom(const TBaseFinance& other) { Assign(other); }
    void SetFloat(float x) { FromFloat(x); }
    void AddFrom(const TBaseFinance& other) { Add(other); }

protected:
    TBaseFinance(int32_t decimals, int32_t scale) : value(0), decimals(decimals), scale(scale) {}

private:
    int32_t RoundFloat(float x) const;     // the single-precision rule
    int32_t RoundDouble(double x) const;   // the double-precision rule
    int32_t RoundText(std::string_view text) const;
    int64_t RoundForCompare(double x) const;  // the single-precision rule, saturating
};

class TSumm : public TBaseFinance {
public:
    TSumm() : TBaseFinance(2, 100) {}
    static TSumm OfValue(int32_t cents) {
        TSumm s;
        s.value = cents;
        return s;
    }
    void SetValue(const TBaseFinance& other) { AssignByValue(other); }
    static TSumm Sum(const TBaseFinance& a, const TBaseFinance& b);
    static TSumm Difference(const TBaseFinance& a, const TBaseFinance& b);
    static TSumm Negate(const TBaseFinance& a);
    bool IsZero() const { return value == 0; }
};

class TPercent : public TBaseFinance {
public:
    TPercent() : TBaseFinance(2, 100) {}
};

class TPrice : public TBaseFinance {
public:
    TPrice() : TBaseFinance(2, 100) {}
    explicit TPrice(int32_t decimals);
};

class TFuelPrice : public TPrice {
public:
    TFuelPrice() : TPrice(3) {}
};

class TQuantity : public TBaseFinance {
public:
    TQuantity() : TBaseFinance(3, 1000) {}
    void SetDouble(double x) { FromDouble(x); }
};

class TPriceBuy : public TBaseFinance {
public:
    TPriceBuy() : TBaseFinance(4, 10000) {}
};

// A money-per-unit (kind 1) or percent (kind 0) discount.
class TDiscount : public TZirObject {
public:
    uint8_t kind = 0;
    TFuelPrice amount;
    TPercent percent;

    void SetText(std::string_view text, uint8_t kind);
    void SetNumber(float x, uint8_t kind);
    std::string ToString() const override;
    void Assign(const TDiscount& other);
    bool IsZero() const;
    bool Equals(const TDiscount& other) const;
    TSumm ApplyTo(const TSumm& sum, const TQuantity& quantity) const;
    TSumm DiscountOf(const TSumm& sum, const TQuantity& quantity) const;
};
