#pragma once
// A dialog handler for tests: records every text shown and asked, answers
// questions from a queue (No when it is empty), and records terminate requests.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/dialogs/dialogs.h"

class TestDialogAnswerer : public TDialogHandler {
public:
    struct Shown {
        std::string kind;  // "info", "error", "yesno", "switch", "beep", "splash", "terminate"
        std::string text;
    };
    std::vector<Shown> shown;
    std::deque<bool> answers;

    void Beep(uint8_t s) override { shown.push_back({"beep", std::to_string(s)}); }
    void ShowInfo(const std::string& t, uint8_t) override { shown.push_back({"info", t}); }
    void ShowError(const std::string& t, uint8_t) override { shown.push_back({"error", t}); }
    bool AskYesNo(const std::string& t, uint8_t, const std::string&) override {
        shown.push_back({"yesno", t});
        return Next();
    }
    bool AskSwitch(const std::string& t, const std::string&, const std::string&) override {
        shown.push_back({"switch", t});
        return Next();
    }
    void SetSplashText(const std::string& t) override { shown.push_back({"splash", t}); }
    void Terminate() override { shown.push_back({"terminate", ""}); }

    int Count(const std::string& kind) const {
        int n = 0;
        for (auto& s : shown) n += s.kind == kind;
        return n;
    }

private:
    bool Next() {
        if (answers.empty()) return false;
        bool a = answers.front();
        answers.pop_front();
        return a;
    }
};

// Installs a fresh answerer for the life of the object.
class ScopedDialogAnswerer {
public:
    ScopedDialogAnswerer() : answerer(std::make_shared<TestDialogAnswerer>()), previous_(SetDialogHandler(answerer)) {}
    ~ScopedDialogAnswerer() { SetDialogHandler(previous_); }
    TestDialogAnswerer* operator->() { return answerer.get(); }
    std::shared_ptr<TestDialogAnswerer> answerer;

private:
    std::shared_ptr<TDialogHandler> previous_;
};
