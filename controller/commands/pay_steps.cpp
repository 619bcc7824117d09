/*
 * Decides whether a payment may be added to the current receipt, and puts the cashier's questions
 * and messages on the way. CheckSaleLimits stops a sale by throwing, while the three pay steps
 * return false for a declined question or a shortage; FuelPayStep also throws where a payment may
 * not be split. StockCheckPayStep ends in ExactMoneyPayStep, so both treat an empty amount alike.
 * They share no state but the PIN question held in one pointer, and they read the receipt without
 * changing it.
 */
#include "controller/commands/pay_steps.h"

#include <cstdint>
#include <vector>

#include "base/catalogue/messages.h"
#include "controller/config/configuration.h"
#include "base/dialogs/dialogs.h"
#include "base/logs/logs.h"
#include "controller/state/state.h"
#include "data/access/data_access.h"
#include "data/tables/linked_goods.h"
#include "devices/fiscal/fiscal.h"
#include "platform/base/exception.h"
#include "platform/format/format.h"
#include "receipt/check.h"
#include "links/credit/credit_module.h"
#include "links/central/rests.h"

namespace {

// Shared by the whole process, so the last function bound is the one asked.
TPinRetryCheck g_pinRetry = nullptr;

[[noreturn]] void Refuse(const char* key) { throw platform::Exception(MessageText(key)); }

// A typed amount as money; zero when nothing was typed.
TSumm TypedAmount(const std::string& text) {
    TSumm amount;
    if (!text.empty()) amount.SetText(text);
    return amount;
}

// One customer limit: fires when what remains (in cents, no rounding on the
// way) is not above zero.
struct TLimitCheck {
    const char* logSource;   // null: no log line
    std::string logText;
    const char* question;
    const char* refusal;
};

// Control 1 lets the cashier override the limit and control 2 refuses outright; another value
// leaves only the log line. Reaching a limit exactly counts as exceeding it: limit 100.00 with
// sales of 100.00 leaves 0, which fires.
void ApplyLimit(TState& s, int64_t remaining, const TLimitCheck& check, int control) {
    if (remaining > 0) return;
    if (check.logSource && s.Configuration) s.Configuration->WriteMessageLog(check.logSource, check.logText, LogOperation);
    if (control == 1) {
        if (!AskYesNo(MessageText(check.question))) Refuse(check.refusal);
    } else if (control == 2) {
        Refuse(check.refusal);
    }
}

// The first operand is widened before the subtraction, so the difference is worked out in 64 bits
// and may go negative.
int64_t Minus(const TSumm& a, const TSumm& b) { return static_cast<int64_t>(a.value) - b.value; }

}  // namespace

// Passing null takes the question away again, and FuelPayStep then skips it.
void SetPinRetryCheck(TPinRetryCheck check) { g_pinRetry = check; }

void CheckSaleLimits(TState& s, int payMode, const std::string&) {
    TCheck& check = *s.Check;
    for (int i = 0; i < check.items->Count(); ++i) {
        const TCheckItem& line = *check.items->Get(i);
        if (!line.deleted && !line.IsSaleAllowed())
            throw platform::Exception(platform::Format(MessageText("PolicySaleDeny"), {line.code.code}));
    }
    // The answer of GetCodeRest is not used for a decision here; the call goes out only under rest
    // control 10 and outside an active correction. Without a configuration the own department is
    // taken as 1.
    if (s.Rests && s.Rests->RestControl == 10 && !check.correction->IsActive()) {
        std::vector<int32_t> ids;
        for (int i = 0; i < check.items->Count(); ++i) ids.push_back(check.items->Get(i)->code.id);
        const int32_t own = s.Configuration ? s.Configuration->OwnDepartId : 1;
        s.Rests->GetCodeRest(ids, std::to_string(own));
    }
    const int control = s.CreditModule ? s.CreditModule->CreditControl : 0;
    const TCustomerData& c = check.head->customer;
    // Customer id 0 means that no customer is on the receipt, so there are no limits to weigh.
    if (control <= 0 || c.id == 0) return;
    const TSumm total = check.GetItemsTotalSigned();
    // The credit rest matters for pay mode 4 alone, while the limits below apply to whichever mode
    // is used.
    if (payMode == 4)
        ApplyLimit(s, Minus(c.creditRest, total),
                   {"CredRest", "CredRest=" + c.creditRest.ToString() + " TotalSumm=" + total.ToString(),
                    "AskLowCreditRest", "LowCreditRest"},
                   control);
    // A zero limit means no limit. The month and day checks compare the sales held in the customer
    // record, without adding this receipt's total.
    if (!c.monthLimit.IsZero())
        ApplyLimit(s, Minus(c.monthLimit, c.monthSales),
                   {"MonthLimit", "MonthLimit=" + c.monthLimit.ToString() + " MonSalesTotal=" + c.monthSales.ToString(),
                    "AskLowMonthLimit", "LowMonthLimit"},
                   control);
    if (!c.dayLimit.IsZero())
        ApplyLimit(s, Minus(c.dayLimit, c.daySales),
                   {"DayLimit", "DayLimit=" + c.dayLimit.ToString() + " MonSalesTotal=" + c.daySales.ToString(),
                    "AskLowDayLimit", "LowDayLimit"},
                   control);
    if (!c.checkLimit.IsZero())
        ApplyLimit(s, Minus(c.checkLimit, total), {nullptr, {}, "AskLowCheckLimit", "LowCheckLimit"}, control);
}

bool ExactMoneyPayStep(TState&, int payMode, const std::string& amountText) {
    if (!amountText.empty()) return true;
    // Only mode 0 may go on without an amount, and then only after a yes.
    if (payMode != 0) return false;
    return AskYesNo(MessageText("AskPayExactlyMoney"));
}

bool StockCheckPayStep(TState& s, int payMode, const std::string& amountText) {
    TCheck& check = *s.Check;
    const int restControl = s.Rests ? s.Rests->RestControl : 0;
    TZirRests* rests = s.DataAccess ? s.DataAccess->Rests.get() : nullptr;
    // A return is exempt, and so is a desk without the rests table.
    if (restControl > 0 && !check.IsReturn() && rests) {
        std::string missing;
        for (int i = 0; i < check.items->Count(); ++i) {
            const TCheckItem& line = *check.items->Get(i);
            if (line.deleted || (s.Configuration && s.Configuration->IsServiceGoods(line.code.type))) continue;
            // The table keeps its rest as a float; compared in thousandths.
            TQuantity rest;
            rest.FromFloat(rests->GetRest(line.code.id));
            // A rest of 1.5 against a quantity of 2 is 1500 < 2000, so the code is listed.
            // Shortages are gathered first, and the cashier sees them in one message.
            if (rest.value < line.quantity.value) missing += (missing.empty() ? "" : "\n") + ("Kods " + line.code.code);
        }
        if (!missing.empty()) {
            ShowInfo(platform::Format(MessageText("NoRests"), {missing}));
            return false;
        }
    }
    return ExactMoneyPayStep(s, payMode, amountText);
}

bool FuelPayStep(TState& s, int payMode, const std::string& amountText) {
    TCheck& check = *s.Check;
    const TCustomerData& customer = check.head->customer;
    if (!customer.IsPinNotNeeded()) {
        ShowInfo(MessageText("PinReady"));
        return false;
    }
    if (g_pinRetry && !g_pinRetry(s)) return false;
    TFiscal& device = *s.Fiscal;
    const TSumm due = TSumm::Difference(check.GetItemsTotalSigned(), check.GetCurrencyPaidTotal());
    const TSumm typed = TypedAmount(amountText);
    const bool typedSome = !amountText.empty();
    const bool currency = device.IsCurrencyPayMode(payMode);
    const bool fuel = check.fuel->HasFuelLines();
    // An empty amount is not a partial payment. With 50.00 due, typing 20.00 is underpaid, while
    // 50.00 or more is not.
    const bool underpaid = typedSome && due.value > typed.value;
    if (!currency && customer.id != 0 && underpaid) Refuse("SeparetedPaysDeny");
    if (!currency && underpaid && fuel) Refuse("SeparetedPaysDeny");
    bool paid = false;
    for (int i = 0; i < check.pays->Count(); ++i) paid = paid || !check.pays->Get(i)->deleted;
    // Once a fuel receipt has a payment that is not deleted, a further one must be in currency or
    // in mode 0.
    if (fuel && !currency && payMode != 0 && paid) Refuse("SeparetedPaysDeny");
    // Unlike ExactMoneyPayStep, other modes pass here without an amount.
    if (!typedSome && payMode == 0) return AskYesNo(MessageText("AskPayExactlyMoney"));
    return true;
}
