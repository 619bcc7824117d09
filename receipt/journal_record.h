#pragma once
// One receipt's journal record with every value computed: the head fields
// and the line rows, in the order they are written. A store computes the
// whole record first and writes it afterwards, so a failing computation
// leaves the journal untouched; the same record is what a receipt that
// could not be stored waits in until the next start.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/amounts/amounts.h"
#include "platform/dbf/variant.h"

class TZirJournal;

struct TJournalRow {
    std::vector<std::pair<std::string, platform::Variant>> fields;

    void Set(std::string name, platform::Variant value) { fields.emplace_back(std::move(name), std::move(value)); }
    // Money and quantities: the exact decimal amount, as the field's number
    // nearest to it (which every reader shows as that decimal).
    void SetAmount(std::string name, const TBaseFinance& amount) {
        fields.emplace_back(std::move(name), ExactAmount(amount));
    }
    static platform::Variant ExactAmount(const TBaseFinance& amount) {
        // One correctly rounded division of two exact integers: no float,
        // no long double on the way.
        return platform::Variant(static_cast<double>(amount.value) / static_cast<double>(amount.scale));
    }
    const platform::Variant* Find(std::string_view name) const;
};

class TJournalRecord {
public:
    TJournalRow head;
    // Each line gets CheckId (the posted head's Id) when it is written.
    std::vector<TJournalRow> lines;
    // The fiscal device's next receipt number when the record was kept, just
    // before the close was sent: the number the receipt gets when the close
    // goes through. 0 for a record kept after its close.
    int32_t deviceNumber = 0;

    // The receipt's number in the head and in every line.
    void SetNumber(int32_t number);

    std::string Guid() const;
    // Appends the head and the lines to the open shift; returns the head's Id.
    int WriteTo(TZirJournal& journal) const;
    // Opens the shift, writes, closes (which makes the store live); a
    // failure takes back what was written and raises.
    int Store(TZirJournal& journal) const;
    // As Store, for a record whose waiting file covers it until its heads are
    // on disk: that last sync is left to the program's later work, which
    // then calls `onDisk` with whether it got there.
    int Store(TZirJournal& journal, std::function<void(bool onDisk)> onDisk) const;

    // The text form kept in a waiting-receipt file.
    std::string Serialize() const;
    // Raises platform::Exception for a text that is not a whole record.
    static TJournalRecord Parse(std::string_view text);
};

// Receipts on their way to the journal. Each waits in its own file in the
// data folder, written (and forced to disk, with its folder) before the fiscal
// close is sent, and removed once the journal holds it: a crash or a full
// disk anywhere between the close and the store loses nothing, and a record
// whose close never went through is known by the device's counter. A file
// left under the temporary name of earlier versions is read as well.
namespace unstored {

// Writes the record's file; false (with the reason logged) when it cannot.
bool Keep(const std::string& folder, const TJournalRecord& record);
void Drop(const std::string& folder, const std::string& guid);
// Stores the record in the open journal and drops its file once the store is
// on disk; a store that does not get there leaves the file for the next
// start. The caller holds the journal lock.
void StoreAndDrop(const std::string& folder, TZirJournal& journal, const TJournalRecord& record);
// The files waiting in the folder (once the drops under way are done, as for
// every question about the files below).
std::vector<std::string> Waiting(const std::string& folder);

// The device's next receipt number, or nothing when the device cannot answer.
using NextNumberFn = std::function<std::optional<int32_t>()>;

struct TSettled {
    int stored = 0;      // closed on the device, now in the journal
    int cancelled = 0;   // never closed on the device: dropped, nothing stored
    int left = 0;        // could not be settled now; they wait
    std::vector<std::string> problems;   // for the error log, one a line
};

// Settles every waiting record against the device: a record the device
// closed is stored (once: a guid the journal holds already is not stored
// again), one it never closed is dropped. A record kept after its close is
// stored. A file that was never made whole (a crash while it was written) is
// not taken for a record; one left under its temporary name was never sent
// to the device. The controller runs it at start, once the journal and the
// device are up and before the first sale, and the completion again before
// the next close while some record is left.
TSettled Settle(const std::string& folder, TZirJournal& journal, const NextNumberFn& nextNumber);
// True while a record could not be settled (the device did not answer).
bool HasUnsettled();
// Stores the record in the open shift unless the shift's journal holds its
// guid already (a store made just before a stop); true when it stored it.
// The caller holds the journal lock.
bool StoreOnce(TZirJournal& journal, const TJournalRecord& record);
// As Settle for records kept after their close only (no device needed);
// answers how many were stored.
int Replay(const std::string& folder, TZirJournal& journal);

// A record of the receipt with the guid waits in the folder.
bool Waits(const std::string& folder, const std::string& guid);
// The shift's journal holds the receipt with the guid.
bool Stored(TZirJournal& journal, const std::string& guid);

// A test seam: called with "written" once the record's text is written (not
// yet synced) and with "synced" once the file and its folder are on disk.
void SetStepSeam(std::function<void(const char* step)> seam);

// The journal's receipts against the device's: the device's last receipt
// number and the largest receipt number the current shift's journal holds
// (of sales and returns only when the device numbers receipts only, of every
// record otherwise). A text naming the numbers when the device is ahead;
// empty when they agree or the journal holds nothing to compare with.
std::string ReceiptGap(TZirJournal& journal, int32_t deviceLast, bool receiptsOnly);

}  // namespace unstored
