#include "base/threads/my_thread.h"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "base/logs/logs.h"

TMyThread::TMyThread() = default;

TMyThread::~TMyThread() { StopAndWait(); }

void TMyThread::Resume() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (started_.load() || terminated_.load()) return;
    started_ = true;
    thread_ = std::thread([this] { Execute(); });
}

void TMyThread::Stop() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    terminated_ = true;
    Wake();
    // A thread that was never resumed is not started now: it has nothing to
    // end, and its OnStart must not run on the way out.
}

void TMyThread::StopAndWait() {
    Stop();
    std::lock_guard<std::mutex> g(joinMutex_);
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();   // a step that frees its own thread: it ends after this step
        else
            thread_.join();
    }
}

void TMyThread::Wake() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    SetEvent();
}

void TMyThread::SetEvent() {
    {
        std::lock_guard<std::mutex> e(eventMutex_);
        eventSet_ = true;
    }
    eventCond_.notify_all();
}

void TMyThread::LoadConfig(platform::IniFile&) {}

std::string TMyThread::ClassName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
    // Only the class's own name, as the logs have always shown it.
    size_t colons = name.rfind("::");
    if (colons != std::string::npos && name.find('<') == std::string::npos) name = name.substr(colons + 2);
    return name;
}

void TMyThread::OnError(const std::string& className, const std::string& message) {
    ProgramLogs().WriteErrorLog(className, message, LogError);
}

bool TMyThread::WaitForWake(int32_t ms) {
    if (ClearsWakeOnWait()) {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (!terminated_.load()) {
            std::lock_guard<std::mutex> e(eventMutex_);
            eventSet_ = false;
        }
    }
    OnWaitBegins(ms);
    std::unique_lock<std::mutex> e(eventMutex_);
    bool woken;
    if (ms < 0) {
        eventCond_.wait(e, [this] { return eventSet_; });
        woken = true;
    } else {
        woken = eventCond_.wait_for(e, std::chrono::milliseconds(ms), [this] { return eventSet_; });
    }
    if (woken && !ClearsWakeOnWait() && !terminated_.load()) eventSet_ = false;   // this wait took the wake
    return woken && !terminated_.load();
}

int32_t TMyThread::RetryDelay(int32_t waitTime, int failures) {
    constexpr int64_t kFirst = 1000;
    constexpr int64_t kLongest = 60000;
    const int64_t base = waitTime > 0 ? waitTime : kFirst;
    const int64_t cap = std::max<int64_t>(base, kLongest);
    int64_t delay = base;
    for (int i = 1; i < failures && delay < cap; ++i) delay *= 2;
    return static_cast<int32_t>(std::min(delay, cap));
}

void TMyThread::Execute() {
    try {
        OnStart();
        int failures = 0;
        std::string lastError;
        while (!terminated_.load()) {
            bool sleep = false;
            try {
                sleep = DoWork();
                failures = 0;
                lastError.clear();
            } catch (const std::exception& e) {
                ++failures;
                // The same error again says nothing new; the log keeps the
                // first of a run of them and every change.
                if (failures == 1 || lastError != e.what()) OnError(ClassName(), e.what());
                lastError = e.what();
                // A Wake (new work, a stop) still ends the wait at once.
                WaitForWake(RetryDelay(WaitTime(), failures));
                continue;
            }
            if (sleep) WaitForWake(WaitTime());
        }
    } catch (const std::exception& e) {
        // OnStart failed: the thread cannot work; say so once and end.
        OnError(ClassName(), e.what());
    } catch (...) {
        // Anything that is not an exception of ours ends the thread.
    }
}
