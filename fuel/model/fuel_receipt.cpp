/*
 * Carries the fuel lines of a receipt through checking, settling on the pumps and recovery after
 * an interruption. ValidateFuelCheck refuses what pumps, slots or tanks cannot cover, and
 * SettleFuelLines then places orders and changes the unpaid slots. KeepFuelReceipt writes the same
 * work to disk under the receipt number, and DropKeptFuelReceipt removes it.
 * SettleKeptFuelReceipts goes through the files still there, compares each number with the
 * device's receipt counter and finishes only what the slots and orders show as not yet done.
 */
#include "fuel/model/fuel_receipt.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuel/model/fuel_fiscal.h"
#include "fuel/model/fuel_items.h"
#include "fuel/model/fuel_lock.h"
#include "fuel/model/fuel_subsystem.h"
#include "fuel/model/kept_file.h"
#include "fuel/model/pump.h"
#include "receipt/check.h"

namespace FuelSubsystem {

namespace {

bool IsFuelLine(const TCheckItem& line) { return !line.deleted && line.HasFuelLink(); }
// The unsigned fillingId is read as signed so that a line without a slot shows as negative:
// 0xFFFFFFFF becomes -1, while 0 to 3 stay slot places.
int32_t SlotOf(const TCheckItem& line) { return static_cast<int32_t>(line.fillingId); }
bool IsOrderLine(const TCheckItem& line) { return line.fuel != 0; }

// Finds the totals of one tank, or adds an empty record for it. Several lines drawing on one tank
// must share a record: 30 and 40 litres have to be checked as 70, since each alone might fit.
tagCheckFuelItemItem& RecordOf(TItems<tagCheckFuelItemItem>& records, int32_t tank) {
    for (int i = records.Count() - 1; i >= 0; --i)
        if (records.Get(i)->tank == tank) return *records.Get(i);
    auto* record = new tagCheckFuelItemItem;
    record->tank = tank;
    records.Add(record);
    return *record;
}

void CheckTanks(TFuelSubsystem& model, TItems<tagCheckFuelItemItem>& records) {
    for (int i = records.Count() - 1; i >= 0; --i) {
        const tagCheckFuelItemItem& r = *records.Get(i);
        TTank* tank = FindTankByNumber(model.Tanks(), r.tank);
        // A nozzle bound to a tank that no longer exists has nothing to give.
        if (!tank) throw FuelFiscalException_LowFuel();
        const TQuantity rest = tank->GetRest();
        // Fuel from unpaid fillings only has to be covered by the tank's rest; the minimum is not
        // applied to it. The limit below concerns new orders alone.
        if (int64_t(r.unpaid.value) > rest.value) throw FuelFiscalException_LowFuel();
        if (r.ordered.value == 0) continue;
        TQuantity minimum;
        minimum.FromDouble(tank->Minimum());
        const int64_t unpaidElsewhere = model.GetTankUnpaidVolume(r.tank).value;
        // An order must leave the tank at or above its minimum after the unpaid volume is set
        // aside. With 500 litres at rest, 30 unpaid and a minimum of 100, an order of 370 passes
        // and one of 371 is refused. The 64-bit arithmetic keeps the subtraction from overflowing.
        if (int64_t(rest.value) - unpaidElsewhere - r.ordered.value < minimum.value) throw FuelFiscalException_LowFuel();
    }
}

}  // namespace

// Changes no slot, order or tank volume; the first problem raises and ends the check. The lock is
// held throughout, so slots and tank rests are judged against one state of the model.
void ValidateFuelCheck(TFuelSubsystem& model, TCheck& check) {
    TFuelLockGuard guard;
    if (check.IsReturn()) {
        for (TCheckItem* line : *check.items) {
            // A returned line that already names a slot needs no new place, so only lines with a
            // negative slot are checked for a free one.
            if (!IsFuelLine(*line) || SlotOf(*line) >= 0) continue;
            TPump* pump = FindPumpByNumber(model.Pumps(), line->pump);
            if (!pump) throw FuelFiscalException_PumpNotFound();
            if (!pump->Fillings().HasFreeSlot()) throw FuelFiscalException_NoFreeResumed();
        }
        return;
    }
    TItems<tagCheckFuelItemItem> records;
    for (TCheckItem* line : *check.items) {
        if (!IsFuelLine(*line) || line->quantity.value <= 0) continue;
        // For a sale a negative slot means the line is tied to no filling. This also holds for
        // order lines, because the test comes before the two kinds are told apart.
        if (SlotOf(*line) < 0) throw FuelFiscalException_ResumedNotFound();
        TPump* pump = FindPumpByNumber(model.Pumps(), line->pump);
        if (!pump) throw FuelFiscalException_PumpNotFound();
        if (IsOrderLine(*line))
            pump->CheckOrderQuantity(line->quantity);
        else
            pump->Fillings().CheckSlotVolume(SlotOf(*line), line->quantity);
        TNozzle* nozzle = pump->GetNozzle(line->nozzle);
        if (!nozzle) throw FuelFiscalException_PumpNozzleNotFound();
        tagCheckFuelItemItem& record = RecordOf(records, nozzle->TankNumber());
        (IsOrderLine(*line) ? record.ordered : record.unpaid).Add(line->quantity);
    }
    // Tanks are checked after the loop because only then do the records hold the full amount the
    // receipt takes from each.
    CheckTanks(model, records);
}

// Takes one of four ways for a line: place an order, store returned fuel in a new slot, clear the
// slot of a returned line that names one, or sell from a slot. KeepFuelReceipt sorts lines by the
// same conditions, so a change to the branches here must be made there and in SettleKept too.
void SettleFuelLines(TFuelSubsystem& model, TCheck& check, const std::function<void(TPump&)>& confirm) {
    // The receipt number travels as a tag into orders and returned fillings. After a restart
    // SettleKept uses it to recognise work that belongs to this receipt.
    const int32_t tag = check.GetNumber().value;
    for (TCheckItem* line : *check.items) {
        if (!IsFuelLine(*line) || line->nozzle <= 0) continue;
        TPump* pump = FindPumpByNumber(model.Pumps(), line->pump);
        if (!pump) continue;
        if (IsOrderLine(*line)) {
            pump->PlaceOrder(line->nozzle, line->quantity, line->GetSum(), tag);
            // With the nozzle already lifted the pump is set calling at once and the caller's
            // confirm, if given, is run for it. Otherwise the order is only placed.
            if (pump->Status().State() == PumpNozzleUp) {
                pump->SetCalling();
                if (confirm) confirm(*pump);
            }
        } else if (check.IsReturn() && SlotOf(*line) < 0) {
            TQuantity none;
            TSumm noSum;
            TResumedFillingItem* slot =
                pump->Fillings().AddFilling(0, line->nozzle, none, line->quantity, noSum, line->GetDiscountedSum(), tag);
            // The line now points at the slot it was given, so a later look at it sees a place of
            // 0 or more and no longer an unplaced return.
            if (slot) line->fillingId = static_cast<uint32_t>(slot->Place());
        } else if (check.IsReturn()) {
            pump->Fillings().ClearSlotKeepDone(SlotOf(*line));
        } else {
            pump->Fillings().SellFromSlot(SlotOf(*line), line->quantity);
        }
        // The tank is marked stale so that the next GetRest asks the device again and does not
        // answer with the volume from before this receipt.
        if (TNozzle* nozzle = pump->GetNozzle(line->nozzle))
            if (TTank* tank = nozzle->GetTank()) tank->Invalidate();
        pump->ReleaseOrder(1);
    }
}

namespace {

constexpr const char* kKeptMagic = "FUEL RECEIPT 1";

std::string KeptName(int32_t number) { return "FuelReceipt_" + std::to_string(number) + ".rec"; }

std::string RecordText(const ResumedFillingRecord& r) {
    // Hex turns the raw bytes into one word without blanks or line breaks, which Parse needs
    // because it splits lines at white space.
    return HexText(std::string(reinterpret_cast<const char*>(r.bytes), sizeof r.bytes));
}

ResumedFillingRecord RecordFrom(const std::string& word) {
    const std::string bytes = FromHexText(word);
    ResumedFillingRecord r;
    // The size is checked before copying because the target is a fixed array; a longer word would
    // write past its end and a shorter one would leave bytes unset.
    if (bytes.size() != sizeof r.bytes) throw std::invalid_argument("a record of the wrong size");
    std::copy(bytes.begin(), bytes.end(), r.bytes);
    return r;
}

TQuantity Litres(int32_t raw) {
    TQuantity q;
    q.value = raw;
    return q;
}

// Each line once: what the start finds done is not done again.
void SettleKept(TFuelSubsystem& model, const TKeptFuelReceipt& receipt) {
    std::map<std::string, int> added;   // returned fillings of one record, met so far
    for (const TKeptFuelLine& l : receipt.lines) {
        TPump* pump = FindPumpByNumber(model.Pumps(), l.pump);
        if (!pump) continue;
        TResumedFillings& fillings = pump->Fillings();
        const std::string where = "receipt " + std::to_string(receipt.number) + ", pump " + std::to_string(l.pump);
        if (l.kind == "order") {
            // A waiting order with this receipt's number is the one that was already placed, so
            // nothing is done. An order with another number is left alone and the conflict is
            // logged.
            if (fillings.HasCurrentOrder()) {
                if (fillings.GetOrderTag() != receipt.number)
                    LogFuelError("SettleKeptFuelReceipts", where + ": another order waits; the prepaid dose is not placed");
                continue;
            }
            pump->PlaceOrder(l.nozzle, Litres(l.quantity), TSumm::OfValue(l.sum), receipt.number);
        } else if (l.kind == "add") {
            // The record is built from the same values AddFilling receives for such a line, so a
            // filling stored before the interruption can be recognised by comparing whole records.
            const ResumedFillingRecord record =
                MakeResumedRecord(0, l.nozzle, TQuantity(), Litres(l.quantity), TSumm(), TSumm::OfValue(l.sum), receipt.number);
            int stored = 0;
            for (int place = 0; place < TResumedFillings::kSlots; ++place)
                if (TResumedFillingItem* slot = fillings.GetSlot(place); slot && slot->Snapshot() == record) ++stored;
            // Identical lines are told apart by counting. With two equal lines and one stored
            // record, the first sees 1 > 0 and is skipped, and the second sees 1 > 1 fail and is
            // added. With none stored, both are added, because the counter rises together with the
            // stored records.
            if (stored > added[RecordText(record)]++) continue;
            if (!fillings.AddFilling(0, l.nozzle, TQuantity(), Litres(l.quantity), TSumm(), TSumm::OfValue(l.sum),
                                     receipt.number))
                LogFuelError("SettleKeptFuelReceipts", where + ": no free unpaid place for the returned fuel");
        } else {
            TResumedFillingItem* slot = fillings.GetSlot(l.place);
            // The slot must still hold exactly what it held when the receipt was kept. Any
            // difference means it has been settled or reused since, and touching it again could
            // take fuel from another filling.
            if (!slot || !(slot->Snapshot() == l.before)) continue;
            if (l.kind == "sell")
                fillings.SellFromSlot(l.place, Litres(l.quantity));
            else
                fillings.ClearSlotKeepDone(l.place);
        }
    }
}

}  // namespace

std::string TKeptFuelReceipt::Serialize() const {
    std::ostringstream out;
    out << kKeptMagic << "\nnumber " << number << '\n';
    for (const TKeptFuelLine& l : lines) {
        // Lines of all kinds carry the same fields in the same order, including a record that
        // orders and added fillings do not use, so Parse can read them with one statement.
        out << "line " << l.kind << ' ' << l.pump << ' ' << l.nozzle << ' ' << l.place << ' ' << l.quantity << ' '
            << l.sum << ' ' << RecordText(l.before) << '\n';
    }
    // The closing word shows that the text was written to its end; Parse refuses a file without
    // it.
    out << "end\n";
    return out.str();
}

// Accepts only whole texts and raises std::invalid_argument for anything else. A half-read receipt
// would settle some lines and silently lose the others.
TKeptFuelReceipt TKeptFuelReceipt::Parse(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kKeptMagic) throw std::invalid_argument("not a kept receipt");
    TKeptFuelReceipt r;
    bool number = false, end = false;
    while (std::getline(in, line)) {
        if (end) throw std::invalid_argument("text after the end");
        std::istringstream w(line);
        std::string key, before;
        w >> key;
        if (key == "end") {
            end = true;
        } else if (key == "number" && w >> r.number) {
            number = true;
        } else if (key == "line") {
            TKeptFuelLine l;
            if (!(w >> l.kind >> l.pump >> l.nozzle >> l.place >> l.quantity >> l.sum >> before) ||
                (l.kind != "sell" && l.kind != "order" && l.kind != "add" && l.kind != "keep"))
                throw std::invalid_argument("a broken line");
            l.before = RecordFrom(before);
            r.lines.push_back(l);
        } else {
            throw std::invalid_argument("a broken line");
        }
    }
    if (!end || !number) throw std::invalid_argument("cut short");
    return r;
}

// Records what settling would do, with raw amounts and the present state of the slots. It must run
// before SettleFuelLines, as afterwards the snapshots would already show the changed slots. The
// lock covers only the collecting, not the disk write.
bool KeepFuelReceipt(TFuelSubsystem& model, TCheck& check, int32_t number) {
    TKeptFuelReceipt kept;
    kept.number = number;
    {
        TFuelLockGuard guard;
        for (TCheckItem* line : *check.items) {
            // The same lines are passed over as in SettleFuelLines, so the file promises no work
            // that settling would not do.
            if (!IsFuelLine(*line) || line->nozzle <= 0) continue;
            TPump* pump = FindPumpByNumber(model.Pumps(), line->pump);
            if (!pump) continue;
            TKeptFuelLine l;
            l.pump = line->pump;
            l.nozzle = line->nozzle;
            TQuantity q;
            q.Assign(line->quantity);
            l.quantity = q.value;
            if (IsOrderLine(*line)) {
                l.kind = "order";
                l.sum = line->GetSum().value;
            } else if (check.IsReturn() && SlotOf(*line) < 0) {
                l.kind = "add";
                l.sum = line->GetDiscountedSum().value;
            } else {
                l.kind = check.IsReturn() ? "keep" : "sell";
                l.place = SlotOf(*line);
                if (TResumedFillingItem* slot = pump->Fillings().GetSlot(l.place)) l.before = slot->Snapshot();
            }
            kept.lines.push_back(l);
        }
    }
    // A receipt without fuel work leaves no file, and false tells the caller there is nothing to
    // drop later.
    if (kept.lines.empty()) return false;
    if (!WriteKept(KeptName(number), kept.Serialize()))
        throw platform::Exception("The receipt's fuel lines cannot be kept on disk; the receipt is not closed");
    return true;
}

void DropKeptFuelReceipt(int32_t number) { RemoveKept(KeptName(number)); }

void SettleKeptFuelReceipts(TFuelSubsystem& model, const std::function<std::optional<int32_t>()>& nextNumber) {
    const std::vector<std::string> names = KeptNames("FuelReceipt_");
    if (names.empty()) return;
    // The device is asked only when files exist, and before the fuel lock is taken, so a slow
    // answer does not block the pump threads.
    const std::optional<int32_t> next = nextNumber ? nextNumber() : std::nullopt;
    TFuelLockGuard guard;
    for (const std::string& name : names) {
        const std::optional<std::string> text = ReadKept(name);
        // A file that cannot be read now is left in place for a later start.
        if (!text) continue;
        TKeptFuelReceipt receipt;
        try {
            receipt = TKeptFuelReceipt::Parse(*text);
        } catch (const std::exception& e) {
            LogFuelError("SettleKeptFuelReceipts", name + " is not whole (" + e.what() + "); it is dropped");
            RemoveKept(name);
            continue;
        }
        if (!next) {
            LogFuelError("SettleKeptFuelReceipts", name + " waits: the fiscal device does not tell its receipt counter");
            continue;
        }
        if (*next < receipt.number) {
            LogFuelError("SettleKeptFuelReceipts", name + " waits: the fiscal device is at Nr. " +
                                                       std::to_string(*next) + ", behind it");
            continue;
        }
        // At the number: the device never closed it, and nothing is settled.
        if (*next > receipt.number) {
            try {
                SettleKept(model, receipt);
            } catch (const std::exception& e) {
                LogFuelError("SettleKeptFuelReceipts", name + ": " + e.what());
            }
        }
        RemoveKept(name);
    }
}

}  // namespace FuelSubsystem
