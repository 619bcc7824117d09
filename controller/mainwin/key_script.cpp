#include "controller/mainwin/key_script.h"

#include "controller/commands/fuel_sale_commands.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include <charconv>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "controller/mainwin/form_main.h"
#include "controller/state/state.h"
#include "platform/text/text.h"

namespace {

// A step waits at most this long for the controller to become idle or for
// the regim it waits for; past it the script fails instead of hanging.
constexpr auto kStepPatience = std::chrono::seconds(60);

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

int Number(const std::string& word, int line, const char* what) {
    int value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || ec != std::errc() || end != word.data() + word.size())
        throw std::runtime_error("line " + std::to_string(line) + ": " + what + " is not a number: \"" + word + "\"");
    return value;
}

std::string Utf8(const std::string& cp1257) { return platform::Cp1257ToUtf8(cp1257); }

}  // namespace

std::vector<TKeyStep> ParseKeyScript(const std::string& utf8) {
    std::vector<TKeyStep> steps;
    std::istringstream in(utf8);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        ++line;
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
            s.text = platform::Utf8ToCp1257(rest);
        } else if (verb == "scan" || verb == "type") {
            s.kind = verb == "scan" ? TKeyStep::Scan : TKeyStep::Type;
            s.text = platform::Utf8ToCp1257(rest);
            if (s.text.empty()) throw fail(verb + " without a text");
        } else if (verb == "wait") {
            const std::string what = Word(rest);
            if (what == "fuel") {
                s.kind = TKeyStep::WaitFuel;
                s.text = Word(rest);
                s.a = Number(Word(rest), line, "the pump");
                if (!IsFuelScriptCondition(s.text)) throw fail("wait fuel knows nozzle, unpaid and settled");
            } else {
                if (what != "regim") throw fail("wait knows only \"wait regim N\" and \"wait fuel WHAT N\"");
                s.kind = TKeyStep::WaitRegim;
                s.a = Number(Word(rest), line, "the regim");
            }
        } else if (verb == "fuel") {
            s.kind = TKeyStep::Fuel;
            s.text = Word(rest);
            if (const std::string arg = Word(rest); !arg.empty()) s.text += " " + arg;
            if (!IsFuelScriptStep(s.text)) throw fail("fuel knows touch N|go|stop, tocheck and nozzle N");
        } else if (verb == "answer") {
            const std::string a = Word(rest);
            if (a != "yes" && a != "no") throw fail("answer is yes or no");
            s.kind = TKeyStep::Answer;
            s.a = a == "yes";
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

bool TScriptDialogs::AskYesNo(const std::string& text, uint8_t, const std::string&) {
    bool yes = false;
    if (!answers_.empty()) {
        yes = answers_.front();
        answers_.pop_front();
    }
    Write("ask: " + Utf8(text) + (yes ? " -> yes" : " -> no"));
    return yes;
}

bool TScriptDialogs::AskSwitch(const std::string& text, const std::string& first, const std::string& second) {
    ++shown_;
    Write("switch: " + Utf8(text) + " [" + Utf8(first) + " | " + Utf8(second) + "] -> " + Utf8(first));
    return true;
}

void TScriptDialogs::Terminate() {
    Write("terminate");
    QCoreApplication::exit(1);
}

// ---- the player ----------------------------------------------------------------

TKeyScript::TKeyScript(TFormMain& form, std::vector<TKeyStep> steps, std::string folder,
                       std::shared_ptr<TScriptDialogs> dialogs)
    : form_(form), steps_(std::move(steps)), folder_(std::move(folder)), dialogs_(std::move(dialogs)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

void TKeyScript::Start() { timer_.start(0); }

bool TKeyScript::Idle() const {
    TState& s = form_.State();
    return s.IsNotBusy() && s.PendingLineCount() == 0 && !IsModalDialogOpen() &&
           QApplication::activeModalWidget() == nullptr;
}

void TKeyScript::Tick() {
    if (Finished()) return;
    const TKeyStep& step = steps_[next_];
    const auto now = std::chrono::steady_clock::now();
    if (!waitingSince_) waitingSince_ = now;
    if (Idle() && Run(step)) {
        waitingSince_.reset();
        ++next_;
        // One step an event-loop turn: what a key posted runs before the next.
        if (!Finished()) timer_.start(0);
        return;
    }
    if (failed_) return;
    if (now - *waitingSince_ > kStepPatience) {
        QWidget* modal = QApplication::activeModalWidget();
        Fail(step, modal ? "a window stays open: \"" + modal->windowTitle().toStdString() + "\""
                         : step.kind == TKeyStep::WaitRegim
                               ? "the regim stayed " + std::to_string(form_.State().Regim)
                               : step.kind == TKeyStep::WaitFuel ? "pump " + std::to_string(step.a) + " never got " + step.text
                               : std::string("the controller stayed busy"));
        return;
    }
    timer_.start(20);
}

bool TKeyScript::Run(const TKeyStep& step) {
    TState& s = form_.State();
    switch (step.kind) {
    case TKeyStep::Key:
        s.ProcessKey(step.a, step.text);
        return true;
    case TKeyStep::Scan:
        s.OnScannerLine(step.text);
        return true;
    case TKeyStep::Type:
        for (char c : step.text) form_.WedgeChar(c);
        form_.WedgeEnter();
        return true;
    case TKeyStep::WaitRegim:
        return s.Regim == step.a;
    case TKeyStep::Answer:
        if (dialogs_) dialogs_->QueueAnswer(step.a != 0);
        return true;
    case TKeyStep::Size:
        form_.showNormal();
        form_.resize(step.a, step.b);
        return true;
    case TKeyStep::Shot: {
        const std::string path = folder_ + "/" + step.text;
        if (!form_.grab().save(QString::fromStdString(path), "PNG")) Fail(step, "cannot write " + path);
        return !failed_;
    }
    case TKeyStep::Mark: {
        const std::string path = folder_ + "/" + step.text;
        if (!std::ofstream(path)) Fail(step, "cannot write " + path);
        return !failed_;
    }
    case TKeyStep::Fuel: {
        std::string why;
        if (!RunFuelScriptStep(s, step.text, why)) Fail(step, why);
        return !failed_;
    }
    case TKeyStep::WaitFuel:
        return FuelScriptConditionMet(s, step.text, step.a);
    case TKeyStep::Quit:
        form_.close();
        QCoreApplication::exit(0);
        return true;
    }
    return true;
}

void TKeyScript::Fail(const TKeyStep& step, const std::string& why) {
    failed_ = true;
    failure_ = "key script line " + std::to_string(step.line) + ": " + why;
    std::fprintf(stderr, "tillant: %s\n", failure_.c_str());
    // What the window showed when the script stopped.
    form_.grab().save(QString::fromStdString(folder_ + "/failed.png"), "PNG");
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    QCoreApplication::exit(3);
}
