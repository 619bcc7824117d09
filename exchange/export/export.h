#pragma once
// The export of an exchange run: every sale, return and money operation of
// the day journals not yet delivered, and every stock document not yet sent,
// written to the export file, packed into the next archive of the Send folder
// and handed to the send thread.
//
// Nothing may be lost between the cash desk and the back office. The run
// reads the journals into memory (the open shift under the journal lock, so a
// receipt being stored is either whole in the snapshot or not in it), writes
// and packs, and only when the archive exists under its final name does it
// record what was delivered: journal.dbf, the items' Sended marks and the
// documents' DateSend. A crash between packing and marking sends the same
// lines twice; the back office copes with a duplicate, never with a loss.
//
// Amounts are summed in fixed point (64-bit) and written once, so day totals
// stay exact whatever their size.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/export/journal_text.h"
#include "exchange/import/exchange_file.h"

class TImportData;

// The settings and services the export needs; the controller implements it.
struct TExportSettings {
    std::string shopId;          // [General] ShopId
    std::string fiscalSerial;    // serial number of the fiscal device
    int profileType = 0;         // shop profile: 1 fuel station, 4 the other numbered profile
    bool exportSpecial = false;  // [General] "ExportSepcial " (the key ends in a blank)
    int uploadMode = 0;          // [Exchange] UploadMode: 0 per day, else per receipt
    std::map<int, int> payMap;   // [CardPayMap]: pay mode -> back-office pay code
};

class TExportHost {
public:
    virtual ~TExportHost() = default;
    virtual TExportSettings Settings() = 0;
    virtual std::string JournalFolder() const = 0;
    virtual std::string DocumentFolder() const = 0;
    // The shift identifier of the open shift (empty: none known).
    virtual std::string OpenShiftName() = 0;
    // Runs fn holding the journal lock of the sale path.
    virtual void WithJournalLock(const std::function<void()>& fn) = 0;
    virtual void WakeSendThread() = 0;
    virtual void LogError(std::string_view source, std::string_view text) = 0;
    // The journal text file of a full exchange: its setting, the goods
    // look-ups and the external-report plug-in (journal_text.h).
    virtual TJournalTextSettings JournalText() = 0;
    // Test seam: named points of the run, in order (a crash test stops the
    // process at one of them).
    // Default kept: the running program does not stop between steps; only the crash tests bind it.
    virtual void Checkpoint(const char* /*step*/) {}
};

namespace exportfile {

// Fixed-point text: '-' when negative, the digits, '.', exactly `decimals`
// decimals. Never depends on the locale.
std::string FixedText(int64_t value, int decimals);
// Half away from zero to the given decimals, from the double's shortest text.
int64_t FromDouble(double value, int decimals);
// "yyyymmdd" and "yyyymmdd hh:mm:ss".
std::string DateText(double value);
std::string DateTimeText(double value);
// The receipt number as the back office knows it.
std::string CheckNumberText(int profileType, std::string_view journalBase, int32_t check);
// The journal.dbf key of a journal head file: the name itself when it fits
// the 15-character column; else a stable 15-character key made from its
// start and a hash of the whole name.
std::string JournalKey(std::string_view fileName);

}  // namespace exportfile

// One export run on `run`; mode 1: full exchange, 0: upload.
void RunExport(TImportData& run, TExportHost& host, int mode);
