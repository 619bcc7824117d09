// Completing a receipt of 20 lines paid in cash with change: the fiscal
// close (a recording device), the waiting-receipt file forced to disk, the
// journal store flushed and forced to disk, the file removed. Each
// completion is timed on its own; the median and the 99th percentile are
// reported against the 20 ms goal. The reference run in the same process
// forces one small write in the same folder to disk (a 4 KB write and its
// fdatasync), as often: the completion's 99th percentile is printed as a
// multiple of that one sync (goal: at most 3). Beside each completion's
// wall time the bench takes the processor time the process spent on it (all
// its threads): the rest of the wall time is waiting, mostly on the disk.
//
//   bench_completion [--benchmark_repetitions=N ...]
//
// The journal lives in a temporary folder (TILLANT_BENCH_DIR overrides its
// parent) removed at exit; on tmpfs the disk syncs cost nothing, so run it
// where the desk keeps its data.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/common/later_work.h"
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

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

std::vector<double> g_sync, g_complete, g_completeCpu;

// The processor time of the whole process (every thread), in ms.
double ProcessCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The reference: one 4 KB write forced to disk, in the same kind of folder.
void BM_OneSync(benchmark::State& state) {
    const std::string folder = MakeFolder();
    const std::string path = folder + "/sync.bin";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> page(4096, 'x');
    off_t at = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (::pwrite(fd, page.data(), page.size(), at) != static_cast<ssize_t>(page.size()) || ::fdatasync(fd) != 0) {
            state.SkipWithError("cannot write the file");
            break;
        }
        g_sync.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        at += static_cast<off_t>(page.size());
    }
    ::close(fd);
    state.counters["median_ms"] = Percentile(g_sync, 0.5);
    state.counters["p99_ms"] = Percentile(g_sync, 0.99);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_OneSync)->Iterations(300)->Unit(benchmark::kMillisecond);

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
    std::vector<double> ms, cpu;
    for (auto _ : state) {
        state.PauseTiming();
        // The stand-in device keeps every call it hears, in a list whose
        // regrowth (a copy of all of them) would land in some completions.
        fiscal->calls.clear();
        Fill(check);
        state.ResumeTiming();
        const double cpuStart = ProcessCpuMs();
        const auto start = std::chrono::steady_clock::now();
        check.CompleteReceipt();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cpu.push_back(ProcessCpuMs() - cpuStart);
    }
    g_complete = ms;
    g_completeCpu = cpu;
    state.counters["cpu_median_ms"] = Percentile(cpu, 0.5);
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
        state.counters["p99_to_20ms_goal"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)] / 20.0;
    }
    // The last receipts' journal syncs and file removals run behind the
    // cashier: the folder goes only after them.
    WaitForLaterWork();
    SetCompletionPeers(previous);
    SetCompletionSettings(TCompletionSettings());
    ProgramLogs().SetFolder(".");
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_CompleteReceipt)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const double sync = Percentile(g_sync, 0.5);
    if (sync > 0 && !g_complete.empty()) {
        const double p99 = Percentile(g_complete, 0.99);
        std::printf("one sync of a 4 KB write in the folder: median %.2f ms, p99 %.2f ms\n", sync,
                    Percentile(g_sync, 0.99));
        std::printf("receipt completion, %zu receipts: median %.2f ms (%.2f x the sync's median), p99 %.2f ms = "
                    "%.2f x one sync's median, %.2f x the sync's p99 (goal <= 3), %.2f of the 20 ms goal\n",
                    g_complete.size(), Percentile(g_complete, 0.5), Percentile(g_complete, 0.5) / sync, p99, p99 / sync,
                    p99 / Percentile(g_sync, 0.99), p99 / 20.0);
        std::printf("completion percentiles: p50 %.2f, p90 %.2f, p95 %.2f, p99 %.2f, max %.2f ms\n",
                    Percentile(g_complete, 0.5), Percentile(g_complete, 0.9), Percentile(g_complete, 0.95), p99,
                    Percentile(g_complete, 1.0));
        double wall = 0, cpu = 0;
        for (double v : g_complete) wall += v;
        for (double v : g_completeCpu) cpu += v;
        std::printf("processor time of a completion (all threads): median %.2f ms, p99 %.2f ms, mean %.2f ms of a "
                    "mean %.2f ms wall (%.0f%% work, the rest waiting, mostly on the disk)\n",
                    Percentile(g_completeCpu, 0.5), Percentile(g_completeCpu, 0.99),
                    cpu / static_cast<double>(g_completeCpu.size()), wall / static_cast<double>(g_complete.size()),
                    wall > 0 ? 100.0 * cpu / wall : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
