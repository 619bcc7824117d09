#pragma once
// The invoice form.
// Only what the settings load calls is declared so far; the working
// service arrives with its own subsystem, and until then this one does nothing.
namespace platform {
class IniFile;
}

class TLitvaFaktura {
public:
    virtual ~TLitvaFaktura() = default;
    // Reads [FastReport]: report files, invoice series and counters, firm data.
    virtual void LoadConfig(platform::IniFile&) {}
};
