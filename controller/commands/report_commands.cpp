/*
 * Runs the desk's report and cash commands: X and Z reports, periodic and tank reports, cash in
 * and out, and the back-office import. The command group picks a handler by command number and
 * current regime, and the free functions below it do the work on the shared controller state.
 * Operations that are recorded follow one path: the receipt must be idle, the device acts and the
 * record is stored inside InJournalShift, and the follow-up steps run once the journal is closed.
 * A failure inside the shift abandons the record, while the follow-up steps wrapped in AfterStep
 * only log theirs. ZReport also starts an import, so both share the flag that keeps the import
 * record from being written twice.
 */
#include "controller/commands/report_commands.h"

#include "controller/commands/fuel_sale_commands.h"

#include <QPointer>
#include <QWidget>

#include <charconv>
#include <exception>
#include <functional>
#include <mutex>

#include "base/catalogue/messages.h"
#include "controller/commands/report_exchange.h"
#include "base/common/helpers.h"
#include "controller/config/configuration.h"
#include "base/dialogs/dialogs.h"
#include "base/logs/logs.h"
#include "controller/mainwin/form_main.h"
#include "controller/profile/profile.h"
#include "controller/state/sman.h"
#include "controller/state/state.h"
#include "data/access/data_access.h"
#include "data/editor/document_frame.h"
#include "data/journal/journal.h"
#include "data/tables/cashier.h"
#include "devices/checkshow/check_show.h"
#include "devices/fiscal/fiscal.h"
#include "devices/fiscal/forms/frame_fiscal_reports.h"
#include "fuel/model/fuel_fiscal.h"
#include "exchange/threads/exchange_threads.h"
#include "fuel/fuel_subsystem.h"
#include "platform/base/exception.h"
#include "platform/format/format.h"
#include "platform/text/text.h"
#include "receipt/check.h"
#include "receipt/completion_links.h"
#include "ui/widgets/screen_fit.h"
#include "receipt/journal_record.h"
#include "links/credit/global_credit.h"
#include "links/paid/paid_object.h"

namespace {

bool In(uint8_t regim, std::initializer_list<uint8_t> list) {
    for (uint8_t r : list)
        if (r == regim) return true;
    return false;
}

enum : uint8_t { regFiscalReportShortOld = 17, regTankShort = 65, regTankFull = 66 };

// Without a configuration there is no log to write to, and the error is dropped silently.
void WriteError(TState& state, const char* source, const std::string& text) {
    if (state.Configuration) state.Configuration->WriteErrorLog(source, text, LogError);
}

// A step after the operation is done (its record is stored): a failure is
// logged and the rest goes on.
void AfterStep(TState& state, const char* source, const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        WriteError(state, source, e.what());
    }
}

// Throws instead of handing back null, so callers can use the reference without a test of their
// own.
TFiscal& Device(TState& state) {
    if (!state.Fiscal) throw platform::Exception(MessageText("NoFiskmod"));
    return *state.Fiscal;
}

TZirJournal& Journal(TState& state) {
    if (!state.DataAccess || !state.DataAccess->Journal) throw platform::Exception("The sale journal is not open");
    return *state.DataAccess->Journal;
}

// The receipt's record into the open shift. The head stays invisible until
// the shift is closed, and a failed store is taken back then.
void WriteReceiptRecord(TState& state) {
    // Taken from the receipt as it stands, so the device operation that starts or fills the
    // receipt has to come first.
    TJournalRecord record = state.Check->BuildJournalRecord(false);
    // The journal names the cashier on duty.
    if (state.Sman && !state.Sman->Code.empty())
        for (auto& [field, value] : record.head.fields)
            if (field == "Sman") value = platform::Variant(state.Sman->Code);
    record.WriteTo(Journal(state));
}

// Runs the operation with the current shift's journal open; the journal is
// closed afterwards, which makes what was written live, or takes it back
// when the operation failed.
void InJournalShift(TState& state, const std::function<void()>& operation) {
    // The controller's records and the receipts' stores take both locks.
    std::lock_guard<std::recursive_mutex> records(state.JournalLock);
    // Any code that needs both locks must take them in this order, or two threads can block each
    // other. The guards live until the function returns, so closing or abandoning the shift is
    // covered too. Both are recursive, so an operation may take them again on the same thread.
    std::lock_guard<std::recursive_mutex> receipts(::JournalLock());
    TZirJournal& journal = Journal(state);
    journal.OpenShift();
    try {
        operation();
    } catch (...) {
        journal.AbandonShift();
        // Rethrown so that the caller skips its follow-up steps, such as the upload, for an
        // operation that was not recorded.
        throw;
    }
    journal.CloseShift();
}

void TriggerUpload(TState& state) {
    if (state.Upload) state.Upload->TriggerUpload();
}

void ReportEvent(TState& state, int kind) {
    if (state.CheckShow) state.CheckShow->ReportEvent(kind);
}

// False as well when there is no configuration.
bool IsFuelStation(TState& state) {
    return state.Configuration && IsOilProfile(state.Configuration->Profile.get());
}

// Keeps the periodic report frame and the exchange binding for as long as the command group lives.
// Run returns false when a key does not belong to the current regime, which leaves the key
// unhandled here.
class TReportCommands : public TCommandGroup {
public:
    explicit TReportCommands(TState& state) : state_(state), exchange_(BindExchange(state)) {}
    ~TReportCommands() override {
        // The main window's area may have destroyed the frame already; the QPointer is null then,
        // which prevents a second delete.
        if (frame_) delete frame_.data();
    }

    bool Run(int command, const std::string& text) override {
        TState& s = state_;
        switch (command) {
        case 2:
            Device(s).PrintHeader();
            return true;
        case 40:
            XReportKey(s);
            return true;
        case 41:
            ZReport(s);
            return true;
        // Three command ranges map onto one run of kinds: 45 to 48 give 0 to 3, 170 to 172 give 4
        // to 6, and 191 to 193 give 7 to 9. Command 171, for example, becomes 171 - 170 + 4 = 5.
        // CashInOut picks its limit by this kind, so the offsets must stay in step with it.
        case 45: case 46: case 47: case 48:
            CashInOut(s, text, uint8_t(command - 45));
            return true;
        case 170: case 171: case 172:
            CashInOut(s, text, uint8_t(command - 170 + 4));
            return true;
        case 191: case 192: case 193:
            CashInOut(s, text, uint8_t(command - 191 + 7));
            return true;
        case 71:
            // A background download already under way must not meet a second import, so the
            // cashier is only told about it.
            if (s.Download && s.Download->Busy)
                ShowInfo(MessageText("ThreadDownloadActive"));
            else
                ImportData(s);
            return true;
        case 79:
            // Starts the same import as 71, but only from the exchange regime.
            if (s.Regim != regExchange) return false;
            ImportData(s);
            return true;
        case 43: case 44: case 196: case 197:
            if (!In(s.Regim, {regSpecReports, regFiscalReportFull, regFiscalReportShort})) return false;
            FiscalReportsKey(command);
            return true;
        case 72:
            if (!In(s.Regim, {regFiscalReports, regFiscalReportShortOld, regFiscalReportFull, regFiscalReportShort,
                              regTankShort, regTankFull}))
                return false;
            s.SetRegim(regSpecReports);
            Frame().HideFrame();
            return true;
        case 73: case 74: case 75: case 76: case 77: case 78:
            // The regimes are those that FiscalReportsKey sets, so the range keys work only while
            // a report is being prepared.
            if (!In(s.Regim, {regFiscalReports, regFiscalReportShortOld, regTankShort, regTankFull})) return false;
            if (command == 77)
                FiscalReportStartKey();
            else if (command == 78)
                Frame().Reset();
            else
                FiscalReportRangeKey(command, text);
            return true;
        default:
            // Numbers unknown to this group get their result from the correction commands.
            return RunCorrectionCommand(s, command, text);
        }
    }

private:
    // The periodic report frame, made on first use, in the main window's PLU
    // area (the receipt stays in view beside it) and as large as that area.
    TFrameFiscalReports& Frame() {
        if (!frame_) {
            // Without a main form the frame goes onto the main window widget instead.
            QWidget* area = state_.MainForm ? state_.MainForm->PanelKeyboardPlu() : state_.MainWindowWidget();
            frame_ = new TFrameFiscalReports(area);
            if (area) KeepFillingParent(*frame_);
        }
        // Brought to the front on each use, since the frame is kept between reports and a sibling
        // widget may cover it by then.
        frame_->raise();
        return *frame_;
    }

    void FiscalReportsKey(int command) {
        // Command 43 has no case of its own and keeps this value.
        uint8_t regim = regFiscalReports;
        switch (command) {
        case 44: regim = regFiscalReportShortOld; break;
        case 196: regim = regTankFull; break;
        case 197: regim = regTankShort; break;
        default: break;
        }
        state_.SetRegim(regim);
        Frame().ShowFrame();
    }

    void FiscalReportRangeKey(int command, const std::string& text) {
        TFrameFiscalReports& frame = Frame();
        if (command == 73 || command == 74) {
            int number = 0;
            const std::string digits = platform::Trim(text);
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
            // The whole trimmed text has to be a number. For "12a" the parse stops before the
            // letter, so the number becomes 0 and the key beeps; " 12 " gives 12.
            if (ec != std::errc() || end != digits.data() + digits.size()) number = 0;
            if (number <= 0) {
                SignalBeep(BeepInfo);
                return;
            }
            // A report range is either by number or by date, so entering one kind clears the
            // other.
            frame.SetDateFrom(0);
            frame.SetDateTo(0);
            if (command == 73)
                frame.SetNumberFrom(number);
            else
                frame.SetNumberTo(number);
            return;
        }
        // Cleared before the date is parsed, so a bad date also drops a number range entered
        // earlier.
        frame.SetNumberFrom(0);
        frame.SetNumberTo(0);
        TDateTime date = 0;
        // A bad date has beeped and said so already.
        if (!ParseDate(text, date)) return;
        if (command == 75)
            frame.SetDateFrom(date);
        else
            frame.SetDateTo(date);
    }

    void FiscalReportStartKey() {
        TFrameFiscalReports& frame = Frame();
        const uint8_t regim = state_.Regim;
        // An incomplete or wrong range ends here, before any device is asked to print.
        if (!frame.IsValid()) {
            SignalBeep(BeepInfo);
            return;
        }
        if (In(regim, {regTankFull, regTankShort})) {
            // The tank reports are the fuel device's; without one the key only beeps.
            if (!state_.FuelFiscal) {
                SignalBeep(BeepInfo);
                return;
            }
            // TankReport takes the dates by pointer, so it gets local copies, and a change it made
            // to them would not reach the frame.
            TDateTime from = frame.DateFrom(), to = frame.DateTo();
            state_.FuelFiscal->TankReport(regim == regTankFull, frame.NumberFrom(), frame.NumberTo(), &from, &to);
            return;
        }
        // The regime is tested again because it alone tells which report to print.
        if (!In(regim, {regFiscalReports, regFiscalReportShortOld})) {
            SignalBeep(BeepInfo);
            return;
        }
        // The first argument is true for command 43's report and false for the short one of
        // command 44.
        Device(state_).PeriodicReport(regim == regFiscalReports, frame.NumberFrom(), frame.NumberTo(),
                                      frame.DateFrom(), frame.DateTo());
    }

    TState& state_;
    // Held only for its lifetime: the binding made in the constructor is released with the group.
    std::unique_ptr<TStateExchange> exchange_;
    // Becomes null by itself when Qt deletes the frame along with its parent, and Frame then makes
    // a new one.
    QPointer<TFrameFiscalReports> frame_;
};

}  // namespace

std::unique_ptr<TCommandGroup> MakeReportCommands(TState& state) { return std::make_unique<TReportCommands>(state); }

bool RequireIdleReceipt(TState& state) {
    // A desk without a receipt object counts as idle.
    if (!state.Check || state.Check->IsIdle()) return true;
    SignalBeep(BeepInfo);
    // The beep alone does not say why.
    state.SetPrompt(platform::Utf8ToCp1257("Čeks ir atvērts: vispirms pabeidziet vai anulējiet to."));
    return false;
}

void XReportKey(TState& state) {
    if (!RequireIdleReceipt(state)) return;
    TFiscal& device = Device(state);
    // The device starts the report's head; it is stored with the totals of
    // the report before anything else can run.
    InJournalShift(state, [&] {
        device.XReport();
        WriteReceiptRecord(state);
    });
    // Read from the head that the X report started.
    const int kind = state.Check->head->type;
    AfterStep(state, "XReportKey", [&] { ReportEvent(state, kind); });
    // Triggered after the shift is closed, when the record is live and can be picked up.
    TriggerUpload(state);
}

bool FiscalMemoryLeft(TState& state) {
    // The service cashier clears a full fiscal memory; he is never stopped.
    if (state.Sman && state.RoleValueMatches("servis_code", state.Sman->Code)) return true;
    constexpr int kCapacity = 1800;
    const int shift = Device(state).GetShiftNumber();
    // Shift 1800 still passes, with 0 reports left; 1801 is refused.
    if (shift > kCapacity) {
        ShowError(platform::Utf8ToCp1257("Fiskālā atmiņā nav brīvu vietu "));
        return false;
    }
    // The warning starts at shift 1751. Shift 1760, for example, shows 40 left and the report goes
    // on.
    if (shift > kCapacity - 50)
        ShowError(platform::Utf8ToCp1257("Fiskālā atmiņā atlikums ir ") + std::to_string(kCapacity - shift) +
                  " z-atskaites");
    return true;
}

bool AllPumpSlotsFree(TState& state) {
    // A desk without fuel equipment has no slots to wait for.
    if (!state.FuelSubsystem) return true;
    FuelSubsystem::TPumpsList& pumps = state.FuelSubsystem->Pumps();
    for (int i = 0; i < pumps.Count(); ++i) {
        FuelSubsystem::TResumedFillings& fillings = pumps.Get(i)->Fillings();
        // One stored filling or one current order on any pump is enough to hold the report back.
        if (fillings.UsedCount() > 0 || fillings.HasCurrentOrder()) return false;
    }
    return true;
}

void WriteImportRecord(TState& state) { state.WriteOperationRecord(13); }

// The checks and the question come first, since nothing has been changed until the cashier agrees.
// After the journal shift is closed the day is over, so later failures no longer undo it; they are
// logged, or in the import's case raised at the very end.
void ZReport(TState& state) {
    if (!RequireIdleReceipt(state)) return;
    if (!FiscalMemoryLeft(state)) return;
    if (!AllPumpSlotsFree(state)) {
        ShowInfo(MessageText("SlotsActive"));
        return;
    }
    // Only a document that has been started and not closed blocks the report; a blank one does
    // not.
    if (state.DocumentFrame && !state.DocumentFrame->IsBlank() && !state.DocumentFrame->IsClosed()) {
        ShowInfo(MessageText("DocumentNotCompleted"));
        state.ProcessKey(12, "");
        return;
    }
    TFiscal& device = Device(state);
    // The first cash left: the base currency, then currencies 1 to 3.
    const TSumm cash = device.GetCurrentCash();
    // Zero stands for no currency left over. The loop stops at the first currency with cash, so
    // the message names one currency even if several have some.
    int currency = 0;
    TSumm currencyCash;
    if (cash.IsZero())
        for (int n = 1; n <= 3 && currency == 0; ++n) {
            if (!device.IsCurrencyEnabled(n)) continue;
            const TSumm left = device.GetCurrencyCash(n);
            if (!left.IsZero()) currency = n, currencyCash = left;
        }
    const std::string currencyName = currency ? device.GetCurrencyName(currency) : std::string();
    // With this setting on, cash left in the drawer refuses the report; with it off, the amount
    // only changes the question below.
    if (state.Configuration && state.Configuration->InkasOnZ) {
        if (!cash.IsZero())
            throw platform::Exception(platform::Format(MessageText("InkasOnZReportDeny"), {cash.ToString()}));
        if (currency)
            throw platform::Exception(
                platform::Format(MessageText("CurrInkasOnZReportDeny"), {currencyCash.ToString(), currencyName}));
    }
    std::string question = MessageText("AskZReportPermission");
    if (!cash.IsZero())
        question = platform::Format(MessageText("InkasOnZReport"), {cash.ToString()});
    else if (currency)
        question = platform::Format(MessageText("CurrInkasOnZReport"), {currencyCash.ToString(), currencyName});
    if (!AskYesNo(question, BeepWarning)) return;

    // The Z record is written with the day's totals before the device closes
    // the day, and all of it in the shift that the Z closes: the record
    // becomes live only when the device's Z went through.
    TCheck& check = *state.Check;
    InJournalShift(state, [&] {
        // The receipt is started here, ahead of the device's report, because the record is built
        // from it.
        check.NewReceipt(7);
        WriteReceiptRecord(state);
        device.ZReport();
        // The stored head gets the receipt's date and number again, still
        // pending until the shift is closed.
        TZirJournalHead& head = *Journal(state).Head;
        // Relies on the journal head still being at the record just stored, so nothing that moves
        // it may come between.
        head.Table().Edit();
        head.SetTime(check.head->dateTime);
        head.SetCheck(check.head->number.value);
        head.Table().Post(platform::dbf::PostAs::Deleted);
        if (state.PaidObject && state.PaidObject->IsActive()) state.PaidObject->PreformToSend(state.SendFolder());
    });
    AfterStep(state, "ZReport", [&] { ReportEvent(state, 7); });
    AfterStep(state, "ZReport", [&] { WriteImportRecord(state); });
    AfterStep(state, "ZReport", [&] {
        if (IsFuelStation(state)) {
            // A fuel station resets the credit turnover of the day; other desks close the
            // receipt's stock moves instead.
            if (state.GlobalCredit) state.GlobalCredit->ResetDayTurnover();
        } else {
            check.CloseStockMoves();
        }
    });
    // The import record was written just above, and this flag tells ImportData not to write
    // another. ImportData sets it back to 0.
    state.RestImportFlag = 1;
    std::exception_ptr importFailure;
    // While a background download is busy the import is left out, and the flag stays set for the
    // next one.
    if (!(state.Download && state.Download->Busy)) {
        try {
            ImportData(state);
        } catch (...) {
            // Kept rather than thrown at once, so that the counters, the fuel lists and the
            // cashier's Z mark are still handled. It is raised again as the last step.
            importFailure = std::current_exception();
        }
    }
    if (state.FuelSubsystem) {
        AfterStep(state, "ZReport", [&] { state.FuelSubsystem->Automats().AdvanceCounters(); });
        // The new day's tanks and unpaid fillings, and the central rests.
        AfterStep(state, "ZReport", [&] { RefreshFuelListsAfterZ(state); });
    }
    AfterStep(state, "ZReport", [&] {
        if (state.DataAccess && state.DataAccess->SmanLogin) state.DataAccess->SmanLogin->MarkZReport();
    });
    if (importFailure) std::rethrow_exception(importFailure);
}

// Runs the exchange, then reloads the desk whether or not the run succeeded, and only then raises
// a failure. ZReport calls it too, with the import record already written.
void ImportData(TState& state) {
    // The record before the import starts a receipt of its own.
    if (!RequireIdleReceipt(state)) return;
    if (!state.RestImportFlag) WriteImportRecord(state);
    state.SetStatusText("Start import data...");
    state.BeginBusy();
    state.ImportRunning = 1;
    std::exception_ptr failure;
    try {
        // A missing exchange is thrown inside the try, so it takes the same path as a failed run:
        // the busy state ends and the settings are still reloaded.
        if (!state.Exchange) throw platform::Exception("The back-office exchange is not available");
        state.Exchange->RunExchange();
    } catch (...) {
        failure = std::current_exception();
    }
    state.EndBusy();
    // After a failure the start text is left standing, so the status line does not report a
    // completed import.
    if (!failure) state.SetStatusText("Import completed");
    // Whatever the run did, the desk reads its settings and tables again.
    state.RestImportFlag = 0;
    AfterStep(state, "ImportData", [&] {
        // The profile decides where the desk goes next; without one it returns to the start
        // regime.
        if (state.Configuration && state.Configuration->Profile)
            state.Configuration->Profile->AfterImport(state, state.ImportRunning != 0);
        else
            state.SetRegim(regStart);
    });
    AfterStep(state, "ImportData", [&] {
        // Loaded before the threads are started, because the start depends on the new settings.
        if (state.Configuration) state.Configuration->LoadConfiguration();
        // A mode the new settings switch on starts its thread.
        state.StartExchangeThreads();
    });
    AfterStep(state, "ImportData", [&] {
        if (state.DataAccess && state.DataAccess->SmanLogin) state.DataAccess->SmanLogin->MarkExchange();
    });
    AfterStep(state, "ImportData", [&] {
        // The configuration file is read again only for an active object.
        if (state.PaidObject && state.PaidObject->IsActive())
            state.PaidObject->LoadCFG(state.ProgramPath("VPClient.cab"));
    });
    state.TextList.clear();
    if (failure) std::rethrow_exception(failure);
}

// Books a cash movement on the device and in the journal as one operation. The amount and the
// limit are checked before the receipt is touched, so a refused amount leaves no trace.
void CashInOut(TState& state, const std::string& text, uint8_t kind) {
    if (text.empty()) return;
    TSumm amount;
    amount.FromString(text);
    // Zero and negative amounts are refused; the kind alone tells which movement it is.
    if (amount.value <= 0)
        throw platform::Exception(platform::Format(MessageText("IllegalSummForOperation"), {text}));
    // Only kinds 0, 7, 8 and 9 have an upper limit, each with its own setting. Kinds 1 to 6 go
    // straight on to the device.
    if (kind == 0 || kind >= 7) {
        const TSumm* limit = nullptr;
        if (state.Configuration) {
            const TConfiguration& c = *state.Configuration;
            limit = kind == 0 ? &c.MaxExchange : kind == 7 ? &c.MaxExchangeCurr1 : kind == 8 ? &c.MaxExchangeCurr2
                                                                                             : &c.MaxExchangeCurr3;
        }
        const TSumm none;
        // Without a configuration the limit is zero, so any amount of these kinds is turned down.
        // Otherwise an amount equal to the limit passes: 200.00 against 200.00 goes on, 200.01
        // does not.
        if (!limit) limit = &none;
        if (amount.value > limit->value) {
            ShowInfo(platform::Format(MessageText("TooManyExchange"), {limit->ToString()}));
            return;
        }
    }
    if (!RequireIdleReceipt(state)) return;
    TFiscal& device = Device(state);
    TCheck& check = *state.Check;
    // The record goes into the journal right after the device booked the
    // money; nothing shown afterwards can lose it.
    try {
        InJournalShift(state, [&] {
            device.ServiceMoney(amount, kind);
            WriteReceiptRecord(state);
        });
    } catch (...) {
        // The failed operation may have started a receipt head; clearing it keeps the desk from
        // being stuck with a receipt that is not idle.
        check.Clear();
        throw;
    }
    // Saved before the receipt is cleared below, as the event needs the type of this operation.
    const int headType = check.head->type;
    AfterStep(state, "CashInOut", [&] { ReportEvent(state, headType); });
    AfterStep(state, "CashInOut", [&] { state.RefreshRegimDisplay(); });
    check.Clear();
    TriggerUpload(state);
}
