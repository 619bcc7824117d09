#pragma once
// The four worker threads of the back-office exchange, created suspended by
// the controller. The settings load lets each read its settings
// (TMyThread::LoadConfig), and they decide there whether they start.
// Only what the settings load and the main window use is declared so far; the
// exchange work arrives with the exchange subsystem. Until then each thread
// reads nothing and stays suspended, and its step does nothing.
#include <atomic>
#include <cstdint>

#include "core/threads/my_thread.h"

class TExchangeSendThread : public TMyThread {
public:
    ~TExchangeSendThread() override { StopAndWait(); }
    std::atomic<uint8_t> State{0};   // 1 sending, 2 failed; read by the main window

protected:
    bool DoWork() override { return true; }
};

class TExchangeRecThread : public TMyThread {
public:
    ~TExchangeRecThread() override { StopAndWait(); }

protected:
    bool DoWork() override { return true; }
};

class TUploadThread : public TMyThread {
public:
    ~TUploadThread() override { StopAndWait(); }
    std::atomic<uint8_t> State{0};   // 1 running, 2 shown as "Online"

protected:
    bool DoWork() override { return true; }
};

class TDownloadThread : public TMyThread {
public:
    ~TDownloadThread() override { StopAndWait(); }
    std::atomic<uint8_t> State{0};   // non-zero while busy

protected:
    bool DoWork() override { return true; }
};
