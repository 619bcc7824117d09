// The customer commands of the service group: authorisation through the
// credit link, the requisites register, the invoice and the day reports, the
// tobacco price switch, the offline gift-card question and the tax panel.
#include <QDialog>
#include <QPointer>

#include "base/catalogue/messages.h"
#include "controller/commands/document_commands.h"
#include "controller/commands/pay_commands.h"
#include "controller/commands/service_commands.h"
#include "controller/commands/service_internal.h"
#include "base/common/helpers.h"
#include "controller/config/configuration.h"
#include "base/dialogs/dialogs.h"
#include "controller/mainwin/form_main.h"
#include "controller/state/state.h"
#include "data/access/data_access.h"
#include "data/journal/journal.h"
#include "data/tables/cashier.h"
#include "data/tables/customer.h"
#include "data/tables/linked_goods.h"
#include "devices/fiscal/fiscal.h"
#include "platform/base/exception.h"
#include "platform/ini/ini.h"
#include "platform/numbers/numbers.h"
#include "platform/text/text.h"
#include "receipt/check.h"
#include "receipt/policy/apply_policy.h"
#include "links/credit/global_credit.h"
#include "screens/customers/customer_common.h"
#include "screens/customers/customer_hosts.h"
#include "screens/customers/select_rek_customer.h"
#include "screens/invoice/litva_faktura.h"

namespace {

// The frame on the main window while the cashier chooses a requisite customer.
QPointer<TFrameSelectRekCustomer> g_requisiteFrame;

class TBusyScope {
public:
    explicit TBusyScope(TState& state) : state_(state) { state_.BeginBusy(); }
    ~TBusyScope() { state_.EndBusy(); }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    TState& state_;
};

TCustomerData& Customer(TState& state) { return state.Check->head->customer; }

// The question that shows who the credit link found.
bool ConfirmCustomer(TState& state) {
    const TCustomerData& c = Customer(state);
    const std::string text =
        c.name + "\n" + c.address + "\n" + c.regCode.ToString() + "\n" + c.policyName + "\n" + c.allowedPaysText;
    if (AskYesNo(text, BeepQuestion, "")) return true;
    Customer(state).Clear();
    return false;
}

// A new customer on an empty receipt: goods entry with the customer's prices.
void StartWithCustomer(TState& state) {
    state.SetRegim(regStep);
    state.Check->policyMode = 2;
    state.Check->state = CheckGoodsEntry;
    state.Check->GetFiscalDevice().PrintCheckItems();
}

void ReapplyPolicy(TState& state) {
    ResetPolicyFlags(*state.Check);
    state.Check->ResetPolicyEffects();
    state.Check->ApplyPricePolicy();
}

// The credit link fills the receipt's customer; empty when it was accepted.
std::string CheckClient(TState& state, int kind, const std::string& key) {
    // A customer asked for in the customer regim starts a receipt, but never
    // at the cost of one the cashier has open.
    if (state.Regim == regCustomer && state.Check->IsIdle()) state.Check->NewReceipt(HeadSale);
    if (!state.GlobalCredit) return MessageText("KeyErrorTCP");
    return state.GlobalCredit->CheckClient(kind, key, Customer(state));
}

class TStateRequisiteHost : public TRequisiteCustomerHost {
public:
    explicit TStateRequisiteHost(TState& state) : state_(state) {}
    // The frame's own keys call here, outside the dispatcher: what fails is
    // reported as the dispatcher would.
    void ApplyRequisiteCustomer(bool ok) override {
        try {
            ::ApplyRequisiteCustomer(state_, ok);
        } catch (const std::exception& e) {
            service::LogError(state_, "TState->ApplyRequisiteCustomer", e.what());
            ShowInfo(e.what());
        }
    }

private:
    TState& state_;
};

// The invoice form with the settings and folders of this desk.
TLitvaFaktura& InvoiceForm(TState& state) {
    if (!state.InvoiceForm) throw platform::Exception("The invoice form is not available");
    // The settings sequence loaded its [FastReport] settings.
    TLitvaFaktura& form = *state.InvoiceForm;
    form.StartFolder = state.StartFolder();
    if (state.DataAccess) {
        form.DataFolder = state.DataAccess->DataFolder;
        form.JournalFolder = state.DataAccess->JournalFolder;
    }
    TState* s = &state;
    form.ShiftName = [s] { return s->DataAccess && s->DataAccess->Journal ? s->DataAccess->Journal->ShiftName() : ""; };
    if (state.Configuration) form.IdentityCode = state.Configuration->FiscalData.IdentityCode;
    form.LastEndOfDay = [s] {
        return s->DataAccess && s->DataAccess->SmanLogin ? s->DataAccess->SmanLogin->GetDate() : 0.0;
    };
    return form;
}

}  // namespace

// ---- customers ---------------------------------------------------------------

void CustomerAuthByCard(TState& state, const std::string& key, bool forced) {
    TBusyScope busy(state);
    const std::string result = CheckClient(state, 1, key);
    if (!result.empty() && !forced) {
        ShowInfo(result, BeepInfo);
        return;
    }
    if (!forced && !ConfirmCustomer(state)) return;
    if (state.Check->items->Count() == 0) {
        StartWithCustomer(state);
        return;
    }
    ReapplyPolicy(state);
    state.SetRegim(state.Check->correction->IsActive() ? regKorekcija : regPay);
    ShowTotalOnDisplay(state);
}

bool IsRequisiteCustomerShown() {
    TFrameSelectRekCustomer* frame = g_requisiteFrame.data();
    return frame && frame->parentWidget() != nullptr;
}

void HideRequisiteCustomer(TState& state) {
    if (!IsRequisiteCustomerShown()) return;
    DetachFromMainPanel(g_requisiteFrame.data());
    SetMainPanelVisible(state, true);
}

void ApplyRequisiteCustomer(TState& state, bool chosen) {
    TFrameSelectRekCustomer* frame = g_requisiteFrame.data();
    // In every case the frame goes and the receipt comes back.
    struct TRestore {
        TState& state;
        ~TRestore() { HideRequisiteCustomer(state); }
    } restore{state};
    if (chosen && frame) {
        // The register's own rows all have id "0": the row is known by its
        // iid. No row chosen leaves the receipt untouched.
        const int32_t id = frame->SelectedIid();
        if (id == 0) throw platform::Exception(MessageText("KeyClientNotFound"));
        TCheck& check = *state.Check;
        const bool idle = check.IsIdle();
        if (idle) {
            check.NewReceipt(HeadSale);
            check.state = CheckGoodsEntry;
            state.SubState = 2;
            state.RefreshRegimDisplay();
        }
        check.SetCustomer(std::to_string(id), frame->GetCode(), frame->GetName(), frame->GetAddress(),
                          frame->GetRegNum(), "");
        check.head->customer.SetLoaded(true);
        if (idle) {
            check.policyMode = 2;
            state.SetRegim(regStep);
        } else {
            state.SetRegim(regPay);
        }
    }
}

namespace service {

TRequisiteFrame::TRequisiteFrame() = default;
TRequisiteFrame::~TRequisiteFrame() = default;

void CustomerScreenKey(TState& state) {
    if (state.Check->policyMode != 0 || Customer(state).id != 0) {
        state.ProcessKey(129, "");
    } else if (state.Regim == regPay) {
        SignalBeep(BeepInfo);
    } else {
        state.SetRegim(regCustomer);
    }
}

void CustomerPayScreenKey(TState& state) {
    if (state.Check->policyMode != 0)
        state.ProcessKey(129, "");
    else
        state.SetRegim(regCustomerPayInfo);
}

void CustomerAuthByCardPart(TState& state, const std::string& key) {
    TBusyScope busy(state);
    const std::string result = CheckClient(state, 2, key);
    if (!result.empty()) {
        ShowInfo(result, BeepInfo);
        return;
    }
    if (!ConfirmCustomer(state)) return;
    if (state.Check->correction->IsActive()) {
        ReapplyPolicy(state);
        state.SetRegim(regKorekcija);
        ShowTotalOnDisplay(state);
    } else if (state.Regim == regCustomer) {
        StartWithCustomer(state);
    } else if (state.Regim == regCustomerPayInfo) {
        ReapplyPolicy(state);
        state.SetRegim(regPay);
        state.Check->policyMode = 0;
        ShowTotalOnDisplay(state);
    }
}

void CustomerDeleteKey(TState& state) {
    Customer(state).Clear();
    state.Check->ResetPolicyEffects();
    state.RefreshRegimDisplay();
    ShowTotalOnDisplay(state);
    state.RefreshTotals();
}

void RequisiteCustomerKey(TState& state, TRequisiteFrame& requisites) {
    if (!requisites.frame) {
        platform::IniFile ini(state.ProgramPath("Tapdesk.ini"));
        requisites.host = std::make_unique<TStateRequisiteHost>(state);
        requisites.frame = std::make_unique<TFrameSelectRekCustomer>(
            nullptr,
            LoadCustomerScreenSettings(ini, state.DataAccess ? state.DataAccess->DataFolder : ".", &state.Layouts,
                                       state.CentralLink()),
            *requisites.host);
    }
    g_requisiteFrame = requisites.frame.get();
    requisites.frame->RefreshRequisites();
    // Over the whole window but its status bar: until the frame's own keys
    // finish the choice, nothing of the sale under it can be touched.
    ShowOverMainPanel(state, requisites.frame.get());
}

void InvoiceKey(TState& state, const std::string& number) {
    if (number.empty()) {
        SignalBeep(BeepInfo);
        return;
    }
    const int32_t checkNumber = platform::StrToInt(number);
    std::string name, address, regNumber, vat;
    {
        platform::IniFile ini(state.ProgramPath("Tapdesk.ini"));
        TFormSelectRekCustomer form(
            nullptr,
            LoadCustomerScreenSettings(ini, state.DataAccess ? state.DataAccess->DataFolder : ".", &state.Layouts,
                                       state.CentralLink()));
        if (RunModal(form) != QDialog::Accepted) return;
        name = form.View->GetName();
        address = form.View->GetAddress();
        regNumber = form.View->GetRegNum();
        vat = form.View->GetPvn();
    }
    TLitvaFaktura& invoice = InvoiceForm(state);
    // The buyer's texts go into the report as data, exactly as typed: a name
    // with quotes in it prints as it is and cannot change the report.
    invoice.SetBuyer(name, address, regNumber, vat);
    invoice.SetCheckNumber(checkNumber);
    if (!invoice.PrepareInvoice()) {
        ShowInfo("Check not found");
        return;
    }
    if (AskSwitch(MessageText("Faktura"), MessageText("Print"), MessageText("Design")))
        invoice.PrintInvoice();
    else
        invoice.DesignInvoice();
}

void SalesReportKey(TState& state) {
    const bool design = !AskSwitch(MessageText("Sales"), MessageText("Print"), MessageText("Design"));
    InvoiceForm(state).PrintSalesReport(design);
}

void RestsReportKey(TState& state) {
    const bool design = !AskSwitch(MessageText("SaleOver"), MessageText("Print"), MessageText("Design"));
    InvoiceForm(state).PrintRestsReport(design);
}

void TobaccoPriceKey(TState& state) {
    if (!state.DataAccess || !state.DataAccess->Tobacco) return;
    TZirTobacco& table = *state.DataAccess->Tobacco;
    table.OpenIfExists();
    try {
        platform::dbf::Table& t = table.Table();
        t.First();
        // A table without its one record gets it, switched off.
        if (t.Eof()) {
            table.Append();
            table.SetFieldValue("overestimate", platform::Variant(0));
            table.Post();
            t.First();
        }
        const int32_t on = table.GetFieldValue("overestimate").AsInteger();
        t.Edit();
        if (on != 0) {
            if (AskYesNo("Do you want to switch off tobacco prices", BeepQuestion, ""))
                table.SetFieldValue("overestimate", platform::Variant(0));
        } else if (AskYesNo("Do you want to switch on tobacco prices", BeepQuestion, "")) {
            table.SetFieldValue("overestimate", platform::Variant(1));
        }
        t.Post();
    } catch (...) {
        table.Close();
        throw;
    }
    table.Close();
}

}  // namespace service

// ---- tax groups and gift cards ----------------------------------------------

bool IsTaxPanelShown(TState& state) {
    if (!state.Configuration || !state.Configuration->TaxPanel) return false;
    return state.Regim == regStartCheck || (state.Check && state.Check->head->type == HeadReturn);
}

bool GiftCardInfoText(TState& state, const std::string& number) {
    if (!state.DataAccess || !state.DataAccess->TavrinDkOffline) return false;
    TTavrinDkOffline& cards = *state.DataAccess->TavrinDkOffline;
    if (!cards.FindCard(number)) return false;
    const std::string text = number + " Karte atrasta " + "Nominals  " +
                             platform::FloatToStr(static_cast<long double>(cards.sum), 7) + " Ls\n" +
                             platform::Utf8ToCp1257("derīga termiņš  ") + DateText(cards.date) + ", " + "tips: " +
                             platform::Utf8ToCp1257(cards.type == 1 ? "pārdota" : "dāvināta") +
                             platform::Utf8ToCp1257("\nVeikt norēkiņu?");
    return AskYesNo(text, BeepQuestion, "");
}
