#pragma once
// Packed BCD numbers of the pump controller and automat protocols: N bytes
// hold 2N decimal digits of the scaled value, two digits a byte, the lower
// digit in the low nibble, the least significant byte first.
//
// Neither direction guesses. A value that does not fit (negative, or more
// digits than the bytes hold) is refused rather than cut, and a byte with a
// nibble above 9 makes the whole number unreadable: a reply that carries one
// must be dropped, never read as some other amount (a finished filling read
// as 0 litres would be closed free).
#include <cstdint>

#include "base/amounts/amounts.h"
#include "platform/base/exception.h"

namespace FuelSubsystem {

class EBcdError : public platform::Exception {
public:
    using platform::Exception::Exception;
    const char* ClassName() const override { return "EBcdError"; }
};

// Writes count bytes of the value rescaled to `decimals` (half away from
// zero); answers count. Raises EBcdError for a negative value or one with
// more than 2 x count digits; dest is then left untouched.
int PackBcd(const TBaseFinance& value, uint8_t* dest, int count, int decimals);

// The number of count bytes with the given decimals. Raises EBcdError on a
// nibble above 9 and when the number leaves the 32-bit range of an amount.
TBaseFinance UnpackBcd(const uint8_t* src, int count, int decimals);
// The same without raising: false on a bad nibble or overflow, value untouched.
bool TryUnpackBcd(const uint8_t* src, int count, int decimals, TBaseFinance& value);

}  // namespace FuelSubsystem
