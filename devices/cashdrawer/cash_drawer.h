#pragma once
// The cash drawer on a hardware I/O port, pulsed through the port I/O library
// where the outside fiscal-printer driver does not open the drawer itself.
// Without the setting, the library or one of its exports, opening the drawer
// does nothing and says nothing: a receipt never fails for its drawer.
#include <string>

#include "platform/dynlib/dynlib.h"
#include "tinypio.h"

namespace platform {
class IniFile;
}

class TCashDrawer {
public:
    // The library's fixed name; tests give another.
    explicit TCashDrawer(std::string library = "TINYPIO.DLL") : libraryName_(std::move(library)) {}
    virtual ~TCashDrawer() = default;

    // Reads [CashDrawer] UseExternal; nonzero loads the port I/O library.
    virtual void LoadConfig(platform::IniFile& ini);
    // Pulses the drawer's port: 8, then at least 100 ms later 0. Blocks for the pulse.
    void Open();
    bool IsReady() const { return writeByte_ && openPort_ && closePort_; }

    static constexpr int PulseMs = 100;

private:
    TinyWriteByteFn writeByte_ = nullptr;
    TinyOpenPortFn openPort_ = nullptr;
    TinyClosePortFn closePort_ = nullptr;
    platform::DynLib library_;
    std::string libraryName_;
};
