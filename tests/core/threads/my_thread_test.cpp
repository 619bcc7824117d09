#include "core/threads/my_thread.h"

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

#include "core/logs/logs.h"
#include "platform/base/exception.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A thread whose steps the test scripts; it records when each step began.
class TStepThread : public TMyThread {
public:
    ~TStepThread() override { StopAndWait(); }

    std::function<bool(int step)> Step;   // default: sleep after every step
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
    const auto begin = Clock::now();
    thread.reset();
    EXPECT_LT(Clock::now() - begin, 1s);
    EXPECT_EQ(starts, 0);   // its OnStart never ran
}

TEST(MyThreadTest, StepAnsweringTrueSleepsUntilWokenAndDestructionEndsTheWait) {
    TStepThread thread;
    thread.Resume();
    ASSERT_TRUE(thread.WaitForSteps(1));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(thread.Steps(), 1);   // WaitTime -1: no second step without a wake
    thread.Wake();
    ASSERT_TRUE(thread.WaitForSteps(2));
    EXPECT_EQ(thread.Starts, 1);
    // Leaving the scope stops the sleeping thread; the test ends only if it does.
}

TEST(MyThreadTest, StepAnsweringFalseRunsAgainWithoutAWake) {
    TStepThread thread;
    thread.Step = [](int n) { return n >= 5; };   // four quick steps, then sleep
    thread.Resume();
    ASSERT_TRUE(thread.WaitForSteps(5));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(thread.Steps(), 5);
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

TEST(MyThreadTest, FailingStepLogsOneErrorWithTheSubclassNameAndGoesOnAtOnce) {
    char tmpl[] = "/tmp/my_thread_test_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    ProgramLogs().SetFolder(dir);
    {
        TStepThread thread;
        thread.Step = [](int n) -> bool {
            if (n == 1) throw platform::Exception("Port closed\nby peer");
            if (n == 2) throw std::runtime_error("bad state");
            return true;
        };
        thread.Resume();
        // WaitTime -1: the third step can only come without a sleep.
        ASSERT_TRUE(thread.WaitForSteps(3));
    }
    std::ifstream in(dir + "/Error.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string log = ss.str();
    std::vector<std::string> lines;
    std::istringstream ls(log);
    for (std::string l; std::getline(ls, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 2u) << log;
    EXPECT_NE(lines[0].find(";Mainthread;TStepThread;error;Port closed by peer;value;none;"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(";TStepThread;error;bad state;"), std::string::npos) << lines[1];
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(MyThreadTest, ResumeAfterStopStartsNothing) {
    TStepThread thread;
    thread.Stop();
    thread.Resume();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(thread.Steps(), 0);
    EXPECT_EQ(thread.Starts, 0);
}
