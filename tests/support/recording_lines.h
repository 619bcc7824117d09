#pragma once
// Stand-ins for the controller's side of the scanner: the controller's
// barcode command (ProcessKey with command 7) plugs in where these record
// the lines, and QueuedCalls plays the GUI thread's event queue by hand.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tillant::testing {

// Records every line handed to its callback, and the thread that ran it.
class RecordingLineSink {
public:
    std::function<void(const std::string&)> Callback() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
            threads_.push_back(std::this_thread::get_id());
            changed_.notify_all();
        };
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::thread::id> Threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<std::thread::id> threads_;
};

// Keeps the calls a worker queues for the GUI thread until RunAll.
class QueuedCalls {
public:
    std::function<void(std::function<void()>)> Poster() {
        return [this](std::function<void()> fn) {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(fn));
        };
    }
    std::size_t Pending() const {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }
    // Runs the queued calls in order on the calling thread.
    void RunAll() {
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard lock(mutex_);
            calls.swap(calls_);
        }
        for (auto& c : calls) c();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> calls_;
};

}  // namespace tillant::testing
