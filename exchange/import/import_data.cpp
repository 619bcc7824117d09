/*
 * Receives an archive from the back office, unpacks it and applies its records to a set of tables
 * in the exchange folder, which then replace the live ones. The file is read in passes: one counts
 * the lines, and three apply records in the order of their dependencies, so goods find their taxes
 * and barcodes find their goods. Each importer returns at once unless the current pass is its own.
 * Fields are converted before a row is begun, and a failing line is reported and skipped while the
 * run goes on. Customers and stock rests are the exception to the table swap: they are written
 * straight into live tables. The full exchange follows the import with the press files and the
 * export.
 */
#include "exchange/import/import_data.h"

#include <unistd.h>

#include <cmath>
#include <map>
#include <unordered_map>
#include <cstdio>
#include <fstream>

#include "base/common/helpers.h"
#include "data/access/data_access.h"
#include "data/table_replace.h"
#include "platform/dbf/bulk_append.h"
#include "platform/dbf/lookup_file.h"
#include "exchange/archive/compress.h"
#include "exchange/archive/refused_archives.h"
#include "exchange/threads/exchange_threads.h"
#include "exchange/transport/ftp.h"
#include "platform/base/exception.h"
#include "platform/datetime/datetime.h"
#include "platform/format/format.h"
#include "platform/numbers/numbers.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"

using exchangefile::NextSemicolonField;
using exchangefile::NextTabField;
using platform::Variant;
using platform::dbf::State;
using platform::dbf::Table;

namespace {

// The position in this list is the table's index: TableAt(itCode) must find "code.dbf". A new
// table needs its entry at the place its it… constant names, and the array is sized by itCount.
const ImportTableDefinition* Definitions() {
    static const ImportTableDefinition defs[itCount] = {
        {"unit.dbf", FindImportLayout("unit.dbf")},
        {"tax.dbf", FindImportLayout("tax.dbf")},
        {"barcode.dbf", FindImportLayout("barcode.dbf")},
        {"supplier.dbf", FindImportLayout("supplier.dbf")},
        {"sman.dbf", FindImportLayout("sman.dbf")},
        {"code.dbf", FindImportLayout("code.dbf")},
        {"addcode.dbf", FindImportLayout("addcode.dbf")},
        {"card.dbf", FindImportLayout("card.dbf")},
        {"depart.dbf", FindImportLayout("depart.dbf")},
        {"action.dbf", FindImportLayout("action.dbf")},
        {"group.dbf", FindImportLayout("group.dbf")},
        {"goodgroup.dbf", FindImportLayout("goodgroup.dbf")},
        {"rules.dbf", FindImportLayout("rules.dbf")},
        {"rulesitems.dbf", FindImportLayout("rulesitems.dbf")},
        {"politics.dbf", FindImportLayout("politics.dbf")},
        {"politems.dbf", FindImportLayout("politems.dbf")},
        {"tavrin.dbf", FindImportLayout("tavrin.dbf")},
        {"subclients.dbf", FindImportLayout("subclients.dbf")},
        {"subcode.dbf", FindImportLayout("subcode.dbf")},
        {"bonusitems.dbf", FindImportLayout("bonusitems.dbf")},
        {"bonusgroup.dbf", FindImportLayout("bonusgroup.dbf")},
        {"bonusrules.dbf", FindImportLayout("bonusrules.dbf")},
        {"bonususe.dbf", FindImportLayout("bonususe.dbf")},
        {"bonusclients.dbf", FindImportLayout("bonusclients.dbf")},
    };
    return defs;
}

// The pass in which each record type is applied (0: not an import record).
int PassOf(int type) {
    // Must agree with the `Pass` test inside each importer. DispatchRecord sees every line three
    // times and counts a record only in the pass named here, so a type listed under the wrong pass
    // would be counted without having been applied in it.
    switch (type) {
    case 85: case 86: case 87: case 88: case 89: case 90: case 92: case 93: case 94: case 95: case 96: case 97:
    case 101: case 102: case 103: case 104: case 105: case 106: case 107:
        return 1;
    case 80: case 81: case 91: case 98: case 99:
        // These build on pass 1: own department on departments, goods on taxes and suppliers,
        // cashier cards on cashiers, policy items on rules.
        return 2;
    case 82: case 83: case 84:
        // Barcodes, additional codes and department prices look up goods, which pass 2 has
        // written.
        return 3;
    default:
        return 0;
    }
}

// A row being written: cancelled unless posted, so a line that fails half
// way leaves nothing behind.
class PendingRow {
public:
    PendingRow(Table& table, TColumnCache& columns) : table_(table), columns_(columns) {}
    ~PendingRow() {
        // After Post the table is no longer inserting or editing, so this acts only when an
        // exception or an early return left the row unfinished.
        if (table_.Active() && (table_.state() == State::Insert || table_.state() == State::Edit)) table_.Cancel();
    }
    void Append() { table_.Append(); }
    void Edit() { table_.Edit(); }
    // Edits the found row or appends one.
    void EditOrAppend(bool found) { found ? table_.Edit() : table_.Append(); }
    // The importers name their columns by literals: each is looked up once.
    void Set(const char* field, const Variant& value) {
        // The key holds the address of the table and of the literal, not the text. Equal names
        // from two literals merely get two entries, but a table destroyed and replaced could reuse
        // its address: ForgetTables must empty the cache whenever the set of tables changes.
        auto key = std::make_pair(static_cast<const Table*>(&table_), field);
        auto it = columns_.find(key);
        if (it == columns_.end()) it = columns_.emplace(key, table_.FieldByName(field)).first;
        table_.Set(it->second, value);
    }
    void Post() { table_.Post(); }

private:
    Table& table_;
    TColumnCache& columns_;
};

// A row appended in bulk to a table this run fills alone.
class BulkRow {
public:
    // The constructor begins the row and Post commits it; it offers the same Set and Post as
    // PendingRow, so one piece of code can fill either.
    BulkRow(platform::dbf::BulkAppender& table, std::map<const char*, int>& columns) : table_(table), columns_(columns) {
        table_.Begin();
    }
    void Set(const char* field, const Variant& value) {
        auto it = columns_.find(field);
        if (it == columns_.end()) it = columns_.emplace(field, table_.FieldByName(field)).first;
        table_.Set(it->second, value);
    }
    void Post() { table_.Commit(); }

private:
    platform::dbf::BulkAppender& table_;
    std::map<const char*, int>& columns_;
};

std::string Text(std::string_view field) { return std::string(field); }

// Cashier codes and data are stored hex-encoded. A search by cashier code must encode its key the
// same way.
std::string CodeText(std::string_view text) { return HexEncodeText(text); }

// Flag fields: a field sets its bit when it is not empty and reads as 0.
bool FlagSet(std::string_view field) { return !field.empty() && exchangefile::ToInteger(field) == 0; }

// The Latvian message of a failed FTP receive, in the program's code page.
std::string FtpReceiveText() { return platform::Utf8ToCp1257("Kļūda savienošanā ar FTP serveri."); }

}  // namespace

const std::vector<ImportTableDefinition>& ImportTableDefinitions() {
    static const std::vector<ImportTableDefinition> list(Definitions(), Definitions() + itCount);
    return list;
}

// Builds an empty table from its layout and opens it for this run alone. With a live folder given,
// the new memo file is seeded from the live table's, which has to happen between creating the
// table and opening it.
void TTableItem::Create(const std::string& folder, const std::string& liveFolder) {
    table_.Close();
    table_.SetDatabaseName(folder);
    table_.SetTableName(definition_->fileName);
    DefineTableFields(table_, definition_->layout->fields, definition_->layout->count);
    table_.CreateTable();
    if (!liveFolder.empty()) {
        const std::string live = platform::ResolveCase(PathJoin(liveFolder, definition_->fileName));
        if (platform::FileExists(live)) SeedMemoFile(live, table_.FilePath());
    }
    table_.SetExclusive(true);
    table_.Open();
}

// Opens a table file already in the folder, such as a copy of the live one, and keeps its rows.
void TTableItem::OpenExisting(const std::string& folder) {
    table_.Close();
    table_.SetDatabaseName(folder);
    table_.SetTableName(definition_->fileName);
    table_.SetExclusive(true);
    table_.Open();
}

// --- the object --------------------------------------------------------------

TImportData::TImportData(TExchangeHost& exchange, TImportHost& host) : exchange_(exchange), host_(host) {}

TImportData::~TImportData() = default;

// The checked access throws when the tables have not been created or were already cleared.
Table& TImportData::TableAt(int index) { return TableItems.at(static_cast<size_t>(index))->Table(); }

std::string TImportData::ExchangeFolderPath() const {
    std::string folder = exchange_.ExchangeFolder();
    // The paths below are made by plain joining, so the folder must end in exactly one added '/'
    // when it has none.
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string TImportData::ImportFilePath() const { return ExchangeFolderPath() + host_.ImportFileName(); }
std::string TImportData::ExportFilePath() const { return ExchangeFolderPath() + exchange_.ExportFileName(); }
std::string TImportData::ReceivedArchivePath() const { return ExchangeFolderPath() + host_.ReceivedArchiveName(); }
std::string TImportData::PressNotesPath() const { return ExchangeFolderPath() + "temp.out"; }
std::string TImportData::UpdateFilePath() const { return ExchangeFolderPath() + host_.UpdateFileName(); }

// The name is matched to the file's real case first. The result is ignored: a file that is not
// there is no error.
void TImportData::DeleteFile(const std::string& path) { std::remove(platform::ResolveCase(path).c_str()); }

void TImportData::ReportBadLine(const char* source, int line, const std::string& message) {
    // Counts the line, logs it and shows it in the progress window when there is one. It does not
    // throw, so the caller goes on with the next line.
    ++BadLines;
    host_.LogError(std::string(source) + std::to_string(line), message);
    if (Progress) {
        std::string text;
        // The message pattern comes from the host and may not fit the arguments; a plain text then
        // replaces it, so a bad pattern cannot stop the import.
        try {
            text = platform::Format(host_.MessageText("ImportError"), {line, message});
        } catch (const std::exception&) {
            text = "line " + std::to_string(line) + ": " + message;
        }
        Progress->AddMessage(text);
    }
}

// --- the full exchange -------------------------------------------------------

void TImportData::Exchange() {
    // This function owns the window and `Progress` only points to it. The pointer is set to null
    // before the window is destroyed, on the normal path and in the catch block, as other methods
    // test it before use.
    std::unique_ptr<TImportProgress> progress = host_.CreateProgress();
    Progress = progress.get();
    if (Progress)
        for (const char* key : {"ExchangeStepReceiveFromServer", "ExchangeStepImport", "ExchangeStepImportCopyFiles",
                                "ExchangeStepExportJournal", "ExchangeStepExportDocuments"})
            Progress->AddStep(host_.MessageText(key));
    try {
        Import();
        ImportPS();
        TZirDataAccess* data = host_.DataAccess();
        // Asked after the import, which closes and reopens the live tables: the export runs only
        // if the goods table is open again.
        if (data && data->IsCodeBaseOpen()) {
            ExportPSStatus();
            host_.Export(*this, 1);
        }
    } catch (const platform::Exception& e) {
        // The window goes away first, then the error is shown, then the refused archives that were
        // collected before the failure.
        Progress = nullptr;
        progress.reset();
        host_.ShowInfo(e.what());
        ShowRefusals();
        return;
    }
    Progress = nullptr;
    progress.reset();
    ShowRefusals();
}

void TImportData::ShowRefusals() {
    // The progress window is gone by now: the cashier is told once more.
    std::string text;
    for (const std::string& refusal : Refusals) text += (text.empty() ? "" : "\n") + refusal;
    if (!text.empty()) host_.ShowInfo(text);
}

void TImportData::RefuseReceived(const std::string& archive, const std::string& reason) {
    // The archive moves out of the receive path under a new name, so the next run does not meet it
    // again. The reason goes to the log and the window now, and into Refusals for the final
    // message.
    const std::string name = SetArchiveAside(exchange_.ExchangeFolder(), archive);
    const std::string text = "The archive " + name + " was refused and set aside: " + reason;
    host_.LogError("ReceiveCAB", text);
    if (Progress) Progress->AddMessage(text);
    host_.ClearImportRunning();
    Refusals.push_back(text);
}

// Leaves the content of the received archive in the exchange folder under `targetName`. Any error
// on the way sets the archive aside and returns normally, so a caller learns of it only by the
// target file being absent or old.
void TImportData::UnpackReceived(const std::string& targetName) {
    const std::string archive = platform::ResolveCase(ReceivedArchivePath());
    // No archive came: nothing to unpack, and no failure.
    if (host_.ReceivedArchiveName().empty() || !platform::FileExists(archive)) return;
    TCompress compress(exchange_.ArchiveKind(), exchange_.ExchangeFolder());
    compress.SetArchiveName(archive);
    try {
        compress.Open();
        if (!compress.OpenError().empty()) throw platform::Exception("Cannot open " + archive + ": " + compress.OpenError());
        if (compress.Contents().size() == 1) {
            const std::string target = ExchangeFolderPath() + targetName;
            // Asked before extracting; afterwards the file would exist in any case.
            const bool leftover = platform::FileExists(platform::ResolveCase(target));
            compress.SetTargetFolder(exchange_.ExchangeFolder());
            compress.ExtractAll();
            const std::string& entry = compress.FirstEntryName();
            // The entry keeps its own name when extracted, so it is renamed to the name the
            // importer opens. rename replaces an existing target in one step.
            if (!entry.empty() && entry != targetName) {
                // The newly received file wins over one left by an earlier run.
                if (std::rename((ExchangeFolderPath() + entry).c_str(), target.c_str()) != 0)
                    host_.LogError("ReceiveCAB", "cannot rename " + entry + " to " + targetName);
            }
            if (leftover) host_.LogError("ReceiveCAB", "the file " + targetName + " left by an earlier run was replaced by the received one");
        }
    } catch (const std::exception& e) {
        // A broken archive is nothing to import, and must not block every
        // later run: it is set aside and the run goes on.
        RefuseReceived(archive, e.what());
        return;
    }
    // Reached only when nothing was thrown; a refused archive has been moved by then and must not
    // be deleted here.
    std::remove(archive.c_str());
    ForgetArchiveOrigin(archive);
}

void TImportData::Receive(bool withProgress) {
    // Stays null for callers without a window, even if `Progress` is set.
    TImportProgress* progress = withProgress ? Progress : nullptr;
    if (progress) progress->SetProgress(0, 0);
    try {
        // An FTP failure ends the run with the translated message. Any other failure is logged,
        // and the run goes on to unpack whatever archive is already in the folder.
        host_.ReceiveAll();
    } catch (const ExceptionFtp&) {
        throw platform::Exception(FtpReceiveText());
    } catch (const std::exception& e) {
        if (progress) progress->AddMessage(e.what());
        host_.LogError("ReceiveCAB", e.what());
        host_.ClearImportRunning();
    }
    UnpackReceived(host_.ImportFileName());
}

// --- archive numbers ---------------------------------------------------------

int TImportData::NextArchiveNumber(const std::string& folder, const std::string& prefix, const std::string& extension) {
    // Finds the highest number among names made of prefix, number and extension, and returns the
    // next: with prefix "ABC", "ABC00012.zip" loses its extension and prefix, leaves 12 and gives
    // 13. A name without a valid number counts as 0; a missing folder or no match gives 1.
    int highest = 0;
    bool any = false;
    const std::string resolved = platform::ResolveCase(folder);
    if (!platform::DirectoryExists(resolved)) return 1;
    platform::ForEachFileName(resolved, prefix + "*" + extension, [&](const std::string& name) {
        std::string base = name;
        const size_t dot = base.rfind('.');
        if (!extension.empty() && dot != std::string::npos) base.resize(dot);
        const std::string number = base.size() > prefix.size() ? base.substr(prefix.size()) : std::string();
        const int n = platform::StrToIntDef(number, 0);
        if (!any || n > highest) highest = n;
        any = true;
        return true;
    });
    return any ? highest + 1 : 1;
}

std::string TImportData::ArchiveNumberPath() const { return exchange_.ProgramPath("ArchiveNumber.txt"); }

std::string TImportData::ExchangeArchiveName() {
    // Takes the largest candidate from three places: archives waiting to be sent, archives already
    // stored, and the number file. With 7, 12 and 15 as their highest numbers the candidates are
    // 8, 13 and 16, and 16 is used.
    const int kind = exchange_.ArchiveKind();
    const std::string extension = kind == 0 ? ".cab" : kind == 1 ? ".zip" : "";
    const std::string prefix = exchange_.SystemCode3();
    int next = NextArchiveNumber(exchange_.SendFolder(), prefix, extension);
    next = std::max(next, NextArchiveNumber(exchange_.ArchiveFolder(), prefix, extension));
    {
        std::ifstream in(ArchiveNumberPath());
        int stored = 0;
        // The stored number was handed out before, so it counts even if its archive is in neither
        // folder. A missing or unreadable file leaves the number found in the folders.
        if (in >> stored && stored >= next) next = stored + 1;
    }
    // Remembered before the name is used: a gap is harmless, a repeat is not.
    const std::string path = ArchiveNumberPath();
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << next << "\n";
        out.flush();
        // Flushed and tested before the copy, so a full disk raises here and the old number file
        // stays as it was. Without a stored number no name is returned.
        if (!out) throw platform::Exception(path + ": cannot store the archive number");
    }
    CopyFileAtomically(temp, path);
    std::remove(temp.c_str());
    return PathJoin(exchange_.SendFolder(), prefix + ZeroPadNumber(next, 5) + extension);
}

// --- the import --------------------------------------------------------------

void TImportData::ScanIncrementalMarker(exchangefile::TLineReader& reader) {
    // Looks for a record of type 100 anywhere in the file. This must come before the tables are
    // prepared, since it decides between empty tables and copies of the live ones. The scan does
    // not stop at the marker: it also reports every line whose type cannot be read, which
    // DispatchRecord later passes over silently.
    reader.Rewind();
    std::string line;
    for (;;) {
        const auto result = reader.Next(line);
        if (result == exchangefile::TLineReader::End) break;
        // Not reported here, because pass 1 of the import does it.
        if (result == exchangefile::TLineReader::TooLong) continue;
        try {
            std::string_view rest = line;
            if (exchangefile::ToInteger(NextTabField(rest)) == 100) Incremental = true;
        } catch (const std::exception& e) {
            ReportBadLine("TImportData::Import search edit/append attribute at line ", reader.LineNumber(), e.what());
        }
    }
}

void TImportData::CreateImportTables() {
    TableItems.clear();
    // The caches hold addresses and values of the tables just destroyed.
    ForgetTables();
    TZirDataAccess* data = host_.DataAccess();
    const std::string live = data ? data->DataFolder : std::string();
    for (const ImportTableDefinition& def : ImportTableDefinitions()) {
        auto item = std::make_unique<TTableItem>(def);
        // The tables start empty, which is what makes a full import drop rows the back office no
        // longer sends.
        item->Create(exchange_.ExchangeFolder(), live);
        TableItems.push_back(std::move(item));
    }
}

// An incremental import starts from the present state: each live table is copied with its rows,
// and the records then change the copies.
void TImportData::CopyLiveTablesIn() {
    TZirDataAccess* data = host_.DataAccess();
    if (!data) throw platform::Exception("The local tables are not available for the import");
    TableItems.clear();
    ForgetTables();
    // The live tables are closed while their files are copied, and reopened on the failure path as
    // well, so the cash desk does not stay without them.
    data->CloseImportTables();
    try {
        const std::string folder = exchange_.ExchangeFolder();
        for (const ImportTableDefinition& def : ImportTableDefinitions()) {
            auto item = std::make_unique<TTableItem>(def);
            // A copy left by an earlier import must never stand in for the live table.
            DeleteFile(PathJoin(folder, def.fileName));
            DeleteFile(platform::ChangeFileExt(PathJoin(folder, def.fileName), ".dbt"));
            const std::string live = platform::ResolveCase(PathJoin(data->DataFolder, def.fileName));
            if (platform::FileExists(live)) {
                // With its memo file, which then holds every live block.
                CopyTableFiles(live, PathJoin(folder, def.fileName));
                item->OpenExisting(folder);
            } else {
                // A table that does not exist live yet starts empty; there is no memo file to seed
                // it from.
                item->Create(folder, {});
            }
            TableItems.push_back(std::move(item));
        }
    } catch (...) {
        data->ReopenImportTables();
        throw;
    }
    data->ReopenImportTables();
}

void TImportData::ReplaceLiveTables() {
    TZirDataAccess* data = host_.DataAccess();
    std::string failures;
    // A failure on one table does not stop the others: messages are collected and thrown together
    // after the loop, when every table that could be moved has been. The caller must therefore
    // expect a partly replaced set after an exception.
    for (int i = static_cast<int>(TableItems.size()) - 1; i >= 0; --i) {
        TTableItem& item = *TableItems[static_cast<size_t>(i)];
        const std::string source = item.Table().FilePath();
        // The goods and barcode lookups go with their new tables, so the
        // first scan after the import finds its goods at once.
        const char* key = i == itCode ? "Code" : i == itBarcode ? "Barcode" : nullptr;
        std::string lookup;
        if (key) {
            try {
                // Needs the table still open. A failure is only logged, since the lookup file is a
                // help for speed and the goods data does not depend on it.
                if (item.Table().SaveLookup(key)) lookup = platform::dbf::LookupFilePath(source, {key});
            } catch (const std::exception& e) {
                host_.LogError("TImportData::ImportCopyFiles", e.what());
            }
        }
        // Closed before its file is moved, and also when the table is skipped below, so no handle
        // stays on the exchange folder's copy.
        item.Table().Close();
        // An incremental import changes goods and barcodes only; the other
        // live tables stay exactly as they are.
        if (Incremental && i != itCode && i != itBarcode) continue;
        try {
            MoveTableFile(source, data->DataFolder, item.Definition().fileName);
            // A lookup file that cannot follow is written again at the next start.
            if (!lookup.empty()) {
                const std::string live = platform::ResolveCase(PathJoin(data->DataFolder, item.Definition().fileName));
                // The lookup file is named after its table file, so it takes the live table's
                // name. If it cannot be moved it is removed from the exchange folder.
                if (::rename(lookup.c_str(), platform::dbf::LookupFilePath(live, {key}).c_str()) != 0)
                    ::unlink(lookup.c_str());
            }
        } catch (const std::exception& e) {
            host_.LogError("TImportData::ImportCopyFiles", e.what());
            if (!failures.empty()) failures += "; ";
            failures += e.what();
        }
    }
    if (!failures.empty()) throw platform::Exception(failures);
}

// Closes the table and writes to its file directly. Until EndBulk the table cannot be searched
// through TableAt, so this suits only a pass in which no other record needs it.
void TImportData::BeginBulk(int index) {
    Table& table = TableAt(index);
    const std::string path = table.FilePath();
    table.Close();
    bulk_ = std::make_unique<platform::dbf::BulkAppender>(path);
    bulkTable_ = index;
    // Column numbers belong to one table; those of the goods would be wrong for the barcodes.
    bulkColumns_.clear();
}

void TImportData::EndBulk() {
    // Called after every pass, also after those that used no bulk writer.
    if (!bulk_) return;
    // Finish completes the file before the table is opened on it again. After pass 2 this is what
    // lets pass 3 search the goods.
    bulk_->Finish();
    bulk_.reset();
    Table& table = TableAt(bulkTable_);
    bulkTable_ = -1;
    table.SetExclusive(true);
    table.Open();
}

void TImportData::ForgetTables() {
    Columns.clear();
    taxCacheTable_ = nullptr;
    // -1 equals no pass, so the next goods record fills both caches again.
    taxCachePass_ = supplierCachePass_ = -1;
}

void TImportData::ImportCopyFiles() {
    TZirDataAccess* data = host_.DataAccess();
    if (!data) throw platform::Exception("The local tables are not available for the import");
    if (Progress) Progress->SetProgress(2, 0);
    // The live tables stay closed just for the replacement. They are reopened before an error is
    // passed on, so the program works on with whichever files are in place.
    data->CloseImportTables();
    try {
        ReplaceLiveTables();
    } catch (...) {
        data->ReopenImportTables();
        throw;
    }
    data->ReopenImportTables();
    // Tables opened on demand by their look-ups would go on reading the file
    // they opened before the import: their next look-up opens the new one.
    data->Depart->Close();
    data->Supp->Close();
    data->TavrinDkOffline->Close();
}

void TImportData::Import() {
    // Receiving may raise on an FTP failure; otherwise it may still leave no file. Then there is
    // nothing to import and the method returns without touching a table, so the rest of the
    // exchange can go on.
    Receive(true);
    exchangefile::TLineReader reader;
    if (!reader.Open(ImportFilePath())) return;
    ScanIncrementalMarker(reader);

    TZirDataAccess* data = host_.DataAccess();
    // Rests and Customer are the live tables the importers write directly. They are opened before
    // the passes and closed on both ways out, by this one function.
    auto closeLive = [data] {
        if (!data) return;
        data->Rests->Close();
        data->Customer->Close();
    };
    if (data) {
        data->Rests->OpenIfExists();
        data->Customer->OpenIfExists();
    }
    try {
        if (Incremental)
            CopyLiveTablesIn();
        else
            CreateImportTables();

        OwnDepartmentId = 0;
        RecordsImported = 0;
        BadLines = 0;
        int64_t lines = 0;
        int64_t done = 0;
        int64_t shownPercent = -1;
        std::string line;
        // Pass 0 counts the lines for the progress display; passes 1 to 3 each read the whole file
        // again from the start.
        for (Pass = 0; Pass <= 3; ++Pass) {
            // A full import fills the goods in pass 2 and the barcodes in
            // pass 3 by appending alone: in large writes, not one per row.
            if (!Incremental && Pass == 2) BeginBulk(itCode);
            if (!Incremental && Pass == 3) BeginBulk(itBarcode);
            reader.Rewind();
            for (;;) {
                const auto result = reader.Next(line);
                if (result == exchangefile::TLineReader::End) break;
                if (Pass == 0) {
                    ++lines;
                    continue;
                }
                ++done;
                // The window shows whole percents: it hears of each one once,
                // not of every line.
                if (Progress && lines > 0) {
                    // Three passes go over the same lines, so the whole is 3 * lines: with 200
                    // lines, 150 lines done are 150 * 100 / 600 = 25 percent.
                    const int64_t percent = done * 100 / (3 * lines);
                    if (percent != shownPercent) {
                        shownPercent = percent;
                        Progress->SetProgress(1, static_cast<double>(done) / (3.0 * lines));
                    }
                }
                if (result == exchangefile::TLineReader::TooLong) {
                    // Reported once, not in every pass.
                    if (Pass == 1)
                        ReportBadLine("TImportData::Import at line ", reader.LineNumber(),
                                      "the line is longer than " + std::to_string(exchangefile::kMaxLineLength) +
                                          " characters");
                    continue;
                }
                try {
                    // The catch belongs to one line, so a bad record costs only itself. It runs
                    // again in the next pass, where an importer with another pass returns before
                    // it reads any field.
                    DispatchRecord(line);
                } catch (const std::exception& e) {
                    ReportBadLine("TImportData::Import at line ", reader.LineNumber(), e.what());
                }
            }
            // Ends the bulk writing inside the loop, so the table is open again before the next
            // pass or the replacement of the live tables.
            EndBulk();
        }
        // Counts records applied without an exception. A file whose lines were all refused or of
        // unknown types ends here like an empty one.
        if (RecordsImported == 0) {
            // An empty or unreadable file must not empty the live tables.
            const std::string text = "The import file holds no record: the tables were kept";
            host_.LogError("TImportData::Import", text);
            if (Progress) Progress->AddMessage(text);
            TableItems.clear();
        } else {
            ImportCopyFiles();
        }
    } catch (...) {
        closeLive();
        throw;
    }
    closeLive();
    reader.Close();
    // Deleted only when no exception was thrown; after a failure the file stays in the folder.
    DeleteFile(ImportFilePath());
}

void TImportData::DispatchRecord(std::string_view line) {
    // Cuts off the record type and hands the remaining fields on. It is called for each line in
    // passes 1 to 3, and the importers decide by `Pass` whether to act.
    std::string_view rest = line;
    int type = 0;
    try {
        type = exchangefile::ToInteger(NextTabField(rest));
    } catch (const platform::EConvertError&) {
        return;   // no record type at all; the marker scan has reported the line once
    }
    // An incremental file changes goods and barcodes alone, in line with ReplaceLiveTables, which
    // moves only those two; other record types are ignored and not counted.
    if (Incremental) {
        if (type == 81) ImportCodeRecord(rest);
        else if (type == 82) ImportBarcodeRecord(rest);
        else return;
        if (PassOf(type) == Pass) ++RecordsImported;
        return;
    }
    switch (type) {
    case 80: ImportOwnDepartRecord(rest); break;
    case 81: ImportCodeRecord(rest); break;
    case 82: ImportBarcodeRecord(rest); break;
    case 83: ImportAddCodeRecord(rest); break;
    case 84: ImportPriceRecord(rest); break;
    case 85: ImportUnitRecord(rest); break;
    case 86: ImportTaxRecord(rest); break;
    case 87: ImportDepartRecord(rest); break;
    case 88: ImportSupplierRecord(rest); break;
    case 89: ImportSmanRecord(rest); break;
    case 90: ImportCardRecord(rest); break;
    case 91: ImportSmanCardRecord(rest); break;
    case 92: ImportCustomerRecord(rest); break;
    case 93: ImportActionRecord(rest); break;
    case 94: ImportGroupRecord(rest); break;
    case 95: ImportGoodGroupRecord(rest); break;
    case 96: ImportRuleRecord(rest); break;
    case 97: ImportRuleItemRecord(rest); break;
    case 98: ImportPolicyRecord(rest); break;
    case 99: ImportPolicyItemRecord(rest); break;
    case 101: ImportSubclientRecord(rest); break;
    case 102: ImportTavrinRecord(rest); break;
    case 103: ImportSubCodeRecord(rest); break;
    case 104: ImportBonusItemRecord(rest); break;
    case 105: ImportBonusGroupRecord(rest); break;
    case 106: ImportBonusRuleRecord(rest); break;
    case 107: ImportBonusUseRecord(rest); break;
    default: return;
    }
    // Not reached when the importer threw, so a refused record is not counted. A record its
    // importer chose to skip, such as a price of another department, does count.
    if (PassOf(type) == Pass) ++RecordsImported;
}

// --- goods records -----------------------------------------------------------

void TImportData::ImportUnitRecord(std::string_view rest) {
    if (Pass != 1) return;
    const int32_t id = exchangefile::ToInteger(NextTabField(rest));
    const std::string name = Text(NextTabField(rest));
    const int32_t dec = exchangefile::ToInteger(NextTabField(rest));
    Table& t = TableAt(itUnit);
    PendingRow row(t, Columns);
    // A repeated id updates its row instead of adding a second; the last record wins.
    row.EditOrAppend(t.Locate("ID", id));
    row.Set("id", id);
    row.Set("name", name);
    row.Set("dec", dec);
    row.Post();
}

void TImportData::ImportTaxRecord(std::string_view rest) {
    if (Pass != 1) return;
    const int32_t id = exchangefile::ToInteger(NextTabField(rest));
    NextTabField(rest);
    // The rate as the back office means it: single precision, then cents.
    const float rate = static_cast<float>(exchangefile::ToNumber(NextTabField(rest)));
    // Rounding removes the noise of single precision: 8.1 is held as about 8.1000004, times 100
    // gives 810.00004, and the result is 810.
    const int64_t cents = std::llround(static_cast<double>(rate) * 100.0);
    // A rate the host reports as missing gets no row, so goods with this tax id later find no
    // entry and keep their tax columns unset.
    if (host_.IsTaxMissing(cents)) return;
    Table& t = TableAt(itTax);
    {
        // The row is posted and its guard ended first: the order is looked up by record number,
        // which the posted row has. The second guard then edits that same current row.
        PendingRow row(t, Columns);
        row.EditOrAppend(t.Locate("ID", id));
        row.Set("id", id);
        row.Set("percent", static_cast<double>(rate));
        row.Post();
    }
    PendingRow row(t, Columns);
    row.Edit();
    row.Set("order", host_.TaxLookup(static_cast<int>(t.RecNo()), cents));
    row.Post();
}

void TImportData::ImportSupplierRecord(std::string_view rest) {
    if (Pass != 1) return;
    const int32_t id = exchangefile::ToInteger(NextTabField(rest));
    const std::string code = Text(NextTabField(rest));
    const std::string name = Text(NextTabField(rest));
    int32_t flags = 0;
    // A field above 0 sets its bit, unlike in goods records, where 0 does. The fields "1", "0",
    // "1" give 1 + 4 = 5. The loop ends with the line or after 32 bits; the unsigned shift keeps
    // bit 31 defined.
    for (int bit = 0; bit < 32 && !rest.empty(); ++bit)
        if (exchangefile::ToInteger(NextTabField(rest)) > 0) flags |= static_cast<int32_t>(1u << bit);
    Table& t = TableAt(itSupplier);
    PendingRow row(t, Columns);
    row.EditOrAppend(t.Locate("ID", id));
    row.Set("id", id);
    row.Set("code", code);
    row.Set("name", name);
    row.Set("flags", flags);
    row.Post();
}

void TImportData::ImportDepartRecord(std::string_view rest) {
    if (Pass != 1) return;
    const int32_t id = exchangefile::ToInteger(NextTabField(rest));
    const std::string number = Text(NextTabField(rest));
    const std::string name = Text(NextTabField(rest));
    const std::string_view priceDepartment = NextTabField(rest);
    const bool own = host_.IsOwnSystem(number);
    // Converted only for the shop's own system, and before the row is begun, so a bad number there
    // leaves no half-written department. For other systems the field is not read as a number.
    const int32_t ownId = own ? exchangefile::ToInteger(priceDepartment) : 0;
    PendingRow row(TableAt(itDepart), Columns);
    row.Append();
    row.Set("id", id);
    row.Set("number", number);
    row.Set("name", name);
    row.Set("self", 0);
    row.Post();
    // Remembered after the row is stored. Pass 3 compares the prices of record 84 with it, and as
    // long as it is 0 no such price is applied.
    if (own) OwnDepartmentId = ownId;
}

void TImportData::ImportOwnDepartRecord(std::string_view rest) {
    if (Pass != 2) return;
    const int32_t system = exchangefile::ToInteger(NextTabField(rest));
    int32_t own = 0;
    if (!platform::TryStrToInt(platform::Trim(exchange_.System()), own))
        throw platform::EConvertError("'" + exchange_.System() + "' is not a valid system number");
    // The record names the department of one system; those of other systems are ignored.
    if (system != own) return;
    NextTabField(rest);
    const int32_t departmentId = exchangefile::ToInteger(NextTabField(rest));
    Table& t = TableAt(itDepart);
    // All departments were added with "self" 0 in pass 1, so marking this one is the only change
    // needed. An unknown department marks nothing.
    if (!t.Locate("ID", departmentId)) return;
    PendingRow row(t, Columns);
    row.Edit();
    row.Set("self", 1);
    row.Post();
}

void TImportData::ImportCodeRecord(std::string_view rest, bool direct) {
    // With `direct` the row goes into DirectTables instead of the import set; supplier name and
    // profile fields are then left out. The caller must still have `Pass` at 2, or nothing
    // happens.
    if (Pass != 2) return;
    const int32_t id = exchangefile::ToInteger(NextTabField(rest));
    const std::string code = Text(NextTabField(rest));
    const std::string name = Text(NextTabField(rest));
    const std::string checkName = Text(NextTabField(rest));
    const double priceBuy = exchangefile::ToNumber(NextTabField(rest));
    const double priceSale = exchangefile::ToNumber(NextTabField(rest));
    const int32_t unit = exchangefile::ToInteger(NextTabField(rest));
    const int32_t taxId = exchangefile::ToInteger(NextTabField(rest));
    const std::string_view dateFrom = NextTabField(rest);
    const std::string_view dateTo = NextTabField(rest);
    // All conversions come before a row is begun, so a bad date or number refuses the record with
    // the tables untouched.
    const double from = exchangefile::ToDate(dateFrom);
    const double to = exchangefile::ToDate(dateTo);
    const double aPriceBuy = exchangefile::ToNumber(NextTabField(rest));
    const double aPriceSale = exchangefile::ToNumber(NextTabField(rest));
    const int32_t supplierId = exchangefile::ToInteger(NextTabField(rest));
    const int32_t type = exchangefile::ToInteger(NextTabField(rest));
    int32_t flags = 0;
    // Up to three fields give bits 1, 2 and 4, each set by a field that is present and reads as 0:
    // "0", "1", "0" gives 1 + 4 = 5. An empty field sets no bit.
    for (int32_t bit = 1; !rest.empty() && bit < 8; bit <<= 1)
        if (FlagSet(NextTabField(rest))) flags |= bit;

    // Taxes and suppliers are written in pass 1 only: from pass 2 on they are
    // looked up in a copy held in memory, not once per goods.
    Table* tax = direct ? DirectTables.tax : &TableAt(itTax);
    const TaxEntry* taxEntry = nullptr;
    if (tax && tax->Active()) {
        // Rebuilt when the table or the pass changes, because the direct path and the file import
        // share this cache but not the tax table. The pointer taken from it stays valid until the
        // next clear.
        if (taxCacheTable_ != tax || taxCachePass_ != Pass) {
            taxCache_.clear();
            const int id = tax->FieldByName("ID"), percent = tax->FieldByName("percent"), order = tax->FieldByName("Order");
            for (tax->First(); !tax->Eof(); tax->Next())
                taxCache_.try_emplace(tax->Get(id).AsInteger(), TaxEntry{tax->Get(percent).AsFloat(), tax->Get(order).AsInteger()});
            taxCacheTable_ = tax;
            taxCachePass_ = Pass;
        }
        auto it = taxCache_.find(taxId);
        if (it != taxCache_.end()) taxEntry = &it->second;
    }
    const std::string* supplier = nullptr;
    if (!direct) {
        Table& s = TableAt(itSupplier);
        if (supplierCachePass_ != Pass) {
            supplierCache_.clear();
            // This `code` is a column number and hides the goods code of the outer block, within
            // these braces only.
            const int id = s.FieldByName("ID"), code = s.FieldByName("Code");
            for (s.First(); !s.Eof(); s.Next()) supplierCache_.try_emplace(s.Get(id).AsInteger(), s.Get(code).AsString());
            supplierCachePass_ = Pass;
        }
        auto it = supplierCache_.find(supplierId);
        if (it != supplierCache_.end()) supplier = &it->second;
    }

    // Generic so that a bulk row and a normal row get the same columns from one place. A new goods
    // column belongs here, and nowhere else in this method.
    auto fill = [&](auto& row) {
        row.Set("id", id);
        row.Set("code", code);
        row.Set("name", name);
        row.Set("check_name", checkName);
        row.Set("price_buy", priceBuy);
        row.Set("price_sale", priceSale);
        row.Set("unit", unit);
        // Without a matching tax the two columns are not set: a new row leaves them unfilled, an
        // edited one keeps its former values.
        if (taxEntry) {
            row.Set("tax_pcnt", taxEntry->percent);
            row.Set("tax", taxEntry->order);
        }
        // An empty date field likewise leaves the column alone instead of storing day 0.
        if (!dateFrom.empty()) row.Set("adate_from", Variant::DateTime(from));
        if (!dateTo.empty()) row.Set("adate_to", Variant::DateTime(to));
        row.Set("apricebuy", aPriceBuy);
        row.Set("apricesale", aPriceSale);
        row.Set("supplierID", supplierId);
        if (supplier) row.Set("supplier", *supplier);
        row.Set("type", type);
        row.Set("flags", flags);
        // The profile reads its own field (and may write the live rests)
        // before the goods row is posted, as the rest belongs to the row.
        if (!direct) {
            NextTabField(rest);
            std::string_view tail = host_.ImportCodeRecordTail(*this, rest, id);
            NextTabField(tail);
        }
        row.Post();
    };
    // Pass 2 of a full import ends here: the goods table is closed while the bulk writer holds its
    // file, so the search below must not be reached.
    if (!direct && bulk_ && bulkTable_ == itCode) {
        BulkRow row(*bulk_, bulkColumns_);
        fill(row);
        return;
    }
    Table& t = direct ? *DirectTables.code : TableAt(itCode);
    // Goods are matched by code, not by id. Only the direct and the incremental path search, as
    // their tables already hold rows.
    const bool found = (direct || Incremental) && t.Locate("code", code);
    PendingRow row(t, Columns);
    row.EditOrAppend(found);
    fill(row);
}

void TImportData::ImportBarcodeRecord(std::string_view rest, bool direct) {
    if (Pass != 3) return;
    const int32_t goodsId = exchangefile::ToInteger(NextTabField(rest));
    const std::string barcode = Text(NextTabField(rest));
    std::string code = Text(NextTabField(rest));
    // The code may be left out of the record; it is then taken from the goods row with this id,
    // written in pass 2. The direct path does not search, so there the record must bring the code
    // itself.
    if (code.empty() && !direct) {
        Table& goods = TableAt(itCode);
        if (goods.Locate("ID", goodsId)) code = goods.Get("code").AsString();
    }
    if (code.empty()) throw platform::Exception("Code not found for barcode.");
    // The barcode table is the one closed for bulk writing in pass 3; the goods table stays open,
    // which the search above relies on.
    if (!direct && bulk_ && bulkTable_ == itBarcode) {
        BulkRow row(*bulk_, bulkColumns_);
        row.Set("code", code);
        row.Set("barcode", barcode);
        row.Post();
        return;
    }
    Table& t = direct ? *DirectTables.barcode : TableAt(itBarcode);
    const bool found = (direct || Incremental) && t.Locate("code", code);
    PendingRow row(t, Columns);
    row.EditOrAppend(found);
    row.Set("code", code);
    row.Set("barcode", barcode);
    row.Post();
}

void TImportData::ImportAddCodeRecord(std::string_view rest) {
    if (Pass != 3) return;
    const int32_t mainId = exchangefile::ToInteger(NextTabField(rest));
    const int32_t addId = exchangefile::ToInteger(NextTabField(rest));
    const std::string_view quantity = NextTabField(rest);
    const std::string_view price = NextTabField(rest);
    Table& goods = TableAt(itCode);
    std::string mainCode, addCode;
    const bool mainFound = goods.Locate("ID", mainId);
    // Copied out at once: the search for the second item moves the same table to another row.
    if (mainFound) mainCode = goods.Get("code").AsString();
    const bool addFound = goods.Locate("ID", addId);
    if (addFound) addCode = goods.Get("code").AsString();
    if (!mainFound || !addFound || quantity.empty()) throw platform::Exception("Invalid data for add code.");
    const double q = exchangefile::ToNumber(quantity);
    const double p = price.empty() ? 0 : exchangefile::ToNumber(price);
    PendingRow row(TableAt(itAddCode), Columns);
    row.Append();
    row.Set("code_main", mainCode);
    row.Set("code_add", addCode);
    row.Set("quantity", q);
    row.Set("price", p);
    // Records whether a price was given, as 0 may be a real one: an empty field stores price 0
    // with use_price 0, the text "0" stores price 0 with use_price 1.
    row.Set("use_price", price.empty() ? 0 : 1);
    row.Post();
}

void TImportData::ImportPriceRecord(std::string_view rest) {
    // Applies only once a department record of the own system has given a department id.
    if (Pass != 3 || OwnDepartmentId == 0) return;
    const int32_t goodsId = exchangefile::ToInteger(NextTabField(rest));
    const int32_t department = exchangefile::ToInteger(NextTabField(rest));
    if (department != OwnDepartmentId) return;
    Table& t = TableAt(itCode);
    if (!t.Locate("ID", goodsId)) return;
    const double price = exchangefile::ToNumber(NextTabField(rest));
    // Keeps bits 1 and 8 of the stored flags and rebuilds the others from this record, starting at
    // bit 2. Stored 7 leaves 1; the fields "0", "1", "0" then add 2 and 8, which makes 11.
    int32_t flags = t.Get("flags").AsInteger() & 9;
    // Counted in 64 bits, so the shift after 0x40000000 does not overflow.
    for (int64_t bit = 2; !rest.empty() && bit <= 0x40000000; bit <<= 1)
        if (FlagSet(NextTabField(rest))) flags |= static_cast<int32_t>(bit);
    PendingRow row(t, Columns);
    row.Edit();
    row.Set("price_sale", price);
    row.Set("flags", flags);
    row.Post();
}

// Passes over one field unread and returns what follows it.
std::string_view TImportData::SkipProfileField(std::string_view rest) {
    NextTabField(rest);
    return rest;
}

// Writes the field as the stock rest of the goods, straight into the live table. This happens
// while the goods row is still being filled, before its Post, so an error here also keeps the
// goods row from being stored.
std::string_view TImportData::ImportProfileRestField(std::string_view rest, int32_t goodsId) {
    const double value = exchangefile::ToNumber(NextTabField(rest));
    TZirDataAccess* data = host_.DataAccess();
    if (!data) throw platform::Exception("The stock rests are not available");
    Table& t = data->Rests->Table();
    if (!t.Active()) data->Rests->OpenIfExists();
    const bool found = t.Locate("ID", goodsId);
    PendingRow row(t, Columns);
    row.EditOrAppend(found);
    // New goods start with no movements and take the rest from the file, whatever the flag says.
    if (!found) {
        row.Set("Id", goodsId);
        row.Set("Move", 0.0);
        row.Set("Doc_move", 0.0);
        row.Set("Rest", value);
    }
    // For goods already present the flag decides: when it is set the row keeps its own rest.
    if (!host_.RestImportFlag()) row.Set("Rest", value);
    row.Post();
    return rest;
}

// --- people and cards --------------------------------------------------------

void TImportData::ImportSmanRecord(std::string_view rest) {
    if (Pass != 1) return;
    const std::string code = Text(NextTabField(rest));
    std::string data;
    // Joins fields 2 to 10 with commas, leaving out field 8, into one text of eight values. The
    // values are known by position alone, so an empty field still adds its comma.
    for (int field = 2; field <= 10; ++field) {
        std::string_view value = NextTabField(rest);
        if (field == 8) continue;
        // A ',' would shift every later value into the wrong place: role
        // and rights would come from the wrong field.
        if (value.find(',') != std::string_view::npos)
            throw platform::Exception("A cashier value holds a ',' (field " + std::to_string(field) + ")");
        if (field > 2) data += ',';
        data += value;
    }
    PendingRow row(TableAt(itSman), Columns);
    row.Append();
    row.Set("code", CodeText(code));
    row.Set("data", CodeText(data));
    row.Post();
}

void TImportData::ImportSmanCardRecord(std::string_view rest) {
    if (Pass != 2) return;
    const std::string code = Text(NextTabField(rest));
    const std::string key = Text(NextTabField(rest));
    const std::string number = Text(NextTabField(rest));
    // The check comes before the search, so a bad value never reaches the joined data.
    if (key.find(',') != std::string::npos || number.find(',') != std::string::npos)
        throw platform::Exception("A cashier card value holds a ','");
    Table& t = TableAt(itSman);
    if (!t.Locate("code", CodeText(code))) throw platform::Exception("Not found sman for sman card.");
    // The stored data is decoded, extended and encoded again as a whole. Number goes before key,
    // the reverse of their order in the record.
    const std::string data = HexDecodeText(t.Get("data").AsString()) + "," + number + "," + key;
    PendingRow row(t, Columns);
    row.Edit();
    row.Set("data", CodeText(data));
    row.Post();
}

void TImportData::ImportCardRecord(std::string_view rest) {
    if (Pass != 1) return;
    const std::string key = Text(NextTabField(rest));
    const std::string number = Text(NextTabField(rest));
    const double discount = exchangefile::ToNumber(NextTabField(rest));
    const std::string_view paysField = NextTabField(rest);
    // An empty field must stay different from 0, so it is stored as -1.
    const int32_t pays = paysField.empty() ? -1 : exchangefile::ToInteger(paysField);
    const int32_t closed = exchangefile::ToInteger(NextTabField(rest));
    const int32_t print = exchangefile::ToInteger(NextTabField(rest));
    const std::string userData = Text(NextTabField(rest));
    // Read strictly: a customer id such as "12x" refuses the card, where the lenient conversion
    // would tie it to customer 12.
    const int32_t customer = exchangefile::ToStrictInteger(NextTabField(rest));
    PendingRow row(TableAt(itCard), Columns);
    row.Append();
    row.Set("key", key);
    row.Set("number", number);
    row.Set("discount", discount);
    row.Set("pays", pays);
    row.Set("closed", closed);
    row.Set("print", print);
    row.Set("user_data", userData);
    row.Set("customerid", customer);
    row.Post();
}

void TImportData::ImportCustomerRecord(std::string_view rest) {
    if (Pass != 1) return;
    const int32_t id = exchangefile::ToInteger(NextTabField(rest));
    // A customer is found by its id; none can be 0 or below.
    if (id <= 0) throw platform::Exception("A customer record needs an id above 0");
    const std::string code = Text(NextTabField(rest));
    const std::string name = Text(NextTabField(rest));
    const std::string reg = Text(NextTabField(rest));
    const std::string addr = Text(NextTabField(rest));
    const int32_t policy = exchangefile::ToInteger(NextTabField(rest));
    const double credrest = exchangefile::ToNumber(NextTabField(rest));
    const int32_t credActive = exchangefile::ToInteger(NextTabField(rest));
    const double credValid = exchangefile::ToDate(NextTabField(rest));
    const int32_t polActive = exchangefile::ToInteger(NextTabField(rest));
    const std::string memo = Text(NextTabField(rest));
    const int32_t rule = exchangefile::ToInteger(NextTabField(rest));
    const double bonus = exchangefile::ToNumber(NextTabField(rest));

    TZirDataAccess* data = host_.DataAccess();
    if (!data) throw platform::Exception("The customer table is not available");
    // This is the live customer table, not one of the import set: each posted row takes effect at
    // once, and replacing the tables does not touch it.
    Table& customers = data->Customer->Table();
    if (!customers.Active()) data->Customer->OpenIfExists();
    // The id column is searched and filled as text, so the number is turned into its plain decimal
    // form for both.
    const std::string idText = std::to_string(id);
    const bool found = customers.Locate("id", idText);
    PendingRow row(customers, Columns);
    row.EditOrAppend(found);
    row.Set("id", idText);
    row.Set("code", code);
    row.Set("name", name);
    row.Set("reg_num", reg);
    row.Set("addr", addr);
    row.Set("c_policy", policy);
    row.Set("credrest", credrest);
    row.Set("cred_active", credActive);
    row.Set("cred_valid", Variant::DateTime(credValid));
    row.Set("pol_active", polActive);
    row.Set("memo", memo);
    {
        // The bonus row is written while the customer row is still pending. If it fails, the
        // exception leaves the method and the customer row is cancelled by its guard, so no
        // customer is stored without a bonus row.
        PendingRow bonusRow(TableAt(itBonusClients), Columns);
        bonusRow.Append();
        bonusRow.Set("idclient", id);
        bonusRow.Set("idrule", rule);
        bonusRow.Set("bonusrest", bonus);
        bonusRow.Post();
    }
    row.Post();
}

void TImportData::ImportSubclientRecord(std::string_view rest) {
    if (Pass != 1) return;
    // Driven by the table's layout: field n of the record goes to column n, converted by that
    // column's type. Adding or moving a column in the layout changes what the record must look
    // like.
    const TTableLayout& layout = *ImportTableDefinitions()[itSubclients].layout;
    std::vector<Variant> values;
    for (int i = 0; i < layout.count; ++i) {
        const std::string_view field = NextTabField(rest);
        switch (layout.fields[i].type) {
        case tfInteger: values.emplace_back(exchangefile::ToInteger(field)); break;
        case tfFloat: values.emplace_back(exchangefile::ToNumber(field)); break;
        case tfDateTime: values.push_back(Variant::DateTime(exchangefile::ToDate(field))); break;
        default: values.emplace_back(Text(field)); break;
        }
    }
    // Begun only when every value is converted, so a bad field leaves no row.
    PendingRow row(TableAt(itSubclients), Columns);
    row.Append();
    for (int i = 0; i < layout.count; ++i) row.Set(layout.fields[i].name, values[static_cast<size_t>(i)]);
    row.Post();
}

void TImportData::ImportTavrinRecord(std::string_view rest) {
    if (Pass != 1) return;
    // Strict, as for the customer of a card: a partly numeric card number refuses the record
    // instead of being cut.
    const int32_t card = exchangefile::ToStrictInteger(NextTabField(rest));
    const double summ = exchangefile::ToNumber(NextTabField(rest));
    const int32_t type = exchangefile::ToInteger(NextTabField(rest));
    const double date = exchangefile::ToDate(NextTabField(rest));
    PendingRow row(TableAt(itTavrin), Columns);
    row.Append();
    row.Set("card", card);
    row.Set("summ", summ);
    row.Set("type", type);
    row.Set("date", Variant::DateTime(date));
    row.Post();
}

// --- rules and bonus ---------------------------------------------------------

namespace {

// Appends one row of whole numbers (the simple link records).
void AppendIntegers(Table& table, TColumnCache& Columns, std::string_view rest, std::initializer_list<const char*> columns) {
    // Field i of the record goes into column i of the list, so the order of the names is the order
    // in the file. All fields are converted first; missing ones read as 0.
    std::vector<int32_t> values;
    for (size_t i = 0; i < columns.size(); ++i) values.push_back(exchangefile::ToInteger(NextTabField(rest)));
    PendingRow row(table, Columns);
    row.Append();
    size_t i = 0;
    for (const char* column : columns) row.Set(column, values[i++]);
    row.Post();
}

}  // namespace

void TImportData::ImportActionRecord(std::string_view rest) {
    if (Pass != 1) return;
    const int32_t id = exchangefile::ToInteger(NextTabField(rest));
    const int32_t system = exchangefile::ToInteger(NextTabField(rest));
    // System 0 passes for every shop; an action meant for another system is skipped before its
    // other fields are read.
    if (system != 0 && !host_.IsOwnSystem(std::to_string(system))) return;
    const double from = exchangefile::ToDate(NextTabField(rest));
    const double to = exchangefile::ToDate(NextTabField(rest));
    const double price = exchangefile::ToNumber(NextTabField(rest));
    const int32_t kind = exchangefile::ToInteger(NextTabField(rest));
    const int32_t discount = exchangefile::ToInteger(NextTabField(rest));
    PendingRow row(TableAt(itAction), Columns);
    row.Append();
    row.Set("system", system);
    row.Set("id", id);
    row.Set("bdate_from", Variant::DateTime(from));
    row.Set("bdate_to", Variant::DateTime(to));
    row.Set("bpricesale", price);
    row.Set("bpricec", kind);
    row.Set("bdiscount", discount);
    row.Post();
}

void TImportData::ImportGroupRecord(std::string_view rest) {
    if (Pass == 1) AppendIntegers(TableAt(itGroup), Columns, rest, {"id_parent", "id_child"});
}

void TImportData::ImportGoodGroupRecord(std::string_view rest) {
    if (Pass == 1) AppendIntegers(TableAt(itGoodGroup), Columns, rest, {"id_child", "id_unit"});
}

void TImportData::ImportRuleRecord(std::string_view rest) {
    if (Pass != 1) return;
    const int32_t id = exchangefile::ToInteger(NextTabField(rest));
    const std::string name = Text(NextTabField(rest));
    const int32_t activity = exchangefile::ToInteger(NextTabField(rest));
    const int32_t saleFlag = exchangefile::ToInteger(NextTabField(rest));
    const double d1 = exchangefile::ToNumber(NextTabField(rest));
    const double d2 = exchangefile::ToNumber(NextTabField(rest));
    const double dateFrom = exchangefile::ToDate(NextTabField(rest));
    const double dateTo = exchangefile::ToDate(NextTabField(rest));
    // Date and time come as separate fields and are added: a day plus 18:00:00 is that day's
    // number plus 0.75. Both dates stand before both times in the record, so the reading order
    // matters.
    const double from = dateFrom + exchangefile::ToTime(NextTabField(rest));
    const double to = dateTo + exchangefile::ToTime(NextTabField(rest));
    const double newPrice = exchangefile::ToNumber(NextTabField(rest));
    // A rule that has ended does not enter the table.
    if (to != 0 && to < platform::Now()) return;
    // A rule dropped above is missing from this table in pass 2, which in turn drops the policy
    // items that name it.
    PendingRow row(TableAt(itRules), Columns);
    row.Append();
    row.Set("id_rule", id);
    row.Set("rulename", name);
    row.Set("r_activity", activity);
    row.Set("rsale_flag", saleFlag);
    row.Set("discount_1", d1);
    row.Set("discount_2", d2);
    row.Set("rdate_from", Variant::DateTime(from));
    row.Set("rdate_to", Variant::DateTime(to));
    row.Set("new_price", newPrice);
    row.Post();
}

void TImportData::ImportRuleItemRecord(std::string_view rest) {
    if (Pass != 1) return;
    const int32_t rule = exchangefile::ToInteger(NextTabField(rest));
    const int32_t code = exchangefile::ToInteger(NextTabField(rest));
    const int32_t group = exchangefile::ToInteger(NextTabField(rest));
    const int32_t useSet = exchangefile::ToInteger(NextTabField(rest));
    const double d1 = exchangefile::ToNumber(NextTabField(rest));
    const double d2 = exchangefile::ToNumber(NextTabField(rest));
    const double newPrice = exchangefile::ToNumber(NextTabField(rest));
    PendingRow row(TableAt(itRulesItems), Columns);
    row.Append();
    row.Set("id_rule", rule);
    row.Set("id_code", code);
    row.Set("id_group", group);
    row.Set("use_rule_set", useSet);
    row.Set("discount_1", d1);
    row.Set("discount_2", d2);
    row.Set("new_price", newPrice);
    row.Post();
}

void TImportData::ImportPolicyRecord(std::string_view rest) {
    // Pass 2, with the policy items. Unlike a rule, a policy is stored even if its end has passed.
    if (Pass != 2) return;
    const int32_t id = exchangefile::ToInteger(NextTabField(rest));
    const std::string name = Text(NextTabField(rest));
    const int32_t activity = exchangefile::ToInteger(NextTabField(rest));
    const double dateFrom = exchangefile::ToDate(NextTabField(rest));
    const double dateTo = exchangefile::ToDate(NextTabField(rest));
    const double from = dateFrom + exchangefile::ToTime(NextTabField(rest));
    const double to = dateTo + exchangefile::ToTime(NextTabField(rest));
    PendingRow row(TableAt(itPolitics), Columns);
    row.Append();
    row.Set("id_policy", id);
    row.Set("policyname", name);
    row.Set("p_activity", activity);
    row.Set("pdate_from", Variant::DateTime(from));
    row.Set("pdate_to", Variant::DateTime(to));
    row.Post();
}

void TImportData::ImportPolicyItemRecord(std::string_view rest) {
    if (Pass != 2) return;
    const int32_t policy = exchangefile::ToInteger(NextTabField(rest));
    const int32_t rule = exchangefile::ToInteger(NextTabField(rest));
    // Links are kept only to rules present in the table. A rule that had ended or was refused in
    // pass 1 therefore takes its links with it, without an error message.
    if (!TableAt(itRules).Locate("id_rule", rule)) return;
    PendingRow row(TableAt(itPolItems), Columns);
    row.Append();
    row.Set("id_policy", policy);
    row.Set("id_rule", rule);
    row.Post();
}

void TImportData::ImportSubCodeRecord(std::string_view rest) {
    if (Pass != 1) return;
    // The fields come as parent, its norm, child, child's quantity, two whole numbers each
    // followed by a decimal one; the reads below must keep that order.
    const int32_t parent = exchangefile::ToInteger(NextTabField(rest));
    const double norm = exchangefile::ToNumber(NextTabField(rest));
    const int32_t child = exchangefile::ToInteger(NextTabField(rest));
    const double quantity = exchangefile::ToNumber(NextTabField(rest));
    PendingRow row(TableAt(itSubcode), Columns);
    row.Append();
    row.Set("id_parent", parent);
    row.Set("norma", norm);
    row.Set("id_child", child);
    row.Set("quantity", quantity);
    row.Post();
}

void TImportData::ImportBonusItemRecord(std::string_view rest) {
    if (Pass == 1) AppendIntegers(TableAt(itBonusItems), Columns, rest, {"id", "idcode"});
}

void TImportData::ImportBonusGroupRecord(std::string_view rest) {
    if (Pass == 1) AppendIntegers(TableAt(itBonusGroup), Columns, rest, {"id", "idgroup"});
}

void TImportData::ImportBonusUseRecord(std::string_view rest) {
    if (Pass == 1) AppendIntegers(TableAt(itBonusUse), Columns, rest, {"id", "idgroup"});
}

void TImportData::ImportBonusRuleRecord(std::string_view rest) {
    if (Pass != 1) return;
    const int32_t id = exchangefile::ToInteger(NextTabField(rest));
    const int32_t active = exchangefile::ToInteger(NextTabField(rest));
    const int32_t type = exchangefile::ToInteger(NextTabField(rest));
    // The fraction is cut off, not rounded: 7.9 is stored as 7.
    const double pcnt = std::trunc(exchangefile::ToNumber(NextTabField(rest)));
    double dates[4];
    // The four dates are read in the order of the columns below: start and end, then start and end
    // of use. An empty one is stored as 0.
    for (double& d : dates) d = exchangefile::ToDate(NextTabField(rest));
    PendingRow row(TableAt(itBonusRules), Columns);
    row.Append();
    row.Set("id", id);
    row.Set("active", active);
    row.Set("type", type);
    row.Set("pcnt", pcnt);
    row.Set("startdate", Variant::DateTime(dates[0]));
    row.Set("enddate", Variant::DateTime(dates[1]));
    row.Set("startusedate", Variant::DateTime(dates[2]));
    row.Set("endusedate", Variant::DateTime(dates[3]));
    row.Post();
}
