// The fuel panel's refresh at a station of 16 pumps under load: while one
// thread per pump changes its pump's status as fast as it can (as the pump
// controller threads do, each change under the fuel lock), the GUI thread
// runs the 50 ms fuel tick: every pump's change flags taken, its button on
// the strip redrawn. Measured per tick:
// - the tick's time on the GUI thread (goal: p99 at most 5 ms);
// - how long a pump thread waits for the fuel lock while the ticks run
//   (the lock's hold as the pump threads feel it), against no ticks.
//
//   bench_fuel_panel [TICKS]   (default 500)
#include <QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "base/logs/logs.h"
#include "controller/commands/fuel_sale_commands.h"
#include "controller/state/command_group.h"
#include "controller/state/state.h"
#include "fuel/model/fuel_lock.h"
#include "fuel/model/fuel_subsystem.h"
#include "fuel/model/pump.h"
#include "fuel/pump_strip.h"
#include "platform/ini/ini.h"
#include "tests/support/recording_fuel_fiscal.h"
#include "tests/support/recording_fuel_link.h"

using namespace FuelSubsystem;
using Clock = std::chrono::steady_clock;

namespace {

class SilentPlayer : public TSoundPlayer {
public:
    void PlayWave(const std::string&) override {}
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

void Report(const char* what, const std::vector<double>& us) {
    std::printf("%-44s n=%zu p50=%.1f us p99=%.1f us max=%.1f us\n", what, us.size(), Percentile(us, 0.5),
                Percentile(us, 0.99), us.empty() ? 0.0 : *std::max_element(us.begin(), us.end()));
}

// Lock waits of a probe thread for `runFor`, while `busy` runs on this thread.
template <class F>
std::vector<double> ProbeLock(std::atomic<bool>& stop, F&& busy) {
    std::vector<double> waits;
    std::thread probe([&] {
        while (!stop) {
            const auto t0 = Clock::now();
            EnterFuelLock();
            const auto t1 = Clock::now();
            LeaveFuelLock();
            waits.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    busy();
    stop = true;
    probe.join();
    return waits;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int ticks = argc > 1 ? std::atoi(argv[1]) : 500;
    std::string tmpl = (std::filesystem::temp_directory_path() / "tillant-bench-panel-XXXXXX").string();
    const std::string folder = mkdtemp(tmpl.data());
    ProgramLogs().SetFolder(folder);

    RecordingFuelFiscal fiscal{4, 4, 16};
    SetFuelFiscal(&fiscal);
    fiscal.Fuels[0].name = "95";
    fiscal.Fuels[0].price.SetText("1.659");
    fiscal.Tanks[0] = {"T1", 0, 500, 20000, 12000, 0};
    for (int i = 0; i < 16; ++i) {
        fiscal.Pumps[i].tankIndexes = {0, -1, -1, -1, -1, -1, -1, -1};
        fiscal.Pumps[i].channel = i + 1;
        fiscal.Pumps[i].maximumOrder = 200;
    }
    std::ofstream(folder + "/Tapdesk.ini") << "[FuelController]\n";
    TState state;
    state.FuelSubsystem = std::make_unique<TFuelSubsystem>(std::make_unique<SilentPlayer>());
    TFuelSubsystem& model = *state.FuelSubsystem;
    model.SetLink(std::make_unique<RecordingFuelLink>());
    platform::IniFile ini(folder + "/Tapdesk.ini");
    model.Load(ini);
    if (model.Pumps().Count() != 16) {
        std::fprintf(stderr, "bench_fuel_panel: %d pumps loaded\n", model.Pumps().Count());
        return 1;
    }
    state.Regim = regStartCheck;
    state.CommandGroups.push_back(MakeFuelSaleCommands(state));
    QWidget window;
    window.resize(1024, 768);
    TPumpStripHost host;
    host.selectionAllowed = [] { return true; };
    state.PumpStrip = TPumpStrip::Create(&window, model, host);

    // The load: every pump filling, its volume growing at every step.
    std::atomic<bool> stopLoad{false};
    std::vector<std::thread> pumps;
    for (int i = 0; i < 16; ++i)
        pumps.emplace_back([&, i] {
            TPump& pump = *model.Pumps().Get(i);
            int32_t litres = 0;
            while (!stopLoad) {
                TQuantity v;
                v.value = (litres += 10);
                TSumm s;
                s.value = litres / 6;
                pump.Status().Update(PumpFilling, 1, v, s);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });

    std::vector<double> tickUs;
    std::atomic<bool> stopProbe{false};
    const std::vector<double> waitsDuringTicks = ProbeLock(stopProbe, [&] {
        for (int t = 0; t < ticks; ++t) {
            // Every pump has changed by the next tick, as in the 50 ms the
            // timer leaves between two.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const auto t0 = Clock::now();
            FuelTick(state);
            tickUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            app.processEvents();
        }
    });
    std::atomic<bool> stopIdle{false};
    const auto idleUntil = Clock::now() + std::chrono::seconds(2);
    const std::vector<double> waitsWithoutTicks = ProbeLock(stopIdle, [&] {
        while (Clock::now() < idleUntil) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    stopLoad = true;
    for (auto& t : pumps) t.join();

    std::printf("fuel panel refresh, 16 pumps filling, %d ticks\n", ticks);
    Report("one tick on the GUI thread", tickUs);
    Report("a pump thread's fuel lock wait, ticks running", waitsDuringTicks);
    Report("a pump thread's fuel lock wait, no ticks", waitsWithoutTicks);
    const bool ok = Percentile(tickUs, 0.99) <= 5000;
    std::printf("goal p99 <= 5 ms: %s\n", ok ? "met" : "NOT met");
    state.PumpStrip.reset();
    state.CommandGroups.clear();
    state.FuelSubsystem.reset();
    SetFuelFiscal(nullptr);
    std::filesystem::remove_all(folder);
    return ok ? 0 : 1;
}
