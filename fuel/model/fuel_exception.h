#pragma once
// Errors of the fuel model; each message is a catalogue text.
#include <string>

#include "platform/base/exception.h"

namespace FuelSubsystem {

class FuelException : public platform::Exception {
public:
    explicit FuelException(const std::string& text) : platform::Exception(text) {}
    const char* ClassName() const override { return "FuelException"; }
};

// A receipt would take more than an unpaid filling holds.
class FuelException_UpdateResumedOverSale : public FuelException {
public:
    FuelException_UpdateResumedOverSale();
};
// An unpaid-filling slot that does not exist.
class FuelException_ResumedNotFound : public FuelException {
public:
    FuelException_ResumedNotFound();
};
// An order volume below the pump's minimum.
class FuelException_OrderTooSmall : public FuelException {
public:
    FuelException_OrderTooSmall();
};

}  // namespace FuelSubsystem
