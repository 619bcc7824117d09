#pragma once
// The fuel lock: one re-entrant lock for the whole fuel model, shared by the
// GUI thread, the pump controller threads and the automat link. Code that
// holds it may call the fiscal device's fuel view while holding it.
//
// Change flags are single bytes inside model objects: writers raise them,
// the screens read and clear them; both take the lock, so read-and-clear is
// one indivisible step.
#include <cstdint>

namespace FuelSubsystem {

void EnterFuelLock();
void LeaveFuelLock();

// Holds the fuel lock for a scope (left also when an exception passes).
class TFuelLockGuard {
public:
    TFuelLockGuard() { EnterFuelLock(); }
    ~TFuelLockGuard() { LeaveFuelLock(); }
    TFuelLockGuard(const TFuelLockGuard&) = delete;
    TFuelLockGuard& operator=(const TFuelLockGuard&) = delete;
};

// The old value (0 or 1); the flag is 0 afterwards.
uint8_t TakeFlag(uint8_t& flag);
void RaiseFlag(uint8_t& flag);

}  // namespace FuelSubsystem
