/*
 * Keeps a shift's sales in a pair of tables named after the shift, receipt heads in .fh and their
 * lines in .ft. OpenShift opens the pair and marks lines left by a broken store as deleted.
 * Records are then filled through the setters and posted, new heads as deleted records that do not
 * count yet. CloseShift and CloseShiftLater force the lines to disk first and only then make the
 * heads live, which completes the store. The tables report posted record numbers and failures to
 * the journal they belong to, and after a failed Post the close takes the lines back instead.
 */
#include "data/journal/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <iterator>

#include "base/catalogue/messages.h"
#include "base/common/durable_file.h"
#include "base/common/helpers.h"
#include "base/common/later_work.h"
#include "base/dialogs/dialogs.h"
#include "base/logs/logs.h"
#include "platform/base/exception.h"
#include "platform/paths/paths.h"

namespace {

// The layout for a newly created heads file. Id, PricePolicy, Isrekcl and RekclCode are missing
// from kHeadLookups, so OpenFile does not check for them.
const TableFieldDef kHeadFields[] = {
    {"Id", tfAutoInc, 0},         {"Time", tfDateTime, 0},     {"Operation", tfInteger, 0},
    {"Check", tfInteger, 0},      {"Sman", tfString, 20},      {"Customer", tfString, 20},
    {"Card", tfString, 10},       {"Discount", tfFloat, 0},    {"Summ", tfFloat, 0},
    {"DiscSumm", tfFloat, 0},     {"PricePolicy", tfInteger, 0}, {"Sended", tfInteger, 0},
    {"Subclient", tfInteger, 0},  {"Credsended", tfInteger, 0}, {"CheckGuid", tfString, 36},
    {"Subc_code", tfString, 20},  {"CheckMode", tfInteger, 0}, {"Korekcija", tfInteger, 0},
    {"Isrekcl", tfInteger, 0},    {"RekclCode", tfInteger, 0}, {"ZetNumber", tfInteger, 0},
    {"Memo", tfString, 400},
};

// CheckId ties a line to the Id of its head, and DropOrphanLines looks it up by name. Like Id,
// PriceSrc and TaxId it has no entry in kItemLookups.
const TableFieldDef kItemFields[] = {
    {"Id", tfAutoInc, 0},       {"CheckId", tfInteger, 0},   {"Check", tfInteger, 0},
    {"Type", tfInteger, 0},     {"Code", tfString, 20},      {"Price", tfFloat, 0},
    {"PriceSrc", tfFloat, 0},   {"Quantity", tfFloat, 0},    {"PriceList", tfInteger, 0},
    {"DiscPcnt", tfFloat, 0},   {"DiscPrice", tfFloat, 0},   {"DiscSumm", tfFloat, 0},
    {"TaxNumber", tfInteger, 0}, {"TaxId", tfInteger, 0},    {"TaxPcnt", tfFloat, 0},
    {"Depart", tfInteger, 0},   {"Summ", tfFloat, 0},        {"Flags", tfInteger, 0},
    {"Barcode", tfString, 64},  {"UnitName", tfString, 20},  {"UnitId", tfInteger, 0},
    {"Summ2", tfFloat, 0},      {"Sended", tfInteger, 0},    {"PriceRule", tfInteger, 0},
    {"ItemGuid", tfString, 36}, {"Nozzle", tfInteger, 0},    {"R_Filling", tfInteger, 0},
    {"Pump", tfInteger, 0},     {"TavrinDk", tfInteger, 0},
};

// The head fields with accessors, in the order they are looked up and checked.
enum HeadField {
    hTime, hOperation, hCheck, hSman, hCustomer, hCard, hDiscount, hDiscSumm, hSumm, hSended, hSubclient,
    hCredsended, hCheckGuid, hSubcCode, hCheckMode, hKorekcija, hZetNumber, hMemo,
};
// Entry n names the field behind enum value n: hSumm is 8, and the name at index 8 is "Summ". A
// field added to one list must go to the same place in the other, or accessors reach the wrong
// column.
const char* const kHeadLookups[] = {
    "Time",       "Operation", "Check",     "Sman",      "Customer",  "Card",
    "Discount",   "DiscSumm",  "Summ",      "Sended",    "Subclient", "Credsended",
    "CheckGuid",  "Subc_code", "CheckMode", "Korekcija", "ZetNumber", "Memo",
};

enum ItemField {
    iCheck, iType, iCode, iBarcode, iPrice, iQuantity, iPriceList, iDiscPcnt, iDiscPrice, iTaxNumber, iTaxPcnt,
    iDepart, iSumm, iDiscSumm, iFlags, iUnitName, iUnitId, iSumm2, iSended, iPriceRule, iItemGuid, iNozzle,
    iRFilling, iPump, iTavrinDk,
};
// The pairing with ItemField rests on position alone, as the spellings differ in places: iRFilling
// is 22, and index 22 holds "R_Filling".
const char* const kItemLookups[] = {
    "Check",   "Type",     "Code",      "Barcode",   "Price",    "Quantity", "PriceList",
    "DiscPcnt", "DiscPrice", "TaxNumber", "TaxPcnt",  "Depart",   "Summ",     "DiscSumm",
    "Flags",   "UnitName", "UnitId",    "Summ2",     "Sended",   "PriceRule", "ItemGuid",
    "Nozzle",  "R_Filling", "Pump",     "TavrinDk",
};

// Carries what sets the heads apart from the lines, so that one table class serves both. The field
// count comes from the array and also fixes the size of positions_.
const TZirJournalTable::Kind kHeadKind = {
    ".fh", "CheckHead", "\nFields in sale journal not found, please do Z-report with previos version of program",
    kHeadLookups, static_cast<int>(std::size(kHeadLookups)),
};

const TZirJournalTable::Kind kItemKind = {
    ".ft", "CheckItems",
    "\nFields in sale journal not found, please do Z-report with previos version of program\nor delete todays *.ft "
    "and *.fh",
    kItemLookups, static_cast<int>(std::size(kItemLookups)),
};

platform::Variant Number(double value) { return platform::Variant(value); }

}  // namespace

// ---------------------------------------------------------------------------

TZirJournalTable::TZirJournalTable(TZirJournal& journal, const Kind& kind, const TableFieldDef* defs,
                                   int defCount)
    : TZirBaseTable(std::string()),
      journal_(journal),
      kind_(kind),
      defs_(defs),
      defCount_(defCount),
      positions_(new int[static_cast<size_t>(kind.fieldCount)]) {
    // -1 stands for a field without a known column; the lenient and direct accessors test for a
    // negative position.
    for (int i = 0; i < kind_.fieldCount; ++i) positions_[static_cast<size_t>(i)] = -1;
}

// Opens the current shift's file and, unlike OpenFile, first creates it when it does not exist.
// ShiftName throws when no shift source is set.
void TZirJournalTable::OpenIfExists() {
    const std::string name = journal_.ShiftName() + kind_.extension;
    // A new shift brings a new name, so the old file is closed before the table is pointed at the
    // next one.
    if (table_.TableName() != name) {
        Close();
        table_.SetTableName(name);
    }
    if (!table_.Exists()) {
        CreateTable();
        // Flushing a file does not secure its entry in the folder. Without this step a power cut
        // could lose a new journal whose records had already been forced to disk.
        SyncFolder(table_.DatabaseName());
    }
    OpenFile(name);
}

bool TZirJournalTable::OpenFile(const std::string& fileName) {
    std::string name = fileName;
    // A bare name gets this table's own extension: "shift1" becomes "shift1.fh" for the heads and
    // "shift1.ft" for the lines. A name that has an extension is used unchanged.
    if (platform::ExtractFileExt(name).empty()) name += kind_.extension;
    if (table_.TableName() != name) {
        Close();
        table_.SetTableName(name);
    }
    // Columns found in the previous file say nothing about this one, so they are forgotten before
    // anything can fail.
    for (int i = 0; i < kind_.fieldCount; ++i) positions_[static_cast<size_t>(i)] = -1;
    try {
        TZirBaseTable::OpenIfExists();
    } catch (const std::exception& e) {
        // An existing file the engine cannot read is kept as it is, never made anew.
        ProgramLogs().WriteErrorLog(kind_.logSource, "", LogError, e.what());
    }
    // After a failed open the table is inactive: the error is only logged, and the caller learns
    // of it from the false result.
    if (table_.Active()) {
        try {
            for (int i = 0; i < kind_.fieldCount; ++i) {
                const int position = FieldIndex(kind_.fields[i]);
                CheckField(position);
                positions_[static_cast<size_t>(i)] = position;
            }
        } catch (const std::exception& e) {
            // A file of an older program version: this one cannot write it.
            ShowErrorAndTerminate(std::string(e.what()) + kind_.missingText);
        }
    }
    return table_.Active();
}

// A new head is written as a deleted record, so that a store cut short leaves no visible receipt.
// Lines are written live, and so is a change to an existing head.
void TZirJournalTable::Post() {
    const bool head = this == journal_.Head.get();
    // Has to be read before the table's Post, which ends the insert state.
    const bool appending = table_.Active() && table_.state() == platform::dbf::State::Insert;
    try {
        table_.Post(head && appending ? platform::dbf::PostAs::Deleted : platform::dbf::PostAs::Live);
    } catch (...) {
        // One failed record condemns the whole store: Finish sees the flag and abandons the
        // shift's lines and heads. Cancel drops the half-written record before the error goes on
        // to the caller.
        journal_.failed_ = true;
        table_.Cancel();
        throw;
    }
    // Finish makes the pending heads live by these record numbers; AbandonShift marks the stored
    // lines deleted by theirs.
    if (appending) (head ? journal_.pendingHeads_ : journal_.storedLines_).push_back(table_.RecNo());
}

// Lets access through when the field is known and a record is being appended; in other cases
// CheckRecord decides.
void TZirJournalTable::Guard(int position) const {
    // A record being appended counts as current, also in an empty file.
    if (position >= 0 && table_.Active() && table_.state() == platform::dbf::State::Insert) return;
    CheckRecord(position);
}

// The strict way to a field: both the column and a current record are checked before the table is
// touched.
platform::Variant TZirJournalTable::GetGuarded(int field) const {
    const int p = Position(field);
    Guard(p);
    return table_.Get(p);
}

void TZirJournalTable::SetGuarded(int field, const platform::Variant& value) {
    const int p = Position(field);
    Guard(p);
    table_.Set(p, value);
}

// For fields whose absence is tolerated: a missing column reads as an empty Variant, and
// SetLenient drops the value without a word. There is no check for a current record.
platform::Variant TZirJournalTable::GetLenient(int field) const {
    const int p = Position(field);
    if (p < 0) return {};
    return table_.Get(p);
}

void TZirJournalTable::SetLenient(int field, const platform::Variant& value) {
    const int p = Position(field);
    if (p >= 0) table_.Set(p, value);
}

// Between the other two: a missing column is raised as an error, but the current record is not
// checked, so the caller must have one.
platform::Variant TZirJournalTable::GetDirect(int field) const {
    const int p = Position(field);
    if (p < 0) RaiseNotFound();
    return table_.Get(p);
}

void TZirJournalTable::SetDirect(int field, const platform::Variant& value) {
    const int p = Position(field);
    if (p < 0) RaiseNotFound();
    table_.Set(p, value);
}

// ---------------------------------------------------------------------------

TZirJournalHead::TZirJournalHead(TZirJournal& journal)
    : TZirJournalTable(journal, kHeadKind, kHeadFields, static_cast<int>(std::size(kHeadFields))) {}

std::string TZirJournalHead::FileMask() const { return PathJoin(table_.DatabaseName(), "*.fh"); }

void TZirJournalHead::SetTime(platform::TDateTime v) { SetGuarded(hTime, platform::Variant::DateTime(v)); }
int32_t TZirJournalHead::GetOperation() const { return GetGuarded(hOperation).AsInteger(); }
void TZirJournalHead::SetOperation(int32_t v) { SetGuarded(hOperation, platform::Variant(v)); }
int32_t TZirJournalHead::GetCheck() const { return GetGuarded(hCheck).AsInteger(); }
void TZirJournalHead::SetCheck(int32_t v) { SetGuarded(hCheck, platform::Variant(v)); }
void TZirJournalHead::SetSman(const std::string& v) { SetGuarded(hSman, platform::Variant(v)); }
std::string TZirJournalHead::GetCustomer() const { return GetGuarded(hCustomer).AsString(); }
void TZirJournalHead::SetCustomer(const std::string& v) { SetGuarded(hCustomer, platform::Variant(v)); }
std::string TZirJournalHead::GetCard() const { return GetLenient(hCard).AsString(); }
void TZirJournalHead::SetCard(const std::string& v) { SetLenient(hCard, platform::Variant(v)); }
double TZirJournalHead::GetDiscount() const { return GetGuarded(hDiscount).AsFloat(); }
void TZirJournalHead::SetDiscount(double v) { SetGuarded(hDiscount, Number(v)); }
double TZirJournalHead::GetDiscSumm() const { return GetLenient(hDiscSumm).AsFloat(); }
void TZirJournalHead::SetDiscSumm(double v) { SetLenient(hDiscSumm, Number(v)); }
double TZirJournalHead::GetSumm() const { return GetLenient(hSumm).AsFloat(); }
void TZirJournalHead::SetSumm(double v) { SetLenient(hSumm, Number(v)); }
void TZirJournalHead::SetSubclient(const std::string& v) { SetGuarded(hSubclient, platform::Variant(v)); }
void TZirJournalHead::SetCheckGuid(const std::string& v) { SetDirect(hCheckGuid, platform::Variant(v)); }
int32_t TZirJournalHead::GetZetNumber() const { return GetDirect(hZetNumber).AsInteger(); }
void TZirJournalHead::SetZetNumber(int32_t v) { SetDirect(hZetNumber, platform::Variant(v)); }
std::string TZirJournalHead::GetMemo() const { return GetDirect(hMemo).AsString(); }
void TZirJournalHead::SetMemo(const std::string& v) { SetDirect(hMemo, platform::Variant(v)); }

// ---------------------------------------------------------------------------

TZirJournalItems::TZirJournalItems(TZirJournal& journal)
    : TZirJournalTable(journal, kItemKind, kItemFields, static_cast<int>(std::size(kItemFields))) {}

void TZirJournalItems::SetCheck(int32_t v) { SetGuarded(iCheck, platform::Variant(v)); }
void TZirJournalItems::SetType(int32_t v) { SetGuarded(iType, platform::Variant(v)); }
void TZirJournalItems::SetCode(const std::string& v) { SetGuarded(iCode, platform::Variant(v)); }
void TZirJournalItems::SetBarcode(const std::string& v) { SetLenient(iBarcode, platform::Variant(v)); }
void TZirJournalItems::SetPrice(double v) { SetGuarded(iPrice, Number(v)); }
double TZirJournalItems::GetQuantity() const { return GetGuarded(iQuantity).AsFloat(); }
void TZirJournalItems::SetQuantity(double v) { SetGuarded(iQuantity, Number(v)); }
void TZirJournalItems::SetPriceList(int32_t v) { SetGuarded(iPriceList, platform::Variant(v)); }
void TZirJournalItems::SetDiscPcnt(double v) { SetGuarded(iDiscPcnt, Number(v)); }
void TZirJournalItems::SetDiscPrice(double v) { SetGuarded(iDiscPrice, Number(v)); }
void TZirJournalItems::SetTaxNumber(int32_t v) { SetGuarded(iTaxNumber, platform::Variant(v)); }
void TZirJournalItems::SetTaxPcnt(double v) { SetGuarded(iTaxPcnt, Number(v)); }
void TZirJournalItems::SetDepart(int32_t v) { SetGuarded(iDepart, platform::Variant(v)); }
double TZirJournalItems::GetSumm() const { return GetGuarded(iSumm).AsFloat(); }
void TZirJournalItems::SetSumm(double v) { SetGuarded(iSumm, Number(v)); }
void TZirJournalItems::SetDiscSumm(double v) { SetLenient(iDiscSumm, Number(v)); }
int32_t TZirJournalItems::GetFlags() const { return GetLenient(iFlags).AsInteger(); }
void TZirJournalItems::SetFlags(int32_t v) { SetLenient(iFlags, platform::Variant(v)); }
void TZirJournalItems::SetUnitId(int32_t v) { SetLenient(iUnitId, platform::Variant(v)); }
void TZirJournalItems::SetUnitName(const std::string& v) { SetLenient(iUnitName, platform::Variant(v)); }
void TZirJournalItems::SetSumm2(double v) { SetLenient(iSumm2, Number(v)); }
// Valid after the file is opened. GetSended reads leniently, so this is how a caller tells a file
// without the column from a line that is not marked.
bool TZirJournalItems::HasSended() const { return Position(iSended) >= 0; }
bool TZirJournalItems::GetSended() const { return GetLenient(iSended).AsInteger() != 0; }
void TZirJournalItems::SetSended(bool v) { SetGuarded(iSended, platform::Variant(v ? 1 : 0)); }

// ---------------------------------------------------------------------------

TZirJournal::TZirJournal()
    : Head(std::make_unique<TZirJournalHead>(*this)), Items(std::make_unique<TZirJournalItems>(*this)) {}

TZirJournal::~TZirJournal() = default;

void TZirJournal::SetFolder(const std::string& folder) {
    Forget();   // a store left open stays invisible: its heads were never made live
    Head->Open(folder);
    Items->Open(folder);
}

// Records of an earlier store are forgotten before the new one starts. Both tables must be open
// before the orphans are sought, since lines are judged against the heads.
void TZirJournal::OpenShift() {
    Forget();
    Head->OpenIfExists();
    Items->OpenIfExists();
    DropOrphanLines();
}

// Clears only what is remembered in memory; records already in the files keep their state.
void TZirJournal::Forget() {
    pendingHeads_.clear();
    storedLines_.clear();
    failed_ = false;
}

// Lines at the end of the items whose head never became live: a store a
// crash or a power cut stopped after some of its lines. Heads are numbered
// in file order, so they are the lines past the last live head's Id.
void TZirJournal::DropOrphanLines() {
    platform::dbf::Table& head = Head->Table();
    platform::dbf::Table& items = Items->Table();
    if (!head.Active() || !items.Active()) return;
    head.WaitForLater();   // a table kept open sees a store's heads late
    const int idField = head.FieldIndex("Id");
    const int checkIdField = items.FieldIndex("CheckId");
    // Without both columns lines cannot be matched to heads, so the files are left as they are.
    if (idField < 0 || checkIdField < 0) return;
    head.Last();
    // With no live head the limit is 0, and every trailing line with a positive CheckId counts as
    // an orphan.
    const int64_t lastLive = head.RecNo() == 0 ? 0 : head.Get(idField).AsInt64();
    std::vector<uint32_t> orphans;
    items.Last();
    // Walks back from the end and stops at the first line that belongs to a live head or has no
    // CheckId. With a last live head of 41 and lines for 41, 41, 42, 42, the last two are
    // collected.
    while (items.RecNo() != 0) {
        const platform::Variant checkId = items.Get(checkIdField);
        if (checkId.IsNull() || checkId.AsInt64() <= lastLive) break;
        orphans.push_back(items.RecNo());
        items.Prior();
        // Stepping back from the first record does not move off it, so without this test the loop
        // would not end.
        if (items.Bof()) break;
    }
    if (orphans.empty()) return;
    // Marking waits until the walk is over, so that it does not change the records being stepped
    // through.
    for (uint32_t rec : orphans) items.SetDeleted(rec, true);
    items.Flush();
    ProgramLogs().WriteErrorLog("CheckItems",
                                std::to_string(orphans.size()) + " lines of a receipt that was never stored whole "
                                "were marked deleted", LogError, items.FilePath());
}

// Waits for the disk, and a failure while flushing is thrown to the caller.
void TZirJournal::CloseShift() { Finish(nullptr); }

// The pointer is set even when the function itself is empty, so Finish still takes the deferred
// path and merely has nobody to tell.
void TZirJournal::CloseShiftLater(std::function<void(bool onDisk)> onDisk) { Finish(&onDisk); }

void TZirJournal::Finish(std::function<void(bool)>* onDisk) {
    // The failed Post has already thrown to its caller, so here the store is only taken back and,
    // if someone asked, reported as not on disk.
    if (failed_) {
        AbandonShift();
        if (onDisk && *onDisk) (*onDisk)(false);
        return;
    }
    // The lines reach the disk before any head that makes them count, and
    // the heads before the store returns (or before `onDisk` hears of it).
    // The tables are closed even when that fails, and the failure is
    // reported.
    std::exception_ptr failure;
    // Declared outside the try block because the deferred job takes them over after the tables are
    // closed. One left empty means there is nothing to do for that step.
    std::function<bool()> flushItems, liveHeads, flushHeads;
    try {
        // A record never posted is not part of the store (closing drops it).
        if (Head->IsActive()) Head->Table().Cancel();
        if (Items->IsActive()) Items->Table().Cancel();
        if (onDisk) {
            // Nobody waits for the disk here: the worker forces the lines,
            // and only then makes the heads live and forces them. Until it
            // has, every open of the heads' file waits for it, so no reader
            // (nor the next store, which would take these lines for a torn
            // store's) finds the lines without their heads.
            if (Items->IsActive()) flushItems = Items->Table().FlushLater();
            if (Head->IsActive()) {
                // Without new heads there may still be changed ones, so the file is flushed
                // anyway.
                if (pendingHeads_.empty())
                    flushHeads = Head->Table().FlushLater();
                else
                    liveHeads = Head->Table().MakeLiveLater(pendingHeads_);
            }
        } else {
            if (Items->IsActive()) Items->Table().Flush();
            if (Head->IsActive() && !pendingHeads_.empty()) {
                // The engine puts the heads' memo texts on disk before the
                // first of them becomes live.
                platform::dbf::Table& head = Head->Table();
                // Clearing the deleted mark is what makes a receipt count, so it must stay after
                // the flush of the lines above.
                for (uint32_t rec : pendingHeads_) head.SetDeleted(rec, false);
            }
            if (Head->IsActive()) Head->Table().Flush();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    Forget();
    Head->Close();
    Items->Close();
    // Thrown before the job is queued, so in this case onDisk is not called and the exception is
    // the only report.
    if (failure) std::rethrow_exception(failure);
    if (!onDisk) return;
    // Everything is moved into the job, because it may run after this call has returned and its
    // locals are gone.
    DoLater([items = std::move(flushItems), live = std::move(liveHeads), heads = std::move(flushHeads),
             then = std::move(*onDisk)]() mutable {
        // A missing step counts as done; a failed one keeps the later ones from running.
        bool synced = !items || items();
        // Lines that did not reach the disk leave their heads deleted: the
        // next store drops the lines, and the waiting file brings the
        // receipt back at the next start.
        if (synced && live) synced = live();
        // Releases the function and what it holds before the callback runs, whether or not it was
        // called.
        live = nullptr;
        if (synced && heads) synced = heads();
        if (then) then(synced);
    });
}

// Takes a failed store back. Errors are logged and not thrown, so the tables below are closed in
// either case.
void TZirJournal::AbandonShift() {
    // The pending heads stay deleted; the lines follow them.
    try {
        if (Items->IsActive()) {
            platform::dbf::Table& items = Items->Table();
            items.Cancel();
            // The lines were posted live, so each has to be marked deleted by its record number.
            for (uint32_t rec : storedLines_) items.SetDeleted(rec, true);
            items.Flush();
        }
        if (Head->IsActive()) {
            Head->Table().Cancel();
            Head->Table().Flush();
        }
    } catch (const std::exception& e) {
        // What could not be marked is dropped at the next OpenShift.
        ProgramLogs().WriteErrorLog("CheckItems", e.what(), LogError, "");
    }
    Forget();
    Head->Close();
    Items->Close();
}

// Opens a named journal instead of the current shift's. The name should come without an extension,
// so that each table adds its own. Both opens are tried even if the first fails, and orphan lines
// are not dropped here.
bool TZirJournal::OpenFile(const std::string& name) {
    Forget();
    const bool head = Head->OpenFile(name);
    const bool items = Items->OpenFile(name);
    return head && items;
}

// The name is asked for anew at each call, which is how the tables notice that the shift has
// changed.
std::string TZirJournal::ShiftName() const {
    if (!shiftSource_) throw platform::Exception(MessageText("NoFiskmod"));
    return shiftSource_();
}
