#pragma once
// The PIN-pad thread: reads the customer's PIN through the PIN-pad library
// and hands it to the GUI thread.
// Only what the controller calls is declared so far; the working thread
// arrives with the outside-library devices. Until then no library is found,
// so the thread never resumes itself.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/threads/my_thread.h"

class TPinPad : public TMyThread {
public:
    using TResultFn = std::function<void(const std::string& pin)>;
    explicit TPinPad(TResultFn onResult) : onResult_(std::move(onResult)) {}
    ~TPinPad() override { StopAndWait(); }

    // 1 while the PIN pad fails; read by the main window.
    std::atomic<uint8_t> Error{0};
    virtual void Cancel() {}

protected:
    bool DoWork() override { return true; }
    TResultFn onResult_;
};
