/*
 * Exercises the serial port against pseudo-terminals, where the test plays the device at the far
 * end. It covers opening, the translation of settings into termios, time limits, stopping and
 * purging. Modem lines cannot be tested on a pseudo-terminal, so they go through a replaceable
 * object that records the calls. The timing tests use threads, and each is joined before its test
 * ends.
 */
#include "platform/serial/serial.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <termios.h>
#include <utility>
#include <vector>

#include "tests/support/pty_harness.h"

using namespace std::chrono_literals;
using platform::IoStatus;
using platform::ModemLine;
using platform::ReadTimeouts;
using platform::SerialPort;
using platform::SerialSettings;
using tillant::testing::Bytes;
using tillant::testing::PtyHarness;
using tillant::testing::ScopedEnv;

namespace {

// Stands in for the modem-line calls. It notes each Set in order, even one it is told to fail, and
// it knows only the CTS line; for others Get returns nothing.
class RecordingLines : public platform::ModemLines {
public:
    bool Set(int, ModemLine line, bool on) override
    {
        calls.emplace_back(line, on);
        return !failSet;
    }
    std::optional<bool> Get(int, ModemLine line) override
    {
        if (line == ModemLine::Cts)
            return cts;
        return std::nullopt;
    }
    std::vector<std::pair<ModemLine, bool>> calls;
    bool failSet = false;
    bool cts = true;
};

// Provides a port already open on a pseudo-terminal with default settings. If either step fails,
// the fatal assertion in SetUp keeps the test body from running.
class SerialOnPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(port.Open(pty.DevicePath())) << port.LastError();
        ASSERT_TRUE(port.Configure(SerialSettings{}));
    }
    // Declared before the port, so it is destroyed after it and the far end outlives the open
    // port.
    PtyHarness pty;
    SerialPort port;
};

}  // namespace

TEST(ComDevicePath, MapsComNumbersAndHonoursTheOverride)
{
    ScopedEnv clear2("TILLANT_COM2", "");
    ScopedEnv over7("TILLANT_COM7", "/tmp/some-pty");
    EXPECT_EQ(platform::ComDevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(platform::ComDevicePath(2), "/dev/ttyS1");   // an empty override counts as none
    EXPECT_EQ(platform::ComDevicePath(7), "/tmp/some-pty");
    EXPECT_EQ(platform::ComDevicePath(0), "");
    EXPECT_EQ(platform::ComDevicePath(-3), "");
}

TEST(SerialOpen, RefusesMissingNonTerminalAndBusyDevices)
{
    // The same object is used after each refusal, so a failed Open must leave it fit for another
    // try.
    SerialPort port;
    EXPECT_FALSE(port.Open("/nonexistent/ttyX"));
    EXPECT_EQ(port.LastError(), ENOENT);
    EXPECT_FALSE(port.Open(""));
    EXPECT_FALSE(port.IsOpen());

    auto file = std::filesystem::temp_directory_path() / ("serial_plain_" + std::to_string(getpid()));
    std::ofstream(file) << "x";
    EXPECT_FALSE(port.Open(file.string()));
    // A plain file can be opened but is no terminal, and the error must say so.
    EXPECT_EQ(port.LastError(), ENOTTY);
    std::filesystem::remove(file);

    PtyHarness pty;
    ASSERT_TRUE(port.Open(pty.DevicePath()));
    SerialPort second;
    // A second open of the same device is refused while the first is held, even within one
    // process.
    EXPECT_FALSE(second.Open(pty.DevicePath()));
    EXPECT_EQ(second.LastError(), EBUSY);
    port.Close();
    EXPECT_TRUE(second.Open(pty.DevicePath()));   // free again once closed
}

TEST(SerialOpen, OpenComFollowsTheOverride)
{
    PtyHarness pty;
    auto com = pty.MapCom(9);
    SerialPort port;
    ASSERT_TRUE(port.OpenCom(9));
    EXPECT_EQ(port.Path(), pty.DevicePath());
}

TEST(SerialSettingsTermios, TranslatesFrameAndFlowSettings)
{
    struct Row {
        const char* name;
        SerialSettings s;
        tcflag_t size;
        tcflag_t parity;   // PARENB | PARODD | CMSPAR bits expected
        bool twoStops, crtscts, xon;
    };
    // Starts from the default settings and applies one change, so a row names only what differs
    // from 8N1.
    auto with = [](auto change) {
        SerialSettings s;
        change(s);
        return s;
    };
    const Row rows[] = {
        {"8N1", {}, CS8, 0, false, false, false},
        {"7E1", with([](auto& s) { s.dataBits = 7; s.parity = platform::Parity::Even; }), CS7, PARENB, false, false, false},
        {"8O2", with([](auto& s) { s.parity = platform::Parity::Odd; s.stopBits = 2; }), CS8, PARENB | PARODD, true, false, false},
        {"8M1", with([](auto& s) { s.parity = platform::Parity::Mark; }), CS8, PARENB | PARODD | CMSPAR, false, false, false},
        {"8S1", with([](auto& s) { s.parity = platform::Parity::Space; }), CS8, PARENB | CMSPAR, false, false, false},
        {"5N1 rts/cts", with([](auto& s) { s.dataBits = 5; s.rtsCtsFlow = true; }), CS5, 0, false, true, false},
        {"xon/xoff", with([](auto& s) { s.xonXoff = true; }), CS8, 0, false, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        termios t{};
        // Start from a cooked line with everything the port must turn off.
        t.c_iflag = ICRNL | IXON | ISTRIP | INPCK | PARMRK | BRKINT;
        // The flags preset here must be cleared or overwritten. Starting from a zeroed struct
        // would hide a flag that the translation forgets to turn off.
        t.c_oflag = OPOST;
        t.c_lflag = ECHO | ICANON | ISIG | IEXTEN;
        t.c_cflag = CS7 | PARENB | CSTOPB | CRTSCTS;
        ASSERT_TRUE(platform::MakeTermios(row.s, t));
        EXPECT_EQ(t.c_cflag & CSIZE, row.size);
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), row.parity);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, row.twoStops);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, row.crtscts);
        EXPECT_EQ((t.c_iflag & IXON) != 0, row.xon);
        EXPECT_EQ((t.c_iflag & IXOFF) != 0, row.xon);
        // CREAD lets bytes in at all, and CLOCAL makes the line ignore carrier detect, so both are
        // needed whatever the frame.
        EXPECT_TRUE(t.c_cflag & CREAD);
        EXPECT_TRUE(t.c_cflag & CLOCAL);
        EXPECT_EQ(t.c_iflag & (ICRNL | ISTRIP | INPCK | PARMRK | BRKINT), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    }
    termios t{};
    EXPECT_FALSE(platform::MakeTermios(with([](auto& s) { s.dataBits = 9; }), t));
    EXPECT_FALSE(platform::MakeTermios(with([](auto& s) { s.stopBits = 3; }), t));
}

TEST(SerialConfigure, SetsStandardAndFreeBitRates)
{
    PtyHarness pty;
    SerialPort port;
    ASSERT_TRUE(port.Open(pty.DevicePath()));
    // The last two rates have no standard termios constant, so they must be set by number and read
    // back exactly.
    for (int rate : {9600, 115200, 23040, 16457}) {
        SerialSettings s;
        s.baudRate = rate;
        ASSERT_TRUE(port.Configure(s)) << rate << " errno " << port.LastError();
        EXPECT_EQ(port.CurrentBaudRate(), rate);
    }
    SerialSettings bad;
    bad.baudRate = 0;
    EXPECT_FALSE(port.Configure(bad));
    // A refused setting leaves the port open, so the caller can configure it again.
    EXPECT_TRUE(port.IsOpen());
    termios t{};
    pty.NearTermios(t);
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
}

TEST(SerialModemLines, GoThroughTheSeam)
{
    PtyHarness pty;
    auto lines = std::make_shared<RecordingLines>();
    SerialPort port(lines);
    ASSERT_TRUE(port.Open(pty.DevicePath()));
    SerialSettings s;
    s.dtr = false;
    s.rts = true;
    ASSERT_TRUE(port.Configure(s));
    using Call = std::pair<ModemLine, bool>;
    // Configure sets DTR first and then RTS, once each, and passes on the off state as well as the
    // on state.
    EXPECT_EQ(lines->calls, (std::vector<Call>{{ModemLine::Dtr, false}, {ModemLine::Rts, true}}));

    EXPECT_TRUE(port.SetLine(ModemLine::Rts, false));
    lines->failSet = true;
    EXPECT_FALSE(port.SetLine(ModemLine::Rts, true));
    EXPECT_EQ(port.GetLine(ModemLine::Cts), std::optional<bool>(true));
    port.Close();
    // Once the port is closed the recorder is no longer asked: it would still answer true for CTS,
    // but the result below is empty.
    EXPECT_FALSE(port.SetLine(ModemLine::Rts, true));
    EXPECT_EQ(port.GetLine(ModemLine::Cts), std::nullopt);
}

TEST(SerialModemLines, ADeviceWithoutLinesStillConfigures)
{
    PtyHarness pty;
    SerialPort port;   // the system seam: a pseudo-terminal refuses the ioctls
    ASSERT_TRUE(port.Open(pty.DevicePath()));
    SerialSettings s;
    s.dtr = false;
    s.rts = false;
    EXPECT_TRUE(port.Configure(s));
    EXPECT_FALSE(port.SetLine(ModemLine::Rts, true));
}

TEST_F(SerialOnPty, ReadsWhatTheFarEndWrites)
{
    pty.Write({1, 2, 3, 4});
    std::uint8_t buf[4] = {};
    // The limits are, in order, for the first byte, for the gap between bytes and for the whole
    // read, in milliseconds; -1 means no limit.
    auto r = port.Read(buf, 4, ReadTimeouts{1000, 150, -1});
    EXPECT_EQ(r.status, IoStatus::Complete);
    EXPECT_EQ(r.count, 4u);
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{1, 2, 3, 4}));
}

TEST_F(SerialOnPty, ReadTimeLimits)
{
    std::uint8_t buf[8];
    // Nothing comes: the first-byte limit ends the read.
    auto r = port.Read(buf, 1, ReadTimeouts{50, -1, -1});
    EXPECT_EQ(r.status, IoStatus::TimedOut);
    EXPECT_EQ(r.count, 0u);

    // A gap longer than the interval after the first byte ends it, keeping
    // what came; a gap shorter than it does not.
    std::thread far([&] {
        // The pause of 60 ms is under the 200 ms interval and the read goes on, but the one of 400
        // ms is over it, so the read ends with two bytes.
        pty.Write({1});
        std::this_thread::sleep_for(60ms);
        pty.Write({2});
        std::this_thread::sleep_for(400ms);
        pty.Write({3});
    });
    r = port.Read(buf, 3, ReadTimeouts{-1, 200, -1});
    // The join waits until the third byte is written. Only then can the purge below remove it;
    // otherwise it would turn up in the next read.
    far.join();
    EXPECT_EQ(r.status, IoStatus::TimedOut);
    EXPECT_EQ(r.count, 2u);
    pty.Drain();
    port.Purge(platform::PurgeWhat::Input);

    // The total limit holds even while bytes keep coming.
    std::atomic<bool> done{false};
    std::thread dribble([&] {
        while (!done) {
            pty.Write({7});
            std::this_thread::sleep_for(20ms);
        }
    });
    auto start = std::chrono::steady_clock::now();
    // Bytes 20 ms apart never reach the 100 ms interval, and eight of them need about 140 ms. That
    // leaves the total limit of 60 ms to end the read.
    r = port.Read(buf, 8, ReadTimeouts{-1, 100, 60});
    auto took = std::chrono::steady_clock::now() - start;
    done = true;
    dribble.join();
    EXPECT_EQ(r.status, IoStatus::TimedOut);
    EXPECT_LT(took, 1s);
}

TEST_F(SerialOnPty, StopSignalReleasesAPendingRead)
{
    platform::StopSignal stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        stop.Raise();
    });
    std::uint8_t b;
    // Without the signal this read would wait for ever, since nobody writes.
    auto r = port.Read(&b, 1, ReadTimeouts{}, &stop);   // no limit at all
    stopper.join();
    EXPECT_EQ(r.status, IoStatus::Stopped);
    // Raised stays raised until Reset.
    EXPECT_EQ(port.Write(&b, 1, -1, &stop).status, IoStatus::Stopped);
    stop.Reset();
    EXPECT_FALSE(stop.Raised());
    pty.Write({9});
    EXPECT_EQ(port.Read(&b, 1, ReadTimeouts{1000, -1, -1}, &stop).status, IoStatus::Complete);
    EXPECT_EQ(b, 9);
}

TEST_F(SerialOnPty, WritesReachTheFarEndAndPurgeDropsInput)
{
    const Bytes out{0xAA, 0x04, 0x41, 0x42, 0x43, 0x8B};
    auto r = port.Write(out.data(), out.size(), 300);
    EXPECT_TRUE(r.Complete());
    EXPECT_EQ(pty.Read(out.size(), 1s), out);

    pty.Write({1, 2, 3});
    // Gives the bytes time to arrive, so that the purge has something to drop.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(port.Purge(platform::PurgeWhat::Input));
    std::uint8_t buf[3];
    EXPECT_EQ(port.ReadAvailable(buf, 3, 50).count, 0u);

    pty.Write({4, 5});
    r = port.ReadAvailable(buf, 3, 1000);
    // ReadAvailable may return before both bytes are there, so only one is certain.
    EXPECT_GE(r.count, 1u);
}

TEST_F(SerialOnPty, AFarEndThatStopsReadingEndsAWriteByItsLimit)
{
    // The pty queue fills up when nobody reads the far end.
    std::vector<std::uint8_t> lots(1 << 20, 0x55);
    // The write must report the part that got through: more than nothing, but less than the
    // 1048576 bytes offered.
    auto r = port.Write(lots.data(), lots.size(), 100);
    EXPECT_EQ(r.status, IoStatus::TimedOut);
    EXPECT_GT(r.count, 0u);
    EXPECT_LT(r.count, lots.size());
}
