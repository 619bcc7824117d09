/*
 * Looks up each receipt line in the customer's price policy and writes the outcome into the line.
 * TPolicy keeps the result of its last FindPrice, so each lookup must be followed by its own
 * queries before the next one. The policyApplied mark makes repeated runs skip finished lines
 * until ResetPolicyFlags clears it.
 */
#include "receipt/policy/apply_policy.h"

#include "base/dialogs/dialogs.h"
#include "receipt/check.h"
#include "data/policy/policy.h"
#include "receipt/refusal.h"
#include "receipt/sale_links.h"

bool IsItemDeniedByPolicy(TPolicy& policy, int32_t policyNumber, const TCheckItem& line) {
    policy.FindPrice(policyNumber, line.code.id);
    return policy.RuleFound() && !policy.SaleAllowed();
}

void ApplyPolicyToCheck(TCheck& check, TPolicy& policy) {
    const TCustomerData& customer = check.head->customer;
    const int32_t number = customer.policy;
    for (int i = check.items->Count() - 1; i >= 0; --i) {
        TCheckItem* line = check.items->Get(i);
        // Without this skip, a second run would save the policy price as the price before the
        // policy.
        if (line->policyApplied) continue;
        policy.FindPrice(number, line->code.id);
        line->priceRule = number;
        // The first matching branch wins, so a new price hides any discount. A voided line is not
        // denied and goes on to the later branches.
        if (policy.RuleFound() && !policy.SaleAllowed() && !line->deleted) {
            line->SetSaleAllowed(false);
        } else if (!policy.NewPrice().IsZero()) {
            // Saved first, because SetItemPrice changes the line's price.
            line->priceBeforePolicy.Assign(line->price);
            check.SetItemPrice(static_cast<float>(policy.NewPrice().AsFloat()), i);
            line->code.actionPrice = 1;
        } else if (!policy.PercentDiscount().IsZero()) {
            check.SetItemDiscount(static_cast<float>(policy.PercentDiscount().AsFloat()), i, false, true);
        } else if (!policy.MoneyDiscount().IsZero()) {
            check.SetItemDiscount(static_cast<float>(policy.MoneyDiscount().AsFloat()), i, true, true);
        } else if (customer.subclientCode > "0" && number != 0) {
            check.SetItemDiscount(0, i, false, true);
        }
        line->policyApplied = 1;
    }
}

void ResetPolicyFlags(TCheck& check) {
    for (int i = check.items->Count() - 1; i >= 0; --i) check.items->Get(i)->policyApplied = 0;
}

void TCheck::ApplyPricePolicy() {
    TPolicy* policy = SaleTables().policy;
    if (!policy) return;
    ApplyPolicyToCheck(*this, *policy);
    for (int i = 0; i < items->Count(); ++i) ShowItemRow(i);
}

bool TCheck::HasCustomerPolicy() const {
    // Both parts are required: a sub-client code sorting after "0" and a positive policy number.
    return head->customer.subclientCode > "0" && head->customer.policy > 0;
}

void TCheck::ShowKeyDisabledByPolicy(const TCheckItem& line) {
    SignalBeep(BeepInfo);
    RefuseWith("KeyDisabledByPolicy", line.GetName(), line.code.code);
}
