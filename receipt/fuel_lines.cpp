// Lines bound to a pump filling: a finished or unpaid filling taken into the
// receipt, and a stored receipt's lines rebuilt with their fillings.
#include <optional>
#include <set>

#include "data/tables/code.h"
#include "platform/numbers/numbers.h"
#include "receipt/check.h"
#include "receipt/receipt_fiscal.h"
#include "receipt/receipt_fuel.h"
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

bool TCheck::FindResumedFilling(const std::string& numberText, int32_t pump) {
    resumedFillingIsCurrent = 0;
    resumedFillingIndex = 0;
    const int32_t number = platform::StrToIntDef(numberText, 0);
    TReceiptFuel* fuel = ReceiptFuel();
    const std::optional<TFillingPlace> place = fuel ? fuel->FindFilling(pump, number) : std::nullopt;
    if (!place) return false;
    resumedFillingIsCurrent = place->current ? 1 : 0;
    resumedFillingIndex = place->index;
    return true;
}

void TCheck::ReleasePumps() {
    TReceiptFuel* fuel = ReceiptFuel();
    if (!fuel) return;
    std::set<int32_t> released;
    for (int i = 0; i < items->Count(); ++i) {
        const int32_t number = items->Get(i)->pump;
        if (number == 0 || !released.insert(number).second) continue;
        fuel->ReleaseOrder(number);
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
bool AnyUnpaid(const std::function<bool(const TUnpaidFilling&)>& visit) {
    TReceiptFuel* fuel = ReceiptFuel();
    return fuel && fuel->AnyUnpaid(visit);
}

}  // namespace

bool TCheck::IsResumedFillingKnown(const std::string& numberText) const {
    const int32_t number = platform::StrToIntDef(numberText, 0);
    return AnyUnpaid([number](const TUnpaidFilling& slot) {
        return slot.tag == number || (slot.pumpHasOrder && slot.pumpOrderTag == number);
    });
}

bool TCheck::IsResumedFillingZero(const std::string& numberText) const {
    const int32_t number = platform::StrToIntDef(numberText, 0);
    return !AnyUnpaid([number](const TUnpaidFilling& slot) { return slot.tag == number && slot.done.value != 0; });
}
