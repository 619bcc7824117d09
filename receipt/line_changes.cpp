// Changing lines: quantity, price and discount of a line, and the receipt
// discount. A refusal leaves the line as it was.
#include "receipt/receipt_fiscal.h"
#include "receipt/check.h"
#include "receipt/refusal.h"
#include "receipt/sale_links.h"

namespace {

// An amount above a whole-number limit; the limit may be beyond what the
// amount itself can hold.
bool Above(const TBaseFinance& amount, int32_t limit) {
    // Both sides are brought to the amount's own scale in 64 bits. With a scale of 1000, a limit
    // of 5000000 becomes 5000000000, which 32 bits cannot hold. An amount exactly at the limit
    // passes.
    return static_cast<int64_t>(amount.value) > static_cast<int64_t>(limit) * amount.scale;
}

// A discount that would take a line (or the receipt) below zero: a percent
// above 100, or money off a unit above the unit price.
bool ExceedsLine(const TDiscount& d, const TPrice& unitPrice) {
    // Kind 0 is a percent. Multiplying 100 by the scale avoids a division, and exactly 100 percent
    // is still accepted.
    if (d.kind == 0) return d.percent.value > 100 * d.percent.scale;
    // Money off counts per unit, so the line's quantity plays no part: 2.50 off a unit price of
    // 2.00 is too much even when three units make 6.00.
    return d.amount.AsFloat() > unitPrice.AsFloat();
}

}  // namespace

// Works on the last line. False means only that there is no open receipt or no line. The other
// failures go through RefuseWith, and the code after each such call relies on it not returning.
bool TCheck::SetItemQuantity(const std::string& typed) {
    if (!IsOpen() || items->Count() == 0) return false;
    const TSaleSettings& settings = SaleSettings();
    TCheckItem& line = *items->Last();
    if (!CheckStock(line, typed, false)) ShowRestSaleDeny(line);
    if (settings.IsFuelGoods(line.code.type)) RefuseWith("ItemQuantityDisabled");
    if (!line.IsEditable() || !line.IsQuantityChangeAllowed()) RefuseWith("ItemQuantityDisabled");
    if (settings.IsPayCardGoods(line.code.type)) RefuseWith("PayCardQuantityDisabled");
    // An empty entry takes the weight from the scale, and that text then passes the same checks as
    // a typed one.
    const std::string text = typed.empty() ? SalePeers().ScaleWeight() : typed;
    if (!TUnit::AcceptsDecimals(line.code.unit, text)) RefuseWith("IllegalQuantityDecimalPosition");
    TQuantity quantity;
    quantity.SetText(text);
    // Zero is refused along with negative values, so this path cannot turn a line into a reversal.
    if (quantity.value <= 0) RefuseWith("QuantityNotDefined");
    if (Above(quantity, settings.maxQuantity))
        RefuseWith("TooLargeQuantity", settings.maxQuantity);
    // The product is dropped. Anything the multiplication raises comes out here, before the line
    // is touched.
    TBaseFinance::Multiply(line.price, quantity);

    line.quantity.CopyRaw(quantity);
    SalePeers().QuantityText(text, line.GetDiscountedSum().ToString());
    ShowItemRow(items->Count() - 1);
    SelectLastRow();
    return true;
}

// Here a closed or empty receipt is a refusal, where SetItemQuantity answers false. force replaces
// only the permission to change the price; the fuel, editable and maximum price checks still
// apply.
void TCheck::SetItemPriceText(const std::string& text, bool force) {
    if (!IsOpen() || items->Count() == 0) RefuseWith("ItemPriceDisabled");
    const TSaleSettings& settings = SaleSettings();
    TCheckItem& line = *items->Last();
    if (settings.IsFuelGoods(line.code.type)) RefuseWith("ItemQuantityDisabled");
    if (!line.IsEditable()) RefuseWith("ItemPriceDisabled");
    if (!line.IsPriceChangeAllowed() && !SalePeers().CashierMayChangePrice() && !force)
        RefuseWith("ItemPriceDisabled");
    TPrice price;
    price.SetText(text);
    if (Above(price, settings.maxPrice)) RefuseWith("TooLargePrice", settings.maxPrice);
    TBaseFinance::Multiply(price, line.quantity);

    line.price.Assign(price);
    SalePeers().ShowPrice(text, line.GetDiscountedSum().ToString());
    ShowItemRow(items->Count() - 1);
    SelectLastRow();
}

// Sets the price of any line by its index from 0. A line that is not editable is skipped silently,
// and neither the line's price permission nor the cashier's is asked, so a caller that needs them
// must check first.
void TCheck::SetItemPrice(float value, int index) {
    if (!IsOpen() || items->Count() == 0) RefuseWith("ItemPriceDisabled");
    TCheckItem& line = *items->Get(index);
    if (!line.IsEditable()) return;
    const int32_t maxPrice = SaleSettings().maxPrice;
    TPrice price;
    price.FromFloat(value);
    if (Above(price, maxPrice)) RefuseWith("TooLargePrice", maxPrice);
    TBaseFinance::Multiply(price, line.quantity);
    line.price.Assign(price);
    ShowItemRow(index);
    SelectLastRow();
}

void TCheck::SetItemDiscountText(const std::string& text) {
    if (!IsOpen() || items->Count() == 0) return;
    TCheckItem& line = *items->Last();
    if (line.IsActionPrice() || !line.IsEditable() || !line.IsDiscountAllowed() || HasCustomerPolicy())
        RefuseWith("DiscDeny", line.GetName());
    TDiscount discount;
    discount.SetText(text, 0);
    if (ExceedsLine(discount, line.price)) RefuseWith("DiscDeny", line.GetName());
    line.discount.Assign(discount);
    SalePeers().ShowDiscount(text, line.GetDiscountedSum().ToString());
    ShowItemRow(items->Count() - 1);
    SelectLastRow();
}

// Kind 1 is money and kind 0 a percent; the overload below does the checks.
bool TCheck::SetItemDiscount(float value, int index, bool money, bool force) {
    TDiscount discount;
    discount.SetNumber(value, money ? 1 : 0);
    return SetItemDiscount(discount, index, force);
}

// Answers false where SetItemDiscountText refuses. force overrides the line's discount permission
// and the customer policy, but not an action price or a line that is not editable.
bool TCheck::SetItemDiscount(const TDiscount& discount, int index, bool force) {
    if (!IsOpen() || items->Count() == 0) return false;
    TCheckItem& line = *items->Get(index);
    if (!line.IsActionPrice() && line.IsEditable() && (line.IsDiscountAllowed() || force) &&
        (!HasCustomerPolicy() || force)) {
        if (ExceedsLine(discount, line.price)) return false;
        line.discount.Assign(discount);
        ShowItemRow(index);
        SelectLastRow();
        return true;
    }
    // Reached only when the line cannot take a new discount. The answer stays false although the
    // sale flag may have changed.
    if (IsMarkModeOff(policyMode) && line.printed && !line.deleted) {
        // The registered discount can no longer change: the line may be
        // sold only when it already has the discount asked for.
        line.SetSaleAllowed(line.discount.Equals(discount));
        RefreshGrid();
        SelectLastRow();
    }
    return false;
}

// The discount goes to the receipt's head, not to its lines, and success moves the receipt on to
// the payment state.
bool TCheck::SetReceiptDiscount(const std::string& text) {
    if (!IsOpen()) return false;
    TDiscount discount;
    discount.SetText(text, 0);
    if (discount.percent.value > 100 * discount.percent.scale) RefuseWith("DiscDeny", std::string());
    head->discount.Assign(discount);
    SalePeers().ShowCheckDiscount(text, GetItemsTotalSigned().ToString());
    state = CheckPayment;
    return true;
}
