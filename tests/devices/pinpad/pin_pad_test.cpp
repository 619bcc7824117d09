/*
 * Tests the TPinPad polling thread, the functions that read the pad's answers, and the TMsTimeout
 * limit. The pad runs against a test Bank.dll steered by TILLANT_BANK_* variables, and WatchedPad
 * replaces its pauses so that a test can follow the thread step by step. Cancel() starts an entry;
 * a PIN that was read is posted to the GuiQueue and reaches the callback only when the test runs
 * that queue. Variables are changed only while the pad's thread is ended or asleep, because that
 * thread reads them.
 */
#include "devices/pinpad/ms_timeout.h"
#include "devices/pinpad/pin_pad.h"
#include "devices/pinpad/pin_pad_answers.h"
#include "platform/base/exception.h"
#include "base/logs/logs.h"
#include "platform/datetime/datetime.h"
#include "platform/dynlib/dynlib.h"
#include "platform/paths/paths.h"
#include "tests/support/gui_queue.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A file that does not exist gives an empty string, so a log nobody has written yet can be
// searched like any other.
std::string FileText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The pad with its pauses watched: every pause is recorded and returns at
// once (no test waits out a pause), `onPause` acts for the GUI at a given
// pause, and from `holdAt` on the pad holds still until woken or stopped.
class WatchedPad : public TPinPad {
public:
    using TPinPad::TPinPad;
    // The thread calls the Pause() and Idle() of this class, which use the members below. It has
    // to end here, because those members are already gone when the base destructor runs.
    ~WatchedPad() override { StopAndWait(); }

    // Waits for what the pad thread does; false after the safety limit.
    bool WaitUntil(const std::function<bool()>& done) {
        // `done` runs with lock_ held, so it must read PauseCount() or IdleCount(); Pauses() would
        // lock the same mutex again and hang.
        std::unique_lock<std::mutex> g(lock_);
        return changed_.wait_for(g, std::chrono::seconds(60), done);
    }
    std::vector<int> Pauses() {
        std::lock_guard<std::mutex> g(lock_);
        return pauses_;
    }
    int PauseCount() const { return static_cast<int>(pauses_.size()); }   // under WaitUntil only
    int IdleCount() const { return idles_; }                               // under WaitUntil only

    // Runs on the pad's thread with the number of the pause, counted from 1. The thread reads this
    // and holdAt without a lock, so set both before the Cancel() that wakes it.
    std::function<void(int)> onPause;
    // A count no test reaches: by default the pad never holds.
    int holdAt = 1 << 30;

protected:
    bool Pause(int ms) override {
        int n;
        {
            std::lock_guard<std::mutex> g(lock_);
            pauses_.push_back(ms);
            n = static_cast<int>(pauses_.size());
        }
        // From here on lock_ is free, so the woken test can look at the counts and onPause can
        // call back into the pad.
        changed_.notify_all();
        if (onPause) onPause(n);
        // The pause is already recorded when the pad holds. With holdAt = 8 the list therefore has
        // exactly eight entries, however late the test looks.
        if (n >= holdAt) return TPinPad::Pause(-1);
        // Nothing was waited for, so a stop has to be reported here for the polling to end.
        return !Terminated();
    }
    void Idle() override {
        {
            std::lock_guard<std::mutex> g(lock_);
            ++idles_;
        }
        // Lets a test wait for the end of an entry rather than sleep for a guessed time.
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<int> pauses_;
    int idles_ = 0;
};

class PinPad : public ::testing::Test {
protected:
    void SetUp() override {
        char t[] = "/tmp/pinpad-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir = t;
        // The log folder is a program-wide setting; TearDown puts it back before the temporary
        // folder is deleted.
        previousLogs = ProgramLogs().Folder();
        ProgramLogs().SetFolder(dir.string());
        ASSERT_TRUE(probe.Load("Bank.dll"));
        probe.Function<void (*)()>("BankStandInReset")();
        for (const char* name : {"TILLANT_BANK_PAD", "TILLANT_BANK_PIN", "TILLANT_BANK_PIN_AFTER"}) unsetenv(name);
    }
    void TearDown() override {
        for (const char* name : {"TILLANT_BANK_PAD", "TILLANT_BANK_PIN", "TILLANT_BANK_PIN_AFTER"}) unsetenv(name);
        ProgramLogs().SetFolder(previousLogs);
        fs::remove_all(dir);
    }

    std::vector<std::string> Calls() { return Lines(probe.Function<const char* (*)()>("BankStandInCalls")()); }
    std::string Logs() { return FileText(dir / "Error.log") + FileText(dir / "Messages.log"); }

    fs::path dir;
    std::string previousLogs;
    platform::DynLib probe;
    GuiQueue gui;
    std::vector<std::string> pins;
    // Needs no lock for pins: it runs inside gui.RunAll(), on the test's own thread.
    TPinPad::PinCallback keep = [this](const std::string& pin) { pins.push_back(pin); };
};

TEST_F(PinPad, PinReadyAtOnceIsReadOnTheFirstPollAndNeverLogged) {
    setenv("TILLANT_BANK_PIN", "4711", 1);
    setenv("TILLANT_BANK_PIN_AFTER", "0", 1);
    setenv("TILLANT_BANK_PAD", "odd", 1);   // one logged error first, so the log exists
    {
        WatchedPad pad(keep, gui.Poster());
        ASSERT_TRUE(pad.IsAvailable());
        pad.holdAt = 1;
        pad.Cancel();
        // Leaving the block ends this pad's thread, so the variable can be changed below without
        // the thread reading it at the same moment.
        ASSERT_TRUE(pad.WaitUntil([&] { return pad.PauseCount() >= 1; }));
    }
    setenv("TILLANT_BANK_PAD", "ready", 1);
    probe.Function<void (*)()>("BankStandInReset")();

    WatchedPad pad(keep, gui.Poster());
    pad.Cancel();   // the customer data asks for a PIN
    ASSERT_TRUE(gui.WaitForPosted(1));
    // The posted PIN alone is not enough: the resets after it are journalled by the pad's thread,
    // and Calls() is compared as a whole below.
    ASSERT_TRUE(pad.WaitUntil([&] { return pad.IdleCount() >= 1; }));
    EXPECT_TRUE(pins.empty());   // only the GUI thread runs the callback
    EXPECT_EQ(gui.RunAll(), 1);
    EXPECT_EQ(pins, std::vector<std::string>{"4711"});
    EXPECT_EQ(pad.Pin(), "4711");
    EXPECT_EQ(pad.State(), TPinPad::PinRead);
    EXPECT_FALSE(pad.HasError());
    // A poll that finds no PIN yet records a pause of 100, so an empty list means the first poll
    // succeeded.
    EXPECT_TRUE(pad.Pauses().empty());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"PINPAD_STATE -> 0", "PINPAD_PIN,0", "PINPAD_STATE -> 4",
                                                 "PINPAD_STATE -> 4", "PINPAD_READ_PIN -> <pin>", "PINPAD_RESET",
                                                 "PINPAD_RESET"}));

    // A wrong PIN and the cashier's retry: the PIN is forgotten and a new
    // entry begins (one the customer does not finish, so nothing refills it).
    setenv("TILLANT_BANK_PAD", "never", 1);   // the pad's thread sleeps: it reads no settings now
    pad.holdAt = 1;
    pad.Cancel();
    EXPECT_EQ(pad.Pin(), "");
    ASSERT_TRUE(pad.WaitUntil([&] { return pad.PauseCount() >= 1; }));
    int entries = 0;
    for (const std::string& call : Calls()) entries += call == "PINPAD_PIN,0";
    // The journal was not reset in between: one entry is from the first Cancel() and one from the
    // retry.
    EXPECT_EQ(entries, 2);
    EXPECT_EQ(pad.Pin(), "");

    const std::string logs = Logs();
    // Shows that the log was really written and found; without it the next check would also pass
    // on an empty text.
    EXPECT_NE(logs.find("not a number"), std::string::npos);
    EXPECT_EQ(logs.find("4711"), std::string::npos);
}

TEST_F(PinPad, AbsentOrOddPadIsAskedLessAndLessOftenAndLoggedOnce) {
    const struct {
        const char* pad;
        int loggedErrors;
    } cases[] = {{"absent", 0}, {"odd", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pad);
        setenv("TILLANT_BANK_PAD", c.pad, 1);
        // Removes what the previous case logged, so the count below belongs to this case. A
        // missing file is no error.
        fs::remove(dir / "Error.log");
        {
            WatchedPad pad(keep, gui.Poster());
            pad.holdAt = 8;
            pad.Cancel();
            ASSERT_TRUE(pad.WaitUntil([&] { return pad.PauseCount() >= 8; }));
            // The pause doubles from 250 and reaches 8000 at the sixth poll (250 * 32), where it
            // stays.
            EXPECT_EQ(pad.Pauses(), (std::vector<int>{250, 500, 1000, 2000, 4000, 8000, 8000, 8000}));
            EXPECT_TRUE(pad.HasError());   // the main window's PinPadError blinks
        }
        // Counted after the pad has gone, when its thread can add no more lines. Eight odd answers
        // leave one line, eight absent ones none.
        int errors = 0;
        for (const std::string& line : Lines(FileText(dir / "Error.log")))
            errors += line.find("not a number") != std::string::npos;
        EXPECT_EQ(errors, c.loggedErrors);
    }
}

TEST_F(PinPad, CustomerResetWhileTypingEndsTheEntryAndTheThreadSleeps) {
    setenv("TILLANT_BANK_PAD", "never", 1);
    WatchedPad pad(keep, gui.Poster());
    // Sets the state from within the third pause, so the change falls at a known point of the
    // polling: three pauses are recorded and a fourth never starts.
    pad.onPause = [&](int n) {
        if (n == 3) pad.SetState(TPinPad::EndedOutside);
    };
    pad.Cancel();
    ASSERT_TRUE(pad.WaitUntil([&] { return pad.IdleCount() >= 1; }));
    EXPECT_EQ(pad.Pauses(), (std::vector<int>{100, 100, 100}));   // polled with a pause, no back-off
    EXPECT_EQ(pad.State(), TPinPad::EndedOutside);
    EXPECT_EQ(Calls().back(), "PINPAD_RESET");
    // An entry ended this way posts nothing to the GUI.
    EXPECT_EQ(gui.RunAll(), 0);
}

TEST_F(PinPad, CancelDuringAnEntryStartsTheNextAtOnce) {
    setenv("TILLANT_BANK_PAD", "never", 1);
    WatchedPad pad(keep, gui.Poster());
    pad.onPause = [&](int n) {
        // Only at the second pause; doing it at each one would begin a new entry every time.
        if (n == 2) pad.Cancel();
    };
    pad.holdAt = 5;
    pad.Cancel();
    ASSERT_TRUE(pad.WaitUntil([&] { return pad.PauseCount() >= 5; }));
    // The pause stays at 100 across the restart, because a new entry is not an error and causes no
    // back-off.
    EXPECT_EQ(pad.Pauses(), (std::vector<int>{100, 100, 100, 100, 100}));
    int entries = 0;
    for (const std::string& call : Calls()) entries += call == "PINPAD_PIN,0";
    EXPECT_EQ(entries, 2);
}

TEST_F(PinPad, WithoutTheLibraryOrItsEntryNoThreadRuns) {
    for (const char* library : {"Missing.dll", "Bank-without-FiscalRunCmd"}) {
        SCOPED_TRACE(library);
        // The second library must exist, or both cases would test the same thing, a file that is
        // not found.
        if (std::string(library).find("without") != std::string::npos) {
            ASSERT_FALSE(platform::FindLibrary(library, platform::ProgramFolder()).empty());
        }
        TPinPad pad(keep, gui.Poster(), library);
        EXPECT_FALSE(pad.IsAvailable());
        EXPECT_TRUE(pad.Suspended());
        pad.Cancel();
    }
    // Neither the constructor nor Cancel() reached the bank library through a pad that is not
    // available.
    EXPECT_TRUE(Calls().empty());
}

TEST(PinPadAnswers, StateAndPinAreReadWithinTheAnswer) {
    const struct {
        const char* answer;
        int state;   // -99: not a number
    } states[] = {{"4", 4}, {" 2\r\n", 2}, {"0", 0}, {"", -99}, {"E?", -99}, {"4x", -99}, {"99999999999", -99}};
    for (const auto& c : states) {
        SCOPED_TRACE(c.answer);
        if (c.state == -99) {
            try {
                ParsePinPadState(c.answer);
                ADD_FAILURE() << "no error";
            } catch (const platform::EConvertError& e) {
                // The message must not repeat the pad's answer. An empty answer would be found in
                // any text, so a byte that does not occur there is searched for instead.
                EXPECT_EQ(std::string(e.what()).find(c.answer[0] ? c.answer : "\x01"), std::string::npos);
            }
        } else {
            EXPECT_EQ(ParsePinPadState(c.answer), c.state);
        }
    }
    const struct {
        // Built with an explicit length, so the zero byte is part of the buffer and its size can
        // be passed on. The leading P is skipped and at most four digits are taken: P123456 gives
        // 1234.
        std::string buffer;
        std::string pin;
    } pins[] = {
        {std::string("P1234\0", 6), "1234"},
        {std::string("P123456\0", 8), "1234"},
        {std::string("P12\0", 4), "12"},
        {std::string("P\0", 2), ""},
        {std::string("", 0), ""},
        {std::string("P98", 3), "98"},   // not terminated: read no further than the buffer
    };
    for (const auto& c : pins) EXPECT_EQ(PinFromAnswer(c.buffer.data(), c.buffer.size()), c.pin) << c.buffer;
}

TEST(MsTimeout, ExpiresWhenTheLimitHasPassed) {
    const double start = platform::EncodeDateTime(2026, 12, 17, 10, 0, 0);
    const struct {
        double limitMs;
        double start;
        double now;
        // Reaching the limit counts as expired: 10 s after the start is true and 9.999 s is false.
        // A limit of 0 has expired at once.
        bool expired;
    } cases[] = {
        {10000, start, platform::EncodeDateTime(2026, 12, 17, 10, 0, 10), true},
        {10000, start, platform::EncodeDateTime(2026, 12, 17, 10, 0, 9, 999), false},
        {10000, start, platform::EncodeDateTime(2026, 12, 17, 10, 1, 0), true},
        {0, 0, 0, true},
        {1, 0, 0, false},
    };
    for (const auto& c : cases) {
        TMsTimeout timeout(c.limitMs);
        // Both stamps are given by hand, so no case depends on the clock or waits.
        timeout.SetStart(c.start);
        timeout.SetNow(c.now);
        EXPECT_EQ(timeout.Expired(), c.expired) << c.limitMs << " " << c.now - c.start;
    }
    // A fresh time-out has both stamps at 0.
    EXPECT_TRUE(TMsTimeout(0).Expired());
    EXPECT_FALSE(TMsTimeout(10000).Expired());
}

}  // namespace
