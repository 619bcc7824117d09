#include "base/common/later_work.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Never destroyed: the thread may still hold it while statics go away. A
// forked child gets a fresh one, as the thread did not come along.
struct Worker {
    std::mutex mu;
    std::condition_variable wake, idle;
    std::deque<std::function<void()>> queue;
    bool busy = false;
    bool started = false;

    void Run() {
        std::unique_lock<std::mutex> lock(mu);
        for (;;) {
            wake.wait(lock, [this] { return !queue.empty(); });
            std::function<void()> work = std::move(queue.front());
            queue.pop_front();
            busy = true;
            lock.unlock();
            try {
                work();
            } catch (...) {
                // The work reports its own failures; the thread goes on.
            }
            work = nullptr;
            lock.lock();
            busy = false;
            if (queue.empty()) idle.notify_all();
        }
    }
};

Worker* g_worker = nullptr;
std::once_flag g_forkHandlers;

Worker& TheWorker();

void BeforeFork() {
    Worker& w = TheWorker();
    std::unique_lock<std::mutex> lock(w.mu);
    w.idle.wait(lock, [&w] { return w.queue.empty() && !w.busy; });
    lock.release();   // held across the fork, so the child's copy is consistent
}
void AfterForkInParent() { g_worker->mu.unlock(); }
void AfterForkInChild() { g_worker = new Worker; }

Worker& TheWorker() {
    std::call_once(g_forkHandlers, [] {
        g_worker = new Worker;
        ::pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
        // Registered after the logs and the rest came up, so it runs before
        // they go: the work may still log.
        std::atexit(WaitForLaterWork);
    });
    return *g_worker;
}

}  // namespace

void DoLater(std::function<void()> work) {
    Worker& w = TheWorker();
    std::lock_guard<std::mutex> lock(w.mu);
    if (!w.started) {
        std::thread([&w] { w.Run(); }).detach();
        w.started = true;
    }
    w.queue.push_back(std::move(work));
    w.wake.notify_one();
}

void WaitForLaterWork() {
    Worker& w = TheWorker();
    std::unique_lock<std::mutex> lock(w.mu);
    w.idle.wait(lock, [&w] { return w.queue.empty() && !w.busy; });
}
