/*
 * Adds and voids the payments of a receipt, tells whether it is paid, and turns prepaid cards into
 * payments. AddPayment builds a line, lets the bonus, gift-card and Tavrin branches refuse or
 * change it, puts it on the receipt, and only then checks totals, drawer and device, removing it
 * again if one of them throws. VoidSelectedPayLine undoes the side effects but keeps the line and
 * appends its negative. PayByPrePays walks the device's pay modes and feeds AddPayment through
 * PayPrePaysOfMode. A newly added line and a void both pass through UpdateUnstoredType, so the
 * head type follows the payments that stand.
 */
#include <cmath>

#include "base/catalogue/messages.h"
#include "base/dialogs/dialogs.h"
#include "receipt/receipt_fiscal.h"
#include "platform/base/exception.h"
#include "platform/format/format.h"
#include "receipt/check.h"
#include "receipt/completion_links.h"
#include "data/policy/policy.h"
#include "receipt/sale_links.h"

namespace {

constexpr int32_t kUnstoredPayMode = 6;
constexpr uint8_t kHeadNotStored = 15;

// Refusals leave by exception, so a check that fails inside AddPayment unwinds through its
// clean-up. Refuse takes finished text, RefuseKey a key of the message catalogue.
[[noreturn]] void Refuse(const std::string& text) { throw platform::Exception(text); }
[[noreturn]] void RefuseKey(std::string_view key) { throw platform::Exception(MessageText(key)); }

bool Greater(const TSumm& a, const TSumm& b) { return a.value > b.value; }

// The receipt holds an accepted pay-mode-6 payment of the fuel-station profile.
bool HasUnstoredPayment(TCheck& check) {
    if (!CompletionSettings().oilProfile) return false;
    for (int i = 0; i < check.pays->Count(); ++i) {
        const TCheckPayItem* line = check.pays->Get(i);
        if (!line->deleted && line->payMode.mode == kUnstoredPayMode) return true;
    }
    return false;
}

// A pay-mode-6 payment makes the receipt one that is not stored, but only
// while such a payment stands: a refused or voided one leaves the receipt
// as it was.
void UpdateUnstoredType(TCheck& check) {
    if (HasUnstoredPayment(check)) {
        // The type is saved only on the first change: a second mode-6 payment finds 15 already set
        // and must not save 15 as the earlier type.
        if (check.head->type != kHeadNotStored) {
            check.progress.typeBeforeUnstored = check.head->type;
            check.head->type = kHeadNotStored;
        }
    } else if (check.head->type == kHeadNotStored && check.progress.typeBeforeUnstored != 0) {
        // A saved type of 0 means none was saved, so a head that has type 15 for another reason is
        // left alone.
        check.head->type = check.progress.typeBeforeUnstored;
        check.progress.typeBeforeUnstored = 0;
    }
}

}  // namespace

// VoidSelectedPayLine asks this with a position in the payment list. A void marks its line and
// appends a copy, so earlier positions do not shift.
bool TCompletionProgress::Has(const std::vector<int>& done, int index) {
    for (int d : done)
        if (d == index) return true;
    return false;
}

// The drawer must hold the cash a payment leaves to pay out: the change of a
// sale, the cash (and each currency) of a return.
static void CheckCashForChange(TCheck& check) {
    // AddPayment calls this with the new amount already on the receipt, so the totals include it.
    // Nothing is changed here; on a shortage the caller takes the amount back.
    TReceiptFiscal& device = check.GetFiscalDevice();
    const TSumm cash = device.GetCurrentCash();
    if (check.IsReturn()) {
        // Cash paid on a return is negative: a total of -700 needs at least 700 in the drawer.
        // Widening before the minus keeps the negation from overflowing.
        if (cash.value < -static_cast<int64_t>(check.GetCashPaidTotal().value)) RefuseKey("LowCashToChange");
        // Mode 20 is currency 1 and mode 21 currency 2. The walk ends at the first number that is
        // no currency mode.
        for (int c = 20; device.IsCurrencyPayMode(c); ++c) {
            const TSumm paid = check.GetPaidTotalByMode(c);
            if (!paid.IsZero() && !device.CanTakeCurrencyCash(c - 19, paid))
                Refuse(platform::FormatV(MessageText("ReturnModeInvalidCurSumm"), device.GetCurrencyName(c - 19)));
        }
    } else {
        // The customer's own cash can be used for change: 300 in the drawer plus 2000 paid covers
        // a change of 1500. The 64-bit sum cannot overflow.
        const int64_t available = static_cast<int64_t>(cash.value) + check.GetCashPaidTotal().value;
        if (available < check.GetChange().value) RefuseKey("LowCashToChange");
    }
}

// Returns false only when the receipt is neither open nor in payment; refusals throw. An empty
// text pays the whole rest, and for a Tavrin mode the text is a card number.
bool TCheck::AddPayment(int32_t payMode, const std::string& amountText) {
    const TCompletionSettings& settings = CompletionSettings();
    TReceiptFiscal& device = GetFiscalDevice();

    // A second payment in a currency adds to the first one.
    if (device.IsCurrencyPayMode(payMode) && GetPaidTotalByMode(payMode).value > 0) {
        // The search runs from the end, so the latest line of this currency takes the added
        // amount.
        for (int i = pays->Count() - 1; i >= 0; --i) {
            TCheckPayItem& line = *pays->Get(i);
            if (line.payMode.mode != payMode) continue;
            TSumm added;
            added.SetText(amountText);
            const TSumm before = line.amount;
            line.amount.Add(added);
            try {
                // The drawer must still cover the change of the merged amount.
                CheckCashForChange(*this);
            } catch (...) {
                line.amount = before;
                throw;
            }
            RefreshGrid();
            SelectLastRow();
            return true;
        }
    }

    if (!IsOpenOrInPayment()) return false;

    auto line = std::make_unique<TCheckPayItem>();
    line->payMode.mode = payMode;
    // In a sale GetChange is negative while money is owed, so a change of -500 gives a line of
    // 500.
    if (amountText.empty())
        line->amount = IsReturn() ? GetChange() : TSumm::Negate(GetChange());
    else
        line->amount.SetText(amountText);

    const bool bonusPayment = settings.bonusFeature && payMode == settings.bonusPayMode;
    if (bonusPayment) {
        TCustomerData& customer = head->customer;
        if (customer.card.key.empty()) Refuse("Klients nav atrasts");
        TSumm balance;
        const std::string error = GetBonusBalance(customer.card.key, balance);
        // This runs before the balance error is raised, so a ban by the policy is reported ahead
        // of a failed balance query.
        CheckBonusPayAllowed(payMode);
        if (!error.empty()) Refuse(error);
        // The amount taken is the line's, also when the text was empty (the
        // whole rest).
        if (static_cast<float>(line->amount.AsFloat()) > static_cast<float>(balance.AsFloat()) && !IsReturn())
            Refuse("Bonus karetes atlikums ir zemāk par apmakses summu");
        if (customer.bonusPaid) Refuse("Divas apmaksas no vienas bonus kartes nav atļautas");
    }

    // The card the gift-card form holds for this payment goes with the line:
    // whatever keeps the line off the receipt releases it again.
    TGiftCardRef heldCard;
    // The destructor covers every way out, exceptions included. It refers to heldCard, which must
    // be declared first so that it outlives this guard.
    struct TReleaseUnlessKept {
        TGiftCardRef& card;
        bool kept = false;
        ~TReleaseUnlessKept() {
            if (!kept && card.IsSet()) CompletionPeers().ReleaseGiftCard(card);
        }
    } hold{heldCard};
    if (settings.giftCardFeature && payMode == settings.giftCardPayMode) {
        // The form is told what the line pays: the amount typed, or the rest.
        const std::string result = CompletionPeers().ExecuteGiftCardPay(line->amount.ToString(), heldCard);
        if (!result.empty()) Refuse(result);
        // The line keeps the card too, because a later void releases it from there.
        line->giftCard = heldCard;
    }

    if (settings.IsTavrinPayType(payMode)) {
        const std::optional<TProfileGiftCard> card = CompletionPeers().ProfileGiftCard(amountText);
        if (!card) Refuse("Karte nav atrasta");
        // A card is already expired at the exact moment of validUntil.
        if (!(SalePeers().Now() < card->validUntil)) Refuse("derīga termiņš ir beidzies");
        auto replaced = std::make_unique<TCheckPayItem>();
        replaced->payMode.mode = card->type == 0 ? payMode : settings.tavrinPayTypeSecond;
        const TSumm rest = GetRestToPay();
        // The card pays the smaller of its nominal and the rest: nominal 50 against a rest of 30
        // pays 30, nominal 20 pays 20.00.
        if (card->nominal > static_cast<float>(rest.AsFloat()))
            replaced->amount = rest;
        else
            replaced->amount.SetText(platform::FormatV("%.2f", static_cast<double>(card->nominal)));
        try {
            // Text that does not start with a number, or one too large for an int, makes stoi
            // throw and is reported as an unknown card.
            replaced->cardValue = std::stoi(amountText);
        } catch (const std::exception&) {
            Refuse("Karte nav atrasta");
        }
        line = std::move(replaced);
    }

    // Read before the move empties the pointer. It can differ from payMode, since the Tavrin
    // branch may have chosen the second mode.
    const int32_t addedMode = line->payMode.mode;
    pays->Add(std::move(line));
    try {
        // These checks need the line in place, as they work on the receipt's totals. The new line
        // is still the last one if they throw, so the handler can delete by position.
        if (Greater(GetCardPaidTotal(true), GetItemsTotal())) RefuseKey("TooManyCardPay");
        CheckCashForChange(*this);
        if (!correction->IsActive()) device.PrintCheckItems();
    } catch (...) {
        pays->Delete(pays->Count() - 1);
        // A card payment the terminal approved before the line was refused
        // is reversed there too.
        if (device.IsCardPayMode(addedMode)) CompletionPeers().BankRollBack();
        throw;
    }

    // Set as soon as the line is accepted: from here on the card belongs to the line, even if a
    // later step throws.
    hold.kept = true;
    if (bonusPayment) head->customer.bonusPaid = 1;
    UpdateUnstoredType(*this);
    state = CheckPayment;
    RefreshGrid();
    SelectLastRow();
    return true;
}

bool TCheck::IsFullyPaid() {
    if (state != CheckPayment) return false;
    const TSumm change = GetChange();
    // Exact payment gives 0 and passes both ways. Beyond that a sale may be overpaid (positive),
    // while a return counts as paid at negative values.
    return IsReturn() ? change.value <= 0 : change.value >= 0;
}

bool TCheck::VoidSelectedPayLine() {
    if (state != CheckPayment || !grid) return false;
    // Payments follow the goods in the grid. With 3 goods lines, row 4 is payment 0, while row 3
    // gives -1 and is refused as a goods row.
    const int index = grid->SelectedRow() - 1 - items->Count();
    if (index < 0 || index >= pays->Count()) return false;
    TCheckPayItem& line = *pays->Get(index);
    if (line.deleted) return false;
    TReceiptFiscal& device = GetFiscalDevice();
    // A gift card a failed completion charged gets its money back first.
    if (TCompletionProgress::Has(progress.giftCardsCharged, index) && !progress.fiscalClosed) GiveBackGiftCard(index);
    device.PrintCheckItems();
    if (line.giftCard.IsSet()) CompletionPeers().ReleaseGiftCard(line.giftCard);
    line.deleted = 1;
    auto copy = std::make_unique<TCheckPayItem>();
    copy->Assign(line);
    // The original stays on the receipt and its negative is added, so 500 and -500 cancel in a
    // plain sum of amounts.
    copy->amount = TSumm::Negate(line.amount);
    copy->cardValue = line.cardValue;
    const int32_t mode = line.payMode.mode;
    pays->Add(std::move(copy));
    if (device.IsCardPayMode(mode)) CompletionPeers().BankRollBack();
    const TCompletionSettings& settings = CompletionSettings();
    // Clearing the flag lets the same bonus card pay again.
    if (settings.bonusFeature && mode == settings.bonusPayMode) head->customer.bonusPaid = 0;
    UpdateUnstoredType(*this);
    RefreshGrid();
    return true;
}

bool TCheck::AddPrePayItem(const void* record) {
    auto line = std::make_unique<TCheckPrePayItem>(record);
    // The duplicate test comes before anything changes, so a card presented twice leaves the
    // receipt as it was. Only the first card starts a new sale; later ones join it.
    const std::string number = line->CardNumber();
    for (int i = 0; i < prePays->Count(); ++i)
        if (prePays->Get(i)->CardNumber() == number) return false;
    if (prePays->Count() == 0) NewReceipt(HeadSale);
    prePays->Add(std::move(line));
    state = CheckGoodsEntry;
    return true;
}

bool TCheck::PayByPrePays() {
    if (TSumm::Difference(GetPaidTotal(), GetItemsTotalSigned()).value >= 0) {
        TReceiptFiscal& device = GetFiscalDevice();
        // A false answer from PayPrePaysOfMode stops the walk, which happens once nothing is left
        // to pay.
        device.ForEachPayMode([this](int mode) { return PayPrePaysOfMode(mode); });
        device.PrintCheckItems();
        return true;
    }
    ShowInfo(MessageText("PointTicketsNotEnough"));
    return false;
}

bool TCheck::PayPrePaysOfMode(int32_t payMode) {
    int64_t s = 0;
    for (int i = 0; i < prePays->Count(); ++i) {
        const TCheckPrePayItem* line = prePays->Get(i);
        if (line->payMode.mode == payMode) s += line->amount.value;
    }
    // No prepaid amount in this mode is no reason to stop, so the walk goes on.
    if (s == 0) return true;
    int64_t paid = 0;
    for (int i = 0; i < pays->Count(); ++i) paid += pays->Get(i)->GetBaseAmount().value;
    // The amount is cut to what is still owed. With 500 paid, 700 prepaid and a total of 1000,
    // over is 200 and 500 is taken; with 1000 already paid, nothing remains and the walk ends.
    const int64_t over = paid + s - GetItemsTotalSigned().value;
    if (over > 0) s -= over;
    if (s <= 0) return false;
    AddPayment(payMode, TSumm::OfValue(static_cast<int32_t>(s)).ToString());
    return true;
}

std::string TCheck::GetBonusBalance(const std::string& cardKey, TSumm& balance) {
    std::string error;
    double value = 0;
    // Offline, the balance comes back as 0 together with an error text, so callers must look at
    // the text before trusting the balance.
    if (CompletionPeers().CreditOffline())
        error = MessageText("KeyErrorTCP_TESTCONNECTION");
    else
        error = CompletionPeers().GetBonusInfo(cardKey, value);
    balance.FromDouble(value);
    return error;
}

void TCheck::CheckBonusPayAllowed(int32_t payMode) {
    const TCompletionSettings& settings = CompletionSettings();
    if (!settings.bonusFeature || head->customer.card.key.empty() || payMode != settings.bonusPayMode) return;
    const int32_t rule = CompletionPeers().BonusRuleOf(head->customer.id);
    TPolicy* policy = SaleTables().policy;
    // Without a rule, a policy object or any restriction for the rule, bonus payment is allowed.
    if (rule <= 0 || !policy || policy->HasNoBonusUseRule(rule)) return;
    for (int i = 0; i < items->Count(); ++i) {
        const TCheckItem* line = items->Get(i);
        // One standing goods line outside the rule refuses the whole payment; voided lines do not
        // count.
        if (!line->deleted && !policy->IsBonusRuleApplicable(rule, line->code.id, true))
            Refuse("Aizliegs maksāt ar bonusiem");
    }
}
