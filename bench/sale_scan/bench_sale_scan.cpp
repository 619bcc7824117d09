// The cashier's scan, end to end through the program: a line from the serial
// scanner (a pseudo-terminal) reaches the controller through the GUI event
// loop, becomes a receipt line on the grid, and the customer display's frame
// (on a second pseudo-terminal) comes out. One million goods with barcodes
// are in the goods base. Each scan is timed on its own; the median and the
// 99th percentile are reported, with the 99th percentile's ratio to the
// 10 ms goal and to the plain barcode lookup in the same process (the
// reference run). A receipt is cancelled (untimed) every 50 lines. The scans
// run a second time with a processor load of the bench's own beside them (a
// spinning process for every processor), as on a till PC that is busy with
// something else: the 99th percentile then, and its ratio to the lookup and
// to the scans without that load.
//
// The first scan after start is reported apart. The first start finds no
// lookup files beside the goods tables: it builds the goods and barcode
// lookups on a worker and writes their files; the time until they are whole
// is printed. The later starts take the lookups from their files: the first
// scan as a cashier makes it after logging in, over nine starts, and a scan
// at once after a start, before the worker has checked the files whole.
//
//   bench_sale_scan [--benchmark_repetitions=N ...]
//
// The start folder and its tables are made once per run in a temporary
// folder (TILLANT_BENCH_DIR overrides where) and removed at exit.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "controller/commands/sale_commands.h"
#include "base/dialogs/dialogs.h"
#include "base/logs/logs.h"
#include "controller/mainwin/form_main.h"
#include "controller/state/state.h"
#include "data/access/data_access.h"
#include "bench/support/bulk_tables.h"
#include "data/tables/import_layouts.h"
#include "demo/generator/demo_tables.h"
#include "devices/fiscal/fiscal.h"
#include "libs/roleward/rules_cipher.h"
#include "platform/dbf/codec.h"
#include "receipt/check.h"
#include "screens/receipt_grid/receipt_grid.h"
#include "tests/support/pty_harness.h"
#include "tests/support/recording_fiscal.h"

using platform::Variant;
namespace dbf = platform::dbf;

namespace {

constexpr int kGoods = 1000000;
constexpr int kLinesPerReceipt = 50;
constexpr double kGoal = 0.010;

using bench::Barcode;
using bench::Bulk;
using bench::Code;

// Dialogs answer nothing and show nothing while the benchmark runs.
class QuietDialogs : public TDialogHandler {
public:
    void Beep(uint8_t) override {}
    void ShowInfo(const std::string& text, uint8_t) override { shown = text; }
    void ShowError(const std::string& text, uint8_t) override { shown = text; }
    bool AskYesNo(const std::string&, uint8_t, const std::string&) override { return false; }
    bool AskSwitch(const std::string&, const std::string&, const std::string&) override { return false; }
    void SetSplashText(const std::string&) override {}
    void Terminate() override {}
    std::string shown;
};

struct Desk {
    std::string folder;
    std::vector<int> probes;
    tillant::testing::PtyHarness scanner, display;
    tillant::testing::ScopedEnv scannerCom = scanner.MapCom(4);
    tillant::testing::ScopedEnv displayCom = display.MapCom(5);
    std::shared_ptr<QuietDialogs> dialogs = std::make_shared<QuietDialogs>();
    RecordingFiscal* fiscal = nullptr;
    std::unique_ptr<TFormMain> form;

    Desk() {
        const char* env = std::getenv("TILLANT_BENCH_DIR");
        const std::string base = env ? env : std::filesystem::temp_directory_path().string();
        std::string tmpl = base + "/tillant-bench-scan-XXXXXX";
        folder = mkdtemp(tmpl.data());
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> pick(0, kGoods - 1);
        for (int i = 0; i < 8192; ++i) probes.push_back(pick(rng));
        ProgramLogs().SetFolder(folder);
        SetDialogHandler(dialogs);
        SetFiscalDeviceMaker([this](TFiscalKind) -> TFiscal* {
            fiscal = new RecordingFiscal();
            fiscal->taxes[1] = {21.0f, 1};
            fiscal->departments = {{1, "Partika"}};
            return fiscal;
        });
        std::ofstream(folder + "/Tapdesk.ini") << "[General]\n[Fiscal]\n[Printer]\nNoPrinter=1\n[Data]\n[Roles]\ninit="
                                                << folder << "/Rules.dat\n[Scanner]\nPort=COM4\n"
                                                << "[Display]\nPort=COM5\nLineWidth=20\n";
        std::ofstream(folder + "/Rules.dat", std::ios::binary) << roleward::EncryptRules(
            TILLANT_RULES_BENCH_PASSPHRASE,
            "<rules><operations><operation name=\"exit\" type=\"bool\" value=\"true\"/>"
            "<operation name=\"nopaypanel\" type=\"bool\" value=\"false\"/></operations>"
            "<roles><role name=\"startup\"/><role name=\"sman\"/></roles></rules>");
        MakeTables(folder + "/Data");
    }
    // (Desk makes no program: FirstScanAfterStart starts it.)
    // A fresh program with its main window, a cashier logged in (regim
    // StartCheck); the seconds from the start until the goods lookups are
    // whole when `waitForLookups`. The window is not shown, as before: the
    // offscreen platform's painting is no part of what is measured.
    double StartProgram(bool waitForLookups = false) {
        form.reset();
        const auto shown = std::chrono::steady_clock::now();
        form = std::make_unique<TFormMain>(CreateGlobalState(folder));
        form->resize(1024, 768);
        S().ProcessKey(3, "1");
        // What the start left for the event loop (the window's layout and
        // its first timers) runs before the cashier's first key, as it does
        // once the window shows: it is not part of the first scan.
        QCoreApplication::processEvents();
        if (!waitForLookups) return 0;
        const bool whole = S().DataAccess->WaitForLookups();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();
        return whole ? s : -1;
    }
    ~Desk() {
        form.reset();
        SetDialogHandler(nullptr);
        SetFiscalDeviceMaker(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    TState& S() { return form->State(); }

    static void MakeTables(const std::string& data) {
        mkdir(data.c_str(), 0755);
        demo::WriteTables(data, {{"Sman.dbf", {demo::Cashier("1", "", "Anna", "")}},
                                 {"Tax.dbf", {{{"id", Variant(1)}, {"percent", Variant(21.0)}, {"order", Variant(1)}}}},
                                 {"Unit.dbf", {{{"id", Variant(1)}, {"name", Variant("gab")}, {"dec", Variant(0)}}}}});
        // The goods base without the three label columns (the widest ones):
        // the sale path never reads them.
        Bulk(data, "Code.dbf", kGoods, [](int i) {
            const std::string name = "Prece " + std::to_string(i);
            return std::vector<Variant>{i + 1, Code(i), name, name, 0.5, (i % 1000) / 100.0 + 0.5, 1, 1, 21.0,
                                        Variant(), Variant(), Variant(), Variant(), Variant(), Variant(), 0, 0,
                                        Variant()};
        }, 18);
        Bulk(data, "Barcode.dbf", kGoods, [](int i) { return std::vector<Variant>{Code(i), Barcode(i)}; });
    }

    // One scan: the line into the scanner, until the display's frame is out.
    bool Scan(const std::string& barcode) {
        TReceiptGridWidget& grid = *form->GridCheck();
        const int lines = S().Check->items->Count();
        const std::string line = barcode + "\r\n";
        if (::write(scanner.FarFd(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (S().Check->items->Count() == lines) {
            if (std::chrono::steady_clock::now() > limit) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
        if (grid.rowCount() < lines + 1) return false;
        // The frame: form feed and two lines of 20.
        size_t got = 0;
        char buf[256];
        while (got < 41) {
            pollfd p{display.FarFd(), POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) return false;
            const ssize_t n = ::read(display.FarFd(), buf, sizeof buf);
            if (n > 0) got += static_cast<size_t>(n);
        }
        return true;
    }

    void NewReceipt() {
        CancelReceiptKey(S(), true);
        fiscal->calls.clear();
        display.Drain();
    }
};

Desk* g_desk = nullptr;

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

double g_referenceP99 = 0;

// The resident memory of this process now, in MB (0 when it cannot be read).
double ResidentMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// A spinning process for every processor, for as long as it lives.
class CpuLoad {
public:
    CpuLoad() {
        const long cpus = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
        for (long i = 0; i < cpus; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) children_.push_back(pid);
        }
    }
    ~CpuLoad() {
        for (pid_t pid : children_) kill(pid, SIGKILL);
        for (pid_t pid : children_) waitpid(pid, nullptr, 0);
    }
    size_t Processes() const { return children_.size(); }

private:
    std::vector<pid_t> children_;
};

// One scan on a fresh receipt, in seconds; negative when it failed.
double TimedScan(Desk& d, int probe) {
    d.NewReceipt();
    const auto t0 = std::chrono::steady_clock::now();
    if (!d.Scan(Barcode(probe))) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The first scan after start, before anything else has searched the goods:
// one sample per start, so several starts give its spread.
void FirstScanAfterStart(Desk& d) {
    constexpr int kStarts = 9;
    std::vector<double> ready, first;
    double resident = 0;
    for (int i = 0; i < kStarts; ++i) {
        ready.push_back(d.StartProgram(true));
        if (i == 0) resident = ResidentMB();   // later starts keep what the allocator kept of earlier ones
        first.push_back(TimedScan(d, d.probes[size_t(i)]));
        if (ready.back() < 0 || first.back() < 0) {
            std::printf("start %d: the lookups or the first scan failed: %s\n", i + 1, d.dialogs->shown.c_str());
            return;
        }
    }
    d.StartProgram(false);
    const double atOnce = TimedScan(d, d.probes[kStarts]);
    const std::vector<double> later(ready.begin() + 1, ready.end());
    std::printf("goods lookups built behind the first start and written to their files: %.0f ms; at the later starts "
                "taken from the files and checked whole behind the start: median %.0f ms; resident memory of this "
                "process after its first start: %.0f MB\n",
                ready.front() * 1e3, Percentile(later, 0.5) * 1e3, resident);
    std::printf("first scan after start, the lookups whole, %d starts: median %.3f ms, max %.3f ms (max %.3f of the "
                "10 ms goal)\n",
                kStarts, Percentile(first, 0.5) * 1e3, Percentile(first, 1.0) * 1e3, Percentile(first, 1.0) / kGoal);
    std::printf("first scan at once after the start (the lookups from their files): %.3f ms\n", atOnce * 1e3);
}

// The reference run: the barcode lookup alone, in the program's own goods table.
void BarcodeLookup(benchmark::State& state) {
    Desk& d = *g_desk;
    TZirCode& code = *d.S().DataAccess->Code;
    std::vector<double> samples;
    size_t i = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool found = code.FindBarcode(Barcode(d.probes[i++ % d.probes.size()]));
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(found);
        state.SetIterationTime(s);
        samples.push_back(s);
    }
    g_referenceP99 = Percentile(samples, 0.99);
    state.counters["p50_us"] = Percentile(samples, 0.5) * 1e6;
    state.counters["p99_us"] = g_referenceP99 * 1e6;
}
BENCHMARK(BarcodeLookup)->UseManualTime()->Iterations(4000);

double g_scanP99 = 0;

void ScanToLine(benchmark::State& state, bool loaded) {
    Desk& d = *g_desk;
    std::unique_ptr<CpuLoad> load;
    if (loaded) load = std::make_unique<CpuLoad>();
    d.NewReceipt();
    std::vector<double> samples, firstLines;
    size_t i = 0;
    for (auto _ : state) {
        if (d.S().Check->items->Count() >= kLinesPerReceipt) {
            state.PauseTiming();
            d.NewReceipt();
            state.ResumeTiming();
        }
        const bool first = d.S().Check->items->Count() == 0;
        const std::string barcode = Barcode(d.probes[i++ % d.probes.size()]);
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = d.Scan(barcode);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!ok) {
            state.SkipWithError(("the scan of " + barcode + " did not come out: " + d.dialogs->shown).c_str());
            return;
        }
        state.SetIterationTime(s);
        samples.push_back(s);
        if (first) firstLines.push_back(s);
    }
    const double p99 = Percentile(samples, 0.99);
    std::printf("first line of a receipt: median %.3f ms; all scans: p90 %.3f ms, p95 %.3f ms, max %.3f ms\n",
                Percentile(firstLines, 0.5) * 1e3, Percentile(samples, 0.9) * 1e3, Percentile(samples, 0.95) * 1e3,
                Percentile(samples, 1.0) * 1e3);
    state.counters["p50_us"] = Percentile(samples, 0.5) * 1e6;
    state.counters["p99_us"] = p99 * 1e6;
    state.counters["p99_per_10ms_goal"] = p99 / kGoal;
    if (g_referenceP99 > 0) state.counters["p99_x_lookup"] = p99 / g_referenceP99;
    if (!loaded) {
        g_scanP99 = p99;
        std::printf("scan to line and display frame over %d goods: median %.3f ms, p99 %.3f ms (goal %.0f ms), "
                    "%.0fx the barcode lookup's p99\n",
                    kGoods, Percentile(samples, 0.5) * 1e3, p99 * 1e3, kGoal * 1e3,
                    g_referenceP99 > 0 ? p99 / g_referenceP99 : 0.0);
    } else {
        std::printf("the same beside %zu spinning processes: median %.3f ms, p99 %.3f ms (goal %.0f ms), %.0fx the "
                    "barcode lookup's p99, %.2fx the p99 without them\n",
                    load->Processes(), Percentile(samples, 0.5) * 1e3, p99 * 1e3, kGoal * 1e3,
                    g_referenceP99 > 0 ? p99 / g_referenceP99 : 0.0, g_scanP99 > 0 ? p99 / g_scanP99 : 0.0);
    }
}
BENCHMARK_CAPTURE(ScanToLine, quiet, false)->UseManualTime()->Iterations(2000);
BENCHMARK_CAPTURE(ScanToLine, beside_a_processor_load, true)->UseManualTime()->Iterations(1000);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    unsetenv("TILLANT_RULES_PASSPHRASE");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        Desk desk;
        FirstScanAfterStart(desk);
        // The scans of the day after the start's work behind it is done.
        desk.S().DataAccess->WaitForLookups();
        g_desk = &desk;
        benchmark::RunSpecifiedBenchmarks();
        g_desk = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
