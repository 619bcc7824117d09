#pragma once
// What the import, the direct goods update and the press notes need of the
// cash desk beyond the exchange host: the tables, the settings they read,
// the receive steps of the receive thread, the shop profile's hook, the logs
// and the windows. The controller implements it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TZirDataAccess;
class TImportData;

// The progress window of a full exchange, as the run sees it.
class TImportProgress {
public:
    virtual ~TImportProgress() = default;
    virtual void AddStep(const std::string& text) = 0;
    virtual void SetProgress(int step, double fraction) = 0;
    virtual void AddMessage(const std::string& text) = 0;
};

class TImportHost {
public:
    virtual ~TImportHost() = default;

    // The local tables (null before they exist).
    virtual TZirDataAccess* DataAccess() = 0;

    // [Exchange] ImportFileName (default "Rec") and UpdateFileName (default "test.txt").
    virtual std::string ImportFileName() const = 0;
    virtual std::string UpdateFileName() const = 0;
    // The name the receive thread stores the received archive under
    // ([Exchange] ServerExportFileName), in the exchange folder.
    virtual std::string ReceivedArchiveName() const = 0;
    // The receive thread's steps, run on the calling thread.
    virtual void ReceiveAll() = 0;
    virtual void ReceiveExportFile() = 0;

    // [General] System compared as text (trimmed), and through system.ini.
    virtual bool IsOwnSystem(std::string_view text) const = 0;
    virtual bool IsSystemOf(std::string_view name) const = 0;
    // [TaxEnabled]: no entry has the rate (and the list is not empty); the
    // key of the last entry with the rate, else `fallback`. Rates in cents.
    virtual bool IsTaxMissing(int64_t rateCents) const = 0;
    virtual int TaxLookup(int fallback, int64_t rateCents) const = 0;

    virtual bool IsOskelProfile() const = 0;
    // The shop profile's part of a goods record: it reads what it needs from
    // `rest` (the line from the goods record's 19th field on) and returns
    // where the line continues.
    virtual std::string_view ImportCodeRecordTail(TImportData& import, std::string_view rest, int32_t goodsId) = 0;
    // Set by the Z report until the next exchange: imported rests do not
    // overwrite the rests of goods already known.
    virtual bool RestImportFlag() const = 0;
    // A failed receive ends the "import running" state of the exchange command.
    virtual void ClearImportRunning() = 0;
    // The download thread was asked to stop.
    virtual bool IsDownloadTerminated() const = 0;

    // Error.log (kind error), the message catalogue, an information window.
    virtual void LogError(std::string_view source, std::string_view text) = 0;
    virtual std::string MessageText(std::string_view key) const = 0;
    virtual void ShowInfo(const std::string& text) = 0;
    // The progress window of a full exchange (null: no window).
    virtual std::unique_ptr<TImportProgress> CreateProgress() = 0;
    // The export of a run (journals and documents); mode as the export takes it.
    virtual void Export(TImportData& run, int mode) = 0;
};
