#pragma once
// A key script: the inputs of a cashier, played into the running program
// from its event loop, for running the cash desk without anybody at it (the
// demo sale, screenshots). The program plays one when TILLANT_KEY_SCRIPT
// names its file; screenshots and the dialog record go to the script's folder.
//
// One step a line, '#' starts a comment line, texts are UTF-8:
//   key N [TEXT]      command N with the input text, as the function keys press it;
//                     a key that opens a form (a modal window) leaves it open for
//                     the steps after it
//   scan TEXT         a scanner line, as the serial scanner delivers it
//   type TEXT         characters of the keyboard wedge, then Enter
//   wait regim N      until the controller is in regim N (a minute at most)
//   wait sent         until the send thread has delivered every archive waiting
//                     in the Send folder (a minute at most; a failed send
//                     pass ends the script)
//   wait file NAME    until a driver outside made NAME in the script's folder
//                     (a minute at most)
//   answer yes|no     the answer to the next yes/no question (later ones: no)
//   press N           a tap on the key of command N of the open form
//   size W H          the size of the open form (as on a screen of that size),
//                     else of the main window (which leaves its maximised state)
//   shot NAME         the open form, else the main window, grabbed to NAME (PNG)
//                     in the script's folder
//   mark NAME         a file NAME in the script's folder: tells a driver outside
//                     (the demo's scanner) that the script got here; it holds
//                     the moments the program's start ended each of its phases
//                     (base/common/startup_phases.h), a line each: "NS PHASE"
//   quit              ends the program (without the exit record)
//   fuel touch N|go|stop   the pump strip's button of pump N, GO or STOP
//   fuel tocheck      the unpaid-fillings frame's sale button
//   fuel nozzle N     the dose-order frame's button of nozzle N (from 1)
//   wait fuel nozzle|unpaid|settled N
//                     until pump N has its nozzle up / an unpaid filling /
//                     no order, no unpaid filling and is idle (a minute at most)
// A step runs once the controller is idle: nothing busy, no scanner line
// waiting, no dialog open, and no form open, except that press, size and shot
// work on an open form (press needs one). A step that cannot run ends the
// program with status 3 and the reason on stderr.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/dialogs/dialogs.h"

class TFormMain;

struct TKeyStep {
    enum Kind { Key, Scan, Type, WaitRegim, WaitSent, WaitFile, WaitFuel, Answer, Press, Size, Shot, Mark, Quit, Fuel };
    Kind kind = Key;
    int line = 0;
    int a = 0, b = 0;     // command or regim; width and height; answer (1 yes)
    std::string text;     // code page 1257 for inputs; the file name for shots
};

// Reads a script; raises std::runtime_error naming the line that is wrong.
std::vector<TKeyStep> ParseKeyScript(const std::string& utf8);

// The dialogs while a script plays: nobody sees them, so each is written to
// the record ("info: ...", "error: ...", "ask: ... -> yes") and the yes/no
// questions take the answers the script gave.
class TScriptDialogs : public TDialogHandler {
public:
    explicit TScriptDialogs(const std::string& recordPath);
    void Beep(uint8_t soundType) override;
    void ShowInfo(const std::string& text, uint8_t soundType) override;
    void ShowError(const std::string& text, uint8_t soundType) override;
    bool AskYesNo(const std::string& text, uint8_t soundType, const std::string& title) override;
    bool AskSwitch(const std::string& text, const std::string& first, const std::string& second) override;
    void SetSplashText(const std::string&) override {}
    void Terminate() override;

    void QueueAnswer(bool yes) { answers_.push_back(yes); }
    int Shown() const { return shown_; }

private:
    void Write(const std::string& line);
    std::ofstream record_;
    std::deque<bool> answers_;
    int shown_ = 0;
};

class TKeyScript : public QObject {
public:
    // Plays the steps into the form's controller once Start is called.
    TKeyScript(TFormMain& form, std::vector<TKeyStep> steps, std::string folder,
               std::shared_ptr<TScriptDialogs> dialogs);
    void Start();
    bool Finished() const { return next_ >= steps_.size() || failed_; }
    bool Failed() const { return failed_; }
    const std::string& Failure() const { return failure_; }

private:
    void Tick();
    // The controller is idle; `formOpen`: with an open form (and only then).
    bool Idle(bool formOpen) const;
    bool Ready(const TKeyStep& step) const;
    // Where the archives of the Send folder stand for `wait sent`.
    enum TSendOutcome { SendWaiting, SendDone, SendFailed };
    TSendOutcome SendOutcome() const;
    // Runs the step. A step that opens a form returns only when the form closes.
    void Run(const TKeyStep& step);
    void Fail(const TKeyStep& step, const std::string& why);

    TFormMain& form_;
    std::vector<TKeyStep> steps_;
    std::string folder_;
    std::shared_ptr<TScriptDialogs> dialogs_;
    size_t next_ = 0;
    bool failed_ = false;
    std::string failure_;
    QTimer timer_;
    // The open form (or none) at the start of each step still running, the
    // innermost last.
    std::vector<QPointer<QWidget>> running_;
    std::optional<std::chrono::steady_clock::time_point> waitingSince_;
};
