/*
 * Loads the scale plug-in as a library and drives it through its exported functions, with a
 * simulated scale at the far end of a pseudo-terminal. Initialize opens the port named in the
 * settings text, GetWeight runs one query, and GetLastError then tells how that query ended. The
 * tests compare the weight and the error with the number of enquiries and weight requests the
 * scale counted. The last test calls the settings parser directly, without a port.
 */
#include "libs/include/weighlink.h"
#include "libs/weighlink/scales.h"
#include "simulators/casscale/cas_scale.h"
#include "tests/libs/plugin_library.h"
#include "tests/support/pty_harness.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

using tillant::sim::CasScale;
using tillant::sim::CasScaleBehaviour;
using tillant::testing::PtyHarness;
using namespace std::chrono_literals;

namespace {

// The second number of the settings text, as in "1,7", must name this port to reach the simulated
// scale.
constexpr int kCom = 7;

// The plug-in on a fresh load, COM7 mapped to a pseudo-terminal whose far
// end is the simulated scale.
class ScalePlugin : public ::testing::Test {
protected:
    // The order of these members matters: the port mapping and the scale use the terminal, and the
    // function pointers come out of the loaded library. Destruction runs the other way, so the
    // library goes before the terminal.
    PtyHarness pty;
    tillant::testing::ScopedEnv com = pty.MapCom(kCom);
    CasScale scale{pty.FarFd()};
    PluginLibrary lib{"libweighlink.so"};
    decltype(&::Initialize) initialize = lib.Get<decltype(&::Initialize)>("Initialize");
    decltype(&::GetWeight) getWeight = lib.Get<decltype(&::GetWeight)>("GetWeight");
    decltype(&::GetLastError) lastError = lib.Get<decltype(&::GetLastError)>("GetLastError");
    decltype(&::GetErrorMessage) errorMessage = lib.Get<decltype(&::GetErrorMessage)>("GetErrorMessage");

    // A null result becomes a visible text, since building a std::string from a null pointer is
    // undefined.
    std::string Weight() {
        const char* w = getWeight();
        return w ? w : "<null>";
    }
};

TEST_F(ScalePlugin, AckOnTheThirdEnquiryGivesTheWeight) {
    CasScaleBehaviour b;
    b.weight = " 12.345";
    b.refusalsBeforeAck = 2;
    scale.SetBehaviour(b);
    initialize("1,7");
    EXPECT_EQ(Weight(), " 12.345");
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(scale.Enquiries(), 3);
    EXPECT_EQ(scale.WeightRequests(), 1);
    // The next query starts its three tries afresh.
    EXPECT_EQ(Weight(), " 12.345");
    EXPECT_EQ(scale.Enquiries(), 6);
}

TEST_F(ScalePlugin, ScaleFaultsGiveDeviceError) {
    // Only an answer other than ACK is tried again, up to three enquiries. Silence ends the query
    // after one, and a reply cut to 10 bytes fails it without a second weight request.
    const struct {
        const char* name;
        CasScaleBehaviour behaviour;
        int enquiries;
        int weightRequests;
    } cases[] = {
        {"three NAKs", {.refusalsBeforeAck = 3}, 3, 0},
        {"another byte three times", {.refusalsBeforeAck = 5, .refusal = 'X'}, 3, 0},
        {"silent scale", {.silent = true}, 1, 0},
        {"short reply", {.replyLength = 10}, 1, 1},
    };
    initialize("1,7");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CasScale* s = &scale;
        // The scale's counters run on through the loop, so each case is judged by the difference.
        int enq = s->Enquiries(), dc1 = s->WeightRequests();
        s->SetBehaviour(c.behaviour);
        EXPECT_EQ(getWeight(), nullptr);
        EXPECT_EQ(lastError(), 2);
        EXPECT_STREQ(errorMessage(lastError()), "Device error.");
        EXPECT_EQ(s->Enquiries() - enq, c.enquiries);
        EXPECT_EQ(s->WeightRequests() - dc1, c.weightRequests);
    }
    // A scale that answers again is read again.
    scale.SetBehaviour({});
    EXPECT_EQ(Weight(), "  1.250");
    EXPECT_EQ(lastError(), 0);
}

TEST_F(ScalePlugin, ZeroBytesOnTheLineAreDropped) {
    scale.SetBehaviour({.weight = "  0.500", .zerosInReply = true});
    initialize("1,7");
    EXPECT_EQ(Weight(), "  0.500");
}

TEST_F(ScalePlugin, StaleBytesAreDiscardedBeforeTheQuery) {
    initialize("1,7");
    // An ACK and a frame left over on the line must not pass for this query's answer.
    std::vector<uint8_t> stale{CasScale::ACK};
    auto old = CasScale::Frame(" 99.999");
    stale.insert(stale.end(), old.begin(), old.end());
    ASSERT_EQ(write(pty.FarFd(), stale.data(), stale.size()), static_cast<ssize_t>(stale.size()));
    // Gives the leftover bytes time to arrive on the plug-in's side before the query starts.
    std::this_thread::sleep_for(100ms);
    // The scale refuses once first, so a leftover ACK would stand out as an answer it has not yet
    // given.
    scale.SetBehaviour({.weight = "  2.000", .refusalsBeforeAck = 1});
    EXPECT_EQ(Weight(), "  2.000");
}

TEST_F(ScalePlugin, CallsBeforeInitializeAndClosedPort) {
    EXPECT_EQ(getWeight(), nullptr);
    EXPECT_EQ(lastError(), 1);
    EXPECT_STREQ(errorMessage(1), "Not initialized.");
    EXPECT_STREQ(errorMessage(0), "Ok");
    EXPECT_EQ(errorMessage(5), nullptr);
    EXPECT_EQ(errorMessage(-1), nullptr);
    // COM8 leads to a path that does not exist, so "1,8" fails on opening; the other settings give
    // no usable port number. After Initialize the error is 2, no longer 1.
    tillant::testing::ScopedEnv noDevice("TILLANT_COM8", "/nonexistent/tty");
    for (const char* settings : {"1,0", "", "1,-7", "1,8"}) {
        SCOPED_TRACE(settings);
        initialize(settings);
        EXPECT_EQ(getWeight(), nullptr);
        EXPECT_EQ(lastError(), 2);
    }
    EXPECT_EQ(scale.Enquiries(), 0);
    // Initialize reopens the port with new settings each time.
    initialize("1,7");
    initialize("1,7");
    EXPECT_EQ(Weight(), "  1.250");
}

TEST_F(ScalePlugin, PortIsSetForTheScale) {
    const struct {
        const char* settings;
        speed_t speed;
    } cases[] = {{"1,7", B9600}, {"1,7,0,-5", B9600}, {"1,7,19200", B19200}, {"0,7,4800,200", B4800}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        initialize(c.settings);
        // Read from the plug-in's end once Initialize has set the line. Canonical mode would hold
        // bytes back until a line end, ICRNL would change a carriage return, and ISTRIP would cut
        // the eighth bit.
        termios t{};
        pty.NearTermios(t);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_EQ(Weight(), "  1.250");
    }
}

TEST(WeighlinkSettings, TextIsReadPieceByPiece) {
    // A piece is read up to its first non-digit, so "3kg" gives 3 and "x" gives 0. An empty or
    // zero speed becomes 9600, a negative timeout 1000, a number too large stops at 2147483647,
    // and a fifth piece is ignored.
    const struct {
        const char* text;
        Weighlink::ScaleSettings expect;
    } cases[] = {
        {"1,3", {1, 3, 9600, 1000}},
        {"1,3,0,-5", {1, 3, 9600, 1000}},
        {" 2, 4,19200,50,99", {2, 4, 19200, 50}},
        {"x,3kg,,7", {0, 3, 9600, 7}},
        {"", {0, 0, 9600, 1000}},
        {"1,99999999999", {1, 2147483647, 9600, 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Weighlink::ScaleSettings s = Weighlink::ParseScaleSettings(c.text);
        EXPECT_EQ(s.first, c.expect.first);
        EXPECT_EQ(s.port, c.expect.port);
        EXPECT_EQ(s.baud, c.expect.baud);
        EXPECT_EQ(s.writeTimeoutMs, c.expect.writeTimeoutMs);
    }
}

}  // namespace
