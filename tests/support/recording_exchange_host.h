#pragma once
// A stand-in for the controller as the exchange sees it: folders and
// switches set by the test, and the runs' work recorded (the import and
// export plug in here when they exist).
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "exchange/exchange_host.h"

class RecordingExchangeHost : public TExchangeHost {
public:
    std::string start, send, archive, exchange, messages, pluFile;
    std::string system = "1", exportFileName = "Rec";
    int archiveKind = 0;
    bool press = false, paid = false, paidExchange = false, creditOnline = false, settingsLoaded = true,
         dataOpened = true, simplified = false;
    bool saveSaleResult = true;
    int saveSaleCalls = 0;

    std::string SendFolder() const override { return send; }
    std::string ArchiveFolder() const override { return archive; }
    std::string ExchangeFolder() const override { return exchange; }
    std::string MessagesFolder() const override { return messages; }
    std::string ProgramFolder() const override { return start; }
    std::string ProgramPath(std::string_view name) const override { return start + "/" + std::string(name); }
    std::string PluPageFile() const override { return pluFile; }
    std::string System() const override { return system; }
    std::string SystemCode3() const override { return std::string(3 - std::min<size_t>(3, system.size()), '0') + system; }
    std::string ExportFileName() const override { return exportFileName; }
    int ArchiveKind() const override { return archiveKind; }
    bool IsPressActive() const override { return press; }
    bool IsPaidClientActive() const override { return paid; }
    bool IsPaidClientExchange() const override { return paidExchange; }
    bool IsCreditOnline() const override { return creditOnline; }
    bool ThreadSaveSale(const std::function<bool()>&) override {
        ++saveSaleCalls;
        return saveSaleResult;
    }
    bool IsSettingsLoaded() const override { return settingsLoaded; }
    bool IsDataOpened() const override { return dataOpened; }
    bool IsSimplifiedMode() const override { return simplified; }
};

// Records the runs; a run can be held until the test lets it go, and can be
// told to fail.
class RecordingExchangeWork : public TExchangeWork {
public:
    std::vector<std::string> calls;
    bool hold = false;   // the next run waits for Release()
    bool fail = false;
    std::function<void()> during;   // runs inside a run (under the exchange lock)

    void Exchange() override { Run("Exchange"); }
    void Export(int flag) override { Run("Export " + std::to_string(flag)); }
    void UploadCodes() override { Run("UploadCodes"); }
    void UploadWeightCodes() override { Run("UploadWeightCodes"); }

    // Blocks until `count` runs have started.
    void WaitForCalls(size_t count) {
        std::unique_lock<std::mutex> g(m_);
        cv_.wait(g, [&] { return calls.size() >= count; });
    }
    // Blocks until a held run waits, then lets it go.
    void Release() {
        std::unique_lock<std::mutex> g(m_);
        cv_.wait(g, [&] { return held_; });
        hold = false;
        held_ = false;
        cv_.notify_all();
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(m_);
        return calls.size();
    }

private:
    void Run(const std::string& what) {
        std::unique_lock<std::mutex> g(m_);
        calls.push_back(what);
        cv_.notify_all();
        if (hold) {
            held_ = true;
            cv_.notify_all();
            cv_.wait(g, [&] { return !hold; });
        }
        const bool f = fail;
        g.unlock();
        if (during) during();
        if (f) throw std::runtime_error("run failed");
    }
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;
};
