/*
 * Does the arithmetic of decimal numbers kept as a 32-bit count of units beside a scale: 150 means
 * 1.50 at scale 100 and 0.150 at scale 1000. Text, floats and doubles are rounded half away from
 * zero to the target's own scale. Assign converts between scales, Add insists on equal decimals,
 * and CopyRaw takes the other number's scale along with its value. Results too large for 32 bits
 * wrap, except in Multiply, which throws. The discount type builds on these operations to reduce a
 * sum by a percentage or by an amount per unit.
 */
#include "core/amounts/amounts.h"

#include <cmath>
#include <limits>

#include "core/catalogue/messages.h"
#include "platform/base/exception.h"
#include "platform/numbers/numbers.h"

namespace {

// 32-bit arithmetic that wraps the way the original integers did, without
// undefined behaviour.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// The operands are widened before the operation, so the result is exact until Wrap cuts it to 32
// bits.
int32_t WrapAdd(int32_t a, int32_t b) { return Wrap(static_cast<int64_t>(a) + b); }
int32_t WrapMul(int32_t a, int32_t b) { return Wrap(static_cast<int64_t>(a) * b); }

// Truncation of a float product to its low 32 bits; out of the 64-bit range
// the result is the 64-bit "indefinite" value's low half (0).
int32_t TruncLow32(long double p) {
    // The test is written as a negation so that NaN, which fails every such comparison, also ends
    // here as 0 instead of reaching an integer conversion that is undefined for it.
    if (!(std::fabs(p) < 9.2e18L)) return 0;
    return Wrap(static_cast<int64_t>(p));
}

// Rescale a 64-bit value from scale s to scale t, half away from zero.
int64_t Rescale(int64_t v, int64_t s, int64_t t) {
    if (s > t) {
        int64_t f = s / t;
        int64_t q = v / f;
        int64_t r = v % f;
        if (v >= 0) {
            if (r >= f / 2) ++q;
        } else {
            // The remainder takes the sign of v, so negatives need their own test: -1235 from
            // scale 1000 to 100 gives q = -123 and r = -5, hence -124.
            if (r <= -(f / 2)) --q;
        }
        return q;
    }
    if (s < t) return v * (t / s);
    return v;
}

}  // namespace

// Nine decimals is the most that works: the scale is then 1,000,000,000, and a tenth
// multiplication by ten would wrap.
TBaseFinance TBaseFinance::CreateWithDecimals(int32_t decimals) {
    int32_t scale = 1;
    for (int32_t i = 0; i < decimals; ++i) scale = WrapMul(scale, 10);
    return TBaseFinance(decimals, scale);
}

TBaseFinance TBaseFinance::CreateWithScale(int32_t decimals, int32_t scale) { return TBaseFinance(decimals, scale); }

TPrice::TPrice(int32_t n) : TBaseFinance(CreateWithDecimals(n)) {}

std::string TBaseFinance::ToString() const {
    // Built from the least significant digit: a '.' after `decimals` digits,
    // at least decimals + 2 characters (so 5 cents read "0.05").
    std::string rev;
    // The negation is done in unsigned 64 bits because the smallest 32-bit value has no positive
    // 32-bit counterpart.
    uint64_t mag = value < 0 ? uint64_t(0) - static_cast<uint64_t>(static_cast<int64_t>(value))
                             : static_cast<uint64_t>(value);
    const int need = decimals + 2;
    while (true) {
        rev += static_cast<char>('0' + mag % 10);
        mag /= 10;
        // For 5 at two decimals the loop collects "5", "0", ".", "0", and the reversal at the end
        // makes "0.05".
        if (static_cast<int>(rev.size()) == decimals && decimals > 0) rev += '.';
        if (static_cast<int>(rev.size()) >= need && mag == 0) break;
    }
    if (value < 0) rev += '-';
    return std::string(rev.rbegin(), rev.rend());
}

int32_t TBaseFinance::RoundFloat(float x) const {
    const float half = 0.5f / static_cast<float>(scale);
    const float y = x >= 0 ? x + half : x - half;
    const float p = y * static_cast<float>(scale);
    return TruncLow32(p);
}

int32_t TBaseFinance::RoundDouble(double x) const {
    const double half = 0.5 / static_cast<double>(scale);
    const double y = x >= 0 ? x + half : x - half;
    const long double p = static_cast<long double>(y) * static_cast<long double>(scale);
    return TruncLow32(p);
}

// Text is read into the extended type and rounded there: " 1.235 " is
// 1.24 on money although the double nearest 1.235 plus half a cent falls
// just below 1.24.
int32_t TBaseFinance::RoundText(std::string_view text) const {
    const long double x = platform::StrToFloatExt(text);
    const long double half = 0.5L / static_cast<long double>(scale);
    const long double y = x >= 0 ? x + half : x - half;
    return TruncLow32(y * static_cast<long double>(scale));
}

void TBaseFinance::FromString(std::string_view text) { value = RoundText(text); }

// Keeps this number's own decimals and converts the value: 1.235 assigned to two decimals becomes
// 1.24, while 1.2 becomes 1.20 by multiplying with the ratio of the scales. A scale of 0 in the
// source is replaced by 1 to avoid a division by zero.
void TBaseFinance::Assign(const TBaseFinance& other) {
    if (other.decimals > decimals) {
        value = Wrap(Rescale(other.value, other.scale, scale));
    } else if (other.decimals < decimals) {
        value = WrapMul(scale / (other.scale ? other.scale : 1), other.value);
    } else {
        value = other.value;
    }
}

void TBaseFinance::FromFloat(float x) { value = RoundFloat(x); }
void TBaseFinance::FromDouble(double x) { value = RoundDouble(x); }
void TBaseFinance::FromInt(int32_t n) { value = WrapMul(n, scale); }

void TBaseFinance::AddString(std::string_view text) {
    value = WrapAdd(value, RoundText(text));
}

void TBaseFinance::Add(const TBaseFinance& other) {
    // Raw units of different scales cannot be added, so a mismatch throws before the value
    // changes; convert with Assign first.
    if (other.decimals != decimals) throw platform::Exception(MessageText("AddOperationIllegalOperands"));
    value = WrapAdd(value, other.value);
}

void TBaseFinance::CopyRaw(const TBaseFinance& other) {
    value = other.value;
    decimals = other.decimals;
    scale = other.scale;
}

void TBaseFinance::MulFloat(float factor) {
    double p = static_cast<double>(static_cast<long double>(value) * static_cast<long double>(factor));
    p = p >= 0 ? p + 0.5 : p - 0.5;
    value = TruncLow32(p);
}

// The addend goes through text, so it is rounded on its own to this scale before it joins the
// value.
void TBaseFinance::AddFloat(float x) { AddString(platform::FloatToStr(static_cast<long double>(x), 15)); }

long double TBaseFinance::AsFloat() const {
    return static_cast<long double>(value) / static_cast<long double>(scale);
}

TSumm TBaseFinance::Multiply(const TBaseFinance& a, const TBaseFinance& b) {
    // The product of two 32-bit values always fits in 64 bits. It carries both scales, so 1.25
    // times 1.500 is 187500 at scale 100000, which Rescale turns into 188, that is 1.88.
    const int64_t p = static_cast<int64_t>(a.value) * b.value;
    const int32_t s = WrapMul(a.scale, b.scale);
    const int64_t r = Rescale(p, s, 100);
    if (r > std::numeric_limits<int32_t>::max() || r < std::numeric_limits<int32_t>::min())
        throw platform::Exception(MessageText("TooLargeSumm"));
    return TSumm::OfValue(static_cast<int32_t>(r));
}

// The number is first rounded to this scale, so only whole units are compared: 1.00 is not less
// than 1.004 at scale 100, since both are 100 units.
bool TBaseFinance::LessThan(double x) const { return value < RoundFloat(static_cast<float>(x)); }
bool TBaseFinance::GreaterThan(double x) const { return value > RoundFloat(static_cast<float>(x)); }
bool TBaseFinance::EqualsNumber(double x) const { return value == RoundFloat(static_cast<float>(x)); }
bool TBaseFinance::IsNotGreater(double x) const { return !GreaterThan(x); }
bool TBaseFinance::IsNotLess(double x) const { return !LessThan(x); }

// Sum and Difference work on raw values without looking at the decimals, so both operands must
// already have the scale of the result.
TSumm TSumm::Sum(const TBaseFinance& a, const TBaseFinance& b) { return OfValue(WrapAdd(a.value, b.value)); }
TSumm TSumm::Difference(const TBaseFinance& a, const TBaseFinance& b) {
    return OfValue(Wrap(static_cast<int64_t>(a.value) - b.value));
}
TSumm TSumm::Negate(const TBaseFinance& a) { return OfValue(Wrap(-static_cast<int64_t>(a.value))); }

// Only the field of the chosen kind is written and the other keeps its value, whereas SetNumber
// clears it. IsZero and Equals read just the field that the kind selects.
void TDiscount::SetText(std::string_view text, uint8_t k) {
    kind = k;
    if (k == 1) amount.FromString(text);
    else percent.FromString(text);
}

void TDiscount::SetNumber(float x, uint8_t k) {
    kind = k;
    if (k == 1) {
        amount.FromFloat(x);
        percent.value = 0;
    } else {
        percent.FromFloat(x);
        amount.value = 0;
    }
}

std::string TDiscount::ToString() const { return kind != 0 ? amount.ToString() : percent.ToString(); }

void TDiscount::Assign(const TDiscount& other) {
    kind = other.kind;
    // CopyRaw brings over the amount's decimals and scale as well; the percentage is converted to
    // the scale it has here.
    amount.CopyRaw(other.amount);
    percent.Assign(other.percent);
}

bool TDiscount::IsZero() const { return kind == 1 ? amount.value == 0 : percent.value == 0; }

bool TDiscount::Equals(const TDiscount& other) const {
    if (kind != other.kind) return false;
    return kind == 1 ? amount.value == other.amount.value : percent.value == other.percent.value;
}

TSumm TDiscount::ApplyTo(const TSumm& sum, const TQuantity& quantity) const {
    TSumm result;
    result.CopyRaw(sum);
    if (kind == 0) {
        // Ten percent gives the factor 0.9, so 19.99 becomes 1999 times 0.9, about 1799.1 units,
        // and ends as 17.99.
        const long double f = 1.0L - (static_cast<long double>(percent.value) / percent.scale) * 0.01L;
        result.MulFloat(static_cast<float>(f));
    } else {
        const float a = static_cast<float>(amount.AsFloat());
        // The amount is per unit of quantity: 0.50 off with a quantity of 3 takes 1.50 from the
        // sum.
        const float d = static_cast<float>(-(static_cast<long double>(a) * quantity.AsFloat()));
        result.AddFloat(d);
    }
    return result;
}

// Taken as the sum less the discounted sum rather than computed separately, so the two parts add
// up to the sum despite rounding: 19.99 less 17.99 is 2.00. Add throws unless the sum has the
// decimals of a newly made TSumm.
TSumm TDiscount::DiscountOf(const TSumm& sum, const TQuantity& quantity) const {
    TSumm r;
    r.CopyRaw(sum);
    r.Add(TSumm::Negate(ApplyTo(sum, quantity)));
    return r;
}
