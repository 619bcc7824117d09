/*
 * Owns the fuel station's lists, its controller link and its sounds, and answers questions that
 * span several pumps. Load fills the lists once, settles kept receipts and then starts the link;
 * later calls refresh the settings alone. The tag methods decide over all pumps whether a
 * receipt's fillings may be let go, and release them once every check has passed. The sound
 * methods turn a pump's regime and the configured files into entries of the player. Work on the
 * pumps runs under TFuelLockGuard, which must be re-entrant because locked methods call each
 * other.
 */
#include "fuel/model/fuel_subsystem.h"

#include "receipt/receipt_fiscal.h"
#include "fuel/model/fuel_receipt.h"
#include "platform/ini/ini.h"

using namespace FuelSubsystem;

namespace {
// Not an owner: points at the object constructed last and is null again once that one is
// destroyed.
TFuelSubsystem* current = nullptr;
}

TFuelSubsystem* FuelSubsystem::GetFuelSubsystem() { return current; }

TFuelSubsystem::TFuelSubsystem(std::unique_ptr<TSoundPlayer> player) {
    settings_ = &GetFuelSettings();
    sounds_ = std::make_unique<TPlaySound>(player ? std::move(player) : CreateWavePlayer());
    sounds_->Resume();
    fuels_ = std::make_unique<TFuelsList>();
    tanks_ = std::make_unique<TTanksList>();
    pumps_ = std::make_unique<TPumpsList>();
    automats_ = std::make_unique<TPumpAutomatsList>();
    // Set last, so GetFuelSubsystem does not hand out this object while its members are still
    // being made.
    current = this;
}

TFuelSubsystem::~TFuelSubsystem() {
    // The link goes first, while the lists still exist.
    link_.reset();
    fuels_.reset();
    tanks_.reset();
    pumps_.reset();
    sounds_.reset();
    // Cleared before the shared settings object it points to is freed.
    settings_ = nullptr;
    FreeFuelSettings();
    automats_.reset();
    if (current == this) current = nullptr;
}

void TFuelSubsystem::Load(platform::IniFile& ini) {
    settings_->Load(ini, FuelFiscal());
    if (loaded_) return;
    {
        TFuelLockGuard guard;
        try {
            fuels_->Load();
            tanks_->Load();
            pumps_->Load();
            automats_->Load();
        } catch (...) {
            // The next load starts from empty lists rather than doubling
            // what this one read.
            automats_->Clear();
            pumps_->Clear();
            tanks_->Clear();
            fuels_->Clear();
            throw;
        }
    }
    // The fuel lines of a receipt the device closed just before the program
    // stopped are settled before any pump is polled.
    FuelSubsystem::SettleKeptFuelReceipts(*this, []() -> std::optional<int32_t> {
        TReceiptFiscal* device = CurrentReceiptFiscal();
        // No device, or one that raises, answers nothing; a guessed number could settle a receipt
        // that was not closed.
        if (!device) return std::nullopt;
        try {
            return device->GetNextCheckNumber();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
    if (link_) link_->Start();
    loaded_ = 1;
}

void TFuelSubsystem::InvalidateLists() {
    try {
        tanks_->InvalidateAll();
        pumps_->InvalidateAll();
        fuels_->InvalidateAll();
    } catch (...) {
    }
}

TQuantity TFuelSubsystem::GetTankUnpaidVolume(int32_t tankNumber) {
    TFuelLockGuard guard;
    TQuantity total;
    for (TPump* pump : *pumps_) {
        for (int place = 0; place < TResumedFillings::kSlots; ++place) {
            TResumedFillingItem* slot = pump->Fillings().GetSlot(place);
            if (!slot) continue;
            // One snapshot serves all the tests, so nozzle and volume belong to the same filling.
            // Slots with an ordered nozzle are orders and do not count; done volumes of 12500 and
            // 8000 from the tank give 20500.
            ResumedFillingRecord r = slot->Snapshot();
            if (r.IsEmpty() || r.OrderedNozzle() != 0) continue;
            TNozzle* nozzle = pump->GetNozzle(r.DoneNozzle());
            if (!nozzle || nozzle->TankNumber() != tankNumber) continue;
            TQuantity v;
            v.value = r.DoneVolume();
            total.Add(v);
        }
    }
    return total;
}

// Asks the other pumps whether they are done with the tag of this pump's order; the pump itself is
// left out. Without a current order there is nothing to wait for.
bool TFuelSubsystem::OrderTagSettled(TPump& pump) {
    TFuelLockGuard guard;
    if (!pump.Fillings().HasCurrentOrder()) return true;
    const int32_t tag = pump.Fillings().GetOrderTag();
    for (int i = pumps_->Count() - 1; i >= 0; --i) {
        TPump* other = pumps_->Get(i);
        if (other != &pump && !other->TagSettled(tag)) return false;
    }
    return true;
}

bool TFuelSubsystem::ReleaseSettledOrderTag(TPump& pump) {
    TFuelLockGuard guard;
    if (!pump.Fillings().HasCurrentOrder()) return true;
    if (!OrderTagSettled(pump)) return false;
    // Copied before the loop, which also reaches this pump, so each pump gets the same tag
    // whatever releasing does to the order.
    const int32_t tag = pump.Fillings().GetOrderTag();
    for (TPump* p : *pumps_) p->ReleaseTag(tag);
    return true;
}

// Checks everything before releasing anything, so a refusal leaves all pumps as they were. A tag
// that no slot carries passes.
bool TFuelSubsystem::ReleaseCheckFillings(int32_t tag) {
    TFuelLockGuard guard;
    for (TPump* pump : *pumps_)
        if (pump->Fillings().HasCurrentOrder() && pump->Fillings().GetOrderTag() == tag) return false;
    const int32_t under = settings_->ClearOrderManualUnderflow.value;
    const int32_t over = settings_->ClearOrderManualOverflow.value;
    for (TPump* pump : *pumps_) {
        for (int place = 0; place < TResumedFillings::kSlots; ++place) {
            TResumedFillingItem* slot = pump->Fillings().GetSlot(place);
            if (!slot) continue;
            ResumedFillingRecord r = slot->Snapshot();
            if (r.IsEmpty() || r.Tag() != tag) continue;
            int64_t ordered = r.OrderedVolume(), filled = r.DoneVolume();
            // A difference equal to the limit is refused. With under 500 and over 300, an order of
            // 20000 passes at 19600 filled but not at 19500 or 20300. The 64-bit values keep the
            // subtraction from overflowing.
            if (ordered - filled >= under || filled - ordered >= over) return false;
        }
    }
    for (TPump* pump : *pumps_) pump->ReleaseTag(tag);
    return true;
}

// Each call sound plays once for the whole station: one calling pump with the matching order state
// and the sound enabled in its regime is enough, and it stops when none is left.
void TFuelSubsystem::UpdateCallSounds() {
    TFuelLockGuard guard;
    for (int sound : {SoundAskFull, SoundAskOrder}) {
        const bool wantsOrder = sound == SoundAskOrder;
        bool found = false;
        for (int i = pumps_->Count() - 1; i >= 0 && !found; --i) {
            TPump* pump = pumps_->Get(i);
            found = pump->IsCalling() && pump->Fillings().HasCurrentOrder() == wantsOrder && PumpHasSound(*pump, sound);
        }
        if (found)
            PlaySoundIndex(sound, settings_->RepeatPeriod);
        else
            StopSoundIndex(sound);
    }
}

void TFuelSubsystem::PlaySound(const std::string& file, int32_t period) {
    if (!file.empty()) sounds_->Add(file, period);
}

void TFuelSubsystem::PlaySoundIndex(int n, int32_t period) { PlaySound(settings_->Sounds.File(n), period); }

// The player finds an entry by its file name, so this must resolve to the name that was added.
void TFuelSubsystem::StopSoundIndex(int n) {
    std::string file = settings_->Sounds.File(n);
    if (!file.empty()) sounds_->Remove(file);
}

bool TFuelSubsystem::PumpHasSound(const TPump& pump, int n) const {
    // The effective regime indexes Regim directly and so must be 0 or 1.
    TFuelRegim regim = settings_->Regims(pump.Type()).Regim[pump.GetEffectiveRegime()];
    return TFuelSettings::SoundTest(regim, n);
}

std::string TFuelSubsystem::PumpSoundFile(const TPump& pump, int n) const {
    return PumpHasSound(pump, n) ? settings_->Sounds.File(n) : std::string();
}

// A sound switched off in the pump's regime gives an empty name, which PlaySound ignores.
void TFuelSubsystem::PlayPumpSound(const TPump& pump, int n, int32_t period) {
    PlaySound(PumpSoundFile(pump, n), period);
}
