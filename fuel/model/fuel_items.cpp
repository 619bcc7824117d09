/*
 * Keeps in-memory copies of the station's fuels and tanks in step with the fiscal device, and
 * holds the totals of the nozzles. Load copies the device's figures into an item, Set and SetPrice
 * write to the device before touching the copy, and the getters hand out copies under the fuel
 * lock. Tank volumes are different: Invalidate marks them stale and the next read fetches them
 * again. Links between items are kept as numbers and resolved on each call, from nozzle to tank to
 * fuel.
 */
#include "fuel/model/fuel_items.h"

#include "base/catalogue/messages.h"
#include "base/logs/logs.h"
#include "receipt/receipt_fiscal.h"
#include "fuel/model/fuel_exception.h"
#include "fuel/model/fuel_lock.h"
#include "fuel/model/fuel_subsystem.h"
#include "fuel/model/pump.h"

namespace FuelSubsystem {

FuelException_UpdateResumedOverSale::FuelException_UpdateResumedOverSale()
    : FuelException(MessageText("Exception_FuelUpdateResumedOverSale")) {}
FuelException_ResumedNotFound::FuelException_ResumedNotFound()
    : FuelException(MessageText("Exception_ResumedNotFound")) {}
FuelException_OrderTooSmall::FuelException_OrderTooSmall()
    : FuelException(MessageText("Exception_FuelOrderTooSmall")) {}

namespace {
// When set, this takes precedence over the current receipt device; SetFuelFiscal(nullptr) returns
// to that device. The pointer is borrowed and is not deleted here.
TFuelFiscal* boundFiscal = nullptr;
}  // namespace

// The cast is repeated on each call and its result is not cached, so a change of the current
// receipt device is followed. The answer is null when there is no device or it does not implement
// TFuelFiscal.
TFuelFiscal* GetFuelFiscal() {
    if (boundFiscal) return boundFiscal;
    return dynamic_cast<TFuelFiscal*>(CurrentReceiptFiscal());
}

void SetFuelFiscal(TFuelFiscal* fiscal) { boundFiscal = fiscal; }

TFuelFiscal& FuelFiscal() {
    TFuelFiscal* fiscal = GetFuelFiscal();
    if (!fiscal) throw platform::Exception(MessageText("FiscalUnsupportedFeature_Fuel"));
    return *fiscal;
}

void LogFuelError(const std::string& source, const std::string& text) {
    ProgramLogs().WriteErrorLog(source, text, LogError);
}

// The read, the change and the write form one step under the lock; otherwise two threads changing
// different bits could each write back a word lacking the other's change. With the word at 5,
// clearing bit 1 writes 4, while setting bit 1 writes nothing because it is already there.
void TFuelSubsystemItem::SetFlag(uint16_t bits, bool set) {
    TFuelLockGuard guard;
    uint16_t old = GetFlags();
    uint16_t word = set ? uint16_t(old | bits) : uint16_t(old & ~bits);
    if (word != old) SetFlags(word);
}

// --- fuels -------------------------------------------------------------------

void TFuel::Load() {
    // The device is read before the lock is taken, so a slow answer does not hold up other
    // threads. If it raises, the fields keep their former values.
    TFuelFiscalFuel f = FuelFiscal().GetFuel(InterfaceIndex());
    TFuelLockGuard guard;
    name_ = f.name;
    price_.Assign(f.price);
    department_ = f.department;
    decimals_ = f.decimals;
    unit_ = f.unit;
    code_ = f.code;
}

uint16_t TFuel::GetFlags() { return FuelFiscal().GetFuelFlags(InterfaceIndex()); }
void TFuel::SetFlags(uint16_t flags) { FuelFiscal().SetFuelFlags(InterfaceIndex(), flags); }

void TFuel::Set(const std::string& name, int32_t department, int32_t decimals, const std::string& unit,
                const std::string& code) {
    TFuelLockGuard guard;
    if (name == name_ && department == department_ && decimals == decimals_ && unit == unit_ && code == code_)
        return;
    // The device goes first: if it raises, the copy still shows the old values, and a repeated Set
    // is not taken for an unchanged one and skipped.
    FuelFiscal().SetFuel(InterfaceIndex(), name, department, decimals, unit, code);
    name_ = name;
    department_ = department;
    decimals_ = decimals;
    unit_ = unit;
    code_ = code;
}

void TFuel::SetPrice(const TFuelPrice& price) {
    TFuelPrice scaled;
    // Comparing the raw values below needs both prices in the same form, so the incoming one is
    // first assigned into a TFuelPrice just as Load does.
    scaled.Assign(price);
    {
        // The controller threads read the price to work out filling sums.
        TFuelLockGuard guard;
        if (scaled.value == price_.value) return;
        FuelFiscal().SetFuelPrice(InterfaceIndex(), scaled);
        price_ = scaled;
    }
    // This guard is released before the pumps are told, and the new price is already stored by
    // then, so a pump that reads Price() while preparing its download gets the new figure.
    if (TFuelSubsystem* root = GetFuelSubsystem())
        for (TPump* pump : root->Pumps()) pump->SendPricesIfFuel(Number());
}

std::string TFuel::Name() const {
    TFuelLockGuard guard;
    return name_;
}
TFuelPrice TFuel::Price() const {
    TFuelLockGuard guard;
    return price_;
}
int32_t TFuel::Decimals() const {
    TFuelLockGuard guard;
    return decimals_;
}
int32_t TFuel::Department() const {
    TFuelLockGuard guard;
    return department_;
}
std::string TFuel::Unit() const {
    TFuelLockGuard guard;
    return unit_;
}
std::string TFuel::Code() const {
    TFuelLockGuard guard;
    return code_;
}

// --- tanks -------------------------------------------------------------------

void TTank::Load() {
    TFuelFiscalTank t = FuelFiscal().GetTank(InterfaceIndex());
    TFuelLockGuard guard;
    name_ = t.name;
    // The device's -1 for no fuel becomes number 0, which no list item has because numbers start
    // at 1; GetFuel then answers null.
    fuelNumber_ = FuelIndexToNumber(t.fuelIndex);
    minimum_ = t.minimum;
    maximum_ = t.maximum;
    rest_.FromDouble(t.rest);
    refilled_.FromDouble(t.refilled);
    reload_ = 0;
}

uint16_t TTank::GetFlags() { return FuelFiscal().GetTankFlags(InterfaceIndex()); }
void TTank::SetFlags(uint16_t flags) { FuelFiscal().SetTankFlags(InterfaceIndex(), flags); }

// Two separate marks serve two readers: Refresh clears reload_ once the figures are fetched, and
// TakeChanged clears changed_. With a single mark, whichever reader came first would hide the
// change from the other.
void TTank::Invalidate() {
    RaiseFlag(reload_);
    RaiseFlag(changed_);
}

void TTank::Refresh() {
    TFuelLockGuard guard;
    if (!reload_) return;
    try {
        TFuelFiscalTank t = FuelFiscal().GetTank(InterfaceIndex());
        // Both figures are converted into locals before either member is assigned, so a failure on
        // the way cannot leave a new rest beside an old refilled volume.
        TQuantity rest, refilled;
        rest.FromDouble(t.rest);
        refilled.FromDouble(t.refilled);
        rest_ = rest;
        refilled_ = refilled;
        reload_ = 0;
    } catch (const std::exception&) {
        // The figures stay as they were; the next access tries again.
    }
}

TQuantity TTank::GetRest() {
    TFuelLockGuard guard;
    // Refresh takes the fuel lock again, which works because the lock is re-entrant. Holding it
    // here as well keeps the figure from changing between the refresh and the copy. After a failed
    // read the last known rest is returned.
    Refresh();
    return rest_;
}

TQuantity TTank::GetRefilled() {
    TFuelLockGuard guard;
    Refresh();
    return refilled_;
}

TFuel* TTank::GetFuel() const {
    TFuelSubsystem* root = GetFuelSubsystem();
    return root ? FindFuelByNumber(root->Fuels(), FuelNumber()) : nullptr;
}

bool TTank::TakeChanged() { return TakeFlag(changed_) != 0; }

void TTank::Set(const std::string& name, int32_t fuelNumber, double minimum, double maximum) {
    TFuelLockGuard guard;
    // The limits are compared exactly, so even the smallest difference in a double causes a device
    // write.
    if (name == name_ && fuelNumber == fuelNumber_ && minimum == minimum_ && maximum == maximum_) return;
    FuelFiscal().SetTank(InterfaceIndex(), name, FuelNumberToIndex(fuelNumber), minimum, maximum);
    name_ = name;
    fuelNumber_ = fuelNumber;
    minimum_ = minimum;
    maximum_ = maximum;
}

std::string TTank::Name() const {
    TFuelLockGuard guard;
    return name_;
}
int32_t TTank::FuelNumber() const {
    TFuelLockGuard guard;
    return fuelNumber_;
}
double TTank::Minimum() const {
    TFuelLockGuard guard;
    return minimum_;
}
double TTank::Maximum() const {
    TFuelLockGuard guard;
    return maximum_;
}

// --- nozzles -----------------------------------------------------------------

void TNozzle::SetTotals(const TSumm& sum, const TQuantity& volume) {
    TFuelLockGuard guard;
    totalsSum_.Assign(sum);
    totalsVolume_.Assign(volume);
}

TSumm TNozzle::TotalsSum() const {
    TFuelLockGuard guard;
    return totalsSum_;
}

TQuantity TNozzle::TotalsVolume() const {
    TFuelLockGuard guard;
    return totalsVolume_;
}

TTank* TNozzle::GetTank() const {
    TFuelSubsystem* root = GetFuelSubsystem();
    return root ? root->Tanks().Find(tank_) : nullptr;
}

TFuel* TNozzle::GetFuel() const {
    // Null passes along the chain: no model, no such tank or no such fuel all give null, so
    // callers need one check.
    TTank* tank = GetTank();
    return tank ? tank->GetFuel() : nullptr;
}

// --- lists -------------------------------------------------------------------

int32_t TFuelsList::Capacity() { return FuelFiscal().GetFuelCount(); }
int32_t TTanksList::Capacity() { return FuelFiscal().GetTankCount(); }

TFuel* FindFuelByNumber(const TFuelsList& fuels, int32_t number) { return fuels.Find(number); }
TTank* FindTankByNumber(const TTanksList& tanks, int32_t number) { return tanks.Find(number); }

}  // namespace FuelSubsystem
