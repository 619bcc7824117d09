#include "devices/cashdrawer/cash_drawer.h"

#include <chrono>
#include <thread>

#include "platform/ini/ini.h"

void TCashDrawer::LoadConfig(platform::IniFile& ini) {
    if (ini.ReadInteger("CashDrawer", "UseExternal", 0) == 0) return;
    // Loaded once and kept for the whole run.
    if (library_.IsLoaded() || !library_.Load(libraryName_)) return;
    writeByte_ = library_.Function<TinyWriteByteFn>("WriteByte");
    openPort_ = library_.Function<TinyOpenPortFn>("OpenTinyPort");
    closePort_ = library_.Function<TinyClosePortFn>("CloseTinyPort");
}

void TCashDrawer::Open() {
    if (!IsReady()) return;
    int32_t handle = 0;
    openPort_(&handle);
    writeByte_(handle, DRAWER_PORT, DRAWER_PULSE_ON);
    // The drawer's magnet needs the whole pulse; a sleep may end early on a
    // signal, so the pulse is measured on the monotonic clock.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(PulseMs);
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now())
        std::this_thread::sleep_for(end - now);
    writeByte_(handle, DRAWER_PORT, DRAWER_PULSE_OFF);
    closePort_(handle);
}
