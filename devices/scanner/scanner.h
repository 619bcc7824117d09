#pragma once
// The serial barcode scanner.
// Only what the settings load calls is declared so far; the working
// service arrives with its own subsystem, and until then this one does nothing.
namespace platform {
class IniFile;
}

class TScanner {
public:
    virtual ~TScanner() = default;
    // Reads [Scanner] Port and opens it.
    virtual void LoadConfig(platform::IniFile&) {}
};
