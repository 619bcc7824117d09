#pragma once
// The back-office exchange bound to the controller: the import's and the
// export's view of the cash desk, and the work the exchange serialiser runs
// (the import with its export, the export alone, the direct goods updates).
// Made with the report commands; the serialiser has no work without it.
#include <memory>
#include <string>
#include <string_view>

#include "exchange/export/export.h"
#include "exchange/import/import_data.h"
#include "exchange/import/import_host.h"

class TState;

class TStateExchange : public TImportHost, public TExportHost {
public:
    explicit TStateExchange(TState& state);
    // Waits for a run under way, then takes the work back from the serialiser.
    ~TStateExchange() override;
    TStateExchange(const TStateExchange&) = delete;
    TStateExchange& operator=(const TStateExchange&) = delete;

    // --- TImportHost (called on the thread of the run)
    TZirDataAccess* DataAccess() override;
    std::string ImportFileName() const override;
    std::string UpdateFileName() const override;
    std::string ReceivedArchiveName() const override;
    void ReceiveAll() override;
    void ReceiveExportFile() override;
    bool IsOwnSystem(std::string_view text) const override;
    bool IsSystemOf(std::string_view name) const override;
    bool IsTaxMissing(int64_t rateCents) const override;
    int TaxLookup(int fallback, int64_t rateCents) const override;
    bool IsOskelProfile() const override;
    std::string_view ImportCodeRecordTail(TImportData& import, std::string_view rest, int32_t goodsId) override;
    bool RestImportFlag() const override;
    void ClearImportRunning() override;
    bool IsDownloadTerminated() const override;
    void LogError(std::string_view source, std::string_view text) override;
    std::string MessageText(std::string_view key) const override;
    void ShowInfo(const std::string& text) override;
    std::unique_ptr<TImportProgress> CreateProgress() override;
    void Export(TImportData& run, int mode) override;

    // --- TExportHost
    TExportSettings Settings() override;
    std::string JournalFolder() const override;
    std::string DocumentFolder() const override;
    std::string OpenShiftName() override;
    void WithJournalLock(const std::function<void()>& fn) override;
    void WakeSendThread() override;
    TJournalTextSettings JournalText() override;

private:
    TState& state_;
    TImportWork work_;
};

// Binds the exchange of the controller (when it has one) to the work.
std::unique_ptr<TStateExchange> BindExchange(TState& state);
