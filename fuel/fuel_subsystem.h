#pragma once
// The fuel model: fuels, tanks, pumps and automats with the pump-controller link.
// Only what the settings load calls is declared so far; the working model
// arrives with the fuel subsystem, and until then it does nothing.
namespace platform {
class IniFile;
}

class TFuelSubsystem {
public:
    virtual ~TFuelSubsystem() = default;
    // Reads the fuel settings; the first call loads the model and starts the link.
    virtual void Load(platform::IniFile&) {}
};
