// The back-office import of a large exchange file (goods and barcodes),
// against SQLite's bulk insert of the same rows, with the same look-up
// indexes, from the same file, in the same run.
//
//   bench_import [--benchmark_...]
//
// TILLANT_BENCH_ROWS sets the number of goods (default 1,000,000; as many
// barcodes); TILLANT_BENCH_DIR the folder the data is made in. Reports the
// time of each, their ratio (import / SQLite; the goal is at most 1.0) and
// the peak resident memory of each.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/logs/logs.h"
#include "data/access/data_access.h"
#include "exchange/import/exchange_file.h"
#include "exchange/import/import_data.h"
#include "platform/paths/paths.h"
#include "tests/support/recording_exchange_host.h"
#include "tests/support/recording_import_host.h"

namespace {

// Read from the environment at each call. atoi gives 0 for text that doesn't start with a number,
// and the file then holds just the five leading records.
int Rows() {
    const char* env = std::getenv("TILLANT_BENCH_ROWS");
    return env ? std::atoi(env) : 1000000;
}

// The highest resident size since the last reset, in MiB.
double PeakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The kernel gives this line in kB, so a line of "VmHWM: 204800 kB" comes back as 200.0. The +
    // 6 steps over the label, and atof skips the blanks and stops at the unit. Without such a line
    // the answer is 0.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}
// Writing 5 lowers the peak to the current resident size, not to zero, so memory the process still
// holds counts in the next figure. The temporary stream is closed at the end of the statement, so
// the reset is done on return.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Owns the run's temporary directory and deletes it with everything in it. Declare it before
// whatever keeps files open there: locals are destroyed in reverse order, so the directory then
// goes last.
struct Folder {
    std::string path;
    Folder() {
        const char* env = std::getenv("TILLANT_BENCH_DIR");
        std::string tmpl = std::string(env ? env : "/tmp") + "/tillant-import-bench-XXXXXX";
        // mkdtemp writes the chosen name over the six X's in place, so it needs a writable buffer,
        // and the base folder must already exist.
        path = mkdtemp(tmpl.data());
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

void WriteExchangeFile(const std::string& path, int rows) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // Five records come first, so the file has 2 * rows + 5 lines; the import's record count is
    // checked against that sum.
    std::fputs("86\t1\tA\t21\r\n86\t2\tB\t12\r\n85\t1\tkg\t3\r\n85\t2\tgab\t0\r\n88\t1\tSUP1\tSupplier one\r\n", f);
    // Goods 250 gets code 100250, prices 50.56 and 250.72, and 1 in both fields that alternate
    // between 1 and 2. Codes don't repeat.
    for (int i = 1; i <= rows; ++i)
        std::fprintf(f, "81\t%d\t%d\tGoods name %d\tReceipt %d\t%d.%02d\t%d.%02d\t%d\t%d\t\t\t0\t0\t1\t0\t0\t\t\t\t0\t\r\n", i,
                     100000 + i, i, i, i % 100, i % 97, i % 1000, i % 89, 1 + i % 2, 1 + i % 2);
    // Barcode i belongs to goods i through the code 100000 + i. The number is padded to ten
    // digits: i = 1 gives 20 and so 4750000000020, 13 digits in all.
    for (int i = 1; i <= rows; ++i) std::fprintf(f, "82\t%d\t475%010d\t%d\r\n", i, i * 7 + 13, 100000 + i);
    std::fclose(f);
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Stops the whole program on an error, so a reference that failed halfway can't yield a time to
// compare with.
void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, error);
        std::abort();
    }
}

// The reference: one pass over the file, every goods and barcode row into
// tables with their look-up indexes, in one transaction.
void SqliteImport(const std::string& file, const std::string& db) {
    sqlite3* s = nullptr;
    sqlite3_open(db.c_str(), &s);
    Exec(s, "CREATE TABLE code(id INTEGER, code TEXT, name TEXT, check_name TEXT, price_buy REAL, price_sale REAL, "
            "unit INTEGER, tax INTEGER, tax_pcnt REAL, adate_from REAL, adate_to REAL, apricebuy REAL, apricesale REAL, "
            "supplier TEXT, supplierID INTEGER, type INTEGER, flags INTEGER, sale REAL, memo TEXT, expired REAL, "
            "weighttype TEXT)");
    Exec(s, "CREATE TABLE barcode(code TEXT, barcode TEXT)");
    // The indexes are there before the first row, so each insert pays for keeping them up to date.
    Exec(s, "CREATE INDEX code_id ON code(id)");
    Exec(s, "CREATE INDEX code_code ON code(code)");
    Exec(s, "CREATE INDEX barcode_code ON barcode(code)");
    Exec(s, "CREATE INDEX barcode_barcode ON barcode(barcode)");
    // Without the transaction every insert would be a commit of its own, and the disk waits would
    // swamp the time.
    Exec(s, "BEGIN");
    sqlite3_stmt *goods = nullptr, *barcode = nullptr;
    sqlite3_prepare_v2(s, "INSERT INTO code(id, code, name, check_name, price_buy, price_sale, unit, tax, tax_pcnt, "
                          "apricebuy, apricesale, supplier, supplierID, type, flags) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &goods, nullptr);
    sqlite3_prepare_v2(s, "INSERT INTO barcode(code, barcode) VALUES (?, ?)", -1, &barcode, nullptr);
    exchangefile::TLineReader reader;
    reader.Open(file);
    std::string line;
    while (reader.Next(line) == exchangefile::TLineReader::Line) {
        std::string_view rest = line;
        // NextTabField moves rest past the field it returns, so the fields must be taken in file
        // order. Records other than 81 and 82 are passed over.
        const int type = exchangefile::ToInteger(exchangefile::NextTabField(rest));
        if (type == 81) {
            std::string_view f[14];
            // The views point into line, which the next read reuses; SQLITE_TRANSIENT makes SQLite
            // take its own copy. f[8] and f[9] are empty in the generated file and are not bound,
            // so adate_from and adate_to stay NULL.
            for (auto& v : f) v = exchangefile::NextTabField(rest);
            sqlite3_bind_int(goods, 1, exchangefile::ToInteger(f[0]));
            sqlite3_bind_text(goods, 2, f[1].data(), static_cast<int>(f[1].size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(goods, 3, f[2].data(), static_cast<int>(f[2].size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(goods, 4, f[3].data(), static_cast<int>(f[3].size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(goods, 5, exchangefile::ToNumber(f[4]));
            sqlite3_bind_double(goods, 6, exchangefile::ToNumber(f[5]));
            sqlite3_bind_int(goods, 7, exchangefile::ToInteger(f[6]));
            sqlite3_bind_int(goods, 8, exchangefile::ToInteger(f[7]));
            // The tax percentage and the supplier's code are constants on every row; the reference
            // looks nothing up in the 86 and 88 records.
            sqlite3_bind_double(goods, 9, 21);
            sqlite3_bind_double(goods, 10, exchangefile::ToNumber(f[10]));
            sqlite3_bind_double(goods, 11, exchangefile::ToNumber(f[11]));
            sqlite3_bind_text(goods, 12, "SUP1", 4, SQLITE_STATIC);
            sqlite3_bind_int(goods, 13, exchangefile::ToInteger(f[12]));
            sqlite3_bind_int(goods, 14, exchangefile::ToInteger(f[13]));
            sqlite3_bind_int(goods, 15, 0);
            sqlite3_step(goods);
            sqlite3_reset(goods);
        } else if (type == 82) {
            // Drops the row number, which has no column. The file has the barcode before the code,
            // the reverse of the table's order.
            exchangefile::NextTabField(rest);
            const std::string_view code_bar = exchangefile::NextTabField(rest);
            const std::string_view code = exchangefile::NextTabField(rest);
            sqlite3_bind_text(barcode, 1, code.data(), static_cast<int>(code.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(barcode, 2, code_bar.data(), static_cast<int>(code_bar.size()), SQLITE_TRANSIENT);
            sqlite3_step(barcode);
            sqlite3_reset(barcode);
        }
    }
    // Statements must be finalized first: sqlite3_close refuses to close a connection that still
    // has any.
    sqlite3_finalize(goods);
    sqlite3_finalize(barcode);
    Exec(s, "COMMIT");
    sqlite3_close(s);
}

// Makes the source file once, then in each pass times the import and the SQLite reference one
// after the other on the same rows.
void BM_ImportAgainstSqlite(benchmark::State& state) {
    const int rows = Rows();
    Folder folder;
    const std::string data = folder.path + "/Data", exchange = folder.path + "/Temp";
    platform::ForceDirectories(data);
    platform::ForceDirectories(exchange);
    const std::string source = folder.path + "/exchange.txt";
    WriteExchangeFile(source, rows);
    ProgramLogs().SetFolder(folder.path);

    RecordingExchangeHost ex;
    ex.start = folder.path;
    ex.exchange = exchange;
    ex.send = folder.path + "/Send";
    ex.archive = folder.path + "/Archive";
    RecordingImportHost host;
    TZirDataAccess da;
    da.DataFolder = data;
    // The qualified name calls the base class's Open itself, not an override of it.
    da.Customer->TZirBaseTable::Open(data);
    da.Rests->TZirBaseTable::Open(data);
    host.data = &da;
    // A window that repaints on every call would dominate: count the calls.
    struct Counting : TImportProgress {
        // The counter lives outside, as a new Counting is made for each pass and the total must
        // outlast it.
        int64_t* calls;
        explicit Counting(int64_t* c) : calls(c) {}
        void AddStep(const std::string&) override {}
        void SetProgress(int, double) override { ++*calls; }
        void AddMessage(const std::string&) override {}
    };
    int64_t progressCalls = 0;

    double importSeconds = 0, sqliteSeconds = 0, importPeak = 0, sqlitePeak = 0;
    for (auto _ : state) {
        // The import gets a copy under the name Rec, so the source stays for the SQLite run. The
        // copying is done before the clock starts.
        std::filesystem::copy_file(source, exchange + "/Rec", std::filesystem::copy_options::overwrite_existing);
        ResetPeak();
        auto start = std::chrono::steady_clock::now();
        {
            TImportData run(ex, host);
            Counting progress(&progressCalls);
            run.Progress = &progress;
            run.Import();
            // For 1,000,000 goods this expects 2,000,005 records. The 2LL keeps the sum out of int
            // range trouble. SkipWithError marks the run as failed but doesn't leave the loop
            // body.
            if (run.RecordsImported != 2LL * rows + 5) state.SkipWithError("not every record was imported");
        }
        importSeconds = Seconds(start);
        importPeak = PeakMiB();

        const std::string db = folder.path + "/ref.sqlite";
        // A database left by an earlier pass would make CREATE TABLE fail, and Exec would abort.
        std::filesystem::remove(db);
        ResetPeak();
        start = std::chrono::steady_clock::now();
        SqliteImport(source, db);
        sqliteSeconds = Seconds(start);
        sqlitePeak = PeakMiB();
    }
    state.counters["rows"] = rows;
    state.counters["import_s"] = importSeconds;
    state.counters["sqlite_s"] = sqliteSeconds;
    // Import time over SQLite time: 5 s against 10 s gives 0.5. The times and peaks are those of
    // the last pass, not a mean.
    state.counters["ratio"] = importSeconds / sqliteSeconds;
    state.counters["import_peak_MiB"] = importPeak;
    state.counters["sqlite_peak_MiB"] = sqlitePeak;
    state.counters["progress_calls"] = static_cast<double>(progressCalls);
    // The log folder is about to be deleted with folder, so the logs are pointed elsewhere first.
    ProgramLogs().SetFolder(".");
}

}  // namespace

// The library's own time covers the file copy and both imports together, so the counters hold the
// figures to compare.
BENCHMARK(BM_ImportAgainstSqlite)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
