#pragma once
// The bank-card terminal.
// Only what the settings load calls is declared so far; the working
// service arrives with its own subsystem, and until then this one does nothing.
namespace platform {
class IniFile;
}

class TBankTerminal {
public:
    virtual ~TBankTerminal() = default;
    // Reads [BankTerminal] and [BankTerminalCodes] and loads the terminal library.
    virtual void LoadConfig(platform::IniFile&) {}
};
