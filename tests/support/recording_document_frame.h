#pragma once
// A stock-document editor for tests: its state is set by the test, and every
// command it receives is recorded.
#include <string>
#include <utility>
#include <vector>

#include "data/editor/document_frame.h"

class RecordingDocumentFrame : public TDocumentFrame {
public:
    bool blank = true;
    bool closed = false;
    std::vector<std::pair<int, std::string>> commands;

    bool IsBlank() override { return blank; }
    bool IsClosed() override { return closed; }
    void ProcessKey(int command, const std::string& text) override { commands.emplace_back(command, text); }
};
