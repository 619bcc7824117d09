// Completing a receipt of 20 lines paid in cash with change: the fiscal
// close (a recording device), the waiting-receipt file forced to disk, the
// journal store flushed and forced to disk, the file removed. Each
// completion is timed on its own; the median and the 99th percentile are
// reported against the 20 ms goal.
//
//   bench_completion [--benchmark_repetitions=N ...]
//
// The journal lives in a temporary folder (TILLANT_BENCH_DIR overrides its
// parent) removed at exit; on tmpfs the disk syncs cost nothing, so run it
// where the desk keeps its data.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/logs/logs.h"
#include "data/journal/journal.h"
#include "receipt/check.h"
#include "receipt/completion_links.h"
#include "tests/support/recording_fiscal.h"

namespace {

class JournalPeers : public TCompletionPeers {
public:
    TZirJournal* journal = nullptr;
    TZirJournal* Journal() override { return journal; }
};

std::string MakeFolder() {
    const char* parent = std::getenv("TILLANT_BENCH_DIR");
    std::string tmpl = (std::filesystem::path(parent ? parent : std::filesystem::temp_directory_path().c_str()) /
                        "tillant-bench-XXXXXX")
                           .string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    return tmpl;
}

void Fill(TCheck& check) {
    check.NewReceipt(HeadSale);
    check.state = CheckGoodsEntry;
    for (int i = 0; i < 20; ++i) {
        auto line = std::make_unique<TCheckItem>();
        line->code.code = std::to_string(1000 + i);
        line->code.name = "Goods " + std::to_string(i);
        line->code.unit = {0, 1, "gab"};
        line->price.FromDouble(1.25 + i);
        line->code.sourcePrice.FromDouble(1.25 + i);
        line->quantity.FromDouble(1 + i % 3);
        line->taxNumber = 1 + i % 2;
        line->depart.number = 1 + i % 3;
        line->itemGuid = "ITEM" + std::to_string(i);
        check.items->Add(std::move(line));
    }
    check.AddPayment(0, "1000.00");
}

void BM_CompleteReceipt(benchmark::State& state) {
    const std::string folder = MakeFolder();
    ProgramLogs().SetFolder(folder);
    ScopedRecordingFiscal fiscal;
    fiscal->taxes[1] = {21.0f, 1};
    fiscal->taxes[2] = {12.0f, 2};
    fiscal->amounts["GetCurrentCash"] = TSumm::OfValue(10000000);
    TZirJournal journal;
    journal.SetShiftSource([] { return std::string("0001BNCH"); });
    journal.SetFolder(folder);
    auto peers = std::make_shared<JournalPeers>();
    peers->journal = &journal;
    auto previous = SetCompletionPeers(peers);
    TCompletionSettings settings;
    settings.dataFolder = folder;
    SetCompletionSettings(settings);

    TCheck check;
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        Fill(check);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        check.CompleteReceipt();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
        state.counters["p99_to_20ms_goal"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)] / 20.0;
    }
    SetCompletionPeers(previous);
    SetCompletionSettings(TCompletionSettings());
    ProgramLogs().SetFolder(".");
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_CompleteReceipt)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
