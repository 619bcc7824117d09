#pragma once
// The serialiser of the back-office exchange and its four worker threads.
//
// TExchange holds one lock: a full exchange, an export without import and a
// direct goods update each hold it for their whole run, so only one runs at
// a time, and a run can never start inside another one on the same thread
// (a window that pumps events during a run would otherwise allow it).
//
// The threads are created suspended by the controller and configured by the
// settings load (LoadConfig). Their first pass is the start-up's "once at
// start": it needs the tables open and the press and prepaid links loaded,
// so the controller starts them (Start) only once the settings load is
// complete: the send and receive threads always, the upload and download
// threads only when their mode asks for it. A later settings load reads the
// settings again while they run. The status bytes are read by the main
// window once a second without a lock.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/threads/my_thread.h"
#include "exchange/exchange_host.h"
#include "exchange/transport/ftp.h"

class TExchange {
public:
    TExchange() = default;
    TExchange(const TExchange&) = delete;
    TExchange& operator=(const TExchange&) = delete;

    // Where the runs' work comes from, and the settings they need.
    void SetWork(TExchangeWork* work) { work_ = work; }
    void SetHost(TExchangeHost* host) { host_ = host; }

    // Raises "ThreadDownloadActive" when the calling thread already holds it.
    void Lock();
    void Unlock();

    void RunExchange();
    void ExportOnly();
    void UploadCodes();
    void UploadWeightCodes();

private:
    template <typename Run>
    void Locked(Run run);

    std::mutex lock_;
    std::atomic<std::thread::id> owner_{};
    TExchangeWork* work_ = nullptr;
    TExchangeHost* host_ = nullptr;
};

// The folder of the press delivery-note status files: a folder of their own,
// so that the send step never picks up journal text files or update files.
std::string PressStatusFolder(const std::string& exchangeFolder);

class TExchangeThread : public TMyThread {
public:
    explicit TExchangeThread(const char* agent) : Ftp(agent) {}
    ~TExchangeThread() override;

    void SetHost(TExchangeHost* host) { host_ = host; }
    // Reads the settings; the thread keeps its state (suspended or running).
    void LoadConfig(platform::IniFile& ini) override;
    // Runs the thread (nothing when it runs already).
    void Start();

    int32_t ConnectionTimeout = 60000;
    std::string ServerRootDir = "//.";
    TFtp Ftp;
    std::string ExportExt = "*.cab";

protected:
    void ReadSettings(platform::IniFile& ini);
    TExchangeHost* host_ = nullptr;
    // The settings are read again when the configuration reloads, maybe while
    // a pass is under way on another thread: a pass holds this lock while it
    // uses them (not while it waits after a failure).
    std::mutex settingsLock_;
};

class TExchangeSendThread : public TExchangeThread {
public:
    TExchangeSendThread() : TExchangeThread("KALVEN ZIR") {}
    ~TExchangeSendThread() override { StopAndWait(); }
    void LoadConfig(platform::IniFile& ini) override;

    // The send steps; true also when there was nothing to send.
    bool SendExportFiles();
    bool SendPressFiles();
    bool SendPaidFiles();

    std::string ServerImportDir;
    std::atomic<uint8_t> Status{0};   // 0 idle, 1 sending, 2 the last send failed

protected:
    bool DoWork() override;

private:
    struct Step;
    bool SendFiles(const Step& step, std::unique_lock<std::mutex>& settings);
};

class TExchangeRecThread : public TExchangeThread {
public:
    TExchangeRecThread() : TExchangeThread("KALVEN ZIR"), PluClient("KALVEN ZIR PLU") {}
    ~TExchangeRecThread() override { StopAndWait(); }
    void LoadConfig(platform::IniFile& ini) override;

    // A full exchange's receive step; the direct update's file; the PLU reload.
    void ReceiveAll();
    void ReceiveExportFile();
    void ReceivePlu();

    std::string ServerExportDir;
    std::vector<std::string> MessageDirs;
    std::string ServerSettingsDir;
    std::string ServerExportFileName;
    std::string ServerPluFileName;
    std::string ServerUpdateFileName = "update.cab";
    TFtp PluClient;
    std::string ServerPluAddress;

protected:
    bool DoWork() override { return true; }

private:
    void ReceivePaidClient();
    void ReceiveExportFiles();
    void ReceivePluFiles();
    void ReceiveMessages();
    void ReceivePressSettings();
    void ReceivePressFiles();
    void FindOnServer(TFtp& client, const std::string& folder, const std::string& mask,
                      const std::function<bool(const std::string&)>& callback);
    // Downloads the first match of mask in folder to `local`.
    void FetchFirst(TFtp& client, const std::string& folder, const std::string& mask, const std::string& local);
    // The same for the back office's archives on the main server: the first
    // match that was not refused and set aside, noted with its origin.
    void FetchArchive(const std::string& folder, const std::string& mask, const std::string& local);

    // The PLU client serves the GUI thread's reload and a running exchange.
    std::mutex pluLock_;
};

class TUploadThread : public TMyThread {
public:
    ~TUploadThread() override { StopAndWait(); }
    void SetHost(TExchangeHost* host) { host_ = host; }
    void SetExchange(TExchange* exchange) { exchange_ = exchange; }
    void LoadConfig(platform::IniFile& ini) override;
    // Runs the thread when the mode is not 0 (nothing when it runs already).
    void Start();
    // Any thread: wakes the thread in modes 2 and 3. A trigger that comes
    // while an export runs is kept, and starts the next export at once.
    void TriggerUpload();

    // Written by a settings load while the thread may run.
    std::atomic<int32_t> UploadMode{0};
    std::atomic<int32_t> UploadPeriod{-1};
    std::atomic<uint8_t> CreditStatus{0};   // 0 synced, 1 syncing, 2 the last sync failed
    std::atomic<bool> BonusActive{false};

protected:
    bool DoWork() override;
    int32_t WaitTime() override { return UploadMode == 1 ? UploadPeriod.load() : -1; }

private:
    TExchangeHost* host_ = nullptr;
    TExchange* exchange_ = nullptr;
    std::atomic<bool> triggered_{false};
};

class TDownloadThread : public TMyThread {
public:
    ~TDownloadThread() override { StopAndWait(); }
    void SetHost(TExchangeHost* host) { host_ = host; }
    void SetExchange(TExchange* exchange) { exchange_ = exchange; }
    void LoadConfig(platform::IniFile& ini) override;
    // Runs the thread when the mode is not 0 (nothing when it runs already).
    void Start();
    bool IsTerminated() const { return Terminated(); }

    // Written by a settings load while the thread may run.
    std::atomic<int32_t> DownloadMode{0};
    std::atomic<int32_t> DownloadPeriod{-1};
    std::atomic<uint8_t> Busy{0};

protected:
    bool DoWork() override;
    int32_t WaitTime() override { return DownloadMode == 0 ? -1 : DownloadPeriod.load(); }

private:
    TExchangeHost* host_ = nullptr;
    TExchange* exchange_ = nullptr;
};
