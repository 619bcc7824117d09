#include "base/amounts/amounts.h"

#include <cmath>
#include <limits>

#include "base/catalogue/messages.h"
#include "platform/base/exception.h"
#include "platform/numbers/numbers.h"

namespace {

constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
constexpr int64_t kMin = std::numeric_limits<int32_t>::min();

// Amounts come from typed text, plug-ins and long receipts; an amount that
// does not fit is refused rather than wrapped into a wrong sign or size.
[[noreturn]] void TooLarge() { throw platform::Exception(MessageText("TooLargeSumm")); }

int32_t Checked(int64_t v) {
    if (v > kMax || v < kMin) TooLarge();
    return static_cast<int32_t>(v);
}

int32_t Checked(__int128 v) {
    if (v > kMax || v < kMin) TooLarge();
    return static_cast<int32_t>(v);
}

int32_t CheckedAdd(int32_t a, int32_t b) { return Checked(static_cast<int64_t>(a) + b); }

// Truncation of a float product toward zero; a product outside 32 bits (or
// not a number at all) is refused.
int32_t CheckedTrunc(long double p) {
    if (std::isnan(p)) throw platform::EConvertError("Invalid floating point value");
    if (!(p < 2147483648.0L && p > -2147483649.0L)) TooLarge();
    return static_cast<int32_t>(static_cast<int64_t>(p));
}

// The same truncation for comparisons, which never raise: out of range the
// product saturates, so a huge x is simply larger than any amount.
int64_t SaturatedTrunc(long double p) {
    if (std::isnan(p)) return 0;
    if (p >= 9.2e18L) return std::numeric_limits<int64_t>::max();
    if (p <= -9.2e18L) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(p);
}

// Rescale a 64-bit value from scale s to scale t, half away from zero. The
// result is wide: a product of whole numbers brought to cents may not fit
// even 64 bits, and the caller decides what fits.
__int128 Rescale(int64_t v, int64_t s, int64_t t) {
    if (s > t) {
        int64_t f = s / t;
        int64_t q = v / f;
        int64_t r = v % f;
        if (v >= 0) {
            if (r >= f / 2) ++q;
        } else {
            if (r <= -(f / 2)) --q;
        }
        return q;
    }
    if (s < t) return static_cast<__int128>(v) * (t / s);
    return v;
}

// n / d rounded half away from zero, d > 0; exact in integers so a tie such
// as 10% off 1.25 never depends on how a float happens to round.
__int128 DivideRounded(__int128 n, __int128 d) {
    __int128 q = n / d;
    const __int128 r = n % d;
    const __int128 twice = r < 0 ? -2 * r : 2 * r;
    if (twice >= d) q += n < 0 ? -1 : 1;
    return q;
}

}  // namespace

TBaseFinance TBaseFinance::CreateWithDecimals(int32_t decimals) {
    int32_t scale = 1;
    for (int32_t i = 0; i < decimals; ++i) scale = Checked(static_cast<int64_t>(scale) * 10);
    return TBaseFinance(decimals, scale);
}

TBaseFinance TBaseFinance::CreateWithScale(int32_t decimals, int32_t scale) { return TBaseFinance(decimals, scale); }

TPrice::TPrice(int32_t n) : TBaseFinance(CreateWithDecimals(n)) {}

std::string TBaseFinance::ToString() const {
    // Built from the least significant digit: a '.' after `decimals` digits,
    // at least decimals + 2 characters (so 5 cents read "0.05").
    std::string rev;
    uint64_t mag = value < 0 ? uint64_t(0) - static_cast<uint64_t>(static_cast<int64_t>(value))
                             : static_cast<uint64_t>(value);
    const int need = decimals + 2;
    while (true) {
        rev += static_cast<char>('0' + mag % 10);
        mag /= 10;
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
    return CheckedTrunc(p);
}

int32_t TBaseFinance::RoundDouble(double x) const {
    const double half = 0.5 / static_cast<double>(scale);
    const double y = x >= 0 ? x + half : x - half;
    const long double p = static_cast<long double>(y) * static_cast<long double>(scale);
    return CheckedTrunc(p);
}

// Text is read into the extended type and rounded there: " 1.235 " is
// 1.24 on money although the double nearest 1.235 plus half a cent falls
// just below 1.24.
int32_t TBaseFinance::RoundText(std::string_view text) const {
    const long double x = platform::StrToFloatExt(text);
    const long double half = 0.5L / static_cast<long double>(scale);
    const long double y = x >= 0 ? x + half : x - half;
    return CheckedTrunc(y * static_cast<long double>(scale));
}

void TBaseFinance::FromString(std::string_view text) { value = RoundText(text); }

void TBaseFinance::Assign(const TBaseFinance& other) {
    if (other.decimals > decimals) {
        value = Checked(Rescale(other.value, other.scale, scale));
    } else if (other.decimals < decimals) {
        value = Checked(static_cast<int64_t>(scale / (other.scale ? other.scale : 1)) * other.value);
    } else {
        value = other.value;
    }
}

void TBaseFinance::FromFloat(float x) { value = RoundFloat(x); }
void TBaseFinance::FromDouble(double x) { value = RoundDouble(x); }
void TBaseFinance::FromInt(int32_t n) { value = Checked(static_cast<int64_t>(n) * scale); }

void TBaseFinance::AddString(std::string_view text) {
    value = CheckedAdd(value, RoundText(text));
}

void TBaseFinance::Add(const TBaseFinance& other) {
    if (other.decimals != decimals) throw platform::Exception(MessageText("AddOperationIllegalOperands"));
    value = CheckedAdd(value, other.value);
}

void TBaseFinance::CopyRaw(const TBaseFinance& other) {
    value = other.value;
    decimals = other.decimals;
    scale = other.scale;
}

void TBaseFinance::MulFloat(float factor) {
    double p = static_cast<double>(static_cast<long double>(value) * static_cast<long double>(factor));
    p = p >= 0 ? p + 0.5 : p - 0.5;
    value = CheckedTrunc(p);
}

void TBaseFinance::AddFloat(float x) { AddString(platform::FloatToStr(static_cast<long double>(x), 15)); }

long double TBaseFinance::AsFloat() const {
    return static_cast<long double>(value) / static_cast<long double>(scale);
}

TSumm TBaseFinance::Multiply(const TBaseFinance& a, const TBaseFinance& b) {
    const int64_t p = static_cast<int64_t>(a.value) * b.value;
    const int64_t s = static_cast<int64_t>(a.scale) * b.scale;
    return TSumm::OfValue(Checked(Rescale(p, s, 100)));
}

int64_t TBaseFinance::RoundForCompare(double x) const {
    const float half = 0.5f / static_cast<float>(scale);
    const float xf = static_cast<float>(x);
    const float y = xf >= 0 ? xf + half : xf - half;
    return SaturatedTrunc(static_cast<long double>(y) * static_cast<float>(scale));
}

bool TBaseFinance::LessThan(double x) const { return value < RoundForCompare(x); }
bool TBaseFinance::GreaterThan(double x) const { return value > RoundForCompare(x); }
bool TBaseFinance::EqualsNumber(double x) const { return value == RoundForCompare(x); }
bool TBaseFinance::IsNotGreater(double x) const { return !GreaterThan(x); }
bool TBaseFinance::IsNotLess(double x) const { return !LessThan(x); }

TSumm TSumm::Sum(const TBaseFinance& a, const TBaseFinance& b) { return OfValue(CheckedAdd(a.value, b.value)); }
TSumm TSumm::Difference(const TBaseFinance& a, const TBaseFinance& b) {
    return OfValue(Checked(static_cast<int64_t>(a.value) - b.value));
}
TSumm TSumm::Negate(const TBaseFinance& a) { return OfValue(Checked(-static_cast<int64_t>(a.value))); }

// Every kind but 0 is a money discount: it is set, shown, compared and
// applied by its amount alike.
// A text or number that does not read leaves the whole discount as it was,
// its kind included.
void TDiscount::SetText(std::string_view text, uint8_t k) {
    if (k != 0) amount.FromString(text);
    else percent.FromString(text);
    kind = k;
}

void TDiscount::SetNumber(float x, uint8_t k) {
    if (k != 0) {
        amount.FromFloat(x);
        percent.value = 0;
    } else {
        percent.FromFloat(x);
        amount.value = 0;
    }
    kind = k;
}

std::string TDiscount::ToString() const { return kind != 0 ? amount.ToString() : percent.ToString(); }

void TDiscount::Assign(const TDiscount& other) {
    kind = other.kind;
    amount.CopyRaw(other.amount);
    percent.Assign(other.percent);
}

bool TDiscount::IsZero() const { return kind != 0 ? amount.value == 0 : percent.value == 0; }

bool TDiscount::Equals(const TDiscount& other) const {
    if (kind != other.kind) return false;
    return kind != 0 ? amount.value == other.amount.value : percent.value == other.percent.value;
}

// Both kinds are worked out in integers and rounded once, half away from
// zero, to the sum's own decimals.
TSumm TDiscount::ApplyTo(const TSumm& sum, const TQuantity& quantity) const {
    TSumm result;
    result.CopyRaw(sum);
    if (kind == 0) {
        // sum x (100 - percent) / 100, with the percent at its own scale.
        const __int128 hundred = static_cast<__int128>(100) * percent.scale;
        result.value = Checked(DivideRounded(static_cast<__int128>(sum.value) * (hundred - percent.value), hundred));
    } else {
        // amount per unit x quantity, brought from their joint scale to the sum's.
        const __int128 joint = static_cast<__int128>(amount.scale) * quantity.scale;
        const __int128 off =
            DivideRounded(static_cast<__int128>(amount.value) * quantity.value * sum.scale, joint);
        result.value = Checked(static_cast<__int128>(sum.value) - off);
    }
    return result;
}

TSumm TDiscount::DiscountOf(const TSumm& sum, const TQuantity& quantity) const {
    TSumm r;
    r.CopyRaw(sum);
    r.Add(TSumm::Negate(ApplyTo(sum, quantity)));
    return r;
}
