#pragma once
// The link to the central stock-rest database.
// Only what the settings load calls is declared so far; the working link
// arrives with the credit subsystem, and until then it does nothing.
namespace platform {
class IniFile;
}

class TRestsCommon {
public:
    virtual ~TRestsCommon() = default;
    // Reads [RestControl] Address, DatabaseName, RestControl and TestConnection.
    virtual void LoadConfig(platform::IniFile&) {}
};

class TRests : public TRestsCommon {};
