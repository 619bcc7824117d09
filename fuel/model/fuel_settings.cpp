/*
 * Turns the two ini sections and the 28-byte device block into the values the fuel model works
 * with, and regime input back into such a block. TFuelSettings::Load goes through the ini keys
 * first and the block last; DecodeBlock then spreads block_ over regims_, which the regime queries
 * read. StoreRegims builds a changed copy, passes it to the device and decodes again, so block_
 * and regims_ change together. Times are seconds after midnight, with -1 for unset.
 * GetFuelSettings hands out one shared object until FreeFuelSettings drops it.
 */
#include "fuel/model/fuel_settings.h"

#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "platform/base/exception.h"
#include "platform/ini/ini.h"

namespace FuelSubsystem {

const char* const kFuelControllerSection = "FuelController";
const char* const kFuelSoundsSection = "FuelSounds";

namespace {
// Indexed by the Sound numbers, which are also the bit positions in a regime's sound byte, so the
// order here must follow that enum.
const char* const kSoundKeys[kSoundCount] = {"AskFull", "AskOrder", "AutoStart", "OrderStart", "NozzleOut"};
constexpr int32_t kDaySeconds = 86400;

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

TQuantity ReadLitres(const platform::IniFile& ini, const char* key, const TQuantity& def) {
    TQuantity q;
    q.FromDouble(ini.ReadFloat(kFuelControllerSection, key, static_cast<double>(def.AsFloat())));
    return q;
}
}  // namespace

// Type and i must be 0 or 1, as nothing is checked here: type 1, i 1 starts at 8 + 12 + 4 = 24 and
// ends on the block's last byte. The bytes are widened to unsigned before the shift, and four 0xFF
// bytes come out as -1, the unset time.
int32_t FuelSettingsBlock::SwitchTime(int type, int i) const {
    int at = 8 + 12 * type + 4 * i;
    uint32_t v = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                 uint32_t(bytes[at + 3]) << 24;
    return static_cast<int32_t>(v);
}

void FuelSettingsBlock::SetSwitchTime(int type, int i, int32_t seconds) {
    int at = 8 + 12 * type + 4 * i;
    uint32_t v = static_cast<uint32_t>(seconds);
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// Compares the carried-over bytes 0..3 too; a plain byte array has no padding that could differ.
bool FuelSettingsBlock::operator==(const FuelSettingsBlock& o) const {
    return std::memcmp(bytes, o.bytes, sizeof bytes) == 0;
}

// Night runs from t0 up to but not including t1. With only t0 set it lasts from t0 to midnight,
// with only t1 set from midnight to t1, and with neither it is day.
uint8_t TFuelPumpRegims::RegimAt(int32_t now) const {
    const int32_t t0 = SwitchTime[0], t1 = SwitchTime[1];
    const bool has0 = t0 >= 0, has1 = t1 >= 0;
    if (!has0 && !has1) return 0;
    if (has0 && !has1) return now >= t0 ? 1 : 0;
    if (!has0) return now < t1 ? 1 : 0;
    if (t0 < t1) return t0 <= now && now < t1 ? 1 : 0;
    // Night passes midnight: with t0 = 79200 (22:00) and t1 = 21600 (06:00), 82800 and 3600 are
    // night and 43200 is day. Equal times also end here and give night for the whole day.
    return now < t1 || now >= t0 ? 1 : 0;
}

std::string TFuelPumpRegims::SwitchTimeText(int i) const {
    int32_t s = GetSwitchTime(i);
    if (s < 0 || s >= kDaySeconds) return {};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

int32_t SwitchTimeFromText(const std::string& text) {
    if (text.empty()) return -1;
    // Reads exactly two characters as a number. A lone digit as in "7:30" stops at the colon and
    // is refused, and the length test comes first so that from_chars stays inside the text.
    auto part = [&](size_t at, int32_t max) {
        if (at + 2 > text.size()) throw platform::EConvertError("'" + text + "' is not a valid time");
        int32_t v = 0;
        auto [p, ec] = std::from_chars(text.data() + at, text.data() + at + 2, v);
        if (ec != std::errc() || p != text.data() + at + 2 || v < 0 || v > max)
            throw platform::EConvertError("'" + text + "' is not a valid time");
        return v;
    };
    // Seconds may be left out ("hh:mm").
    int32_t h = part(0, 23), m = part(3, 59), s = text.size() > 5 ? part(6, 59) : 0;
    // The parts above have proved at least 5 characters, or 8 when there are more than 5, so both
    // colon positions exist. The size test still has to refuse longer texts. "22:30" gives 22 *
    // 3600 + 30 * 60 = 81000.
    if (text[2] != ':' || (text.size() > 5 && text[5] != ':') || (text.size() != 5 && text.size() != 8))
        throw platform::EConvertError("'" + text + "' is not a valid time");
    return h * 3600 + m * 60 + s;
}

void TSoundsList::Load(const platform::IniFile& ini) {
    // The error code form keeps a missing current folder from raising; folder_ is then empty and
    // relative names stay as written.
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    folder_ = ec ? std::string() : cwd;
    if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
    for (int n = 0; n < kSoundCount; ++n) names_[n] = ini.ReadString(kFuelSoundsSection, kSoundKeys[n], "");
}

std::string TSoundsList::File(int n) const {
    if (n < 0 || n >= kSoundCount || names_[n].empty()) return {};
    std::string name = names_[n];
    // Backslashes are turned before the test for an absolute name, so a name starting with either
    // slash is left without the folder.
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name.front() == '/') return name;
    return folder_ + name;
}

std::vector<std::string> ParseControllerCom(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    // The loop also runs with start equal to the size, which handles an empty text or a trailing
    // comma; the empty piece is dropped. "A, B,," gives "A" and "B".
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string piece = Trim(text.substr(start, comma - start));
        if (!piece.empty()) out.push_back(piece);
        start = comma + 1;
    }
    return out;
}

// Most keys fall back to the member's present value, so a second load without the key keeps what
// the first one read; PumpLogEnabled and LogCount fall back to fixed values instead.
void TFuelSettings::Load(const platform::IniFile& ini, TFuelFiscal& fiscal) {
    const char* s = kFuelControllerSection;
    SendControllerTimeout = ini.ReadInteger(s, "SendControllerTimeout", SendControllerTimeout);
    CmdExecuteTimeout = ini.ReadInteger(s, "CmdExecuteTimeout", CmdExecuteTimeout);
    ChannelsPerController = ini.ReadInteger(s, "ChannelsPerController", ChannelsPerController);
    LogEnabled = ini.ReadInteger(s, "LogEnabled", LogEnabled ? 1 : 0) != 0;
    ClearOrderAutoUnderflow = ReadLitres(ini, "ClearOrderAutoUnderflow", ClearOrderAutoUnderflow);
    ClearOrderAutoOverflow = ReadLitres(ini, "ClearOrderAutoOverflow", ClearOrderAutoOverflow);
    ClearOrderManualUnderflow = ReadLitres(ini, "ClearOrderManualUnderflow", ClearOrderManualUnderflow);
    ClearOrderManualOverflow = ReadLitres(ini, "ClearOrderManualOverflow", ClearOrderManualOverflow);
    MaxResumed = ini.ReadInteger(s, "MaxResumed", MaxResumed);
    if (MaxResumed < 1 || MaxResumed > 4) MaxResumed = 4;
    // The key name ends in a blank in the settings files in use.
    PumpLogEnabled = ini.ReadInteger(s, "PumpLogEnabled ", 0) != 0;
    LogCount = ini.ReadInteger(s, "LogCount", 10);
    AutomatOrderTimeout = ini.ReadInteger(s, "AutomatOrderTimeout", AutomatOrderTimeout);
    ControllerCom = ParseControllerCom(ini.ReadString(s, "ControllerCom", ""));
    RepeatPeriod = ini.ReadInteger(kFuelSoundsSection, "RepeatPeriod", RepeatPeriod);
    Sounds.Load(ini);

    FuelSettingsBlock block;
    fiscal.SetSettingsBlock(block.bytes, kFuelSettingsBlockSize);
    // Taken over after the device call has returned, so an exception there leaves the old regimes
    // in force, though the ini values above have already changed.
    block_ = block;
    DecodeBlock();
}

// Must follow each change of block_, since the regime queries read regims_. block_ keeps the raw
// bytes even where a time is decoded as unset.
void TFuelSettings::DecodeBlock() {
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < 2; ++i) {
            regims_[t].Regim[i].mode = block_.Mode(t, i);
            regims_[t].Regim[i].sounds = block_.Sounds(t, i);
            int32_t at = block_.SwitchTime(t, i);
            // A time the day does not have switches nothing.
            regims_[t].SwitchTime[i] = at >= 0 && at < kDaySeconds ? at : -1;
        }
    }
}

// Answers an index into Regim. The time of day matters for selector 2 alone.
uint8_t TFuelSettings::RegimIndexOf(int type, int selector, int32_t secondsOfDay) const {
    if (selector == 0) return 0;
    if (selector == 2) return Regims(type).RegimAt(secondsOfDay);
    return 1;
}

TFuelRegim TFuelSettings::RegimOf(int type, int selector, int32_t secondsOfDay) const {
    return Regims(type).Regim[RegimIndexOf(type, selector, secondsOfDay)];
}

void TFuelSettings::StoreRegims(const std::array<std::array<TRegimInput, 2>, 2>& input, TFuelFiscal& fiscal) {
    // Starting from a copy carries bytes 0..3 over, and a bad time text raises while block_ and
    // the device are still untouched.
    FuelSettingsBlock block = block_;
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < 2; ++i) {
            const TRegimInput& in = input[t][i];
            uint8_t sounds = 0;
            for (int k = 0; k < kSoundCount; ++k)
                if (in.sounds[k]) sounds |= uint8_t(1u << k);
            block.SetMode(t, i, in.mode);
            block.SetSounds(t, i, sounds);
            block.SetSwitchTime(t, i, SwitchTimeFromText(in.switchTime));
        }
    }
    // Raw bytes are compared: a stored time of 90000 is shown as empty text, comes back as -1 and
    // so counts as a change.
    if (block == block_) return;
    fiscal.GetSettingsBlock(block.bytes, kFuelSettingsBlockSize);
    block_ = block;
    DecodeBlock();
}

namespace {
// The static inside the function is built at the first call, so other static objects may use it
// whatever their construction order.
std::unique_ptr<TFuelSettings>& Instance() {
    static std::unique_ptr<TFuelSettings> instance;
    return instance;
}
}  // namespace

TFuelSettings& GetFuelSettings() {
    if (!Instance()) Instance() = std::make_unique<TFuelSettings>();
    return *Instance();
}

// References from GetFuelSettings are dead after this; the next call there makes a fresh object
// with the defaults, not the loaded values.
void FreeFuelSettings() { Instance().reset(); }

// Follows the wall clock, not the time elapsed since midnight, so switch times hold on days when
// the clocks change.
int32_t LocalSecondsOfDay() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

}  // namespace FuelSubsystem
