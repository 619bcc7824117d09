#pragma once
// What the back-office exchange needs of the rest of the cash desk. The
// controller implements it; the exchange never reaches above it.
#include <functional>
#include <string>
#include <string_view>

class TExchangeHost {
public:
    virtual ~TExchangeHost() = default;

    // Folders of the settings ([Dirs]): Send and Archive as configured, the
    // exchange folder (Temp below the start folder), Messages.
    virtual std::string SendFolder() const = 0;
    virtual std::string ArchiveFolder() const = 0;
    virtual std::string ExchangeFolder() const = 0;
    virtual std::string MessagesFolder() const = 0;
    // The start folder, and a name resolved against it.
    virtual std::string ProgramFolder() const = 0;
    virtual std::string ProgramPath(std::string_view name) const = 0;
    // The page file of the first PLU keyboard ([Plu] file).
    virtual std::string PluPageFile() const = 0;
    // [General] System as typed, and zero-filled to three characters.
    virtual std::string System() const = 0;
    virtual std::string SystemCode3() const = 0;
    // [Exchange] ExportFileName.
    virtual std::string ExportFileName() const = 0;
    // 0 cabinet, 1 ZIP ([Exchange] ExportExt).
    virtual int ArchiveKind() const = 0;

    // The press service is switched on.
    virtual bool IsPressActive() const = 0;
    // The prepaid payments client library is loaded; its own Exchange switch.
    virtual bool IsPaidClientActive() const = 0;
    virtual bool IsPaidClientExchange() const = 0;
    // The credit link is online, and its sale sync (it ends early when
    // stopRequested answers true).
    virtual bool IsCreditOnline() const = 0;
    virtual bool ThreadSaveSale(const std::function<bool()>& stopRequested) = 0;
    // The settings were loaded completely; the local tables are open.
    virtual bool IsSettingsLoaded() const = 0;
    virtual bool IsDataOpened() const = 0;
    // The simplified selling mode.
    virtual bool IsSimplifiedMode() const = 0;
};

// The work of the exchange runs: the import with its export, the export
// without import, and the direct goods update. The import and export build
// it; the serialiser runs it under its lock.
class TExchangeWork {
public:
    virtual ~TExchangeWork() = default;
    virtual void Exchange() = 0;
    // flag 0: the upload thread's export without import.
    virtual void Export(int flag) = 0;
    virtual void UploadCodes() = 0;
    virtual void UploadWeightCodes() = 0;
};
