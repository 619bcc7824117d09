#pragma once
// One receipt's journal record with every value computed: the head fields
// and the line rows, in the order they are written. A store computes the
// whole record first and writes it afterwards, so a failing computation
// leaves the journal untouched; the same record is what a receipt that
// could not be stored waits in until the next start.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dbf/variant.h"

class TZirJournal;

struct TJournalRow {
    std::vector<std::pair<std::string, platform::Variant>> fields;

    void Set(std::string name, platform::Variant value) { fields.emplace_back(std::move(name), std::move(value)); }
    // Money and quantities are stored as single-precision numbers.
    void SetFloat(std::string name, double value) {
        fields.emplace_back(std::move(name), platform::Variant(static_cast<double>(static_cast<float>(value))));
    }
    const platform::Variant* Find(std::string_view name) const;
};

class TJournalRecord {
public:
    TJournalRow head;
    // Each line gets CheckId (the posted head's Id) when it is written.
    std::vector<TJournalRow> lines;

    std::string Guid() const;
    // Appends the head and the lines to the open shift; returns the head's Id.
    int WriteTo(TZirJournal& journal) const;
    // Opens the shift, writes, closes (which makes the store live); a
    // failure takes back what was written and raises.
    int Store(TZirJournal& journal) const;

    // The text form kept in a waiting-receipt file.
    std::string Serialize() const;
    // Raises platform::Exception for a text that is not a whole record.
    static TJournalRecord Parse(std::string_view text);
};

// Receipts that were fiscally closed but are not yet in the journal. Each
// waits in its own file in the data folder, written (and forced to disk)
// before the store is tried, and removed once the store is made: a crash or
// a full disk between the close and the store loses nothing.
namespace unstored {

// Writes the record's file; false (with the reason logged) when it cannot.
bool Keep(const std::string& folder, const TJournalRecord& record);
void Drop(const std::string& folder, const std::string& guid);
// The files waiting in the folder.
std::vector<std::string> Waiting(const std::string& folder);
// The controller runs it at start, once the journal is bound and before the
// first sale. Stores every waiting receipt whose guid the journal does not hold yet,
// then drops its file. Answers how many were stored; a file that cannot be
// read or stored stays and is logged.
int Replay(const std::string& folder, TZirJournal& journal);

}  // namespace unstored
