/*
 * Converts amounts to and from packed BCD, two decimal digits a byte with the lowest pair first.
 * The decimal point is not in the bytes, so both directions must be given the same decimals. A
 * failed conversion leaves the caller's output unchanged: PackBcd and UnpackBcd raise EBcdError,
 * TryUnpackBcd returns false.
 */
#include "fuel/model/bcd.h"

#include <string>

namespace FuelSubsystem {

int PackBcd(const TBaseFinance& value, uint8_t* dest, int count, int decimals) {
    if (count < 0) throw EBcdError("BCD width " + std::to_string(count));
    TBaseFinance scaled = TBaseFinance::CreateWithDecimals(decimals);
    scaled.Assign(value);
    if (scaled.value < 0) throw EBcdError("BCD of a negative value " + scaled.ToString());
    uint32_t v = static_cast<uint32_t>(scaled.value);
    uint8_t out[16] = {};
    if (count > static_cast<int>(sizeof out)) throw EBcdError("BCD width " + std::to_string(count));
    // A scaled value of 1234 in 3 bytes gives hex 34 12 00; 12345 in 2 bytes leaves v at 1 and is
    // refused below, before dest is touched.
    for (int i = 0; i < count; ++i) {
        uint32_t d = v % 100;
        out[i] = static_cast<uint8_t>((d % 10) + 16 * (d / 10));
        v /= 100;
    }
    if (v != 0)
        throw EBcdError("BCD: " + scaled.ToString() + " does not fit in " + std::to_string(count) + " bytes");
    for (int i = 0; i < count; ++i) dest[i] = out[i];
    return count;
}

bool TryUnpackBcd(const uint8_t* src, int count, int decimals, TBaseFinance& value) {
    int64_t v = 0;
    for (int i = count - 1; i >= 0; --i) {
        uint8_t low = src[i] & 0x0F, high = src[i] >> 4;
        if (low > 9 || high > 9) return false;
        v = v * 100 + high * 10 + low;
        // Checked after each byte, so v stays small enough for the next multiplication at any
        // count and fits the 32-bit value.
        if (v > INT32_MAX) return false;
    }
    TBaseFinance result = TBaseFinance::CreateWithDecimals(decimals);
    result.value = static_cast<int32_t>(v);
    value = result;
    return true;
}

TBaseFinance UnpackBcd(const uint8_t* src, int count, int decimals) {
    TBaseFinance value = TBaseFinance::CreateWithDecimals(decimals);
    if (!TryUnpackBcd(src, count, decimals, value)) {
        std::string hex;
        static const char digits[] = "0123456789ABCDEF";
        for (int i = 0; i < count; ++i) {
            hex += digits[src[i] >> 4];
            hex += digits[src[i] & 15];
        }
        throw EBcdError("BCD bytes " + hex + " are not a number");
    }
    return value;
}

}  // namespace FuelSubsystem
