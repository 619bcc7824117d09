#pragma once
// The prepaid-card module link.
// Only what the settings load calls is declared so far; the working
// service arrives with its own subsystem, and until then this one does nothing.
#include <string>

class TPayCard {
public:
    virtual ~TPayCard() = default;
    // Reads [PayCard] of its own settings file (paycard.ini) and binds the library.
    virtual void LoadConfig(const std::string& settingsPath) { (void)settingsPath; }
};
