#include "libs/portpack/driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include <random>
#include <regex>
#include <termios.h>

#include "tests/libs/portpack/portpack_test_util.h"
#include "tests/support/framed_peer.h"
#include "tests/support/pty_harness.h"

using namespace portpack_test;
using portpack::Driver;
using tillant::testing::Bytes;
using tillant::testing::FramedPeer;
using tillant::testing::FramePacket;
using tillant::testing::Hex;
using tillant::testing::PtyHarness;
using tillant::testing::ScopedEnv;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr int kRaw = 1, kDsrDtr = 2, kCtsRts = 4, kNoSequence = 8;
const Bytes kAbc{0x41, 0x42, 0x43};

class DriverTest : public ::testing::Test {
protected:
    // Opens pty as the next port (its COM number is only a name here).
    int AddPty(PtyHarness& pty, int flags, int divisor = 12)
    {
        auto env = pty.MapCom(40);
        return driver->Add(40, divisor, flags);
    }
    int AddMissing(int flags = 0)
    {
        ScopedEnv env("TILLANT_COM41", "/nonexistent/tty-portpack");
        return driver->Add(41, 12, flags);
    }
    int Send(int port, const Bytes& data, int framed = 1)
    {
        return driver->Send(port, data.data(), static_cast<int>(data.size()), framed);
    }
    // The waiting payload of port, or nothing.
    std::optional<Bytes> Take(int port, int size = 256)
    {
        std::uint8_t buf[256];
        int len = -1;
        int got = driver->Rec(buf, size, &len, port);
        if (got == 0)
            return std::nullopt;
        return Bytes(buf, buf + len);
    }
    std::string LogText() { return ReadFile(logFile); }

    TempDir dir;
    std::unique_ptr<Driver> driver = std::make_unique<Driver>(dir.Path());
    std::string logFile = portpack::Log(dir.Path()).TodayFile();
    CallbackLog calls;
};

}  // namespace

// ---- sending

TEST_F(DriverTest, AcknowledgedPacketGoesOutOnce)
{
    PtyHarness pty;
    FramedPeer peer(pty, /*sequence=*/true);
    driver->SetCallbacks(&CallbackLog::OnSent, &CallbackLog::OnReceived, &calls);
    ASSERT_EQ(AddPty(pty, 0), 0);
    EXPECT_EQ(driver->SendState(1), 1);   // nothing sent yet

    ASSERT_EQ(Send(1, kAbc), 0);
    // Acknowledged: the driver is done with it, so no attempt follows (the
    // second packet below would find a repeat of the first before it).
    ASSERT_TRUE(Eventually([&] { return driver->SendState(1) == 1; }));
    auto packets = peer.Packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(Hex(packets[0].bytes), "AA 05 00 41 42 43 8A");
    EXPECT_THAT(calls.Sent(), ::testing::Contains(0));   // 0-based on the sent callback

    ASSERT_EQ(Send(1, kAbc), 0);
    ASSERT_TRUE(Eventually([&] { return driver->SendState(1) == 1; }));
    ASSERT_EQ(peer.Packets().size(), 2u);
    EXPECT_EQ(Hex(peer.Packets()[1].bytes), "AA 05 01 41 42 43 89");
}

TEST_F(DriverTest, SilentPeerSeesFiveWritesThenTheSendFails)
{
    PtyHarness pty;
    FramedPeer peer(pty, false);
    peer.SetAcking(false);
    ASSERT_EQ(AddPty(pty, kNoSequence), 0);

    ASSERT_EQ(Send(1, kAbc), 0);
    EXPECT_EQ(driver->SendState(1), 0);
    EXPECT_EQ(Send(1, {0x44}), 5);        // the packet is still in its cycle
    EXPECT_EQ(driver->SetMode(1, 1), 4);
    ASSERT_TRUE(Eventually([&] { return driver->SendState(1) == -1; }));
    // A failed send writes nothing more; the peer has read the fifth write.
    ASSERT_TRUE(Eventually([&] { return peer.Packets().size() >= 5u; }));
    auto packets = peer.Packets();
    ASSERT_EQ(packets.size(), 5u);
    for (const auto& p : packets)
        EXPECT_EQ(Hex(p.bytes), "AA 04 41 42 43 8B");

    // The port is free again after the failure.
    peer.SetAcking(true);
    ASSERT_EQ(Send(1, kAbc), 0);
    EXPECT_TRUE(Eventually([&] { return driver->SendState(1) == 1; }));
}

TEST_F(DriverTest, NakAndStrayAckDoNotEndAnAttempt)
{
    PtyHarness pty;
    ASSERT_EQ(AddPty(pty, kNoSequence), 0);
    pty.Write({0x5A});                    // an ACK while nothing is awaited
    // A packet behind it: its ACK means the stray one was read first.
    pty.Write(FramePacket({0x01}));
    ASSERT_EQ(Hex(pty.Read(1, 30s)), "5A");

    ASSERT_EQ(Send(1, kAbc), 0);
    ASSERT_EQ(Hex(pty.Read(6, 1s)), "AA 04 41 42 43 8B");
    auto naked = std::chrono::steady_clock::now();
    pty.Write({0xA5});                    // NAK: ignored, the attempt waits out its time
    ASSERT_EQ(Hex(pty.Read(6, 1s)), "AA 04 41 42 43 8B");
    EXPECT_GE(std::chrono::steady_clock::now() - naked, 100ms);
    EXPECT_EQ(driver->SendState(1), 0);
    pty.Write({0x5A});
    EXPECT_TRUE(Eventually([&] { return driver->SendState(1) == 1; }));
}

TEST_F(DriverTest, UnframedSendsGoOutOnceAsTheyAre)
{
    PtyHarness pty;
    ASSERT_EQ(AddPty(pty, kNoSequence), 0);

    ASSERT_EQ(Send(1, kAbc, /*framed=*/0x100), 0);   // only the low byte counts
    EXPECT_EQ(Hex(pty.Read(3, 1s)), "41 42 43");
    ASSERT_TRUE(Eventually([&] { return driver->SendState(1) == 1; }));   // no ACK awaited

    ASSERT_EQ(driver->SetMode(1, 1), 0);
    ASSERT_EQ(Send(1, {0x01, 0x02}), 0);
    EXPECT_EQ(Hex(pty.Read(2, 1s)), "01 02");
    ASSERT_TRUE(Eventually([&] { return driver->SendState(1) == 1; }));
    EXPECT_EQ(driver->SetMode(1, 7), 0);              // changes nothing
    ASSERT_EQ(Send(1, {0x03}), 0);
    EXPECT_EQ(Hex(pty.Read(1, 1s)), "03");
    ASSERT_TRUE(Eventually([&] { return driver->SendState(1) == 1; }));

    ASSERT_EQ(driver->SetMode(1, 0), 0);
    ASSERT_EQ(Send(1, {0x04}), 0);
    EXPECT_EQ(Hex(pty.Read(4, 1s)), "AA 02 04 4F");
    EXPECT_EQ(driver->SetMode(1, 1), 4);              // queued or running
    pty.Write({0x5A});
    EXPECT_TRUE(Eventually([&] { return driver->SendState(1) == 1; }));
    EXPECT_EQ(driver->SetMode(9, 1), 3);
}

TEST_F(DriverTest, RawPortsPassBytesAndAreAddressedByNegativeNumbers)
{
    PtyHarness framed, rawA, rawB;
    EXPECT_EQ(Send(-1, kAbc), 3);                     // no raw port yet
    ASSERT_EQ(AddPty(framed, 0), 0);
    ASSERT_EQ(AddPty(rawA, kRaw), 0);
    ASSERT_EQ(AddMissing(kRaw), 7);                   // a failed port is not a raw port
    ASSERT_EQ(AddPty(rawB, kRaw), 0);

    ASSERT_EQ(Send(2, kAbc), 0);
    EXPECT_EQ(Hex(rawA.Read(3, 1s)), "41 42 43");
    ASSERT_EQ(Send(-2, {0xAA, 0x00}), 0);
    EXPECT_EQ(Hex(rawB.Read(2, 1s)), "AA 00");
    EXPECT_EQ(Send(-3, kAbc), 3);
    EXPECT_EQ(driver->SendState(2), 1);
    EXPECT_EQ(driver->SendState(4), 1);

    // A queue larger than one write, kept in order.
    Bytes big(8000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(Send(-1, big), 0);
    ASSERT_EQ(Send(-1, big), 0);
    Bytes got = rawA.Read(16000, 3s);
    ASSERT_EQ(got.size(), 16000u);
    EXPECT_TRUE(std::equal(big.begin(), big.end(), got.begin()));
    EXPECT_TRUE(std::equal(big.begin(), big.end(), got.begin() + 8000));
}

// ---- receiving

TEST_F(DriverTest, ReceiverTable)
{
    using namespace std::chrono;
    struct Chunk {
        Bytes bytes;
        milliseconds pauseAfter;
    };
    struct Row {
        const char* fault;
        int flags;
        std::vector<Chunk> wire;
        const char* reply;                  // what the far end hears back
        std::optional<Bytes> payload;       // what Rec hands over
        int callbacks;
    };
    const Row rows[] = {
        {"good", kNoSequence, {{{0xAA, 0x04, 0x41, 0x42, 0x43, 0x8B}, 0ms}}, "5A", kAbc, 1},
        {"good with sequence byte", 0, {{FramePacket(kAbc, 0x07), 0ms}}, "5A", kAbc, 1},
        {"empty packet", kNoSequence, {{{0xAA, 0x01, 0x54}, 0ms}}, "5A", std::nullopt, 1},
        {"wrong checksum", kNoSequence, {{{0xAA, 0x04, 0x41, 0x42, 0x43, 0x8C}, 0ms}}, "A5", std::nullopt, 0},
        {"leading garbage", kNoSequence, {{{0x00, 0x13, 0x5A, 0xA5, 0xFF, 0xAA, 0x04, 0x41, 0x42, 0x43, 0x8B}, 0ms}}, "5A", kAbc, 1},
        {"length 0", kNoSequence, {{{0xAA, 0x00, 0xAA, 0x04, 0x41, 0x42, 0x43, 0x8B}, 0ms}}, "5A", kAbc, 1},
        {"length 255", kNoSequence, {{{0xAA, 0xFF, 0xAA, 0x04, 0x41, 0x42, 0x43, 0x8B}, 0ms}}, "5A", kAbc, 1},
        {"split read", kNoSequence, {{{0xAA, 0x04, 0x41}, 40ms}, {{0x42}, 40ms}, {{0x43, 0x8B}, 0ms}}, "5A", kAbc, 1},
        {"gap after the start byte", kNoSequence, {{{0xAA}, 300ms}, {{0x04, 0x41, 0x42, 0x43, 0x8B}, 0ms}}, "", std::nullopt, 0},
        {"gap longer than 150 ms", kNoSequence, {{{0xAA, 0x04, 0x41}, 300ms}, {{0x42, 0x43, 0x8B}, 0ms}}, "", std::nullopt, 0},
        {"gap cuts one packet, the next is good", kNoSequence,
         {{{0xAA, 0x04, 0x41}, 300ms}, {{0xAA, 0x04, 0x41, 0x42, 0x43, 0x8B}, 0ms}}, "5A", kAbc, 1},
        {"silent device", kNoSequence, {}, "", std::nullopt, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fault);
        PtyHarness pty;
        CallbackLog seen;
        driver->SetCallbacks(nullptr, &CallbackLog::OnReceived, &seen);
        ASSERT_EQ(AddMissing(), 7);                    // the pty port is port 2
        ASSERT_EQ(AddPty(pty, row.flags), 0);
        for (const auto& chunk : row.wire) {
            pty.Write(chunk.bytes);
            std::this_thread::sleep_for(chunk.pauseAfter);
        }
        EXPECT_EQ(Hex(pty.ReadUntilQuiet(250ms)), row.reply);
        EXPECT_EQ(Take(2), row.payload);
        EXPECT_EQ(seen.Received(), std::vector<int>(static_cast<std::size_t>(row.callbacks), 2));
        driver->Close();
    }
}

TEST_F(DriverTest, AnswerAfterAckReachesTheHostInItsCallback)
{
    PtyHarness pty;
    FramedPeer peer(pty, true);
    peer.SetAnswerer([](const FramedPeer::Packet&) { return Bytes{0x10, 0x20}; });
    struct Host {
        Driver* driver;
        std::mutex lock;
        std::vector<Bytes> got;
    } host{driver.get(), {}, {}};
    // The host takes the payload inside the callback, on the receive thread.
    driver->SetCallbacks(nullptr, [](int port, void* user) {
        auto* h = static_cast<Host*>(user);
        std::uint8_t buf[256];
        int len = 0;
        if (h->driver->Rec(buf, sizeof buf, &len, port) == port) {
            std::lock_guard l(h->lock);
            h->got.emplace_back(buf, buf + len);
        }
    }, &host);
    ASSERT_EQ(AddPty(pty, 0), 0);
    ASSERT_EQ(Send(1, kAbc), 0);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard l(host.lock);
        return host.got.size() == 1;
    }));
    EXPECT_EQ(host.got[0], (Bytes{0x10, 0x20}));
    EXPECT_EQ(driver->SendState(1), 1);
    EXPECT_TRUE(Eventually([&] { return Hex(peer.Stray()) == "5A"; }));   // our ACK of the answer
}

TEST_F(DriverTest, RecHandsOverOnlyWhatFitsAndKeepsTheNewestPayload)
{
    PtyHarness one, two;
    CallbackLog seen;
    driver->SetCallbacks(nullptr, &CallbackLog::OnReceived, &seen);
    // The ACK goes out before the payload is stored; the callback comes after.
    auto waitStored = [&](std::size_t count) {
        ASSERT_TRUE(seen.WaitReceived(count, 30s));
        ASSERT_EQ(seen.Received().size(), count);
    };
    ASSERT_EQ(AddPty(one, kNoSequence), 0);
    ASSERT_EQ(AddPty(two, kNoSequence), 0);
    one.Write(FramePacket({0x01, 0x02, 0x03, 0x04}));
    ASSERT_EQ(Hex(one.Read(1, 1s)), "5A");
    waitStored(1);

    std::uint8_t buf[256] = {};
    int len = -1;
    EXPECT_EQ(driver->Rec(buf, 3, &len, 1), 0);       // too small: the payload stays
    EXPECT_EQ(len, 0);
    EXPECT_EQ(driver->Rec(buf, 4, &len, 1), 1);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(driver->Rec(buf, 4, &len, 1), 0);       // taken

    one.Write(FramePacket({0x11}));
    one.Write(FramePacket({0x12}));                   // replaces the unread one
    ASSERT_EQ(Hex(one.Read(2, 1s)), "5A 5A");
    two.Write(FramePacket({0x21}));
    ASSERT_EQ(Hex(two.Read(1, 1s)), "5A");
    waitStored(4);
    EXPECT_EQ(Take(0), (Bytes{0x21}));                // the last port first
    EXPECT_EQ(Take(-5), (Bytes{0x12}));
    EXPECT_EQ(Take(0), std::nullopt);

    len = 77;
    EXPECT_EQ(driver->Rec(buf, 256, &len, 3), 0);     // no such port: len untouched
    EXPECT_EQ(len, 77);
}

TEST_F(DriverTest, AFloodOfNoiseNeitherOverrunsNorStopsTheReceiver)
{
    PtyHarness pty;
    driver->SetCallbacks(&CallbackLog::OnSent, &CallbackLog::OnReceived, &calls);
    ASSERT_EQ(AddPty(pty, 0), 0);
    std::mt19937 random(1234);
    Bytes noise(64 * 1024);
    for (auto& b : noise) {
        b = static_cast<std::uint8_t>(random());
        if (random() % 7 == 0)
            b = 0xAA;
    }
    // Our ACKs and NAKs are read all along, so the driver never waits on a full line.
    std::atomic<bool> done{false};
    std::thread drain([&] {
        while (!done)
            pty.Read(4096, 50ms);
    });
    pty.Write(noise);
    // The noise may end inside a packet that claims up to 255 more bytes:
    // enough filler completes it (and the receiver skips filler while it
    // hunts for a start byte), so the next packet is read from its start.
    pty.Write(Bytes(260, 0x00));
    pty.Write(FramePacket({0x77, 0x78}, 0x05));
    bool whole = false;
    for (std::size_t seen = 1; !whole && calls.WaitReceived(seen, 20s); ++seen) {
        // Noise can hold packets of its own that happen to be whole.
        while (auto p = Take(1))
            whole = whole || *p == Bytes{0x77, 0x78};
    }
    done = true;
    drain.join();
    EXPECT_TRUE(whole);
}

// ---- the port table

TEST_F(DriverTest, MissingPortKeepsItsPlace)
{
    PtyHarness pty;
    EXPECT_EQ(AddMissing(), 7);
    ASSERT_EQ(AddPty(pty, kNoSequence), 0);
    EXPECT_EQ(Send(1, kAbc), 3);
    EXPECT_EQ(driver->SendState(1), -1);
    EXPECT_EQ(Take(1), std::nullopt);
    EXPECT_EQ(driver->SetRts(1, 1), 7);
    EXPECT_EQ(driver->GetCts(1), 0);

    ASSERT_EQ(Send(2, kAbc), 0);
    EXPECT_EQ(Hex(pty.Read(6, 1s)), "AA 04 41 42 43 8B");
    EXPECT_EQ(Send(3, kAbc), 3);
    EXPECT_EQ(Send(0, kAbc), 3);
    EXPECT_EQ(driver->SendState(3), 3);
    EXPECT_EQ(driver->SendState(0), 3);
}

TEST_F(DriverTest, SeventeenthAddIsRefusedAndChangesNothing)
{
    PtyHarness pty;
    ASSERT_EQ(AddPty(pty, kNoSequence), 0);
    for (int i = 2; i <= 16; ++i)
        ASSERT_EQ(AddMissing(), 7) << i;
    PtyHarness extra;
    EXPECT_EQ(AddPty(extra, kNoSequence), 6);
    EXPECT_EQ(driver->SendState(17), 3);
    EXPECT_EQ(driver->SendState(16), -1);
    ASSERT_EQ(Send(1, kAbc), 0);                      // port 1 still serves
    EXPECT_EQ(Hex(pty.Read(6, 1s)), "AA 04 41 42 43 8B");
    pty.Write({0x5A});
    EXPECT_TRUE(Eventually([&] { return driver->SendState(1) == 1; }));

    driver->Close();                                  // an empty table numbers from 1 again
    EXPECT_EQ(driver->SendState(1), 3);
    ASSERT_EQ(AddPty(extra, kNoSequence), 0);
    EXPECT_EQ(driver->SendState(1), 1);
}

TEST_F(DriverTest, CloseEndsPendingReadsAndWritesPromptly)
{
    PtyHarness a, b, raw;
    ASSERT_EQ(AddPty(a, 0), 0);
    ASSERT_EQ(AddPty(b, 0), 0);
    ASSERT_EQ(AddPty(raw, kRaw), 0);
    // The far ends read nothing: the raw port's write blocks on a full queue.
    Bytes lots(16000, 0x55);
    ASSERT_EQ(Send(3, lots), 0);
    ASSERT_EQ(Send(3, Bytes(300, 0x66)), 0);
    ASSERT_EQ(Send(1, kAbc), 0);                      // a cycle waiting for its ACK
    ASSERT_EQ(a.Read(7, 30s).size(), 7u);             // its first attempt is on the line
    auto start = std::chrono::steady_clock::now();
    driver->Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);   // far below the 10 s limit
    // The devices are free again.
    EXPECT_EQ(AddPty(a, 0), 0);
}

// ---- line settings and modem lines

namespace {

class FakeLines : public platform::ModemLines {
public:
    bool Set(int, platform::ModemLine line, bool on) override
    {
        std::lock_guard l(lock);
        calls.push_back(Name(line) + (on ? "+" : "-"));
        return !failSet;
    }
    std::optional<bool> Get(int, platform::ModemLine line) override
    {
        if (line != platform::ModemLine::Cts)
            return std::nullopt;
        return cts;
    }
    static std::string Name(platform::ModemLine line)
    {
        return line == platform::ModemLine::Dtr ? "DTR" : line == platform::ModemLine::Rts ? "RTS" : "?";
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard l(lock);
        auto c = calls;
        calls.clear();
        return c;
    }
    std::mutex lock;
    std::vector<std::string> calls;
    std::atomic<bool> failSet{false};
    std::atomic<bool> cts{false};
};

}  // namespace

TEST_F(DriverTest, FlagsChooseFlowControlAndModemLines)
{
    auto lines = std::make_shared<FakeLines>();
    driver = std::make_unique<Driver>(dir.Path(), [lines] { return std::make_unique<platform::SerialPort>(lines); });
    driver->EnableLog(1);
    PtyHarness p1, p2, p3;

    ASSERT_EQ(AddPty(p1, 0), 0);
    EXPECT_THAT(lines->Calls(), ElementsAre("DTR-", "RTS-"));
    termios t{};
    p1.NearTermios(t);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));   // 115200 / 12
    EXPECT_FALSE(t.c_cflag & CRTSCTS);

    ASSERT_EQ(AddPty(p2, kCtsRts, 1), 0);
    EXPECT_THAT(lines->Calls(), ElementsAre("DTR-"));          // RTS belongs to the handshake
    p2.NearTermios(t);
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));

    ASSERT_EQ(AddPty(p3, kDsrDtr, 6), 0);
    EXPECT_THAT(lines->Calls(), ElementsAre("DTR+", "RTS-"));
    EXPECT_THAT(LogText(), HasSubstr("DSR/DTR flow control is not available"));

    EXPECT_EQ(driver->SetRts(1, 0x101), 0);                    // low byte 1: on
    EXPECT_EQ(driver->SetRts(1, 0x100), 0);
    EXPECT_THAT(lines->Calls(), ElementsAre("RTS+", "RTS-"));
    lines->failSet = true;
    EXPECT_EQ(driver->SetRts(1, 1), 7);
    EXPECT_EQ(driver->SetRts(4, 1), 3);
    EXPECT_EQ(driver->GetCts(1), 0);
    lines->cts = true;
    EXPECT_EQ(driver->GetCts(1), 1);
    EXPECT_EQ(driver->GetCts(4), 0);
}

TEST_F(DriverTest, ASpeedDivisorOfZeroFailsTheAdd)
{
    PtyHarness pty;
    EXPECT_EQ(AddPty(pty, 0, 0), 7);
    EXPECT_EQ(Send(1, kAbc), 3);
    EXPECT_EQ(AddPty(pty, 0, 12), 0);                 // the device was let go
}

// ---- the log

TEST_F(DriverTest, LogIsOffUntilEnabledThenRecordsTransfers)
{
    PtyHarness pty;
    ASSERT_EQ(AddPty(pty, kNoSequence), 0);
    ASSERT_EQ(Send(1, kAbc), 0);
    ASSERT_EQ(pty.Read(6, 1s).size(), 6u);
    pty.Write({0x5A});
    ASSERT_TRUE(Eventually([&] { return driver->SendState(1) == 1; }));
    driver->Close();
    EXPECT_FALSE(std::filesystem::exists(logFile));

    driver->EnableLog(0x201);   // low byte 1
    EXPECT_EQ(AddMissing(0x0C), 7);
    ASSERT_EQ(AddPty(pty, kNoSequence), 0);
    ASSERT_EQ(Send(2, kAbc), 0);
    ASSERT_EQ(pty.Read(6, 1s).size(), 6u);
    pty.Write({0x5A});
    ASSERT_TRUE(Eventually([&] { return driver->SendState(2) == 1; }));
    pty.Write({0xAA, 0x01, 0x54});
    ASSERT_EQ(Hex(pty.Read(1, 1s)), "5A");
    driver->Close();

    std::string text = LogText();
    auto line = [](const std::string& body) { return body + "\r\n"; };
    EXPECT_THAT(text, HasSubstr(line(" Open port /nonexistent/tty-portpack, speed 12 flags c: error Nr.2")));
    EXPECT_THAT(text, HasSubstr(line(" Open port " + pty.DevicePath() + ", speed 12 flags 8: ok")));
    EXPECT_THAT(text, HasSubstr(" Send: portpack index 1 len 6 count 6 ret 1. Dump:\r\nAA 04 41 42 43 8B\r\n"));
    EXPECT_THAT(text, HasSubstr(" Rec: portpack index 1 len 1 count 1 ret 1. Dump:\r\n5A\r\n"));
    EXPECT_THAT(text, HasSubstr(" Rec: portpack index 1 len 1 count 1 ret 1. Dump:\r\n01\r\n"));
    EXPECT_THAT(text, HasSubstr(" Send Ack: portpack index 1 len 1 count 1 ret 0. Dump:\r\n5A\r\n"));
    auto close1 = text.find("Close portpack #1\r\n");
    auto close0 = text.find("Close portpack #0\r\n");
    ASSERT_NE(close1, std::string::npos);
    ASSERT_NE(close0, std::string::npos);
    EXPECT_LT(close1, close0);                        // last port first
    // Every line: "hh:mm:ss.zzz " and CRLF, or a dump line.
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        std::string l = text.substr(at, end - at);
        EXPECT_TRUE(std::regex_match(l, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d .+|([0-9A-F]{2} )*[0-9A-F]{2})"))) << l;
        at = end + 2;
    }
}

TEST_F(DriverTest, DumpFilterHidesWhatTheHostMarksSecretButRecGetsItWhole)
{
    PtyHarness pty;
    driver->EnableLog(1);
    // The host's rule: a payload starting with 30 is secret after its first byte.
    driver->SetDumpFilter(
        [](int, unsigned char* payload, int len, void*) {
            if (len < 1 || payload[0] != 0x30)
                return 0;
            for (int i = 1; i < len; ++i)
                payload[i] = '*';
            return 1;
        },
        nullptr);
    // The ACK goes out before the payload is stored; the callback comes after.
    CallbackLog seen;
    driver->SetCallbacks(nullptr, &CallbackLog::OnReceived, &seen);
    ASSERT_EQ(AddPty(pty, kNoSequence), 0);
    pty.Write(FramePacket({0x30, 0x31, 0x32, 0x33}));
    ASSERT_EQ(Hex(pty.Read(1, 1s)), "5A");
    pty.Write(FramePacket({0x41, 0x31}));
    ASSERT_EQ(Hex(pty.Read(1, 1s)), "5A");
    ASSERT_TRUE(seen.WaitReceived(2, 30s));
    EXPECT_EQ(Take(1), (Bytes{0x41, 0x31}));
    // A framed packet the host sends goes through the same rule; the line
    // gets it whole.
    ASSERT_EQ(Send(1, Bytes{0x30, 0x39, 0x38}), 0);
    EXPECT_EQ(Hex(pty.Read(6, 1s)), Hex(FramePacket({0x30, 0x39, 0x38})));
    pty.Write({0x5A});
    ASSERT_TRUE(Eventually([&] { return driver->SendState(1) == 1; }));
    driver->Close();
    std::string text = LogText();
    EXPECT_THAT(text, HasSubstr("Dump:\r\n30 2A 2A 2A 00\r\n"));
    EXPECT_THAT(text, Not(HasSubstr("30 31 32 33")));
    EXPECT_THAT(text, HasSubstr(" Send: portpack index 0 len 6 count 6 ret 1. Dump:\r\nAA 04 30 2A 2A 00\r\n"));
    EXPECT_THAT(text, Not(HasSubstr("30 39 38")));
    EXPECT_THAT(text, HasSubstr("Dump:\r\n41 31 "));   // other packets as they came
}

TEST(PortpackLog, DumpsThirtyTwoBytesALine)
{
    TempDir dir;
    portpack::Log log(dir.Path());
    std::vector<std::uint8_t> bytes(40);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(0xF0 + i);
    log.Transfer("Send", 3, 40, 40, 1, bytes.data());
    EXPECT_FALSE(std::filesystem::exists(log.TodayFile()));
    log.Enable(true);
    log.Transfer("Send", 3, 40, 40, 1, bytes.data());
    log.Transfer("Rec", 3, 5, 0, 0, bytes.data());
    log.Line("plain");
    std::string text = ReadFile(log.TodayFile());
    std::string first, second;
    for (int i = 0; i < 32; ++i)
        first += Hex({bytes[static_cast<std::size_t>(i)]}) + (i < 31 ? " " : "\r\n");
    for (int i = 32; i < 40; ++i)
        second += Hex({bytes[static_cast<std::size_t>(i)]}) + (i < 39 ? " " : "\r\n");
    EXPECT_THAT(text, HasSubstr(" Send: portpack index 3 len 40 count 40 ret 1. Dump:\r\n" + first + second));
    EXPECT_THAT(text, HasSubstr(" Rec: portpack index 3 len 5 count 0 ret 0. Dump:\r\n"));
    EXPECT_THAT(text, ::testing::EndsWith(" plain\r\n"));
    EXPECT_THAT(log.TodayFile(), ::testing::MatchesRegex(".*/[0-9]{8}_Portpack\\.log"));
}
