/*
 * Keeps an append-only text file of steps for a receipt, and later works out from it what is still
 * owed to the outside parties. The Note functions each build one line, a keyword and its words,
 * and hand it to Append, which returns only when the line is on disk. ParseSteps replays the lines
 * into maps, sets and lists, where an outcome stands beside its step and does not remove it.
 * Settle compares the two, calls the completion peers for what is open and records the results
 * with the same Note functions. Nothing is kept in memory between runs, so the order of notes and
 * outside calls decides what is known after a crash.
 */
#include "receipt/outside_steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <locale>
#include <map>
#include <set>
#include <sstream>

#include "base/common/durable_file.h"
#include "base/logs/logs.h"
#include "platform/base/exception.h"
#include "platform/format/format.h"
#include "platform/text/text.h"
#include "receipt/check_pay.h"
#include "receipt/completion_links.h"
#include "receipt/journal_record.h"

namespace outside_steps {

namespace {

// The prefix and extension both build a file's name and find it again in Settle; changing either
// would leave existing files unsettled.
constexpr const char* kPrefix = "Outside_";
constexpr const char* kExtension = ".steps";
constexpr const char* kEnd = "#";

std::string FileOf(const std::string& folder, const std::string& guid) {
    // An empty folder means the current directory, as it does in Settle.
    return (std::filesystem::path(folder.empty() ? "." : folder) / (kPrefix + guid + kExtension)).string();
}

// Texts go into a line as hex, so that no byte of a card number or a bill
// barcode can break it.
std::string Hex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    // The leading x keeps an empty text a word of its own, since reading by whitespace would skip
    // it: an empty text gives "x" and "A7" gives "x4137".
    std::string out = "x";
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Unhex(const std::string& word) {
    // One x and two digits for each byte make an odd length, so an even one means a damaged word.
    if (word.empty() || word[0] != 'x' || word.size() % 2 == 0) throw platform::Exception("not a text");
    std::string out;
    for (size_t i = 1; i + 1 < word.size(); i += 2) out += static_cast<char>(std::stoi(word.substr(i, 2), nullptr, 16));
    return out;
}

std::string ChargeWords(const TCharge& c) {
    // ReadCharge takes the words in this same order; change both together, and remember that files
    // already on disk hold the old order.
    return std::to_string(c.index) + " " + std::to_string(c.id) + " " + Hex(c.number) + " " + std::to_string(c.cents);
}

std::string Money(int64_t cents) {
    // The sign is taken off first because the remainder of a negative number is negative: -205
    // becomes 205 and is written as -2.05.
    const int64_t a = cents < 0 ? -cents : cents;
    return (cents < 0 ? "-" : "") + std::to_string(a / 100) + "." + (a % 100 < 10 ? "0" : "") + std::to_string(a % 100);
}

std::string CardText(const TCharge& c) { return c.number.empty() ? std::to_string(c.id) : c.number; }

// Appends a line and forces it to disk; a new file's name goes to disk with it.
void Append(const std::string& folder, const std::string& guid, const std::string& line) {
    const std::string path = FileOf(folder, guid);
    std::error_code ec;
    // Asked before open, which creates the file and would make the answer always true.
    const bool fresh = !std::filesystem::exists(path, ec);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // Each line ends in a mark: a line the disk holds only in part is no step.
    bool ok = fd >= 0 && WriteAll(fd, line + " " + kEnd + "\n") && ::fdatasync(fd) == 0;
    // errno is saved at once, because the close below may overwrite it.
    int error = ok ? 0 : errno;
    // An opened file is closed even after a failed write, but a close error counts only when
    // nothing failed earlier, so the first cause is reported.
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && fresh && !SyncFolder(folder)) {
        ok = false;
        error = errno;
    }
    if (!ok)
        throw platform::Exception("The receipt's steps cannot be written to " + path + ": " +
                                  std::strerror(error ? error : EIO));
}

void Log(const std::string& text) { ProgramLogs().WriteErrorLog("CheckComplete", text, LogError); }

TCharge ReadCharge(std::istringstream& in) {
    TCharge c;
    std::string number;
    // A missing or unreadable word raises, and ParseSteps then drops the whole line.
    if (!(in >> c.index >> c.id >> number >> c.cents)) throw platform::Exception("a charge that is not whole");
    c.number = Unhex(number);
    return c;
}

}  // namespace

TSteps ParseSteps(std::string_view text) {
    TSteps s;
    std::istringstream file{std::string(text)};
    std::string line;
    while (std::getline(file, line)) {
        // A line cut by a crash while it was written is no step.
        const std::string end = std::string(" ") + kEnd;
        // Without the end mark a cut number could pass for a whole one: "charged 0 7 x31 1250" cut
        // after "12" would read as 12 cents.
        if (line.size() < end.size() || line.compare(line.size() - end.size(), end.size(), end) != 0) continue;
        line.resize(line.size() - end.size());
        std::istringstream in(line);
        // The classic locale reads the dot in a bill's amount as the decimal point, whatever the
        // program's locale is.
        in.imbue(std::locale::classic());
        std::string word;
        in >> word;
        // The try stands inside the loop, so a damaged line costs only itself. An unknown keyword
        // matches no branch and is passed over.
        try {
            if (word == "closed") {
                s.closed = true;
            } else if (word == "charging") {
                const TCharge c = ReadCharge(in);
                // Keyed by pay line, so a repeated charge of the same line replaces the earlier
                // one.
                s.charging[c.index] = c;
            } else if (word == "charged") {
                const TCharge c = ReadCharge(in);
                s.charged[c.index] = c;
            } else if (word == "refused") {
                // Only the pay line is kept; it is enough to match the outcome with its charge.
                s.refused.insert(ReadCharge(in).index);
            } else if (word == "givenback") {
                s.givenBack.insert(ReadCharge(in).index);
            } else if (word == "bill") {
                std::string reference, barcode;
                TBill b;
                if (!(in >> reference >> barcode >> b.amount)) continue;
                b.reference = Unhex(reference);
                b.barcode = Unhex(barcode);
                // A registration made again by a retry is one bill.
                if (std::none_of(s.bills.begin(), s.bills.end(),
                                 [&](const TBill& other) { return other.reference == b.reference; }))
                    s.bills.push_back(b);
            } else if (word == "confirmed") {
                std::string reference;
                if (in >> reference) s.confirmed.insert(Unhex(reference));
            } else if (word == "delivered") {
                std::string what;
                if (in >> what) s.delivered.push_back(Unhex(what));
            }
        } catch (const std::exception&) {
        }
    }
    return s;
}

// Has to be written before the card is charged: Settle reports a charge noted here without an
// outcome as unclear.
void NoteCharging(const std::string& folder, const std::string& guid, const TCharge& charge) {
    Append(folder, guid, "charging " + ChargeWords(charge));
}
// Settle gives money back only for charges noted here, so this belongs right after a successful
// charge.
void NoteCharged(const std::string& folder, const std::string& guid, const TCharge& charge) {
    Append(folder, guid, "charged " + ChargeWords(charge));
}
// Tells Settle that the attempt took nothing, so it neither gives money back nor reports the
// charge as unclear.
void NoteRefused(const std::string& folder, const std::string& guid, const TCharge& charge) {
    Append(folder, guid, "refused " + ChargeWords(charge));
}
void NoteGivenBack(const std::string& folder, const std::string& guid, const TCharge& charge) {
    Append(folder, guid, "givenback " + ChargeWords(charge));
}
void NoteBill(const std::string& folder, const std::string& guid, const TBill& bill) {
    Append(folder, guid,
           "bill " + Hex(bill.reference) + " " + Hex(bill.barcode) + " " + platform::FormatV("%.2f", bill.amount));
}
void NoteConfirmed(const std::string& folder, const std::string& guid, const TBill& bill) {
    // The reference alone is enough, as ParseSteps keeps one bill for each reference.
    Append(folder, guid, "confirmed " + Hex(bill.reference));
}
void NoteDelivered(const std::string& folder, const std::string& guid, const std::string& what) {
    Append(folder, guid, "delivered " + Hex(what));
}
void NoteClosed(const std::string& folder, const std::string& guid) {
    // Append creates a missing file, so without this test every closed receipt would leave one
    // behind.
    if (Has(folder, guid)) Append(folder, guid, "closed");
}

void Forget(const std::string& folder, const std::string& guid) {
    std::error_code ec;
    // Errors are ignored. A file that stays is settled again later, and its confirmed and
    // givenback notes keep those steps from being repeated.
    std::filesystem::remove(FileOf(folder, guid), ec);
}

bool Has(const std::string& folder, const std::string& guid) {
    std::error_code ec;
    return std::filesystem::exists(FileOf(folder, guid), ec);
}

std::vector<std::string> Settle(const std::string& folder, TZirJournal& journal) {
    std::vector<std::string> told;
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec)) {
        const std::string name = entry.path().filename().string();
        // The length must exceed prefix and extension together, so a name with no guid between
        // them is passed over.
        if (name.rfind(kPrefix, 0) == 0 && name.size() > std::strlen(kPrefix) + std::strlen(kExtension) &&
            name.compare(name.size() - std::strlen(kExtension), std::strlen(kExtension), kExtension) == 0)
            paths.push_back(entry.path().string());
    }
    // The paths are gathered before any work, since Forget removes files from the same folder;
    // sorting gives a fixed order.
    std::sort(paths.begin(), paths.end());
    TCompletionPeers& peers = CompletionPeers();
    for (const std::string& path : paths) {
        const std::string name = std::filesystem::path(path).filename().string();
        const std::string guid =
            name.substr(std::strlen(kPrefix), name.size() - std::strlen(kPrefix) - std::strlen(kExtension));
        // A record that could not be settled yet decides later.
        if (unstored::Waits(folder, guid)) continue;
        const TSteps steps = ParseSteps(ReadWholeFile(path).value_or(""));
        bool done = true;
        try {
            // A closed note settles the question without asking the journal.
            if (steps.closed || unstored::Stored(journal, guid)) {
                // Closed: whatever it promised after the close is finished.
                if (!steps.closed) NoteClosed(folder, guid);
                for (const TBill& bill : steps.bills) {
                    if (steps.confirmed.count(bill.reference)) continue;
                    // Each bill has its own try, so one that fails does not hold up the others; it
                    // alone is tried again next time.
                    try {
                        peers.ConfirmSale(bill.reference, bill.barcode, bill.amount);
                        NoteConfirmed(folder, guid, bill);
                    } catch (const std::exception& e) {
                        done = false;
                        told.push_back("The bill payment " + bill.reference + " of the receipt " + guid +
                                       " is not confirmed: " + e.what());
                    }
                }
            } else {
                // Never closed: the gift cards get back what they paid for it.
                for (const auto& [index, charge] : steps.charged) {
                    if (steps.givenBack.count(index)) continue;
                    TGiftCardRef card;
                    card.id = charge.id;
                    card.number = charge.number;
                    // The sign is turned round: a charge of 1250 cents is paid as -12.50, and a
                    // return's charge of -500 as 5.00.
                    const std::string error = peers.GiftCardPay(card, -static_cast<double>(charge.cents) / 100.0);
                    // An empty text means success; any other text is the reason, passed on to the
                    // person, and the file is kept.
                    if (error.empty()) {
                        NoteGivenBack(folder, guid, charge);
                        told.push_back(platform::Utf8ToCp1257("Dāvanu kartei " + CardText(charge) + " atgriezti " +
                                                              Money(charge.cents) + ": čeks netika noslēgts."));
                    } else {
                        done = false;
                        told.push_back(platform::Utf8ToCp1257("Dāvanu kartei " + CardText(charge) + " nav atgriezti " +
                                                              Money(charge.cents) + ": ") +
                                       error);
                    }
                }
                // No money is moved for these, as the outcome is unknown. done is not cleared, so
                // by themselves they do not keep the file.
                for (const auto& [index, charge] : steps.charging)
                    if (!steps.charged.count(index) && !steps.refused.count(index))
                        told.push_back(platform::Utf8ToCp1257("Dāvanu kartes " + CardText(charge) + " maksājums " +
                                                              Money(charge.cents) +
                                                              " ir neskaidrs: pārbaudiet to kredītserverī."));
                for (const std::string& what : steps.delivered)
                    told.push_back(what + platform::Utf8ToCp1257(": čeks netika noslēgts."));
            }
        } catch (const std::exception& e) {
            done = false;
            told.push_back("The steps of the receipt " + guid + " cannot be settled: " + e.what());
        }
        // The file goes only when nothing is left to retry; otherwise it stays with the notes made
        // so far.
        if (done) Forget(folder, guid);
    }
    for (const std::string& t : told) Log(t);
    return told;
}

}  // namespace outside_steps
