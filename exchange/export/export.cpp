/*
 * Builds the tab-separated export file from the shift journals and the documents, packs it, and
 * marks the sources as sent once the archive exists. Exporter::Run drives this: a journal is read
 * into a snapshot under the journal lock, summed into fixed-point records and written as lines,
 * while the records to mark gather in PendingMarks. Mode 1 takes the closed shifts and records
 * their files as delivered; mode 0 also reads the open shift, flags single item records and keeps
 * an upload mark per journal. If packing fails no mark is set, so the next run sends the same data
 * again.
 */
#include "exchange/export/export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <set>
#include <unordered_map>

#include "base/common/helpers.h"
#include "data/tables/documents.h"
#include "exchange/archive/compress.h"
#include "exchange/import/import_data.h"
#include "platform/base/exception.h"
#include "platform/datetime/datetime.h"
#include "platform/dbf/bulk_append.h"
#include "platform/dbf/dbf.h"
#include "platform/format/format.h"
#include "platform/paths/paths.h"

namespace exportfile {

// Turns a scaled integer into decimal text without passing through a double: -1234 with 2 decimals
// gives "-12.34", and 5 gives "0.05".
std::string FixedText(int64_t value, int decimals) {
    const bool negative = value < 0;
    // Negating in unsigned arithmetic keeps the smallest 64-bit value defined, which has no
    // positive counterpart in int64_t.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    if (decimals > 0) {
        // Zeros are put in front until one digit stands left of the point: "5" with 2 decimals
        // becomes "005", then "0.05".
        if (digits.size() <= static_cast<size_t>(decimals))
            digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<size_t>(decimals), 1, '.');
    }
    return negative ? "-" + digits : digits;
}

namespace {

// Rounds a plain decimal text ("-12.345") half away from zero.
int64_t RoundDecimalText(std::string_view text, int decimals) {
    // The sign is taken off first and put back at the end, so the rounding below works on the
    // magnitude and goes away from zero on both sides.
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (whole.size() > 15) throw platform::Exception("Amount out of range: " + std::string(text));
    int64_t result = 0;
    for (char c : whole) result = result * 10 + (c - '0');
    // Decimals the text lacks count as zeros: "12.3" with 2 decimals gives 1230.
    for (int i = 0; i < decimals; ++i)
        result = result * 10 + (static_cast<size_t>(i) < fraction.size() ? fraction[static_cast<size_t>(i)] - '0' : 0);
    // The first dropped digit alone decides. For "-12.345" with 2 decimals the digits give 1234,
    // the next digit is 5, so the result is 1235 and then -1235.
    if (static_cast<size_t>(decimals) < fraction.size() && fraction[static_cast<size_t>(decimals)] >= '5') ++result;
    return negative ? -result : result;
}

template <typename T>
int64_t RoundShortest(T value, int decimals) {
    // Infinity and NaN print as words, which the digit loop in RoundDecimalText would turn into a
    // meaningless number.
    if (!std::isfinite(value)) throw platform::Exception("Amount is not a number");
    // Fixed notation writes out the zeros of very large and very small values, over 300 characters
    // for a double at its extremes, hence the generous size.
    char buffer[512];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (r.ec != std::errc()) throw platform::Exception("Amount out of range");
    return RoundDecimalText(std::string_view(buffer, static_cast<size_t>(r.ptr - buffer)), decimals);
}

}  // namespace

int64_t FromDouble(double value, int decimals) { return RoundShortest(value, decimals); }

std::string DateText(double value) { return platform::FormatDateTime("yyyymmdd", value); }
std::string DateTimeText(double value) { return platform::FormatDateTime("yyyymmdd hh:nn:ss", value); }

// Profile types 1 and 4 send the plain check number. The others build it from "1", the first four
// characters of the journal's base name and the last three digits of the number padded to four:
// base "2403A" with check 12345 gives "124030345".
std::string CheckNumberText(int profileType, std::string_view journalBase, int32_t check) {
    if (profileType == 1 || profileType == 4) return std::to_string(check);
    char tail[16];
    std::snprintf(tail, sizeof tail, "%4.4d", check % 1000);
    return "1" + std::string(journalBase.substr(0, 4)) + tail;
}

// The name under which a journal is recorded as delivered. Up to 15 characters it is the file name
// itself; a longer one becomes its first six characters, "~" and eight hex digits of a hash, again
// 15. Both the lookup and the recording go through here, and the keys stay in the table between
// runs, so a change to the formula would make long-named journals look undelivered.
std::string JournalKey(std::string_view fileName) {
    constexpr size_t kWidth = 15;
    if (fileName.size() <= kWidth) return std::string(fileName);
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : fileName) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char hex[16];
    // The 64-bit FNV-1a hash is folded so that its upper half also counts in the 32 bits printed.
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash ^ (hash >> 32)));
    return std::string(fileName.substr(0, 6)) + "~" + hex;
}

}  // namespace exportfile

namespace {

using exportfile::FixedText;
using platform::dbf::Table;

// Decimal places of the fixed-point amounts. The literal divisors in Aggregate and StoreJournalTmp
// (10000, 1000, 100) and the factor 10 in WriteJournalTmp follow from these values and have to
// change with them.
constexpr int kSummDec = 2, kPercentDec = 2, kQuantityDec = 3, kFuelPriceDec = 3, kPriceBuyDec = 4;

// Column readers that treat an absent column as null.
int32_t IntAt(const Table& t, int field) {
    if (field < 0) return 0;
    const platform::Variant v = t.Get(field);
    return v.IsNull() ? 0 : v.AsInteger();
}
double FloatAt(const Table& t, int field) {
    if (field < 0) return 0;
    const platform::Variant v = t.Get(field);
    return v.IsNull() ? 0 : v.AsFloat();
}
std::string TextAt(const Table& t, int field) {
    if (field < 0) return {};
    const platform::Variant v = t.Get(field);
    return v.IsNull() ? std::string() : v.AsString();
}

// One journal as read in one go.
struct HeadRow {
    // A zero or an empty text can also mean that the journal has no such column, since the readers
    // above make no difference between the two.
    int32_t id = 0, operation = 0, check = 0, pricePolicy = 0, subclient = 0, checkMode = 0, zetNumber = 0;
    double time = 0, discount = 0;
    std::string sman, customer, card, checkGuid, memo, summText;
};
// A line of a receipt. recNo is its position in the .ft file, by which ApplyMarks finds it again
// long after the snapshot was taken; checkId leads to its head.
struct ItemRow {
    uint32_t recNo = 0;
    int32_t checkId = 0, type = 0, taxNumber = 0, taxId = 0, depart = 0, flags = 0, sended = 0, priceRule = 0,
            tavrinDk = 0;
    double price = 0, priceSrc = 0, quantity = 0, discPcnt = 0, discPrice = 0, taxPcnt = 0, summ = 0;
    std::string code, itemGuid;
};
// Filled under the journal lock and then worked on without it, so sales can go on meanwhile.
// headById gives a receipt's place in heads. A line whose checkId is missing there belongs to a
// receipt whose head was not live at reading time, and it is left for a later run.
struct JournalSnapshot {
    std::vector<HeadRow> heads;
    std::unordered_map<int32_t, size_t> headById;
    std::vector<ItemRow> items;
    bool hasSended = false;
    uint32_t firstRecord = 0;   // item records skipped by the upload mark
    uint32_t itemRecords = 0;   // item records in the file when read
};

// A record of journal.tmp; amounts in fixed point.
struct TmpRecord {
    // A line of the output in the making: goods (type 1) or a payment or cash row (types 2 and 5).
    // In the latter two, taxId carries the item's taxNumber, which WriteJournalTmp looks up in the
    // payment map.
    int32_t check = 0, taxId = 0, type = 0, checkMode = 0, tavrinDk = 0, priceRule = 0, pricePolicy = 0,
            subCustomer = 0, zetNumber = 0, depart = 0;
    double date = 0;
    double payPrice = 0;   // a payment's price as the column holds it
    std::string sman, customer, card, code, itemGuid, checkGuid, memo;
    // quantity, priceSrc, price and totalDisc count thousandths; taxPcnt, disc, summSrc and summ
    // count hundredths.
    int64_t quantity = 0, taxPcnt = 0, priceSrc = 0, price = 0, disc = 0, totalDisc = 0, summSrc = 0, summ = 0;
};

// The marks of a run, applied once the archive exists.
struct PendingMarks {
    std::vector<std::pair<std::string, std::string>> journals;        // key, file name
    std::map<std::string, std::vector<uint32_t>> sendedItems;         // journal base -> item records
    std::vector<uint32_t> documents;                                   // head records
    std::map<std::string, uint32_t> uploadMarks;                       // journal base -> items read
};

// How far an upload has read a journal: every item record below the mark is
// either marked Sended or never sent by an upload, and its receipt was stored
// whole. The next upload starts there instead of rereading the whole day. A
// lost or stale mark only costs a rescan, and the full exchange reads every
// unsent line whatever the mark says.
std::string UploadMarkPath(const std::string& exchangeFolder, const std::string& base) {
    return platform::JoinPath(exchangeFolder, base + ".upl");
}
uint32_t ReadUploadMark(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    char buffer[32] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    // A missing, empty or garbled mark reads as 0, which makes the upload start at the first
    // record.
    uint32_t value = 0;
    const auto r = std::from_chars(buffer, buffer + n, value);
    return r.ec == std::errc() ? value : 0;
}


// The state of one run. lines_, files_ and marks_ gather as the run goes on and are not reset at
// its end, so RunExport makes a new object for each run. The settings are fetched once in the
// constructor, so that one export file follows one set of rules from start to end.
class Exporter {
public:
    Exporter(TImportData& run, TExportHost& host, int mode)
        : run_(run), host_(host), mode_(mode), settings_(host.Settings()) {}

    void Run();

private:
    // Lines have to go through here and not straight to the writer: Run judges by lines_ whether
    // there is anything to send.
    void WriteLine(const std::string& line) {
        writer_.WriteLine(line);
        ++lines_;
    }
    void WriteHeader();
    void ExportJournals();
    void ExportJournalFile(const std::string& fileName, const std::set<std::string>& delivered);
    JournalSnapshot ReadJournal(const std::string& base, uint32_t fromRecord);
    void Aggregate(const JournalSnapshot& journal, std::vector<TmpRecord>& records, std::vector<uint32_t>& marks);
    void ExportOperations(const JournalSnapshot& journal, const std::string& base, std::vector<uint32_t>& marks);
    void WriteJournalTmp(const std::vector<TmpRecord>& records, const std::string& base);
    void StoreJournalTmp(const std::vector<TmpRecord>& records);
    void ExportDocuments();
    void Pack();
    void ApplyMarks();
    void WriteUploadMarks();

    TImportData& run_;
    TExportHost& host_;
    const int mode_;
    const TExportSettings settings_;
    exchangefile::TLineWriter writer_;
    int lines_ = 0;
    // What goes into the archive, and is deleted after the marks are applied. Run puts the export
    // file itself in front.
    std::vector<std::string> files_;
    PendingMarks marks_;
};

void Exporter::WriteHeader() {
    // The header must stay a single line, for Run takes a count above one as a sign of real data.
    WriteLine("10\t" + run_.ExchangeHost().System() + "\t\t" + exportfile::DateText(platform::Now()) + "\t3\t" +
              settings_.fiscalSerial + "\t" + settings_.shopId);
}

void Exporter::Run() {
    const std::string path = run_.ExportFilePath();
    try {
        writer_.Create(path);
    } catch (const std::exception&) {
        throw platform::Exception(platform::Format(run_.Host().MessageText("ExportFileCreateError"), {path}));
    }
    // An error while collecting is held back, not raised at once. Journals written before it still
    // get packed and marked, and the caller hears of the error at the end.
    std::exception_ptr failure;
    try {
        WriteHeader();
        ExportJournals();
        ExportDocuments();
    } catch (...) {
        failure = std::current_exception();
    }
    // A file that did not reach the disk whole is neither packed nor marked:
    // the next run writes it again.
    writer_.Close();
    host_.Checkpoint("written");
    // The header alone is not worth an archive. The file is then left unpacked, and no journal,
    // item or document is marked.
    if (lines_ > 1) {
        files_.insert(files_.begin(), path);
        Pack();
        host_.Checkpoint("packed");
        // This step must follow Pack. Marking first would lose data when packing fails, since
        // marked records are passed over by the next run; in this order a stop between the two
        // merely sends them again.
        ApplyMarks();
        for (const std::string& f : files_) std::remove(f.c_str());
    } else if (!failure) {
        WriteUploadMarks();   // nothing to send: the lines read were all sent before
    }
    // Comes before the held error is raised, so a failure in one part does not keep an archive
    // that was just packed from its sender.
    host_.WakeSendThread();
    if (failure) std::rethrow_exception(failure);
}

void Exporter::Pack() {
    TCompress archive(run_.ExchangeHost().ArchiveKind(), run_.ExchangeHost().ExchangeFolder());
    archive.SetArchiveName(run_.ExchangeArchiveName());
    for (const std::string& f : files_) archive.Contents().push_back(f);
    archive.Pack();
    // Run marks the sources as sent right after this method returns, so the archive has to be seen
    // under its final name first.
    if (!platform::FileExists(archive.ArchiveName()))
        throw platform::Exception("Export archive was not made: " + archive.ArchiveName());
}

// Stores how far the journals were read. The number goes to a ".new" file that is renamed over the
// old mark, so a stop halfway leaves the old mark readable. Failures are passed over silently, as
// a missing mark just means a longer read next time.
void Exporter::WriteUploadMarks() {
    for (const auto& [base, reached] : marks_.uploadMarks) {
        const std::string path = UploadMarkPath(run_.ExchangeHost().ExchangeFolder(), base);
        const std::string temp = path + ".new";
        if (std::FILE* f = std::fopen(temp.c_str(), "wb")) {
            const std::string text = std::to_string(reached);
            const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
            // fclose writes out the buffered bytes, so its result counts as much as that of
            // fwrite.
            if (std::fclose(f) == 0 && ok) std::rename(temp.c_str(), path.c_str());
        }
        // After a successful rename nothing is left under this name; the call clears up after a
        // failed write.
        std::remove(temp.c_str());
    }
    marks_.uploadMarks.clear();
}

// Works through the marks in a fixed order: delivered journals, Sended flags, upload marks,
// documents. They are separate writes, so a stop in between leaves the rest unmarked, and that
// rest is exported again.
void Exporter::ApplyMarks() {
    if (!marks_.journals.empty()) {
        TZirJournalExchange delivered;
        delivered.Open(host_.JournalFolder());
        delivered.OpenIfExists();
        Table& t = delivered.Table();
        for (const auto& [key, name] : marks_.journals) {
            t.Append();
            t.Set("Name", key);
            t.Set("Date", platform::Variant::DateTime(platform::Now()));
            t.Post();
            // A journal delivered whole is skipped from now on and needs no upload mark. Left
            // behind, the mark could be applied to a later file with the same base name.
            std::remove(UploadMarkPath(run_.ExchangeHost().ExchangeFolder(), name.substr(0, name.rfind('.'))).c_str());
            host_.Checkpoint("journal marked");
        }
        delivered.Close();
    }
    // In slices, so that a sale waiting for the journal lock is not held up
    // by the first upload of a long day.
    constexpr size_t kSlice = 1000;
    // Filled in mode 0; a full exchange records the journal's name instead of flagging its lines.
    for (const auto& entry : marks_.sendedItems) {
        const auto& base = entry.first;
        const auto& recNos = entry.second;
        for (size_t from = 0; from < recNos.size(); from += kSlice) {
            // With 2500 records the lock is taken three times, for 1000, 1000 and 500. The table
            // is opened and closed inside the lock, so it is not held open while a sale writes.
            host_.WithJournalLock([&] {
                Table items;
                items.SetDatabaseName(host_.JournalFolder());
                items.SetTableName(base + ".ft");
                items.Open();
                const int sended = items.FieldByName("Sended");
                for (size_t i = from; i < std::min(recNos.size(), from + kSlice); ++i) {
                    // The record numbers date from the snapshot. One that can no longer be reached
                    // is skipped, and the others still get their flag.
                    if (!items.MoveTo(recNos[i])) continue;
                    items.Edit();
                    items.Set(sended, 1);
                    items.Post();
                    host_.Checkpoint("item marked");
                }
                items.Close();
            });
        }
    }
    // Must come after the Sended flags, because the upload mark promises that the lines below it
    // are flagged. If the run stops before this point, the next upload rereads those lines and
    // skips them by their flag.
    WriteUploadMarks();
    if (!marks_.documents.empty()) {
        TZirDocument documents;
        documents.SetFolder(host_.DocumentFolder());
        documents.Open();
        Table& head = documents.Head().Table();
        const int dateSend = head.FieldByName("DateSend");
        for (uint32_t recNo : marks_.documents) {
            if (!head.MoveTo(recNo)) continue;
            head.Edit();
            // When setting the date fails, the record is posted before the error goes on, so that
            // the table is not left in the middle of an edit.
            try {
                head.Set(dateSend, platform::Variant::DateTime(platform::Now()));
            } catch (...) {
                head.Post();
                throw;
            }
            head.Post();
            host_.Checkpoint("document marked");
        }
        documents.Close();
    }
}

// --- journals ---------------------------------------------------------------

void Exporter::ExportJournals() {
    // Holds the keys JournalKey makes, not file names. The table is closed again before the
    // journals are read, and ApplyMarks opens it anew at the end of the run.
    std::set<std::string> delivered;
    {
        TZirJournalExchange table;
        table.Open(host_.JournalFolder());
        table.OpenIfExists();
        Table& t = table.Table();
        const int name = t.FieldByName("Name");
        for (t.First(); !t.Eof(); t.Next()) delivered.insert(TextAt(t, name));
        table.Close();
    }
    // Oldest shift first: the back office books them in the order they happened.
    std::vector<std::string> names;
    // A missing journal folder leaves the list empty and is no error; the documents are still
    // exported.
    if (platform::DirectoryExists(host_.JournalFolder()))
        platform::ForEachFileName(host_.JournalFolder(), "*.fh", [&](const std::string& n) {
            names.push_back(n);
            return true;
        });
    std::sort(names.begin(), names.end());
    // The full exchange shows its journal step, one shift file after another.
    const bool shown = mode_ == 1 && run_.Progress;
    if (shown) run_.Progress->SetProgress(3, 0);
    for (size_t i = 0; i < names.size(); ++i) {
        ExportJournalFile(names[i], delivered);
        if (shown) run_.Progress->SetProgress(3, static_cast<double>(i + 1) / names.size());
    }
}

// Reads a shift's heads (.fh) and lines (.ft) into memory. The caller must hold the journal lock
// so that both tables belong together. fromRecord is the number of leading item records to skip, 0
// for none.
JournalSnapshot Exporter::ReadJournal(const std::string& base, uint32_t fromRecord) {
    JournalSnapshot j;
    Table head, items;
    head.SetDatabaseName(host_.JournalFolder());
    head.SetTableName(base + ".fh");
    items.SetDatabaseName(host_.JournalFolder());
    items.SetTableName(base + ".ft");
    // The items are opened before the heads because their record count alone may show that there
    // is nothing new.
    items.Open();
    if (fromRecord > 0 && fromRecord == items.RecordCount()) {
        // Nothing new since the last upload: the heads need not be read.
        j.hasSended = items.FieldIndex("Sended") >= 0;
        j.firstRecord = j.itemRecords = fromRecord;
        return j;
    }
    head.Open();
    {
        // FieldIndex answers a negative number for a column the file lacks, and the column readers
        // turn that into zero or empty text. Journals with fewer columns can thus still be read.
        const int id = head.FieldByName("Id"), time = head.FieldIndex("Time"), op = head.FieldIndex("Operation"),
                  check = head.FieldIndex("Check"), sman = head.FieldIndex("Sman"),
                  customer = head.FieldIndex("Customer"), card = head.FieldIndex("Card"),
                  discount = head.FieldIndex("Discount"), summ = head.FieldIndex("Summ"),
                  policy = head.FieldIndex("PricePolicy"), sub = head.FieldIndex("Subclient"),
                  guid = head.FieldIndex("CheckGuid"), mode = head.FieldIndex("CheckMode"),
                  zet = head.FieldIndex("ZetNumber"), memo = head.FieldIndex("Memo");
        // Only live heads: a receipt still being stored has its head pending.
        for (head.First(); !head.Eof(); head.Next()) {
            HeadRow h;
            h.id = IntAt(head, id);
            h.time = FloatAt(head, time);
            h.operation = IntAt(head, op);
            h.check = IntAt(head, check);
            h.sman = TextAt(head, sman);
            h.customer = TextAt(head, customer);
            h.card = TextAt(head, card);
            h.discount = FloatAt(head, discount);
            // Kept as the column's own text, for ExportOperations writes it out unrounded.
            h.summText = TextAt(head, summ);
            h.pricePolicy = IntAt(head, policy);
            h.subclient = IntAt(head, sub);
            h.checkGuid = TextAt(head, guid);
            h.checkMode = IntAt(head, mode);
            h.zetNumber = IntAt(head, zet);
            h.memo = TextAt(head, memo);
            // When an id occurs twice, emplace keeps the first head, and the lines go with that
            // one.
            j.headById.emplace(h.id, j.heads.size());
            j.heads.push_back(std::move(h));
        }
    }
    {
        const int checkId = items.FieldByName("CheckId"), type = items.FieldIndex("Type"),
                  code = items.FieldIndex("Code"), price = items.FieldIndex("Price"),
                  priceSrc = items.FieldIndex("PriceSrc"), quantity = items.FieldIndex("Quantity"),
                  discPcnt = items.FieldIndex("DiscPcnt"), discPrice = items.FieldIndex("DiscPrice"),
                  taxNumber = items.FieldIndex("TaxNumber"), taxId = items.FieldIndex("TaxId"),
                  taxPcnt = items.FieldIndex("TaxPcnt"), depart = items.FieldIndex("Depart"),
                  summ = items.FieldIndex("Summ"), flags = items.FieldIndex("Flags"),
                  sended = items.FieldIndex("Sended"), priceRule = items.FieldIndex("PriceRule"),
                  itemGuid = items.FieldIndex("ItemGuid"), tavrin = items.FieldIndex("TavrinDk");
        j.hasSended = sended >= 0;
        j.itemRecords = items.RecordCount();
        // A mark beyond the file belongs to an older file of that name.
        if (fromRecord > j.itemRecords) fromRecord = 0;
        j.firstRecord = fromRecord;
        bool any = fromRecord == 0 ? (items.First(), !items.Eof()) : false;
        // With a mark of 40 in a file of 50, reading starts at record 41. If MoveTo cannot reach
        // that one, the following numbers are tried until one answers; if none does, there are no
        // lines to read.
        if (fromRecord > 0)
            for (uint32_t r = fromRecord + 1; r <= j.itemRecords && !any; ++r) any = items.MoveTo(r);
        for (; any && !items.Eof(); items.Next()) {
            ItemRow i;
            i.recNo = items.RecNo();
            i.checkId = IntAt(items, checkId);
            i.type = IntAt(items, type);
            i.code = TextAt(items, code);
            i.price = FloatAt(items, price);
            i.priceSrc = FloatAt(items, priceSrc);
            i.quantity = FloatAt(items, quantity);
            i.discPcnt = FloatAt(items, discPcnt);
            i.discPrice = FloatAt(items, discPrice);
            i.taxNumber = IntAt(items, taxNumber);
            i.taxId = IntAt(items, taxId);
            i.taxPcnt = FloatAt(items, taxPcnt);
            i.depart = IntAt(items, depart);
            i.summ = FloatAt(items, summ);
            i.flags = IntAt(items, flags);
            i.sended = IntAt(items, sended);
            i.priceRule = IntAt(items, priceRule);
            i.itemGuid = TextAt(items, itemGuid);
            i.tavrinDk = IntAt(items, tavrin);
            j.items.push_back(std::move(i));
        }
    }
    items.Close();
    head.Close();
    return j;
}

// Takes one journal from its file to output lines and pending marks. Records and marks are local
// at first and join the run's lists after the lines were written, so an error that leaves this
// method marks nothing of the journal.
void Exporter::ExportJournalFile(const std::string& fileName, const std::set<std::string>& delivered) {
    const std::string key = exportfile::JournalKey(fileName);
    if (delivered.count(key)) return;
    const size_t dot = fileName.rfind('.');
    const std::string base = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    const std::string openShift = host_.OpenShiftName();
    // A full exchange records the file as delivered and does not open it again. Sales still to
    // come in the open shift would then be missed, so that shift waits until it is closed.
    if (mode_ == 1 && !openShift.empty() && base == openShift) return;

    const std::string markPath = UploadMarkPath(run_.ExchangeHost().ExchangeFolder(), base);
    JournalSnapshot journal;
    // The lock covers the reading alone; summing and writing work on the copy. A full exchange
    // passes 0 and thereby ignores the upload mark.
    host_.WithJournalLock([&] { journal = ReadJournal(base, mode_ == 1 ? 0 : ReadUploadMark(markPath)); });
    if (mode_ != 1 && !journal.hasSended) return;   // an old journal goes whole with the next full exchange

    std::vector<TmpRecord> records;
    std::vector<uint32_t> marks;
    bool whole = true;
    try {
        Aggregate(journal, records, marks);
        ExportOperations(journal, base, marks);
    } catch (const std::exception& e) {
        host_.LogError("FillJournalTmp", e.what());
        // The full exchange stops here, since going on would record the journal as delivered. An
        // upload logs the error and turns to the next journal; with whole set to false its upload
        // mark stays where it was.
        if (mode_ == 1) throw;
        whole = false;
    }
    if (mode_ == 0 && whole) {
        // The mark stops at the first line whose receipt is not stored yet.
        uint32_t reached = journal.itemRecords;
        // With 120 records read and the first line without a head at record 118, the mark becomes
        // 117. Lines behind 118 that were already sent are read again next time, but their Sended
        // flag keeps them out.
        for (const ItemRow& item : journal.items)
            if (!journal.headById.count(item.checkId)) {
                reached = item.recNo - 1;
                break;
            }
        // A mark that would not move forward is not written again.
        if (reached > journal.firstRecord) marks_.uploadMarks[base] = reached;
    }
    WriteJournalTmp(records, base);
    StoreJournalTmp(records);
    if (mode_ == 1)
        ExportJournalText(host_.JournalText(), host_.JournalFolder(), run_.ExchangeHost().ExchangeFolder(), base,
                          files_);
    if (!marks.empty()) {
        auto& list = marks_.sendedItems[base];
        list.insert(list.end(), marks.begin(), marks.end());
    }
    // Recorded last, so a journal that failed on the way stays undelivered and is taken up by the
    // next full exchange.
    if (mode_ == 1) {
        if (key != fileName)
            host_.LogError("ExportJournals", "Journal name " + fileName + " is longer than its field; recorded as " + key);
        marks_.journals.emplace_back(key, fileName);
    }
}

// Turns the unsent sale lines into records for WriteJournalTmp. With uploadMode 0, lines that
// agree in day, seller, goods, prices, discount, customer and card are summed into one record.
// Otherwise a goods line keeps a record of its own, and payments are summed within their receipt.
// Returns (operation 2) are subtracted, so a merged record holds the net amount.
void Exporter::Aggregate(const JournalSnapshot& journal, std::vector<TmpRecord>& records,
                         std::vector<uint32_t>& marks) {
    const bool perReceipt = settings_.uploadMode != 0;
    // Holds positions in records and not pointers, because the vector moves its elements as it
    // grows.
    std::unordered_map<std::string, size_t> index;
    for (const ItemRow& item : journal.items) {
        if (item.type != 1 && item.type != 2 && item.type != 5) continue;
        // A line that an earlier upload sent is left out here in both modes, so the full exchange
        // after it does not book the sale twice.
        if (item.sended != 0) continue;
        const auto found = journal.headById.find(item.checkId);
        // The receipt is still being stored. Its line gets no mark either, so a later run finds it
        // again.
        if (found == journal.headById.end()) continue;
        const HeadRow& head = journal.heads[found->second];
        if (head.operation != 1 && head.operation != 2) continue;
        const bool isReturn = head.operation == 2;
        const int sign = isReturn ? -1 : 1;
        // Dropping the time of day lets a day's receipts share a key: 45000.25 and 45000.75 both
        // become 45000.
        const double date = perReceipt ? head.time : std::floor(head.time);

        // Exact key texts: fixed-point values and whole strings.
        auto keyOf = [&](std::initializer_list<std::string> parts) {
            std::string k;
            for (const std::string& p : parts) {
                k += p;
                // The separator after each part keeps the borders visible; without it "ab" with
                // "c" and "a" with "bc" would give the same key.
                k += '\x1f';
            }
            return k;
        };
        char dateKey[32];
        // "%a" prints the exact binary value, so two different dates cannot fall together by
        // rounding.
        std::snprintf(dateKey, sizeof dateKey, "%a", date);
        const std::string checkKey = perReceipt ? std::to_string(head.check) : std::string();

        if (item.type == 1) {
            const int64_t linePercent = exportfile::FromDouble(item.discPcnt, kPercentDec);
            int64_t receiptPercent = 0;
            // The receipt's discount counts for a line that has no percentage of its own and has
            // the lowest bit of flags set. A line's own percentage wins, and the two are not
            // added.
            if (linePercent == 0 && (item.flags & 1)) receiptPercent = exportfile::FromDouble(head.discount, kPercentDec);
            const int64_t disc = linePercent != 0 ? linePercent : receiptPercent;
            const int64_t taxPcnt = exportfile::FromDouble(item.taxPcnt, kPercentDec);
            const int64_t priceSrc = exportfile::FromDouble(item.priceSrc, kFuelPriceDec);
            const int64_t price = exportfile::FromDouble(item.price, kFuelPriceDec);
            const std::string k = keyOf({"1", dateKey, head.sman, item.code, std::to_string(item.taxId),
                                         std::to_string(taxPcnt), std::to_string(priceSrc), std::to_string(price),
                                         std::to_string(disc), head.customer, head.card, checkKey});
            size_t at;
            // Per receipt the search is skipped on purpose: the same goods entered twice stay two
            // lines, with their own guids.
            auto it = perReceipt ? index.end() : index.find(k);
            if (it != index.end()) {
                at = it->second;
            } else {
                // Values that are not part of the key, such as itemGuid, checkGuid, priceRule,
                // depart, memo and totalDisc, come from the first line of a merged record and
                // stand for the whole of it.
                TmpRecord r;
                r.check = head.check;
                r.date = date;
                r.sman = head.sman;
                r.code = item.code;
                r.taxId = item.taxId;
                r.taxPcnt = taxPcnt;
                r.priceSrc = priceSrc;
                r.price = price;
                r.disc = disc;
                r.customer = head.customer;
                r.card = head.card;
                r.type = 1;
                r.itemGuid = item.itemGuid;
                r.checkGuid = head.checkGuid;
                r.checkMode = head.checkMode;
                r.priceRule = item.priceRule;
                r.pricePolicy = head.pricePolicy;
                r.subCustomer = head.subclient;
                r.zetNumber = head.zetNumber;
                r.totalDisc = exportfile::FromDouble(item.discPrice, kFuelPriceDec);
                r.memo = head.memo.substr(0, std::min<size_t>(head.memo.size(), 20));
                r.depart = item.depart;
                at = records.size();
                records.push_back(std::move(r));
                if (!perReceipt) index.emplace(k, at);
            }
            TmpRecord& r = records[at];
            const int64_t quantity = exportfile::FromDouble(item.quantity, kQuantityDec);
            // quantity (mils) x price (mils) in cents, half away from zero
            const __int128 product = static_cast<__int128>(quantity) * price;
            // Integer division cuts towards zero, so the half is added to the magnitude and the
            // sign put back afterwards. 1.500 at 2.333 is 1500 x 2333 = 3499500; plus 5000 and
            // divided by 10000 that is 350 cents. The product is held in 128 bits because two
            // 64-bit factors may exceed 64.
            const __int128 magnitude = product < 0 ? -product : product;
            int64_t source = static_cast<int64_t>((magnitude + 5000) / 10000);
            if (product < 0) source = -source;
            r.summSrc += sign * source;
            r.quantity += sign * quantity;
            int64_t lineSum = exportfile::FromDouble(item.summ, kSummDec);
            if (receiptPercent != 0) {
                // The stored line sum does not yet contain the receipt's discount, so it is taken
                // off here: 999 cents less 5.00 % is 999 x 9500 = 9490500, rounded to 949. For a
                // line with its own percentage, receiptPercent is 0 and the stored sum stands.
                const __int128 p = static_cast<__int128>(lineSum) * (10000 - receiptPercent);
                const __int128 m = p < 0 ? -p : p;
                lineSum = static_cast<int64_t>((m + 5000) / 10000) * (p < 0 ? -1 : 1);
            }
            r.summ += sign * lineSum;
        } else {
            char priceKey[32];
            // The price is compared by its exact binary value, for payments keep it as a double
            // and not in fixed point.
            std::snprintf(priceKey, sizeof priceKey, "%a", item.price);
            const std::string k = keyOf({std::to_string(item.type), dateKey, head.sman, item.code,
                                         std::to_string(item.taxNumber), priceKey, head.customer, head.card,
                                         std::to_string(item.tavrinDk), checkKey});
            // Unlike goods, payments are looked up in per-receipt mode too; checkKey is then part
            // of the key and keeps the receipts apart.
            auto it = index.find(k);
            size_t at;
            if (it != index.end()) {
                at = it->second;
            } else {
                TmpRecord r;
                r.check = head.check;
                r.date = date;
                r.sman = head.sman;
                r.code = item.code;
                r.taxId = item.taxNumber;
                r.payPrice = item.price;
                r.customer = head.customer;
                r.card = head.card;
                r.type = item.type;
                r.tavrinDk = item.tavrinDk;
                at = records.size();
                records.push_back(std::move(r));
                index.emplace(k, at);
            }
            TmpRecord& r = records[at];
            // A return's payments are stored as paid amounts and take the
            // return's sign here; its cash row (type 5) is stored signed
            // already (the cash paid out is negative), so it keeps its sign:
            // cash handed less net cash must stay the change given.
            const int rowSign = item.type == 5 ? 1 : sign;
            r.summ += rowSign * exportfile::FromDouble(item.summ, kSummDec);
            // For a payment, summSrc holds the PriceSrc column in cents and has nothing to do with
            // quantity times price as it does for goods.
            r.summSrc += rowSign * exportfile::FromDouble(item.priceSrc, kSummDec);
        }
        // Noted after the line was summed, so a line passed over above does not get flagged as
        // sent.
        if (mode_ == 0) marks.push_back(item.recNo);
    }
}

// The export's code for an operation, or empty text when the operation has none and is left out.
// Sales and returns (1 and 2) are absent here because Aggregate takes them; listing them would
// send them twice.
std::string OperationKind(int operation) {
    switch (operation) {
    case 3: return "3";
    case 4: case 5: case 12: return "4";
    case 6: return "5";
    case 7: return "6";
    case 19: return "7";
    default: return {};
    }
}

// Writes the journal's other operations straight to the file, so they stand before its sales,
// which WriteJournalTmp writes later. Outside profile type 1 it works only when exportSpecial is
// set.
void Exporter::ExportOperations(const JournalSnapshot& journal, const std::string& base,
                                std::vector<uint32_t>& marks) {
    if (settings_.profileType != 1 && !settings_.exportSpecial) return;
    for (const ItemRow& item : journal.items) {
        const auto found = journal.headById.find(item.checkId);
        if (found == journal.headById.end()) continue;
        const HeadRow& head = journal.heads[found->second];
        const std::string kind = OperationKind(head.operation);
        if (kind.empty() || (item.type != 0 && item.type != 1) || item.sended != 0) continue;
        // Operations 6, 7 and 19 carry their amount in the head's discount column, the others in
        // the line's sum. A discount of 12.5 on operation 6 is thus written as "12.50".
        const bool fromHead = head.operation == 6 || head.operation == 7 || head.operation == 19;
        const std::string amount =
            FixedText(exportfile::FromDouble(fromHead ? head.discount : item.summ, kSummDec), kSummDec);
        WriteLine("21\t" + exportfile::DateTimeText(head.time) + "\t" +
                  exportfile::CheckNumberText(settings_.profileType, base, head.check) + "\t" + kind + "\t" +
                  head.sman + "\t\t0.00\t" + amount + "\t0.00\t" + amount + "\t" + head.customer + "\t\t" +
                  head.card + "\t" + head.checkGuid + "\t\t\t\t" + std::to_string(head.zetNumber));
        // Operation 19 gets a detail line under its heading, with the head's sum as the column
        // gave it.
        if (head.operation == 19) WriteLine("22\t4\t" + head.customer + "\t\t\t" + head.summText);
        if (mode_ == 0) marks.push_back(item.recNo);
    }
}

// Writes the records as groups: a "21" heading with the group's total, then its "22" lines. It
// relies on the order Aggregate left, in which a receipt's records stand together.
void Exporter::WriteJournalTmp(const std::vector<TmpRecord>& records, const std::string& base) {
    const bool perReceipt = settings_.uploadMode != 0;
    auto same = [&](const TmpRecord& group, const TmpRecord& r) {
        // Per receipt the check number alone holds a group together; otherwise it is day, seller,
        // customer and card.
        if (perReceipt) return r.check == group.check;
        return r.date == group.date && r.sman == group.sman && r.customer == group.customer && r.card == group.card;
    };
    auto payCode = [&](int payMode) {
        // A payment mode without an entry in the map is written under its own number.
        const auto it = settings_.payMap.find(payMode);
        return std::to_string(it == settings_.payMap.end() ? payMode : it->second);
    };
    size_t at = 0;
    while (at < records.size()) {
        // The fields of the heading are taken from the first record of the group.
        const TmpRecord& g = records[at];
        size_t end = at;
        int64_t total = 0;
        // Only neighbours are joined. The group ends at the first record that differs, and equal
        // values further on open a new heading.
        while (end < records.size() && same(g, records[end])) {
            // Payments are left out of the total, since they pay for the same goods and would
            // count the amount twice.
            if (records[end].type == 1) total += records[end].summ;
            ++end;
        }
        const std::string totalText = FixedText(total, kSummDec);
        WriteLine("21\t" + exportfile::DateTimeText(g.date) + "\t" +
                  exportfile::CheckNumberText(settings_.profileType, base, g.check) + "\t1\t" + g.sman +
                  "\t\t0.00\t" + totalText + "\t0.00\t" + totalText + "\t" + g.customer + "\t\t" + g.card + "\t" +
                  g.checkGuid + "\t" + std::to_string(g.checkMode) + "\t" + std::to_string(g.subCustomer) + "\t" +
                  std::to_string(g.pricePolicy) + "\t" + std::to_string(g.zetNumber) + "\t" + g.memo);
        // Goods come first, then payments, then cash rows, whatever their order in the journal;
        // within a type the order stays.
        for (int type : {1, 2, 5}) {
            for (size_t i = at; i < end; ++i) {
                const TmpRecord& r = records[i];
                if (r.type != type) continue;
                if (type == 1) {
                    const int64_t difference = r.summSrc - r.summ;
                    // totalDisc counts thousandths and difference counts cents, hence the factor
                    // 10: 150 cents become 1500, written as "1.500". Without a percentage, the
                    // discount amount stored with the first line is used.
                    const int64_t totalDisc = r.disc == 0 ? r.totalDisc : difference * 10;
                    WriteLine("22\t1\t" + r.code + "\t\t\t" + FixedText(r.quantity, kQuantityDec) + "\t\t" +
                              std::to_string(r.taxId) + "\t" + FixedText(r.taxPcnt, kPercentDec) + "\t" +
                              FixedText(r.priceSrc, kFuelPriceDec) + "\t" + FixedText(r.price, kFuelPriceDec) + "\t" +
                              FixedText(r.disc, kPercentDec) + "\t" + FixedText(difference, kSummDec) + "\t1\t" +
                              FixedText(r.summ, kSummDec) + "\t\t" + r.itemGuid + "\t\t" +
                              std::to_string(r.priceRule) + "\t" + FixedText(totalDisc, kFuelPriceDec) + "\t" +
                              std::to_string(r.depart));
                } else {
                    // Wide enough for the largest double in fixed notation, 309 digits, with a
                    // sign, a point and six decimals.
                    char price[512];
                    const auto res =
                        std::to_chars(price, price + sizeof price, r.payPrice, std::chars_format::fixed, 6);
                    // The detail codes are crossed against the item types: type 2 is written as
                    // "3" and type 5 as "2". A positive tavrinDk takes the place of the code.
                    WriteLine("22\t" + std::string(type == 2 ? "3" : "2") + "\t" + payCode(r.taxId) + "\t" +
                              FixedText(r.summ, kSummDec) + "\t" +
                              (r.tavrinDk > 0 ? std::to_string(r.tavrinDk) : r.code) + "\t" +
                              std::string(price, res.ptr) + "\t" + FixedText(r.summSrc, kSummDec));
                }
            }
        }
        at = end;
    }
}

// The scratch table stays in the exchange folder for whoever looks into a
// run afterwards; the export itself is written from memory.
void Exporter::StoreJournalTmp(const std::vector<TmpRecord>& records) {
    TZirJournalTmp tmp;
    tmp.Open(run_.ExchangeHost().ExchangeFolder());
    tmp.OpenIfExists();   // made anew, empty
    const std::string file = tmp.Table().FilePath();
    tmp.Close();
    // The typed table is used just to create the file and tell its path. It is closed before the
    // appender opens the same file, so the two do not write to it side by side.
    platform::dbf::BulkAppender t(file);
    // Positions looked up once: a per-receipt upload stores a record per line.
    struct {
        int Check, Date, Sman, Customer, Card, Code, TaxId, Type, Summ, SummSrc, Quantity, TaxPcnt, PriceSrc,
            Price, Disc, TotalDisc, ItemGuid, CheckGuid, CheckMode, PriceRule, PricePolicy, SubCustomer,
            ZetNumber, Memo, Depart, TavrinDk;
    } f{};
    f.Check = t.FieldByName("Check");
    f.Date = t.FieldByName("Date");
    f.Sman = t.FieldByName("Sman");
    f.Customer = t.FieldByName("Customer");
    f.Card = t.FieldByName("Card");
    f.Code = t.FieldByName("Code");
    f.TaxId = t.FieldByName("TaxId");
    f.Type = t.FieldByName("Type");
    f.Summ = t.FieldByName("Summ");
    f.SummSrc = t.FieldByName("SummSrc");
    f.Quantity = t.FieldByName("Quantity");
    f.TaxPcnt = t.FieldByName("TaxPcnt");
    f.PriceSrc = t.FieldByName("PriceSrc");
    f.Price = t.FieldByName("Price");
    f.Disc = t.FieldByName("Disc");
    f.TotalDisc = t.FieldByName("TotalDisc");
    f.ItemGuid = t.FieldByName("ItemGuid");
    f.CheckGuid = t.FieldByName("CheckGuid");
    f.CheckMode = t.FieldByName("CheckMode");
    f.PriceRule = t.FieldByName("PriceRule");
    f.PricePolicy = t.FieldByName("PricePolicy");
    f.SubCustomer = t.FieldByName("SubCustomer");
    f.ZetNumber = t.FieldByName("ZetNumber");
    f.Memo = t.FieldByName("Memo");
    f.Depart = t.FieldByName("Depart");
    f.TavrinDk = t.FieldByName("TavrinDk");
    for (const TmpRecord& r : records) {
        t.Begin();
        t.Set(f.Check, r.check);
        t.Set(f.Date, platform::Variant::DateTime(r.date));
        t.Set(f.Sman, r.sman);
        t.Set(f.Customer, r.customer);
        t.Set(f.Card, r.card);
        t.Set(f.Code, r.code);
        t.Set(f.TaxId, r.taxId);
        t.Set(f.Type, r.type);
        // Back from fixed point to the column's units: 1235 cents are stored as 12.35. The
        // divisors match the decimal places set at the top.
        t.Set(f.Summ, static_cast<double>(r.summ) / 100);
        t.Set(f.SummSrc, static_cast<double>(r.summSrc) / 100);
        // The columns set in this branch have no meaning for a payment and stay unset there; a
        // payment stores its price unscaled instead.
        if (r.type == 1) {
            t.Set(f.Quantity, static_cast<double>(r.quantity) / 1000);
            t.Set(f.TaxPcnt, static_cast<double>(r.taxPcnt) / 100);
            t.Set(f.PriceSrc, static_cast<double>(r.priceSrc) / 1000);
            t.Set(f.Price, static_cast<double>(r.price) / 1000);
            t.Set(f.Disc, static_cast<double>(r.disc) / 100);
            t.Set(f.TotalDisc, static_cast<double>(r.totalDisc) / 1000);
            t.Set(f.ItemGuid, r.itemGuid);
            t.Set(f.CheckGuid, r.checkGuid);
            t.Set(f.CheckMode, r.checkMode);
            t.Set(f.PriceRule, r.priceRule);
            t.Set(f.PricePolicy, r.pricePolicy);
            t.Set(f.SubCustomer, r.subCustomer);
            t.Set(f.ZetNumber, r.zetNumber);
            t.Set(f.Memo, r.memo);
            t.Set(f.Depart, r.depart);
        } else {
            t.Set(f.Price, r.payPrice);
            t.Set(f.TavrinDk, r.tavrinDk);
        }
        t.Commit();
    }
    t.Finish();
}

// --- documents --------------------------------------------------------------

void Exporter::ExportDocuments() {
    // Writes the documents that have no send date, with their lines, in both modes. The head
    // records are just noted here; the send date is set by ApplyMarks after packing, so a document
    // whose archive failed goes out with the next run.
    TZirDocument documents;
    documents.SetFolder(host_.DocumentFolder());
    documents.Open();
    // Closes the tables on each way out, be it the early return, an exception or the normal end.
    struct Closer {
        TZirDocument& d;
        ~Closer() { d.Close(); }
    } closer{documents};
    Table& head = documents.Head().Table();
    Table& items = documents.Items().Table();
    if (!head.Active() || !items.Active()) return;

    // A document's line. quantityText keeps the quantity as the column shows it, which "70"
    // documents send in place of the rounded figure.
    struct Line {
        std::string code;
        double quantity, price;
        std::string quantityText;
    };
    std::unordered_map<int32_t, std::vector<Line>> lines;
    bool linesRead = false;
    // Reads the items in one pass and sorts them by document, which spares a search through the
    // table for each head. It is called at the first document to send, so a run without new
    // documents does not read the items.
    auto readLines = [&] {
        const int doc = items.FieldByName("DocumentId"), code = items.FieldByName("Code"),
                  quantity = items.FieldByName("Quantity"), price = items.FieldByName("Price");
        for (items.First(); !items.Eof(); items.Next())
            lines[IntAt(items, doc)].push_back(
                {TextAt(items, code), FloatAt(items, quantity), FloatAt(items, price), TextAt(items, quantity)});
        linesRead = true;
    };

    const int id = head.FieldByName("Id"), type = head.FieldByName("Type"), number = head.FieldByName("Number"),
              dateDoc = head.FieldByName("DateDoc"), date = head.FieldByName("Date"),
              dateSend = head.FieldByName("DateSend"), sman = head.FieldByName("Sman"),
              supplier = head.FieldByName("Supplier"), summ = head.FieldByName("Summ"),
              quantity = head.FieldByName("Quantity");
    const uint32_t count = head.RecordCount();
    for (head.First(); !head.Eof(); head.Next()) {
        if (mode_ == 1 && run_.Progress && count > 0)
            run_.Progress->SetProgress(4, static_cast<double>(head.RecNo()) / count);
        // An empty date reads as 0 and means not sent yet; a date with a whole day in it means the
        // document is done.
        if (std::floor(FloatAt(head, dateSend)) != 0) continue;
        std::string record;
        // The default branch continues the loop over the heads, so a document of another type gets
        // no line and no mark.
        switch (IntAt(head, type)) {
        case 0: record = "30"; break;
        case 1: record = "40"; break;
        case 2: record = "50"; break;
        case 3: record = "60"; break;
        case 5: record = "70"; break;
        default: continue;   // a kind the back office does not take
        }
        if (!linesRead) readLines();
        const int32_t docId = IntAt(head, id);
        WriteLine(record + "\t" + TextAt(head, number) + "\t" + exportfile::DateText(FloatAt(head, dateDoc)) + "\t" +
                  exportfile::DateText(FloatAt(head, date)) + "\t" + TextAt(head, sman) + "\t\t" +
                  TextAt(head, supplier) + "\t\t" + FixedText(exportfile::FromDouble(FloatAt(head, summ), kSummDec), kSummDec) +
                  "\t" + FixedText(exportfile::FromDouble(FloatAt(head, quantity), kQuantityDec), kQuantityDec) + "\t");
        // The line's code is the heading's first digit with a 1: "30" gives "31", "70" gives "71".
        const std::string itemRecord = record.substr(0, 1) + "1";
        const auto found = lines.find(docId);
        // A document without lines still goes out, as a heading alone, and is marked like the
        // others.
        if (found != lines.end())
            for (const Line& l : found->second)
                WriteLine(itemRecord + "\t" + l.code + "\t" +
                          (record == "70" ? l.quantityText
                                          : FixedText(exportfile::FromDouble(l.quantity, kQuantityDec), kQuantityDec)) +
                          "\t" + FixedText(exportfile::FromDouble(l.price, kPriceBuyDec), kPriceBuyDec) + "\t");
        marks_.documents.push_back(head.RecNo());
    }
}

}  // namespace

// Runs one export and returns when it is packed and marked. Errors reach the caller as exceptions,
// possibly after part of the data was packed and marked, so an exception does not mean that
// nothing was exported.
void RunExport(TImportData& run, TExportHost& host, int mode) {
    Exporter exporter(run, host, mode);
    exporter.Run();
}
