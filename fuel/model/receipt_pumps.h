#pragma once
// The program's fuel model as the receipt's pumps (receipt/receipt_fuel.h):
// each call finds the model (FuelSubsystem::GetFuelSubsystem) anew, so a
// station without one has no pumps, and reads under the fuel lock.
#include "receipt/receipt_fuel.h"

namespace FuelSubsystem {

class TReceiptPumps : public TReceiptFuel {
public:
    bool HasPump(int32_t pump) override;
    std::optional<TFillingPlace> FindFilling(int32_t pump, int32_t tag) override;
    std::optional<TFillingVolumes> FillingAt(int32_t pump, const TFillingPlace& place) override;
    bool AnyUnpaid(const std::function<bool(const TUnpaidFilling&)>& visit) override;
    void ReleaseOrder(int32_t pump) override;
};

}  // namespace FuelSubsystem
