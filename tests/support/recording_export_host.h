#pragma once
// The export's view of the cash desk for tests: settings as fields, the
// journal lock counted, wake-ups and error log lines recorded, and a hook at
// every checkpoint of the run.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "exchange/export/export.h"

class RecordingExportHost : public TExportHost {
public:
    TExportSettings settings;
    std::string journalFolder, documentFolder, openShift;
    int wakes = 0;
    int lockDepth = 0, locks = 0;
    std::vector<std::pair<std::string, std::string>> errors;
    std::vector<std::string> checkpoints;
    std::function<void(const std::string&)> onCheckpoint;
    TJournalTextSettings journalText;   // off unless a test sets it

    TExportSettings Settings() override { return settings; }
    std::string JournalFolder() const override { return journalFolder; }
    std::string DocumentFolder() const override { return documentFolder; }
    std::string OpenShiftName() override { return openShift; }
    void WithJournalLock(const std::function<void()>& fn) override {
        ++locks;
        ++lockDepth;
        try {
            fn();
        } catch (...) {
            --lockDepth;
            throw;
        }
        --lockDepth;
    }
    void WakeSendThread() override { ++wakes; }
    void LogError(std::string_view source, std::string_view text) override {
        errors.emplace_back(std::string(source), std::string(text));
    }
    TJournalTextSettings JournalText() override { return journalText; }
    void Checkpoint(const char* step) override {
        checkpoints.push_back(step);
        if (onCheckpoint) onCheckpoint(step);
    }
};
