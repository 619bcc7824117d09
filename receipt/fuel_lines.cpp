// Lines bound to a pump filling: a finished or unpaid filling taken into the
// receipt, and a stored receipt's lines rebuilt with their fillings.
#include <set>

#include "data/tables/code.h"
#include "receipt/receipt_fiscal.h"
#include "fuel/model/fuel_lock.h"
#include "fuel/model/fuel_subsystem.h"
#include "platform/numbers/numbers.h"
#include "receipt/check.h"
#include "receipt/refusal.h"
#include "receipt/sale_links.h"

namespace {

// A line of the goods found last, bound to the pump filling.
std::unique_ptr<TCheckItem> FuelLine(TZirCode& goods, const std::string& code, const TQuantity& quantity,
                                     const TFuelPrice& price, int32_t pump, int32_t nozzle, int32_t fillingId) {
    auto line = std::make_unique<TCheckItem>();
    line->code.type = goods.GetType();
    line->code.id = goods.GetId();
    line->code.taxNumber = goods.GetTax();
    line->code.unit = goods.GetUnit();
    line->code.barcode = goods.BarcodeOfCode(code);
    line->code.code = code;
    line->code.name = goods.GetCheckName();
    line->code.actionPrice = 0;
    line->quantity.Assign(quantity);
    // A filling keeps the three decimals of the price it was poured at;
    // other goods keep their price in cents.
    if (pump != 0) {
        line->price = price;
        line->code.sourcePrice = price;
    } else {
        line->price.Assign(price);
        line->code.sourcePrice.Assign(price);
    }
    line->taxNumber = goods.GetTax();
    line->depart.number = SaleSettings().CodeTypeValue(line->code.type);
    line->SetQuantityChangeAllowed(false);
    line->SetPriceChangeAllowed(false);
    line->pump = pump;
    line->nozzle = nozzle;
    line->fillingId = static_cast<uint32_t>(fillingId);
    return line;
}

bool TaxKnown(TReceiptFiscal& device, TZirCode& goods) {
    return device.IsTaxRate(goods.GetTax(), static_cast<float>(goods.GetTaxPcnt()));
}

}  // namespace

bool TCheck::AddFuelItem(const std::string& code, const TQuantity& quantity, const TFuelPrice& price, int32_t pump,
                         int32_t nozzle, int32_t fillingId, uint8_t fuelFlag) {
    TZirCode* goods = SaleTables().code;
    if (!goods || !goods->FindCode(code)) return false;
    TReceiptFiscal& device = GetFiscalDevice();
    if (!TaxKnown(device, *goods)) RefuseWith("InvalidTaxPercent");
    if (IsIdle()) NewReceipt(HeadSale);
    device.PrintCheckItems();
    std::unique_ptr<TCheckItem> line = FuelLine(*goods, code, quantity, price, pump, nozzle, fillingId);
    line->fuel = fuelFlag;
    AddLine(std::move(line));
    RefreshGrid();
    SelectLastRow();
    return true;
}

bool TCheck::AddResumedFillingItem(const std::string& code, const TQuantity& quantity, const TFuelPrice& price,
                                   int32_t pump, int32_t nozzle, bool noDeviceUpdate, int32_t fillingId) {
    TZirCode* goods = SaleTables().code;
    if (!goods || !goods->FindCode(code)) return false;
    TReceiptFiscal& device = GetFiscalDevice();
    if (!TaxKnown(device, *goods)) return false;
    if (!noDeviceUpdate) device.PrintCheckItems();
    std::unique_ptr<TCheckItem> line = FuelLine(*goods, code, quantity, price, pump, nozzle, fillingId);
    line->policyApplied = 0;
    // The goods' own flags decide; a line bound to a pump keeps its pumped
    // volume and its poured price whatever the goods allows.
    line->denyFlags = static_cast<uint32_t>(goods->GetFlags());
    if (pump != 0) {
        line->SetQuantityChangeAllowed(false);
        line->SetPriceChangeAllowed(false);
    }
    AddLine(std::move(line));
    RefreshGrid();
    SelectLastRow();
    return true;
}

bool TCheck::FindResumedFilling(const std::string& numberText, FuelSubsystem::TPump& pump) {
    resumedFillingIsCurrent = 0;
    resumedFillingIndex = 0;
    const int32_t number = platform::StrToIntDef(numberText, 0);
    FuelSubsystem::TFuelLockGuard guard;
    FuelSubsystem::TResumedFillings& fillings = pump.Fillings();
    bool found = false;
    for (int place = 0; place < FuelSubsystem::TResumedFillings::kSlots; ++place) {
        const FuelSubsystem::TResumedFillingItem* slot = fillings.GetSlot(place);
        if (!slot || slot->IsEmpty()) continue;
        if (slot->GetTag() == number) {
            resumedFillingIndex = place;   // the later of two with the tag wins
            resumedFillingIsCurrent = 0;
            found = true;
        } else if (!found && fillings.HasCurrentOrder() && fillings.GetOrderTag() == number) {
            resumedFillingIsCurrent = 1;
            found = true;
        }
    }
    return found;
}

void TCheck::ReleasePumps() {
    TFuelSubsystem* model = FuelSubsystem::GetFuelSubsystem();
    if (!model) return;
    std::set<int32_t> released;
    for (int i = 0; i < items->Count(); ++i) {
        const int32_t number = items->Get(i)->pump;
        if (number == 0 || !released.insert(number).second) continue;
        if (FuelSubsystem::TPump* pump = FuelSubsystem::FindPumpByNumber(model->Pumps(), number)) pump->ReleaseOrder(1);
    }
}

bool TCheck::HasCurrentPumpItem(int32_t selectedPump) const {
    for (int i = 0; i < items->Count(); ++i) {
        const TCheckItem& line = *items->Get(i);
        if (!line.deleted && line.pump != 0 && line.pump == selectedPump) return true;
    }
    return false;
}

namespace {

// Visits every non-empty unpaid slot of every pump under the fuel lock;
// stops when the visitor answers true.
template <typename Visit>
bool AnyUnpaid(Visit visit) {
    TFuelSubsystem* model = FuelSubsystem::GetFuelSubsystem();
    if (!model) return false;
    FuelSubsystem::TFuelLockGuard guard;
    for (FuelSubsystem::TPump* pump : model->Pumps()) {
        for (int place = 0; place < FuelSubsystem::TResumedFillings::kSlots; ++place) {
            const FuelSubsystem::TResumedFillingItem* slot = pump->Fillings().GetSlot(place);
            if (slot && !slot->IsEmpty() && visit(*pump, *slot)) return true;
        }
    }
    return false;
}

}  // namespace

bool TCheck::IsResumedFillingKnown(const std::string& numberText) const {
    const int32_t number = platform::StrToIntDef(numberText, 0);
    return AnyUnpaid([number](FuelSubsystem::TPump& pump, const FuelSubsystem::TResumedFillingItem& slot) {
        return slot.GetTag() == number || (pump.Fillings().HasCurrentOrder() && pump.Fillings().GetOrderTag() == number);
    });
}

bool TCheck::IsResumedFillingZero(const std::string& numberText) const {
    const int32_t number = platform::StrToIntDef(numberText, 0);
    return !AnyUnpaid([number](FuelSubsystem::TPump&, const FuelSubsystem::TResumedFillingItem& slot) {
        return slot.GetTag() == number && slot.GetDoneVolume().value != 0;
    });
}
