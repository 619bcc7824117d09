/*
 * Finds the customer for a card key, brings in the bonus balance, wraps the customer block for
 * printing and guards manual line discounts. Lookups report through a string: empty means success,
 * anything else is the text for the failure. Without active clients only the local tables are
 * asked; otherwise the fuel profile asks CheckClient first and can fall back to those tables. A
 * customer with a policy or a subclient code blocks manual line discounts.
 */
#include <string>

#include "base/catalogue/messages.h"
#include "base/common/helpers.h"
#include "base/dialogs/dialogs.h"
#include "receipt/receipt_fiscal.h"
#include "platform/format/format.h"
#include "receipt/check.h"
#include "receipt/completion_links.h"
#include "receipt/sale_links.h"

namespace {

// The cards table and then the customer table. The card's discount and
// the customer are taken only when both are found: a card that leads
// nowhere leaves the receipt as it was.
std::string LocalLookup(TCheck& check, const std::string& key, const std::string& customerMissing) {
    TCompletionPeers& peers = CompletionPeers();
    if (!peers.LocateCardKey(key)) return MessageText("CardNotFound");
    if (!peers.LocateCustomerId(peers.CardCustomerId())) return customerMissing;
    check.head->LoadCardDiscount();
    check.LoadCustomerFromTable();
    return {};
}

}  // namespace

std::string TCheck::FindCustomerCard(const std::string& key) {
    if (pays->Count() > 0) return MessageText("CardIllegalRegim");
    TCompletionPeers& peers = CompletionPeers();
    if (!peers.ClientsActive()) {
        const std::string result = LocalLookup(*this, key, MessageText("CardNotFound"));
        if (result.empty()) LoadBonusBalance();
        return result;
    }
    if (items->Count() == 0) GetFiscalDevice().PrintCheckItems();
    const bool fuelProfile = CompletionSettings().oilProfile;
    // Outside the fuel profile no request is made: the result is preset to the KeyErrorTCP text,
    // which leads to the local tables below without a question.
    std::string result = fuelProfile ? peers.CheckClient(key, head->customer) : MessageText("KeyErrorTCP");
    if (result.empty()) {
        const TCustomerData& c = head->customer;
        const std::string question =
            c.name + "\n" + c.regCode.ToString() + "\n" + c.policyName + "\n" + c.creditText;
        if (AskYesNo(question)) {
            // A zero card discount leaves the discount already on the receipt in place.
            if (!c.card.discount.IsZero()) head->discount.Assign(c.card.discount);
        } else {
            head->customer.Clear();
            result = "Atcelt";
        }
        RefreshGrid();
        return result;
    }
    if (result == MessageText("KeyErrorTCP")) {
        if (fuelProfile && !AskYesNo("Use internal credit database")) return result;
        // Passing result on means that a card without a customer reports the KeyErrorTCP text,
        // while an unknown key still reports CardNotFound.
        return LocalLookup(*this, key, result);
    }
    return result;
}

void TCheck::LoadBonusBalance() {
    TCustomerData& customer = head->customer;
    if (!CompletionSettings().bonusFeature || customer.card.key.empty()) return;
    TSumm balance;
    // A non-empty answer means failure: it is dropped and bonusLoaded stays as it was, so a
    // fetched balance of zero can be told from none fetched.
    if (!GetBonusBalance(customer.card.key, balance).empty()) return;
    customer.bonusStart = balance;
    customer.bonusLoaded = 1;
}

// Returns null, not an empty list, when there is nothing to print, so callers must test for it.
std::unique_ptr<TTextList> TCheck::GetCustomerPrintLines() {
    std::string text = head->customer.GetText();
    if (text.empty()) return nullptr;
    // Turns each literal backslash followed by n into a real line break before the text is wrapped
    // to the device's width.
    for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1)) text.replace(at, 2, "\n");
    auto lines = std::make_unique<TTextList>();
    WrapText(text, *lines, GetFiscalDevice().GetLineWidth(), false);
    return lines;
}

void TCheck::SetCustomerCardNumber(const std::string& text, int32_t number) {
    CompletionPeers().CustomerAuthByCard(text, 1);
    head->customer.card.number = std::to_string(number);
    head->customer.card.key = std::to_string(number);
}

// Discounts and denials a policy put on the lines go once the customer has
// no policy left.
void TCheck::ResetPolicyEffects() {
    const TCustomerData& c = head->customer;
    if (!c.subclientCode.empty() || c.policy != 0) return;
    for (int i = 0; i < items->Count(); ++i) {
        SetItemDiscount(0, i, true, true);
        items->Get(i)->SetSaleAllowed(true);
        ShowItemRow(i);
    }
}

void TCheck::SetItemDiscountMoney(float amount) {
    const TCustomerData& c = head->customer;
    if (!c.subclientCode.empty() || c.policy != 0) return;
    const int index = GetCurrentIndex();
    if (index < 0 || index >= items->Count()) return;
    // The third argument tells money (true) from percent (false, as in SetItemDiscountPercent).
    if (!SetItemDiscount(amount, index, true, false))
        ShowInfo(platform::FormatV(MessageText("DiscDeny"), items->Get(index)->GetName()));
}

void TCheck::SetItemDiscountPercent(float percent) {
    const TCustomerData& c = head->customer;
    if (!c.subclientCode.empty() || c.policy != 0) return;
    const int index = GetCurrentIndex();
    if (index < 0 || index >= items->Count()) return;
    SetItemDiscount(percent, index, false, false);
}
