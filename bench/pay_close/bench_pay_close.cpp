// From the pay key that covers the receipt to the desk back in regim
// StartCheck, on the real controller with the program's own fiscal device
// talking to the simulated module (fiskmod-sim): the fiscal close, the
// waiting-receipt file, the journal store forced to disk, the regim switch.
// Each close is timed on its own; the median and the 99th percentile are
// printed, and the ratio of the median to the reference in the same process:
// one question to the same module (its serial number), a single round trip.
//
//   bench_pay_close [--benchmark_repetitions=N ...]
//
// The start folder is a temporary one (TILLANT_BENCH_DIR overrides its
// parent) removed at exit; on tmpfs the disk syncs cost nothing, so run it
// where the desk keeps its data.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/dialogs/dialogs.h"
#include "base/logs/logs.h"
#include "controller/mainwin/form_main.h"
#include "controller/state/state.h"
#include "data/access/data_access.h"
#include "demo/generator/demo_tables.h"
#include "devices/fiscal/fiscal.h"
#include "devices/fiscal/fiscal_module.h"
#include "libs/roleward/rules_cipher.h"
#include "receipt/check.h"
#include "receipt/sale_links.h"

extern char** environ;

namespace {

class QuietDialogs : public TDialogHandler {
public:
    void Beep(uint8_t) override {}
    void ShowInfo(const std::string& t, uint8_t) override { std::fprintf(stderr, "info: %s\n", t.c_str()); }
    void ShowError(const std::string& t, uint8_t) override { std::fprintf(stderr, "error: %s\n", t.c_str()); }
    bool AskYesNo(const std::string&, uint8_t, const std::string&) override { return false; }
    bool AskSwitch(const std::string&, const std::string&, const std::string&) override { return false; }
    void SetSplashText(const std::string&) override {}
    void Terminate() override {}
};

std::string ProgramFolder() { return std::filesystem::canonical("/proc/self/exe").parent_path().string(); }

// fiskmod-sim on a socket of this process, started initialised; it says when
// it takes connections.
class Simulator {
public:
    explicit Simulator(const std::string& folder) : socket_(folder + "/fm.sock") {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string program = ProgramFolder() + "/fiskmod-sim";
        std::vector<std::string> args = {program, "--socket", socket_, "--state", folder + "/fm.state", "--initialised"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start " + program);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string said;
        char c;
        while (said.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) said += c;
        close(out[0]);
        if (said.find("listening") == std::string::npos) throw std::runtime_error("fiskmod-sim: " + said);
        setenv("TILLANT_FISKMOD_SIM", socket_.c_str(), 1);
    }
    ~Simulator() {
        unsetenv("TILLANT_FISKMOD_SIM");
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

private:
    std::string socket_;
    pid_t pid_ = -1;
};

std::string MakeFolder() {
    const char* parent = std::getenv("TILLANT_BENCH_DIR");
    std::string tmpl =
        (std::filesystem::path(parent ? parent : std::filesystem::temp_directory_path().c_str()) / "tillant-bench-XXXXXX")
            .string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    return tmpl;
}

struct Desk {
    std::string folder = MakeFolder();
    std::unique_ptr<Simulator> simulator;
    std::unique_ptr<TFormMain> form;
    TSaleTables previousTables;

    Desk() {
        simulator = std::make_unique<Simulator>(folder);
        ProgramLogs().SetFolder(folder);
        SetDialogHandler(std::make_shared<QuietDialogs>());
        setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
        std::ofstream(folder + "/Tapdesk.ini") << "[General]\nSystemName=Bench\n[Fiscal]\n[Printer]\nNoPrinter=1\n"
                                                  "[Data]\n[Roles]\ninit="
                                               << folder << "/Rules.dat\n";
        std::ofstream(folder + "/Rules.dat", std::ios::binary) << roleward::EncryptRules(
            TILLANT_RULES_BENCH_PASSPHRASE,
            "<rules><operations><operation name=\"exit\" type=\"bool\" value=\"true\"/>"
            "<operation name=\"nopaypanel\" type=\"bool\" value=\"true\"/></operations>"
            "<roles><role name=\"startup\"/><role name=\"sman\"/></roles></rules>");
        mkdir((folder + "/Data").c_str(), 0755);
        demo::WriteTables(folder + "/Data",
                          {{"Sman.dbf", {demo::Cashier("1", "", "Anna", "")}},
                           {"Code.dbf", {{{"id", platform::Variant(1)},
                                          {"code", platform::Variant("2002")},
                                          {"name", platform::Variant("Piens")},
                                          {"price_sale", platform::Variant(10.0)},
                                          {"tax", platform::Variant(1)},
                                          {"tax_pcnt", platform::Variant(21.0)}}}},
                           {"Tax.dbf", {{{"id", platform::Variant(1)},
                                         {"percent", platform::Variant(21.0)},
                                         {"order", platform::Variant(1)}}}}});
        form = std::make_unique<TFormMain>(CreateGlobalState(folder));
        previousTables = SaleTables();
        SetSaleTables(SaleTablesOf(*S().DataAccess));
        S().ProcessKey(3, "1");
        if (S().Regim != regStartCheck) throw std::runtime_error("the cashier is not logged in");
    }
    ~Desk() {
        SetSaleTables(previousTables);
        form.reset();
        FiscalModule::Free();
        simulator.reset();
        ProgramLogs().SetFolder(".");
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    TState& S() { return form->State(); }
};

Desk* g_desk = nullptr;
double g_closeMedian = 0, g_queryMedian = 0;

void Report(benchmark::State& st, std::vector<double>& ms, double& median) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    median = ms[ms.size() / 2];
    st.counters["median_ms"] = median;
    st.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// The reference: one question to the module and its answer.
void BM_DeviceQuery(benchmark::State& st) {
    std::vector<double> ms;
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(FiscalModule::RunCmd("read_serial_number", false));
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    Report(st, ms, g_queryMedian);
}
BENCHMARK(BM_DeviceQuery)->Iterations(200)->Unit(benchmark::kMillisecond);

// A one-line receipt of 10.00 paid with 20.00 in cash: the pay key that
// covers it, up to the desk back in StartCheck for the next receipt.
void BM_PayToNextReceipt(benchmark::State& st) {
    TState& s = g_desk->S();
    std::vector<double> ms;
    for (auto _ : st) {
        st.PauseTiming();
        s.Check->SaleEntry("2002", "");
        s.SetRegim(regStep);
        s.ProcessKey(23, "");
        if (s.Regim != regPayInfo) {
            st.SkipWithError("the pay key did not open the payment");
            break;
        }
        st.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        s.ProcessKey(25, "20.00");
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (s.Regim != regStartCheck || s.Check->state != CheckCompleted) {
            st.SkipWithError("the receipt was not completed");
            break;
        }
    }
    Report(st, ms, g_closeMedian);
}
BENCHMARK(BM_PayToNextReceipt)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    unsetenv("TILLANT_RULES_PASSPHRASE");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    try {
        Desk desk;
        g_desk = &desk;
        benchmark::RunSpecifiedBenchmarks();
        if (g_queryMedian > 0)
            std::printf("receipt close to next StartCheck / one module round trip (medians): %.1f\n",
                        g_closeMedian / g_queryMedian);
        g_desk = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_pay_close: %s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
