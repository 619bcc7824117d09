#pragma once
// The cash drawer.
// Only what the settings load calls is declared so far; the working
// service arrives with its own subsystem, and until then this one does nothing.
namespace platform {
class IniFile;
}

class TCashDrawer {
public:
    virtual ~TCashDrawer() = default;
    // Reads [CashDrawer] (the port I/O library when UseExternal is 1).
    virtual void LoadConfig(platform::IniFile&) {}
};
