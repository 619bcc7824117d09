#pragma once
// Prepaid payments (bills paid at the cash desk).
// Only what the settings load calls is declared so far; the working
// service arrives with its own subsystem, and until then this one does nothing.
namespace platform {
class IniFile;
}

class TPaidObject {
public:
    virtual ~TPaidObject() = default;
    // Reads its section and loads the prepaid-payment library when Active.
    virtual void LoadConfig(platform::IniFile&) {}
};
