#pragma once
// The press-distribution service: when its code is not 0, press delivery
// notes and press status files are exchanged and written.
#include <atomic>
#include <cstdint>

namespace platform {
class IniFile;
}

class TGazetoServ {
public:
    virtual ~TGazetoServ() = default;
    // [Firms] GazetoServiceCode; 0 becomes 203 when one of the firm lines
    // (the other values of [Firms]) holds the press firm's registration
    // number followed by a blank.
    virtual void LoadConfig(platform::IniFile& ini);
    bool IsActive() const { return ServiceCode != 0; }
    // The exchange's send thread asks for it while a settings load may
    // write it: one store of the final value.
    std::atomic<int32_t> ServiceCode{0};
};
