#pragma once
// Settings of the fuel station: the sections FuelController and FuelSounds
// of Tapdesk.ini, and the day and night regimes of the two pump types, kept
// in the 28-byte settings block of the fiscal device's fuel view.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/amounts/amounts.h"
#include "fuel/model/fuel_fiscal.h"

namespace platform {
class IniFile;
}

namespace FuelSubsystem {

extern const char* const kFuelControllerSection;   // "FuelController"
extern const char* const kFuelSoundsSection;       // "FuelSounds"

// Mode bits of a regime.
enum : uint8_t { RegimeFull = 0, RegimeDose = 1, RegimeAutomatic = 2 };

// Sound numbers, in the order of the FuelSounds keys.
enum : int { SoundAskFull = 0, SoundAskOrder = 1, SoundAutoStart = 2, SoundOrderStart = 3, SoundNozzleOut = 4 };
constexpr int kSoundCount = 5;

struct TFuelRegim {
    uint8_t mode = 0;
    uint32_t sounds = 0;
};

// The 28-byte block, byte for byte as the device keeps it:
//   0..3          carried over unchanged
//   4 + 12t       type t day mode      5 + 12t  day sound bits
//   6 + 12t       type t night mode    7 + 12t  night sound bits
//   8 + 12t       switch time 0 (night begins), seconds after midnight, int32 LE, -1 unset
//   12 + 12t      switch time 1 (day begins)
struct FuelSettingsBlock {
    uint8_t bytes[kFuelSettingsBlockSize] = {};

    uint8_t Mode(int type, int regim) const { return bytes[4 + 12 * type + 2 * regim]; }
    uint8_t Sounds(int type, int regim) const { return bytes[5 + 12 * type + 2 * regim]; }
    int32_t SwitchTime(int type, int i) const;
    void SetMode(int type, int regim, uint8_t v) { bytes[4 + 12 * type + 2 * regim] = v; }
    void SetSounds(int type, int regim, uint8_t v) { bytes[5 + 12 * type + 2 * regim] = v; }
    void SetSwitchTime(int type, int i, int32_t seconds);
    bool operator==(const FuelSettingsBlock& o) const;
};
static_assert(sizeof(FuelSettingsBlock) == 28, "the device keeps a 28-byte settings block");

class TFuelPumpRegims {
public:
    TFuelRegim Regim[2];           // 0 day, 1 night
    int32_t SwitchTime[2] = {-1, -1};   // 0: night begins, 1: day begins (seconds after midnight)

    // 0 day or 1 night at this second of the day.
    uint8_t RegimAt(int32_t secondsOfDay) const;
    int32_t GetSwitchTime(int i) const { return i == 0 || i == 1 ? SwitchTime[i] : -1; }
    // "hh:mm:ss", empty when not set.
    std::string SwitchTimeText(int i) const;
};

// "hh:mm:ss" (or "hh:mm") to seconds after midnight; empty gives -1. Hours
// above 23, minutes or seconds above 59 and digits that are no number raise
// platform::EConvertError.
int32_t SwitchTimeFromText(const std::string& text);

// What the day/night screen stores for one regime of one pump type.
struct TRegimInput {
    std::string switchTime;   // "hh:mm:ss" or empty
    uint8_t mode = 0;
    std::array<bool, kSoundCount> sounds{};
};

class TSoundsList {
public:
    void Load(const platform::IniFile& ini);
    // The file of sound n; a name that is not absolute is taken in the
    // folder that was current when the settings were read. Empty: no sound.
    std::string File(int n) const;
    const std::string& Folder() const { return folder_; }

private:
    std::array<std::string, kSoundCount> names_;
    std::string folder_;
};

class TFuelSettings {
public:
    int32_t SendControllerTimeout = 3000;
    int32_t CmdExecuteTimeout = 20000;
    int32_t ChannelsPerController = 16;
    bool LogEnabled = false;
    TQuantity ClearOrderAutoUnderflow;
    TQuantity ClearOrderAutoOverflow;
    TQuantity ClearOrderManualUnderflow;
    TQuantity ClearOrderManualOverflow;
    int32_t MaxResumed = 4;
    bool PumpLogEnabled = false;
    int32_t LogCount = 10;
    int32_t AutomatOrderTimeout = 300000;
    std::vector<std::string> ControllerCom;
    int32_t RepeatPeriod = 5;
    TSoundsList Sounds;

    // Reads both sections and the device's block.
    void Load(const platform::IniFile& ini, TFuelFiscal& fiscal);

    const TFuelPumpRegims& Regims(int type) const { return regims_[type == 1 ? 1 : 0]; }
    // The regime a pump's selector (0 day, 1 night, 2 by time) gives at this
    // second of the day; a selector outside 0..2 gives night.
    TFuelRegim RegimOf(int type, int selector, int32_t secondsOfDay) const;
    uint8_t RegimIndexOf(int type, int selector, int32_t secondsOfDay) const;
    static bool ModeTest(const TFuelRegim& regim, int bit) { return bit >= 0 && bit < 8 && (regim.mode >> bit) & 1; }
    static bool SoundTest(const TFuelRegim& regim, int n) { return n >= 0 && n < 32 && (regim.sounds >> n) & 1; }

    // Stores the regimes of both pump types (input[type][regim]). Switch
    // times are checked before anything is written; an unchanged block writes nothing.
    void StoreRegims(const std::array<std::array<TRegimInput, 2>, 2>& input, TFuelFiscal& fiscal);

    const FuelSettingsBlock& Block() const { return block_; }
    void DecodeBlock();

private:
    FuelSettingsBlock block_;
    TFuelPumpRegims regims_[2];
};

// The one settings object, made with the defaults on first use and freed
// with the fuel model.
TFuelSettings& GetFuelSettings();
void FreeFuelSettings();

// Seconds since local midnight now.
int32_t LocalSecondsOfDay();

std::vector<std::string> ParseControllerCom(const std::string& text);

}  // namespace FuelSubsystem
