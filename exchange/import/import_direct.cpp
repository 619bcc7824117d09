// The download thread's direct update of the live goods tables, and the
// run entries TExchange calls.
#include <cstdio>

#include "base/common/helpers.h"
#include "data/access/data_access.h"
#include "data/tables/code.h"
#include "data/tables/tax.h"
#include "exchange/import/import_data.h"
#include "exchange/transport/ftp.h"
#include "platform/base/exception.h"
#include "platform/paths/paths.h"

using exchangefile::NextSemicolonField;
using exchangefile::NextTabField;
using platform::Variant;
using platform::dbf::State;
using platform::dbf::Table;

namespace {

// Holds one row open for writing. If an exception leaves the scope before Post succeeds, the
// destructor cancels the row, so the next line doesn't find the table still in Insert or Edit
// state.
class PendingEdit {
public:
    // With found true the table must already stand on the wanted row. Callers ensure this by
    // passing the result of Locate, which runs before this constructor does.
    explicit PendingEdit(Table& table, bool found) : table_(table) { found ? table.Edit() : table.Append(); }
    ~PendingEdit() {
        if (table_.Active() && (table_.state() == State::Insert || table_.state() == State::Edit)) table_.Cancel();
    }
    void Set(std::string_view field, const Variant& value) { table_.Set(field, value); }
    void Post() { table_.Post(); }

private:
    Table& table_;
};

}  // namespace

// A refused archive raises nothing here, so the caller must cope with an update file that isn't
// there; DirectUpdate does so when it opens the file.
void TImportData::ReceiveUpdate() {
    host_.ReceiveExportFile();
    UnpackReceived(host_.UpdateFileName());
}

// Called for each line in all four passes. Types other than 81 and 82 are passed over silently,
// but the table check comes first, so without goods tables even those lines raise.
void TImportData::DirectLine(std::string_view line) {
    std::string_view rest = line;
    const int type = exchangefile::ToInteger(NextTabField(rest));
    if (!DirectTables.code || !DirectTables.barcode) throw platform::Exception("The goods tables are not available");
    if (type == 81)
        ImportCodeRecord(rest, true);
    else if (type == 82)
        ImportBarcodeRecord(rest, true);
}

// Fields are taken strictly by position, and each NextSemicolonField call moves rest forward. The
// two calls whose result is dropped must stay, or every later field would shift by one.
// DirectTables.code must be set before the call.
void TImportData::ImportWeightCodeLine(std::string_view line) {
    std::string_view rest = line;
    const std::string code(NextSemicolonField(rest));
    NextSemicolonField(rest);
    const std::string name(NextSemicolonField(rest));
    const double price = exchangefile::ToNumber(NextSemicolonField(rest));
    const std::string weightType(NextSemicolonField(rest));
    NextSemicolonField(rest);
    const double expired = exchangefile::ToDate(NextSemicolonField(rest));
    const std::string memo(NextSemicolonField(rest));
    Table& t = *DirectTables.code;
    // The code is the key: a repeated code edits the row it finds instead of adding another.
    PendingEdit row(t, t.Locate("Code", code));
    row.Set("code", code);
    row.Set("name", name);
    row.Set("price_sale", price);
    row.Set("weighttype", weightType);
    row.Set("expired", Variant::DateTime(expired));
    row.Set("memo", memo);
    row.Set("type", 1);
    row.Post();
}

// Writes a barcode row and a goods row from one line. Tax and unit are looked up in their own
// tables, and a miss there doesn't reject the line.
void TImportData::ImportOskelCodeLine(std::string_view line) {
    std::string_view rest = line;
    const std::string code(NextSemicolonField(rest));
    const std::string barcode(NextSemicolonField(rest));
    const std::string name(NextSemicolonField(rest));
    const double price = exchangefile::ToNumber(NextSemicolonField(rest));
    const std::string_view taxField = NextSemicolonField(rest);
    const double taxPercent = exchangefile::ToNumber(taxField);
    const std::string unitName(NextSemicolonField(rest));
    const int32_t type = exchangefile::ToInteger(NextSemicolonField(rest));
    int32_t flags = 0;
    // Up to three optional fields give bits 1, 2 and 4, and the sense is inverted: a zero sets the
    // bit. Fields "0;1;0" give 1 + 4 = 5. An empty or absent field leaves its bit clear.
    for (int32_t bit = 1; bit <= 4 && !rest.empty(); bit <<= 1) {
        const std::string_view f = NextSemicolonField(rest);
        if (!f.empty() && exchangefile::ToInteger(f) == 0) flags |= bit;
    }
    bool taxFound = false;
    int32_t taxOrder = 0;
    // The goods row stores both the percentage and the Order value of the matching tax row, so
    // both are written only when the percentage is found.
    if (DirectTables.tax && DirectTables.tax->Active() && DirectTables.tax->Locate("percent", taxPercent)) {
        taxFound = true;
        taxOrder = DirectTables.tax->Get("Order").AsInteger();
    }
    bool unitFound = false;
    int32_t unitId = 0;
    if (DirectTables.unit && DirectTables.unit->Active() && DirectTables.unit->Locate("name", unitName)) {
        unitFound = true;
        unitId = DirectTables.unit->Get("id").AsInteger();
    }
    // Checked before the first write, so a missing table leaves nothing half done.
    if (!DirectTables.code || !DirectTables.barcode) throw platform::Exception("The goods tables are not available");
    Table& codes = *DirectTables.code;
    Table& barcodes = *DirectTables.barcode;
    const bool codeFound = codes.Locate("Code", code);
    {
        // The inner block finishes the barcode edit before the goods row is opened. If the barcode
        // can't be posted, the goods row stays untouched.
        PendingEdit b(barcodes, barcodes.Locate("barcode", barcode));
        b.Set("barcode", barcode);
        b.Set("code", code);
        b.Post();
    }
    PendingEdit row(codes, codeFound);
    row.Set("code", code);
    row.Set("name", name);
    row.Set("price_sale", price);
    // On a miss, an existing goods row keeps its old tax values; the unit below is treated the
    // same way.
    if (taxFound) {
        row.Set("tax_pcnt", taxPercent);
        row.Set("tax", taxOrder);
    }
    if (unitFound) row.Set("unit", unitId);
    row.Set("type", type);
    row.Set("flags", flags);
    row.Post();
}

// Receives the file, applies it line by line and deletes it once read to the end. The mode is
// asked from the hosts here, so it doesn't depend on which upload entry made the call.
void TImportData::DirectUpdate() {
    const bool special = exchange_.IsSimplifiedMode() || host_.IsOskelProfile();
    std::string path;
    if (special) {
        ReceiveUpdate();
        path = UpdateFilePath();
    } else {
        Receive(false);
        path = ImportFilePath();
    }
    exchangefile::TLineReader reader;
    // No file to open means nothing to apply, and the run ends quietly.
    if (!reader.Open(platform::ResolveCase(path))) return;
    // This reads ahead in the file; the Rewind at the start of each pass brings the lines back.
    ScanIncrementalMarker(reader);
    const char* source = exchange_.IsSimplifiedMode() ? "UploadWeightCodes" : "UploadCodes";
    bool stopped = false;
    std::string line;
    // Pass is a member, so the record importers can tell which pass is running. Files with record
    // types are read four times, 0 to 3.
    for (Pass = 0; Pass <= 3 && !stopped; ++Pass) {
        // The update files without record types are applied once, in one pass.
        if (special && Pass != 1) continue;
        reader.Rewind();
        for (;;) {
            // Asked between lines, so a stop never cuts a row in half; the flag also ends the
            // outer loop.
            if (host_.IsDownloadTerminated()) {
                stopped = true;
                break;
            }
            const auto result = reader.Next(line);
            if (result == exchangefile::TLineReader::End) break;
            if (result == exchangefile::TLineReader::TooLong) {
                // An overlong line turns up again in every pass, so it is logged in one only: pass
                // 1 for special files, which have no other, and pass 2 otherwise.
                if (Pass == (special ? 1 : 2))
                    host_.LogError(std::string(source) + " at line " + std::to_string(reader.LineNumber()),
                                   "the line is longer than " + std::to_string(exchangefile::kMaxLineLength) +
                                       " characters");
                continue;
            }
            try {
                if (exchange_.IsSimplifiedMode())
                    ImportWeightCodeLine(line);
                else if (host_.IsOskelProfile())
                    ImportOskelCodeLine(line);
                else
                    DirectLine(line);
            } catch (const std::exception& e) {
                // One bad line must not hold back every line after it.
                ++BadLines;
                // Any row the line had open through PendingEdit was already cancelled during
                // unwinding, so the next line can start normally.
                host_.LogError(std::string(source) + " at line " + std::to_string(reader.LineNumber()), e.what());
            }
        }
    }
    reader.Close();
    // A stopped update keeps its file: the lines not yet applied come next time.
    if (!stopped) DeleteFile(path);
}

// --- the runs ----------------------------------------------------------------

namespace {

// The live goods changed under their lookup files: they are written again
// now, so the next start does not build the lookups.
void KeepLookups(TZirCode& code, TImportHost& host) {
    // The rows are already posted by now, so a failed lookup save is only logged and the caller
    // goes on to close its tables.
    try {
        if (code.IsActive()) code.Table().SaveLookup("Code");
        if (code.Barcode().IsActive()) code.Barcode().Table().SaveLookup("Barcode");
    } catch (const platform::Exception& e) {
        host.LogError("KeepLookups", e.what());
    }
}

}  // namespace

void TImportWork::Exchange() {
    TImportData run(exchange_, host_);
    run.Exchange();
}

void TImportWork::Export(int flag) {
    TImportData run(exchange_, host_);
    // The run object dies when this call returns, so the host may use it only during the call.
    host_.Export(run, flag);
}

void TImportWork::UploadWeightCodes() {
    try {
        TZirDataAccess* data = host_.DataAccess();
        // Without open data the function returns before anything is received.
        if (!exchange_.IsDataOpened() || !data) return;
        TImportData run(exchange_, host_);
        TZirCode code;
        // The qualified call picks the base class's Open even if the derived class has its own.
        // The folder is given to all three tables before OpenIfExists.
        code.TZirBaseTable::Open(data->DataFolder);
        code.Barcode().TZirBaseTable::Open(data->DataFolder);
        code.Unit().TZirBaseTable::Open(data->DataFolder);
        code.OpenIfExists();
        run.DirectTables.code = &code.Table();
        // A null barcode table doesn't stop weight lines, which write only the goods table.
        run.DirectTables.barcode = code.Barcode().IsActive() ? &code.Barcode().Table() : nullptr;
        run.DirectUpdate();
        KeepLookups(code, host_);
        code.Close();
    } catch (const platform::Exception& e) {
        host_.LogError("UploadWeightCodes", e.what());
    }
}

void TImportWork::UploadCodes() {
    try {
        TZirDataAccess* data = host_.DataAccess();
        if (!exchange_.IsDataOpened() || !data) return;
        const std::string folder = data->DataFolder;
        auto exists = [&](const char* name) {
            return platform::FileExists(platform::ResolveCase(PathJoin(folder, name)));
        };
        // All three files must exist before an update is fetched. Unit.dbf isn't required.
        if (!exists("Code.dbf") || !exists("Barcode.dbf") || !exists("Tax.dbf")) return;
        TImportData run(exchange_, host_);
        TZirCode code;
        TZirTax tax;
        TZirUnit unit;
        code.TZirBaseTable::Open(folder);
        code.Barcode().TZirBaseTable::Open(folder);
        code.Unit().TZirBaseTable::Open(folder);
        tax.TZirBaseTable::Open(folder);
        unit.TZirBaseTable::Open(folder);
        code.OpenIfExists();
        tax.OpenIfExists();
        unit.OpenIfExists();
        run.DirectTables.code = &code.Table();
        run.DirectTables.barcode = &code.Barcode().Table();
        run.DirectTables.tax = &tax.Table();
        // With null here the unit lookup is skipped and goods rows keep their unit.
        run.DirectTables.unit = unit.IsActive() ? &unit.Table() : nullptr;
        run.DirectUpdate();
        // Must come before the Close calls, because KeepLookups passes over inactive tables. It
        // also runs after a stopped update, whose applied lines have changed the tables too.
        KeepLookups(code, host_);
        code.Close();
        tax.Close();
        unit.Close();
    } catch (const platform::Exception& e) {
        host_.LogError("UploadCodes", e.what());
    }
}
