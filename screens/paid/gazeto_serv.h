#pragma once
// The press service: recognises press goods by their supplier.
// Only what the settings load calls is declared so far; the working
// service arrives with its own subsystem, and until then this one does nothing.
namespace platform {
class IniFile;
}

class TGazetoServ {
public:
    virtual ~TGazetoServ() = default;
    // Reads [Firms] GazetoServiceCode.
    virtual void LoadConfig(platform::IniFile&) {}
};
