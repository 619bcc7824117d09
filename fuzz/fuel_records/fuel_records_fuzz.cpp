// Bytes the fuel station takes from outside: packed BCD numbers of the pump
// and automat replies, the 21-byte unpaid-filling records and the 28-byte
// settings block the fiscal device hands back. A BCD number either reads
// and packs back to the same bytes or is refused; a record's fields write
// back to the same image; any settings block decodes to regimes whose
// switch times lie within the day. Built with clang's libFuzzer; not part
// of the normal build.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuel/model/bcd.h"
#include "fuel/model/fuel_settings.h"
#include "fuel/model/resumed.h"
#include "platform/ini/ini.h"

namespace {

class BlockDevice : public TFuelFiscal {
public:
    explicit BlockDevice(const uint8_t* block) { std::memcpy(block_, block, sizeof block_); }
    void SetSettingsBlock(uint8_t* block, int32_t size) override {
        if (size != kFuelSettingsBlockSize) std::abort();
        std::memcpy(block, block_, sizeof block_);
    }

private:
    uint8_t block_[kFuelSettingsBlockSize];
};

void Bcd(const uint8_t* data, size_t size) {
    if (size < 1) return;
    const int decimals = data[0] % 4;
    const int count = static_cast<int>(size - 1 > 8 ? 8 : size - 1);
    const uint8_t* src = data + 1;
    TBaseFinance value = TBaseFinance::CreateWithDecimals(decimals);
    if (!FuelSubsystem::TryUnpackBcd(src, count, decimals, value)) {
        // Refused numbers are refused the same way by the raising form.
        try {
            FuelSubsystem::UnpackBcd(src, count, decimals);
            std::abort();
        } catch (const FuelSubsystem::EBcdError&) {
        }
        return;
    }
    if (value.value < 0) std::abort();
    uint8_t back[8] = {};
    FuelSubsystem::PackBcd(value, back, count, decimals);
    if (std::memcmp(back, src, static_cast<size_t>(count)) != 0) std::abort();
}

void Record(const uint8_t* data, size_t size) {
    if (size < kResumedFillingSize) return;
    FuelSubsystem::ResumedFillingRecord in;
    std::memcpy(in.bytes, data, kResumedFillingSize);
    FuelSubsystem::ResumedFillingRecord out;
    out.SetNozzles(in.OrderedNozzle(), in.DoneNozzle());
    out.SetOrderedVolume(in.OrderedVolume());
    out.SetDoneVolume(in.DoneVolume());
    out.SetOrderedSum(in.OrderedSum());
    out.SetDoneSum(in.DoneSum());
    out.SetTag(in.Tag());
    if (!(out == in)) std::abort();
    if (in.OrderedNozzle() < 0 || in.OrderedNozzle() > 15 || in.DoneNozzle() < 0 || in.DoneNozzle() > 15)
        std::abort();
}

void Block(const uint8_t* data, size_t size) {
    if (size < kFuelSettingsBlockSize) return;
    BlockDevice device(data);
    platform::IniFile ini("/nonexistent/Tapdesk.ini");
    FuelSubsystem::TFuelSettings settings;
    settings.Load(ini, device);
    for (int type = 0; type < 2; ++type) {
        const FuelSubsystem::TFuelPumpRegims& r = settings.Regims(type);
        for (int i = 0; i < 2; ++i) {
            int32_t t = r.GetSwitchTime(i);
            if (t < -1 || t >= 86400) std::abort();
            if ((t >= 0) != !r.SwitchTimeText(i).empty()) std::abort();
        }
        for (int32_t now : {0, 3600, 43200, 86399}) {
            uint8_t regim = r.RegimAt(now);
            if (regim > 1) std::abort();
        }
    }
    if (std::memcmp(settings.Block().bytes, data, kFuelSettingsBlockSize) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bcd(data, size);
    Record(data, size);
    Block(data, size);
    return 0;
}
