/*
 * Builds the texts of receipt lines for the buyer and sends them to the customer display. After a
 * change to the receipt, ShowLastLineOnDisplay takes the last line, lets the shop profile lay it
 * out or falls back to the standard layout, and then shows the receipt total. The layouts pair a
 * name line with a quantity or discount line. Only ShowLastLineOnDisplay tests that receipt and
 * display exist; the other functions need the ones they use to be set.
 */
#include "controller/commands/sale_display.h"

#include "controller/config/configuration.h"
#include "controller/profile/profile.h"
#include "controller/state/state.h"
#include "devices/display/customer_display.h"
#include "receipt/check.h"

namespace {

// The index is not checked here, so it must name an existing line. The reference leads to the
// receipt's own line, not to a copy.
TCheckItem& Line(TState& state, int index) { return *state.Check->items->Get(index); }

// The fuel profile names a discounted line with its own sum.
bool IsFuelProfile(TState& state) {
    return state.Configuration && IsOilProfile(state.Configuration->Profile.get());
}

}  // namespace

std::string ItemNameWithTotal(TState& state, int index) {
    return state.CustomerDisplay->FormatLabelValue(Line(state, index).GetName(), state.Check->GetItemsTotal());
}

std::string ItemNameWithLineSum(TState& state, int index) {
    TCheckItem& line = Line(state, index);
    return state.CustomerDisplay->FormatLabelValue(line.GetName(), line.GetDiscountedSum());
}

// Only the shown quantity is cut; the sum still covers the full one. With a scale of 1000, a
// quantity of 2.750 is held as 2750 and 2750 / 1000 shows 2.
std::string QuantityPriceSumLine(TState& state, int index, bool whole) {
    TCheckItem& line = Line(state, index);
    // Truncated toward zero, as a cast of the quantity to an integer does.
    const std::string quantity =
        whole ? std::to_string(line.quantity.value / line.quantity.scale) : line.quantity.ToString();
    return quantity + "x" + line.price.ToString() + "= " + line.GetDiscountedSum().ToString();
}

std::string FuelQuantityPriceLine(TState& state, int index) {
    TCheckItem& line = Line(state, index);
    return line.quantity.ToString() + " " + line.code.unit.name + "x" + line.price.ToString() + " " + "Ls";
}

std::string LineDiscountLine(TState& state, int index) {
    TCheckItem& line = Line(state, index);
    const TDiscount& d = line.discount;
    const std::string text = d.kind == 0 ? d.percent.ToString() + "%" : d.amount.ToString() + "Ls";
    // The amount is worked out from the line's sum before the discount: 10% on a sum of 5.00 shows
    // 0.50 at the right.
    const TSumm off = d.DiscountOf(line.GetSum(), line.quantity);
    return state.CustomerDisplay->FormatLabelValue("Atlaide(" + text, off);
}

void ShowReceiptLine(TState& state, int index) {
    state.CustomerDisplay->ShowItemLine(index, ItemNameWithTotal(state, index), QuantityPriceSumLine(state, index, false));
}

void ShowReceiptLineWhole(TState& state, int index) {
    state.CustomerDisplay->ShowTotalLines(ItemNameWithTotal(state, index), QuantityPriceSumLine(state, index, true));
}

void ShowReceiptLineNamed(TState& state, int index) {
    state.CustomerDisplay->ShowItemLine(index, Line(state, index).GetName(), QuantityPriceSumLine(state, index, false));
}

void ShowFuelReceiptLine(TState& state, int index) {
    state.CustomerDisplay->ShowTotalLines(ItemNameWithLineSum(state, index), FuelQuantityPriceLine(state, index));
}

void ShowLastLineDiscount(TState& state) {
    const int count = state.Check->items->Count();
    if (count == 0) return;
    // The last line in the list is taken, whether it is voided or not.
    const int index = count - 1;
    const std::string first = IsFuelProfile(state) ? ItemNameWithLineSum(state, index) : ItemNameWithTotal(state, index);
    state.CustomerDisplay->ShowTotalLines(first, LineDiscountLine(state, index));
}

void ShowLastLineOnDisplay(TState& state) {
    if (!state.Check || !state.CustomerDisplay) return;
    const int count = state.Check->items->Count();
    // An empty receipt leaves the display as it is, the total included.
    if (count == 0) return;
    if (state.Configuration && state.Configuration->Profile)
        state.Configuration->Profile->DisplayPayLines(state, count - 1);
    else
        ShowReceiptLine(state, count - 1);
    state.CustomerDisplay->ShowCheckTotal(state.Check->GetItemsTotal());
}
