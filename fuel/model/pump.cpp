/*
 * Holds the live state of pumps and automats and turns requests into fiscal device calls or queued
 * link commands. Controller reports enter through the status objects, which compare old and new
 * values and raise flags that readers take and clear. Orders are reserved by a source, placed
 * through the pump's fillings, and released by the same source. The fuel lock guards the shared
 * fields and is taken again in nested calls, so it must be re-entrant. Waiting for a command's
 * answer must happen without that lock, since the answer's callback needs it.
 */
#include "fuel/model/pump.h"

#include <condition_variable>
#include <mutex>

#include "data/tables/automat.h"
#include "fuel/model/fuel_exception.h"
#include "fuel/model/fuel_lock.h"
#include "fuel/model/fuel_subsystem.h"
#include "platform/datetime/datetime.h"

namespace FuelSubsystem {

// --- status ------------------------------------------------------------------

void TPumpStatus::Update(uint8_t state, int32_t nozzle, const TQuantity& volume, const TSumm& sum) {
    // Set under the lock but acted on after it is released, because SetCallingFlag goes on to
    // update the sounds.
    bool clearCalling = false;
    {
        TFuelLockGuard guard;
        const uint8_t oldState = state_, oldUp = nozzleUp_;
        const int32_t oldError = errorCode_, oldNozzle = nozzle_, oldVolume = volume_.value, oldSum = sum_.value;

        state_ = state;
        errorCode_ = 0;
        nozzle_ = nozzle;
        if (state == PumpNozzleUp || state == PumpFilling) {
            nozzleUp_ = 1;
        } else {
            nozzleUp_ = 0;
            // A finished filling keeps its nozzle although it is hung up, so its volume and sum
            // can still be matched to a fuel. Other states with the nozzle down forget it.
            if (state != PumpFinished) nozzle_ = -1;
        }
        // When the report names no nozzle during or after a filling, the one recorded in the
        // fiscal device is used.
        if (nozzle_ <= 0 && (state == PumpFilling || state == PumpFinished)) nozzle_ = pump_.GetNozzleInUse();
        if (nozzle_ > 0) {
            TQuantity v;
            v.Assign(volume);
            TSumm s;
            s.Assign(sum);
            // A volume reported without a sum is priced here: 10 litres at 50.00 give 500.00. A
            // sum that was reported is left as it is.
            if (v.value != 0 && s.value == 0)
                if (TFuel* fuel = pump_.GetNozzleFuel(nozzle_)) s = TBaseFinance::Multiply(fuel->Price(), v);
            volume_ = v;
            sum_ = s;
        } else {
            volume_ = TQuantity();
            sum_ = TSumm();
        }
        if (oldState != state_ || oldError != errorCode_ || oldNozzle != nozzle_ || oldUp != nozzleUp_ ||
            oldVolume != volume_.value || oldSum != sum_.value) {
            changed_ = 1;
            nozzleEvent_ = 1;
            // Only a report that changes something can end a call, and only when the state is no
            // longer nozzle up.
            clearCalling = state_ != PumpNozzleUp;
        }
    }
    if (clearCalling) pump_.SetCallingFlag(0);
}

void TPumpStatus::SetCallStatus(uint8_t value) {
    TFuelLockGuard guard;
    if (value == callStatus_) return;
    callStatus_ = value;
    callStatusChanged_ = 1;
}

void TPumpStatus::SetLinkError(int32_t code) {
    // The same error repeated does not raise changed_ again.
    if (state_ == PumpError && errorCode_ == code) return;
    errorCode_ = code;
    state_ = PumpError;
    changed_ = 1;
}

// Leaves changed_ alone, but the next Update compares against this state. A report of the same
// state as before the command therefore still counts as a change and raises a nozzle event.
void TPumpStatus::MarkCommandSent() { state_ = PumpCommandSent; }

bool TPumpStatus::HasNozzle() const {
    TFuelLockGuard guard;
    return nozzle_ > 0;
}

// Asks the fiscal device for the nozzle, not the nozzle_ field of the last report, so it can
// differ from HasNozzle.
bool TPumpStatus::InterfaceHasNozzle() const { return const_cast<TPump&>(pump_).GetNozzleInUse() > 0; }

TFuel* TPumpStatus::GetActiveFuel() const {
    TFuelLockGuard guard;
    return nozzle_ > 0 ? pump_.GetNozzleFuel(nozzle_) : nullptr;
}

bool TPumpStatus::TakeChanged() {
    TFuelLockGuard guard;
    // Both flags are read and cleared under one lock, so a change arriving meanwhile is kept for
    // the next call; several changes between two calls are told as one.
    bool any = changed_ || callStatusChanged_;
    changed_ = 0;
    callStatusChanged_ = 0;
    return any;
}

bool TPumpStatus::TakeNozzleEvent() { return TakeFlag(nozzleEvent_) != 0; }
void TPumpStatus::RaiseNozzleEvent() { RaiseFlag(nozzleEvent_); }

TPumpStatusSnapshot TPumpStatus::Snapshot() const {
    TFuelLockGuard guard;
    TPumpStatusSnapshot s;
    s.state = state_;
    s.callStatus = callStatus_;
    s.nozzleUp = nozzleUp_;
    s.nozzle = nozzle_;
    s.volume = volume_;
    s.sum = sum_;
    s.errorCode = errorCode_;
    return s;
}

uint8_t TPumpStatus::State() const {
    TFuelLockGuard guard;
    return state_;
}
uint8_t TPumpStatus::CallStatus() const {
    TFuelLockGuard guard;
    return callStatus_;
}
int32_t TPumpStatus::Nozzle() const {
    TFuelLockGuard guard;
    return nozzle_;
}

// --- pump --------------------------------------------------------------------

TPump::TPump(int32_t number) : TFuelSubsystemItem(number), fillings_(*this), status_(*this) {
    maximumOrder_.FromInt(900);
}

TPump::~TPump() = default;

void TPump::Load() {
    // The device is read before the lock is taken, so other threads are not held up by this call.
    TFuelFiscalPump p = FuelFiscal().GetPump(InterfaceIndex());
    {
        TFuelLockGuard guard;
        decimals_ = p.decimals;
        channel_ = p.channel;
        minimumOrder_.FromDouble(p.minimumOrder);
        maximumOrder_.FromDouble(p.maximumOrder);
        // Values out of range are replaced: type 3 becomes 0, and selector 7 becomes 2, which
        // makes GetEffectiveRegime go by the clock.
        type_ = p.type > 1 ? 0 : p.type;
        selector_ = p.selector > 2 ? 2 : p.selector;
        for (int i = 0; i < 8; ++i) tanks_[i] = TankIndexToNumber(p.tankIndexes[i]);
        RebuildNozzles();
    }
    // Fillings are loaded once only; calling Load again refreshes the configuration and leaves
    // them untouched.
    if (!fillings_.IsLoaded()) fillings_.Load(Number());
}

void TPump::Reset() {
    TFuelSubsystemItem::Reset();
    fillings_.Reset(Number());
    CloseFilling();
}

// A pump counts as defined as soon as one of its eight nozzle places has a tank.
bool TPump::IsDefined() const {
    for (int32_t t : tanks_)
        if (t != 0) return true;
    return false;
}

uint16_t TPump::GetFlags() { return FuelFiscal().GetPumpFlags(InterfaceIndex()); }
void TPump::SetFlags(uint16_t flags) { FuelFiscal().SetPumpFlags(InterfaceIndex(), flags); }

void TPump::SetNozzles(int32_t decimals, const std::array<int32_t, 8>& tanks) {
    TFuelLockGuard guard;
    if (decimals == decimals_ && tanks == tanks_) return;
    std::array<int32_t, 8> indexes;
    for (int i = 0; i < 8; ++i) indexes[i] = TankNumberToIndex(tanks[i]);
    // The device is written first: if it raises, the fields still hold the old values and the next
    // call does not mistake the new ones for unchanged.
    FuelFiscal().SetPumpNozzles(InterfaceIndex(), decimals, indexes);
    decimals_ = decimals;
    tanks_ = tanks;
    RebuildNozzles();
}

void TPump::SetLimits(int32_t channel, const TQuantity& minimum, const TQuantity& maximum, uint8_t type,
                      uint8_t selector) {
    TFuelLockGuard guard;
    TQuantity mn, mx;
    mn.Assign(minimum);
    mx.Assign(maximum);
    if (channel == channel_ && mn.value == minimumOrder_.value && mx.value == maximumOrder_.value &&
        type == type_ && selector == selector_)
        return;
    // As in SetNozzles, the device comes before the fields, so a failed write leaves the model as
    // it was.
    FuelFiscal().SetPumpLimits(InterfaceIndex(), channel, static_cast<double>(mn.AsFloat()),
                               static_cast<double>(mx.AsFloat()), type, selector);
    channel_ = channel;
    minimumOrder_ = mn;
    maximumOrder_ = mx;
    type_ = type;
    selector_ = selector;
}

void TPump::RebuildNozzles() {
    TFuelLockGuard guard;
    // The nozzle objects are replaced, so a pointer from GetNozzle must not be kept across
    // SetNozzles or Load.
    nozzles_.Clear();
    // The nozzle number is the place plus one and gaps are kept: tanks 3, 0, 5 give nozzle 1 on
    // tank 3 and nozzle 3 on tank 5.
    for (int i = 0; i < 8; ++i)
        if (tanks_[i] != 0) nozzles_.Add(new TNozzle(i + 1, tanks_[i]));
}

TNozzle* TPump::GetNozzle(int32_t nozzleNumber) const {
    TFuelLockGuard guard;
    for (int i = nozzles_.Count() - 1; i >= 0; --i)
        if (nozzles_.Get(i)->NozzleNumber() == nozzleNumber) return nozzles_.Get(i);
    return nullptr;
}

TFuel* TPump::GetNozzleFuel(int32_t nozzleNumber) const {
    TNozzle* nozzle = GetNozzle(nozzleNumber);
    return nozzle ? nozzle->GetFuel() : nullptr;
}

uint8_t TPump::GetEffectiveRegime() const {
    const uint8_t selector = Selector();
    // Selectors 0 and 1 fix the regime directly; 2 lets the second of the day choose it from the
    // settings for this pump type.
    if (selector == 0 || selector == 1) return selector;
    TFuelSubsystem* root = GetFuelSubsystem();
    int32_t now = root ? root->SecondsOfDay() : LocalSecondsOfDay();
    return GetFuelSettings().Regims(Type()).RegimAt(now);
}

bool TPump::HasRegimeMode(int bit) const {
    const TFuelRegim& regim = GetFuelSettings().Regims(Type()).Regim[GetEffectiveRegime()];
    return TFuelSettings::ModeTest(regim, bit);
}

void TPump::SetNozzleInUse(int32_t nozzleNumber) {
    FuelFiscal().SetPumpNozzle(InterfaceIndex(), NozzleNumberToIndex(nozzleNumber));
}
int32_t TPump::GetNozzleInUse() { return NozzleIndexToNumber(FuelFiscal().GetPumpNozzle(InterfaceIndex())); }
void TPump::CloseFilling() { FuelFiscal().CloseFilling(InterfaceIndex()); }

void TPump::Go() {
    try {
        TFuelSubsystem* root = GetFuelSubsystem();
        if (root && root->Link()) root->Link()->QueuePumpCommand(*this, TPumpCommandKind::AuthoriseOrder, {});
    } catch (...) {
        // The calling flag is dropped whether queuing works or raises, so the call sound does not
        // go on after the operator has answered.
        SetCallingFlag(0);
        throw;
    }
    SetCallingFlag(0);
}

void TPump::Stop() {
    TFuelSubsystem* root = GetFuelSubsystem();
    if (root && root->Link()) root->Link()->QueuePumpCommand(*this, TPumpCommandKind::StopPump, {});
}

void TPump::SetCallingFlag(uint8_t value) {
    uint8_t old;
    {
        TFuelLockGuard guard;
        old = calling_;
        calling_ = value;
    }
    // Sounds are updated only on a real change and after this guard is gone.
    if (old != value)
        if (TFuelSubsystem* root = GetFuelSubsystem()) root->UpdateCallSounds();
}

bool TPump::IsCalling() const {
    TFuelLockGuard guard;
    return calling_ != 0;
}

namespace {
// One wait of one command: the completion callback owns a share of it, so a
// late answer only touches its own waiter.
struct TCommandWaiter {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int32_t result = -1;
};
}  // namespace

// True only for an answer of 0 within ms. No link, a refused command, a timeout and a nonzero
// answer all give false. Do not call it holding the fuel lock: a callback on another thread would
// block on that lock before it could set done, and the wait would run out.
bool TPump::QueueAndWait(TPumpCommandKind kind, int32_t ms) {
    TFuelSubsystem* root = GetFuelSubsystem();
    if (!root || !root->Link()) return false;
    auto waiter = std::make_shared<TCommandWaiter>();
    std::shared_ptr<int32_t> store;
    {
        TFuelLockGuard guard;
        if (!completionResult_) completionResult_ = std::make_shared<int32_t>(-1);
        store = completionResult_;
    }
    // The callback captures the two shared objects and not the pump, so it writes to live memory
    // however late it comes. An answer after the timeout still changes what CompletionResult
    // returns.
    bool accepted = root->Link()->QueuePumpCommand(*this, kind, [waiter, store](int32_t result) {
        {
            TFuelLockGuard guard;
            *store = result;
        }
        std::lock_guard<std::mutex> lock(waiter->m);
        waiter->result = result;
        waiter->done = true;
        waiter->cv.notify_all();
    });
    if (!accepted) return false;
    std::unique_lock<std::mutex> lock(waiter->m);
    // The done test covers an answer that came before the wait began, as well as wake-ups without
    // cause.
    if (!waiter->cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return waiter->done; })) return false;
    return waiter->result == 0;
}

bool TPump::ReadTotalsAndWait() { return QueueAndWait(TPumpCommandKind::ReadTotals, TotalsWaitMs); }
bool TPump::SendPricesAndWait() { return QueueAndWait(TPumpCommandKind::SendPrices, PricesWaitMs); }

int32_t TPump::CompletionResult() const {
    TFuelLockGuard guard;
    // The last answer to a waited command of either kind, or -1 before the first. A new command
    // does not reset it, so while that one is pending the previous answer is still returned.
    return completionResult_ ? *completionResult_ : -1;
}

void TPump::SendPricesIfFuel(int32_t fuelNumber) {
    // The nozzles are searched under the lock, but the command is queued after it is released and
    // nobody waits for its answer.
    bool draws = false;
    {
        TFuelLockGuard guard;
        for (int i = nozzles_.Count() - 1; i >= 0 && !draws; --i) {
            TFuel* fuel = nozzles_.Get(i)->GetFuel();
            draws = fuel && fuel->Number() == fuelNumber;
        }
    }
    if (!draws) return;
    TFuelSubsystem* root = GetFuelSubsystem();
    if (root && root->Link()) root->Link()->QueuePumpCommand(*this, TPumpCommandKind::SendPrices, {});
}

bool TPump::ReserveOrder(int32_t source) {
    TFuelLockGuard guard;
    // Source 0 means free. The holder may reserve again, but reservations are not counted: one
    // ReleaseOrder ends them all.
    if (orderSource_ != 0 && orderSource_ != source) return false;
    orderReserved_ = 1;
    orderSource_ = source;
    status_.SetCallStatus(5);
    return true;
}

void TPump::ReleaseOrder(int32_t source) {
    TFuelLockGuard guard;
    if (!orderReserved_ || source != orderSource_) return;
    orderReserved_ = 0;
    orderSource_ = 0;
    orderAutomat_ = 0;
    // A nozzle event put off by DeferNozzleEvent is raised now that the pump is free.
    ReleaseDeferredNozzleEvent();
    // Cleared only while it still shows the reservation's own value 5; a call status set since
    // then stays.
    if (status_.CallStatus() == 5) status_.SetCallStatus(0);
}

bool TPump::ReserveForAutomat(int32_t automat) {
    TFuelLockGuard guard;
    // All automats share source 2, so ReserveOrder alone would let automat 7 take over a pump held
    // by automat 3. The holder's number is compared first.
    if (orderSource_ == 2 && orderAutomat_ != automat) return false;
    if (!ReserveOrder(2)) return false;
    orderAutomat_ = automat;
    return true;
}

void TPump::ReleaseForAutomat(int32_t automat) {
    TFuelLockGuard guard;
    // A release from an automat that is not the holder is ignored, so a late one cannot free
    // another's order.
    if (orderSource_ != 2 || orderAutomat_ != automat) return;
    ReleaseOrder(2);
    orderAutomat_ = 0;
}

int32_t TPump::OrderAutomat() const {
    TFuelLockGuard guard;
    return orderSource_ == 2 ? orderAutomat_ : 0;
}

bool TPump::IsOrderReserved() const {
    TFuelLockGuard guard;
    return orderReserved_ != 0;
}

int32_t TPump::OrderSource() const {
    TFuelLockGuard guard;
    return orderSource_;
}

bool TPump::PlaceOrder(int32_t nozzleNumber, const TQuantity& volume, const TSumm& sum, int32_t tag) {
    TFuel* fuel = GetNozzleFuel(nozzleNumber);
    // Without a fuel or a price the sum could not be worked out, so the order is refused. The
    // minimum volume is a separate test, CheckOrderQuantity, which accepts an order of exactly the
    // minimum.
    if (!fuel || fuel->Price().value == 0) return false;
    return fillings_.SetCurrentOrder(nozzleNumber, volume, sum, tag);
}

void TPump::CheckOrderQuantity(const TQuantity& volume) const {
    TQuantity v;
    v.Assign(volume);
    if (v.value < MinimumOrder().value) throw FuelException_OrderTooSmall();
}

bool TPump::OrderMet() {
    // One snapshot, so that nozzle and volume come from the same report.
    TPumpStatusSnapshot s = status_.Snapshot();
    return fillings_.OrderMet(s.nozzle, s.volume);
}

void TPump::DeferNozzleEvent() {
    TFuelLockGuard guard;
    // The gate is 0 when open, 1 when an event is put off and -1 when taken. Take moves 0 to -1,
    // Defer sets 1 from any value, and Release turns 1 back to 0 and raises the event, after which
    // Take succeeds again.
    nozzleEventGate_ = 1;
}

void TPump::ReleaseDeferredNozzleEvent() {
    TFuelLockGuard guard;
    if (nozzleEventGate_ != 1) return;
    nozzleEventGate_ = 0;
    status_.RaiseNozzleEvent();
}

bool TPump::TakeNozzleEventGate() {
    TFuelLockGuard guard;
    if (nozzleEventGate_ != 0) return false;
    nozzleEventGate_ = -1;
    return true;
}

int32_t TPump::Decimals() const {
    TFuelLockGuard guard;
    return decimals_;
}
int32_t TPump::Channel() const {
    TFuelLockGuard guard;
    return channel_;
}
uint8_t TPump::Type() const {
    TFuelLockGuard guard;
    return type_;
}
uint8_t TPump::Selector() const {
    TFuelLockGuard guard;
    return selector_;
}
std::array<int32_t, 8> TPump::NozzleTanks() const {
    TFuelLockGuard guard;
    return tanks_;
}
TQuantity TPump::MinimumOrder() const {
    TFuelLockGuard guard;
    return minimumOrder_;
}
TQuantity TPump::MaximumOrder() const {
    TFuelLockGuard guard;
    return maximumOrder_;
}

// --- pump list ---------------------------------------------------------------

int32_t TPumpsList::Capacity() { return FuelFiscal().GetPumpCount(); }

void TPumpsList::Add(TPump* pump) {
    TItems<TPump>::Add(pump);
    // Resetting also closes the filling at the device, so this is not the way to add a pump whose
    // fillings must survive; KeepFailed goes round it.
    pump->Reset();
}

namespace {
// Counts the records straight from the device, since KeepFailed needs the number even when the
// pump object could not be loaded.
int UnpaidRecords(int32_t pumpNumber) {
    int used = 0;
    for (int place = 0; place < kResumedPlaces; ++place) {
        ResumedFillingRecord r;
        FuelFiscal().GetResumedFilling(PumpNumberToIndex(pumpNumber), place, r.bytes, kResumedFillingSize);
        if (!r.IsEmpty()) ++used;
    }
    return used;
}
}  // namespace

bool TPumpsList::Keep(TPump& pump) {
    if (pump.IsDefined()) return true;
    // A pump without nozzles is dropped only when it has neither stored fillings nor a current
    // order.
    if (pump.Fillings().UsedCount() == 0 && !pump.Fillings().HasCurrentOrder()) return false;
    LogFuelError(ListName(), "pump " + std::to_string(pump.Number()) +
                                 " has no nozzles but holds unpaid fillings; it is kept so they can be sold");
    return true;
}

void TPumpsList::KeepFailed(TPump* pump, int32_t number) {
    // Takes ownership at once, so each early return destroys the pump.
    std::unique_ptr<TPump> owned(pump);
    int used = 0;
    try {
        used = UnpaidRecords(number);
    } catch (const std::exception& e) {
        LogFuelError(ListName(), "pump " + std::to_string(number) + ": its unpaid fillings cannot be read: " +
                                     e.what());
        return;
    }
    if (used == 0) return;
    // The configuration could not be read but money is waiting at this pump.
    try {
        // A failure here is swallowed on purpose of keeping the pump: its records were already
        // counted, and it joins the list with whatever could be loaded.
        if (!owned->Fillings().IsLoaded()) owned->Fillings().Load(number);
    } catch (const std::exception&) {
    }
    LogFuelError(ListName(), "pump " + std::to_string(number) + " holds " + std::to_string(used) +
                                 " unpaid records; it is kept without its configuration");
    // The base Add is called because TPumpsList::Add would reset the pump and its fillings.
    TItems<TPump>::Add(owned.release());
}

TPump* FindPumpByNumber(const TPumpsList& pumps, int32_t number) { return pumps.Find(number); }

TPump* FindPumpByChannel(const TPumpsList& pumps, int32_t channel) {
    // Searched from the end, so if two pumps share a channel the later one is found.
    for (int i = pumps.Count() - 1; i >= 0; --i)
        if (pumps.Get(i)->Channel() == channel) return pumps.Get(i);
    return nullptr;
}

// --- automats ----------------------------------------------------------------

void TPumpAutomatStatus::SetState(uint8_t state, int32_t value) {
    TFuelLockGuard guard;
    uint8_t old = state_;
    int32_t oldValue = stateValue_;
    // State 6 is not left through SetState, SetError or MarkCommandSent. The value is still stored
    // and, if it differs, reported as a change.
    if (state_ != 6) state_ = state;
    stateValue_ = value;
    if (old != state_ || oldValue != value) changed_ = 1;
}

void TPumpAutomatStatus::SetPumpAndValue(int32_t pump, int32_t value) {
    TFuelLockGuard guard;
    if (pump_ == pump && secondValue_ == value) return;
    pump_ = pump;
    secondValue_ = value;
    changed_ = 1;
}

void TPumpAutomatStatus::SetError(int32_t code) {
    if (state_ == 4 && errorCode_ == code) return;
    errorCode_ = code;
    // In state 6 the code is remembered, but neither the state nor changed_ moves.
    if (state_ != 6) {
        state_ = 4;
        changed_ = 1;
    }
}

void TPumpAutomatStatus::MarkCommandSent() {
    if (state_ == 6) return;
    state_ = 5;
    changed_ = 1;
}

bool TPumpAutomatStatus::TakeChanged() { return TakeFlag(changed_) != 0; }
void TPumpAutomatStatus::SetJournalPending() { RaiseFlag(journalPending_); }
void TPumpAutomatStatus::ClearJournalPending() { TakeFlag(journalPending_); }
bool TPumpAutomatStatus::IsJournalPending() const {
    TFuelLockGuard guard;
    return journalPending_ != 0;
}

TPumpAutomatStatusSnapshot TPumpAutomatStatus::Snapshot() const {
    TFuelLockGuard guard;
    return {state_, pump_, secondValue_, errorCode_, stateValue_};
}

void TPumpAutomat::Load() {
    TFuelSubsystem* root = GetFuelSubsystem();
    if (!root || !root->AutomatTable) return;
    TZirAutomat& table = *root->AutomatTable;
    table.OpenIfExists();
    // Without a table or a row for this number the fields keep the values they had.
    if (!table.LocateNumber(Number())) return;
    Channel = table.GetFieldValue("Channel").AsInteger();
    Spec = table.GetFieldValue("Spec").AsInteger();
    Active = table.GetFieldValue("Active").AsInteger() != 0;
    Name = table.GetFieldValue("Name").AsString();
}

void TPumpAutomat::AdvanceCounters() {
    // The controller threads read and mark the same journal under the fuel
    // lock; the Z report's writes take it too.
    TFuelLockGuard guard;
    TFuelSubsystem* root = GetFuelSubsystem();
    if (!root || !root->AutomatTable) return;
    TZirAutomat& table = *root->AutomatTable;
    // Without the row no counters were read: the marker carries zeros.
    int32_t check = 0, znum = 0;
    try {
        table.OpenIfExists();
        if (table.LocateNumber(Number())) {
            // The old values are kept for the journal: with Check 41 and Znum 7 the row becomes 42
            // and 8, while the marker carries 41 and 7.
            check = table.GetFieldValue("Check").AsInteger();
            znum = table.GetFieldValue("Znum").AsInteger();
            table.Table().Edit();
            table.SetFieldValue("Check", platform::Variant(check + 1));
            table.SetFieldValue("Znum", platform::Variant(znum + 1));
            table.Post();
        }
    } catch (...) {
        // The table is shared, so it is closed on failure too; the exception then goes on and no
        // marker is written.
        table.Close();
        throw;
    }
    table.Close();
    if (root->AutomatJournalTable) root->AutomatJournalTable->AppendZMarker(Number(), check, znum, platform::Now());
    // Raised once the counters are done, even when no journal table is bound.
    Status.SetJournalPending();
}

void TPumpAutomatsList::AdvanceCounters() {
    for (TPumpAutomat* automat : *this) automat->AdvanceCounters();
}

TPumpAutomat* FindAutomatByNumber(const TPumpAutomatsList& automats, int32_t number) {
    return automats.Find(number);
}

TPumpAutomat* FindAutomatByChannel(const TPumpAutomatsList& automats, int32_t channel) {
    for (int i = automats.Count() - 1; i >= 0; --i)
        if (automats.Get(i)->Channel == channel) return automats.Get(i);
    return nullptr;
}

}  // namespace FuelSubsystem
