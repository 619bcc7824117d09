#pragma once
// What a receipt's completion did with the parties outside the fiscal device
// that the close alone cannot settle: the gift cards it charged before the
// close (given back when the receipt is never closed), the bill payments it
// registered (confirmed once the receipt is closed) and what it delivered
// that nothing can take back (a prepaid card committed, a gift card sold).
//
// Each receipt that has such a step has one small file in the data folder,
// named by its guid. A step is written down and forced to disk before it is
// made, and its outcome after; the next start reads every file it finds,
// decides by the journal (and the record waiting for it) whether the receipt
// was closed, and finishes or gives back what a killed program left undone,
// once. A completion that ends normally removes its file.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class TZirJournal;

namespace outside_steps {

// A gift card charged for the pay line `index`; cents signed (negative on a return).
struct TCharge {
    int index = 0;
    int32_t id = 0;
    std::string number;
    int64_t cents = 0;
};

// A bill payment registered with the bill-payment client, to be confirmed.
struct TBill {
    std::string reference;
    std::string barcode;
    double amount = 0;
};

// One receipt's file read back. A line that is not whole (a crash while it
// was written) or not one of these is no step.
struct TSteps {
    bool closed = false;
    std::map<int, TCharge> charging, charged;   // by pay line
    std::set<int> refused, givenBack;
    std::vector<TBill> bills;                   // each reference once
    std::set<std::string> confirmed;            // bill references
    std::vector<std::string> delivered;
};
TSteps ParseSteps(std::string_view text);

// Each note raises platform::Exception when it cannot be forced to disk.
void NoteCharging(const std::string& folder, const std::string& guid, const TCharge& charge);
void NoteCharged(const std::string& folder, const std::string& guid, const TCharge& charge);
void NoteRefused(const std::string& folder, const std::string& guid, const TCharge& charge);
void NoteGivenBack(const std::string& folder, const std::string& guid, const TCharge& charge);
void NoteBill(const std::string& folder, const std::string& guid, const TBill& bill);
void NoteConfirmed(const std::string& folder, const std::string& guid, const TBill& bill);
void NoteDelivered(const std::string& folder, const std::string& guid, const std::string& what);
// Only a receipt that has a file gets the note.
void NoteClosed(const std::string& folder, const std::string& guid);
void Forget(const std::string& folder, const std::string& guid);
bool Has(const std::string& folder, const std::string& guid);

// Settles every file in the folder: a receipt the journal holds (or that the
// file says was closed) gets its bills confirmed; one that is neither in the
// journal nor waiting to be stored was never closed, and its gift cards get
// back what they were charged. The parties are reached through the completion
// peers. Answers what a person has to know (one text each): a step that could
// not be finished now (its file stays for the next start), a charge whose
// outcome is unknown, something delivered for a receipt never closed.
std::vector<std::string> Settle(const std::string& folder, TZirJournal& journal);

}  // namespace outside_steps
