#include "controller/commands/service_commands.h"
#include "controller/commands/receipt_peers.h"

#include "controller/commands/fuel_sale_commands.h"

#include <QDesktopServices>
#include <QDialog>
#include <QUrl>

#include <cmath>
#include <exception>
#include <memory>

#include "base/catalogue/messages.h"
#include "controller/commands/pay_steps.h"
#include "controller/commands/service_internal.h"
#include "controller/config/configuration.h"
#include "base/dialogs/dialogs.h"
#include "ui/keyboards/plu_keyboard.h"
#include "base/logs/logs.h"
#include "controller/mainwin/form_main.h"
#include "controller/state/sman.h"
#include "controller/state/state.h"
#include "controller/state/state_screen.h"
#include "data/access/data_access.h"
#include "data/documents/document_host.h"
#include "data/journal/journal.h"
#include "devices/bank/bank_terminal.h"
#include "devices/bank/form_terminal.h"
#include "devices/display/customer_display.h"
#include "devices/fiscal/fiscal.h"
#include "devices/fiscal/forms/curr_rate.h"
#include "devices/fiscal/forms/frame_fiscal_reports.h"
#include "devices/gui_post.h"
#include "devices/pinpad/pin_pad.h"
#include "exchange/threads/exchange_threads.h"
#include "fuel/fuel_subsystem.h"
#include "fuel/model/pump.h"
#include "platform/base/exception.h"
#include "platform/format/format.h"
#include "platform/ini/ini.h"
#include "platform/text/text.h"
#include "receipt/check.h"
#include "receipt/journal_record.h"
#include "receipt/receipt_links.h"
#include "links/credit/global_credit.h"
#include "links/central/rests.h"
#include "screens/customers/customer_common.h"
#include "screens/customers/form_select_customer.h"
#include "screens/documents/frame_barcode.h"
#include "screens/invoice/litva_faktura.h"

namespace {

TModalRunner& ModalRunner() {
    static TModalRunner runner;
    return runner;
}

}  // namespace

TModalRunner SetServiceModalRunner(TModalRunner runner) {
    TModalRunner old = std::move(ModalRunner());
    ModalRunner() = std::move(runner);
    return old;
}

namespace service {

int RunModal(QDialog& dialog) {
    if (ModalRunner()) return ModalRunner()(dialog);
    return dialog.exec();
}

void LogError(TState& state, const std::string& source, const std::string& text) {
    if (state.Configuration) state.Configuration->WriteErrorLog(source, text, ::LogError);
}

}  // namespace service

// ---- the PIN pad -----------------------------------------------------------

void SetPromptText(TState& state, const std::string& text) {
    if (state.MainForm) state.MainForm->SetPromptLine(text);
}

void SetPinText(TState& state, const std::string& text) {
    if (state.MainForm) state.MainForm->SetPinLine(text);
}

void OnPinPadResult(TState& state, const std::string& pin) {
    if (!state.Check) return;
    TCustomerData& customer = state.Check->head->customer;
    customer.pin = pin;
    if (!customer.IsPinValid()) {
        AskPinRetry(state);
        return;
    }
    SetPinText(state, MessageText("PinOk"));
    SetPromptText(state, MessageText(customer.id != 0 && (customer.creditFlags & 16) != 0 ? "CreditHint"
                                                                                           : "EnterCustomerMoney"));
}

bool AskPinRetry(TState& state) {
    TCustomerData& customer = state.Check->head->customer;
    if (customer.IsPinValid()) return true;
    if (AskSwitch(MessageText("AskPin"), MessageText("AskPinRetry"), MessageText("AskPinCancel"))) {
        if (state.PinPad) state.PinPad->Cancel();
        customer.pin.clear();
        SetPinText(state, MessageText("EnterPincode"));
    } else {
        state.Check->Cancel();
        state.SetRegim(regStartCheck);
    }
    return false;
}

// ---- receipt and device helpers ---------------------------------------------

bool AllLinesVoided(TState& state) {
    if (!state.Check) return true;
    for (int i = 0; i < state.Check->items->Count(); ++i)
        if (!state.Check->items->Get(i)->deleted) return false;
    return true;
}

std::string CurrencyCashText(TState& state, int currency) {
    if (!state.Fiscal) return {};
    TFiscal& device = *state.Fiscal;
    return platform::Format(MessageText("CurrentCurrencySumm"),
                            {device.GetCurrencyCash(currency).ToString(), device.GetCurrencyName(currency)});
}

int32_t CompareDays(platform::TDateTime a, platform::TDateTime b) {
    return static_cast<int32_t>(std::trunc(a)) - static_cast<int32_t>(std::trunc(b));
}

// ---- documents ---------------------------------------------------------------

namespace {

// What the barcode form asks of the desk while it stores its document.
class TServiceDocumentHost : public TDocumentHost {
public:
    explicit TServiceDocumentHost(TState& state) : state_(state) {}
    void SetPrompt(const std::string& text) override { state_.SetPrompt(text); }
    std::string Sman() override { return state_.Sman ? state_.Sman->Code : std::string(); }
    bool PressServiceActive() override { return state_.IsPressActive(); }
    std::string PressServiceCode() override { return ::PressServiceCode(state_); }
    std::string SystemIniOwnName() override { return state_.System(); }
    void LockExchange() override {
        if (state_.Exchange) state_.Exchange->Lock();
    }
    void UnlockExchange() override {
        if (state_.Exchange) state_.Exchange->Unlock();
    }
    void TriggerUpload() override {
        if (state_.Upload) state_.Upload->TriggerUpload();
    }

private:
    TState& state_;
};

}  // namespace

std::string ScanDocumentBarcode(TState& state, const std::string& barcode) {
    if (!state.DataAccess) return {};
    TServiceDocumentHost host(state);
    // The goods lookup of the form belongs to the document screens; here the
    // cashier types the code.
    auto form = std::make_unique<TFrameBarcode>(nullptr, *state.DataAccess, host, &state.Layouts,
                                                [](std::string&) { return false; });
    form->AddBarcode(barcode);
    if (service::RunModal(*form) != QDialog::Accepted) return {};
    return form->ResultCode();
}

// ---- the group -------------------------------------------------------------

namespace {

class TServiceCommands : public TCommandGroup {
public:
    explicit TServiceCommands(TState& state) : state_(state) {
        BindPinPad();
        receiptPeers_ = MakeStateReceiptPeers(state_);
        previousReceiptPeers_ = SetReceiptPeers(receiptPeers_);
        BindBankWindow();
        invoice_ = std::make_unique<TLitvaFaktura>();
        // The design choice opens the template in the desktop's editor for
        // it; without one the cashier hears where the template is.
        invoice_->Designer = [](const std::string& path) {
            const QUrl url = QUrl::fromLocalFile(QString::fromStdString(platform::Cp1257ToUtf8(path)));
            if (!QDesktopServices::openUrl(url))
                ShowInfo("Report designer is not available. The template is " + path);
        };
        state_.InvoiceForm = invoice_.get();
        // The fuel pay step asks the customer's PIN again through this.
        SetPinRetryCheck(&AskPinRetry);
    }
    ~TServiceCommands() override {
        SetPinRetryCheck(nullptr);
        *alive_ = false;
        if (&ReceiptPeers() == receiptPeers_.get()) SetReceiptPeers(previousReceiptPeers_);
        if (state_.InvoiceForm == invoice_.get()) state_.InvoiceForm = nullptr;
        if (state_.BankTerminal) state_.BankTerminal->SetWindow(nullptr);
        if (state_.GlobalCredit) state_.GlobalCredit->CancelPinPad = nullptr;
    }

    bool Run(int command, const std::string& text) override {
        switch (command) {
        case 131: service::TobaccoPriceKey(state_); return true;
        case 132: service::CustomerScreenKey(state_); return true;
        case 134: CustomerAuthByCard(state_, text, false); return true;
        case 135: service::CustomerAuthByCardPart(state_, text); return true;
        case 137: service::CustomerPayScreenKey(state_); return true;
        case 138: state_.SetRegim(regPayInfo); return true;
        case 143: service::InvoiceKey(state_, text); return true;
        case 145: service::CustomerDeleteKey(state_); return true;
        case 149: service::RequisiteCustomerKey(state_, requisites_); return true;
        case 162: TaxGroupKey(text); return true;
        case 168: service::SalesReportKey(state_); return true;
        case 169: service::RestsReportKey(state_); return true;
        case 173: CloseFiscalReports(); return true;
        case 174: UnblockAllKey(); return true;
        case 175: RequestAllRests(); return true;
        case 184: ReloadPluKeyboard(); return true;
        case 198: ShowCurrencyRates(); return true;
        case 204: ReturnByNumberCancel(); return true;
        case 205: ReturnByNumberComplete(); return true;
        case 206: ReturnByNumberContinue(); return true;
        case 208: NegateLastQuantity(); return true;
        case 219: OpenCustomerSearch(); return true;
        case 222: PrintBankReport(); return true;
        case 223: SetFiscalDateTime(); return true;
        default: return false;
        }
    }

private:
    // The PIN pad was made without a result handler; the one made here hands
    // each PIN to the controller, and never after the group is gone.
    void BindPinPad() {
        std::weak_ptr<bool> alive = alive_;
        TState* state = &state_;
        state_.PinPad.reset();
        state_.PinPad = std::make_unique<TPinPad>(
            [alive, state](const std::string& pin) {
                auto a = alive.lock();
                if (!a || !*a) return;
                // A queued call, outside the dispatcher: a refusal (the
                // device that cannot cancel the receipt) is reported here.
                try {
                    OnPinPadResult(*state, pin);
                } catch (const std::exception& e) {
                    service::LogError(*state, "TState->OnPinPadResult", e.what());
                    ShowInfo(e.what());
                }
            },
            PostToGuiThread);
        // A customer the credit link found with a PIN starts a fresh entry.
        if (state_.GlobalCredit)
            state_.GlobalCredit->CancelPinPad = [state] {
                if (state->PinPad) state->PinPad->Cancel();
            };
    }

    void BindBankWindow() {
        TBankTerminal* terminal = state_.BankTerminal.get();
        if (!terminal) return;
        terminal->SetWindow(std::make_shared<TQtTerminalWindow>([terminal] { terminal->PressCancel(); }));
        TState* state = &state_;
        terminal->SetLineWidth([state] { return state->Fiscal ? state->Fiscal->GetLineWidth() : 40; });
    }

    void TaxGroupKey(const std::string& text) {
        state_.Check->AddTaxTestItem(text);
        state_.SetRegim(regStep);
    }

    // The key leads back to the till from every regim that has it; the
    // fiscal reports' regims first put their range frame away.
    void CloseFiscalReports() {
        const uint8_t r = state_.Regim;
        // The reports commands place the frame on the main window.
        if ((r == 16 || r == 17 || r == 65 || r == 66) && state_.MainForm)
            for (QFrame* child : state_.MainForm->findChildren<QFrame*>())
                if (auto* frame = dynamic_cast<TFrameFiscalReports*>(child)) frame->HideFrame();
        state_.SetRegim(regStartCheck);
    }

    // Every pump, fuel and tank the cashier or a fault blocked is free again.
    void UnblockAllKey() {
        if (!state_.FuelSubsystem) return;
        // Every pump button redrawn and every pump, fuel and tank unblocked.
        RefreshFuelScreens(state_);
        state_.RefreshRegimDisplay();
    }

    // Runs on the central database's link: the desk waits for it at most the
    // link's limit, and not at all while the database does not answer (the
    // rests then come in the background; the local ones are shown meanwhile).
    void RequestAllRests() {
        if (!state_.Rests || state_.Rests->IsReplicatorActive()) return;
        auto reader = std::make_shared<TRestsAll>(state_.Rests->Db, state_.Rests->DataFolder);
        const std::string shop = std::to_string(state_.Configuration ? state_.Configuration->OwnDepartId : 0);
        const TCentralLink::TResult result = state_.Rests->Link().Run(
            [reader, shop](platform::fb::Deadline deadline) { reader->GetAllRests(shop, deadline); });
        // The central database is a courtesy here: the local rests stay.
        if (result.outcome == TCentralLink::TOutcome::Failed)
            service::LogError(state_, "TState->RequestAllRests", result.error);
    }

    void ReloadPluKeyboard() {
        if (!state_.PluKeyboard || !state_.Configuration) return;
        if (state_.ExchangeRec) {
            try {
                state_.ExchangeRec->ReceivePlu();
            } catch (const std::exception& e) {
                // The keyboard the cashier has stays as it is.
                service::LogError(state_, "TState->ReloadPluKeyboard", e.what());
                ShowInfo(e.what());
                return;
            }
        }
        state_.Configuration->LoadPluKeyboard(*state_.PluKeyboard);
        if (state_.IsKalvenZirMode()) {
            state_.SubState = 1;
            state_.RefreshRegimDisplay();
        }
    }

    void ShowCurrencyRates() {
        // Made on first use; again when a settings reload replaced the device.
        if (!currRate_ || currRateDevice_ != state_.Fiscal.get()) {
            currRate_.reset();
            currRateDevice_ = state_.Fiscal.get();
            currRate_ = std::make_unique<TCurrRate>(nullptr, currRateDevice_, &state_.Layouts);
        }
        if (service::RunModal(*currRate_) != QDialog::Accepted) state_.SetRegim(regStartCheck);
    }

    // ---- return of a stored receipt by its number ----

    void ReturnByNumberCancel() {
        TCheck& check = *state_.Check;
        // A device that refuses the cancel leaves the return as it was, to
        // be cancelled again; nothing is cleared before it agreed.
        check.GetFiscalDevice().CancelCheck();
        check.head->type = HeadSale;
        check.state = CheckCompleted;
        state_.SetRegim(regStartCheck);
        check.Clear();
        check.correction->Reset();
        check.correction->returnCash = TSumm();
    }

    void ReturnByNumberComplete() {
        if (!AskYesNo(MessageText("AskComplete"), BeepQuestion, platform::Utf8ToCp1257("Atgriešana"))) return;
        TCheck& check = *state_.Check;
        TReceiptFiscal& device = check.GetFiscalDevice();
        const int32_t original = check.correction->storedNumber;
        // Every journal value is known before the device closes the receipt,
        // and the record is on disk, with the device's counter, before the
        // close is sent: a return the device printed is never lost to a
        // crash or a failed store.
        TJournalRecord record = check.BuildJournalRecord(false);
        const std::string folder = state_.DataAccess ? state_.DataAccess->DataFolder : std::string();
        device.PrintCheckItems();
        record.deviceNumber = device.GetNextCheckNumber();
        const bool kept = !folder.empty() && unstored::Keep(folder, record);
        if (!folder.empty() && !kept)
            throw platform::Exception(platform::Utf8ToCp1257("Čeku nevar saglabāt diskā; čeks nav noslēgts."));
        try {
            device.CloseCheck();
        } catch (...) {
            if (kept) unstored::Drop(folder, record.Guid());
            throw;
        }
        check.state = CheckCompleted;
        // The close gives the return its number and time, as it does a sale.
        record.SetNumber(check.head->number.value);
        for (auto& [field, value] : record.head.fields)
            if (field == "Time") value = platform::Variant::DateTime(check.head->dateTime);

        std::string failure;
        try {
            StoreRecord(record);
            if (kept) unstored::Drop(folder, record.Guid());
            check.AfterStoreMoves();
        } catch (const std::exception& e) {
            service::LogError(state_, "TState->ReturnByNumberComplete", e.what());
            failure = e.what();
        }
        // The original is marked once its return exists on the device, also
        // when the journal store has to wait for the next start.
        try {
            if (!MarkOriginal(original))
                throw platform::Exception("The returned receipt " + std::to_string(original) +
                                          " is not in the journal");
        } catch (const std::exception& e) {
            service::LogError(state_, "TState->ReturnByNumberComplete", e.what());
            if (!failure.empty()) failure += "\n";
            failure += e.what();
        }
        check.head->type = HeadReturn;
        state_.SetRegim(regStartCheck);
        check.Clear();
        check.correction->Reset();
        check.correction->returnCash = TSumm();
        if (state_.Upload) state_.Upload->TriggerUpload();
        if (!failure.empty()) ShowInfo(failure);
    }

    void StoreRecord(const TJournalRecord& record) {
        if (!state_.DataAccess || !state_.DataAccess->Journal)
            throw platform::Exception("The sale journal is not open");
        std::lock_guard<std::recursive_mutex> lock(state_.JournalLock);
        record.Store(*state_.DataAccess->Journal);
    }

    // Sets the correction mark on the stored sale of the number; false when
    // the journal of the shift has no such sale.
    bool MarkOriginal(int32_t number) {
        if (!state_.DataAccess || !state_.DataAccess->Journal)
            throw platform::Exception("The sale journal is not open");
        std::lock_guard<std::recursive_mutex> lock(state_.JournalLock);
        TZirJournal& journal = *state_.DataAccess->Journal;
        journal.OpenShift();
        bool marked = false;
        try {
            platform::dbf::Table& t = journal.Head->Table();
            for (t.First(); !t.Eof() && !marked; t.Next()) {
                if (t.Get("Check").AsInteger() != number || t.Get("Operation").AsInteger() != HeadSale) continue;
                t.Edit();
                t.Set("Korekcija", platform::Variant(1));
                t.Post();
                marked = true;
            }
        } catch (...) {
            journal.CloseShift();
            throw;
        }
        journal.CloseShift();
        return marked;
    }

    void ReturnByNumberContinue() {
        TCheck& check = *state_.Check;
        check.correction->Finish();
        state_.SetRegim(regStartCheck);
        state_.RefreshTotals();
        state_.ShowPaidState();
        if (state_.CustomerDisplay) {
            TCustomerDisplay& d = *state_.CustomerDisplay;
            d.ShowTotalLines(d.FormatLabelValue(MessageText("CheckGotMoney"), check.GetPaidTotal()),
                             d.FormatLabelValue(MessageText("CheckChange"), check.GetChange()));
        }
        check.Clear();
        check.correction->pendingStep = 0;
    }

    void NegateLastQuantity() {
        // The receipt shows the changed line on the customer display itself.
        if (state_.Check->NegateLastItemQuantity())
            state_.RefreshTotals();
        else
            SignalBeep(BeepInfo);
    }

    void OpenCustomerSearch() {
        platform::IniFile ini(state_.ProgramPath("Tapdesk.ini"));
        auto form = std::make_unique<TFormSelectCustomer>(
            nullptr, TFormSelectCustomer::ModeSelect,
            LoadCustomerScreenSettings(ini, state_.DataAccess ? state_.DataAccess->DataFolder : ".", &state_.Layouts,
                                       state_.CentralLink()));
        service::RunModal(*form);
    }

    void PrintBankReport() {
        if (!state_.BankTerminal || !state_.Fiscal) return;
        state_.BankTerminal->ClearReceiptLines();
        // A terminal that is busy or has nothing to say prints no empty document.
        if (state_.BankTerminal->Report() && !state_.BankTerminal->ReceiptLines().empty())
            state_.Fiscal->PrintNonFiscal(state_.BankTerminal->ReceiptLines());
    }

    void SetFiscalDateTime() {
        if (!AskYesNo(MessageText("FiscalSetDateQ"), BeepQuestion, "")) return;
        if (!FiscalDevice().SetDateTime(platform::Now())) ShowInfo(MessageText("FiscalSetDateDeny"));
    }

    TState& state_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<TReceiptPeers> receiptPeers_, previousReceiptPeers_;
    std::unique_ptr<TLitvaFaktura> invoice_;
    std::unique_ptr<TCurrRate> currRate_;
    TFiscal* currRateDevice_ = nullptr;
    service::TRequisiteFrame requisites_;
};

}  // namespace

std::unique_ptr<TCommandGroup> MakeServiceCommands(TState& state) { return std::make_unique<TServiceCommands>(state); }
