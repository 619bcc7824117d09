// The files a fuel station keeps of what it is in the middle of, as the next
// start finds them (cut short, damaged or foreign): a filling being taken, an
// automat sale being booked, a receipt's fuel lines. The first byte picks
// the kind. Each either reads as a whole record or raises the kind's own
// exception, and a record that reads writes back to a text that reads the
// same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "fuel/automat/automat_booking.h"
#include "fuel/link/taken_filling.h"
#include "fuel/model/fuel_receipt.h"
#include "platform/base/exception.h"

namespace {

template <typename Record>
void RoundTrip(const std::string& text) {
    try {
        const std::string once = Record::Parse(text).Serialize();
        if (Record::Parse(once).Serialize() != once) std::abort();
    } catch (const std::invalid_argument&) {
    } catch (const platform::Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: RoundTrip<FuelSubsystem::TTakenFilling>(text); break;
        case 1: RoundTrip<FuelSubsystem::TAutomatBooking>(text); break;
        default: RoundTrip<FuelSubsystem::TKeptFuelReceipt>(text); break;
    }
    return 0;
}
