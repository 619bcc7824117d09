#pragma once
// The PIN pad. A worker thread runs one PIN entry after another through the
// pad library's text commands and hands each PIN to the GUI thread, where the
// controller checks it against the customer's PIN digest.
//
// The pad is polled with a short pause between questions, and a pad that is
// absent, not ready or answers nonsense is asked again only after a pause that
// doubles up to a limit, so it never spins the processor; an error that
// repeats is written to the error log once. The PIN itself is never logged
// and is wiped from the buffers that held it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "base/threads/my_thread.h"
#include "pinpad_bank.h"
#include "platform/dynlib/dynlib.h"

class TPinPad : public TMyThread {
public:
    // Called on the GUI thread with the PIN typed.
    using PinCallback = std::function<void(const std::string& pin)>;
    // Hands a task to the GUI thread without waiting for it (a queued call).
    using GuiPost = std::function<void(std::function<void()>)>;

    enum EntryState : uint8_t { EntryRunning = 0, PinRead = 1, EndedOutside = 2, CancelledOutside = 3 };

    // Pauses of the polling, in milliseconds.
    static constexpr int PollPauseMs = 100;      // between two questions of one entry
    static constexpr int FirstBackoffMs = 250;   // after the first failed entry ...
    static constexpr int MaxBackoffMs = 8000;    // ... doubling up to this

    // Loads the pad library (fixed name "Bank.dll"; tests give another) and
    // starts the thread only when its entry point is there. The thread then
    // waits for its first wake-up.
    TPinPad(PinCallback callback, GuiPost post, const std::string& library = "Bank.dll");
    ~TPinPad() override;

    bool IsAvailable() const { return runCmd_ != nullptr; }
    // Stores the entry state; 2 ends an entry under way at its next poll.
    void SetState(uint8_t state) { state_.store(state); }
    uint8_t State() const { return state_.load(); }
    // Forgets the PIN, marks the entry cancelled and wakes the thread: an
    // entry under way ends and a new one begins.
    void Cancel();
    // The PIN last read (empty after Cancel).
    std::string Pin();
    // The pad failed its last entry (raised, or never answered); the main
    // window's status icon reads it from the GUI thread.
    bool HasError() const { return error_.load(); }

    void Stop() override;

protected:
    bool DoWork() override;
    // Waits up to ms milliseconds (-1: no limit) or until Cancel or Stop.
    // True unless the thread was stopped. Tests replace it.
    virtual bool Pause(int ms);
    // Waits without limit for the next wake-up (Cancel); false when stopped.
    bool WaitForSignal();
    // The thread has ended its entry and now sleeps until woken.
    // Default kept: the running program waits for nothing here; only tests watch it.
    virtual void Idle() {}

private:
    // One entry: true when the thread is to wait for the next wake-up.
    bool RunEntry(bool& padAnswered);
    std::string Command(const char* command);
    int ReadState();
    void ReportError(const std::string& text);

    PinCallback callback_;
    GuiPost post_;
    std::atomic<uint8_t> state_{EntryRunning};
    bool result_ = false;
    platform::DynLib library_;
    PinPadRunCmdFn runCmd_ = nullptr;
    std::mutex pinLock_;
    std::string pin_;

    // Wake-ups from Cancel, counted so that none is lost between two waits.
    std::mutex signalLock_;
    std::condition_variable signal_;
    uint64_t signals_ = 0;
    uint64_t seenSignals_ = 0;

    bool waiting_ = true;
    uint64_t entries_ = 0;     // wait for a wake-up before the next entry
    int backoffMs_ = 0;
    std::string lastError_;
    std::atomic<bool> error_{false};
};
