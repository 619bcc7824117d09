/*
 * Keeps each pump's unpaid fillings as records in the fiscal device with a copy in memory: a row
 * of slots, plus one current order at kOrderPlace. A change is made on a copy of the record and
 * goes through Assign, which writes device and memory together under the fuel lock. An order is
 * set, grows as fuel is poured and moves to a slot, where it is sold, cleared or, if underfilled,
 * turned back into the current order. The automat's order is separate and lives in a database
 * table. Methods take the lock and call others that take it again, so it has to be re-entrant.
 * Load must run before the rest has anything to work on.
 */
#include "fuel/model/resumed.h"

#include <charconv>

#include "data/tables/automat.h"
#include "fuel/model/fuel_exception.h"
#include "fuel/model/fuel_items.h"
#include "fuel/model/fuel_lock.h"
#include "fuel/model/fuel_settings.h"
#include "fuel/model/fuel_subsystem.h"
#include "fuel/model/pump.h"

namespace FuelSubsystem {

namespace {
TQuantity Quantity(int32_t raw) {
    TQuantity q;
    q.value = raw;
    return q;
}
TSumm Summ(int32_t raw) { return TSumm::OfValue(raw); }
// The argument may be any TBaseFinance, so the raw integer is read only after Assign has put it
// into a TQuantity.
int32_t RawQuantity(const TBaseFinance& v) {
    TQuantity q;
    q.Assign(v);
    return q.value;
}
int32_t RawSumm(const TBaseFinance& v) {
    TSumm s;
    s.Assign(v);
    return s.value;
}
// a - b, raising "TooLargeSumm" rather than wrapping.
int32_t Minus(int32_t a, int32_t b) {
    TSumm d = TSumm::Difference(Summ(a), Summ(b));
    return d.value;
}
// Volumes go through this too: AddToCurrentOrder adds raw thousandths as if they were sums.
int32_t Plus(int32_t a, int32_t b) { return TSumm::Sum(Summ(a), Summ(b)).value; }
}  // namespace

// True when the poured amount is close enough to the order to count as met; another nozzle never
// is. With 20000 ordered and 19950 filled, under is 50 and over is -50, so the underflow setting
// must be at least 50. The differences are taken in 64 bits so they cannot overflow.
bool OrderWithinAutoTolerance(int32_t orderedNozzle, int32_t doneNozzle, int32_t ordered, int32_t filled) {
    if (orderedNozzle != doneNozzle) return false;
    const TFuelSettings& s = GetFuelSettings();
    int64_t under = int64_t(ordered) - filled, over = int64_t(filled) - ordered;
    return under <= s.ClearOrderAutoUnderflow.value && over <= s.ClearOrderAutoOverflow.value;
}

// --- one record --------------------------------------------------------------

void TResumedFillingItem::Load() {
    // Read into a local first, so a read that throws leaves the record in memory as it was.
    ResumedFillingRecord r;
    FuelFiscal().GetResumedFilling(PumpNumberToIndex(pump_), place_, r.bytes, kResumedFillingSize);
    TFuelLockGuard guard;
    record_ = r;
    changed_ = 1;
}

void TResumedFillingItem::Save() {
    TFuelLockGuard guard;
    FuelFiscal().SetResumedFilling(PumpNumberToIndex(pump_), place_, record_.bytes, kResumedFillingSize);
}

void TResumedFillingItem::Assign(const ResumedFillingRecord& record) {
    TFuelLockGuard guard;
    // Written to the device first: the copy never shows what the device lacks.
    FuelFiscal().SetResumedFilling(PumpNumberToIndex(pump_), place_, record.bytes, kResumedFillingSize);
    record_ = record;
    changed_ = 1;
}

// Only builds the record; nothing is stored until it is passed to Assign.
ResumedFillingRecord MakeResumedRecord(int32_t orderedNozzle, int32_t doneNozzle, const TQuantity& orderedVolume,
                                       const TQuantity& doneVolume, const TSumm& orderedSum, const TSumm& doneSum,
                                       int32_t tag) {
    ResumedFillingRecord r;
    r.SetNozzles(orderedNozzle, doneNozzle);
    r.SetOrderedVolume(RawQuantity(orderedVolume));
    r.SetDoneVolume(RawQuantity(doneVolume));
    r.SetOrderedSum(RawSumm(orderedSum));
    r.SetDoneSum(RawSumm(doneSum));
    r.SetTag(tag);
    return r;
}

// Price per unit worked out from what was poured, or nullopt when volume or sum is zero or
// negative. Example: 200 cents for 3000 thousandths gives num 2000000, then (4000000 + 3000) /
// 6000 = 667, a price of 0.667.
std::optional<TFuelPrice> PricePouredAt(const TSumm& sum, const TQuantity& volume) {
    TSumm s;
    s.Assign(sum);
    TQuantity v;
    v.Assign(volume);
    if (v.value <= 0 || s.value <= 0) return std::nullopt;
    // sum (cents) / volume (thousandths) -> price (thousandths), half away from zero.
    const int64_t num = int64_t(s.value) * 10000, den = v.value;
    // Adding half the divisor before dividing rounds to nearest; both operands are positive here,
    // so truncation cannot go the wrong way.
    const int64_t q = (2 * num + den) / (2 * den);
    // A tiny volume with a large sum can exceed the price's 32 bits: 300000 cents for 1 thousandth
    // would be 3000000000.
    if (q > INT32_MAX) return std::nullopt;
    TFuelPrice price;
    price.value = static_cast<int32_t>(q);
    return price;
}

void TResumedFillingItem::Set(int32_t orderedNozzle, int32_t doneNozzle, const TQuantity& orderedVolume,
                              const TQuantity& doneVolume, const TSumm& orderedSum, const TSumm& doneSum,
                              int32_t tag) {
    Assign(MakeResumedRecord(orderedNozzle, doneNozzle, orderedVolume, doneVolume, orderedSum, doneSum, tag));
}

// Removes the order half of the record and its tag. With keepDone the poured nozzle, volume and
// sum stay, but only if something was poured; with a done volume of 0 the whole record is zeroed.
// The result goes to the device in a single write.
void TResumedFillingItem::Clear(bool keepDone) {
    TFuelLockGuard guard;
    ResumedFillingRecord r = record_;
    bool keep = keepDone && r.DoneVolume() != 0;
    int32_t done = keep ? r.DoneNozzle() : 0;
    r.SetNozzles(0, done);
    r.SetOrderedVolume(0);
    r.SetOrderedSum(0);
    r.SetTag(0);
    if (!keep) {
        r.SetDoneVolume(0);
        r.SetDoneSum(0);
    }
    Assign(r);
}

// The same limit as in Sell, tested without changing the record. The ordered volume already counts
// as taken: with 30000 done and 20000 ordered, at most 10000 more can be sold.
void TResumedFillingItem::CheckSell(const TQuantity& volume) const {
    TFuelLockGuard guard;
    int64_t taken = int64_t(RawQuantity(volume)) + record_.OrderedVolume();
    if (taken > record_.DoneVolume()) throw FuelException_UpdateResumedOverSale();
}

// Takes the ordered part and the receipt's volume out of the filling and leaves the rest as a
// filling without order or tag. Example: 30000 done for 4500 cents, 20000 ordered for 3000, and
// 5000 sold. The price poured is 1.500, the sale is worth 750, and 5000 remains for 4500 - 3000 -
// 750 = 750 cents.
void TResumedFillingItem::Sell(const TQuantity& volume) {
    TFuelLockGuard guard;
    const int32_t v = RawQuantity(volume);
    const int64_t taken = int64_t(v) + record_.OrderedVolume();
    // An exact sale empties the slot outright, so no cents left over from rounding the price can
    // remain on a record with no volume.
    if (taken == record_.DoneVolume()) {
        Clear(false);
        return;
    }
    if (taken > record_.DoneVolume()) throw FuelException_UpdateResumedOverSale();
    // What the receipt takes is worth its volume at the price poured, whatever
    // discount the receipt gave: the rest keeps its own worth.
    TSumm worth = TBaseFinance::Multiply(GetDonePrice(), Quantity(v));
    ResumedFillingRecord r = record_;
    r.SetDoneVolume(static_cast<int32_t>(record_.DoneVolume() - taken));
    r.SetDoneSum(Minus(Minus(record_.DoneSum(), record_.OrderedSum()), worth.value));
    // Ordered nozzle 0 marks the rest as having no order, which CorrectSlot later refuses to turn
    // into one.
    r.SetNozzles(0, record_.DoneNozzle());
    r.SetOrderedVolume(0);
    r.SetOrderedSum(0);
    r.SetTag(0);
    Assign(r);
}

// An empty record has nothing outstanding and counts as settled.
bool TResumedFillingItem::Settled() const {
    TFuelLockGuard guard;
    if (record_.IsEmpty()) return true;
    return OrderWithinAutoTolerance(record_.OrderedNozzle(), record_.DoneNozzle(), record_.OrderedVolume(),
                                    record_.DoneVolume());
}

// Passes the gap between ordered and poured to the device's nozzle volumes. On one nozzle it is a
// single difference: 20000 ordered and 25000 done gives +5.0 litres. On two nozzles the ordered
// volume is taken off one and the poured volume added to the other. It reads the record, so it
// must run before the record is cleared.
void TResumedFillingItem::AdjustNozzleStock() {
    // A difference within the automatic tolerance is not corrected at all.
    if (Settled()) return;
    ResumedFillingRecord r = Snapshot();
    // Raw volumes are thousandths, while AdjustNozzleVolume is given litres as a double.
    auto litres = [](int32_t raw) { return static_cast<double>(raw) / 1000.0; };
    const int32_t pumpIndex = PumpNumberToIndex(pump_);
    if (r.OrderedNozzle() == r.DoneNozzle()) {
        FuelFiscal().AdjustNozzleVolume(pumpIndex, NozzleNumberToIndex(r.OrderedNozzle()),
                                        litres(r.DoneVolume() - r.OrderedVolume()));
        return;
    }
    FuelFiscal().AdjustNozzleVolume(pumpIndex, NozzleNumberToIndex(r.OrderedNozzle()), -litres(r.OrderedVolume()));
    if (r.DoneVolume() != 0 && r.DoneNozzle() != 0)
        FuelFiscal().AdjustNozzleVolume(pumpIndex, NozzleNumberToIndex(r.DoneNozzle()), litres(r.DoneVolume()));
}

// Returns a copy, so the caller can read it without the lock. The getters below each take their
// own snapshot; two of them in a row may see different records unless the caller holds the lock.
ResumedFillingRecord TResumedFillingItem::Snapshot() const {
    TFuelLockGuard guard;
    return record_;
}

bool TResumedFillingItem::IsEmpty() const { return Snapshot().IsEmpty(); }
int32_t TResumedFillingItem::GetTag() const { return Snapshot().Tag(); }
int32_t TResumedFillingItem::GetOrderedNozzle() const { return Snapshot().OrderedNozzle(); }
int32_t TResumedFillingItem::GetDoneNozzle() const { return Snapshot().DoneNozzle(); }
TQuantity TResumedFillingItem::GetOrderedVolume() const { return Quantity(Snapshot().OrderedVolume()); }
TQuantity TResumedFillingItem::GetDoneVolume() const { return Quantity(Snapshot().DoneVolume()); }
TSumm TResumedFillingItem::GetOrderedSum() const { return Summ(Snapshot().OrderedSum()); }
TSumm TResumedFillingItem::GetDoneSum() const { return Summ(Snapshot().DoneSum()); }

// The pump is looked up on each call rather than kept, and is null without a model or without a
// pump of that number.
TPump* TResumedFillingItem::GetPump() const {
    TFuelSubsystem* root = GetFuelSubsystem();
    return root ? FindPumpByNumber(root->Pumps(), pump_) : nullptr;
}

TFuel* TResumedFillingItem::GetOrderedFuel() const {
    TPump* pump = GetPump();
    // Nozzle 0 means none, so it is never looked up.
    int32_t n = GetOrderedNozzle();
    return pump && n ? pump->GetNozzleFuel(n) : nullptr;
}

TFuel* TResumedFillingItem::GetDoneFuel() const {
    TPump* pump = GetPump();
    int32_t n = GetDoneNozzle();
    return pump && n ? pump->GetNozzleFuel(n) : nullptr;
}

// Prefers the price actually poured, which stays right after the fuel's price changes. The fuel's
// current price is used only when the record gives none, for example with no volume; without a
// fuel the result is a default price.
TFuelPrice TResumedFillingItem::GetDonePrice() const {
    ResumedFillingRecord r = Snapshot();
    if (const std::optional<TFuelPrice> poured = PricePouredAt(Summ(r.DoneSum()), Quantity(r.DoneVolume())))
        return *poured;
    TFuel* fuel = GetDoneFuel();
    return fuel ? fuel->Price() : TFuelPrice();
}

// Unlike GetDonePrice this does not derive the price from the record: it is the fuel's current
// price, which may differ from the one at the time of the order.
TFuelPrice TResumedFillingItem::GetOrderedPrice() const {
    TFuel* fuel = GetOrderedFuel();
    return fuel ? fuel->Price() : TFuelPrice();
}

bool TResumedFillingItem::TakeChanged() { return TakeFlag(changed_) != 0; }

// --- automat order -----------------------------------------------------------

void TAutomatOrderItem::Load() {
    TFuelSubsystem* root = GetFuelSubsystem();
    if (!root || !root->AutomatOrdersTable) return;
    TZirAutomatOrders& table = *root->AutomatOrdersTable;
    if (!table.Table().Exists()) return;
    // Fields are collected here and copied over only after the table is closed, so a failure
    // halfway leaves the old order intact.
    tagAutomatOrderItemData d;
    try {
        if (table.Locate("Pump", platform::Variant(pump_))) {
            d.nozzle = static_cast<uint8_t>(table.GetFieldValue("nozzle").AsInteger());
            d.litr = table.GetFieldValue("litr").AsInteger();
            d.summ = table.GetFieldValue("summ").AsInteger();
            d.automat = table.GetFieldValue("automat").AsInteger();
            d.code = table.GetFieldValue("code").AsInteger();
            d.subcode = table.GetFieldValue("subcode").AsInteger();
            d.credit = table.GetFieldValue("credit").AsInteger();
            d.card = table.GetFieldValue("card").AsString();
            // The stored tick belongs to the run that stored it.
            d.senttime = static_cast<uint32_t>(root->TickClock());
        }
    } catch (...) {
        table.Close();
        throw;
    }
    table.Close();
    TFuelLockGuard guard;
    data_ = d;
    changed_ = 1;
}

void TAutomatOrderItem::Save() {
    TFuelSubsystem* root = GetFuelSubsystem();
    if (!root || !root->AutomatOrdersTable) return;
    TZirAutomatOrders& table = *root->AutomatOrdersTable;
    // Works from a copy, so the lock is not held by this method during the table access.
    tagAutomatOrderItemData d = Data();
    try {
        table.OpenIfExists();
        // The table keeps one row per pump: an existing row is overwritten, and one is appended
        // only the first time.
        if (table.Locate("Pump", platform::Variant(pump_)))
            table.Table().Edit();
        else
            table.Append();
        table.SetFieldValue("Pump", platform::Variant(pump_));
        table.SetFieldValue("nozzle", platform::Variant(static_cast<int>(d.nozzle)));
        table.SetFieldValue("litr", platform::Variant(d.litr));
        table.SetFieldValue("summ", platform::Variant(d.summ));
        table.SetFieldValue("automat", platform::Variant(d.automat));
        table.SetFieldValue("code", platform::Variant(d.code));
        table.SetFieldValue("subcode", platform::Variant(d.subcode));
        table.SetFieldValue("credit", platform::Variant(d.credit));
        table.SetFieldValue("senttime", platform::Variant(static_cast<int32_t>(d.senttime)));
        table.SetFieldValue("card", platform::Variant(d.card));
        table.Post();
    } catch (...) {
        // Abandons the half-filled edit or append before the table is closed and the error passed
        // on.
        table.Table().Cancel();
        table.Close();
        throw;
    }
    table.Close();
}

// Changes memory only; SetAutomatOrder calls Save afterwards to store the row.
void TAutomatOrderItem::Set(int32_t nozzle, const TQuantity& volume, const TSumm& sum, int32_t automat,
                            const std::string& code, const std::string& subcode, const TSumm& credit,
                            uint32_t senttime, const std::string& card) {
    // Accepts text only if all of it is a number that fits: "0012" gives 12, while "12a", an empty
    // text or 99999999999 gives 0.
    auto number = [](const std::string& text) {
        int32_t v = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        return ec == std::errc() && p == text.data() + text.size() ? v : 0;
    };
    TFuelLockGuard guard;
    // The nozzle number occupies the low four bits and the high four keep what they held: 0x35
    // with nozzle 2 becomes 0x32. Nozzle() masks the same way.
    data_.nozzle = static_cast<uint8_t>((data_.nozzle & 0xF0) | (nozzle & 0x0F));
    data_.litr = RawQuantity(volume);
    data_.summ = RawSumm(sum);
    data_.automat = automat;
    data_.code = number(code);
    data_.subcode = number(subcode);
    data_.credit = RawSumm(credit);
    data_.senttime = senttime;
    data_.card = card;
    changed_ = 1;
}

// Zeroes the low nozzle bits, which is what HasAutomatOrder tests, and keeps the high ones. The
// table row is not touched here.
void TAutomatOrderItem::Clear() {
    TFuelLockGuard guard;
    data_.nozzle &= 0xF0;
    data_.litr = data_.summ = data_.automat = data_.code = data_.subcode = data_.credit = 0;
    data_.senttime = 0;
    data_.card.clear();
    changed_ = 1;
}

tagAutomatOrderItemData TAutomatOrderItem::Data() const {
    TFuelLockGuard guard;
    return data_;
}
int32_t TAutomatOrderItem::Nozzle() const { return Data().nozzle & 0x0F; }
TQuantity TAutomatOrderItem::Volume() const { return Quantity(Data().litr); }
TSumm TAutomatOrderItem::Summ() const { return TSumm::OfValue(Data().summ); }
TSumm TAutomatOrderItem::Credit() const { return TSumm::OfValue(Data().credit); }
bool TAutomatOrderItem::TakeChanged() { return TakeFlag(changed_) != 0; }

// --- the pump's fillings -----------------------------------------------------

void TResumedFillings::Load(int32_t pumpNumber) {
    TFuelLockGuard guard;
    // Once loaded, further calls do nothing, so callers such as Reset may call this freely.
    if (IsLoaded()) return;
    try {
        for (int place = 0; place <= kOrderPlace; ++place) {
            auto* item = new TResumedFillingItem(pumpNumber, place);
            // Items are added in order of place, because Get(place) uses the place as the list
            // index. Adding before loading also lets the catch below remove an item whose load
            // failed.
            Add(item);
            item->Load();
        }
        automatOrder_ = std::make_unique<TAutomatOrderItem>(pumpNumber);
        automatOrder_->Load();
    } catch (...) {
        // Half a set of records is no set: the next load starts again.
        Clear();
        automatOrder_.reset();
        throw;
    }
}

// Loads first, since both the loop and automatOrder_ need the items to exist. The loop covers the
// current order as well as the slots, and writes each cleared record to the device.
void TResumedFillings::Reset(int32_t pumpNumber) {
    TFuelLockGuard guard;
    Load(pumpNumber);
    for (TResumedFillingItem* item : *this) item->Clear(false);
    automatOrder_->Drop();
}

// Gives the lowest empty slot and never the current order's place; null when all are taken or
// nothing is loaded.
TResumedFillingItem* TResumedFillings::FindFreeSlot() const {
    TFuelLockGuard guard;
    for (int place = 0; place < kSlots && place < Count(); ++place)
        if (Get(place)->IsEmpty()) return Get(place);
    return nullptr;
}

int TResumedFillings::UsedCount() const {
    TFuelLockGuard guard;
    int used = 0;
    for (int place = 0; place < kSlots && place < Count(); ++place)
        if (!Get(place)->IsEmpty()) ++used;
    return used;
}

// The limit is the MaxResumed setting, separate from the number of slots: with a limit of 2, two
// used slots already give false.
bool TResumedFillings::CanAddFilling() const { return UsedCount() < GetFuelSettings().MaxResumed; }

TResumedFillingItem* TResumedFillings::AddFilling(int32_t orderedNozzle, int32_t doneNozzle,
                                                  const TQuantity& orderedVolume, const TQuantity& doneVolume,
                                                  const TSumm& orderedSum, const TSumm& doneSum, int32_t tag) {
    // The lock spans both the search and the write, so no other thread can take the same slot in
    // between. A null result means nothing was stored.
    TFuelLockGuard guard;
    TResumedFillingItem* slot = FindFreeSlot();
    if (slot) slot->Set(orderedNozzle, doneNozzle, orderedVolume, doneVolume, orderedSum, doneSum, tag);
    return slot;
}

TResumedFillingItem* TResumedFillings::GetSlot(int32_t place) const {
    if (place < 0 || place >= kSlots || place >= Count()) return nullptr;
    return Get(place);
}

void TResumedFillings::SellFromSlot(int32_t place, const TQuantity& volume) {
    TFuelLockGuard guard;
    TResumedFillingItem* slot = GetSlot(place);
    if (!slot) throw FuelException_ResumedNotFound();
    slot->Sell(volume);
    // The sale may have freed a slot, so a nozzle event held back for lack of room can now go on.
    // If Sell throws, this is not reached.
    if (CanAddFilling()) pump_.ReleaseDeferredNozzleEvent();
}

void TResumedFillings::CheckSlotVolume(int32_t place, const TQuantity& volume) const {
    TResumedFillingItem* slot = GetSlot(place);
    if (!slot) throw FuelException_ResumedNotFound();
    slot->CheckSell(volume);
}

// A place outside the slots is ignored here, whereas SellFromSlot throws for it.
void TResumedFillings::ClearSlot(int32_t place) {
    TFuelLockGuard guard;
    TResumedFillingItem* slot = GetSlot(place);
    if (!slot) return;
    slot->Clear(false);
    if (CanAddFilling()) pump_.ReleaseDeferredNozzleEvent();
}

TResumedFillingItem* TResumedFillings::ClearSlotKeepDone(int32_t place) {
    TResumedFillingItem* slot = GetSlot(place);
    if (slot) slot->Clear(true);
    return slot;
}

// Hands out one changed slot per call, highest place first; null means no slot reports a change.
TResumedFillingItem* TResumedFillings::TakeChangedSlot() {
    TFuelLockGuard guard;
    for (int place = kSlots - 1; place >= 0; --place) {
        TResumedFillingItem* slot = GetSlot(place);
        if (slot && slot->TakeChanged()) return slot;
    }
    return nullptr;
}

// Null until the records are loaded, which the callers have to test for.
TResumedFillingItem* TResumedFillings::CurrentOrder() const { return Count() > kOrderPlace ? Get(kOrderPlace) : nullptr; }

bool TResumedFillings::HasCurrentOrder() const {
    TResumedFillingItem* order = CurrentOrder();
    return order && !order->IsEmpty();
}

int32_t TResumedFillings::GetOrderTag() const {
    TResumedFillingItem* order = CurrentOrder();
    return order ? order->GetTag() : 0;
}

// Refuses to overwrite an order that is still there, and returns false as well when nothing is
// loaded.
bool TResumedFillings::SetCurrentOrder(int32_t nozzle, const TQuantity& volume, const TSumm& sum, int32_t tag) {
    TFuelLockGuard guard;
    TResumedFillingItem* order = CurrentOrder();
    if (!order || !order->IsEmpty()) return false;
    // The done nozzle starts equal to the ordered one with nothing poured, so the tolerance check
    // compares volumes from the start.
    order->Set(nozzle, nozzle, volume, TQuantity(), sum, TSumm(), tag);
    return true;
}

void TResumedFillings::ClearCurrentOrder() {
    TFuelLockGuard guard;
    if (TResumedFillingItem* order = CurrentOrder()) order->Clear(false);
}

// Adds one pouring to the order's running totals: 10000 done plus 5000 gives 15000. The done
// nozzle becomes the latest one used. Without an order nothing happens.
void TResumedFillings::AddToCurrentOrder(int32_t nozzle, const TQuantity& volume, const TSumm& sum) {
    TFuelLockGuard guard;
    TResumedFillingItem* order = CurrentOrder();
    if (!order || order->IsEmpty()) return;
    ResumedFillingRecord r = order->Snapshot();
    r.SetNozzles(r.OrderedNozzle(), nozzle);
    r.SetDoneVolume(Plus(r.DoneVolume(), RawQuantity(volume)));
    r.SetDoneSum(Plus(r.DoneSum(), RawSumm(sum)));
    // Reached only when both additions succeeded, so an overflow error leaves the order as it was.
    order->Assign(r);
}

// The volume passed is one not yet added to the order, or it would count twice: 20000 ordered,
// 15000 done and 5000 passed is met exactly. No order at all counts as met, while a nozzle other
// than the ordered one never does.
bool TResumedFillings::OrderMet(int32_t nozzle, const TQuantity& volume) const {
    TFuelLockGuard guard;
    if (!HasCurrentOrder()) return true;
    ResumedFillingRecord r = CurrentOrder()->Snapshot();
    if (nozzle != r.OrderedNozzle()) return false;
    return OrderWithinAutoTolerance(r.OrderedNozzle(), nozzle, r.OrderedVolume(),
                                    Plus(r.DoneVolume(), RawQuantity(volume)));
}

// Moves the current order into a free slot. True also when there was no order to move; false means
// the order stays where it is, because the pump is busy or the slots are full.
bool TResumedFillings::OrderToResumed() {
    TFuelLockGuard guard;
    if (!HasCurrentOrder()) return true;
    uint8_t state = pump_.Status().State();
    // In the other states the pump may still be working on the order, so it must not be moved.
    if (state != PumpIdle && state != PumpError) return false;
    TResumedFillingItem* slot = FindFreeSlot();
    if (!slot) return false;
    ResumedFillingRecord r = CurrentOrder()->Snapshot();
    r.SetNozzles(r.OrderedNozzle(), r.OrderedNozzle());
    // The slot is written before the order is cleared: a failure between
    // the two leaves the filling twice in the device, never nowhere.
    slot->Assign(r);
    ClearCurrentOrder();
    return true;
}

// Turns an underfilled slot back into the current order so that the rest can be poured. It needs
// an ordered nozzle, less poured than ordered, nothing poured from another nozzle, and neither a
// current nor an automat order in the way.
bool TResumedFillings::CorrectSlot(int32_t place) {
    TFuelLockGuard guard;
    TResumedFillingItem* slot = GetSlot(place);
    if (!slot) return false;
    ResumedFillingRecord r = slot->Snapshot();
    if (r.OrderedNozzle() == 0 || HasCurrentOrder() || HasAutomatOrder()) return false;
    if (r.OrderedNozzle() != r.DoneNozzle() && r.DoneVolume() != 0) return false;
    if (r.DoneVolume() >= r.OrderedVolume()) return false;
    // Only the missing part is checked, as that is what would be poured: 30000 ordered and 12000
    // done checks 18000. It comes before both writes, so an exception here changes nothing.
    pump_.CheckOrderQuantity(Quantity(r.OrderedVolume() - r.DoneVolume()));
    r.SetNozzles(r.OrderedNozzle(), r.OrderedNozzle());
    // As in OrderToResumed, the new place is written before the old one is cleared, so a failure
    // between them cannot lose the filling.
    CurrentOrder()->Assign(r);
    slot->Clear(false);
    return true;
}

// A tag still on the current order is not settled, whatever has been poured. Otherwise each slot
// with the tag must be within tolerance; a tag found nowhere counts as settled.
bool TResumedFillings::TagSettled(int32_t tag) const {
    TFuelLockGuard guard;
    if (HasCurrentOrder() && GetOrderTag() == tag) return false;
    for (int place = 0; place < kSlots; ++place) {
        TResumedFillingItem* slot = GetSlot(place);
        if (!slot) continue;
        ResumedFillingRecord r = slot->Snapshot();
        if (r.IsEmpty() || r.Tag() != tag) continue;
        if (!slot->Settled()) return false;
    }
    return true;
}

void TResumedFillings::ReleaseTag(int32_t tag) {
    TFuelLockGuard guard;
    for (int place = kSlots - 1; place >= 0; --place) {
        TResumedFillingItem* slot = GetSlot(place);
        if (!slot || slot->IsEmpty() || slot->GetTag() != tag) continue;
        // Must come before Clear, which wipes the volumes and nozzles this correction is computed
        // from.
        slot->AdjustNozzleStock();
        slot->Clear(false);
    }
}

bool TResumedFillings::HasAutomatOrder() const { return automatOrder_ && automatOrder_->Nozzle() != 0; }

bool TResumedFillings::TakeAutomatOrderChanged() { return automatOrder_ && automatOrder_->TakeChanged(); }

void TResumedFillings::DropAutomatOrder() {
    if (automatOrder_) automatOrder_->Drop();
}

bool TResumedFillings::SetAutomatOrder(int32_t nozzle, const TQuantity& volume, const TSumm& sum, int32_t automat,
                                       const std::string& code, const std::string& subcode, const TSumm& credit,
                                       uint32_t senttime, const std::string& card) {
    TFuelLockGuard guard;
    if (!automatOrder_) return false;
    // Read before Set, which would otherwise make it false for any nozzle other than 0.
    bool wasNone = !HasAutomatOrder();
    automatOrder_->Set(nozzle, volume, sum, automat, code, subcode, credit, senttime, card);
    automatOrder_->Save();
    // True only if there was no order before. False does not mean that nothing was stored:
    // replacing an existing order also returns it.
    return wasNone;
}

}  // namespace FuelSubsystem
