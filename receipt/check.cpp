/*
 * Starts, empties and cancels the receipt and computes its totals. NewReceipt runs Clear and then
 * TCheckHead::Start, which takes the number from the fiscal device. The totals keep no sums of
 * their own: a call walks the lines, and the signed ones turn the sign at the end for a return.
 * The receipt discount is not part of the line sums; GetDiscountGroups works it out by department
 * and tax number, and the goods totals that need it take it off. Cancelling checks for steps that
 * cannot be undone, gives gift card money back, cancels on the device and clears last.
 */
#include "receipt/check.h"

#include "base/common/helpers.h"
#include "receipt/receipt_fiscal.h"
#include "platform/datetime/datetime.h"
#include "receipt/guid.h"
#include "receipt/completion_links.h"
#include "receipt/journal_record.h"
#include "receipt/outside_steps.h"
#include "platform/base/exception.h"
#include "platform/text/text.h"
#include "receipt/receipt_links.h"

std::string TCheckNumber::ToString() const { return ZeroPadNumber(value, 8); }

void TCheckHead::Start(uint8_t headType) {
    dateTime = platform::Now();
    number.value = ReceiptFiscal().GetNextCheckNumber();
    // TCheckHead::Clear leaves the receipt discount alone, so without this the last receipt's
    // discount would carry over.
    discount.SetNumber(0, 0);
    type = headType;
    checkGuid = NewGuidText();
    ReceiptPeers().ReceiptStarted(dateTime, number.ToString(), type);
}

// Number, time, guid and receipt discount are not reset here; they keep the old receipt's values
// until the next Start.
void TCheckHead::Clear() {
    type = HeadSale;
    customer.Clear();
}

void TCheckHead::LoadCardDiscount() {
    // The load must come first: the discount is taken from the card just read and replaces the
    // receipt discount set before.
    customer.card.Load();
    discount.Assign(customer.card.discount);
}

// ---------------------------------------------------------------------------
// Totals

namespace {

// Adds b to a (same kind of amount, else "AddOperationIllegalOperands"; a
// total that leaves 32 bits raises "TooLargeSumm").
void Accumulate(TSumm& a, const TSumm& b) { a.Add(b); }

// A filter value of 0 means no filter, as the discount groups read it; a
// total by tax or department and the receipt discount taken off it must
// cover the same lines.
bool Matches(int32_t filter, int32_t value) { return filter == 0 || filter == value; }

}  // namespace

TSumm TCheckTotals::Signed(const TSumm& total) const {
    return check_->IsReturn() ? TSumm::Negate(total) : total;
}

TSumm TCheckTotals::GetItemsTotal() {
    TSumm total;
    for (int i = check_->items->Count() - 1; i >= 0; --i) {
        TCheckItem* line = check_->items->Get(i);
        if (!line->deleted) Accumulate(total, line->GetDiscountedSum());
    }
    // The line sums hold only the lines' own discounts. Example with a 10 percent receipt
    // discount: lines of 20.00 and 5.00, the second with its own discount, add up to 25.00; only
    // the 20.00 is in a group, which gives 2.00, so the total is 23.00.
    return TSumm::Difference(total, GetDiscountGroupsTotal(nullptr, 0, 0));
}

TSumm TCheckTotals::GetItemsTotalSigned() { return Signed(GetItemsTotal()); }

// Voided lines count too, the receipt discount is not taken off and the sign is not turned.
TSumm TCheckTotals::GetItemsTotalAllLines() {
    TSumm total;
    for (int i = check_->items->Count() - 1; i >= 0; --i) Accumulate(total, check_->items->Get(i)->GetDiscountedSum());
    return total;
}

TSumm TCheckTotals::GetItemsTotalByTax(int32_t taxNumber) {
    TSumm total;
    for (int i = check_->items->Count() - 1; i >= 0; --i) {
        TCheckItem* line = check_->items->Get(i);
        if (Matches(taxNumber, line->taxNumber)) Accumulate(total, line->GetDiscountedSum());
    }
    return Signed(TSumm::Difference(total, GetDiscountGroupsTotal(nullptr, 0, taxNumber)));
}

TSumm TCheckTotals::GetItemsTotalByDepart(int32_t depart) {
    TSumm total;
    for (int i = check_->items->Count() - 1; i >= 0; --i) {
        TCheckItem* line = check_->items->Get(i);
        if (Matches(depart, line->depart.number)) Accumulate(total, line->GetDiscountedSum());
    }
    return Signed(TSumm::Difference(total, GetDiscountGroupsTotal(nullptr, depart, 0)));
}

TSumm TCheckTotals::GetDiscountTotalByDepart(int32_t depart) {
    TSumm total;
    for (int i = check_->items->Count() - 1; i >= 0; --i) {
        TCheckItem* line = check_->items->Get(i);
        if (Matches(depart, line->depart.number)) Accumulate(total, line->GetDiscountAmount());
    }
    return Signed(TSumm::Sum(total, GetDiscountGroupsTotal(nullptr, depart, 0)));
}

TSumm TCheckTotals::GetPaidTotal() {
    TSumm total;
    // Prepayments count only while the payment list is empty. One payment line, even a voided one,
    // switches to the payments, so the two lists are never added together.
    if (check_->pays->Count() == 0 && check_->prePays->Count() > 0) {
        for (int i = check_->prePays->Count() - 1; i >= 0; --i) {
            TCheckPrePayItem* line = check_->prePays->Get(i);
            if (!line->deleted) Accumulate(total, line->amount);
        }
    } else {
        for (int i = check_->pays->Count() - 1; i >= 0; --i) {
            TCheckPayItem* line = check_->pays->Get(i);
            if (!line->deleted) Accumulate(total, line->GetBaseAmount());
        }
    }
    return Signed(total);
}

// Both terms are signed: a sale of 10.00 paid with 15.00 gives 5.00, a return with the same
// amounts -5.00. GetRestToPay is the same difference the other way round.
TSumm TCheckTotals::GetChange() { return TSumm::Difference(GetPaidTotal(), GetItemsTotalSigned()); }

TSumm TCheckTotals::GetRestToPay() { return TSumm::Difference(GetItemsTotalSigned(), GetPaidTotal()); }

TSumm TCheckTotals::GetPaidTotalByMode(int32_t mode) {
    TSumm total;
    for (int i = check_->pays->Count() - 1; i >= 0; --i) {
        TCheckPayItem* line = check_->pays->Get(i);
        if (line->payMode.mode == mode) Accumulate(total, line->amount);
    }
    if (mode == 0) {
        // Cash paid is what stays in the drawer: the change goes back out.
        const TSumm change = GetChange();
        // total is still unsigned here but change is signed. In a return of 10.00 with 15.00 in
        // cash the change is -5.00, so adding it gives 10.00, which Signed turns into -10.00.
        total = check_->IsReturn() ? TSumm::Sum(total, change) : TSumm::Difference(total, change);
    }
    return Signed(total);
}

TSumm TCheckTotals::GetCardPaidTotal(bool unsignedTotal) {
    TReceiptFiscal& device = check_->GetFiscalDevice();
    TSumm total;
    for (int i = check_->pays->Count() - 1; i >= 0; --i) {
        TCheckPayItem* line = check_->pays->Get(i);
        if (device.IsCardPayMode(line->payMode.mode)) Accumulate(total, line->amount);
    }
    return unsignedTotal ? total : Signed(total);
}

TSumm TCheckTotals::GetCurrencyPaidTotal() {
    TReceiptFiscal& device = check_->GetFiscalDevice();
    TSumm total;
    for (int i = check_->pays->Count() - 1; i >= 0; --i) {
        TCheckPayItem* line = check_->pays->Get(i);
        if (device.IsCurrencyPayMode(line->payMode.mode)) Accumulate(total, line->GetBaseAmount());
    }
    return Signed(total);
}

// Cash before the change is taken off: 15.00 for a sale of 10.00 paid with 15.00, where
// GetPaidTotalByMode(0) gives 10.00.
TSumm TCheckTotals::GetCashPaidTotal() {
    TSumm total;
    for (int i = check_->pays->Count() - 1; i >= 0; --i) {
        TCheckPayItem* line = check_->pays->Get(i);
        if (line->payMode.mode == 0) Accumulate(total, line->amount);
    }
    return Signed(total);
}

// Null means the receipt discount is zero; with a discount but no line that may share it, the list
// is empty instead. Callers have to expect both.
std::unique_ptr<TTotalDiscountItems> TCheckTotals::GetDiscountGroups(int32_t depart, int32_t taxNumber) {
    const TDiscount& receiptDiscount = check_->head->discount;
    if (receiptDiscount.IsZero()) return nullptr;
    auto groups = std::make_unique<TTotalDiscountItems>();
    for (int i = 0; i < check_->items->Count(); ++i) {
        TCheckItem* line = check_->items->Get(i);
        if (line->deleted) continue;
        if (!Matches(depart, line->depart.number) || !Matches(taxNumber, line->taxNumber)) continue;
        // Lines with a discount or action price of their own, or that deny
        // discounts, get no share of the receipt discount.
        if (!line->IsReceiptDiscountAllowed()) continue;
        tagTotalDiscountItem* group = nullptr;
        for (int g = groups->Count() - 1; g >= 0 && !group; --g) {
            tagTotalDiscountItem* candidate = groups->Get(g);
            if (candidate->depart == line->depart.number && candidate->taxNumber == line->taxNumber) group = candidate;
        }
        if (!group) {
            auto added = std::make_unique<tagTotalDiscountItem>();
            added->depart = line->depart.number;
            added->taxNumber = line->taxNumber;
            added->discount.Assign(receiptDiscount);
            group = added.get();
            groups->Add(std::move(added));
        }
        Accumulate(group->baseSum, line->GetDiscountedSum());
    }
    // Rounded once per group, not per line.
    for (int g = groups->Count() - 1; g >= 0; --g) {
        tagTotalDiscountItem* group = groups->Get(g);
        group->discountSum = group->discount.DiscountOf(group->baseSum, TQuantity());
    }
    return groups;
}

// Groups passed in are summed as they are, without applying the filters; null makes it build
// groups for the filters. When there is no receipt discount the result is zero.
TSumm TCheckTotals::GetDiscountGroupsTotal(const TTotalDiscountItems* groups, int32_t depart, int32_t taxNumber) {
    std::unique_ptr<TTotalDiscountItems> built;
    if (!groups) {
        built = GetDiscountGroups(depart, taxNumber);
        groups = built.get();
    }
    TSumm total;
    if (groups)
        for (int g = groups->Count() - 1; g >= 0; --g) Accumulate(total, groups->Get(g)->discountSum);
    return total;
}

// ---------------------------------------------------------------------------
// The receipt

TCheck::TCheck()
    : head(std::make_unique<TCheckHead>()),
      items(std::make_unique<TCheckItems>()),
      pays(std::make_unique<TCheckPays>()),
      prePays(std::make_unique<TCheckPrePays>()),
      totals(std::make_unique<TCheckTotals>(this)),
      correction(std::make_unique<TCheckCorection>(this)),
      fuel(std::make_unique<TCheckFuel>(this)) {}

// totals, fuel and correction point back to this receipt, so their destructors must not reach into
// head or the lists, which are already gone by then.
TCheck::~TCheck() {
    head.reset();
    items.reset();
    pays.reset();
    prePays.reset();
    totals.reset();
    fuel.reset();
    extraVoucher.reset();
    correction.reset();
}

// The device is asked only when the value is 0, so any other value needs no device.
bool TCheck::IsMarkModeOff(uint8_t value) { return value == 0 && GetFiscalDevice().PrintMode() == 0; }

TReceiptFiscal& TCheck::GetFiscalDevice() { return ReceiptFiscal(); }

void TCheck::NewReceipt(uint8_t headType) {
    Clear();
    head->Start(headType);
}

void TCheck::Clear() {
    if (grid) grid->ClearRows();
    items->Clear();
    pays->Clear();
    prePays->Clear();
    head->Clear();
    ReceiptPeers().CreditReceiptCleared();
    extraVoucher.reset();
    for (auto& slot : vouchers) slot.reset();
    // Refresh redraws from the receipt, so it must follow the emptying of the lists.
    if (grid) grid->Refresh();
    policyMode = 0;
    checkMode = 1;
    progress = TCompletionProgress();
    // With progress and this record gone, AwaitsStore turns false. Clear does not ask whether the
    // record still has to be stored; Cancel and CancelReceipt do that first through
    // RefuseCancelOfClosed.
    pending_.reset();
    ReceiptPeers().BankTerminalCleared();
}

void TCheck::RefuseCancelOfClosed() const {
    if (AwaitsStore())
        throw platform::Exception(platform::Utf8ToCp1257(
            "Čeks jau noslēgts fiskālajā ierīcē, to nevar anulēt. Tas gaida saglabāšanu žurnālā: "
            "spiediet Apmaksa, lai saglabātu."));
    // Applies only before the fiscal close: once the receipt is closed and stored, these lists may
    // still be filled but no longer block a cancel.
    if (!progress.fiscalClosed && (!progress.payCardsCommitted.empty() || !progress.giftCardsRegistered.empty()))
        throw platform::Exception(platform::Utf8ToCp1257(
            "Priekšapmaksas vai dāvanu karte jau izsniegta, čeku nevar anulēt: spiediet Apmaksa, lai to noslēgtu."));
}

void TCheck::Cancel() {
    RefuseCancelOfClosed();
    // What the completion charged on gift cards goes back before the
    // receipt does; a card the server will not credit keeps the receipt.
    GiveBackGiftCards();
    if (IsOpenOrInPayment() && (items->Count() > 0 || pays->Count() > 0)) GetFiscalDevice().CancelCheck();
    // Must run before Clear, which resets progress: fiscalClosed would then read false for a
    // closed receipt too.
    if (!progress.fiscalClosed) outside_steps::Forget(CompletionSettings().dataFolder, head->checkGuid);
    Clear();
    state = CheckEmpty;
}

// Unlike Cancel, this sends the device its cancel in any state and even when no lines were
// entered.
void TCheck::CancelReceipt() {
    RefuseCancelOfClosed();
    GiveBackGiftCards();
    GetFiscalDevice().CancelCheck();
    if (!progress.fiscalClosed) outside_steps::Forget(CompletionSettings().dataFolder, head->checkGuid);
    Clear();
    state = CheckEmpty;
}

void TCheck::CopyLastReceipt() { GetFiscalDevice().PrintCheckCopy(); }
