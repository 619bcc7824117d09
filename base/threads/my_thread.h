#pragma once
// Base of every worker thread of the cash desk: one step of work after
// another, sleeping between steps until a period ends or somebody wakes it.
// The exceptions of a step are logged and the loop goes on; destruction stops
// the thread and waits for its current step.
//
// A step that keeps failing (a server away, a port gone) does not spin: after
// each failure the thread waits before the next try, longer each time, and an
// error that repeats itself is logged once until a step succeeds again.
//
// A thread is created suspended and started by its owner with Resume. The
// base cannot start a step on its own from its constructor: the subclass that
// defines the step does not exist yet at that point.
//
// Destruction: the step runs on the subclass's members, so a subclass calls
// StopAndWait() first thing in its own destructor (the base destructor does it
// too, for subclasses without state of their own).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace platform {
class IniFile;
}

class TMyThread {
public:
    TMyThread();
    virtual ~TMyThread();
    TMyThread(const TMyThread&) = delete;
    TMyThread& operator=(const TMyThread&) = delete;

    // Starts the thread when it is still suspended; nothing when it already
    // runs or was stopped.
    void Resume();
    bool Suspended() const { return !started_.load(); }
    bool Terminated() const { return terminated_.load(); }

    // Marks the thread terminated, wakes it and lets it end after its current
    // step. Any thread may call it.
    virtual void Stop();
    // Stop, then wait until the thread has ended. A thread that never started
    // returns at once: its OnStart never runs.
    void StopAndWait();

    // Sets the wake event (any thread).
    void Wake();

    // For subclasses that share fields with other threads.
    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }

    // Settings of the exchange threads, read by the configuration sequence.
    virtual void LoadConfig(platform::IniFile& ini);

    // The class name the error log writes for this thread: the subclass's name.
    virtual std::string ClassName() const;

    // Milliseconds to wait after the n-th failure in a row (n >= 1): the
    // thread's own wait time when it has one, else one second, doubled with
    // every further failure up to a minute (or the wait time when longer).
    static int32_t RetryDelay(int32_t waitTime, int failures);

protected:
    // Once on the thread before the first step.
    // Default kept: the program's threads read their settings before Resume; only tests watch it.
    virtual void OnStart() {}
    // One step; true to sleep WaitTime before the next, false to run it at once.
    virtual bool DoWork() = 0;
    // Milliseconds to sleep after a step; -1 until woken.
    virtual int32_t WaitTime() { return -1; }
    // An exception left DoWork: one error line with the class name as source.
    virtual void OnError(const std::string& className, const std::string& message);

    // Resets the wake event (unless terminated) and waits for it up to ms
    // milliseconds (-1: no limit). True when woken and not terminated.
    bool WaitForWake(int32_t ms);
    // False for a thread whose step checks for work and then sleeps: a Wake
    // that comes between the check and the wait must not be lost, so the
    // wake is then kept until a wait takes it, instead of being cleared when
    // the wait begins.
    virtual bool ClearsWakeOnWait() const { return true; }
    // On the thread, in WaitForWake once the event is reset and just before
    // the wait begins: a Wake from here on is not lost.
    // Default kept: nothing in the program acts there; tests wake a thread exactly at that point.
    virtual void OnWaitBegins(int32_t /*ms*/) {}

private:
    void Execute();
    void SetEvent();

    std::recursive_mutex lock_;   // the wake event's reset and set, the stop sequence
    // Manual-reset wake event.
    std::mutex eventMutex_;
    std::condition_variable eventCond_;
    bool eventSet_ = false;

    std::atomic<bool> terminated_{false};
    std::atomic<bool> started_{false};
    std::thread thread_;
    std::mutex joinMutex_;
};
