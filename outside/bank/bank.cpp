// Stand-in for the PIN pad library. It plays a pad behind the four text
// commands and records every command with the answer it gave (never the
// PIN). TILLANT_BANK_PAD chooses the pad:
//   ready (default)  after "PINPAD_PIN,0" it waits for the PIN (state 2) and
//                    has one ready (state 4) after TILLANT_BANK_PIN_AFTER
//                    state questions (default 1; 0 = at once)
//   never            waits for a PIN that the customer never types
//   absent           no pad: the state stays 0
//   odd              answers the state with text that is no number
// TILLANT_BANK_PIN is the PIN typed (default 1234).
#include "pinpad_bank.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

struct State {
    std::mutex lock;
    std::string calls;
    int padState = 0;
    int polls = 0;
};

State& Shared() {
    static State state;
    return state;
}

[[maybe_unused]] std::string Env(const char* name, const char* fallback) {
    const char* text = std::getenv(name);
    return text && *text ? text : fallback;
}

[[maybe_unused]] void Answer(char* answer, int32_t size, const std::string& text) {
    if (!answer || size <= 0) return;
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(answer, text.data(), n);
    answer[n] = '\0';
}

}  // namespace

extern "C" {

#ifndef BANK_OMIT_ENTRY
PINPAD_BANK_EXPORT int32_t FiscalRunCmd(const char* command, char* answer, int32_t size, int32_t) {
    State& s = Shared();
    std::lock_guard<std::mutex> g(s.lock);
    const std::string cmd = command ? command : "";
    const std::string pad = Env("TILLANT_BANK_PAD", "ready");
    std::string reply;
    std::string logged;
    if (cmd == "PINPAD_STATE") {
        if (pad == "odd") {
            reply = "E?";
        } else if (pad == "ready" && s.padState == PINPAD_STATE_WAITING &&
                   ++s.polls > std::atoi(Env("TILLANT_BANK_PIN_AFTER", "1").c_str())) {
            s.padState = PINPAD_STATE_PIN_READY;
            reply = std::to_string(s.padState);
        } else {
            reply = std::to_string(s.padState);
        }
        logged = reply;
    } else if (cmd == "PINPAD_RESET") {
        s.padState = 0;
        s.polls = 0;
    } else if (cmd == "PINPAD_PIN,0") {
        if (pad != "absent" && pad != "odd") {
            s.padState = PINPAD_STATE_WAITING;
            s.polls = 0;
            // A pad that has the PIN at once answers 4 to the very next question.
            if (pad == "ready" && std::atoi(Env("TILLANT_BANK_PIN_AFTER", "1").c_str()) == 0)
                s.padState = PINPAD_STATE_PIN_READY;
        }
    } else if (cmd == "PINPAD_READ_PIN") {
        reply = (s.padState == PINPAD_STATE_PIN_READY ? "P" : "") +
                (s.padState == PINPAD_STATE_PIN_READY ? Env("TILLANT_BANK_PIN", "1234") : "");
        logged = reply.empty() ? "" : "<pin>";
    } else {
        logged = "unknown";
    }
    Answer(answer, size, reply);
    s.calls += cmd + (logged.empty() ? "" : " -> " + logged) + "\n";
    return 0;
}
#endif

// For tests: the commands so far, one a line, and a reset of the pad.
PINPAD_BANK_EXPORT const char* BankStandInCalls(void) {
    static std::string copy;
    std::lock_guard<std::mutex> g(Shared().lock);
    copy = Shared().calls;
    return copy.c_str();
}

PINPAD_BANK_EXPORT void BankStandInReset(void) {
    std::lock_guard<std::mutex> g(Shared().lock);
    Shared().calls.clear();
    Shared().padState = 0;
    Shared().polls = 0;
}

}  // extern "C"
