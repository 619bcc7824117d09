#pragma once
// The fuel station's pumps as the receipt sees them: the unpaid fillings
// each pump keeps (its slots, and its current order), and the order a
// receipt holds on a pump. The fuel model (fuel/model) implements it and the
// controller binds it; with nothing bound, or without a fuel model, there are
// no pumps, nothing is unpaid and nothing is released.
//
// Every read takes the fuel lock for itself; pumps are named by number.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/amounts/amounts.h"

// Where an unpaid filling is kept on its pump: a slot, or the current order.
struct TFillingPlace {
    bool current = false;
    int32_t index = 0;  // the slot; 0 for the current order
};

// What the receipt reads of an unpaid filling.
struct TFillingVolumes {
    TQuantity ordered;
    TQuantity done;
};

// A non-empty unpaid slot of some pump, with that pump's current order.
struct TUnpaidFilling {
    int32_t tag = 0;
    TQuantity done;
    bool pumpHasOrder = false;
    int32_t pumpOrderTag = 0;
};

class TReceiptFuel {
public:
    virtual ~TReceiptFuel() = default;
    // The station has a pump of the number.
    virtual bool HasPump(int32_t pump) = 0;
    // The pump's unpaid filling whose tag is the number: the later of two
    // slots with the tag; else, when no slot has it, the current order of
    // that tag while some slot is unpaid. None when there is neither.
    virtual std::optional<TFillingPlace> FindFilling(int32_t pump, int32_t tag) = 0;
    // The volumes of the filling at a place of the pump; none when the place
    // holds nothing.
    virtual std::optional<TFillingVolumes> FillingAt(int32_t pump, const TFillingPlace& place) = 0;
    // Visits every non-empty unpaid slot of every pump, all under one hold
    // of the fuel lock; stops and answers true when the visitor does.
    virtual bool AnyUnpaid(const std::function<bool(const TUnpaidFilling&)>& visit) = 0;
    // The receipt lets go of its order on the pump.
    virtual void ReleaseOrder(int32_t pump) = 0;
};

// The pumps the receipt sees; null when none are bound. Bind the fuel
// model's (the controller) or a test's; null unbinds. Answers the one bound
// before.
TReceiptFuel* ReceiptFuel();
std::shared_ptr<TReceiptFuel> SetReceiptFuel(std::shared_ptr<TReceiptFuel> fuel);
