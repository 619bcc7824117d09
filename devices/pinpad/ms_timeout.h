#pragma once
// A time-out in milliseconds, kept on date-time values (days). The owner
// stamps the start and the current time itself, so it decides which clock
// counts; a test hands in whatever times it likes.
#include <cmath>

#include "platform/datetime/datetime.h"

class TMsTimeout {
public:
    explicit TMsTimeout(double limitMs) : limitMs_(limitMs) {}

    void SetStart(platform::TDateTime stamp) { start_ = stamp; }
    void SetNow(platform::TDateTime stamp) { now_ = stamp; }
    // The current stamp is at least the limit after the start. Compared in
    // whole milliseconds: day values put a time exactly 10 s after another a
    // hair on either side of 10 s.
    bool Expired() const { return std::llround((now_ - start_) * 86400000.0) >= std::llround(limitMs_); }
    double LimitMs() const { return limitMs_; }

private:
    double limitMs_;
    platform::TDateTime start_ = 0;
    platform::TDateTime now_ = 0;
};
