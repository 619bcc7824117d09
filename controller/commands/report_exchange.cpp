/*
 * Links the back-office exchange to the cash desk: the constructor hands the work to the
 * serialiser, and the import and export then ask this object for settings, names, locks and
 * messages, which it takes from the controller's state. Most parts of that state are optional, and
 * a missing one gives a neutral answer such as an empty name or false. Runs may come on a worker
 * thread or on the GUI thread, so messages and the progress window depend on which it is. A device
 * that fails to answer is logged and leaves its value unset, so the export can go on.
 */
#include "controller/commands/report_exchange.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

#include "base/catalogue/messages.h"
#include "controller/config/configuration.h"
#include "base/dialogs/dialogs.h"
#include "base/logs/logs.h"
#include "controller/profile/profile.h"
#include "controller/state/state.h"
#include "data/access/data_access.h"
#include "data/tables/code.h"
#include "devices/dll_plugins.h"
#include "devices/fiscal/fiscal.h"
#include "devices/gui_post.h"
#include "exchange/import/progress_window.h"
#include "exchange/threads/exchange_threads.h"
#include "receipt/completion_links.h"

namespace {

// With no application object the answer is false, so the caller takes the worker's path and opens
// no window.
bool OnGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}


}  // namespace

// The work is a member and the serialiser gets its bare address, so it is handed over in the body,
// once the member is built, and must be withdrawn before this object goes.
TStateExchange::TStateExchange(TState& state) : state_(state), work_(state, *this) {
    if (state_.Exchange) state_.Exchange->SetWork(&work_);
}

TStateExchange::~TStateExchange() {
    if (!state_.Exchange) return;
    // A thread inside a run holds the serialiser's lock: the work goes once it is done.
    state_.Exchange->Lock();
    state_.Exchange->SetWork(nullptr);
    state_.Exchange->Unlock();
}

std::unique_ptr<TStateExchange> BindExchange(TState& state) { return std::make_unique<TStateExchange>(state); }

// --- import -------------------------------------------------------------------

TZirDataAccess* TStateExchange::DataAccess() { return state_.DataAccess.get(); }

std::string TStateExchange::ImportFileName() const {
    const std::string name = state_.Configuration ? state_.Configuration->ImportFileName : std::string();
    // An empty setting counts the same as no configuration: both give the default name.
    return name.empty() ? "Rec" : name;
}

std::string TStateExchange::UpdateFileName() const {
    const std::string name = state_.Configuration ? state_.Configuration->UpdateFileName : std::string();
    return name.empty() ? "test.txt" : name;
}

std::string TStateExchange::ReceivedArchiveName() const {
    return state_.ExchangeRec ? state_.ExchangeRec->ServerExportFileName : std::string();
}

void TStateExchange::ReceiveAll() {
    if (state_.ExchangeRec) state_.ExchangeRec->ReceiveAll();
}

void TStateExchange::ReceiveExportFile() {
    if (state_.ExchangeRec) state_.ExchangeRec->ReceiveExportFile();
}

bool TStateExchange::IsOwnSystem(std::string_view text) const {
    return state_.Configuration && state_.Configuration->IsOwnSystem(text);
}

bool TStateExchange::IsSystemOf(std::string_view name) const {
    return state_.Configuration && state_.Configuration->IsSystemOf(name);
}

bool TStateExchange::IsTaxMissing(int64_t rateCents) const {
    // The rate is narrowed to 32 bits, so it has to fit that range.
    return state_.Configuration && state_.Configuration->TaxEnabled.IsMissing(TSumm::OfValue(int32_t(rateCents)));
}

int TStateExchange::TaxLookup(int fallback, int64_t rateCents) const {
    // Without a configuration the caller gets its own fallback back unchanged.
    if (!state_.Configuration) return fallback;
    return state_.Configuration->TaxEnabled.Lookup(fallback, TSumm::OfValue(int32_t(rateCents)));
}

bool TStateExchange::IsOskelProfile() const {
    // The leading colons are needed: inside the class the bare name would find this method, which
    // takes no argument, and not the free function.
    return state_.Configuration && ::IsOskelProfile(state_.Configuration->Profile.get());
}

std::string_view TStateExchange::ImportCodeRecordTail(TImportData& import, std::string_view rest, int32_t goodsId) {
    // The profile decides whether the record's tail carries the goods' rest.
    if (state_.Configuration && state_.Configuration->Profile)
        return state_.Configuration->Profile->ImportCodeRecordTail(import, rest, goodsId);
    return TImportData::SkipProfileField(rest);
}

bool TStateExchange::RestImportFlag() const { return state_.RestImportFlag != 0; }

void TStateExchange::ClearImportRunning() { state_.ImportRunning = 0; }

bool TStateExchange::IsDownloadTerminated() const {
    return state_.Download && state_.Download->IsTerminated();
}

void TStateExchange::LogError(std::string_view source, std::string_view text) {
    ProgramLogs().WriteErrorLog(source, text, ::LogError);
}

std::string TStateExchange::MessageText(std::string_view key) const { return ::MessageText(key); }

void TStateExchange::ShowInfo(const std::string& text) {
    // A run on a worker thread hands the message to the GUI thread.
    if (OnGuiThread()) {
        ::ShowInfo(text);
        return;
    }
    // The message is also logged, since nobody may be watching the screen during a background run.
    // The posted lambda copies the text, because the caller's string may be gone by the time the
    // GUI thread runs it.
    ProgramLogs().WriteErrorLog("Exchange", text, ::LogError);
    PostToGuiThread([text] { ::ShowInfo(text); });
}

std::unique_ptr<TImportProgress> TStateExchange::CreateProgress() {
    // A window only for a run the cashier started.
    if (!OnGuiThread()) return nullptr;
    return CreateProgressWindow();
}

void TStateExchange::Export(TImportData& run, int mode) { RunExport(run, *this, mode); }

// --- export -------------------------------------------------------------------

TExportSettings TStateExchange::Settings() {
    // Starts from the defaults and fills in what is present, so a desk without a configuration,
    // upload or fiscal device still gets usable settings.
    TExportSettings s;
    if (TConfiguration* c = state_.Configuration.get()) {
        s.shopId = c->ShopId;
        s.profileType = c->Profile ? c->Profile->TypeId() : 0;
        s.exportSpecial = c->ExportSpecial;
        // If a key occurs twice in the card map, the later entry wins.
        for (const PaysItem& item : c->CardPayMap.Items()) s.payMap[item.key] = item.value;
    }
    if (state_.Upload) s.uploadMode = state_.Upload->UploadMode;
    // Reading the serial number talks to the device and may throw; the error is logged and the
    // number keeps its default.
    try {
        if (state_.Fiscal) s.fiscalSerial = state_.Fiscal->GetSerialNumber();
    } catch (const std::exception& e) {
        LogError("Export", e.what());
    }
    return s;
}

std::string TStateExchange::JournalFolder() const {
    return state_.DataAccess ? state_.DataAccess->JournalFolder : std::string();
}

std::string TStateExchange::DocumentFolder() const {
    return state_.DataAccess ? state_.DataAccess->DocumentFolder : std::string();
}

// An empty name means either that there is no fiscal device or that it failed; only the failure
// leaves a log entry.
std::string TStateExchange::OpenShiftName() {
    try {
        return state_.Fiscal ? state_.Fiscal->GetShiftId() : std::string();
    } catch (const std::exception& e) {
        LogError("Export", e.what());
        return {};
    }
}

void TStateExchange::WithJournalLock(const std::function<void()>& fn) {
    // The controller's operation records and the receipts' stores.
    std::lock_guard<std::recursive_mutex> records(state_.JournalLock);
    std::lock_guard<std::recursive_mutex> receipts(::JournalLock());
    fn();
}

void TStateExchange::WakeSendThread() {
    if (state_.ExchangeSend) state_.ExchangeSend->Wake();
}

// The result carries callbacks that run after this method has returned. The device and the report
// are captured as plain pointers and must outlive them; the goods table is shared, so it lives as
// long as the callbacks do.
TJournalTextSettings TStateExchange::JournalText() {
    TJournalTextSettings t;
    TConfiguration* c = state_.Configuration.get();
    if (!c) return t;
    t.enabled = c->JournalToText;
    t.findBarcodeOnExport = c->FindBarcodeOnExport;
    t.system = c->System;
    t.shopId = c->ShopId;
    TFiscal* device = state_.Fiscal.get();
    try {
        if (device) t.fiscalSerial = device->GetSerialNumber();
    } catch (const std::exception& e) {
        LogError("Export", e.what());
    }
    t.isCurrencyPayMode = [device](int mode) { return device && device->IsCurrencyPayMode(mode); };
    // The goods tables of the run's own, opened once for the file.
    auto code = std::make_shared<TZirCode>();
    const std::string folder = state_.DataAccess ? state_.DataAccess->DataFolder : std::string();
    // Both callbacks copy the open lambda, so the flag is shared; a plain bool would give each
    // copy its own and open the table twice.
    auto opened = std::make_shared<bool>(false);
    auto open = [code, folder, opened] {
        // The flag is set before the attempt, so a table that fails to open is tried and logged
        // once, not again for each goods item. Afterwards IsActive alone tells whether lookups are
        // possible.
        if (!*opened) {
            *opened = true;
            try {
                code->Open(folder);
            } catch (const std::exception& e) {
                ProgramLogs().WriteErrorLog("Export", e.what(), ::LogError);
            }
        }
        return code->IsActive();
    };
    t.goodsName = [code, open](const std::string& goods) {
        // The name is read only after FindCode succeeds, because GetName takes no key and relies
        // on that search.
        return open() && code->FindCode(goods) ? code->GetName() : std::string();
    };
    t.firstBarcode = [code, open](const std::string& goods) {
        return open() ? code->BarcodeOfCode(goods) : std::string();
    };
    TExternalReport* report = state_.ExternalReport.get();
    t.exportJournal = [report](const std::string& path) {
        if (report) report->ExportJournal(path);
    };
    return t;
}
