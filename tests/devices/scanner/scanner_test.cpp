// The serial barcode scanner: recorded sessions replayed through a scripted
// transport (every pause an explicit event, so no row depends on the
// machine's speed), the same kinds of sessions through a pseudo-terminal
// with the scanner simulator, and the hand-over to the GUI thread.
#include "devices/scanner/scanner.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "devices/scanner/scan_lines.h"
#include "platform/ini/ini.h"
#include "simulators/serialdev/serial_device.h"
#include "tests/support/pty_harness.h"
#include "tests/support/recording_lines.h"

using tillant::testing::PtyHarness;
using tillant::testing::QueuedCalls;
using tillant::testing::RecordingLineSink;

namespace {

// One event of a recorded session: bytes the port delivers in one read, a
// pause longer than the scanner's line pause, or a failing read.
struct Step {
    enum Kind { Bytes, Pause, Error } kind = Bytes;
    std::string bytes;
};
Step B(std::string b) { return {Step::Bytes, std::move(b)}; }
const Step Pause{Step::Pause, {}};
const Step ReadError{Step::Error, {}};

class ScriptedTransport : public TScannerTransport {
public:
    explicit ScriptedTransport(std::vector<Step> steps) : steps_(std::move(steps)) {}

    platform::IoResult ReadAvailable(void* buf, std::size_t n, int timeoutMs,
                                     const platform::StopSignal& stop) override {
        platform::IoResult r;
        std::unique_lock lock(mutex_);
        while (next_ < steps_.size()) {
            Step& s = steps_[next_];
            if (s.kind == Step::Pause) {
                ++next_;
                // A pause only ends a read that has a limit; a reader
                // waiting without one just goes on waiting.
                if (timeoutMs < 0) continue;
                r.status = platform::IoStatus::TimedOut;
                return r;
            }
            if (s.kind == Step::Error) {
                ++next_;
                r.status = platform::IoStatus::Error;
                r.error = EIO;
                return r;
            }
            r.count = std::min(n, s.bytes.size());
            std::memcpy(buf, s.bytes.data(), r.count);
            s.bytes.erase(0, r.count);
            if (s.bytes.empty()) ++next_;
            return r;
        }
        done_ = true;
        finished_.notify_all();
        lock.unlock();
        pollfd p{stop.Fd(), POLLIN, 0};
        ::poll(&p, 1, -1);
        r.status = platform::IoStatus::Stopped;
        return r;
    }

    // Waits until the reader has asked for more than the session holds.
    static void WaitDone(ScriptedTransport* t) {
        std::unique_lock lock(t->mutex_);
        t->finished_.wait(lock, [&] { return t->done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    bool done_ = false;
};

std::vector<std::string> Replay(std::vector<Step> session) {
    QueuedCalls gui;
    RecordingLineSink sink;
    TScanner scanner(gui.Poster());
    auto transport = std::make_unique<ScriptedTransport>(std::move(session));
    ScriptedTransport* t = transport.get();
    scanner.StartOn(std::move(transport), sink.Callback());
    ScriptedTransport::WaitDone(t);
    gui.RunAll();
    return sink.Lines();
}

struct Session {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> lines;
};

TEST(ScannerSessions, RecordedSessionsGiveTheirLines) {
    const std::string code = "5901234123457";
    const std::vector<Session> sessions = {
        {"CR LF ends one line, the LF adds nothing", {B(code + "\r\n")}, {code}},
        {"CR alone, LF alone and empty lines", {B("\r\n\r\nA\rB\n\n")}, {"A", "B"}},
        {"a code split over two reads within the pause", {B("590123"), B("4123457\r\n")}, {code}},
        {"a pause before the terminator drops the code", {B(code), Pause, B("\r\n"), B("4006381333931\r\n")}, {"4006381333931"}},
        {"a pause while idle changes nothing", {Pause, B("12"), B("3\r")}, {"123"}},
        {"120 bytes: the line cut to 100, then the next code",
         {B(std::string(120, '7')), B("\r\n42\r\n")}, {std::string(100, '7'), "42"}},
        {"99 bytes are still a line", {B(std::string(99, '8') + "\r")}, {std::string(99, '8')}},
        {"a full line keeps its own terminator", {B(std::string(100, '9') + "\r"), B("1\r"), Pause, B("2\r")},
         {std::string(100, '9'), "1", "2"}},
        {"NUL bytes never reach the line", {B(std::string("590\0" "1234\r\n", 10))}, {"5901234"}},
        {"a failing read drops the partial line", {B("123"), ReadError, B("456\r\n")}, {"456"}},
        {"several lines in one read, the tail waits", {B("A\r\nB\nC"), Pause}, {"A", "B"}},
        {"a read longer than the line buffer", {B("1234567890\r\n" + std::string(150, 'x') + "\r\n"), Pause, B("Z\n")},
         {"1234567890", std::string(100, 'x'), "Z"}},
    };
    for (const Session& s : sessions) EXPECT_EQ(Replay(s.steps), s.lines) << s.name;
}

TEST(ScannerSessions, AnExceptionOfTheCommandIsSwallowed) {
    QueuedCalls gui;
    std::vector<std::string> seen;
    TScanner scanner(gui.Poster());
    auto transport = std::make_unique<ScriptedTransport>(std::vector<Step>{B("1\r2\r")});
    ScriptedTransport* t = transport.get();
    scanner.StartOn(std::move(transport), [&](const std::string& line) {
        seen.push_back(line);
        throw std::runtime_error("refused");
    });
    ScriptedTransport::WaitDone(t);
    EXPECT_NO_THROW(gui.RunAll());
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
}

TEST(ScannerSessions, ALineStillQueuedWhenTheScannerGoesIsNotDelivered) {
    QueuedCalls gui;
    RecordingLineSink sink;
    {
        TScanner scanner(gui.Poster());
        auto transport = std::make_unique<ScriptedTransport>(std::vector<Step>{B("1\r")});
        ScriptedTransport* t = transport.get();
        scanner.StartOn(std::move(transport), sink.Callback());
        ScriptedTransport::WaitDone(t);
        EXPECT_EQ(gui.Pending(), 1u);
    }
    gui.RunAll();
    EXPECT_TRUE(sink.Lines().empty());
}

TEST(ScanLineAssembler, KeepsAPartialLineAcrossFeeds) {
    TScanLineAssembler a;
    std::vector<std::string> lines;
    auto on = [&](std::string l) { lines.push_back(std::move(l)); };
    a.Feed("12", on);
    a.Feed("34", on);
    EXPECT_EQ(a.Partial(), "1234");
    a.Drop();
    a.Feed("5\n", on);
    EXPECT_EQ(lines, (std::vector<std::string>{"5"}));
}

// The port side: the scanner simulator on a pseudo-terminal, lines handed
// over through the application's event queue.
class ScannerOnPty : public ::testing::Test {
protected:
    int argc = 1;
    char name[8] = "scanner";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    PtyHarness pty;
    tillant::testing::ScopedEnv com = pty.MapCom(3);
    tillant::sim::ChunkSource source{pty.FarFd()};

    void Configure(TScanner& scanner, const std::string& port) {
        std::string file = ::testing::TempDir() + "/scanner_" + std::to_string(::getpid()) + ".ini";
        FILE* f = std::fopen(file.c_str(), "w");
        std::fprintf(f, "[Scanner]\nPort=%s\n", port.c_str());
        std::fclose(f);
        platform::IniFile ini(file);
        scanner.LoadConfig(ini);
        std::remove(file.c_str());
    }

    // Runs the event loop until n lines came (the limit only guards a hung test).
    static bool WaitLines(const RecordingLineSink& sink, std::size_t n) {
        QElapsedTimer t;
        t.start();
        while (sink.Lines().size() < n && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        return sink.Lines().size() >= n;
    }
};

// Started on the application's thread the scanner reads the port there;
// started on another, it reads on a thread of its own. Either way the lines
// run on the application's thread, in order, with the same line rules.
TEST_F(ScannerOnPty, LinesArriveOnTheGuiThreadInOrder) {
    for (bool startedOnGuiThread : {true, false}) {
        RecordingLineSink sink;
        TScanner scanner;
        Configure(scanner, "com3");
        if (startedOnGuiThread)
            scanner.Start(sink.Callback());
        else
            std::thread([&] { scanner.Start(sink.Callback()); }).join();
        ASSERT_TRUE(scanner.Running());
        EXPECT_EQ(scanner.ReadsOnGuiThread(), startedOnGuiThread);
        // A code dropped by a long pause before its end, a NUL inside a code,
        // 120 bytes without an end, and two good codes split over writes.
        source.Send({{0, "4006381333931"},
                     {1000, "\r\n"},
                     {0, std::string("590\0" "1234\r\n", 10)},
                     {0, std::string(120, '7')},
                     {1000, "47500"},
                     {0, "00000017\r\n"}});
        ASSERT_TRUE(WaitLines(sink, 2));
        ASSERT_TRUE(source.WaitSent());
        EXPECT_EQ(sink.Lines(), (std::vector<std::string>{"5901234", "4750000000017"})) << startedOnGuiThread;
        for (auto id : sink.Threads()) EXPECT_EQ(id, std::this_thread::get_id());
    }
}

TEST_F(ScannerOnPty, StopsWithoutWaitingForTheGuiThread) {
    RecordingLineSink sink;
    std::mutex m;
    std::condition_variable posted;
    int count = 0;
    auto poster = [&](std::function<void()> fn) {
        PostToGuiThread(std::move(fn));
        std::lock_guard lock(m);
        ++count;
        posted.notify_all();
    };
    {
        TScanner scanner(poster);
        Configure(scanner, "COM3");
        std::thread([&] { scanner.Start(sink.Callback()); }).join();
        ASSERT_TRUE(scanner.Running());
        ASSERT_FALSE(scanner.ReadsOnGuiThread());
        source.Send({{0, "1\r2\r3\r"}});
        std::unique_lock lock(m);
        ASSERT_TRUE(posted.wait_for(lock, std::chrono::seconds(10), [&] { return count == 3; }));
        // The GUI thread is busy here (it is destroying the scanner) and runs
        // no queued calls: the reader must still end.
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(sink.Lines().empty());
}

TEST_F(ScannerOnPty, PortsThatAreNoComPortNeverStart) {
    for (const char* port : {"", "LPT1", "COM", "/dev/ttyS0", "COMx"}) {
        RecordingLineSink sink;
        TScanner scanner;
        Configure(scanner, port);
        scanner.Start(sink.Callback());
        EXPECT_FALSE(scanner.Running()) << port;
    }
    TScanner noCallback;
    Configure(noCallback, "COM3");
    noCallback.Start(nullptr);
    EXPECT_FALSE(noCallback.Running());
}

}  // namespace
