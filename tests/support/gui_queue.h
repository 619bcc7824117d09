#pragma once
// The GUI thread for tests of worker threads: tasks that a worker hands over
// are queued here, and the test runs them on its own thread when it likes, as
// the main loop would. Waiting is for an event (a task arriving); the long
// limit only keeps a broken test from hanging for ever.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class GuiQueue {
public:
    // What a worker is given as its hand-over.
    std::function<void(std::function<void()>)> Poster() {
        return [this](std::function<void()> task) {
            {
                std::lock_guard<std::mutex> g(lock_);
                tasks_.push_back(std::move(task));
                ++posted_;
            }
            changed_.notify_all();
        };
    }

    // Waits until `count` tasks have been posted in all; false after the safety limit.
    bool WaitForPosted(int count) {
        std::unique_lock<std::mutex> g(lock_);
        return changed_.wait_for(g, std::chrono::seconds(60), [&] { return posted_ >= count; });
    }

    // Runs the queued tasks in order; answers how many ran.
    int RunAll() {
        int ran = 0;
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> g(lock_);
                if (tasks_.empty()) return ran;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
            ++ran;
        }
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    int posted_ = 0;
};
