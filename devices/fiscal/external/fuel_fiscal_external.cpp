/*
 * Works a fiscal driver's fuel view for the station: reads and sets fuels, tanks and pumps, prints
 * tank reports, and wraps the fuel steps around a receipt close. Fuel() supplies the checked view,
 * and a non-zero driver result is raised through CheckResult; names and tank or fuel indexes are
 * cleaned by FuelDriverAnswers before they reach the caller. Quantity changes, automat sales and
 * the driver's receipt close share the tanks_ lock. CloseCheck depends on its order: validate,
 * keep the fuel lines, close, settle, drop the kept record, then release the pumps.
 */
#include "devices/fiscal/external/fuel_fiscal_external.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "base/catalogue/messages.h"
#include "base/dialogs/dialogs.h"
#include "base/logs/logs.h"
#include "fuel/model/fuel_receipt.h"
#include "fuel/model/fuel_subsystem.h"
#include "receipt/check.h"

namespace {

// A view whose table has a gap is no view: the gap would be found only when
// its call comes, in the middle of a sale.
bool HasEveryOperation(const TFuelFiscalInterfaceTable* table) {
    if (table == nullptr) return false;
    // Treats the table as a plain row of pointers, so the struct may hold function pointers only;
    // any other field would upset the slot count or be tested as a pointer.
    constexpr size_t Slots = sizeof(TFuelFiscalInterfaceTable) / sizeof(void*);
    void* entries[Slots];
    // Copied out rather than read through a cast, because a struct of function pointers may not be
    // accessed as an array of void*.
    std::memcpy(entries, table, sizeof entries);
    for (void* entry : entries)
        if (entry == nullptr) return false;
    return true;
}

// Serves prices, quantities and sums alike, as the driver's table takes plain doubles for all of
// them.
double Money(const TBaseFinance& amount) { return static_cast<double>(amount.AsFloat()); }

}  // namespace

std::string FuelDriverAnswers::Text(const char* buffer) { return FixedTextToString(buffer, FISCALDRV_FUEL_TEXT); }

// The model numbers items index + 1: the largest index has no number.
int32_t FuelDriverAnswers::Index(int32_t index) { return index < 0 || index == INT32_MAX ? -1 : index; }

// The price comes in as a double and is turned into the model's own price type here; department
// and decimals pass unchecked.
TFuelFiscalFuel FuelDriverAnswers::Fuel(const char* name, double price, int32_t department, int32_t decimals,
                                        const char* unit, const char* code) {
    TFuelFiscalFuel fuel;
    fuel.name = Text(name);
    fuel.unit = Text(unit);
    fuel.code = Text(code);
    fuel.department = department;
    fuel.decimals = decimals;
    fuel.price.FromDouble(price);
    return fuel;
}

// Only the fuel index is normalised: -5 or INT32_MAX both become -1, while 0 stays the first fuel.
// Limits and volumes pass as the driver gave them.
TFuelFiscalTank FuelDriverAnswers::Tank(const char* name, int32_t fuelIndex, double minimum, double maximum,
                                        double rest, double refilled) {
    TFuelFiscalTank tank;
    tank.name = Text(name);
    tank.fuelIndex = Index(fuelIndex);
    tank.minimum = minimum;
    tank.maximum = maximum;
    tank.rest = rest;
    tank.refilled = refilled;
    return tank;
}

// tankIndexes must point to at least as many entries as the result's own array holds. Each one is
// normalised, so 0, 3, -7 becomes 0, 3, -1.
TFuelFiscalPump FuelDriverAnswers::Pump(int32_t decimals, int32_t channel, double minimumOrder, double maximumOrder,
                                        uint8_t type, uint8_t selector, const int32_t* tankIndexes) {
    TFuelFiscalPump pump;
    pump.decimals = decimals;
    pump.channel = channel;
    pump.minimumOrder = minimumOrder;
    pump.maximumOrder = maximumOrder;
    pump.type = type;
    pump.selector = selector;
    for (size_t i = 0; i < pump.tankIndexes.size(); ++i) pump.tankIndexes[i] = Index(tankIndexes[i]);
    return pump;
}

TFiscal* MakeFuelFiscalExternal() { return new TFuelFiscalExternal(); }

// Driver() comes first so that an unbound driver raises its own error, "IllegalFiskmod", and the
// fuel message is left for a bound driver whose view is absent or incomplete.
TFuelFiscalInterface* TFuelFiscalExternal::Fuel() {
    Driver();
    TFuelFiscalInterface* view = FuelView();
    if (view == nullptr || !HasEveryOperation(view->table))
        throw platform::Exception(MessageText("FiscalUnsupportedFeature_Fuel"));
    return view;
}

// Number and time are taken independently: a reply with only one of them valid leaves the other
// receipt field as it was.
void TFuelFiscalExternal::CopyReply(const FiscalReplyRecord& reply) {
    TCheck& check = Host().Check();
    const FiscalReplyRecord r = reply;
    if (r.numberValid) check.head->number.value = r.number;
    if (r.timeValid) check.head->dateTime = r.time;
}

// ---------------------------------------------------------------------------
// Fuels, tanks, pumps

TFuelFiscalFuel TFuelFiscalExternal::GetFuel(int32_t index) {
    // One byte more than the driver fills: a full text has no terminator.
    char name[FISCALDRV_FUEL_TEXT + 1] = {}, unit[FISCALDRV_FUEL_TEXT + 1] = {}, code[FISCALDRV_FUEL_TEXT + 1] = {};
    double price = 0;
    // These values stand when the driver answers 0 without filling a field, so nothing
    // uninitialised is handed on.
    int32_t department = 1, decimals = 3;
    CheckResult(FuelOps().GetFuel(Fuel(), index, name, &price, &department, &decimals, unit, code));
    return FuelDriverAnswers::Fuel(name, price, department, decimals, unit, code);
}

// Carries no price; that goes to the driver separately through SetFuelPrice.
void TFuelFiscalExternal::SetFuel(int32_t index, const std::string& name, int32_t department, int32_t decimals,
                                  const std::string& unit, const std::string& code) {
    CheckResult(FuelOps().SetFuel(Fuel(), index, name.c_str(), department, decimals, unit.c_str(), code.c_str()));
}

void TFuelFiscalExternal::SetFuelPrice(int32_t index, const TFuelPrice& price) {
    CheckResult(FuelOps().SetFuelPrice(Fuel(), index, Money(price)));
}

TFuelFiscalTank TFuelFiscalExternal::GetTank(int32_t index) {
    char name[FISCALDRV_FUEL_TEXT + 1] = {};
    // Starts at -1, not 0, since 0 would name the first fuel if the driver left the field alone.
    int32_t fuel = -1;
    double minimum = 0, maximum = 0, rest = 0, refilled = 0;
    CheckResult(FuelOps().GetTank(Fuel(), index, name, &fuel, &minimum, &maximum, &rest, &refilled));
    return FuelDriverAnswers::Tank(name, fuel, minimum, maximum, rest, refilled);
}

void TFuelFiscalExternal::SetTank(int32_t index, const std::string& name, int32_t fuelIndex, double minimum,
                                  double maximum) {
    CheckResult(FuelOps().SetTank(Fuel(), index, name.c_str(), fuelIndex, minimum, maximum));
}

TFuelFiscalPump TFuelFiscalExternal::GetPump(int32_t index) {
    // All eight nozzles are spelled out as -1: an element left out of the list would become 0,
    // which is a real tank index.
    int32_t decimals = 3, channel = 0, tanks[FISCALDRV_NOZZLES] = {-1, -1, -1, -1, -1, -1, -1, -1};
    double minimumOrder = 0, maximumOrder = 0;
    uint8_t type = 0, selector = 2;
    CheckResult(FuelOps().GetPump(Fuel(), index, &decimals, &channel, &minimumOrder, &maximumOrder, &type, &selector,
                                  tanks));
    return FuelDriverAnswers::Pump(decimals, channel, minimumOrder, maximumOrder, type, selector, tanks);
}

// The indexes go to the driver as they are; unlike in GetPump, nothing is normalised on the way
// out.
void TFuelFiscalExternal::SetPumpNozzles(int32_t index, int32_t decimals, const std::array<int32_t, 8>& tankIndexes) {
    CheckResult(FuelOps().SetPumpNozzles(Fuel(), index, decimals, tankIndexes.data()));
}

void TFuelFiscalExternal::SetPumpLimits(int32_t index, int32_t channel, double minimumOrder, double maximumOrder,
                                        uint8_t type, uint8_t selector) {
    CheckResult(FuelOps().SetPumpLimits(Fuel(), index, channel, minimumOrder, maximumOrder, type, selector));
}

void TFuelFiscalExternal::SetResumedFilling(int32_t pumpIndex, int32_t place, const uint8_t* record, int32_t size) {
    CheckResult(FuelOps().SetResumedFilling(Fuel(), pumpIndex, place, record, size));
}

// The driver fills the caller's buffer directly, so record must have room for size bytes.
void TFuelFiscalExternal::GetResumedFilling(int32_t pumpIndex, int32_t place, uint8_t* record, int32_t size) {
    CheckResult(FuelOps().GetResumedFilling(Fuel(), pumpIndex, place, record, size));
}

void TFuelFiscalExternal::SetPumpNozzle(int32_t pumpIndex, int32_t nozzleIndex) {
    CheckResult(FuelOps().SetPumpNozzle(Fuel(), pumpIndex, nozzleIndex));
}

int32_t TFuelFiscalExternal::GetPumpNozzle(int32_t pumpIndex) {
    int32_t nozzle = 0;
    CheckResult(FuelOps().GetPumpNozzle(Fuel(), pumpIndex, &nozzle));
    return nozzle;
}

void TFuelFiscalExternal::CloseFilling(int32_t pumpIndex) { CheckResult(FuelOps().CloseFilling(Fuel(), pumpIndex)); }

// Takes the tank's number, not its index as the other tank calls do. The tank is looked up in the
// model first, so an unknown number, or no fuel subsystem, raises before the driver is touched.
void TFuelFiscalExternal::ChangeTankQuantity(int32_t tankNumber, double litres) {
    TFuelSubsystem* model = FuelSubsystem::GetFuelSubsystem();
    FuelSubsystem::TTank* tank = model ? FuelSubsystem::FindTankByNumber(model->Tanks(), tankNumber) : nullptr;
    if (tank == nullptr) throw FuelFiscalException_TankNotFound();
    FiscalReplyRecord reply;
    // With the valid flags at zero, a driver that writes no reply changes nothing in the receipt.
    std::memset(&reply, 0, sizeof reply);
    int32_t result = 0;
    {
        // Held for the driver call alone; the result is checked after the block, so an error is
        // raised with the lock already released.
        std::lock_guard<std::recursive_mutex> still(tanks_);
        result = FuelOps().ChangeTankQuantity(Fuel(), FuelSubsystem::TankNumberToIndex(tankNumber), litres, &reply);
    }
    CheckResult(result);
    CopyReply(reply);
    // Reached only after the driver accepted the change; a refused one leaves the model's tank
    // untouched.
    tank->Invalidate();
}

void TFuelFiscalExternal::AdjustNozzleVolume(int32_t pumpIndex, int32_t nozzleIndex, double litres) {
    std::lock_guard<std::recursive_mutex> still(tanks_);
    CheckResult(FuelOps().AdjustNozzleVolume(Fuel(), pumpIndex, nozzleIndex, litres));
}

// The driver only reads the block here, whereas SetSettingsBlock lends it a writable one.
void TFuelFiscalExternal::GetSettingsBlock(const uint8_t* block, int32_t size) {
    CheckResult(FuelOps().GetSettingsBlock(Fuel(), block, size));
}

void TFuelFiscalExternal::SetSettingsBlock(uint8_t* block, int32_t size) {
    CheckResult(FuelOps().SetSettingsBlock(Fuel(), block, size));
}

// The driver's number and time for this printout are written into the current receipt.
void TFuelFiscalExternal::PrintTanks() {
    FiscalReplyRecord reply;
    std::memset(&reply, 0, sizeof reply);
    CheckResult(FuelOps().PrintTanks(Fuel(), &reply));
    CopyReply(reply);
}

void TFuelFiscalExternal::SetPumpFlags(int32_t index, uint16_t flags) {
    CheckResult(FuelOps().SetPumpFlags(Fuel(), index, flags));
}

uint16_t TFuelFiscalExternal::GetPumpFlags(int32_t index) {
    uint16_t flags = 0;
    CheckResult(FuelOps().GetPumpFlags(Fuel(), index, &flags));
    return flags;
}

void TFuelFiscalExternal::SetTankFlags(int32_t index, uint16_t flags) {
    CheckResult(FuelOps().SetTankFlags(Fuel(), index, flags));
}

uint16_t TFuelFiscalExternal::GetTankFlags(int32_t index) {
    uint16_t flags = 0;
    CheckResult(FuelOps().GetTankFlags(Fuel(), index, &flags));
    return flags;
}

void TFuelFiscalExternal::SetFuelFlags(int32_t index, uint16_t flags) {
    CheckResult(FuelOps().SetFuelFlags(Fuel(), index, flags));
}

uint16_t TFuelFiscalExternal::GetFuelFlags(int32_t index) {
    uint16_t flags = 0;
    CheckResult(FuelOps().GetFuelFlags(Fuel(), index, &flags));
    return flags;
}

void TFuelFiscalExternal::TankReport(bool full, int32_t fromNumber, int32_t toNumber, platform::TDateTime* fromDate,
                                     platform::TDateTime* toDate) {
    TFuelFiscalInterface* view = Fuel();
    const TFuelFiscalInterfaceTable& ops = *view->table;
    // The whole part of the date is the day, so 45000.5 selects the report by dates, while 0.75, a
    // time without a day, or a null pointer selects the report by numbers.
    if (fromDate != nullptr && std::trunc(*fromDate) != 0) {
        // A missing end date is passed as 0.0 and left to the driver to interpret.
        const double to = toDate ? *toDate : 0.0;
        CheckResult((full ? ops.FullTankReportByDates : ops.ShortTankReportByDates)(view, *fromDate, to));
    } else {
        CheckResult((full ? ops.FullTankReportByNumbers : ops.ShortTankReportByNumbers)(view, fromNumber, toNumber));
    }
}

void TFuelFiscalExternal::AutomatSale(int32_t pumpIndex, int32_t nozzleIndex, const TQuantity& quantity,
                                      const TSumm& sum, int32_t kind, double discount, int32_t payKind) {
    // The lock stays held while the result is checked; if that raises, unwinding frees it.
    std::lock_guard<std::recursive_mutex> still(tanks_);
    CheckResult(FuelOps().AutomatSale(Fuel(), pumpIndex, nozzleIndex, Money(quantity), Money(sum), kind, discount,
                                      payKind));
}

// The mutex is recursive, so a step may itself call ChangeTankQuantity or AutomatSale on this
// thread without blocking on itself.
void TFuelFiscalExternal::WithTanksStill(const std::function<void()>& step) {
    std::lock_guard<std::recursive_mutex> still(tanks_);
    step();
}

// Covers just the driver's close handed in by the base class, not the validation or the settling
// that CloseCheck does around it.
void TFuelFiscalExternal::AroundDriverClose(const std::function<void()>& close) {
    std::lock_guard<std::recursive_mutex> still(tanks_);
    close();
}

// The four counts are the driver's direct return values, not result codes, so they must not go
// through CheckResult: a count of 3 would be raised as an error.
int32_t TFuelFiscalExternal::GetFuelCount() { return FuelOps().GetFuelCount(Fuel()); }
int32_t TFuelFiscalExternal::GetTankCount() { return FuelOps().GetTankCount(Fuel()); }
int32_t TFuelFiscalExternal::GetPumpCount() { return FuelOps().GetPumpCount(Fuel()); }
int32_t TFuelFiscalExternal::GetCount() { return FuelOps().GetCount(Fuel()); }

// ---------------------------------------------------------------------------
// Around the receipt close and the Z report

void TFuelFiscalExternal::CloseCheck() {
    // Holds the receipt number once its lines are kept; 0 means nothing was kept and the drops
    // below are skipped.
    int32_t kept = 0;
    if (TFuelSubsystem* model = FuelSubsystem::GetFuelSubsystem()) {
        // Runs before anything is kept or sent, so a refusal here leaves nothing to undo.
        ValidateFuelCheck();
        // What the lines will do to the pumps is on disk before the close:
        // a program stopped after the close settles them at its next start.
        const int32_t number = GetNextCheckNumber();
        if (FuelSubsystem::KeepFuelReceipt(*model, Host().Check(), number)) kept = number;
    }
    try {
        TFiscalExternal::CloseCheck();
    } catch (...) {
        // The receipt did not close, so its record must go, or the next start would settle fuel
        // for a sale that never happened.
        if (kept) FuelSubsystem::DropKeptFuelReceipt(kept);
        throw;
    }
    TFuelSubsystem* model = FuelSubsystem::GetFuelSubsystem();
    if (!model) return;
    // The receipt is fiscalised now: a booking that fails is told, not
    // raised, or the payment flow would take the receipt for unclosed and
    // neither store it nor let it go.
    std::string failed;
    try {
        SettleFuelLines();
    } catch (const std::exception& e) {
        failed = e.what();
        ProgramLogs().WriteErrorLog("TFuelFiscalExternal::SettleFuelLines", failed, LogError);
    }
    // Settled, or told: the start does not try it again.
    if (kept) FuelSubsystem::DropKeptFuelReceipt(kept);
    // Shown after the record is dropped, so a program stopped while the message is open does not
    // settle the lines again.
    if (!failed.empty()) ShowError(failed);
    // Forced: every pump's operator reservation ends with the receipt.
    FuelSubsystem::TPumpsList& pumps = model->Pumps();
    // Counts down from the last pump, reading the count once; an empty list starts at -1 and
    // releases nothing.
    for (int i = pumps.Count() - 1; i >= 0; --i) pumps.Get(i)->ReleaseOrder(1);
}

// Never answers false: Fuel() raises when the view cannot be used.
bool TFuelFiscalExternal::IsFuelSupported() {
    Fuel();
    return true;
}

// Does nothing at a station without a fuel subsystem.
void TFuelFiscalExternal::AfterZReport() {
    if (TFuelSubsystem* model = FuelSubsystem::GetFuelSubsystem()) model->InvalidateLists();
}

void TFuelFiscalExternal::ValidateFuelCheck() {
    if (TFuelSubsystem* model = FuelSubsystem::GetFuelSubsystem())
        FuelSubsystem::ValidateFuelCheck(*model, Host().Check());
}

// ShowConfirm is handed over so that the settling can put a question to the operator. CloseCheck
// catches what this raises.
void TFuelFiscalExternal::SettleFuelLines() {
    if (TFuelSubsystem* model = FuelSubsystem::GetFuelSubsystem())
        FuelSubsystem::SettleFuelLines(*model, Host().Check(), ShowConfirm);
}
