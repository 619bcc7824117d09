#include "fuel/model/fuel_lock.h"

#include <mutex>

namespace FuelSubsystem {

namespace {
// Lives for the whole process: threads that outlive one model (a late
// completion callback) still find a valid lock.
std::recursive_mutex& Lock() {
    static std::recursive_mutex lock;
    return lock;
}
}  // namespace

void EnterFuelLock() { Lock().lock(); }
void LeaveFuelLock() { Lock().unlock(); }

uint8_t TakeFlag(uint8_t& flag) {
    TFuelLockGuard guard;
    uint8_t old = flag ? 1 : 0;
    flag = 0;
    return old;
}

void RaiseFlag(uint8_t& flag) {
    TFuelLockGuard guard;
    flag = 1;
}

}  // namespace FuelSubsystem
