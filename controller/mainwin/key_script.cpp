/*
 * Turns a text script into steps and plays them into the sale window and its controller.
 * ParseKeyScript checks the whole text before any step is played; TKeyScript then walks the steps
 * from a single-shot timer. Each Tick asks Ready about the next step and either runs it, looks
 * again shortly, or gives up through Fail once the patience is spent. A step that opens a form
 * returns only when the form closes, so Tick is re-entered from the form's event loop, and the
 * nested calls share next_, waitingSince_ and running_. Meanwhile TScriptDialogs answers the
 * dialogs at once from a queue and records them.
 */
#include "controller/mainwin/key_script.h"

#include "controller/commands/fuel_sale_commands.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <charconv>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "base/common/startup_phases.h"
#include "controller/mainwin/form_main.h"
#include "controller/state/state.h"
#include "exchange/threads/exchange_threads.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "ui/widgets/keybuttons.h"

namespace {

// A step waits at most this long for the controller to become idle or for
// the regim it waits for; past it the script fails instead of hanging.
constexpr auto kStepPatience = std::chrono::seconds(60);

// Cuts the first word off `rest`. Just one separator after the word goes with it, so further
// blanks stay at the front of a text: "12  abc" gives "12" and leaves " abc". A blank `rest` gives
// an empty word, which the callers treat as a missing argument.
std::string Word(std::string& rest) {
    const size_t start = rest.find_first_not_of(" \t");
    if (start == std::string::npos) {
        rest.clear();
        return {};
    }
    const size_t end = rest.find_first_of(" \t", start);
    std::string word = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    return word;
}

// The whole word must be a decimal number that fits an int: "12x", "+5", an empty word and an
// overflowing value all throw. A minus sign is accepted, so a range has to be checked by the
// caller, as `size` does.
int Number(const std::string& word, int line, const char* what) {
    int value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || ec != std::errc() || end != word.data() + word.size())
        throw std::runtime_error("line " + std::to_string(line) + ": " + what + " is not a number: \"" + word + "\"");
    return value;
}

// The controller's texts are in code page 1257, while the dialog record is written as UTF-8.
std::string Utf8(const std::string& cp1257) { return platform::Cp1257ToUtf8(cp1257); }

// The archives waiting in the Send folder: the files the send pass picks up
// (the settings are written on this thread only, so they are read here
// without the send thread's lock).
int WaitingToSend(const std::string& folder, const std::string& mask) {
    int count = 0;
    // No folder counts as nothing waiting, so `wait sent` does not hang on a folder that was never
    // made.
    if (folder.empty() || !platform::DirectoryExists(folder)) return 0;
    platform::ForEachFileName(folder, mask, [&](const std::string& name) {
        if (platform::FileExists(platform::JoinPath(folder, name))) ++count;
        return true;
    });
    return count;
}

// A tap as a finger gives it on a touch screen: the pointer comes onto the
// key, presses and lets go in its middle.
void TapKey(QWidget& key) {
    const QPointF at = QRectF(key.rect()).center();
    const QPointF global = key.mapToGlobal(at);
    // The key may be destroyed by what its own events set off, for example when its form closes;
    // each later event is sent only while it still exists.
    QPointer<QWidget> alive(&key);
    QMouseEvent move(QEvent::MouseMove, at, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&key, &move);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    if (alive) QCoreApplication::sendEvent(&key, &press);
    // On a release the set of buttons still held is already empty, while the button that caused
    // the event is the left one; the press has the left button in both places.
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    if (alive) QCoreApplication::sendEvent(&key, &release);
}

}  // namespace

// Builds the steps line by line, and the first wrong line throws, so no part of a faulty script is
// ever played. Blank and comment lines give no step but are counted, so the number in a message is
// the one an editor shows.
std::vector<TKeyStep> ParseKeyScript(const std::string& utf8) {
    std::vector<TKeyStep> steps;
    std::istringstream in(utf8);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        ++line;
        // A file with Windows line ends leaves a '\r' on each line, which would otherwise become
        // part of a text or of the last word.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string rest = raw;
        const std::string verb = Word(rest);
        if (verb.empty() || verb[0] == '#') continue;
        TKeyStep s;
        s.line = line;
        auto fail = [&](const std::string& why) {
            return std::runtime_error("line " + std::to_string(line) + ": " + why);
        };
        if (verb == "key") {
            s.kind = TKeyStep::Key;
            s.a = Number(Word(rest), line, "the command");
            // All that follows the number is the text, blanks included, and it may be empty: "key
            // 7" gives command 7 with no text.
            s.text = platform::Utf8ToCp1257(rest);
        } else if (verb == "scan" || verb == "type") {
            s.kind = verb == "scan" ? TKeyStep::Scan : TKeyStep::Type;
            s.text = platform::Utf8ToCp1257(rest);
            if (s.text.empty()) throw fail(verb + " without a text");
        } else if (verb == "wait") {
            const std::string what = Word(rest);
            if (what == "regim") {
                s.kind = TKeyStep::WaitRegim;
                s.a = Number(Word(rest), line, "the regim");
            } else if (what == "sent") {
                s.kind = TKeyStep::WaitSent;
            } else if (what == "file") {
                s.kind = TKeyStep::WaitFile;
                s.text = Word(rest);
                // Without a slash or a leading dot the name cannot lead out of the script's
                // folder, and "." and ".." are refused too.
                if (s.text.empty() || s.text.find('/') != std::string::npos || s.text[0] == '.')
                    throw fail("wait file takes a plain file name");
            } else if (what == "fuel") {
                s.kind = TKeyStep::WaitFuel;
                s.text = Word(rest);
                s.a = Number(Word(rest), line, "the pump");
                if (!IsFuelScriptCondition(s.text)) throw fail("wait fuel knows nozzle, unpaid and settled");
            } else {
                throw fail("wait knows \"wait regim N\", \"wait sent\", \"wait file NAME\" and \"wait fuel WHAT N\"");
            }
        } else if (verb == "fuel") {
            s.kind = TKeyStep::Fuel;
            s.text = Word(rest);
            // The words are joined again with one blank, so "touch   3" and "touch 3" give the
            // same step text for the check here and for RunFuelScriptStep later.
            if (const std::string arg = Word(rest); !arg.empty()) s.text += " " + arg;
            if (!IsFuelScriptStep(s.text)) throw fail("fuel knows touch N|go|stop, tocheck and nozzle N");
        } else if (verb == "answer") {
            const std::string a = Word(rest);
            if (a != "yes" && a != "no") throw fail("answer is yes or no");
            s.kind = TKeyStep::Answer;
            s.a = a == "yes";
        } else if (verb == "press") {
            s.kind = TKeyStep::Press;
            s.a = Number(Word(rest), line, "the command");
        } else if (verb == "size") {
            s.kind = TKeyStep::Size;
            s.a = Number(Word(rest), line, "the width");
            s.b = Number(Word(rest), line, "the height");
            if (s.a < 100 || s.b < 100) throw fail("a window under 100 pixels");
        } else if (verb == "shot" || verb == "mark") {
            s.kind = verb == "shot" ? TKeyStep::Shot : TKeyStep::Mark;
            s.text = Word(rest);
            // What a script writes stays in the script's folder.
            if (s.text.empty() || s.text.find('/') != std::string::npos || s.text[0] == '.')
                throw fail(verb + " takes a plain file name");
        } else if (verb == "quit") {
            s.kind = TKeyStep::Quit;
        } else {
            throw fail("unknown step \"" + verb + "\"");
        }
        // The three kinds that take free text leave it in `rest`, so they are exempt. For the
        // others a leftover is an error: "size 800 600 x" still has "x" here and throws, while
        // trailing blanks pass.
        if (s.kind != TKeyStep::Key && s.kind != TKeyStep::Scan && s.kind != TKeyStep::Type && !rest.empty() &&
            rest.find_first_not_of(" \t") != std::string::npos)
            throw fail("more than the step takes: \"" + rest + "\"");
        steps.push_back(std::move(s));
    }
    return steps;
}

// ---- dialogs -----------------------------------------------------------------

TScriptDialogs::TScriptDialogs(const std::string& recordPath) : record_(recordPath, std::ios::app) {}

void TScriptDialogs::Write(const std::string& line) {
    // Flushed after each line, so the record can be read while the script plays and keeps its last
    // line if the program ends abruptly.
    record_ << line << '\n';
    record_.flush();
}

void TScriptDialogs::Beep(uint8_t soundType) { Write("beep: " + std::to_string(soundType)); }

void TScriptDialogs::ShowInfo(const std::string& text, uint8_t) {
    ++shown_;
    Write("info: " + Utf8(text));
}

void TScriptDialogs::ShowError(const std::string& text, uint8_t) {
    ++shown_;
    Write("error: " + Utf8(text));
}

// Takes the queued answers in the order given, one for each question, and falls back to no when
// none is left. An `answer` step must therefore stand before the step that raises the question.
// Questions do not add to Shown().
bool TScriptDialogs::AskYesNo(const std::string& text, uint8_t, const std::string&) {
    bool yes = false;
    if (!answers_.empty()) {
        yes = answers_.front();
        answers_.pop_front();
    }
    Write("ask: " + Utf8(text) + (yes ? " -> yes" : " -> no"));
    return yes;
}

// Always chooses the first option and leaves the queue alone, so an answer meant for a yes/no
// question is not used up here.
bool TScriptDialogs::AskSwitch(const std::string& text, const std::string& first, const std::string& second) {
    ++shown_;
    Write("switch: " + Utf8(text) + " [" + Utf8(first) + " | " + Utf8(second) + "] -> " + Utf8(first));
    return true;
}

void TScriptDialogs::Terminate() {
    Write("terminate");
    // Status 1 tells a termination asked for by the controller from a failed script (3) and a
    // played `quit` (0).
    QCoreApplication::exit(1);
}

// ---- the player ----------------------------------------------------------------

TKeyScript::TKeyScript(TFormMain& form, std::vector<TKeyStep> steps, std::string folder,
                       std::shared_ptr<TScriptDialogs> dialogs)
    : form_(form), steps_(std::move(steps)), folder_(std::move(folder)), dialogs_(std::move(dialogs)) {
    // Single-shot, so each Tick decides itself whether and when there is another one; a Tick that
    // does not start the timer ends the playing.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

// The first step runs from the event loop, not inside this call, so Start may come before the loop
// is running.
void TKeyScript::Start() { timer_.start(0); }

// The last test compares two booleans: Idle(true) fails without a form, and Idle(false) fails with
// one. Neither holds while the controller is busy, has lines pending or shows a dialog.
bool TKeyScript::Idle(bool formOpen) const {
    TState& s = form_.State();
    return s.IsNotBusy() && s.PendingLineCount() == 0 && !IsModalDialogOpen() &&
           (QApplication::activeModalWidget() != nullptr) == formOpen;
}

TKeyScript::TSendOutcome TKeyScript::SendOutcome() const {
    TState& s = form_.State();
    // Without a send thread nothing would ever change, so the wait ends at once and Run gives the
    // reason.
    if (!s.ExchangeSend) return SendFailed;
    const uint8_t status = s.ExchangeSend->Status;
    const int waiting =
        WaitingToSend(platform::ResolveCase(s.SendFolder()), s.SystemCode3() + s.ExchangeSend->ExportExt);
    // A failed pass waits its connection timeout before the next one: the
    // script does not wait for that.
    if (status == 2 && waiting > 0) return SendFailed;
    // Done needs both an idle status and an empty folder: status 0 with two files left is still
    // waiting, since no pass has taken them yet. Status 2 with none left also waits, until the
    // status is back at 0.
    return status == 0 && waiting == 0 ? SendDone : SendWaiting;
}

// Says whether the step may run now, without side effects, as Tick may ask many times. For the
// wait steps the whole condition is here, so running them has little or nothing left to do.
bool TKeyScript::Ready(const TKeyStep& step) const {
    switch (step.kind) {
    case TKeyStep::Press: return Idle(true);
    case TKeyStep::Size:
    case TKeyStep::Shot: return Idle(true) || Idle(false);
    case TKeyStep::WaitRegim: return Idle(false) && form_.State().Regim == step.a;
    case TKeyStep::WaitSent: return Idle(false) && SendOutcome() != SendWaiting;
    case TKeyStep::WaitFile: return Idle(false) && std::ifstream(folder_ + "/" + step.text).good();
    case TKeyStep::WaitFuel: return Idle(false) && FuelScriptConditionMet(form_.State(), step.text, step.a);
    default: return Idle(false);
    }
}

void TKeyScript::Tick() {
    if (Finished()) return;
    const TKeyStep step = steps_[next_];
    const auto now = std::chrono::steady_clock::now();
    // Set at the first look at a step and cleared when it runs, so each step has its own full
    // patience.
    if (!waitingSince_) waitingSince_ = now;
    // Inside a step that is still running, the next one plays only in a form
    // that step opened; an event loop turned by the step on its way there
    // is none of the script's.
    const bool stepRunning = !running_.empty() && QApplication::activeModalWidget() == running_.back();
    if (!stepRunning && Ready(step)) {
        // The position moves on before Run, because a nested Tick inside it must find the
        // following step and not play this one again.
        waitingSince_.reset();
        ++next_;
        // One step an event-loop turn: what a key posted runs before the
        // next. The next turn is asked for before the step runs: a key that
        // opens a form returns only when the form closes, and the steps
        // between play in the form's own event loop.
        if (!Finished()) timer_.start(0);
        // Remembers which form was open when the step began. If a key starts with none, the entry
        // is null and the next step is held back; once the key's form is active the two differ,
        // and a `press` may play inside the form.
        running_.push_back(QApplication::activeModalWidget());
        Run(step);
        running_.pop_back();
        return;
    }
    if (failed_) return;
    if (now - *waitingSince_ > kStepPatience) {
        // The reasons are tried in order: a press without a form, then any open window, then the
        // step's own condition. A `wait regim` blocked by a form thus names the window and not the
        // regim.
        QWidget* modal = QApplication::activeModalWidget();
        Fail(step, step.kind == TKeyStep::Press && !modal ? std::string("no form is open")
                   : modal ? "a window stays open: \"" + modal->windowTitle().toStdString() + "\""
                         : step.kind == TKeyStep::WaitRegim
                               ? "the regim stayed " + std::to_string(form_.State().Regim)
                         : step.kind == TKeyStep::WaitSent
                               ? "the Send folder was not emptied: " + form_.State().SendFolder()
                         : step.kind == TKeyStep::WaitFile ? "no file " + step.text
                         : step.kind == TKeyStep::WaitFuel
                               ? "pump " + std::to_string(step.a) + " never got " + step.text
                               : std::string("the controller stayed busy"));
        return;
    }
    // Not ready yet: look again in 20 ms, leaving the event loop free to do the work being waited
    // for.
    timer_.start(20);
}

void TKeyScript::Run(const TKeyStep& step) {
    TState& s = form_.State();
    // The window a step works on: the open form, else the main window.
    QWidget* open = QApplication::activeModalWidget();
    QWidget& window = open ? *open : static_cast<QWidget&>(form_);
    switch (step.kind) {
    case TKeyStep::Key:
        s.ProcessKey(step.a, step.text);
        return;
    case TKeyStep::Scan:
        s.OnScannerLine(step.text);
        return;
    case TKeyStep::Type:
        // Goes through the window's wedge buffer like real typing, with Enter closing the line.
        for (char c : step.text) form_.WedgeChar(c);
        form_.WedgeEnter();
        return;
    // Ready has already done the waiting, so there is nothing to run.
    case TKeyStep::WaitRegim:
        return;
    case TKeyStep::WaitSent:
        // Ready only once the archives are gone or a pass failed with some left.
        if (!s.ExchangeSend)
            Fail(step, "there is no send thread");
        else if (SendOutcome() == SendFailed)
            Fail(step, "the send failed (Error.log says why); some file(s) still in " + s.SendFolder());
        return;
    case TKeyStep::WaitFile:
        return;
    case TKeyStep::Answer:
        if (dialogs_) dialogs_->QueueAnswer(step.a != 0);
        return;
    case TKeyStep::Press: {
        TFuncButton* key = nullptr;
        // Searches nested panels too and takes the first match that is visible and enabled, since
        // hidden or disabled keys cannot be tapped.
        for (TFuncButton* b : window.findChildren<TFuncButton*>())
            if (b->Code == step.a && b->isVisible() && b->isEnabled()) {
                key = b;
                break;
            }
        if (!key) {
            Fail(step, "the open form has no key " + std::to_string(step.a));
            return;
        }
        TapKey(*key);
        return;
    }
    case TKeyStep::Size:
        // The main window leaves its maximised state; a form keeps its state
        // and only takes the size (as on a screen of that size).
        if (!open) form_.showNormal();
        window.resize(step.a, step.b);
        return;
    case TKeyStep::Shot: {
        const std::string path = folder_ + "/" + step.text;
        if (!window.grab().save(QString::fromStdString(path), "PNG")) Fail(step, "cannot write " + path);
        return;
    }
    case TKeyStep::Mark: {
        const std::string path = folder_ + "/" + step.text;
        std::ofstream out(path);
        for (const auto& [phase, ns] : StartupPhases()) out << ns << ' ' << phase << '\n';
        if (!out) Fail(step, "cannot write " + path);
        return;
    }
    case TKeyStep::Fuel: {
        std::string why;
        if (!RunFuelScriptStep(s, step.text, why)) Fail(step, why);
        return;
    }
    case TKeyStep::WaitFuel:
        return;
    case TKeyStep::Quit:
        // Closes the window, then ends the event loop with status 0 whether or not the window
        // accepted the close.
        form_.close();
        QCoreApplication::exit(0);
        return;
    }
}

void TKeyScript::Fail(const TKeyStep& step, const std::string& why) {
    // Set first, so that Finished() holds and a Tick already asked for returns at once instead of
    // playing another step.
    failed_ = true;
    failure_ = "key script line " + std::to_string(step.line) + ": " + why;
    std::fprintf(stderr, "tillant: %s\n", failure_.c_str());
    // What the window showed when the script stopped.
    form_.grab().save(QString::fromStdString(folder_ + "/failed.png"), "PNG");
    // Closing the open form lets the step that opened it return. The picture is taken before this
    // and shows the main window, not the form.
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    QCoreApplication::exit(3);
}
