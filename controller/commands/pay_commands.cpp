#include "controller/commands/pay_commands.h"

#include <cmath>
#include <cstdlib>

#include "base/catalogue/messages.h"
#include "controller/commands/pay_peers.h"
#include "controller/commands/pay_steps.h"
#include "controller/commands/sale_commands.h"
#include "controller/config/configuration.h"
#include "base/dialogs/dialogs.h"
#include "base/logs/logs.h"
#include "controller/mainwin/form_main.h"
#include "controller/profile/profile.h"
#include "controller/state/state.h"
#include "data/access/data_access.h"
#include "data/tables/code.h"
#include "devices/bank/bank_terminal.h"
#include "devices/checkshow/check_show.h"
#include "devices/display/customer_display.h"
#include "devices/dll_plugins.h"
#include "devices/fiscal/fiscal.h"
#include "platform/base/exception.h"
#include "platform/format/format.h"
#include "platform/text/text.h"
#include "receipt/check.h"
#include "screens/bill_payment/form_paid.h"
#include "links/paid/paid_object.h"

namespace {

constexpr uint8_t kRegCorrectionReturnApply = 69;
// The head type of a receipt the fuel station does not store.
constexpr uint8_t kHeadNotStored = 15;

bool IsOil(TState& s) { return s.Configuration && IsOilProfile(s.Configuration->Profile.get()); }

// A receipt whose fiscal close went through but whose journal record did not:
// it exists on paper and in the fiscal memory, so it may only be stored.
bool IsUnstored(const TCheck& check) {
    return check.progress.fiscalClosed && !check.progress.stored && check.head->type != kHeadNotStored;
}
bool IsClosedButUnstored(const TCheck& check) { return check.state == CheckPayment && IsUnstored(check); }

bool HasLiveLine(const TCheck& check) {
    for (int i = 0; i < check.items->Count(); ++i)
        if (!check.items->Get(i)->deleted) return true;
    return false;
}

void ShowDisplayLines(TState& s, const char* key1, const TSumm& value1, const char* key2, const TSumm* value2) {
    if (!s.CustomerDisplay) return;
    TCustomerDisplay& d = *s.CustomerDisplay;
    d.ShowTotalLines(d.FormatLabelValue(MessageText(key1), value1),
                     key2 && value2 ? d.FormatLabelValue(MessageText(key2), *value2) : std::string());
}

// rest / rate to two decimals, half away from zero, without single precision.
TSumm ToCurrency(const TSumm& rest, double rate) {
    const double cents = std::round(static_cast<double>(rest.value) / rate);
    if (std::fabs(cents) > 2147483647.0) throw platform::Exception(MessageText("TooLargeSumm"));
    return TSumm::OfValue(static_cast<int32_t>(cents));
}

void CurrencyRateOrRefuse(TFiscal& device, int payMode) {
    const double rate = device.GetCurrencyRateByPayMode(payMode);
    if (!(rate > 0)) throw platform::Exception(platform::FormatV(MessageText("IllegalCurNumber"), payMode - 19));
}

class TBusy {
public:
    explicit TBusy(TState& s) : s_(s) { s_.BeginBusy(); }
    ~TBusy() { s_.EndBusy(); }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

private:
    TState& s_;
};

// The card payment through the bank terminal: the preconditions of the pay
// line are checked before the card is charged, and an approval is either
// followed by its pay line or reversed.
bool PayThroughTerminal(TState& s, int payMode, const std::string& amountText) {
    TCheck& check = *s.Check;
    const TSumm rest = check.GetRestToPay();
    TSumm amount = rest;
    if (!amountText.empty()) {
        amount.SetText(amountText);
        if (check.IsReturn()) amount = TSumm::Negate(amount);
    }
    if (amount.value != rest.value || rest.IsZero()) {
        SignalBeep(BeepDefault);
        return false;
    }
    // What AddPayment would refuse is refused before the terminal charges.
    if (!check.IsOpenOrInPayment()) {
        SignalBeep(BeepDefault);
        return false;
    }
    const TSumm absolute = amount.value < 0 ? TSumm::Negate(amount) : amount;
    if (static_cast<int64_t>(check.GetCardPaidTotal(true).value) + absolute.value > check.GetItemsTotal().value)
        throw platform::Exception(MessageText("TooManyCardPay"));
    bool approved = false;
    {
        // The terminal library keeps its window alive by processing pending
        // messages: no key may reach the controller in the middle of it.
        TBusy busy(s);
        approved = s.BankTerminal->Sale(!check.IsReturn(), absolute, *check.items, check.head->checkGuid);
    }
    if (!approved) throw platform::Exception(platform::Utf8ToCp1257("Bankas karte apkalpošana nav iespējama."));
    const std::string reversed = platform::Utf8ToCp1257("Kartes maksājums atcelts terminālī.");
    auto reverse = [&](const std::string& why) {
        // The receipt's own refusal may already have reversed it.
        if (s.BankTerminal->TransactionState() == 1) s.BankTerminal->RollBack();
        if (s.Configuration) s.Configuration->WriteErrorLog("TState->PayByMode", reversed + " " + why, LogError);
    };
    bool added = false;
    try {
        added = check.AddPayment(payMode, amountText);
    } catch (const std::exception& e) {
        reverse(e.what());
        throw platform::Exception(std::string(e.what()) + "\n" + reversed);
    }
    if (!added) {
        reverse("");
        ShowInfo(reversed);
        return false;
    }
    check.pays->Last()->viaTerminal = true;
    return true;
}

}  // namespace

bool ProfilePayStep(TState& s, int payMode, const std::string& amountText) {
    if (s.Configuration && s.Configuration->Profile) return s.Configuration->Profile->PayStep(s, payMode, amountText);
    return ExactMoneyPayStep(s, payMode, amountText);
}

void ShowTotalOnDisplay(TState& s) {
    if (!s.Check) return;
    ShowDisplayLines(s, "CheckTotalSumm", s.Check->GetItemsTotal(), nullptr, nullptr);
}

void EnterPayRegim(TState& s) {
    s.SetRegim(regPay);
    s.RefreshTotals();
    ShowTotalOnDisplay(s);
}

void CompleteCheck(TState& s) {
    TCheck& check = *s.Check;
    RefreshCompletionSettings(s);
    s.BeginBusy();
    const bool oil = IsOil(s);
    try {
        check.CompleteReceipt();
        if (IsUnstored(check)) {
            // Closed on the fiscal device but not in the journal: not done.
            check.state = CheckPayment;
            throw platform::Exception(platform::Utf8ToCp1257("Čeks nav saglabāts žurnālā."));
        }
        if (s.CheckShow) {
            s.CheckShow->ShowTotal(check.GetItemsTotalSigned().ToString());
            s.CheckShow->ReportEvent(check.head->type);
        }
    } catch (...) {
        s.EndBusy();
        // The receipt stays as the failure left it (in payment, never
        // "completed"), so the next key does not clear it: before the fiscal
        // close it can be completed again or cancelled, after it only stored.
        // A return stays a return: completed again as a sale it would pay
        // out nothing and sell what was given back. A receipt the failure
        // left with money to pay (a card payment the terminal reversed) goes
        // back to payment, where it is paid again.
        if (check.state == CheckPayment && !check.IsFullyPaid()) {
            s.SetRegim(regPay);
            s.ShowPaidState();
        } else {
            s.SetRegim(regException);
        }
        throw;
    }
    s.EndBusy();
    if (oil) check.head->type = HeadSale;
    s.SetRegim(regStartCheck);
}

void PayByPrePays(TState& s) {
    RefreshCompletionSettings(s);
    if (s.Check->PayByPrePays()) CompleteCheck(s);
}

void PayKey(TState& s) {
    TCheck& check = *s.Check;
    if (s.Regim == regException) {
        // The one thing left to do with a receipt whose completion failed.
        if (check.state == CheckPayment && check.IsFullyPaid()) CompleteCheck(s);
        else SignalBeep(BeepDefault);
        return;
    }
    if (!HasLiveLine(check)) {
        ShowInfo(MessageText("CheckEmpty"));
        return;
    }
    if (IsOil(s) && check.policyMode == 2) {
        s.SetRegim(regPay);
        return;
    }
    if (s.Regim != regStep) return;
    ShowTotalOnDisplay(s);
    if (check.prePays->Count() == 0)
        s.SetRegim(regPayInfo);
    else
        PayByPrePays(s);
}

void PayByMode(TState& s, int payMode, const std::string& amountText) {
    TCheck& check = *s.Check;
    // A receipt whose completion failed takes no more payments, and a
    // receipt that is not open takes none at all: no question is asked and
    // no card charged for a payment the receipt would refuse.
    if (s.Regim == regException || !s.Fiscal || !check.IsOpenOrInPayment()) {
        SignalBeep(BeepDefault);
        return;
    }
    RefreshCompletionSettings(s);
    TFiscal& device = *s.Fiscal;
    const bool currency = device.IsCurrencyPayMode(payMode);
    if (amountText.empty()) {
        if (currency) {
            CurrencyRateOrRefuse(device, payMode);
            const TSumm due = ToCurrency(check.GetRestToPay(), device.GetCurrencyRateByPayMode(payMode));
            ShowInfo(MessageText("TotalSummToPay") + " " + due.ToString() + " " +
                     device.GetCurrencyNameByPayMode(payMode));
            return;
        }
    } else {
        TSumm typed;
        typed.SetText(amountText);   // a text that is no amount is refused here
        // A payment takes money: nothing or less is refused before anything
        // is printed.
        if (typed.value <= 0)
            throw platform::Exception(platform::Format(MessageText("IllegalSummForOperation"), {typed.ToString()}));
        if (currency) CurrencyRateOrRefuse(device, payMode);
    }
    if (IsOil(s)) CheckSaleLimits(s, payMode, amountText);
    if (!ProfilePayStep(s, payMode, amountText)) {
        SignalBeep(BeepDefault);
        return;
    }
    if (s.BankTerminal && s.BankTerminal->IsTerminalPayMode(payMode)) {
        if (!PayThroughTerminal(s, payMode, amountText)) return;
    } else if (!check.AddPayment(payMode, amountText)) {
        return;
    }
    s.SetRegim(regPay);
    s.ShowPaidState();
    if (!check.IsFullyPaid()) {
        const TSumm paid = check.GetPaidTotal();
        const TSumm total = check.GetItemsTotal();
        if (paid.value >= 0)
            ShowDisplayLines(s, "CheckGotMoney", paid, "CheckTotalSumm", &total);
        else
            ShowDisplayLines(s, "CheckChange", TSumm::Negate(paid), "CheckTotalSumm", &total);
        return;
    }
    const TSumm signedTotal = check.GetItemsTotalSigned();
    TCheckCorection& correction = *check.correction;
    if (!correction.IsActive()) {
        CompleteCheck(s);
    } else {
        if (!correction.Finish()) throw platform::Exception(MessageText("CorectionCompleteError"));
        if (correction.pendingStep == 1 || correction.pendingStep == 3) {
            s.SetRegim(kRegCorrectionReturnApply);
            check.RefreshGrid();
        } else {
            s.SetRegim(regStartCheck);
        }
    }
    if (signedTotal.value < 0) {
        ShowDisplayLines(s, "CheckChange", TSumm::Negate(signedTotal), nullptr, nullptr);
    } else if (correction.returnCash.IsZero()) {
        const TSumm change = check.GetChange();
        const TSumm paid = check.GetPaidTotal();
        ShowDisplayLines(s, "CheckChange", change, "CheckGotMoney", &paid);
    } else {
        const TSumm toReturn = correction.returnCash;
        if (correction.change.value > 0)
            ShowDisplayLines(s, "CheckGotMoney", correction.change, "TotalSummToReturn", &toReturn);
        else
            ShowDisplayLines(s, "CheckChange", TSumm::Negate(correction.change), "TotalSummToReturn", &toReturn);
    }
    correction.returnCash = TSumm();
    if (IsOil(s) && correction.pendingStep == 0) check.Clear();
}

namespace {

// What the bill-payment screen asks of the controller.
class TPayBillHost : public TBillPaymentHost {
public:
    explicit TPayBillHost(TState& s) : s_(s) {}
    bool IsBillInReceipt(const std::string& request) override {
        return IsBillInCheck(*s_.Check, s_.Configuration ? s_.Configuration->PaidPLU : 0, request);
    }
    void SetRegim(int regim) override { s_.SetRegim(static_cast<uint8_t>(regim)); }
    std::string TimeText() override { return platform::FormatDateTime("hh:nn:ss", platform::Now()); }

private:
    TState& s_;
};

// Adds one goods line by code with the price typed; true only when a line
// was really added.
bool AddPricedLine(TState& s, const std::string& code, const std::string& barcode, const std::string& price) {
    TCheck& check = *s.Check;
    const int before = check.items->Count();
    CodeEntered(s, code, barcode, nullptr);
    if (check.items->Count() != before + 1) return false;
    // The amount is the bill's, not the cashier's: no price right applies.
    check.SetItemPriceText(price, true);
    return true;
}

std::string AmountText(double amount) { return platform::FormatV("%.2f", amount); }

TFormPaid* g_paidForm = nullptr;
TPaidFormRunner g_paidFormRunner;

// The screen's global reference, cleared however the screen ends.
class TPaidFormScope {
public:
    explicit TPaidFormScope(TFormPaid& form) { g_paidForm = &form; }
    ~TPaidFormScope() { g_paidForm = nullptr; }
};

void PaidServiceKey(TState& s) {
    if (!s.PaidObject || !s.DataAccess) return;
    TPaidObjectClient client(*s.PaidObject);
    TPayBillHost host(s);
    TFormPaid form(client, host, s.DataAccess->Code.get(), &s.Layouts, s.MainForm);
    // Barcodes reach the screen while it is open; the regim byte goes back
    // however the screen ends.
    const uint8_t saved = s.Regim;
    s.Regim = regPaidForm;
    bool ok = false;
    try {
        TPaidFormScope scope(form);
        ok = g_paidFormRunner ? g_paidFormRunner(form) : form.Execute();
    } catch (...) {
        s.Regim = saved;
        throw;
    }
    if (!ok) {
        s.Regim = saved;
        return;
    }
    TZirCode* goods = s.DataAccess->Code.get();
    if (!goods || !goods->FindCode(form.PaymentCode) || !goods->FindCode(form.CommissionCode)) {
        s.Regim = saved;
        return;
    }
    s.Regim = saved == regStep ? regStep : regStartCheck;
    if (!AddPricedLine(s, form.PaymentCode, form.RequestText, AmountText(form.BillAmount))) return;
    TCheckItem* service = s.Check->GetLastItem();
    auto paid = std::make_unique<TPaid>();
    paid->barcode = form.RequestText;
    paid->paymentName = form.PaymentName;
    paid->commissionName = form.CommissionName;
    paid->paymentAmount = AmountText(form.BillAmount);
    paid->commissionAmount = AmountText(form.CommissionAmount);
    service->paid = std::move(paid);
    if (!AddPricedLine(s, form.CommissionCode, {}, AmountText(form.CommissionAmount))) return;
    s.Check->GetLastItem()->parentIndex = s.Check->items->Count() - 2;
    if (s.Regim != regStep) s.SetRegim(regStep);
    s.RefreshTotals();
}

}  // namespace

TFormPaid* CurrentPaidForm() { return g_paidForm; }
void SetPaidFormRunner(TPaidFormRunner runner) { g_paidFormRunner = std::move(runner); }

void PointTicketEntered(TState& s, const std::string& text) {
    const PointTicketRecord* record = s.PointTicketParser ? s.PointTicketParser->Parse(text) : nullptr;
    if (!record || !s.Check->AddPrePayItem(record)) {
        SignalBeep(BeepDefault);
        return;
    }
    s.ShowPaidState();
}

namespace {

void PointTicketExitKey(TState& s, bool keep) {
    if (keep && s.Check->prePays->Count() > 0) {
        s.SetRegim(regStep);
    } else {
        s.Check->prePays->Clear();
        s.SetRegim(regStartCheck);
    }
    s.ShowPaidState();
}

class TPayCommands : public TCommandGroup {
public:
    explicit TPayCommands(TState& state) : s_(state), peers_(state) {}

    bool Run(int command, const std::string& text) override {
        TState& s = s_;
        if (!s.Check) return false;
        // The later groups (corrections, reports) complete receipts too: the
        // settings they read are the ones loaded now, also after an import.
        RefreshCompletionSettings(s);
        if (command == 23) {
            PayKey(s);
            return true;
        }
        if (command >= 25 && command <= 37) {
            const int mode = command == 25 ? 0 : command <= 29 ? command - 6 : command - 29;
            PayByMode(s, mode, text);
            return true;
        }
        if (command == 130) {
            PaidServiceKey(s);
            return true;
        }
        if (command == 122 && s.Regim == regStartCheck) {
            s.SetRegim(regPointTicket);
            return true;
        }
        if ((command == 123 || command == 124) && s.Regim == regPointTicket) {
            PointTicketExitKey(s, command == 123);
            return true;
        }
        if (command == 7 && s.Regim == regPointTicket) {
            PointTicketEntered(s, text);
            return true;
        }
        if (command == 7 && s.Regim == regPaidForm && g_paidForm) {
            g_paidForm->ProcessKey(7, text);
            return true;
        }
        // The error regim's cancel key on a receipt the fiscal device has
        // closed: such a receipt cannot be cancelled, only stored.
        if (command == 156 && s.Regim == regException && IsClosedButUnstored(*s.Check)) {
            CompleteCheck(s);
            return true;
        }
        return false;
    }

private:
    TState& s_;
    TPayPeersBinding peers_;
};

}  // namespace

std::unique_ptr<TCommandGroup> MakePayCommands(TState& state) { return std::make_unique<TPayCommands>(state); }
