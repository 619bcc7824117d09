#pragma once
// A start folder with Data, Temp, Send and Archive, the local tables bound to
// Data (closed until an import opens them), and helpers that read a table
// back through the engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/logs/logs.h"
#include "data/access/data_access.h"
#include "exchange/import/import_data.h"
#include "platform/datetime/datetime.h"
#include "platform/dbf/dbf.h"
#include "platform/paths/paths.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/support/recording_exchange_host.h"
#include "tests/support/recording_import_host.h"

namespace importtest {

inline void BindTables(TZirDataAccess& da, const std::string& folder) {
    da.DataFolder = folder;
    for (TZirBaseTable* t : std::initializer_list<TZirBaseTable*>{
             da.Code.get(), &da.Code->Barcode(), &da.Code->Unit(), da.Sman.get(), da.Tax.get(), da.AddCode.get(),
             da.Card.get(), da.Depart.get(), da.Customer.get(), da.CodeAction.get(), da.Supp.get(),
             da.Subclients.get(), da.Rests.get(), da.SubCodes.get(), da.CustomerBonus.get(), da.TavrinDkOffline.get()})
        t->TZirBaseTable::Open(folder);
    da.PS->SetFolder(folder);
}

// "col" reads the text of a column; "@col" a date as yyyymmdd; rows in file
// order, values joined with '|'.
inline std::vector<std::string> Rows(const std::string& folder, const std::string& file,
                                     const std::vector<std::string>& columns) {
    platform::dbf::Table t;
    t.SetDatabaseName(folder);
    t.SetTableName(file);
    t.Open();
    std::vector<std::string> rows;
    for (t.First(); !t.Eof(); t.Next()) {
        std::string row;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i) row += '|';
            if (columns[i][0] == '@') {
                const double d = t.Get(columns[i].substr(1)).AsDateTime();
                row += d == 0 ? "0" : platform::FormatDateTime("yyyymmdd", d);
            } else {
                row += t.Get(columns[i]).AsString();
            }
        }
        rows.push_back(row);
    }
    return rows;
}

class ImportFixture : public ::testing::Test {
protected:
    void SetUp() override {
        data = root / "Data";
        exchange = root / "Temp";
        for (const std::string& f : {data, exchange, root / "Send", root / "Archive"}) platform::ForceDirectories(f);
        ex.start = root.path();
        ex.exchange = exchange;
        ex.send = root / "Send";
        ex.archive = root / "Archive";
        ex.system = "7";
        ex.archiveKind = 1;
        host.data = &da;
        BindTables(da, data);
        ProgramLogs().SetFolder(root.path());
    }
    void TearDown() override {
        ProgramLogs().SetFolder(".");
        da.CloseImportTables();
        da.Rests->Close();
        da.PS->Close();
    }

    void WriteImport(const std::string& text) { exchangetest::WriteFile(exchange + "/Rec", text); }
    // A full run of the import step over the text.
    void Import(const std::string& text) {
        WriteImport(text);
        TImportData run(ex, host);
        run.Import();
        lastBadLines = run.BadLines;
    }
    std::vector<std::string> Live(const std::string& file, const std::vector<std::string>& columns) {
        return Rows(data, file, columns);
    }
    std::vector<std::string> ErrorSources() const {
        std::vector<std::string> s;
        for (auto& e : host.errors) s.push_back(e.first);
        return s;
    }

    exchangetest::TempFolder root;
    std::string data, exchange;
    RecordingExchangeHost ex;
    RecordingImportHost host;
    TZirDataAccess da;
    int64_t lastBadLines = 0;
};

// One goods line with the usual fields; `tail` from field 15 on.
inline std::string Goods(int id, const std::string& code, const std::string& price, const std::string& tail = "") {
    return "81\t" + std::to_string(id) + "\t" + code + "\tName " + code + "\tN" + code + "\t1.10\t" + price +
           "\t1\t1\t\t\t0\t0\t3\t0" + tail + "\n";
}

}  // namespace importtest
