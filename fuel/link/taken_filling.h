#pragma once
// A finished filling the link is taking: storing it as unpaid, settling the
// prepaid order it met, or (the automat booking done) only closing it. It is
// kept (Filling_<pump>.rec, fuel/model/kept_file.h) from before the first
// record changes until the pump's controller reports the filling closed:
//
//   intent (taken 0)  the records to write, as they will be, and the
//                     current order as it was when it goes with them
//   taken 1           every write is done: only the close at the pump is left
//
// At the next start an intent is finished (a write already on the device is
// not made again) and a taken filling is only closed, so a filling the
// controller still reports is never stored a second time.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuel/model/resumed.h"

namespace FuelSubsystem {

struct TTakenFilling {
    int32_t pump = 0;
    // The finished filling as the controller reported it.
    int32_t nozzle = 0;
    int32_t volume = 0;   // thousandths of a litre
    int32_t sum = 0;      // cents
    bool taken = false;
    // Unpaid records to write, in order: (place 0..3, record).
    std::vector<std::pair<int32_t, ResumedFillingRecord>> puts;
    // The current order cleared with them, as it was.
    std::optional<ResumedFillingRecord> clearOrder;
    // The met order's tag, released on every pump (0: none).
    int32_t releaseTag = 0;
    // Booked at an automat: the automat order goes with it.
    bool automat = false;

    std::string Serialize() const;
    // Raises std::invalid_argument for a text that is not a whole record.
    static TTakenFilling Parse(const std::string& text);
    static std::string FileName(int32_t pump);
};

}  // namespace FuelSubsystem
