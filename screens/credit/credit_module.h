#pragma once
// The credit module: bonus, gift-card and customer-account services through
// the credit client library.
// Only what the settings load calls is declared so far; the working module
// arrives with the credit subsystem. Until then no client library is loaded,
// so none of its services is active.
#include <string>

class TCreditModule {
public:
    virtual ~TCreditModule() = default;
    // Reads [Credit] of the settings file and binds the client library; a
    // failure leaves the library unloaded without raising.
    virtual void LoadConfig(const std::string& settingsPath) { (void)settingsPath; }
    // The customer accounts are in use: the library is loaded and switched on.
    virtual bool IsClientsActive() { return false; }
};
