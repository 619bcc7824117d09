// Stand-in for the prepaid card processing library. A request "finishes" by
// writing the card's amount into the record (and, for a commit, a voucher
// text into the reply buffer) and calling the record's completion callback.
// Every call is recorded. TILLANT_CVP_ANSWER chooses how a request ends:
//   thread (default)  on a thread of the library, which then calls back
//   inline            inside the call that started it, before it returns
//   refuse            not started: the call answers 7
//   fail              finishes with result 12
//   late              held back; it finishes (on a library thread) only when
//                     the next request is started, before that one runs
//   never             never finishes; CancelCurCmd forgets it
// TILLANT_CVP_INIT=0 makes InicializeCVP refuse; TILLANT_CVP_AMOUNT is the
// card's amount (default 5.00); TILLANT_CVP_LOG names a file every record
// line is also appended to. Unloading the library joins its threads and
// drops a held request without calling back.
#include "cvpmodule.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Held {
    PayCardRequest* request = nullptr;
    int32_t result = 0;
};

struct State {
    std::mutex lock;
    std::string calls;
    int32_t lastResult = 0;
    std::vector<std::thread> threads;
    Held held;

    ~State() { JoinAll(); }
    void JoinAll() {
        std::vector<std::thread> running;
        {
            std::lock_guard<std::mutex> g(lock);
            running.swap(threads);
        }
        for (auto& t : running) t.join();
    }
};

State& Shared() {
    static State state;
    return state;
}

// Appends to the log file; the caller holds the lock.
void ToLogFile(const std::string& line) {
    const char* path = std::getenv("TILLANT_CVP_LOG");
    if (!path || !*path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

void Record(const std::string& line) {
    std::lock_guard<std::mutex> g(Shared().lock);
    Shared().calls += line + "\n";
    ToLogFile(line);
}

std::string Env(const char* name, const char* fallback) {
    const char* text = std::getenv(name);
    return text && *text ? text : fallback;
}

std::string Code(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// What the library writes when a request ends, then the callback.
void Complete(PayCardRequest* request, int32_t result, const std::string& how) {
    std::memset(request->library, 'L', sizeof request->library);
    const std::string amount = Env("TILLANT_CVP_AMOUNT", "5.00");
    std::snprintf(request->resultText, sizeof request->resultText, "%s", amount.c_str());
    if (request->reply) {
        std::snprintf(request->reply, PAYCARD_REPLY_SIZE, "PREPAID CARD\n%s\nAMOUNT %s",
                      Code(request->secondCode, sizeof request->secondCode).c_str(), amount.c_str());
    }
    {
        std::lock_guard<std::mutex> g(Shared().lock);
        Shared().lastResult = result;
        const std::string line = "completed " + Code(request->secondCode, sizeof request->secondCode) + " " + how;
        Shared().calls += line + "\n";
        ToLogFile(line);
    }
    if (request->completion) request->completion(request->completionArgument);
}

int32_t Start(const char* name, PayCardRequest* request) {
    State& s = Shared();
    // The request held back from before ends now, ahead of the new one.
    Held held;
    {
        std::lock_guard<std::mutex> g(s.lock);
        held = s.held;
        s.held = Held{};
    }
    if (held.request) {
        std::thread late([held] { Complete(held.request, held.result, "late"); });
        late.join();
    }
    s.JoinAll();

    const std::string mode = Env("TILLANT_CVP_ANSWER", "thread");
    Record(std::string(name) + "(" + Code(request->firstCode, sizeof request->firstCode) + "," +
           Code(request->secondCode, sizeof request->secondCode) + (request->reply ? ",reply" : "") + ") " + mode);
    const int32_t result = mode == "fail" ? 12 : 0;
    if (mode == "refuse") return 7;
    if (mode == "inline") {
        Complete(request, result, "inline");
    } else if (mode == "late") {
        std::lock_guard<std::mutex> g(s.lock);
        s.held = Held{request, result};
    } else if (mode == "never") {
        // nothing ever comes
    } else {
        std::lock_guard<std::mutex> g(s.lock);
        s.threads.emplace_back([request, result] { Complete(request, result, "thread"); });
    }
    return 0;
}

}  // namespace

extern "C" {

CVPMODULE_EXPORT uint8_t InicializeCVP(int32_t terminalId, const char* text, const char* server, int32_t timeout,
                                       int32_t printerWidth, int32_t log) {
    Record("InicializeCVP(" + std::to_string(terminalId) + "," + (text ? text : "") + "," + (server ? server : "") +
           "," + std::to_string(timeout) + "," + std::to_string(printerWidth) + "," + std::to_string(log) + ")");
    return Env("TILLANT_CVP_INIT", "1") == "0" ? 0 : 1;
}

CVPMODULE_EXPORT int32_t GetProcessStatus(void) { return 0; }

CVPMODULE_EXPORT int32_t GetProcessResult(void) {
    std::lock_guard<std::mutex> g(Shared().lock);
    Shared().calls += "GetProcessResult -> " + std::to_string(Shared().lastResult) + "\n";
    ToLogFile("GetProcessResult -> " + std::to_string(Shared().lastResult));
    return Shared().lastResult;
}

CVPMODULE_EXPORT const char* GetResultDescription(int32_t code) {
    switch (code) {
        case 7: return "Service busy";
        case 12: return "Card blocked";
        default: return "Unknown result";
    }
}

CVPMODULE_EXPORT int32_t MakeReservation(PayCardRequest* request) { return Start("MakeReservation", request); }

CVPMODULE_EXPORT int32_t CommitReservation(PayCardRequest* request) { return Start("CommitReservation", request); }

#ifndef CVPMODULE_OMIT_CANCEL
CVPMODULE_EXPORT void CancelCurCmd(void) {
    Record("CancelCurCmd");
    // A request that never answers is forgotten; a late one still ends.
}
#endif

// For tests: the calls so far, one a line, and a reset of the record.
CVPMODULE_EXPORT const char* CvpStandInCalls(void) {
    static std::string copy;
    std::lock_guard<std::mutex> g(Shared().lock);
    copy = Shared().calls;
    return copy.c_str();
}

CVPMODULE_EXPORT void CvpStandInReset(void) {
    Shared().JoinAll();
    std::lock_guard<std::mutex> g(Shared().lock);
    Shared().calls.clear();
    Shared().held = Held{};
}

}  // extern "C"
