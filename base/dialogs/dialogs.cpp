/*
 * Routes dialog calls to one shared handler, kept behind g_lock and replaceable at run time. The
 * free functions fetch their own reference through Current() and call the handler after the lock
 * is released, so a dialog that stays open blocks neither other callers nor a change of handler.
 * ShowInfo, ShowError, AskYesNo and AskSwitch also raise g_modalDepth for as long as the handler's
 * call runs, and IsModalDialogOpen reads that count.
 */
#include "base/dialogs/dialogs.h"

#include <mutex>

#include "base/logs/logs.h"

namespace {

// Without a GUI or a test answerer (a tool run, an early failure) a dialog
// cannot be shown: its text goes to the error log and questions answer No.
class LogOnlyHandler : public TDialogHandler {
public:
    void Beep(uint8_t) override {}
    void ShowInfo(const std::string& text, uint8_t) override { ProgramLogs().WriteMessageLog("Dialog", text, 0); }
    void ShowError(const std::string& text, uint8_t) override { ProgramLogs().WriteErrorLog("Dialog", text, 2); }
    bool AskYesNo(const std::string& text, uint8_t, const std::string&) override {
        ProgramLogs().WriteMessageLog("Dialog", text, 0, "No");
        return false;
    }
    // False stands for the second choice, so its caption is logged as the answer.
    bool AskSwitch(const std::string& text, const std::string&, const std::string& second) override {
        ProgramLogs().WriteMessageLog("Dialog", text, 0, second);
        return false;
    }
    void SetSplashText(const std::string&) override {}
    void Terminate() override { ProgramLogs().WriteErrorLog("Dialog", "Terminate requested", 2); }
};

std::mutex g_lock;
std::shared_ptr<TDialogHandler> g_handler;

std::shared_ptr<TDialogHandler> Current() {
    std::lock_guard<std::mutex> g(g_lock);
    // Also runs after a null handler was installed: the next call falls back to logging instead of
    // failing on the null.
    if (!g_handler) g_handler = std::make_shared<LogOnlyHandler>();
    return g_handler;
}

}  // namespace

std::shared_ptr<TDialogHandler> SetDialogHandler(std::shared_ptr<TDialogHandler> handler) {
    std::lock_guard<std::mutex> g(g_lock);
    // After the swap the parameter holds the former handler, null if none was set or used before.
    std::swap(g_handler, handler);
    return handler;
}

std::shared_ptr<TDialogHandler> DialogHandler() { return Current(); }

void SignalBeep(uint8_t soundType) { Current()->Beep(soundType); }
// Counts the modal dialogs open now, so that input arriving through their
// nested event loop can wait (GUI thread only).
static int g_modalDepth = 0;
// The destructor lowers the count even when a handler throws. A count is needed because dialogs
// can nest: a question opened from within an error window takes it 1, 2, 1, and it reaches 0 only
// when both have returned.
struct TModalScope {
    TModalScope() { ++g_modalDepth; }
    ~TModalScope() { --g_modalDepth; }
};

void ShowInfo(std::string_view text, uint8_t soundType) {
    TModalScope scope;
    Current()->ShowInfo(std::string(text), soundType);
}
void ShowError(std::string_view text, uint8_t soundType) {
    TModalScope scope;
    Current()->ShowError(std::string(text), soundType);
}
bool AskYesNo(std::string_view text, uint8_t soundType, std::string_view title) {
    TModalScope scope;
    return Current()->AskYesNo(std::string(text), soundType, std::string(title));
}
bool AskSwitch(std::string_view text, std::string_view first, std::string_view second) {
    TModalScope scope;
    return Current()->AskSwitch(std::string(text), std::string(first), std::string(second));
}
bool IsModalDialogOpen() { return g_modalDepth > 0; }
void SetSplashText(std::string_view text) { Current()->SetSplashText(std::string(text)); }
void ShowErrorAndTerminate(std::string_view text) {
    // One reference serves both calls, so the message and the request to end reach the same
    // handler even if another is installed while the message is shown.
    auto h = Current();
    h->ShowError(std::string(text), BeepError);
    h->Terminate();
}
