#pragma once
// A bank-terminal window for tests: records what the terminal shows, and can
// act when the terminal lets messages through (press cancel at the n-th time,
// or run any step the test gives, as a key of another window would).
#include <functional>
#include <string>
#include <vector>

#include "devices/bank/bank_terminal.h"

class RecordingTerminalWindow : public TTerminalWindow {
public:
    void Open() override {
        events.push_back("open");
        open = true;
    }
    void AddStatus(const std::string& text) override { events.push_back("status " + text); }
    void ProcessMessages() override {
        ++processed;
        if (onProcess) onProcess(processed);
    }
    void Close() override {
        events.push_back("close");
        open = false;
    }

    std::vector<std::string> events;
    bool open = false;
    int processed = 0;
    // Runs inside ProcessMessages with the count so far.
    std::function<void(int)> onProcess;
};
