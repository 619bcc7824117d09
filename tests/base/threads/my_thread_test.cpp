#include "base/threads/my_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "base/logs/logs.h"
#include "platform/base/exception.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A thread whose steps the test scripts; it records when each step began.
class TStepThread : public TMyThread {
public:
    ~TStepThread() override { StopAndWait(); }

    std::function<bool(int step)> Step;   // default: sleep after every step
    // Runs on the thread as each wait begins (the event already reset).
    std::function<void(TStepThread&, int32_t ms)> OnWait;
    int32_t Wait = -1;
    std::atomic<int> Starts{0};
    std::atomic<int>* StartsSeen = nullptr;   // outlives the thread object

    // Waits (a generous deadline, never a measure) until `n` steps have begun.
    bool WaitForSteps(int n) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, 10s, [&] { return static_cast<int>(times_.size()) >= n; });
    }
    int Steps() {
        std::lock_guard<std::mutex> l(m_);
        return static_cast<int>(times_.size());
    }
    Clock::time_point StepTime(int i) {
        std::lock_guard<std::mutex> l(m_);
        return times_.at(i);
    }

protected:
    void OnStart() override {
        ++Starts;
        if (StartsSeen) ++*StartsSeen;
    }
    bool DoWork() override {
        int n;
        {
            std::lock_guard<std::mutex> l(m_);
            times_.push_back(Clock::now());
            n = static_cast<int>(times_.size());
        }
        cv_.notify_all();
        return Step ? Step(n) : true;
    }
    int32_t WaitTime() override { return Wait; }
    void OnWaitBegins(int32_t ms) override {
        if (OnWait) OnWait(*this, ms);
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Clock::time_point> times_;
};

// A latch the test opens for a blocked step.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void Open() {
        {
            std::lock_guard<std::mutex> l(m);
            open = true;
        }
        cv.notify_all();
    }
    void Pass() {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return open; });
    }
};

}  // namespace

TEST(MyThreadTest, SuspendedThreadThatNeverRanIsDestroyedAtOnce) {
    std::atomic<int> starts{0};
    auto thread = std::make_unique<TStepThread>();
    thread->StartsSeen = &starts;
    EXPECT_TRUE(thread->Suspended());
    thread.reset();   // a hang here is caught by the test's own time-out
    EXPECT_EQ(starts, 0);   // its OnStart never ran
}

// Waits on the test's side until the thread has begun its n-th wait; the
// thread records the steps done at that moment.
struct WaitLog {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int, int32_t>> waits;   // (steps done, ms)
    void Record(TStepThread& t, int32_t ms) {
        {
            std::lock_guard<std::mutex> l(m);
            waits.emplace_back(t.Steps(), ms);
        }
        cv.notify_all();
    }
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, 10s, [&] { return waits.size() >= n; });
    }
    std::pair<int, int32_t> At(size_t i) {
        std::lock_guard<std::mutex> l(m);
        return waits.at(i);
    }
};

TEST(MyThreadTest, StepAnsweringTrueSleepsUntilWokenAndDestructionEndsTheWait) {
    WaitLog waits;
    TStepThread thread;
    thread.OnWait = [&](TStepThread& t, int32_t ms) { waits.Record(t, ms); };
    thread.Resume();
    ASSERT_TRUE(waits.WaitFor(1));
    EXPECT_EQ(waits.At(0), std::make_pair(1, -1));   // WaitTime -1: asleep after the first step
    thread.Wake();
    ASSERT_TRUE(thread.WaitForSteps(2));
    EXPECT_EQ(thread.Starts, 1);
    // Leaving the scope stops the sleeping thread; the test ends only if it does.
}

TEST(MyThreadTest, StepAnsweringFalseRunsAgainWithoutAWake) {
    WaitLog waits;
    TStepThread thread;
    thread.Step = [](int n) { return n >= 5; };   // four quick steps, then sleep
    thread.OnWait = [&](TStepThread& t, int32_t ms) { waits.Record(t, ms); };
    thread.Resume();
    ASSERT_TRUE(waits.WaitFor(1));
    EXPECT_EQ(waits.At(0).first, 5);   // the first wait came after the fifth step
}

TEST(MyThreadTest, WakeDuringAStepDoesNotShortenTheFollowingWait) {
    Gate gate;
    TStepThread thread;
    thread.Wait = 300;
    thread.Step = [&](int n) {
        if (n == 1) gate.Pass();
        return true;
    };
    thread.Resume();
    ASSERT_TRUE(thread.WaitForSteps(1));
    thread.Wake();   // lost: the wait resets the event when it begins
    const auto released = Clock::now();
    gate.Open();
    ASSERT_TRUE(thread.WaitForSteps(2));
    EXPECT_GE(thread.StepTime(1) - released, 290ms);
}

namespace {

std::vector<std::string> ReadLines(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

}  // namespace

TEST(MyThreadTest, FailingStepLogsOneErrorWithTheSubclassNameAndWaitsBeforeTheNextTry) {
    char tmpl[] = "/tmp/my_thread_test_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    ProgramLogs().SetFolder(dir);
    WaitLog waits;
    {
        TStepThread thread;
        thread.Step = [](int n) -> bool {
            if (n == 1) throw platform::Exception("Port closed\nby peer");
            if (n == 2) throw std::runtime_error("bad state");
            return true;
        };
        // Each retry wait is recorded and cut short, so the test never sleeps.
        thread.OnWait = [&](TStepThread& t, int32_t ms) {
            waits.Record(t, ms);
            if (t.Steps() < 3) t.Wake();
        };
        thread.Resume();
        ASSERT_TRUE(thread.WaitForSteps(3));
        ASSERT_TRUE(waits.WaitFor(3));
    }
    // A wait after each failure, growing; then the thread's own wait.
    EXPECT_EQ(waits.At(0), std::make_pair(1, 1000));
    EXPECT_EQ(waits.At(1), std::make_pair(2, 2000));
    EXPECT_EQ(waits.At(2), std::make_pair(3, -1));
    const std::vector<std::string> lines = ReadLines(dir + "/Error.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(";Mainthread;TStepThread;error;Port closed by peer;value;none;"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(";TStepThread;error;bad state;"), std::string::npos) << lines[1];
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(MyThreadTest, AnErrorThatRepeatsIsLoggedOnceUntilAStepSucceeds) {
    char tmpl[] = "/tmp/my_thread_test_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    ProgramLogs().SetFolder(dir);
    WaitLog waits;
    {
        TStepThread thread;
        thread.Wait = 30000;
        // Steps 1-4 fail alike, 5 differently, 6 like 1-4 again, 7 works and
        // asks for a step at once, 8 fails like 1-4, 9 sleeps.
        thread.Step = [](int n) -> bool {
            if (n <= 4 || n == 6 || n == 8) throw platform::Exception("Server away");
            if (n == 5) throw platform::Exception("Disk full");
            return n == 9;
        };
        thread.OnWait = [&](TStepThread& t, int32_t ms) {
            waits.Record(t, ms);
            if (t.Steps() < 9) t.Wake();
        };
        thread.Resume();
        ASSERT_TRUE(thread.WaitForSteps(9));
        ASSERT_TRUE(waits.WaitFor(8));
    }
    const std::vector<std::pair<int, int32_t>> expected = {
        {1, 30000}, {2, 60000}, {3, 60000}, {4, 60000}, {5, 60000}, {6, 60000}, {8, 30000}, {9, 30000}};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(waits.At(i), expected[i]) << i;
    const std::vector<std::string> lines = ReadLines(dir + "/Error.log");
    ASSERT_EQ(lines.size(), 4u);
    const char* texts[] = {";Server away;", ";Disk full;", ";Server away;", ";Server away;"};
    for (size_t i = 0; i < 4; ++i) EXPECT_NE(lines[i].find(texts[i]), std::string::npos) << lines[i];
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(MyThreadTest, RetryDelaysGrowToTheirLimit) {
    struct Row { int32_t waitTime; int failures; int32_t delay; };
    const Row rows[] = {{-1, 1, 1000},     {-1, 2, 2000},     {-1, 6, 32000},      {-1, 7, 60000},
                        {-1, 1000, 60000}, {0, 1, 1000},      {500, 1, 500},       {500, 3, 2000},
                        {500, 99, 60000},  {90000, 1, 90000}, {90000, 5, 90000}, {2147483647, 40, 2147483647}};
    for (const Row& r : rows)
        EXPECT_EQ(TMyThread::RetryDelay(r.waitTime, r.failures), r.delay) << r.waitTime << " " << r.failures;
}

TEST(MyThreadTest, ResumeAfterStopStartsNothing) {
    TStepThread thread;
    thread.Stop();
    thread.Resume();
    EXPECT_TRUE(thread.Suspended());   // no thread was started
    thread.StopAndWait();
    EXPECT_EQ(thread.Steps(), 0);
    EXPECT_EQ(thread.Starts, 0);
}
