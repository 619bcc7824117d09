/*
 * Puts journals and stock documents on disk, runs the exporter over them and reads back what it
 * left there. JournalFiles and AddDocument fill the tables, both through SetRow;
 * ExportFixture::Run then exports, and Archives, Unpacked, Delivered and SendedMarks take the
 * result from the folders, not from the exporter's memory. The recording hosts live as long as the
 * fixture, so their counters add up over several runs in one test. Settings that a test changes
 * must be in place before it calls Run.
 */
#pragma once
// A start folder with a journal folder, a document folder and the exchange
// folders; journals and documents are written straight through the table
// engine, so a fixture can hold what the sale path would never write (an
// old journal without Sended, a head still pending).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/logs/logs.h"
#include "data/tables/documents.h"
#include "exchange/archive/compress.h"
#include "exchange/export/export.h"
#include "exchange/import/import_data.h"
#include "platform/datetime/datetime.h"
#include "platform/dbf/dbf.h"
#include "platform/paths/paths.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/support/recording_exchange_host.h"
#include "tests/support/recording_export_host.h"
#include "tests/support/recording_import_host.h"

namespace exporttest {

using platform::Variant;
using Row = std::map<std::string, Variant>;

// Values of float columns pass through single precision, as the journal writes them.
inline void SetRow(platform::dbf::Table& t, const Row& row) {
    for (const auto& [name, value] : row) {
        const int f = t.FieldByName(name);
        // Only a double going into a Float column is narrowed: 1.23 is stored as about 1.23000002,
        // and the export still has to print 1.23. Other values go in unchanged.
        if (value.type() == Variant::Type::Double && t.Field(f).type == platform::dbf::FieldType::Float)
            t.Set(f, static_cast<double>(static_cast<float>(value.AsFloat())));
        else
            t.Set(f, value);
    }
}

// One shift's journal: a head table (.fh) and an item table (.ft) under the same base name. Both
// stay open until the object goes, so a test that keeps it across Run has the exporter work on
// tables that are still open here.
class JournalFiles {
public:
    JournalFiles(const std::string& folder, const std::string& base, bool withSended = true) {
        using platform::dbf::FieldType;
        head_.SetDatabaseName(folder);
        head_.SetTableName(base + ".fh");
        head_.FieldDefs() = {{"Id", FieldType::AutoInc},        {"Time", FieldType::DateTime},
                             {"Operation", FieldType::Integer}, {"Check", FieldType::Integer},
                             {"Sman", FieldType::String, 20},   {"Customer", FieldType::String, 20},
                             {"Card", FieldType::String, 10},   {"Discount", FieldType::Float},
                             {"Summ", FieldType::Float},        {"DiscSumm", FieldType::Float},
                             {"PricePolicy", FieldType::Integer}, {"Subclient", FieldType::Integer},
                             {"CheckGuid", FieldType::String, 36}, {"CheckMode", FieldType::Integer},
                             {"ZetNumber", FieldType::Integer}, {"Memo", FieldType::String, 200}};
        head_.CreateTable();
        head_.Open();
        items_.SetDatabaseName(folder);
        items_.SetTableName(base + ".ft");
        items_.FieldDefs() = {{"Id", FieldType::AutoInc},        {"CheckId", FieldType::Integer},
                              {"Check", FieldType::Integer},     {"Type", FieldType::Integer},
                              {"Code", FieldType::String, 20},   {"Price", FieldType::Float},
                              {"PriceSrc", FieldType::Float},    {"Quantity", FieldType::Float},
                              {"DiscPcnt", FieldType::Float},    {"DiscPrice", FieldType::Float},
                              {"TaxNumber", FieldType::Integer}, {"TaxId", FieldType::Integer},
                              {"TaxPcnt", FieldType::Float},     {"Depart", FieldType::Integer},
                              {"Summ", FieldType::Float},        {"Flags", FieldType::Integer},
                              {"PriceRule", FieldType::Integer}, {"ItemGuid", FieldType::String, 36},
                              {"TavrinDk", FieldType::Integer}};
        // Added last, so an old journal differs from a current one only by lacking this column.
        if (withSended) items_.FieldDefs().push_back({"Sended", FieldType::Integer});
        items_.CreateTable();
        items_.Open();
    }
    ~JournalFiles() {
        head_.Close();
        items_.Close();
    }
    // A receipt head; returns its Id. `pending` writes it as a store in progress does.
    int32_t Head(const Row& row, bool pending = false) {
        head_.Append();
        SetRow(head_, row);
        head_.Post(pending ? platform::dbf::PostAs::Deleted : platform::dbf::PostAs::Live);
        // Counted here, not read back: a fresh table numbers its heads from 1 and every head
        // passes through this method, pending ones included. Publish leans on the same count,
        // since it uses the Id as the record number.
        return ++lastId_;
    }
    // A pending head becomes live, as the end of its store makes it.
    void Publish(int32_t id) { head_.SetDeleted(static_cast<uint32_t>(id), false); }
    // The line is live even when its head is pending. Only CheckId ties the two together, so pass
    // the value that Head returned.
    void Item(int32_t checkId, const Row& row) {
        items_.Append();
        items_.Set("CheckId", checkId);
        SetRow(items_, row);
        items_.Post();
    }

private:
    platform::dbf::Table head_, items_;
    int32_t lastId_ = 0;
};

// A day at 10:00 plus minutes.
inline Variant At(int year, int month, int day, int minutes) {
    // 10:00 is minute 600 of 1440, so 7 minutes give 607 / 1440 of a day, which is 10:07.
    return Variant::DateTime(platform::EncodeDate(year, month, day) + (600.0 + minutes) / 1440.0);
}

class ExportFixture : public ::testing::Test {
public:
    void SetUp() override {
        exchange = root / "Temp";
        for (const std::string& f : {exchange, root / "Send", root / "Archive", root / "Journal", root / "Docs"})
            platform::ForceDirectories(f);
        ex.start = root.path();
        ex.exchange = exchange;
        ex.send = root / "Send";
        ex.archive = root / "Archive";
        ex.system = "7";
        ex.archiveKind = 1;
        host.journalFolder = root / "Journal";
        host.documentFolder = root / "Docs";
        host.settings.shopId = "S1";
        host.settings.fiscalSerial = "FM42";
        // The log folder outlives the test, so TearDown sets it back before the temporary folder
        // goes.
        ProgramLogs().SetFolder(root.path());
    }
    void TearDown() override { ProgramLogs().SetFolder("."); }

    // Mode 1 is the full exchange, mode 0 the upload. Each call builds a new TImportData, so a
    // second run learns of the first only through the folders and the hosts.
    void Run(int mode) {
        TImportData run(ex, importHost);
        RunExport(run, host, mode);
    }
    std::vector<std::string> Archives() { return exchangetest::Tree(root / "Send"); }
    // The export file inside an archive of the Send folder.
    std::string Unpacked(const std::string& archive, const std::string& entry = "Rec") {
        // Kept outside Send, or Archives would list the unpacked files as well.
        const std::string target = root / ("out-" + archive);
        platform::ForceDirectories(target);
        TCompress c(1, exchange);
        c.SetArchiveName(root / ("Send/" + archive));
        c.SetTargetFolder(target);
        c.Open();
        c.ExtractAll();
        // A missing entry reads as empty text, so a check that a line is absent needs another
        // beside it that some line is present.
        return exchangetest::ReadFile(target + "/" + entry);
    }
    std::vector<std::string> Delivered() {
        std::vector<std::string> names;
        platform::dbf::Table t;
        t.SetDatabaseName(host.journalFolder);
        t.SetTableName("journal.dbf");
        // No table yet means no journal was recorded as delivered, which is what a test expects
        // after a failed first run.
        if (!t.Exists()) return names;
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) names.push_back(t.Get("Name").AsString());
        return names;
    }
    std::vector<int> SendedMarks(const std::string& base) {
        std::vector<int> marks;
        platform::dbf::Table t;
        t.SetDatabaseName(host.journalFolder);
        t.SetTableName(base + ".ft");
        t.Open();
        // One number per item line, in table order; an empty mark counts as 0, not sent.
        for (t.First(); !t.Eof(); t.Next()) marks.push_back(t.Get("Sended").IsNull() ? 0 : t.Get("Sended").AsInteger());
        return marks;
    }
    // 7, FM42 and S1 repeat the values from SetUp and have to change together with them.
    std::string Header() const { return "10\t7\t\t" + exportfile::DateText(platform::Now()) + "\t3\tFM42\tS1\r\n"; }

    // Declared first, so it is destroyed after the members that follow it.
    exchangetest::TempFolder root;
    std::string exchange;
    RecordingExchangeHost ex;
    RecordingImportHost importHost;
    RecordingExportHost host;
};

// Stock documents through the document tables.
inline void AddDocument(const std::string& folder, const Row& head, const std::vector<Row>& lines) {
    TZirDocument d;
    d.SetFolder(folder);
    d.Open();
    auto& h = d.Head().Table();
    h.Append();
    SetRow(h, head);
    h.Post();
    // Read back, not counted as in JournalFiles, because earlier calls may have left documents in
    // the same folder.
    const int32_t id = h.Get("Id").AsInteger();
    auto& items = d.Items().Table();
    for (const Row& l : lines) {
        items.Append();
        items.Set("DocumentId", id);
        SetRow(items, l);
        items.Post();
    }
    d.Close();
}

}  // namespace exporttest
