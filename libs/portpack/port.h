#pragma once
// One port of the driver and its threads. The send thread writes what the
// host queued and, on a framed port, repeats each packet until the peer
// acknowledges it; the receive thread parses incoming packets, answers ACK
// or NAK, keeps the payload for the host and calls the host back.
//
// The threads own what they touch through shared pointers: a thread that
// does not end within the stop limit (stuck in a host callback) is let go
// and frees its port when it does end.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "libs/portpack/log.h"
#include "libs/portpack/packet.h"
#include "platform/serial/serial.h"

namespace portpack {

using Callback = void (*)(int port, void* user);
// May overwrite bytes of a copy of a received payload before it is dumped;
// nonzero when it did.
using DumpFilter = int (*)(int port, unsigned char* payload, int len, void* user);

// The host's callbacks and their user value; set at any time.
class Callbacks {
public:
    struct Set {
        Callback sent = nullptr;
        Callback received = nullptr;
        void* user = nullptr;
    };
    void Store(const Set& set)
    {
        std::lock_guard l(lock_);
        set_ = set;
    }
    Set Load()
    {
        std::lock_guard l(lock_);
        return set_;
    }
    void StoreFilter(DumpFilter filter, void* user)
    {
        std::lock_guard l(lock_);
        filter_ = filter;
        filterUser_ = user;
    }
    std::pair<DumpFilter, void*> LoadFilter()
    {
        std::lock_guard l(lock_);
        return {filter_, filterUser_};
    }

private:
    std::mutex lock_;
    Set set_;
    DumpFilter filter_ = nullptr;
    void* filterUser_ = nullptr;
};

// What a port's threads share.
struct PortCore {
    int index = 0;                 // 0-based
    bool raw = false;
    bool noSequence = false;
    std::atomic<bool> forcedRaw{false};
    std::unique_ptr<platform::SerialPort> serial;
    // Held by a framed send cycle from its first attempt to its last and by
    // the receive thread around the received callback.
    std::mutex lock;
    std::shared_ptr<Log> log;
    std::shared_ptr<Callbacks> callbacks;
};

class PortThread : public std::enable_shared_from_this<PortThread> {
public:
    static constexpr auto kStopLimit = std::chrono::seconds(10);

    virtual ~PortThread();
    void Wake();
    // Ends the thread: marks it terminated, releases its pending I/O, wakes
    // it and waits up to kStopLimit. True when the thread ended in time.
    bool Stop();

protected:
    explicit PortThread(std::shared_ptr<PortCore> port) : port_(std::move(port)) {}
    void Start();
    bool Terminated();
    void WaitForWake();
    // Write logged as direction; complete only when every byte went out and
    // the thread was not stopped meanwhile.
    // A framed packet's payload goes through the host's dump filter before
    // the log shows it, as a received one does.
    bool Write(const std::uint8_t* data, int n, int timeoutMs, const char* direction, bool framedPacket = false);

    virtual void Unblock() = 0;
    virtual void Step() = 0;

    std::shared_ptr<PortCore> port_;
    platform::StopSignal stop_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool wakePending_ = false;
    bool terminated_ = false;

private:
    void Execute();

    std::condition_variable endedCv_;
    bool ended_ = false;
    std::thread thread_;
};

class SendThread : public PortThread {
public:
    // State bits.
    static constexpr unsigned kQueued = 0x20;
    static constexpr unsigned kRunning = 0x01;
    static constexpr unsigned kAwaitAck = 0x04;
    static constexpr unsigned kAcked = 0x08;
    static constexpr unsigned kFailed = 0x02;
    static constexpr int kAttempts = 5;
    static constexpr auto kAckWait = std::chrono::milliseconds(300);

    static std::shared_ptr<SendThread> Create(std::shared_ptr<PortCore> port);

    // Puts data into the send buffer and wakes the thread; false when the
    // buffer refuses it.
    bool Queue(const void* data, int len, bool raw);
    // 1 acknowledged or idle, 0 queued or sending, -1 failed.
    int HostState();
    // A byte the receive thread found outside a packet: the ACK of the
    // packet in flight, or nothing.
    void OfferByte(std::uint8_t b);

private:
    explicit SendThread(std::shared_ptr<PortCore> port);
    void Unblock() override;
    void Step() override;
    void RawSend();
    void FramedCycle();
    int WriteTimeout(int n) const;

    std::unique_ptr<SendBuffer> buffer_;
    unsigned state_ = 0;   // guarded by lock_
};

class RecThread : public PortThread {
public:
    static constexpr int kGapMs = 150;

    static std::shared_ptr<RecThread> Create(std::shared_ptr<PortCore> port, std::shared_ptr<SendThread> sender);

    // Copies the waiting payload when it fits size and empties the slot;
    // its length, or 0 with the slot kept.
    int TakePayload(void* buf, int size);

private:
    RecThread(std::shared_ptr<PortCore> port, std::shared_ptr<SendThread> sender);
    void Unblock() override;
    void LogReceived(const RecBuffer::Read& next, int count, bool complete);
    void Step() override;
    void Answer(std::uint8_t byte);

    std::shared_ptr<SendThread> sender_;
    RecBuffer buffer_;
    std::uint8_t slot_[kPacketCapacity] = {};
    int slotLen_ = 0;   // guarded by lock_
};

}  // namespace portpack
