#pragma once
// The controller link over the fuel model and the pump controller
// simulator, without threads: a test runs the sender's and the receiver's
// steps itself, frame by frame, on a clock of its own. The packet driver is
// replaced by a port that hands each frame to the simulator and keeps its
// answer for the receiver, and can lose, refuse or shorten frames.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <chrono>
#include <condition_variable>
#include <string>
#include <vector>

#include "fuel/link/fuel_controller.h"
#include "simulators/pumpctl/pump_controller.h"
#include "tests/fuel/model/fuel_fixture.h"

using Bytes = std::vector<uint8_t>;

class SimPort : public FuelSubsystem::TPortpackPort {
public:
    enum Fault { Deliver, Refuse, Lose, ShortAnswer };

    explicit SimPort(pumpctl::Controller& sim) : sim_(sim) {}
    void SetCallbacks(PortpackCallback, PortpackCallback, void*) override {}
    void EnableLog(int on) override { LogEnabled = on; }
    int Add(int com, int divisor, int flags) override {
        std::lock_guard<std::mutex> l(m_);
        Added.push_back({com, divisor, flags});
        return PORTPACK_OK;
    }
    int Send(int port, const void* data, int len, int framed) override {
        const int result = SendLocked(data, len, framed);
        if (AfterSend) AfterSend(port);
        return result;
    }
    int SendLocked(const void* data, int len, int framed) {
        std::lock_guard<std::mutex> l(m_);
        Bytes frame(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + len);
        Sent.push_back(frame);
        Framed = framed;
        const Fault fault = NextFault ? NextFault(frame) : Deliver;
        if (fault == Refuse) return PORTPACK_REFUSED;
        if (fault == Lose) return PORTPACK_OK;
        std::optional<Bytes> answer = sim_.OnFrame(frame);
        if (answer) {
            if (fault == ShortAnswer && !answer->empty()) answer->pop_back();
            Answers.push_back(*answer);
        }
        sends_.notify_all();
        return PORTPACK_OK;
    }
    // Waits until n frames were sent; false after the limit.
    bool WaitForSends(size_t n, std::chrono::seconds limit) {
        std::unique_lock<std::mutex> l(m_);
        return sends_.wait_for(l, limit, [&] { return Sent.size() >= n; });
    }
    int Rec(void* buf, int size, int* len, int port) override {
        std::lock_guard<std::mutex> l(m_);
        *len = 0;
        if (Answers.empty()) return 0;
        Bytes a = Answers.front();
        Answers.pop_front();
        if (static_cast<int>(a.size()) > size) return 0;
        std::copy(a.begin(), a.end(), static_cast<uint8_t*>(buf));
        *len = static_cast<int>(a.size());
        return port;
    }
    void Close() override { ++Closes; }
    void SetDumpFilter(PortpackDumpFilter filter, void*) override { Filter = filter; }

    struct AddCall {
        int com, divisor, flags;
    };
    std::vector<AddCall> Added;
    std::vector<Bytes> Sent;
    std::deque<Bytes> Answers;
    std::function<Fault(const Bytes&)> NextFault;
    PortpackDumpFilter Filter = nullptr;
    // Runs on the sender's thread after each Send.
    std::function<void(int port)> AfterSend;
    int LogEnabled = -1;
    int Framed = -1;
    int Closes = 0;

private:
    std::mutex m_;
    std::condition_variable sends_;
    pumpctl::Controller& sim_;
};

class LinkFixture : public FuelFixture {
protected:
    // The model loaded from the ini text, with the link bound but not started.
    FuelSubsystem::TFuelController& Bind(const std::string& ini = "") {
        auto p = std::make_unique<RecordingSoundPlayer>();
        player = p.get();
        model = std::make_unique<TFuelSubsystem>(std::move(p));
        model->TickClock = [this] { return tick; };
        if (!keep.empty()) model->KeepFolder = [this] { return keep; };
        Load(ini);
        auto port = std::make_unique<SimPort>(sim);
        simPort = port.get();
        auto c = std::make_unique<FuelSubsystem::TFuelController>(*model, std::move(port));
        controller = c.get();
        model->SetLink(std::move(c));
        return *controller;
    }

    // The model with the link over the linked packet driver, started.
    FuelSubsystem::TFuelController& BindAndStart(const std::string& ini) {
        auto p = std::make_unique<RecordingSoundPlayer>();
        player = p.get();
        model = std::make_unique<TFuelSubsystem>(std::move(p));
        auto c = std::make_unique<FuelSubsystem::TFuelController>(*model);
        controller = c.get();
        model->SetLink(std::move(c));
        Load(ini);   // starts the link
        return *controller;
    }

    // One sender step on port 1 and the receiver steps for what came back;
    // the script's stray answers arrive after the frame's own.
    void Round(int port = 1) {
        controller->SendStep(port);
        for (const Bytes& stray : sim.TakeStray()) simPort->Answers.push_back(Bytes(stray.begin() + 2, stray.end() - 1));
        while (!simPort->Answers.empty()) controller->ReceiveStep(port);
    }
    void Rounds(int n) {
        for (int i = 0; i < n; ++i) Round();
    }
    // Rounds until the condition holds; false when it never did.
    bool RunUntil(const std::function<bool()>& done, int limit = 40) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            Round();
        }
        return done();
    }
    void Script(const std::string& line) { ASSERT_EQ(sim.Run(line), "") << line; }

    FuelSubsystem::TPump& PumpNo(int n) { return *model->Pumps().Find(n); }
    FuelSubsystem::TPumpCommand& Slot(int n) { return controller->PumpCommand(PumpNo(n)); }
    Bytes LastSent() const { return simPort->Sent.empty() ? Bytes{} : simPort->Sent.back(); }

    // Regime of pump type 0, day and night alike.
    void Regime(uint8_t mode, uint8_t sounds = 0) {
        for (int r = 0; r < 2; ++r) {
            fiscal.Block[4 + 2 * r] = mode;
            fiscal.Block[5 + 2 * r] = sounds;
        }
    }

    // The keep folder of the model Bind makes (none: nothing kept on disk).
    std::string keep;
    uint64_t tick = 1000;
    pumpctl::Controller sim{16};
    SimPort* simPort = nullptr;
    FuelSubsystem::TFuelController* controller = nullptr;
};
