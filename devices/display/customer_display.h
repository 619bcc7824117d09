#pragma once
// The customer display: a pole display, the second monitor or the fiscal device's display.
// Only what the settings load calls is declared so far; the working
// service arrives with its own subsystem, and until then this one does nothing.
namespace platform {
class IniFile;
}

class TCustomerDisplay {
public:
    virtual ~TCustomerDisplay() = default;
    // Reads [Display] and opens the display.
    virtual void LoadConfig(platform::IniFile&) {}
};
