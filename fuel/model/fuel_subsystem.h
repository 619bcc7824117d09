#pragma once
// The fuel model's root: fuels, tanks, pumps and automats of the station,
// the pump controller link, the fuel settings and the sound queue. One per
// program, made by the controller when the fiscal device has the fuel view.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fuel/model/fuel_items.h"
#include "fuel/model/fuel_lock.h"
#include "fuel/model/fuel_settings.h"
#include "fuel/model/play_sound.h"
#include "fuel/model/pump.h"

namespace platform {
class IniFile;
}
class TZirAutomat;
class TZirAutomatOrders;
class TZirAutomatJournal;

class TFuelSubsystem {
public:
    // The sound player defaults to Qt Multimedia.
    explicit TFuelSubsystem(std::unique_ptr<FuelSubsystem::TSoundPlayer> player = nullptr);
    virtual ~TFuelSubsystem();
    TFuelSubsystem(const TFuelSubsystem&) = delete;
    TFuelSubsystem& operator=(const TFuelSubsystem&) = delete;

    // Reads the fuel settings (every call); the first call that succeeds
    // loads the lists under the fuel lock and starts the link.
    virtual void Load(platform::IniFile& ini);
    bool Loaded() const { return loaded_ != 0; }
    // After a Z report: every tank re-reads its figures at next use.
    void InvalidateLists();
    TQuantity GetTankUnpaidVolume(int32_t tankNumber);

    // Whether the tag of the pump's current order is settled on every other
    // pump (true without an order); ReleaseSettledOrderTag then releases it
    // on all of them.
    bool OrderTagSettled(FuelSubsystem::TPump& pump);
    bool ReleaseSettledOrderTag(FuelSubsystem::TPump& pump);
    bool ReleaseCheckFillings(int32_t tag);
    void UpdateCallSounds();

    void PlaySound(const std::string& file, int32_t period);
    void PlaySoundIndex(int n, int32_t period);
    void StopSoundIndex(int n);
    bool PumpHasSound(const FuelSubsystem::TPump& pump, int n) const;
    std::string PumpSoundFile(const FuelSubsystem::TPump& pump, int n) const;
    void PlayPumpSound(const FuelSubsystem::TPump& pump, int n, int32_t period);

    FuelSubsystem::TFuelsList& Fuels() { return *fuels_; }
    FuelSubsystem::TTanksList& Tanks() { return *tanks_; }
    FuelSubsystem::TPumpsList& Pumps() { return *pumps_; }
    FuelSubsystem::TPumpAutomatsList& Automats() { return *automats_; }
    FuelSubsystem::TFuelSettings& Settings() { return *settings_; }
    FuelSubsystem::TPlaySound& Sounds() { return *sounds_; }

    // The pump controller link; none until it is bound.
    void SetLink(std::unique_ptr<FuelSubsystem::TFuelLink> link) { link_ = std::move(link); }
    FuelSubsystem::TFuelLink* Link() const { return link_.get(); }

    // Tables of the automats and of the automat orders. The controller binds
    // the data access's tables here when it makes the model; while they are
    // null no automat is loaded and automat orders are kept in memory only.
    TZirAutomat* AutomatTable = nullptr;
    TZirAutomatOrders* AutomatOrdersTable = nullptr;
    TZirAutomatJournal* AutomatJournalTable = nullptr;

    // The folder where the station keeps what it is in the middle of, so that
    // a program stopped anywhere finishes it at its next start
    // (fuel/model/kept_file.h). The controller binds the data folder; without
    // it nothing is kept on disk.
    std::function<std::string()> KeepFolder;

    // Clocks: the millisecond tick of automat orders and the second of the
    // local day that picks day or night regimes.
    FuelSubsystem::TTickClock TickClock = FuelSubsystem::MonotonicMs;
    std::function<int32_t()> SecondsOfDay = FuelSubsystem::LocalSecondsOfDay;

private:
    std::unique_ptr<FuelSubsystem::TPumpAutomatsList> automats_;
    std::unique_ptr<FuelSubsystem::TFuelsList> fuels_;
    std::unique_ptr<FuelSubsystem::TTanksList> tanks_;
    std::unique_ptr<FuelSubsystem::TPumpsList> pumps_;
    std::unique_ptr<FuelSubsystem::TFuelLink> link_;
    FuelSubsystem::TFuelSettings* settings_;
    std::unique_ptr<FuelSubsystem::TPlaySound> sounds_;
    uint8_t loaded_ = 0;
};

namespace FuelSubsystem {
// The fuel view: the one bound with SetFuelFiscal, else the program's fiscal
// device when it has one. Null without either.
TFuelFiscal* GetFuelFiscal();
void SetFuelFiscal(TFuelFiscal* fiscal);
// The model of the program: the TFuelSubsystem alive now, or null.
TFuelSubsystem* GetFuelSubsystem();
}  // namespace FuelSubsystem
