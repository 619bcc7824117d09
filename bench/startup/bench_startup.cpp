// The program's start-up to its main window, over the demo start folder
// with its Code and Barcode tables grown to one million goods: the real
// program, started as a user starts it, on the simulated fiscal module.
// Each start is timed from the spawn to the moment the main window's event
// loop runs (the program's key script marks it in a file, seen through
// inotify), and its peak resident memory is read from the kernel when it
// has ended. The reference run is the same start over the demo's own few
// hundred goods; the ratio of the two medians is printed, and the medians
// against the goals (1 s, 200 MB). The program's key script writes into its
// mark file when the start ended each phase (Qt, the settings, the fiscal
// device, the tables, the device tables, the other devices, the main window,
// its first paint): the median of each phase is printed for both runs, with
// the ratio of the two.
//
//   bench_startup [--benchmark_repetitions=N ...]
//
// The folders are made once per run under the temporary folder
// (TILLANT_BENCH_DIR overrides it) and removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/base_table.h"
#include "data/tables/import_layouts.h"
#include "platform/dbf/bulk_append.h"
#include "platform/dbf/dbf.h"

extern char** environ;

namespace {

constexpr int kGoods = 1000000;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs a program to its end; false when it failed.
bool RunProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An empty table of the delivered layout, filled with generated goods.
void FillGoods(const std::string& data) {
    for (const char* name : {"Code.dbf", "Barcode.dbf"}) {
        const TTableLayout* layout = FindImportLayout(name);
        platform::dbf::Table t;
        t.SetDatabaseName(data);
        t.SetTableName(layout->fileName);
        DefineTableFields(t, layout->fields, layout->count);
        t.CreateTable();
        const std::string path = t.FilePath();
        platform::dbf::BulkAppender out(path);
        const bool code = std::strcmp(name, "Code.dbf") == 0;
        const int fCode = out.FieldByName("code");
        const int fName = code ? out.FieldByName("name") : -1;
        const int fCheck = code ? out.FieldByName("check_name") : -1;
        const int fPrice = code ? out.FieldByName("price_sale") : -1;
        const int fTax = code ? out.FieldByName("tax") : -1;
        const int fId = code ? out.FieldByName("id") : -1;
        const int fBarcode = code ? -1 : out.FieldByName("barcode");
        char text[32];
        for (int i = 0; i < kGoods; ++i) {
            out.Begin();
            out.Set(fCode, platform::Variant(std::to_string(100000 + i)));
            if (code) {
                const std::string goods = "Prece " + std::to_string(i);
                out.Set(fId, platform::Variant(i + 1));
                out.Set(fName, platform::Variant(goods));
                out.Set(fCheck, platform::Variant(goods));
                out.Set(fPrice, platform::Variant(0.5 + (i % 1000) / 100.0));
                out.Set(fTax, platform::Variant(1 + i % 2));
            } else {
                std::snprintf(text, sizeof text, "475%010d", i * 7 + 13);
                out.Set(fBarcode, platform::Variant(std::string(text)));
            }
            out.Commit();
        }
        out.Finish();
    }
}

// The phases of one start: name and seconds, from the spawn on.
using Phases = std::vector<std::pair<std::string, double>>;

Phases ReadPhases(const std::string& path, Clock::time_point began) {
    Phases out;
    std::ifstream in(path);
    long long ns = 0;
    std::string name;
    double last = 0;
    const long long start = std::chrono::duration_cast<std::chrono::nanoseconds>(began.time_since_epoch()).count();
    while (in >> ns && std::getline(in >> std::ws, name)) {
        const double at = (ns - start) / 1e9;
        out.emplace_back(name, at - last);
        last = at;
    }
    return out;
}

struct Shop {
    std::string folder, start, sock;
    pid_t module = -1;

    explicit Shop(bool million) {
        const char* base = std::getenv("TILLANT_BENCH_DIR");
        std::string tmpl = ((base && *base) ? fs::path(base) : fs::temp_directory_path()) / "tillant-startup-XXXXXX";
        folder = mkdtemp(tmpl.data());
        start = folder + "/start";
        fs::create_directories(start);
        // The demo settings without the serial devices: the printer writes
        // printer.txt, the display and the scanner have no port.
        std::ifstream in(std::string(TILLANT_SOURCE_DIR) + "/demo/Tapdesk.ini", std::ios::binary);
        std::string ini((std::istreambuf_iterator<char>(in)), {});
        for (const char* port : {"Port=COM1\n", "Port=COM2\n", "Port=COM3\n"})
            if (const size_t at = ini.find(port); at != std::string::npos)
                ini.replace(at, std::strlen(port), std::strcmp(port, "Port=COM1\n") == 0 ? "NoPrinter=1\n" : "");
        std::ofstream(start + "/Tapdesk.ini", std::ios::binary) << ini;
        if (!RunProgram({std::string(TILLANT_BIN_DIR) + "/tillant-demo-data", start,
                         std::string(TILLANT_SOURCE_DIR) + "/demo/rules.xml"}))
            throw std::runtime_error("tillant-demo-data failed");
        if (million) FillGoods(start + "/Data");
        // The second mark comes a turn of the event loop later, after the
        // window's first paint: it holds every phase.
        std::ofstream(folder + "/up.keys") << "mark up\nmark painted\nquit\n";
        sock = folder + "/fiskmod.sock";
        std::vector<std::string> args = {std::string(TILLANT_BIN_DIR) + "/fiskmod-sim", "--socket", sock, "--state",
                                         folder + "/fiskmod.state", "--initialised"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The module says when it takes connections.
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int spawned = posix_spawn(&module, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string said;
        char c;
        while (spawned == 0 && said.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) said += c;
        close(out[0]);
        if (spawned != 0 || said.find("listening") == std::string::npos)
            throw std::runtime_error("fiskmod-sim: " + said);
    }
    ~Shop() {
        kill(module, SIGTERM);
        waitpid(module, nullptr, 0);
        fs::remove_all(folder);
    }

    // One start: seconds to the main window and peak memory in MB; the
    // phases into `phases`.
    std::pair<double, double> StartOnce(Phases& phases) {
        fs::remove(folder + "/up");
        fs::remove(folder + "/painted");
        const int watch = inotify_init1(IN_CLOEXEC);
        inotify_add_watch(watch, folder.c_str(), IN_CREATE);
        const std::string program = std::string(TILLANT_BIN_DIR) + "/tillant";
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "TILLANT_KEY_SCRIPT=" + folder + "/up.keys",
                                        "TILLANT_FISKMOD_SIM=" + sock};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) && std::strncmp(*e, "TILLANT_", 8)) env.push_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, start.c_str());
        // Qt's notes about the offscreen platform would drown the results.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        const auto began = Clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            throw std::runtime_error("spawn tillant");
        posix_spawn_file_actions_destroy(&actions);
        std::optional<Clock::time_point> up;
        alignas(inotify_event) char buf[4096];
        while (!up) {
            pollfd p{watch, POLLIN, 0};
            if (poll(&p, 1, 60000) <= 0) break;
            const ssize_t n = read(watch, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->len && std::strcmp(e->name, "up") == 0) up = Clock::now();
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        close(watch);
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        if (!up || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("tillant did not reach its main window (status " + std::to_string(status) + ")");
        phases = ReadPhases(folder + "/painted", began);
        return {std::chrono::duration<double>(*up - began).count(), usage.ru_maxrss / 1024.0};
    }
};

struct Result {
    std::vector<double> seconds, megabytes;
    std::vector<Phases> phases;
};
Result g_demo, g_million;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void Run(benchmark::State& st, bool million, Result& result) {
    try {
        Shop shop(million);
        for (auto _ : st) {
            Phases phases;
            const auto [seconds, mb] = shop.StartOnce(phases);
            result.phases.push_back(phases);
            st.SetIterationTime(seconds);
            result.seconds.push_back(seconds);
            result.megabytes.push_back(mb);
        }
        st.counters["peak_MB"] = *std::max_element(result.megabytes.begin(), result.megabytes.end());
    } catch (const std::exception& e) {
        st.SkipWithError(e.what());
    }
}

// The reference: the demo's own goods.
void BM_StartupDemoGoods(benchmark::State& st) { Run(st, false, g_demo); }
BENCHMARK(BM_StartupDemoGoods)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_StartupMillionGoods(benchmark::State& st) { Run(st, true, g_million); }
BENCHMARK(BM_StartupMillionGoods)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const double demo = Median(g_demo.seconds), million = Median(g_million.seconds);
    if (demo > 0 && million > 0) {
        std::printf("start-up, 1,000,000 goods / demo goods: %.2f\n", million / demo);
        std::printf("start-up to the main window, 1,000,000 goods: median %.0f ms (goal <= 1000 ms), "
                    "peak memory %.0f MB (goal <= 200 MB)\n",
                    million * 1000, *std::max_element(g_million.megabytes.begin(), g_million.megabytes.end()));
        std::printf("demo goods: median %.0f ms, peak memory %.0f MB\n", demo * 1000,
                    *std::max_element(g_demo.megabytes.begin(), g_demo.megabytes.end()));
        // Each phase's median; a phase is named by the mark at its end.
        std::printf("%-16s %12s %12s %8s\n", "phase (median)", "demo goods", "1,000,000", "ratio");
        if (!g_million.phases.empty()) {
            for (const auto& [name, ignored] : g_million.phases.front()) {
                auto median = [&, name = name](const Result& r) {
                    std::vector<double> v;
                    for (const Phases& p : r.phases)
                        for (const auto& [n, s] : p)
                            if (n == name) v.push_back(s);
                    return Median(v);
                };
                const double a = median(g_demo), b = median(g_million);
                std::printf("%-16s %9.1f ms %9.1f ms %8.2f\n", name.c_str(), a * 1e3, b * 1e3, a > 0 ? b / a : 0.0);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
