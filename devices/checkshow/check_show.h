#pragma once
// Receipt events to the shop video overlay.
// Only what the settings load calls is declared so far; the working
// service arrives with its own subsystem, and until then this one does nothing.
namespace platform {
class IniFile;
}

class TCheckShow {
public:
    virtual ~TCheckShow() = default;
    // Reads its section and switches the video overlay on or off.
    virtual void LoadConfig(platform::IniFile&) {}
};
