#include "core/threads/my_thread.h"

#include <cxxabi.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "core/logs/logs.h"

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
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (!terminated_.load()) {
            std::lock_guard<std::mutex> e(eventMutex_);
            eventSet_ = false;
        }
    }
    std::unique_lock<std::mutex> e(eventMutex_);
    bool woken;
    if (ms < 0) {
        eventCond_.wait(e, [this] { return eventSet_; });
        woken = true;
    } else {
        woken = eventCond_.wait_for(e, std::chrono::milliseconds(ms), [this] { return eventSet_; });
    }
    return woken && !terminated_.load();
}

void TMyThread::Execute() {
    try {
        OnStart();
        while (!terminated_.load()) {
            bool sleep = false;
            try {
                sleep = DoWork();
            } catch (const std::exception& e) {
                OnError(ClassName(), e.what());
                continue;   // the next step runs at once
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
