/*
 * The import calls the host's overrides, which answer from plain fields that the test fills in and
 * run a callable where the test gave one. An empty callable is skipped or replaced by a simple
 * default, so a test sets up only the steps it cares about. Results are collected in errors,
 * shown, exports and the shared progress log, to be inspected afterwards. There is no locking, so
 * the fields must not be changed while an import runs on another thread.
 */
#pragma once
// A stand-in for the controller as the import sees it: settings set by the
// test, the receive steps and the export as callables, and every log line,
// message window and progress call recorded. The controller's own
// implementation plugs in here (tables, settings, receive thread, profile).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "exchange/import/import_data.h"
#include "exchange/import/import_host.h"
#include "platform/text/text.h"

// Keeps nothing of its own: each call is appended to a log shared with the host, so the record
// outlives the progress object that the import owns and destroys.
class RecordingProgress : public TImportProgress {
public:
    struct Log {
        std::vector<std::string> steps, messages;
        std::vector<std::pair<int, double>> progress;
    };
    explicit RecordingProgress(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void AddStep(const std::string& text) override { log_->steps.push_back(text); }
    void SetProgress(int step, double fraction) override { log_->progress.emplace_back(step, fraction); }
    void AddMessage(const std::string& text) override { log_->messages.push_back(text); }

private:
    std::shared_ptr<Log> log_;
};

class RecordingImportHost : public TImportHost {
public:
    // Not owned. The test must set it before anything uses DataAccess and keep the object alive
    // for the whole run.
    TZirDataAccess* data = nullptr;
    std::string importFileName = "Rec", updateFileName = "test.txt", receivedArchive = "import.zip";
    std::string system = "7";
    std::map<std::string, std::string> systemIni;   // kiosk name -> system
    // Order matters when a rate occurs twice, because TaxLookup searches from the end. An empty
    // list means that no rate counts as missing.
    std::vector<std::pair<int, int64_t>> taxEnabled;   // key, rate in cents
    bool oskel = false, restImportFlag = false, downloadTerminated = false, withProgress = true;
    bool importRunningCleared = false;
    std::function<void()> receiveAll, receiveExportFile;
    std::function<void(TImportData&, int)> exportRun;
    // The profile's part of a goods record; the standard profile skips a field.
    std::function<std::string_view(TImportData&, std::string_view, int32_t)> codeTail;
    // When set, this decides IsDownloadTerminated and the downloadTerminated field is ignored, so
    // a test can end the download after a certain number of questions.
    std::function<bool()> terminated;

    std::vector<std::pair<std::string, std::string>> errors;   // source, text
    std::vector<std::string> shown;
    std::vector<int> exports;
    // One log serves all progress objects this host creates, so a second import adds to the same
    // lists.
    std::shared_ptr<RecordingProgress::Log> progress = std::make_shared<RecordingProgress::Log>();

    TZirDataAccess* DataAccess() override { return data; }
    std::string ImportFileName() const override { return importFileName; }
    std::string UpdateFileName() const override { return updateFileName; }
    std::string ReceivedArchiveName() const override { return receivedArchive; }
    void ReceiveAll() override {
        if (receiveAll) receiveAll();
    }
    void ReceiveExportFile() override {
        if (receiveExportFile) receiveExportFile();
    }
    // Only the text from the import is trimmed, so " 7 " matches the default system, while blanks
    // in the system field itself would prevent a match.
    bool IsOwnSystem(std::string_view text) const override { return platform::Trim(text) == system; }
    bool IsSystemOf(std::string_view name) const override {
        auto it = systemIni.find(std::string(name));
        // A name absent from the map belongs to no system, so the answer is false rather than an
        // error.
        return it != systemIni.end() && it->second == system;
    }
    // With only the rate 2000 listed, 2000 is present and 1000 is missing.
    bool IsTaxMissing(int64_t rate) const override {
        if (taxEnabled.empty()) return false;
        for (auto& e : taxEnabled)
            if (e.second == rate) return false;
        return true;
    }
    int TaxLookup(int fallback, int64_t rate) const override {
        // The last matching entry wins: with (1, 2000) and (3, 2000) the rate 2000 gives key 3. A
        // rate that is not listed gives the caller's fallback.
        for (auto it = taxEnabled.rbegin(); it != taxEnabled.rend(); ++it)
            if (it->second == rate) return it->first;
        return fallback;
    }
    bool IsOskelProfile() const override { return oskel; }
    std::string_view ImportCodeRecordTail(TImportData& import, std::string_view rest, int32_t id) override {
        // The callable returns a view, so it must point into text that outlives the call, such as
        // a part of rest, and not into a local string.
        if (codeTail) return codeTail(import, rest, id);
        return TImportData::SkipProfileField(rest);
    }
    bool RestImportFlag() const override { return restImportFlag; }
    void ClearImportRunning() override { importRunningCleared = true; }
    bool IsDownloadTerminated() const override { return terminated ? terminated() : downloadTerminated; }
    void LogError(std::string_view source, std::string_view text) override {
        errors.emplace_back(std::string(source), std::string(text));
    }
    // The placeholders are part of the contract with the caller that formats the text. Any other
    // key comes back unchanged, so a test can recognise the message by its key.
    std::string MessageText(std::string_view key) const override {
        if (key == "ImportError") return "Data recive error at line %d: %s";
        if (key == "ExportFileCreateError") return "Error create export file \"%s\"";
        return std::string(key);
    }
    void ShowInfo(const std::string& text) override { shown.push_back(text); }
    std::unique_ptr<TImportProgress> CreateProgress() override {
        // A null result stands for a controller that offers no progress window.
        if (!withProgress) return nullptr;
        return std::make_unique<RecordingProgress>(progress);
    }
    void Export(TImportData& run, int mode) override {
        // Recorded before the callable runs, so the request is kept even if the callable throws.
        exports.push_back(mode);
        if (exportRun) exportRun(run, mode);
    }
};
