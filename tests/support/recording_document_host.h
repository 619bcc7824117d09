#pragma once
// The controller's side of stock documents for tests: settings a test sets,
// and a record of prompts, lock use and upload wake-ups. The exchange lock
// is checked to be balanced and held while documents are written.
#include <string>
#include <vector>

#include "data/documents/document_host.h"

class RecordingDocumentHost : public TDocumentHost {
public:
    std::string sman = "7";
    bool pressActive = false;
    std::string pressCode = "55";
    std::string systemName = "7";

    std::vector<std::string> prompts;
    int lockDepth = 0;
    int locks = 0;
    int uploads = 0;

    void SetPrompt(const std::string& text) override { prompts.push_back(text); }
    std::string Sman() override { return sman; }
    bool PressServiceActive() override { return pressActive; }
    std::string PressServiceCode() override { return pressCode; }
    std::string SystemIniOwnName() override { return systemName; }
    void LockExchange() override {
        ++lockDepth;
        ++locks;
    }
    void UnlockExchange() override { --lockDepth; }
    void TriggerUpload() override { ++uploads; }

    std::string LastPrompt() const { return prompts.empty() ? std::string() : prompts.back(); }
};
