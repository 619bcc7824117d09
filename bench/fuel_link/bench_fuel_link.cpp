// The pump controller link's speed:
// - one controller frame round trip over a pseudo-terminal: frame built,
//   framed and sent by the packet driver, acknowledged and answered by the
//   pump controller simulator, received, handed to the pump's slot; against
//   the same bytes (frame, ACK, answer) echoed over the bare terminal;
// - how long one frame holds the fuel lock (building the frame, handling
//   its answer), which the 50 ms panel refresh waits on; against an empty
//   lock and unlock.
//
//   bench_fuel_link [--benchmark_repetitions=N ...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "base/logs/logs.h"
#include "fuel/link/fuel_controller.h"
#include "fuel/model/fuel_subsystem.h"
#include "platform/ini/ini.h"
#include "simulators/pumpctl/pump_controller.h"
#include "tests/support/framed_peer.h"
#include "tests/support/pty_harness.h"
#include "tests/support/recording_fuel_fiscal.h"

using namespace FuelSubsystem;
using tillant::testing::Bytes;

namespace {

class SilentPlayer : public TSoundPlayer {
public:
    void PlayWave(const std::string&) override {}
};

// A station of eight pumps on one controller over a fuel view in memory.
struct Station {
    std::string folder;
    RecordingFuelFiscal fiscal{4, 6, 8};
    std::unique_ptr<TFuelSubsystem> model;

    explicit Station(const std::string& ini) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tillant-bench-fuel-XXXXXX").string();
        folder = mkdtemp(tmpl.data());
        ProgramLogs().SetFolder(folder);
        SetFuelFiscal(&fiscal);
        fiscal.Fuels[0].name = "95";
        fiscal.Fuels[0].price.SetText("1.250");
        fiscal.Tanks[0] = {"T1", 0, 100, 900000, 500000, 0};
        for (int i = 0; i < 8; ++i) {
            fiscal.Pumps[i].tankIndexes = {0, -1, -1, -1, -1, -1, -1, -1};
            fiscal.Pumps[i].channel = i + 1;
            fiscal.Pumps[i].selector = 0;
            fiscal.Pumps[i].maximumOrder = 20;
        }
        std::ofstream(folder + "/Tapdesk.ini") << ini;
        model = std::make_unique<TFuelSubsystem>(std::make_unique<SilentPlayer>());
    }
    void Load() {
        platform::IniFile file(folder + "/Tapdesk.ini");
        model->Load(file);
    }
    ~Station() {
        model.reset();
        SetFuelFiscal(nullptr);
        std::filesystem::remove_all(folder);
    }
};

// The reference: a frame, its ACK and its answer over the bare terminal.
void BM_PtyEchoOfTheSameBytes(benchmark::State& st) {
    tillant::testing::PtyHarness pty;
    const int near = open(pty.DevicePath().c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(near, &raw);
    cfmakeraw(&raw);
    tcsetattr(near, TCSANOW, &raw);
    const Bytes frame = pumpctl::FramePacket({0x0D, 0x00});
    Bytes reply{0x5A};
    const Bytes answer = pumpctl::FramePacket({0x0D, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    reply.insert(reply.end(), answer.begin(), answer.end());
    for (auto _ : st) {
        if (write(near, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) st.SkipWithError("write");
        pty.Read(frame.size(), std::chrono::seconds(5));
        pty.Write(reply);
        size_t got = 0;
        uint8_t buf[64];
        while (got < reply.size()) {
            pollfd p{near, POLLIN, 0};
            poll(&p, 1, 5000);
            const ssize_t n = read(near, buf, sizeof buf);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
    }
    close(near);
}
BENCHMARK(BM_PtyEchoOfTheSameBytes)->UseRealTime();

// The simulator on the far end of the terminal, answering as soon as a
// packet is whole; counts the packets it answered.
class SimPeer {
public:
    explicit SimPeer(tillant::testing::PtyHarness& pty) : pty_(pty), thread_([this] { Run(); }) {}
    ~SimPeer() {
        stop_ = true;
        thread_.join();
    }
    // Waits until more than n packets came; false after the limit.
    bool WaitBeyond(size_t n) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, std::chrono::seconds(10), [&] { return packets_ > n; });
    }
    size_t Packets() {
        std::lock_guard<std::mutex> l(m_);
        return packets_;
    }

private:
    void Run() {
        pumpctl::PacketReader reader;
        uint8_t buf[512];
        while (!stop_) {
            pollfd p{pty_.FarFd(), POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = read(pty_.FarFd(), buf, sizeof buf);
            if (n <= 0) continue;
            reader.Feed(buf, static_cast<size_t>(n));
            while (auto packet = reader.Next()) {
                const pumpctl::Reply r = sim_.OnPacket(*packet);
                Bytes out;
                if (r.nak) out.push_back(0xA5);
                if (r.ack) out.push_back(0x5A);
                if (r.answer) out.insert(out.end(), r.answer->begin(), r.answer->end());
                pty_.Write(out);
                std::lock_guard<std::mutex> l(m_);
                ++packets_;
                cv_.notify_all();
            }
        }
    }

    tillant::testing::PtyHarness& pty_;
    pumpctl::Controller sim_{16};
    std::mutex m_;
    std::condition_variable cv_;
    size_t packets_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One controller frame round trip: the sender sends the next frame as soon
// as the answer to the last one arrived, so each packet the simulator sees
// closes one round trip. A round in which no pump is due goes out as 05 FF,
// which nobody answers; the sender then waits its period (5 ms here), and
// such rounds are counted like the others.
void BM_ControllerFrameRoundTrip(benchmark::State& st) {
    tillant::testing::PtyHarness pty;
    auto com = pty.MapCom(9);
    SimPeer peer(pty);
    Station station("[FuelController]\nControllerCom=9\nSendControllerTimeout=5\n");
    station.model->SetLink(std::make_unique<TFuelController>(*station.model));
    station.Load();
    size_t n = peer.Packets();
    for (auto _ : st) {
        if (!peer.WaitBeyond(n++)) {
            st.SkipWithError("the link stopped sending");
            break;
        }
    }
    station.model.reset();
}
BENCHMARK(BM_ControllerFrameRoundTrip)->UseRealTime();

// The reference of the hold times: the lock taken and left.
void BM_FuelLockAlone(benchmark::State& st) {
    for (auto _ : st) {
        TFuelLockGuard guard;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FuelLockAlone);

// One frame's work under the fuel lock, as the sender and the receiver do
// it: the frame for the controller built, then the simulator's answer handled.
struct Direct : TPortpackPort {
    int Send(int, const void*, int, int) override { return PORTPACK_OK; }
};

void BM_FuelLockHeldPerFrame(benchmark::State& st) {
    Station station("[FuelController]\n");
    station.Load();
    auto owned = std::make_unique<TFuelController>(*station.model, std::make_unique<Direct>());
    TFuelController& link = *owned;
    station.model->SetLink(std::move(owned));
    pumpctl::Controller sim(16);
    uint8_t frame[TFuelController::kFrameSize];
    for (auto _ : st) {
        const int n = link.BuildControllerFrame(1, frame);
        Bytes out(frame, frame + n + 2);
        out[1] = static_cast<uint8_t>(LocalChannel(out[1], 16));
        if (std::optional<Bytes> answer = sim.OnFrame(out))
            link.HandleFrame(1, answer->data(), static_cast<int>(answer->size()));
    }
}
BENCHMARK(BM_FuelLockHeldPerFrame);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.aggregate_name.empty() || r.aggregate_name == "median")
                times[r.run_name.function_name] =
                    r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMicrosecond ? 1e3 : 1);
    }
    std::map<std::string, double> times;   // ns
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto t = [&](const char* name) { return reporter.times.count(name) ? reporter.times[name] : 0.0; };
    if (t("BM_PtyEchoOfTheSameBytes") > 0)
        std::printf("frame round trip / bare pty echo: %.1f\n", t("BM_ControllerFrameRoundTrip") / t("BM_PtyEchoOfTheSameBytes"));
    if (t("BM_FuelLockAlone") > 0)
        std::printf("fuel lock held per frame / empty lock: %.1f (%.1f us of the 50 ms panel refresh)\n",
                    t("BM_FuelLockHeldPerFrame") / t("BM_FuelLockAlone"), t("BM_FuelLockHeldPerFrame") / 1e3);
    benchmark::Shutdown();
    return 0;
}
