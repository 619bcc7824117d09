// The customer display: its text helpers, the exact bytes of the pole
// display on a pseudo-terminal, the newest-frame rule of its writer, and
// the choice between pole, fiscal display and second monitor.
#include <gtest/gtest.h>

#include <algorithm>

#include <condition_variable>
#include <mutex>

#include "base/amounts/amounts.h"
#include "devices/display/latest_frame.h"
#include "simulators/serialdev/serial_device.h"
#include "tests/devices/display/display_rig.h"
#include "tests/support/pty_harness.h"
#include "tests/support/recording_fiscal.h"

using tillant::testing::PtyHarness;

namespace {

const std::string a_macron = "\xE2";   // "ā" in code page 1257

TEST(CustomerDisplayText, HelpersFitLabelsValuesAndLetters) {
    TCustomerDisplay d;
    EXPECT_EQ(d.FormatLabelValue("Kopa", TSumm::OfValue(1234)), "Kopa" + std::string(10, ' ') + " 12.34");
    // A label too long is cut so that the value always shows whole.
    EXPECT_EQ(d.FormatLabelValue("Summa apmaksai kopaa", TSumm::OfValue(123456)), "Summa apmaks 1234.56");
    EXPECT_EQ(d.CenterText("17.12.26"), "      17.12.26");
    EXPECT_EQ(d.CenterText(std::string(25, 'x')), std::string(25, 'x'));   // never cut
    EXPECT_EQ(d.FitLine(std::string(25, 'y'), 20, false), std::string(20, 'y'));
    EXPECT_EQ(d.FitLine("Pien" + a_macron, 6, true), "Pien\xC6 ");
    EXPECT_EQ(d.FitLine("Pien" + a_macron, 6, false), "Pien" + a_macron + " ");
}

TEST(CustomerDisplayText, TranslationTablesFromTheSettings) {
    struct Row {
        const char* name;
        std::string settings;
        std::string in, out;
    } rows[] = {
        {"no source table: nothing changes", "TransSrc=\n", "a" + a_macron, "a" + a_macron},
        {"a destination shorter than the source", "TransSrc=abc\nTransDest=AB\n", "abcd", "ABcd"},
        {"the last occurrence in the source wins", "TransSrc=aXa\nTransDest=123\n", "aX", "32"},
    };
    for (const Row& r : rows) {
        TCustomerDisplay d;
        LoadDisplay(d, r.settings);
        EXPECT_EQ(d.Translate(r.in), r.out) << r.name;
    }
}

class PoleDisplay : public ::testing::Test {
protected:
    PtyHarness pty;
    tillant::testing::ScopedEnv com = pty.MapCom(4);
    tillant::sim::ByteSink device{pty.FarFd()};
};

TEST_F(PoleDisplay, WritesFormFeedAndTwoFittedTranslatedLines) {
    TCustomerDisplay d;
    LoadDisplay(d, "Port=COM4\n");
    d.ShowLines("Pien" + a_macron + "s 1l", "1.000 x 0.89 = 0.89 EUR");
    const std::string frame = "\x0C" "Pien\xC6s 1l           " "1.000 x 0.89 = 0.89 ";
    ASSERT_TRUE(device.WaitFor(frame.size()));
    d.Clear();
    ASSERT_TRUE(device.WaitFor(frame.size() + 1));
    const std::string got = device.Received();
    EXPECT_EQ(tillant::testing::Hex({got.begin(), got.end()}), tillant::testing::Hex({frame.begin(), frame.end()}) + " 0C");
}

TEST_F(PoleDisplay, BlanksTheDisplayWhenItGoes) {
    {
        TCustomerDisplay d;
        LoadDisplay(d, "Port=com4\nLineWidth=8\n");
        d.ShowLines("a", "b");
        ASSERT_TRUE(device.WaitFor(17));
    }
    ASSERT_TRUE(device.WaitFor(34));
    // Both frames are written by the time the display is gone.
    EXPECT_EQ(device.Received(), "\x0C" "a       b       " "\x0C" + std::string(16, ' '));
}

// A display that takes nothing for a while: the window goes on showing
// lines without waiting, and when the display takes bytes again it gets
// whole frames, the newest one last.
TEST(PoleDisplayStalled, TheWindowNeverWaitsAndTheNewestFrameWins) {
    PtyHarness pty;
    auto com = pty.MapCom(4);
    TCustomerDisplay d;
    LoadDisplay(d, "Port=COM4\n");
    const int frames = 10000;   // far more than the terminal's buffers hold
    std::string newest;
    for (int i = 0; i < frames; ++i) {
        std::string line = "frame " + std::to_string(i);
        d.ShowLines(line, "");
        newest = "\x0C" + d.FitLine(line, 20, false) + std::string(20, ' ');
    }
    tillant::sim::ByteSink device(pty.FarFd());
    ASSERT_TRUE(device.WaitForTail(newest, std::chrono::seconds(30)));
    const std::string got = device.Received();
    std::size_t count = 0;
    for (std::size_t at = got.find('\x0C'); at != std::string::npos; ++count) {
        std::size_t next = got.find('\x0C', at + 1);
        // A frame is never broken by another; one the display did not take
        // in time may stop short.
        EXPECT_LE((next == std::string::npos ? got.size() : next) - at, 41u);
        at = next;
    }
    EXPECT_LT(count, static_cast<std::size_t>(frames)) << got.size();
}

TEST(PoleDisplayPorts, APortThatCannotBeUsedShowsNothingAndSaysNothing) {
    for (const char* port : {"", "LPT1", "COM", "COM9"}) {
        tillant::testing::ScopedEnv missing("TILLANT_COM9", "/nonexistent/tty");
        TCustomerDisplay d;
        LoadDisplay(d, std::string("Port=") + port + "\n");
        EXPECT_NO_THROW(d.ShowLines("a", "b")) << port;
        EXPECT_NO_THROW(d.Clear()) << port;
        EXPECT_FALSE(d.PortOpen()) << port;
    }
}

// The device side held up: the writer is inside the first frame until
// released, while the caller goes on submitting.
TEST(LatestFrameWriter, KeepsOnlyTheNewestFrameWhileTheDeviceIsBusy) {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, released = false;
    std::vector<std::string> written;
    {
        TLatestFrameWriter writer([&](const std::string& frame) {
            std::unique_lock lock(m);
            written.push_back(frame);
            entered = true;
            cv.notify_all();
            cv.wait(lock, [&] { return released; });
        });
        writer.Submit("first");
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return entered; });
        }
        writer.Submit("second");
        writer.Submit("third");
        writer.Submit("newest");
        EXPECT_EQ(writer.Replaced(), 2u);
        {
            std::lock_guard lock(m);
            released = true;
        }
        cv.notify_all();
    }   // the frame still waiting goes out before the writer ends
    EXPECT_EQ(written, (std::vector<std::string>{"first", "newest"}));
}

// The caller writes what the device takes at once; the rest of that frame
// goes on the writer's thread before any newer frame, and nothing is ever
// interleaved.
TEST(LatestFrameWriter, TheCallerWritesWhatTheDeviceTakesAtOnceAndTheRestGoesFirst) {
    std::mutex m;
    std::string device;
    size_t room = 1000;
    int threadWrites = 0;
    {
        TLatestFrameWriter writer(
            [&](const std::string& frame) {
                std::lock_guard lock(m);
                device += frame;
                ++threadWrites;
            },
            [&](const std::string& frame) {
                std::lock_guard lock(m);
                const size_t n = std::min(room, frame.size());
                device += frame.substr(0, n);
                return n;
            });
        writer.Submit("whole");
        {
            std::lock_guard lock(m);
            EXPECT_EQ(device, "whole");
            EXPECT_EQ(threadWrites, 0) << "a frame the device takes at once needs no thread";
            room = 2;
        }
        writer.Submit("frame1");
        writer.Submit("frame2");
    }
    EXPECT_EQ(device, "wholeframe1frame2");
    EXPECT_GE(threadWrites, 1);
}

TEST(CustomerDisplayOutputs, TheFiscalDisplayGetsFittedTranslatedLines) {
    RecordingFiscal fiscal;
    TCustomerDisplay d;
    d.SetFiscal([&] { return &fiscal; });
    LoadDisplay(d, "UseFiscal=1\nLineWidth=10\n");
    d.ShowLines(a_macron + "bols", "0.45");
    d.Clear();
    EXPECT_EQ(fiscal.ArgsOf("ShowOnDisplay"),
              (std::vector<std::string>{"\xC6" "bols     ,0.45      ", std::string(10, ' ') + "," + std::string(10, ' ')}));
    fiscal.FailOn("ShowOnDisplay", "display failed");
    EXPECT_THROW(d.ShowLines("a", "b"), platform::Exception);
}

class SecondMonitorDisplay : public ::testing::Test {
protected:
    RecordingFiscal fiscal;
    TCustomerDisplay d;
    RecordingView* view = nullptr;
    int windowsMade = 0;
    TSecondMonitorLayout made;

    void SetUp() override {
        d.SetFiscal([&] { return &fiscal; });
        d.SetSecondMonitorFactories(
            [&](const TSecondMonitorLayout& layout) {
                ++windowsMade;
                made = layout;
                auto v = std::make_unique<RecordingView>();
                view = v.get();
                return v;
            },
            [](TSecondMonitorView&) { return std::make_unique<FakePlayer>(); });
    }
};

TEST_F(SecondMonitorDisplay, WinsOverTheFiscalDisplayAndShowsLinesWholeAndTrimmed) {
    LoadDisplay(d, "SecondMonitor=1\nUseFiscal=1\nSecondMonitorLeft=1280\nSecondMonitorTop=10\nVideoDir=/nonexistent\n");
    EXPECT_EQ(view, nullptr);   // no window before the first output
    const std::string longLine = "Sulas dzeriens 0.5l, zemenu";   // 27 characters
    d.ShowLines("  " + longLine + "  ", "  1 x 1.20 = 1.20 ");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->line1, longLine);
    EXPECT_EQ(view->line2, "1 x 1.20 = 1.20");
    EXPECT_EQ(view->left, 1280);
    EXPECT_EQ(view->top, 10);
    d.Clear();   // through the window, not the fiscal display
    EXPECT_EQ(view->line1, "");
    EXPECT_EQ(fiscal.Count("ShowOnDisplay"), 0);
    EXPECT_EQ(windowsMade, 1);
    EXPECT_EQ(made.left, 1280);
    EXPECT_EQ(made.width, 1024);
}

TEST_F(SecondMonitorDisplay, ReceiptListAndTotalPanes) {
    LoadDisplay(d, "SecondMonitor=1\nMemoActive=1\nVideoDir=/nonexistent\n");
    d.ShowItemLine(0, "before the window", "x");   // no window yet: nothing
    d.ShowLines("Labdien", "");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->list.empty());
    for (int i = 0; i < 2; ++i) d.ShowItemLine(i, "name" + std::to_string(i), "sum" + std::to_string(i));
    d.ShowItemLine(1, "name1b", "sum1b");   // replaces receipt line 1
    d.ShowItemLine(5, "name5", "sum5");     // past the end: appended
    EXPECT_EQ(view->list, (std::vector<std::string>{"name0", "sum0", "name1b", "sum1b", "name5", "sum5"}));
    d.ShowCheckTotal(TSumm::OfValue(250));
    ASSERT_EQ(view->total.size(), 2u);
    EXPECT_EQ(view->total[0].size(), 20u);
    EXPECT_EQ(view->total[0].substr(15), " 2.50");
    EXPECT_EQ(view->line1, "Labdien");   // the big lines are left alone
    d.ClearLists();
    EXPECT_TRUE(view->list.empty());
    EXPECT_TRUE(view->total.empty());
}

TEST(CustomerDisplaySettings, DefaultsAndValues) {
    TCustomerDisplay d;
    LoadDisplay(d, "");
    EXPECT_EQ(d.LineWidth(), 20);
    EXPECT_EQ(d.Layout().left, 768);
    EXPECT_EQ(d.Layout().height, 768);
    EXPECT_EQ(d.Layout().memoColor, 0x8000000Fu);
    EXPECT_EQ(d.VideoDir(), "c:\\video");
    EXPECT_EQ(d.TransSrc().size(), 22u);
    EXPECT_EQ(d.TransDest().size(), 22u);
    LoadDisplay(d, "LineWidth=40\nSlideShow=3\nPhotoDir=/srv/foto\nMemoWidth=400\n");
    EXPECT_EQ(d.LineWidth(), 40);
    EXPECT_EQ(d.SlideShow(), 3);
    EXPECT_EQ(d.PhotoDir(), "/srv/foto");
    EXPECT_EQ(d.Layout().memoWidth, 400);
}

}  // namespace
