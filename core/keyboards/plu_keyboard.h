#pragma once
// The PLU keyboard of the side panel.
// Only what the settings load calls is declared so far; the keyboard arrives
// with the keyboard work, and until then it reads nothing.
namespace platform {
class IniFile;
}

class TPluKeyboard {
public:
    virtual ~TPluKeyboard() = default;
    // Reads [Plu] (the PLU pages file and its options).
    virtual void LoadSettings(platform::IniFile&) {}
};
