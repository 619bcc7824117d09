/*
 * Carries a computed receipt from memory into the shift's journal, with a text file in a folder
 * covering it on the way. Keep serialises the record into that file and syncs it; StoreAndDrop
 * writes the journal and removes the file once the later sync reports success. After a stop,
 * Settle parses the files that remain, compares each record's deviceNumber with the device's next
 * number, and stores, cancels or leaves it. Waiting, Waits and Settle let later work finish first,
 * so a removal still under way is not taken for a waiting receipt.
 */
#include "receipt/journal_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <climits>
#include <cstring>
#include <filesystem>

#include "base/common/durable_file.h"
#include "base/common/later_work.h"
#include "base/logs/logs.h"
#include "data/journal/journal.h"
#include "platform/base/exception.h"
#include "platform/text/text.h"

// The pointer aims into the row's own fields, so adding a field may invalidate it. With a repeated
// name the first entry wins, since Set appends without looking for an earlier one.
const platform::Variant* TJournalRow::Find(std::string_view name) const {
    for (const auto& [field, value] : fields)
        if (field == name) return &value;
    return nullptr;
}

// Overwrites Check where a row has it and adds nothing where it does not. Settle calls it just
// before storing, so that the head and the lines carry the number the device gave.
void TJournalRecord::SetNumber(int32_t number) {
    auto put = [number](TJournalRow& row) {
        for (auto& [field, value] : row.fields)
            if (field == "Check") value = platform::Variant(number);
    };
    put(head);
    for (TJournalRow& line : lines) put(line);
}

// A head without the field answers an empty text, the same as a head whose guid is empty.
std::string TJournalRecord::Guid() const {
    const platform::Variant* guid = head.Find("CheckGuid");
    return guid ? guid->AsString() : std::string();
}

namespace {

// The table's positions of a row's fields, looked up by name once for all
// the rows that name the same fields in the same order (a receipt's lines).
class FieldPositions {
public:
    // Looks the names up again when they differ from the previous row's in count, spelling or
    // order. The table is not part of the comparison, so one instance must serve one table; the
    // returned list is rewritten by the next differing row.
    const std::vector<int>& Of(const platform::dbf::Table& table, const TJournalRow& row) {
        bool same = names_.size() == row.fields.size();
        for (size_t i = 0; same && i < names_.size(); ++i) same = names_[i] == row.fields[i].first;
        if (!same) {
            names_.clear();
            positions_.clear();
            for (const auto& [field, value] : row.fields) {
                names_.push_back(field);
                positions_.push_back(table.FieldByName(field));
            }
        }
        return positions_;
    }

private:
    std::vector<std::string> names_;
    std::vector<int> positions_;
};

}  // namespace

// The head is posted first because the lines need its Id as their CheckId. The shift must already
// be open: Store opens it, and takes a half-written receipt back when anything here throws.
int TJournalRecord::WriteTo(TZirJournal& journal) const {
    TZirJournalHead& h = *journal.Head;
    h.Append();
    for (const auto& [field, value] : head.fields) h.SetFieldValue(field, value);
    h.Post();
    const int id = h.GetFieldValue("Id").AsInteger();
    TZirJournalItems& items = *journal.Items;
    platform::dbf::Table& table = items.Table();
    // The -1 is not used: without lines the loop below does not run, and the lookup is spared.
    const int checkId = lines.empty() ? -1 : table.FieldByName("CheckId");
    FieldPositions positions;
    for (const TJournalRow& line : lines) {
        items.Append();
        table.Set(checkId, platform::Variant(id));
        const std::vector<int>& at = positions.Of(table, line);
        // Positions come in the order of the row's fields, so one index serves both lists.
        for (size_t i = 0; i < at.size(); ++i) table.Set(at[i], line.fields[i].second);
        items.Post();
    }
    return id;
}

int TJournalRecord::Store(TZirJournal& journal) const { return Store(journal, nullptr); }

// A throw while writing abandons the shift and goes on to the caller, and onDisk is then not
// called. The close stands outside the try, so AbandonShift is not run for a failure of the close
// itself.
int TJournalRecord::Store(TZirJournal& journal, std::function<void(bool onDisk)> onDisk) const {
    journal.OpenShift();
    int id = 0;
    try {
        id = WriteTo(journal);
    } catch (...) {
        journal.AbandonShift();
        throw;
    }
    if (onDisk)
        journal.CloseShiftLater(std::move(onDisk));
    else
        journal.CloseShift();
    return id;
}

// ---------------------------------------------------------------------------
// Text form: a first line naming the format, one line per row ("H" the head,
// "L" a line) of tab-separated name, kind, value triples, and "END". Texts
// escape backslash, tab and line breaks; numbers keep every bit.

namespace {

// Format 1: a record kept after its close. Format 2: kept before the close,
// with the device's next receipt number on the line after the first.
constexpr std::string_view kMagic = "TILLANT-UNSTORED-RECEIPT 1";
// Serialize picks this format when deviceNumber is above 0, and Parse then demands the number
// line. A format 1 text therefore parses to deviceNumber 0, which is how Settle tells the two
// kinds apart.
constexpr std::string_view kMagic2 = "TILLANT-UNSTORED-RECEIPT 2";

// Appends the text escaped; most texts have nothing to escape, and go in
// whole after one pass over them.
void AppendEscaped(std::string& out, const std::string& text) {
    const char* const p = text.data();
    const size_t n = text.size();
    size_t plain = 0;
    while (plain < n && p[plain] != '\\' && p[plain] != '\t' && p[plain] != '\n' && p[plain] != '\r') ++plain;
    // For "ab", a tab and "c", plain is 2: "ab" goes in with one append, and the loop below adds
    // the escaped tab and the "c".
    out.append(p, plain);
    for (size_t i = plain; i < n; ++i) {
        switch (p[i]) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += p[i];
        }
    }
}

// A number with every bit kept, as printf's "%a" writes it.
void AppendHex(std::string& out, double value) {
    // Infinities and NaN are written as words, without the 0x prefix; strtod reads them back in
    // ParseDouble.
    if (!std::isfinite(value)) {
        out += std::signbit(value) ? "-" : "";
        out += std::isnan(value) ? "nan" : "inf";
        return;
    }
    char buffer[64];
    char* at = buffer;
    // The hex form of to_chars has no 0x, so the sign and prefix are put in by hand and the
    // absolute value follows: -2.5 becomes -0x1.4p+1. Testing the sign bit instead of comparing
    // with zero keeps the sign of -0.0.
    if (std::signbit(value)) *at++ = '-';
    *at++ = '0';
    *at++ = 'x';
    const std::to_chars_result r =
        std::to_chars(at, buffer + sizeof buffer, std::fabs(value), std::chars_format::hex);
    out.append(buffer, r.ptr);
}

void AppendInt(std::string& out, int64_t value) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion
    // cannot run out of room.
    char buffer[24];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

// Undoes AppendEscaped. An unknown letter after a backslash, or a backslash at the very end,
// raises, so a damaged text is refused instead of being read as something else.
std::string Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps onto the letter after the backslash; the loop's own increment then passes it.
        if (++i == text.size()) throw platform::Exception("Broken escape in a waiting receipt");
        switch (text[i]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            default: throw platform::Exception("Broken escape in a waiting receipt");
        }
    }
    return out;
}

// Each field adds three tab-separated parts after the tag, the form ParseRow counts on. An array
// value raises, which Keep turns into a refusal before it touches the file.
void WriteRow(std::string& out, char tag, const TJournalRow& row) {
    out += tag;
    for (const auto& [field, value] : row.fields) {
        out += '\t';
        AppendEscaped(out, field);
        switch (value.type()) {
            case platform::Variant::Type::Null: out += "\tN\t"; break;
            // A Bool shares the integer kind, so ParseRow gives it back as a whole number and not
            // as a Bool.
            case platform::Variant::Type::Bool:
            case platform::Variant::Type::Int:
                out += "\tI\t";
                AppendInt(out, value.AsInt64());
                break;
            case platform::Variant::Type::Double:
                out += "\tD\t";
                AppendHex(out, value.AsFloat());
                break;
            case platform::Variant::Type::DateTime:
                // The date goes out as its underlying number with every bit kept, so no date
                // format or rounding comes between writing and reading.
                out += "\tT\t";
                AppendHex(out, value.AsDateTime());
                break;
            case platform::Variant::Type::String:
                out += "\tS\t";
                AppendEscaped(out, value.AsString());
                break;
            case platform::Variant::Type::Array: throw platform::Exception("A journal value cannot be a list");
        }
    }
    out += '\n';
}

// The whole text must be used up: "0x1.8p+0" gives 1.5, while "1.5x" stops short and raises. errno
// is cleared first because strtod leaves an old value standing when it succeeds.
double ParseDouble(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE)
        throw platform::Exception("Broken number in a waiting receipt");
    return d;
}

// Splitting at tabs before unescaping is sound because AppendEscaped leaves no raw tab inside a
// name or value.
TJournalRow ParseRow(std::string_view line) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    // The first part is the tag and the rest come in threes: two fields make seven parts, and 7 -
    // 1 divides by 3. A bare tag passes as a row without fields.
    if ((parts.size() - 1) % 3 != 0) throw platform::Exception("Broken row in a waiting receipt");
    TJournalRow row;
    for (size_t i = 1; i < parts.size(); i += 3) {
        std::string name = Unescape(parts[i]);
        const std::string_view kind = parts[i + 1];
        // Copied because strtoll and strtod need a terminated string, which a view into the line
        // is not.
        const std::string value = std::string(parts[i + 2]);
        if (name.empty()) throw platform::Exception("Broken row in a waiting receipt");
        if (kind == "N") {
            row.Set(std::move(name), platform::Variant());
        } else if (kind == "I") {
            char* end = nullptr;
            errno = 0;
            const long long n = std::strtoll(value.c_str(), &end, 10);
            if (value.empty() || end != value.c_str() + value.size() || errno == ERANGE)
                throw platform::Exception("Broken number in a waiting receipt");
            row.Set(std::move(name), platform::Variant(n));
        } else if (kind == "D") {
            row.Set(std::move(name), platform::Variant(ParseDouble(value)));
        } else if (kind == "T") {
            row.Set(std::move(name), platform::Variant::DateTime(ParseDouble(value)));
        } else if (kind == "S") {
            row.Set(std::move(name), platform::Variant(Unescape(value)));
        } else {
            throw platform::Exception("Broken row in a waiting receipt");
        }
    }
    return row;
}

}  // namespace

// A record with deviceNumber 57 and two lines gives six lines of text: the format, N with 57, H,
// L, L and END. The reserve is a size guess that saves reallocations, not a limit.
std::string TJournalRecord::Serialize() const {
    std::string out(deviceNumber > 0 ? kMagic2 : kMagic);
    out.reserve(512 * (lines.size() + 1));
    out += '\n';
    if (deviceNumber > 0) out += "N\t" + std::to_string(deviceNumber) + "\n";
    WriteRow(out, 'H', head);
    for (const TJournalRow& line : lines) WriteRow(out, 'L', line);
    out += "END\n";
    return out;
}

// Takes the lines in a fixed order: format, number line for format 2, one head, any lines, END. A
// line out of its place raises, so the caller gets a whole record or an exception.
TJournalRecord TJournalRecord::Parse(std::string_view text) {
    TJournalRecord record;
    bool sawHead = false, sawEnd = false, first = true, numbered = false;
    size_t start = 0;
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        // END too must finish with a line break, so a text that lost just its last byte is
        // refused.
        if (nl == std::string_view::npos) throw platform::Exception("A waiting receipt is cut short");
        const std::string_view line = text.substr(start, nl - start);
        start = nl + 1;
        if (sawEnd) throw platform::Exception("Text after the end of a waiting receipt");
        if (first) {
            if (line == kMagic2) numbered = true;
            else if (line != kMagic) throw platform::Exception("Not a waiting receipt");
            first = false;
        } else if (numbered && record.deviceNumber == 0) {
            // A line that does not start with N and a tab leaves the number empty and meets the
            // same refusal as bad digits. Zero and below are refused as well, so after this line
            // deviceNumber is no longer 0 and the branch is not taken again.
            const std::string number = line.size() > 2 && line.substr(0, 2) == "N\t" ? std::string(line.substr(2)) : "";
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(number.c_str(), &end, 10);
            if (number.empty() || end != number.c_str() + number.size() || errno == ERANGE || n <= 0 || n > INT32_MAX)
                throw platform::Exception("Broken receipt number in a waiting receipt");
            record.deviceNumber = static_cast<int32_t>(n);
        } else if (line == "END") {
            sawEnd = true;
        } else if (!line.empty() && line[0] == 'H' && !sawHead) {
            record.head = ParseRow(line);
            sawHead = true;
        } else if (!line.empty() && line[0] == 'L' && sawHead) {
            record.lines.push_back(ParseRow(line));
        } else {
            throw platform::Exception("Broken row in a waiting receipt");
        }
    }
    // Catches an empty text too, and one where END follows without a head.
    if (!sawEnd || !sawHead) throw platform::Exception("A waiting receipt is cut short");
    return record;
}

// ---------------------------------------------------------------------------

namespace unstored {

namespace {

constexpr const char* kPrefix = "Unstored_";
constexpr const char* kExtension = ".rcp";
// A name with this ending does not end in ".rcp", so Waiting passes it over. The ".broken" that
// PutAside adds fits neither ending.
constexpr const char* kTempExtension = ".rcp.tmp";

bool g_unsettled = false;
// Kept inside a function so that the seam is built at its first use, whatever the order of
// start-up.
std::function<void(const char*)>& StepSeam() {
    static std::function<void(const char*)> seam;
    return seam;
}
void Step(const char* step) {
    if (StepSeam()) StepSeam()(step);
}

// Keep, Drop and Waits build the path here, so the guid alone ties a receipt to its file.
std::string FileOf(const std::string& folder, const std::string& guid) {
    return (std::filesystem::path(folder) / (kPrefix + guid + kExtension)).string();
}

void Log(const std::string& text) { ProgramLogs().WriteErrorLog("CheckComplete", text, LogError); }

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A folder that cannot be opened gives an empty list, not an exception. Sorting makes the order
// repeatable, but it is the order of guids, not of sales.
std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& end) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kPrefix, 0) == 0 && EndsWith(name, end)) out.push_back(entry.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The short message completes the reason PutAside shows in brackets: Settle handles an unreadable
// file like one that does not parse.
std::string ReadFile(const std::string& path) {
    std::optional<std::string> text = ReadWholeFile(path);
    if (!text) throw platform::Exception("cannot be read");
    return std::move(*text);
}

// True when the shift's journal has a live head with the guid.
bool JournalHolds(TZirJournal& journal, const std::string& guid) {
    // The shift is opened and closed within this call, so StoreOnce can let Store open it again
    // afterwards.
    journal.OpenShift();
    bool found = false;
    try {
        platform::dbf::Table& head = journal.Head->Table();
        for (head.First(); !head.Eof() && !found; head.Next()) found = head.Get("CheckGuid").AsString() == guid;
    } catch (...) {
        journal.AbandonShift();
        throw;
    }
    journal.CloseShift();
    return found;
}

// A file that is no record is kept aside under a name no start reads again.
void PutAside(const std::string& path, const std::string& why, std::vector<std::string>& problems) {
    std::error_code ec;
    std::filesystem::rename(path, path + ".broken", ec);
    problems.push_back("The waiting receipt " + path + " is not whole and is not stored (" + why + "); kept as " +
                       path + ".broken");
}

}  // namespace

// True means that both the text and the file's name in the folder were synced. On false the reason
// is logged, and a file that was begun is unlinked, so no half-kept receipt is left for Settle.
bool Keep(const std::string& folder, const TJournalRecord& record) {
    const std::string guid = record.Guid();
    const std::string path = FileOf(folder, guid);
    std::string text;
    try {
        // Serialising comes before the open, which would empty an existing file: a value that
        // cannot be written costs nothing on disk.
        text = record.Serialize();
    } catch (const std::exception& e) {
        Log(std::string("The receipt cannot be kept for the next start: ") + e.what());
        return false;
    }
    // The file is written under its own name: a crash before it is whole
    // leaves a text the start does not take for a record (no end line), and
    // the close is sent only once it is on disk. Its data and then its name
    // in the folder are forced here, one after the other: the second costs
    // little once the first is done, and handing it to another thread makes
    // the cashier wait for that thread's turn as well, long on a busy
    // processor.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && WriteAll(fd, text);
    // errno is saved at once, because the close and unlink further down may overwrite it.
    int error = ok ? 0 : errno;
    if (ok) {
        Step("written");
        // The folder is opened just to be synced, which makes the new name last. An empty folder
        // means the current directory, where FileOf's bare name lands too.
        const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) {
            ok = false;
            error = errno;
        } else {
            // The folder is not synced once the data sync has failed, so errno still belongs to
            // the call that failed.
            if (::fdatasync(fd) != 0 || ::fsync(dir) != 0) {
                ok = false;
                error = errno;
            }
            ::close(dir);
        }
    }
    // The descriptor is closed whether or not the earlier steps worked, but a failing close counts
    // only when nothing failed before it; the first error is the one logged.
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) {
        Step("synced");
        return true;
    }
    ::unlink(path.c_str());
    // EIO stands in when no error number was saved, so the log does not report success as the
    // reason.
    Log("The receipt " + guid + " cannot be kept for the next start: " + std::strerror(error ? error : EIO));
    return false;
}

// A file that is already gone is no error. A failed removal goes unreported, and Settle meets the
// file again.
void Drop(const std::string& folder, const std::string& guid) {
    std::error_code ec;
    std::filesystem::remove(FileOf(folder, guid), ec);
}

// The callback holds its own copies of the folder and the guid, since it may run after this call
// has returned. If writing the journal throws, the callback does not run and the file stays.
void StoreAndDrop(const std::string& folder, TZirJournal& journal, const TJournalRecord& record) {
    // The file goes only after the lines and the heads are forced to disk:
    // until then it is what a power cut would leave of the receipt. The
    // cashier waits for neither sync.
    record.Store(journal, [folder, guid = record.Guid()](bool onDisk) {
        if (onDisk)
            Drop(folder, guid);
        else
            Log("The journal's record of the receipt " + guid + " cannot be forced to disk; its file waits for the "
                "next start");
    });
}

std::vector<std::string> Waiting(const std::string& folder) {
    WaitForLaterWork();
    return FilesEndingIn(folder, kExtension);
}

// Works in two passes: temporary files first, so that those renamed are picked up by the second.
// In the second pass each record has its own try, so one that cannot be stored is counted as left
// and the others go on. Problems are gathered on the way and logged together at the end.
TSettled Settle(const std::string& folder, TZirJournal& journal, const NextNumberFn& nextNumber) {
    WaitForLaterWork();
    TSettled out;
    // A file left under its temporary name never got its name, and the close
    // is sent only after that: such a receipt was never fiscalised. A whole
    // one of the old kind (kept after its close) is a receipt, and is taken.
    for (const std::string& temp : FilesEndingIn(folder, kTempExtension)) {
        TJournalRecord record;
        try {
            record = TJournalRecord::Parse(ReadFile(temp));
        } catch (const std::exception& e) {
            PutAside(temp, e.what(), out.problems);
            continue;
        }
        std::error_code ec;
        if (record.deviceNumber > 0) {
            std::filesystem::remove(temp, ec);
            continue;
        }
        // Cuts the four characters of ".tmp": "Unstored_X.rcp.tmp" becomes "Unstored_X.rcp", which
        // the second pass finds.
        std::filesystem::rename(temp, temp.substr(0, temp.size() - 4), ec);
        if (ec) out.problems.push_back("The waiting receipt " + temp + " cannot be renamed: " + ec.message());
    }

    // The outer level says whether the device was asked, the inner one whether it answered. An
    // answer of nothing is thus remembered too, and a silent device is not asked again for each
    // further record.
    std::optional<std::optional<int32_t>> next;   // asked once, when a record needs it
    bool left = false;
    for (const std::string& path : Waiting(folder)) {
        TJournalRecord record;
        try {
            record = TJournalRecord::Parse(ReadFile(path));
        } catch (const std::exception& e) {
            PutAside(path, e.what(), out.problems);
            continue;
        }
        const std::string guid = record.Guid();
        try {
            if (record.deviceNumber > 0) {
                // An empty nextNumber, as Replay passes, counts as no answer, so records with a
                // device number stay waiting.
                if (!next) next = nextNumber ? nextNumber() : std::nullopt;
                if (!*next) {
                    ++out.left;
                    left = true;
                    out.problems.push_back("The waiting receipt " + guid +
                                           " waits: the fiscal device does not tell its receipt counter");
                    continue;
                }
                // For a record kept at 57: a device at 56 is behind and the record waits; at 57
                // the number is still unused, so the receipt was not closed; at 58 or more the
                // number is spent and the receipt is stored.
                if (**next < record.deviceNumber) {
                    ++out.left;
                    out.problems.push_back("The waiting receipt " + guid + " (Nr. " +
                                           std::to_string(record.deviceNumber) + ") waits: the fiscal device is at Nr. " +
                                           std::to_string(**next) + ", behind it");
                    continue;
                }
                if (**next == record.deviceNumber) {
                    // The device never closed it: nothing was fiscalised, and
                    // nothing is stored.
                    std::error_code ec;
                    std::filesystem::remove(path, ec);
                    ++out.cancelled;
                    out.problems.push_back("The receipt " + guid + " (Nr. " + std::to_string(record.deviceNumber) +
                                           ") was not closed by the fiscal device; it is cancelled, not stored");
                    continue;
                }
                // Closed: it carries the number the device gave it.
                record.SetNumber(record.deviceNumber);
            }
            // A store that went through just before a crash took the file
            // with it is not made twice.
            if (StoreOnce(journal, record)) ++out.stored;
            // Reached whether the record was stored now or found in the journal. A throw from
            // StoreOnce skips it and so keeps the file.
            std::error_code ec;
            std::filesystem::remove(path, ec);
        } catch (const std::exception& e) {
            ++out.left;
            out.problems.push_back("The waiting receipt " + path + " cannot be stored: " + e.what());
        }
    }
    // Replaces the result of any earlier run. Only a device that gave no number sets it; records
    // that wait for another reason show in out.left alone.
    g_unsettled = left;
    for (const std::string& p : out.problems) Log(p);
    return out;
}

bool HasUnsettled() { return g_unsettled; }

bool Waits(const std::string& folder, const std::string& guid) {
    WaitForLaterWork();
    std::error_code ec;
    return std::filesystem::exists(FileOf(folder, guid), ec);
}

// Opens and closes the shift itself, by way of JournalHolds.
bool Stored(TZirJournal& journal, const std::string& guid) { return JournalHolds(journal, guid); }

// The look and the store are two separate openings of the shift; the caller's lock is what keeps
// another store from coming between them.
bool StoreOnce(TZirJournal& journal, const TJournalRecord& record) {
    if (JournalHolds(journal, record.Guid())) return false;
    record.Store(journal);
    return true;
}

// Runs the whole of Settle, so temporary and broken files are dealt with as well, and the answer
// of HasUnsettled is renewed.
int Replay(const std::string& folder, TZirJournal& journal) { return Settle(folder, journal, nullptr).stored; }

// An empty function switches the seam off, since Step tests it before calling.
void SetStepSeam(std::function<void(const char*)> seam) { StepSeam() = std::move(seam); }

std::string ReceiptGap(TZirJournal& journal, int32_t deviceLast, bool receiptsOnly) {
    int32_t last = 0;
    bool any = false;
    journal.OpenShift();
    try {
        TZirJournalHead& h = *journal.Head;
        platform::dbf::Table& head = h.Table();
        for (head.First(); !head.Eof(); head.Next()) {
            const int operation = static_cast<int>(head.Get("Operation").AsInt64());
            // Skipped records do not set any either, so a shift holding none but other operations
            // gives no comparison at all.
            if (receiptsOnly && operation != 1 && operation != 2) continue;
            any = true;
            // The largest number is taken instead of the last row's, so the order of the heads
            // does not matter.
            last = std::max(last, static_cast<int32_t>(head.Get("Check").AsInt64()));
        }
    } catch (...) {
        journal.AbandonShift();
        throw;
    }
    journal.CloseShift();
    // A device level with the journal or behind it is no gap.
    if (!any || deviceLast <= last) return {};
    // With the journal at 41, a device at 42 gives "42" and a device at 45 gives "42-45".
    const std::string missing = deviceLast == last + 1 ? std::to_string(deviceLast)
                                                       : std::to_string(last + 1) + "-" + std::to_string(deviceLast);
    // The message is put together in UTF-8 and converted once as a whole, so the caller receives
    // it in code page 1257.
    return platform::Utf8ToCp1257("Fiskālās ierīces pēdējais čeks ir Nr. " + std::to_string(deviceLast) +
                                  ", žurnāla pēdējais saglabātais čeks ir Nr. " + std::to_string(last) +
                                  ": čeks Nr. " + missing + " nav žurnālā.");
}

}  // namespace unstored
