/*
 * Works out the amounts, flags and texts of a goods line from its stored quantity, price, discount
 * and deny bits. Line sums start from quantity times price, and the line discount is taken from
 * that product. The texts join the name, unit and amounts with message templates, and the settings
 * decide whether code and barcode lines appear. The line owns its component list, which points
 * back to it for the quantity to scale by.
 */
#include "receipt/check_item.h"

#include "base/catalogue/messages.h"
#include "platform/base/exception.h"
#include "platform/format/format.h"
#include "platform/numbers/numbers.h"
#include "receipt/guid.h"
#include "receipt/receipt_links.h"

std::string TItemDepart::ToString() const { return "Depart " + platform::IntToStr(number); }

void TItemDepart::SetText(std::string_view text) { number = platform::StrToInt(text); }

void TCheckItemCode::Assign(const TCheckItemCode& other) {
    id = other.id;
    code = other.code;
    name = other.name;
    unit = other.unit;
    barcode = other.barcode;
    sourcePrice.CopyRaw(other.sourcePrice);
    actionPrice = other.actionPrice;
}

TQuantity TCheckSubItems::GetComponentQuantity(int32_t goodsId, std::optional<TQuantity> quantity) const {
    // Without a given quantity the line's own is used. The reference stays valid because the
    // optional is a by-value parameter that lives until return.
    const TQuantity& of = quantity ? *quantity : owner_->quantity;
    TQuantity total;
    for (const TCheckSubItem* sub : *this) {
        if (sub->goodsId != goodsId) continue;
        // A component table row with a zero norm says nothing about how much
        // of the component one unit uses: name the row for the back office
        // rather than let an infinite ratio reach the number text.
        if (sub->norm.value == 0)
            throw platform::Exception(platform::FormatV(
                MessageText("SystemError"),
                platform::FormatV("component %d of goods %s has a zero norm", sub->goodsId, owner_->code.code)));
        // Component quantity 3 for norm 2 is a ratio of 1.5, so a line quantity of 4 adds 6.
        // Several rows of the same component add up.
        const double ratio = static_cast<double>(sub->quantity.AsFloat()) / static_cast<double>(sub->norm.AsFloat());
        total.AddFloat(static_cast<float>(ratio * static_cast<double>(of.AsFloat())));
    }
    return total;
}

// The component list keeps a raw pointer to this line; the line can't be copied and owns the list,
// so the pointer doesn't outlive it.
TCheckItem::TCheckItem() : subItems(std::make_unique<TCheckSubItems>(this)), itemGuid(NewGuidText()) {}

TCheckItem::~TCheckItem() = default;

void TCheckItem::SetDeny(uint32_t mask, bool on) {
    if (on) denyFlags |= mask;
    else denyFlags &= ~mask;
}

bool TCheckItem::IsReceiptDiscountAllowed() const {
    return !IsActionPrice() && IsDiscountAllowed() && discount.IsZero();
}

int32_t TCheckItem::GetFlags() const {
    // Bits 1 and 2 exclude each other, since an action price rules out the receipt discount: a
    // linked line at an action price gives 2 + 4 = 6.
    return (IsReceiptDiscountAllowed() ? 1 : 0) + (IsActionPrice() ? 2 : 0) + (IsLinked() ? 4 : 0);
}

// The target also keeps its own printed and sent marks, policyApplied and priceBeforePolicy, so a
// new line filled from a registered one still counts as unprinted.
void TCheckItem::Assign(const TCheckItem& other) {
    deleted = other.deleted;
    code.Assign(other.code);
    price.CopyRaw(other.price);
    priceList = other.priceList;
    discount.Assign(other.discount);
    parentIndex = other.parentIndex;
    quantity.CopyRaw(other.quantity);
    taxNumber = other.taxNumber;
    taxRate.CopyRaw(other.taxRate);
    depart.number = other.depart.number;
    priceRule = other.priceRule;
    denyFlags = other.denyFlags;
    pump = other.pump;
    nozzle = other.nozzle;
    fillingId = other.fillingId;
}

TSumm TCheckItem::GetSum() {
    // Computed afresh on each call; after a change of quantity or price the sum field is stale
    // until this runs again.
    sum = TBaseFinance::Multiply(quantity, price);
    return sum;
}

TSumm TCheckItem::GetDiscountedSum() { return discount.ApplyTo(GetSum(), quantity); }

TSumm TCheckItem::GetDiscountAmount() { return discount.DiscountOf(GetSum(), quantity); }

std::string TCheckItem::ToString() const {
    std::string text = code.name + "\n" + TUnit::FormatNumber(code.unit, quantity.ToString(), true) + " x" +
                       price.ToString();
    if (TestDeny(DenySale)) text += "\n" + platform::FormatV(MessageText("PolicySaleDeny"), code.code);
    if (!discount.IsZero()) {
        // Multiplied here because GetDiscountAmount goes through GetSum, which writes the sum
        // field and can't be called from a const method.
        const std::string off = discount.DiscountOf(TBaseFinance::Multiply(quantity, price), quantity).ToString();
        if (discount.kind == 0)
            text += "\n" + platform::FormatV(MessageText("CheckItemDiscountString"), discount.percent.ToString(), off);
        else
            text += "\n" + platform::FormatV(MessageText("CheckItemDiscountLsString"), discount.amount.ToString(),
                                             code.unit.name, off);
    }
    if (ReceiptSettings().codeOnGrid) text += "\n" + platform::FormatV(MessageText("CheckCodeString"), code.code);
    return text;
}

std::string TCheckItem::GetDisplayText() const {
    std::string text = GetStatusText();
    if (IsLinked()) text += "+";
    // A policy number above zero shows "P" even at an action price. A linked line under policy 12
    // with price changes denied reads "+Px", and "*+Px" once voided.
    if (priceRule == 0 && IsActionPrice()) text += "A";
    else if (priceRule > 0) text += "P";
    if (!IsPriceChangeAllowed()) text += "x";
    if (!IsDiscountAllowed()) text += "d";
    return text;
}

std::string TCheckItem::GetPrintText() const {
    const TReceiptSettings& settings = ReceiptSettings();
    std::string text = code.name;
    if (settings.printCode) text += "\n" + platform::FormatV(MessageText("PrintCheckItemCode"), code.code);
    if (settings.printBarcode) {
        std::string barcode = code.barcode;
        // The lookup fills only the local copy, so the line's own barcode stays empty.
        if (barcode.empty() && settings.findBarcodeOnExport) barcode = ReceiptTables().BarcodeOfCode(code.code);
        if (!barcode.empty()) text += "\n" + platform::FormatV(MessageText("PrintCheckItemBarcode"), barcode);
    }
    return text;
}
