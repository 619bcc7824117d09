#include "fuel/model/fuel_receipt.h"

#include "devices/fiscal/fuel_fiscal.h"
#include "fuel/model/fuel_lock.h"
#include "fuel/model/fuel_subsystem.h"
#include "fuel/model/pump.h"
#include "receipt/check.h"

namespace FuelSubsystem {

namespace {

bool IsFuelLine(const TCheckItem& line) { return !line.deleted && line.HasFuelLink(); }
int32_t SlotOf(const TCheckItem& line) { return static_cast<int32_t>(line.fillingId); }
bool IsOrderLine(const TCheckItem& line) { return line.fuel != 0; }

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
        if (int64_t(r.unpaid.value) > rest.value) throw FuelFiscalException_LowFuel();
        if (r.ordered.value == 0) continue;
        TQuantity minimum;
        minimum.FromDouble(tank->Minimum());
        const int64_t unpaidElsewhere = model.GetTankUnpaidVolume(r.tank).value;
        if (int64_t(rest.value) - unpaidElsewhere - r.ordered.value < minimum.value) throw FuelFiscalException_LowFuel();
    }
}

}  // namespace

void ValidateFuelCheck(TFuelSubsystem& model, TCheck& check) {
    TFuelLockGuard guard;
    if (check.IsReturn()) {
        for (TCheckItem* line : *check.items) {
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
    CheckTanks(model, records);
}

void SettleFuelLines(TFuelSubsystem& model, TCheck& check, const std::function<void(TPump&)>& confirm) {
    const int32_t tag = check.GetNumber().value;
    for (TCheckItem* line : *check.items) {
        if (!IsFuelLine(*line) || line->nozzle <= 0) continue;
        TPump* pump = FindPumpByNumber(model.Pumps(), line->pump);
        if (!pump) continue;
        if (IsOrderLine(*line)) {
            pump->PlaceOrder(line->nozzle, line->quantity, line->GetSum(), tag);
            if (pump->Status().State() == PumpNozzleUp) {
                pump->SetCalling();
                if (confirm) confirm(*pump);
            }
        } else if (check.IsReturn() && SlotOf(*line) < 0) {
            TQuantity none;
            TSumm noSum;
            TResumedFillingItem* slot =
                pump->Fillings().AddFilling(0, line->nozzle, none, line->quantity, noSum, line->GetDiscountedSum(), tag);
            if (slot) line->fillingId = static_cast<uint32_t>(slot->Place());
        } else if (check.IsReturn()) {
            pump->Fillings().ClearSlotKeepDone(SlotOf(*line));
        } else {
            pump->Fillings().SellFromSlot(SlotOf(*line), line->quantity);
        }
        if (TNozzle* nozzle = pump->GetNozzle(line->nozzle))
            if (TTank* tank = nozzle->GetTank()) tank->Invalidate();
        pump->ReleaseOrder(1);
    }
}

}  // namespace FuelSubsystem
