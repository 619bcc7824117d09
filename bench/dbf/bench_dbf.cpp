// Speed of the table engine on a goods-like table of one million rows
// (code, barcode, name, price), against SQLite on the same data. The table's
// lookup by code is kept in its lookup file, as the import keeps the goods
// table's: opening the table and finding the first code takes it from there.
// At the end the engine's figures are printed as multiples of SQLite's in
// this run (both under the same engine settings and SQL functions).
//
//   bench_dbf [--benchmark_repetitions=N ...]
//
// The data is made once per run in a temporary folder (TILLANT_BENCH_DIR
// overrides it) and removed at exit.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/dbf/codec.h"
#include "platform/dbf/dbf.h"
#include "platform/dbf/lookup_file.h"
#include "platform/localsql/localsql.h"
#include "platform/localsql/utf8.h"

using namespace platform;
using platform::dbf::FieldType;

namespace {

constexpr int kRows = 1000000;

std::string Code(int i) { return std::to_string(100000 + i); }
std::string Barcode(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "475%010d", i * 7 + 13);
    return buf;
}
std::string Name(int i) {
    // Code page 1257 words, some with Latvian letters.
    static const char* const kWords[] = {"\xC2" "bols", "maize", "piens", "\xE7" "dams", "sula", "s\xE2" "ls",
                                         "cukurs", "kafija", "t\xEF" "ja", "siers", "\xF0" "okol\xE2" "de", "zivs",
                                         "g\xE2" "ze", "gurķis", "medus", "milti", "olas", "ogas", "rieksti", "vīns"};
    constexpr int n = sizeof kWords / sizeof *kWords;
    return std::string(kWords[i % n]) + " " + kWords[(i / n) % n] + " " + std::to_string(i % 997);
}

struct Data {
    std::string folder;
    std::string dbf;       // Goods.dbf
    std::string sqlite;    // goods.sqlite
    std::vector<int> probes;

    Data() {
        const char* env = std::getenv("TILLANT_BENCH_DIR");
        std::string base = env ? env : std::filesystem::temp_directory_path().string();
        std::string tmpl = base + "/tillant-bench-XXXXXX";
        folder = mkdtemp(tmpl.data());
        dbf = folder + "/Goods.dbf";
        sqlite = folder + "/goods.sqlite";
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> pick(0, kRows - 1);
        for (int i = 0; i < 4096; ++i) probes.push_back(pick(rng));
        MakeDbf();
        MakeSqlite();
        dbf::Table t;
        t.SetTableName(dbf);
        t.Open();
        t.SaveLookup("code");
    }
    ~Data() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    static std::vector<dbf::FieldDef> Fields() {
        return {{"code", FieldType::String, 20}, {"barcode", FieldType::String, 20},
                {"name", FieldType::String, 40}, {"price", FieldType::Float, 0}};
    }

    // Written in bulk through the engine's encoders, then opened once so
    // the engine checks it.
    void MakeDbf() {
        dbf::Table t;
        t.SetTableName(dbf);
        t.FieldDefs() = Fields();
        t.CreateTable();
        t.Open();
        std::vector<dbf::FieldInfo> fields;
        for (int i = 0; i < t.FieldCount(); ++i) fields.push_back(t.Field(i));
        const int length = 1 + 20 + 20 + 40 + 8;
        t.Close();
        std::vector<char> bytes;
        {
            std::ifstream in(dbf, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        bytes.pop_back();   // the end mark
        size_t header = bytes.size();
        bytes.resize(header + static_cast<size_t>(kRows) * length + 1);
        for (int i = 0; i < kRows; ++i) {
            char* rec = bytes.data() + header + static_cast<size_t>(i) * length;
            rec[0] = ' ';
            dbf::EncodeField(fields[0], Variant(Code(i)), rec + fields[0].offset, "Goods.dbf");
            dbf::EncodeField(fields[1], Variant(Barcode(i)), rec + fields[1].offset, "Goods.dbf");
            dbf::EncodeField(fields[2], Variant(Name(i)), rec + fields[2].offset, "Goods.dbf");
            dbf::EncodeField(fields[3], Variant((i % 1000) / 100.0), rec + fields[3].offset, "Goods.dbf");
        }
        bytes.back() = 0x1A;
        dbf::WriteLE32(bytes.data() + 4, kRows);
        std::ofstream out(dbf, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    void MakeSqlite() {
        sqlite3* db = nullptr;
        sqlite3_open(sqlite.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE goods(code TEXT, barcode TEXT, name TEXT, price REAL)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO goods VALUES (?, ?, ?, ?)", -1, &ins, nullptr);
        for (int i = 0; i < kRows; ++i) {
            std::string code = Code(i), barcode = Barcode(i), name = localsql::ToUtf8(Name(i));
            sqlite3_bind_text(ins, 1, code.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 2, barcode.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 3, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(ins, 4, (i % 1000) / 100.0);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE INDEX goods_code ON goods(code)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE INDEX goods_barcode ON goods(barcode)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
};

Data& TheData() {
    static Data data;
    return data;
}

// --- lookups ---------------------------------------------------------------

void LocateBy(benchmark::State& state, const char* field, std::string (*key)(int)) {
    Data& d = TheData();
    dbf::Table t;
    t.SetTableName(d.dbf);
    t.Open();
    t.Locate(field, Variant(key(0)));   // builds the lookup outside the timing
    std::vector<std::string> keys;
    for (int p : d.probes) keys.push_back(key(p));
    size_t i = 0;
    for (auto _ : state) {
        const std::string& k = keys[i++ & 4095];
        bool found = t.Locate(field, Variant(k));
        std::string_view name = t.RawField(2);   // the goods name, as a receipt line reads it
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(name.data());
    }
}

void SqliteBy(benchmark::State& state, const char* column, std::string (*key)(int)) {
    Data& d = TheData();
    sqlite3* db = nullptr;
    sqlite3_open_v2(d.sqlite.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    std::string sql = std::string("SELECT name FROM goods WHERE ") + column + " = ?";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    std::vector<std::string> keys;
    for (int p : d.probes) keys.push_back(key(p));
    size_t i = 0;
    for (auto _ : state) {
        const std::string& k = keys[i++ & 4095];
        sqlite3_bind_text(st, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
        int rc = sqlite3_step(st);
        const unsigned char* name = rc == SQLITE_ROW ? sqlite3_column_text(st, 0) : nullptr;
        benchmark::DoNotOptimize(name);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

void BM_LocateByCode(benchmark::State& s) { LocateBy(s, "code", Code); }
void BM_SqliteByCode(benchmark::State& s) { SqliteBy(s, "code", Code); }
void BM_LocateByBarcode(benchmark::State& s) { LocateBy(s, "barcode", Barcode); }
void BM_SqliteByBarcode(benchmark::State& s) { SqliteBy(s, "barcode", Barcode); }

// --- open and first lookup, appends --------------------------------------------

// Seconds per iteration of each run, by name, for the ratios at the end:
// on the wall clock and in processor time of this thread (which a busy
// machine disturbs less).
std::map<std::string, std::vector<double>> g_seconds, g_cpu;
std::vector<double> g_pairs;   // processor time, local SQL / SQLite, iteration by iteration

double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

template <typename Body>
void Timed(benchmark::State& state, const char* name, Body body) {
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = ThreadSeconds();
        body();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        g_seconds[name].push_back(s);
        g_cpu[name].push_back(ThreadSeconds() - c0);
    }
}

void BM_OpenAndFirstLookup(benchmark::State& state) {
    Data& d = TheData();
    int n = 0;
    Timed(state, "open", [&] {
        dbf::Table t;
        t.SetTableName(d.dbf);
        t.Open();
        bool found = t.Locate("code", Variant(Code(d.probes[n++ & 4095])));
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(t.Get("name"));
        t.Close();   // the last user: the next open starts from the disk
    });
}

// The same without the lookup file: the lookup is built from the table.
void BM_OpenAndFirstLookupBuilt(benchmark::State& state) {
    Data& d = TheData();
    const std::string file = dbf::LookupFilePath(d.dbf, {"code"});
    const std::string aside = file + ".aside";
    std::rename(file.c_str(), aside.c_str());
    int n = 0;
    Timed(state, "open built", [&] {
        dbf::Table t;
        t.SetTableName(d.dbf);
        t.Open();
        benchmark::DoNotOptimize(t.Locate("code", Variant(Code(d.probes[n++ & 4095]))));
        t.Close();
    });
    std::rename(aside.c_str(), file.c_str());
}

// The reference: SQLite opens its database and finds the first code by its index.
void BM_SqliteOpenAndFirstLookup(benchmark::State& state) {
    Data& d = TheData();
    int n = 0;
    Timed(state, "sqlite open", [&] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(d.sqlite.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM goods WHERE code = ?", -1, &st, nullptr);
        const std::string k = Code(d.probes[n++ & 4095]);
        sqlite3_bind_text(st, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
        benchmark::DoNotOptimize(sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_text(st, 0) : nullptr);
        sqlite3_finalize(st);
        sqlite3_close(db);
    });
}

void BM_Appends100k(benchmark::State& state) {
    Data& d = TheData();
    for (auto _ : state) {
        state.PauseTiming();
        dbf::Table t;
        t.SetTableName(d.folder + "/Append.dbf");
        t.FieldDefs() = Data::Fields();
        t.CreateTable();
        t.Open();
        state.ResumeTiming();
        for (int i = 0; i < 100000; ++i) {
            t.Append();
            t.Set(0, Variant(Code(i)));
            t.Set(1, Variant(Barcode(i)));
            t.Set(2, Variant(Name(i)));
            t.Set(3, Variant((i % 1000) / 100.0));
            t.Post();
        }
        t.Close();
    }
}

// --- a name search through SQL ------------------------------------------------

// "ābols" anywhere in the name, upper-cased on both sides as the goods
// lookup does.
const std::string kPattern = "%\xC2" "BOLS%";

// The search through the local SQL and the same search in SQLite alone, one
// after the other in each iteration, so that both meet the same machine: a
// busy one slows both alike, and their ratio is taken iteration by
// iteration.
void BM_LikeLocalSqlAndSqlite(benchmark::State& state) {
    Data& d = TheData();
    SqlQuery q;
    q.SetDatabaseName(d.folder);
    q.SetSql("SELECT code, name FROM Goods.dbf WHERE Upper(name) LIKE :p");
    q.SetParam("p", Variant(kPattern));
    sqlite3* db = nullptr;
    sqlite3_open_v2(d.sqlite.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    // The same functions as the local SQL layer: a fair comparison.
    localsql::AddSqlFunctions(db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT code, name FROM goods WHERE Upper(name) LIKE ?", -1, &st, nullptr);
    const std::string pattern = localsql::ToUtf8(kPattern);
    sqlite3_bind_text(st, 1, pattern.c_str(), -1, SQLITE_STATIC);
    int64_t rows = 0, native = 0;
    int n = 0;
    auto local = [&] {
        rows = 0;
        for (q.Open(); !q.Eof(); q.Next()) {
            benchmark::DoNotOptimize(q.Field(1));
            ++rows;
        }
        q.Close();
    };
    auto alone = [&] {
        native = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            // As the local SQL hands a text over: in code page 1257.
            std::string name = localsql::FromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
            benchmark::DoNotOptimize(name);
            ++native;
        }
        sqlite3_reset(st);
    };
    for (auto _ : state) {
        // Which goes first changes from iteration to iteration.
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = ThreadSeconds();
        if (n % 2) alone(); else local();
        const double c1 = ThreadSeconds();
        const auto t1 = std::chrono::steady_clock::now();
        if (n % 2) local(); else alone();
        const double c2 = ThreadSeconds();
        const auto t2 = std::chrono::steady_clock::now();
        const double first = std::chrono::duration<double>(t1 - t0).count(), second = std::chrono::duration<double>(t2 - t1).count();
        g_seconds["like local"].push_back(n % 2 ? second : first);
        g_seconds["like sqlite"].push_back(n % 2 ? first : second);
        g_cpu["like local"].push_back(n % 2 ? c2 - c1 : c1 - c0);
        g_cpu["like sqlite"].push_back(n % 2 ? c1 - c0 : c2 - c1);
        g_pairs.push_back((n % 2 ? c2 - c1 : c1 - c0) / (n % 2 ? c1 - c0 : c2 - c1));
        state.SetIterationTime(first + second);
        ++n;
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["rows_sqlite"] = static_cast<double>(native);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

}  // namespace

BENCHMARK(BM_LocateByCode)->Repetitions(5);
BENCHMARK(BM_SqliteByCode)->Repetitions(5);
BENCHMARK(BM_LocateByBarcode)->Repetitions(5);
BENCHMARK(BM_SqliteByBarcode)->Repetitions(5);
BENCHMARK(BM_SqliteOpenAndFirstLookup)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20)->Repetitions(3);
BENCHMARK(BM_OpenAndFirstLookup)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20)->Repetitions(3);
BENCHMARK(BM_OpenAndFirstLookupBuilt)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_Appends100k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_LikeLocalSqlAndSqlite)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

int main(int argc, char** argv) {
    // Both sides under the engine settings the local SQL makes.
    localsql::PrepareSqlEngine();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    auto line = [&](const char* what, const char* mine, const char* reference) {
        const double a = median(g_seconds[mine]), b = median(g_seconds[reference]);
        const double ca = median(g_cpu[mine]), cb = median(g_cpu[reference]);
        if (a > 0 && b > 0)
            std::printf("%s: %.2f ms, %s %.2f ms: %.2fx (processor time %.2f / %.2f ms: %.2fx)\n", what, a * 1e3,
                        reference, b * 1e3, a / b, ca * 1e3, cb * 1e3, cb > 0 ? ca / cb : 0.0);
    };
    line("open + first lookup from the lookup file, 1M rows", "open", "sqlite open");
    line("open + first lookup built from the table, 1M rows", "open built", "sqlite open");
    line("Upper(name) LIKE through the local SQL, 1M rows", "like local", "like sqlite");
    if (!g_pairs.empty())
        std::printf("  the same, processor time of the local SQL / SQLite alone, median of %zu pairs: %.2fx\n",
                    g_pairs.size(), median(g_pairs));
    benchmark::Shutdown();
    return 0;
}
