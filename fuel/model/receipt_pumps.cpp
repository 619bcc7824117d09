/*
 * Answers a receipt's questions about pumps from the live fuel model: whether a pump exists, where
 * a tagged filling sits, what it holds and what is still unpaid. An unknown pump number gives
 * false, nullopt or no action. The methods that read fillings hold the fuel lock while they do so.
 * A place found by FindFilling can be passed to FillingAt, but the lock is dropped between the two
 * calls, so the record there may have changed by then.
 */
#include "fuel/model/receipt_pumps.h"

#include "fuel/model/fuel_lock.h"
#include "fuel/model/fuel_subsystem.h"
#include "fuel/model/pump.h"

namespace FuelSubsystem {

namespace {

// The pump of the number in the program's model; null without a model or
// when the station has no such pump.
TPump* PumpOfNumber(int32_t number) {
    TFuelSubsystem* model = GetFuelSubsystem();
    return model ? FindPumpByNumber(model->Pumps(), number) : nullptr;
}

}  // namespace

bool TReceiptPumps::HasPump(int32_t pump) { return PumpOfNumber(pump) != nullptr; }

std::optional<TFillingPlace> TReceiptPumps::FindFilling(int32_t number, int32_t tag) {
    TPump* pump = PumpOfNumber(number);
    if (!pump) return std::nullopt;
    TFuelLockGuard guard;
    TResumedFillings& fillings = pump->Fillings();
    std::optional<TFillingPlace> found;
    for (int place = 0; place < TResumedFillings::kSlots; ++place) {
        const TResumedFillingItem* slot = fillings.GetSlot(place);
        if (!slot || slot->IsEmpty()) continue;
        if (slot->GetTag() == tag) {
            found = TFillingPlace{false, place};   // the later of two with the tag wins
        } else if (!found && fillings.HasCurrentOrder() && fillings.GetOrderTag() == tag) {
            found = TFillingPlace{true, 0};
        }
    }
    return found;
}

std::optional<TFillingVolumes> TReceiptPumps::FillingAt(int32_t number, const TFillingPlace& place) {
    TPump* pump = PumpOfNumber(number);
    if (!pump) return std::nullopt;
    TFuelLockGuard guard;
    TResumedFillings& fillings = pump->Fillings();
    // The index is ignored for the current order; an index outside the slots gives null and so
    // nullopt.
    const TResumedFillingItem* item = place.current ? fillings.CurrentOrder() : fillings.GetSlot(place.index);
    if (!item) return std::nullopt;
    return TFillingVolumes{item->GetOrderedVolume(), item->GetDoneVolume()};
}

bool TReceiptPumps::AnyUnpaid(const std::function<bool(const TUnpaidFilling&)>& visit) {
    TFuelSubsystem* model = GetFuelSubsystem();
    if (!model) return false;
    TFuelLockGuard guard;
    for (TPump* pump : model->Pumps()) {
        for (int place = 0; place < TResumedFillings::kSlots; ++place) {
            const TResumedFillingItem* slot = pump->Fillings().GetSlot(place);
            if (!slot || slot->IsEmpty()) continue;
            const bool order = pump->Fillings().HasCurrentOrder();
            const TUnpaidFilling unpaid{slot->GetTag(), slot->GetDoneVolume(), order,
                                        order ? pump->Fillings().GetOrderTag() : 0};
            // The visitor runs under the fuel lock, and its first true ends the walk through all
            // pumps.
            if (visit(unpaid)) return true;
        }
    }
    return false;
}

void TReceiptPumps::ReleaseOrder(int32_t number) {
    // Frees as source 1; the automats' reservations are source 2.
    if (TPump* pump = PumpOfNumber(number)) pump->ReleaseOrder(1);
}

}  // namespace FuelSubsystem
