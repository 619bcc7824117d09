// The fuel panel's refresh at a station of 16 pumps under load: while one
// thread per pump changes its pump's status as fast as it can (as the pump
// controller threads do, each change under the fuel lock), the GUI thread
// runs the 50 ms fuel tick: every pump's change flags taken, its button on
// the strip redrawn. Measured per tick:
// - the tick's time on the GUI thread (goal: p99 at most 5 ms);
// - how long a pump thread waits for the fuel lock while the ticks run
//   (the lock's hold as the pump threads feel it), against no ticks;
// - from a pump's change at the pump controller simulator on a
//   pseudo-terminal (a nozzle lifted or hung up) to the strip showing it,
//   through the real controller link and the 50 ms timer (goal: p99 at most
//   100 ms). The time starts when the simulator's pump changes, before the
//   status answer that carries it, so it is an upper bound.
//
//   bench_fuel_panel [TICKS [CHANGES]]   (default 500 and 200)
#include <QApplication>
#include <QTimer>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "base/logs/logs.h"
#include "controller/commands/fuel_sale_commands.h"
#include "controller/state/command_group.h"
#include "controller/state/state.h"
#include "fuel/model/fuel_lock.h"
#include "fuel/model/fuel_subsystem.h"
#include "fuel/model/pump.h"
#include "screens/fuel/pump_strip.h"
#include "platform/ini/ini.h"
#include "fuel/link/fuel_controller.h"
#include "simulators/pumpctl/pump_controller.h"
#include "tests/support/pty_harness.h"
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

// The pump controller simulator on the far end of the terminal; script lines
// are applied on its thread between packets, and the time of each is kept.
class SimPeer {
public:
    explicit SimPeer(tillant::testing::PtyHarness& pty) : pty_(pty), thread_([this] { Run(); }) {}
    ~SimPeer() {
        stop_ = true;
        thread_.join();
    }
    // Applies the line; answers the time it took effect.
    Clock::time_point Tell(const std::string& line) {
        std::unique_lock<std::mutex> l(m_);
        lines_.push_back(line);
        applied_.reset();
        cv_.wait(l, [&] { return applied_.has_value(); });
        return *applied_;
    }

private:
    void Run() {
        pumpctl::PacketReader reader;
        uint8_t buf[512];
        while (!stop_) {
            {
                std::lock_guard<std::mutex> l(m_);
                while (!lines_.empty()) {
                    sim_.Run(lines_.front());
                    lines_.pop_front();
                    applied_ = Clock::now();
                    cv_.notify_all();
                }
            }
            pollfd p{pty_.FarFd(), POLLIN, 0};
            if (poll(&p, 1, 1) <= 0) continue;
            const ssize_t n = read(pty_.FarFd(), buf, sizeof buf);
            if (n <= 0) continue;
            reader.Feed(buf, static_cast<size_t>(n));
            while (auto packet = reader.Next()) {
                const pumpctl::Reply r = sim_.OnPacket(*packet);
                tillant::testing::Bytes out;
                if (r.nak) out.push_back(0xA5);
                if (r.ack) out.push_back(0x5A);
                if (r.answer) out.insert(out.end(), r.answer->begin(), r.answer->end());
                pty_.Write(out);
            }
        }
    }

    tillant::testing::PtyHarness& pty_;
    pumpctl::Controller sim_{16};
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::string> lines_;
    std::optional<Clock::time_point> applied_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The strip shows nozzle-up (or idle) on pump i: its picture of regime 1 (0).
bool Shows(TPumpStrip& strip, int i, bool up) {
    const std::string p = strip.PictureOf(i);
    return up ? p.find("0_1_1") != std::string::npos : p.find("0_0_0") != std::string::npos;
}

// Runs the event loop (with the 50 ms fuel timer) until done() or 5 s.
bool Until(QApplication& app, const std::function<bool()>& done) {
    const auto limit = Clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (Clock::now() > limit) return false;
        app.processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

int PtyLatency(QApplication& app, RecordingFuelFiscal& fiscal, const std::string& folder, int changes) {
    tillant::testing::PtyHarness pty;
    auto com = pty.MapCom(9);
    SimPeer peer(pty);
    std::ofstream(folder + "/Link.ini") << "[FuelController]\nControllerCom=9\n";
    TState state;
    state.FuelSubsystem = std::make_unique<TFuelSubsystem>(std::make_unique<SilentPlayer>());
    TFuelSubsystem& model = *state.FuelSubsystem;
    model.SetLink(std::make_unique<TFuelController>(model));
    platform::IniFile ini(folder + "/Link.ini");
    model.Load(ini);
    state.Regim = regStartCheck;
    state.CommandGroups.push_back(MakeFuelSaleCommands(state));
    QWidget window;
    window.resize(1024, 768);
    TPumpStripHost host;
    state.PumpStrip = TPumpStrip::Create(&window, model, host);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { FuelTick(state); });
    timer.start(50);
    TPumpStrip& strip = *state.PumpStrip;
    (void)fiscal;
    // Every pump polled and idle first.
    bool ready = Until(app, [&] {
        for (int i = 0; i < 16; ++i)
            if (!Shows(strip, i, false)) return false;
        return true;
    });
    std::vector<double> ms;
    for (int c = 0; ready && c < changes; ++c) {
        const int i = c % 16;
        const bool up = (c / 16) % 2 == 0;
        const auto t0 = peer.Tell((up ? "lift " : "hangup ") + std::to_string(i) + (up ? " 0" : ""));
        if (!Until(app, [&] { return Shows(strip, i, up); })) {
            std::fprintf(stderr, "bench_fuel_panel: pump %d never showed %s\n", i + 1, up ? "nozzle up" : "idle");
            ready = false;
            break;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    timer.stop();
    state.PumpStrip.reset();
    state.CommandGroups.clear();
    state.FuelSubsystem.reset();
    if (!ready) return 1;
    std::vector<double> us;
    for (double m : ms) us.push_back(m * 1000);
    Report("pump change on the pty to the strip", us);
    const bool ok = Percentile(us, 0.99) <= 100000;
    std::printf("goal p99 <= 100 ms: %s\n", ok ? "met" : "NOT met");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int ticks = argc > 1 ? std::atoi(argv[1]) : 500;
    const int changes = argc > 2 ? std::atoi(argv[2]) : 200;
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
    for (int i = 0; i < 16; ++i) fiscal.Pumps[i].channel = i + 1;
    const int pty = PtyLatency(app, fiscal, folder, changes);
    SetFuelFiscal(nullptr);
    std::filesystem::remove_all(folder);
    return ok && pty == 0 ? 0 : 1;
}
