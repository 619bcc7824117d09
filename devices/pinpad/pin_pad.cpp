/*
 * Runs PIN entries on a worker thread by sending text commands to the pad library and reading its
 * answers. DoWork performs one round: it sleeps until Cancel raises the wake-up count, runs an
 * entry, then chooses between sleeping again, starting over at once and backing off. RunEntry
 * polls the pad, keeps the PIN under pinLock_ and passes it to the callback. Other threads steer
 * an entry through the atomic state_, while the counters under signalLock_ cut its pauses short.
 */
#include "devices/pinpad/pin_pad.h"

#include "devices/pinpad/pin_pad_answers.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>


namespace {

using Answer = std::array<char, PINPAD_ANSWER_SIZE>;

// OPENSSL_cleanse is used because a plain memset just before clear() may be optimised away,
// leaving the digits in memory.
void Wipe(std::string& text) {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

}  // namespace

TPinPad::TPinPad(PinCallback callback, GuiPost post, const std::string& library)
    : callback_(std::move(callback)), post_(std::move(post)) {
    if (library_.Load(library)) runCmd_ = library_.Function<PinPadRunCmdFn>("FiscalRunCmd");
    if (runCmd_) Resume();
}

TPinPad::~TPinPad() {
    StopAndWait();
    std::lock_guard<std::mutex> g(pinLock_);
    Wipe(pin_);
}

void TPinPad::Cancel() {
    {
        std::lock_guard<std::mutex> g(pinLock_);
        Wipe(pin_);
    }
    // Set before the wake-up is counted, so an entry woken from its pause already finds itself
    // cancelled.
    state_.store(CancelledOutside);
    {
        std::lock_guard<std::mutex> g(signalLock_);
        ++signals_;
    }
    signal_.notify_all();
}

std::string TPinPad::Pin() {
    std::lock_guard<std::mutex> g(pinLock_);
    return pin_;
}

void TPinPad::Stop() {
    TMyThread::Stop();
    // Taking the lock keeps the notification from falling between a waiter's check of Terminated()
    // and its going to sleep.
    std::lock_guard<std::mutex> g(signalLock_);
    signal_.notify_all();
}

bool TPinPad::WaitForSignal() {
    std::unique_lock<std::mutex> g(signalLock_);
    signal_.wait(g, [this] { return signals_ != seenSignals_ || Terminated(); });
    return !Terminated();
}

bool TPinPad::Pause(int ms) {
    std::unique_lock<std::mutex> g(signalLock_);
    auto woken = [this] { return signals_ != seenSignals_ || Terminated(); };
    if (ms < 0)
        signal_.wait(g, woken);
    else
        signal_.wait_for(g, std::chrono::milliseconds(ms), woken);
    return !Terminated();
}

bool TPinPad::DoWork() {
    if (waiting_) {
        if (entries_ > 0) Idle();
        if (!WaitForSignal()) return false;
        waiting_ = false;
    }
    {
        // A wake-up that came before this entry began is this entry's.
        std::lock_guard<std::mutex> g(signalLock_);
        seenSignals_ = signals_;
    }
    ++entries_;
    bool padAnswered = false;
    bool sleep = false;
    try {
        sleep = RunEntry(padAnswered);
        if (padAnswered) lastError_.clear();
        // An entry that raised nothing still counts as failed when the pad never reported that it
        // was waiting or had a PIN ready.
        error_.store(!padAnswered);
    } catch (const std::exception& e) {
        error_.store(true);
        ReportError(e.what());
    }
    if (Terminated()) return false;
    if (sleep) {
        waiting_ = true;
        backoffMs_ = 0;
        return false;
    }
    if (padAnswered && state_.load() == CancelledOutside) {
        // The cashier asked for a new entry: it begins at once.
        backoffMs_ = 0;
        return false;
    }
    // Absent, not ready or faulty: ask again later, and less often each time.
    backoffMs_ = backoffMs_ == 0 ? FirstBackoffMs : std::min(backoffMs_ * 2, MaxBackoffMs);
    Pause(backoffMs_);
    return false;
}

bool TPinPad::RunEntry(bool& padAnswered) {
    state_.store(EntryRunning);
    result_ = false;
    if (ReadState() != 0) Command("PINPAD_RESET");
    Command("PINPAD_PIN,0");
    const int first = ReadState();
    if (first == PINPAD_STATE_WAITING || first == PINPAD_STATE_PIN_READY) {
        padAnswered = true;
        for (;;) {
            const uint8_t s = state_.load();
            if (result_ || s == EndedOutside || s == CancelledOutside || Terminated()) break;
            if (ReadState() == PINPAD_STATE_PIN_READY) {
                state_.store(PinRead);
                // The PIN is read into a local buffer and not through Command(), whose returned
                // string would be one more copy to wipe.
                Answer answer{};
                runCmd_("PINPAD_READ_PIN", answer.data(), static_cast<int32_t>(answer.size()), 0);
                std::string pin = PinFromAnswer(answer.data(), answer.size());
                OPENSSL_cleanse(answer.data(), answer.size());
                {
                    std::lock_guard<std::mutex> g(pinLock_);
                    Wipe(pin_);
                    pin_ = pin;
                }
                result_ = true;
                state_.store(PinRead);
                Command("PINPAD_RESET");
                if (post_) {
                    // The queued task may run after this object is gone, so it holds copies of the
                    // callback and the PIN and never touches the members.
                    PinCallback callback = callback_;
                    post_([callback, pin]() mutable {
                        if (callback) callback(pin);
                        Wipe(pin);
                    });
                } else if (callback_) {
                    callback_(pin);
                }
                Wipe(pin);
            } else {
                Pause(PollPauseMs);
            }
        }
    }
    const uint8_t s = state_.load();
    // Ending from outside counts as a result, so DoWork sleeps until the next wake-up. Cancelling
    // withdraws the result, even of a PIN already read, so DoWork does not go to sleep.
    if (s == EndedOutside) result_ = true;
    if (s == CancelledOutside) result_ = false;
    Command("PINPAD_RESET");
    return result_;
}

std::string TPinPad::Command(const char* command) {
    Answer answer{};
    runCmd_(command, answer.data(), static_cast<int32_t>(answer.size()), 0);
    answer.back() = '\0';
    return std::string(answer.data(), strnlen(answer.data(), answer.size()));
}

int TPinPad::ReadState() { return ParsePinPadState(Command("PINPAD_STATE")); }

void TPinPad::ReportError(const std::string& text) {
    // DoWork clears lastError_ after an entry the pad answered, so the same fault is reported anew
    // once the pad has worked in between.
    if (text == lastError_) return;
    lastError_ = text;
    OnError(ClassName(), text);
}
