// The export of one large day journal (TILLANT_BENCH_LINES lines, default
// 200,000: goods and payment lines of 100,000 receipts), in a full exchange
// and in an upload, against the reference of reading the same two files
// through the table engine in the same run. Reports each time and its ratio
// to the reference; the export should stay within a small multiple of it
// (the lines of each receipt are found by their CheckId in one pass, never
// by one query per head).
//
//   bench_export [--benchmark_...]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/logs/logs.h"
#include "exchange/export/export.h"
#include "exchange/import/import_data.h"
#include "platform/datetime/datetime.h"
#include "platform/dbf/dbf.h"
#include "platform/paths/paths.h"
#include "tests/support/recording_exchange_host.h"
#include "tests/support/recording_export_host.h"
#include "tests/support/recording_import_host.h"

namespace {

// Each benchmark iteration calls TimedExport, which makes a fresh folder tree, fills a journal
// pair there, times a plain read of it and then times RunExport over the same files. The journal
// has to be complete before either measurement, and the read comes first, so the export meets
// files that were already read once in this process. Phase times come from the export host's
// checkpoint callback, and Report hands them on as counters. The benchmark's own time column also
// takes in building the journal, so the counters carry the figures to compare.
int Lines() {
    const char* env = std::getenv("TILLANT_BENCH_LINES");
    return env ? std::atoi(env) : 200000;
}

struct Folder {
    std::string path;
    Folder() {
        const char* env = std::getenv("TILLANT_BENCH_DIR");
        std::string tmpl = std::string(env ? env : "/tmp") + "/tillant-export-bench-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer; each Folder gets
        // its own name.
        path = mkdtemp(tmpl.data());
        for (const char* f : {"Temp", "Send", "Archive", "Journal", "Docs"}) platform::ForceDirectories(path + "/" + f);
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

// Writes lines / 2 receipts, each one head and two items: 200000 gives 100000 heads and 200000
// items, while an odd 5 gives 2 receipts with 4 items. The head's Id is left to the table; the
// items name their receipt by r, the number also stored in Check.
void WriteJournal(const std::string& folder, int lines) {
    using platform::dbf::FieldType;
    platform::dbf::Table head, items;
    head.SetDatabaseName(folder);
    head.SetTableName("0012A.fh");
    head.FieldDefs() = {{"Id", FieldType::AutoInc},  {"Time", FieldType::DateTime}, {"Operation", FieldType::Integer},
                        {"Check", FieldType::Integer}, {"Sman", FieldType::String, 20}, {"Discount", FieldType::Float},
                        {"CheckGuid", FieldType::String, 36}};
    head.CreateTable();
    head.Open();
    items.SetDatabaseName(folder);
    items.SetTableName("0012A.ft");
    items.FieldDefs() = {{"Id", FieldType::AutoInc},      {"CheckId", FieldType::Integer}, {"Type", FieldType::Integer},
                         {"Code", FieldType::String, 20}, {"Price", FieldType::Float},     {"PriceSrc", FieldType::Float},
                         {"Quantity", FieldType::Float},  {"TaxNumber", FieldType::Integer}, {"TaxId", FieldType::Integer},
                         {"TaxPcnt", FieldType::Float},   {"Summ", FieldType::Float},     {"ItemGuid", FieldType::String, 36},
                         {"Sended", FieldType::Integer}};
    items.CreateTable();
    items.Open();
    const double day = platform::EncodeDate(2026, 3, 2);
    for (int r = 1; r <= lines / 2; ++r) {
        head.Append();
        // The remainder keeps every time within the one day: at most 49999 seconds, or 13:53:19,
        // and receipt 50000 starts again at midnight.
        head.Set("Time", platform::Variant::DateTime(day + (r % 50000) / 86400.0));
        head.Set("Operation", 1);
        head.Set("Check", r);
        head.Set("Sman", "Cashier" + std::to_string(r % 4));
        head.Post();
        // Prices run from 0.5 to 24.5 in quarters, which a double holds exactly.
        const double price = 0.5 + (r % 97) * 0.25;
        items.Append();
        items.Set("CheckId", r);
        items.Set("Type", 1);
        items.Set("Code", "G" + std::to_string(r % 500));
        items.Set("Price", price);
        items.Set("PriceSrc", price);
        items.Set("Quantity", 1.0);
        items.Set("TaxId", 1);
        items.Set("TaxPcnt", 21.0);
        items.Set("Summ", price);
        items.Set("ItemGuid", "guid-" + std::to_string(r));
        items.Post();
        // The payment line carries the same sum as the goods line, so each receipt balances.
        items.Append();
        items.Set("CheckId", r);
        items.Set("Type", 2);
        items.Set("TaxNumber", 1);
        items.Set("Summ", price);
        items.Set("PriceSrc", price);
        items.Post();
    }
}

double ReadReference(const std::string& folder) {
    const auto start = std::chrono::steady_clock::now();
    double total = 0;
    for (const char* name : {"0012A.fh", "0012A.ft"}) {
        platform::dbf::Table t;
        t.SetDatabaseName(folder);
        t.SetTableName(name);
        t.Open();
        // Every field is turned into text, and the lengths are summed so that the reading has a
        // result that is used.
        for (t.First(); !t.Eof(); t.Next())
            for (int f = 0; f < t.FieldCount(); ++f) total += static_cast<double>(t.Get(f).AsString().size());
    }
    benchmark::DoNotOptimize(total);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Timing {
    // The ratio is the whole export over the reference read. With a read of 2 s and the export
    // written at 3 s, packed at 4 s and done at 5 s, it is 2.5, and the phases are 3, 1 and 1.
    double ratio = 0, write = 0, pack = 0, mark = 0;   // seconds of each phase
};

Timing TimedExport(int mode, int uploadMode) {
    // Declared first, so it is destroyed last, after the hosts and the run that use its paths.
    Folder dir;
    WriteJournal(dir.path + "/Journal", Lines());
    RecordingExchangeHost ex;
    ex.start = dir.path;
    ex.exchange = dir.path + "/Temp";
    ex.send = dir.path + "/Send";
    ex.archive = dir.path + "/Archive";
    ex.system = "7";
    ex.archiveKind = 1;
    RecordingImportHost importHost;
    RecordingExportHost host;
    host.journalFolder = dir.path + "/Journal";
    host.documentFolder = dir.path + "/Docs";
    host.settings.uploadMode = uploadMode;
    host.openShift = "none";
    const double reference = ReadReference(host.journalFolder);
    const auto start = std::chrono::steady_clock::now();
    auto since = [&start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    double written = 0, packed = 0;
    // The callback notes the time since the start, so the phases are differences between
    // neighbouring marks.
    host.onCheckpoint = [&](const std::string& step) {
        if (step == "written") written = since();
        if (step == "packed") packed = since();
    };
    TImportData run(ex, importHost);
    RunExport(run, host, mode);
    const double took = since();
    return {took / reference, written, packed - written, took - packed};
}

// Counters are assigned, not added up, so a later iteration would replace the figures of an
// earlier one.
void Report(benchmark::State& state, const Timing& t) {
    state.counters["ratio_to_read"] = t.ratio;
    state.counters["write_s"] = t.write;
    state.counters["pack_s"] = t.pack;
    state.counters["mark_s"] = t.mark;
}

void BM_FullExchangePerDay(benchmark::State& state) {
    for (auto _ : state) Report(state, TimedExport(1, 0));
}
void BM_UploadPerReceipt(benchmark::State& state) {
    for (auto _ : state) Report(state, TimedExport(0, 2));
}

}  // namespace

// One iteration is fixed because each builds a whole journal; otherwise the library would choose
// the count itself.
BENCHMARK(BM_FullExchangePerDay)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_UploadPerReceipt)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    ProgramLogs().SetFolder("/tmp");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
