// The controller's speed without devices: one key round (key -> command ->
// state refresh) and one regim switch with its layout rebuild, on the real
// controller and main window on the offscreen platform.
//
//   bench_controller [--benchmark_repetitions=N ...]
//
// Each prints its median and the ratio to a reference in the same process:
// the key round against an empty Qt event round trip, the regim switch
// against the first build of the same two layouts from nothing.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <map>
#include <memory>

#include "base/dialogs/dialogs.h"
#include "ui/keyboards/func_keyboard.h"
#include "base/logs/logs.h"
#include "controller/mainwin/form_main.h"
#include "controller/state/sman.h"
#include "controller/state/state.h"
#include "demo/generator/demo_tables.h"
#include "devices/fiscal/fiscal.h"
#include "libs/roleward/rules_cipher.h"
#include "tests/support/recording_fiscal.h"

namespace {

// Dialogs answer nothing and show nothing while the benchmark runs.
class QuietDialogs : public TDialogHandler {
public:
    void Beep(uint8_t) override {}
    void ShowInfo(const std::string&, uint8_t) override {}
    void ShowError(const std::string&, uint8_t) override {}
    bool AskYesNo(const std::string&, uint8_t, const std::string&) override { return false; }
    bool AskSwitch(const std::string&, const std::string&, const std::string&) override { return false; }
    void SetSplashText(const std::string&) override {}
    void Terminate() override {}
};

// A recording device that does not keep its calls (millions of them).
class QuietFiscal : public RecordingFiscal {
public:
    bool IsPrinterReady() override { return true; }
};

struct Desk {
    std::string folder;
    std::unique_ptr<TFormMain> form;

    Desk() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tillant-bench-XXXXXX").string();
        folder = mkdtemp(tmpl.data());
        ProgramLogs().SetFolder(folder);
        SetDialogHandler(std::make_shared<QuietDialogs>());
        SetFiscalDeviceMaker([](TFiscalKind) -> TFiscal* { return new QuietFiscal(); });
        std::ofstream(folder + "/Tapdesk.ini") << "[General]\n[Fiscal]\n[Data]\n[Roles]\ninit=" << folder
                                                << "/Rules.dat\n";
        std::ofstream(folder + "/Rules.dat", std::ios::binary) << roleward::EncryptRules(
            TILLANT_RULES_BENCH_PASSPHRASE,
            "<rules><operations><operation name=\"exit\" type=\"bool\" value=\"true\"/></operations>"
            "<roles><role name=\"startup\"/><role name=\"sman\"/></roles></rules>");
        mkdir((folder + "/Data").c_str(), 0755);
        demo::WriteTables(folder + "/Data", {{"Sman.dbf", {demo::Cashier("1", "", "Anna", "")}},
                                             {"Tax.dbf", {{{"id", platform::Variant(1)},
                                                           {"percent", platform::Variant(21.0)},
                                                           {"order", platform::Variant(1)}}}}});
        form = std::make_unique<TFormMain>(CreateGlobalState(folder));
        form->resize(1024, 768);
        form->State().ProcessKey(3, "1");   // logged in: regim StartCheck
    }
    ~Desk() {
        form.reset();
        std::filesystem::remove_all(folder);
    }
    TState& S() { return form->State(); }
};

Desk* g_desk = nullptr;

// The reference of the key round: one posted event through the event loop.
void BM_EventRoundTrip(benchmark::State& st) {
    QObject target;
    for (auto _ : st) {
        QMetaObject::invokeMethod(&target, [] {}, Qt::QueuedConnection);
        QCoreApplication::sendPostedEvents(&target);
    }
}
BENCHMARK(BM_EventRoundTrip);

// A key that the controller handles and refreshes the window for, without
// a device: reports and back (two commands per iteration).
void BM_ProcessKeyRound(benchmark::State& st) {
    TState& s = g_desk->S();
    s.ProcessKey(83, "");
    const bool switched = s.Regim == regSpecReports;
    s.ProcessKey(84, "");
    if (!switched || s.Regim != regStartCheck) {
        st.SkipWithError("the keys did not switch the regim");
        return;
    }
    for (auto _ : st) {
        s.ProcessKey(83, "");
        s.ProcessKey(84, "");
    }
    st.SetItemsProcessed(st.iterations() * 2);
}
BENCHMARK(BM_ProcessKeyRound);

// The reference of the regim switch: the two layouts built from nothing.
void BM_LayoutFirstBuild(benchmark::State& st) {
    TState& s = g_desk->S();
    for (auto _ : st) {
        TFuncKeyboard keyboard(g_desk->form->PanelKeyboardFunction(), g_desk->form->TextDisplay(), {}, true,
                               &s.Layouts);
        LoadRegimLayout(keyboard, s.Layouts, regSpecReports, true);
        LoadRegimLayout(keyboard, s.Layouts, regStartCheck, true);
    }
}
BENCHMARK(BM_LayoutFirstBuild);

// A regim switch with its layout rebuild (two switches per iteration).
void BM_RegimSwitch(benchmark::State& st) {
    TState& s = g_desk->S();
    for (auto _ : st) {
        s.SetRegim(regSpecReports);
        s.SetRegim(regStartCheck);
    }
    st.SetItemsProcessed(st.iterations() * 2);
}
BENCHMARK(BM_RegimSwitch);

// Keeps each benchmark's time per iteration to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const std::string name = r.benchmark_name();
            // The median when repetitions ran, else the one run.
            if (r.aggregate_name.empty() || r.aggregate_name == "median")
                times[name.substr(0, name.find('_', 3) == std::string::npos ? name.size() : name.find('/'))] =
                    r.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;
};

double TimeOf(const RatioReporter& r, const std::string& prefix) {
    for (const auto& [name, t] : r.times)
        if (name.rfind(prefix, 0) == 0) return t;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    unsetenv("TILLANT_RULES_PASSPHRASE");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        Desk desk;
        g_desk = &desk;
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        const double key = TimeOf(reporter, "BM_ProcessKeyRound"), event = TimeOf(reporter, "BM_EventRoundTrip");
        const double sw = TimeOf(reporter, "BM_RegimSwitch"), build = TimeOf(reporter, "BM_LayoutFirstBuild");
        if (event > 0) std::printf("key round / event round trip: %.1f\n", key / event);
        if (build > 0) std::printf("regim switch pair / first build of both layouts: %.2f\n", sw / build);
        g_desk = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
