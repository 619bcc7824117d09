#include "libs/portpack/port.h"

#include <algorithm>

namespace portpack {

using platform::IoStatus;
using platform::PurgeWhat;
using platform::ReadTimeouts;

// ---- PortThread

PortThread::~PortThread()
{
    // Only a thread that outlived its stop limit still runs here, and it is
    // the one dropping the last reference.
    if (thread_.joinable())
        thread_.detach();
}

void PortThread::Start()
{
    thread_ = std::thread([self = shared_from_this()] { self->Execute(); });
}

void PortThread::Execute()
{
    while (!Terminated()) {
        try {
            Step();
        } catch (...) {
            // A failed step never ends the port's service.
        }
    }
    {
        std::lock_guard l(lock_);
        ended_ = true;
    }
    endedCv_.notify_all();
}

bool PortThread::Terminated()
{
    std::lock_guard l(lock_);
    return terminated_;
}

void PortThread::Wake()
{
    {
        std::lock_guard l(lock_);
        wakePending_ = true;
    }
    wake_.notify_all();
}

void PortThread::WaitForWake()
{
    std::unique_lock l(lock_);
    wake_.wait(l, [this] { return terminated_ || wakePending_; });
    wakePending_ = false;
}

bool PortThread::Stop()
{
    {
        std::lock_guard l(lock_);
        if (terminated_)
            return ended_;
        terminated_ = true;
    }
    Unblock();
    wake_.notify_all();
    if (std::this_thread::get_id() == thread_.get_id()) {
        // Closed from its own callback: it ends when the callback returns.
        thread_.detach();
        return false;
    }
    bool ended;
    {
        std::unique_lock l(lock_);
        ended = endedCv_.wait_for(l, kStopLimit, [this] { return ended_; });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended)
        thread_.join();
    else
        thread_.detach();
    return ended;
}

bool PortThread::Write(const std::uint8_t* data, int n, int timeoutMs, const char* direction, bool framedPacket)
{
    auto r = port_->serial->Write(data, static_cast<std::size_t>(n), timeoutMs, &stop_);
    bool complete = r.Complete() && !Terminated();
    const std::uint8_t* shown = data;
    std::uint8_t copy[kPacketCapacity];
    auto [filter, user] = port_->callbacks->LoadFilter();
    // Start, length, the sequence byte when the port has one, the payload and
    // the checksum, which would betray what the filter hid.
    const int skip = port_->noSequence ? 2 : 3;
    if (framedPacket && filter && n > skip + 1 && n <= kPacketCapacity) {
        std::copy(data, data + n, copy);
        if (filter(port_->index + 1, copy + skip, n - skip - 1, user) != 0) {
            copy[n - 1] = 0;
            shown = copy;
        }
    }
    port_->log->Transfer(direction, port_->index, n, static_cast<int>(r.count), complete ? 1 : 0, shown);
    return complete;
}

// ---- SendThread

std::shared_ptr<SendThread> SendThread::Create(std::shared_ptr<PortCore> port)
{
    std::shared_ptr<SendThread> t(new SendThread(std::move(port)));
    t->Start();
    return t;
}

SendThread::SendThread(std::shared_ptr<PortCore> port) : PortThread(std::move(port))
{
    if (port_->raw)
        buffer_ = std::make_unique<RingBuffer>();
    else
        buffer_ = std::make_unique<PacketBuffer>(port_->noSequence);
}

int SendThread::WriteTimeout(int n) const
{
    // A framed port allows 5 ms a byte and 100 ms more, and never waits
    // longer than 300 ms for a write; a raw port waits as long as it takes.
    if (port_->raw)
        return -1;
    return std::min(5 * n + 100, 300);
}

bool SendThread::Queue(const void* data, int len, bool raw)
{
    if (len < 0 || (data == nullptr && len > 0))
        return false;
    {
        // The put and the queued state go together, so a cycle that starts
        // in between cannot leave the state saying queued after it ended.
        std::lock_guard l(lock_);
        if (!buffer_->Put(data, len, raw))
            return false;
        if (!port_->raw)
            state_ = kQueued;
        wakePending_ = true;
    }
    wake_.notify_all();
    return true;
}

int SendThread::HostState()
{
    std::lock_guard l(lock_);
    if (state_ & (kQueued | kRunning))
        return 0;
    if (state_ & kFailed)
        return -1;
    return 1;
}

void SendThread::OfferByte(std::uint8_t b)
{
    {
        std::lock_guard l(lock_);
        if (b != kAck || !(state_ & kRunning) || !(state_ & kAwaitAck))
            return;
        state_ |= kAcked;
        wakePending_ = true;
    }
    wake_.notify_all();
}

void SendThread::Unblock()
{
    port_->serial->Purge(PurgeWhat::Output);
    stop_.Raise();
}

void SendThread::Step()
{
    WaitForWake();
    if (Terminated())
        return;
    if (port_->raw)
        RawSend();
    else
        FramedCycle();
    auto cb = port_->callbacks->Load();
    if (cb.sent)
        cb.sent(port_->index, cb.user);
}

void SendThread::RawSend()
{
    auto* ring = static_cast<RingBuffer*>(buffer_.get());
    while (!Terminated()) {
        int n = ring->Contiguous();
        if (n == 0)
            break;
        Write(ring->Data(), n, WriteTimeout(n), "Send");
        ring->Advance(n);   // written or not: a raw port does not repeat
    }
}

void SendThread::FramedCycle()
{
    {
        std::lock_guard l(lock_);
        if (buffer_->Used() == 0 || (state_ & kRunning))
            return;
    }
    std::lock_guard portLock(port_->lock);
    unsigned final = 0;
    try {
        {
            std::lock_guard l(lock_);
            state_ = kRunning;
        }
        int n = buffer_->Used();
        const std::uint8_t* data = buffer_->Data();
        if (buffer_->Raw()) {
            Write(data, n, WriteTimeout(n), "Send");
            final = 0;
        } else {
            bool acked = false;
            for (int attempt = 0; attempt < kAttempts && !acked; ++attempt) {
                {
                    std::lock_guard l(lock_);
                    if (terminated_ || !(state_ & kRunning))
                        break;
                }
                port_->serial->Purge(PurgeWhat::Input);
                {
                    std::lock_guard l(lock_);
                    state_ = kRunning | kAwaitAck;
                }
                if (Write(data, n, WriteTimeout(n), "Send", true)) {
                    std::unique_lock l(lock_);
                    wake_.wait_for(l, kAckWait, [this] { return terminated_ || (state_ & kAcked); });
                    acked = (state_ & kAcked) != 0;
                }
                std::lock_guard l(lock_);
                state_ &= ~kAwaitAck;
            }
            final = acked ? 0 : kFailed;
        }
    } catch (...) {
        final = kFailed;
    }
    std::lock_guard l(lock_);
    buffer_->Reset();
    state_ = final;
}

// ---- RecThread

std::shared_ptr<RecThread> RecThread::Create(std::shared_ptr<PortCore> port, std::shared_ptr<SendThread> sender)
{
    std::shared_ptr<RecThread> t(new RecThread(std::move(port), std::move(sender)));
    t->Start();
    return t;
}

RecThread::RecThread(std::shared_ptr<PortCore> port, std::shared_ptr<SendThread> sender)
    : PortThread(std::move(port)), sender_(std::move(sender)), buffer_(port_->noSequence)
{
}

int RecThread::TakePayload(void* buf, int size)
{
    std::lock_guard l(lock_);
    if (slotLen_ == 0 || slotLen_ > size || buf == nullptr)
        return 0;
    std::copy(slot_, slot_ + slotLen_, static_cast<std::uint8_t*>(buf));
    int len = slotLen_;
    slotLen_ = 0;
    return len;
}

void RecThread::Unblock()
{
    port_->serial->Purge(PurgeWhat::Input);
    stop_.Raise();
}

void RecThread::Answer(std::uint8_t byte)
{
    auto r = port_->serial->Write(&byte, 1, 105, &stop_);
    port_->log->Transfer("Send Ack", port_->index, 1, static_cast<int>(r.count), 0, &byte);
}

void RecThread::LogReceived(const RecBuffer::Read& next, int count, bool complete)
{
    const std::uint8_t* shown = next.into;
    std::uint8_t copy[kPacketCapacity];
    auto [filter, user] = port_->callbacks->LoadFilter();
    // The body of a packet (after start and length byte): the host may hide
    // parts of its payload, and then the checksum, which would betray them.
    if (filter && buffer_.Count() >= 2 && count > 0 && count <= kPacketCapacity) {
        std::copy(next.into, next.into + count, copy);
        const int skip = port_->noSequence ? 0 : 1;
        const int payload = std::min(count, next.count - 1) - skip;
        if (payload > 0 && filter(port_->index + 1, copy + skip, payload, user) != 0) {
            if (count == next.count)
                copy[count - 1] = 0;
            shown = copy;
        }
    }
    port_->log->Transfer("Rec", port_->index, next.count, count, complete ? 1 : 0, shown);
}

void RecThread::Step()
{
    auto next = buffer_.NextRead();
    if (next.count <= 0) {
        buffer_.Reset();
        return;
    }
    // The first byte of a packet may take as long as it likes; after it, a
    // gap of more than 150 ms between two bytes drops the packet.
    ReadTimeouts limits;
    if (next.gapLimited)
        limits = ReadTimeouts{kGapMs, kGapMs, -1};
    auto r = port_->serial->Read(next.into, static_cast<std::size_t>(next.count), limits, &stop_);
    bool complete = r.Complete() && !Terminated();
    LogReceived(next, static_cast<int>(r.count), complete);
    if (!complete) {
        buffer_.Reset();
        if (r.status == IoStatus::Error) {
            // A failing or hung-up device answers at once; do not spin on it.
            std::unique_lock l(lock_);
            wake_.wait_for(l, std::chrono::milliseconds(100), [this] { return terminated_; });
        }
        return;
    }
    switch (buffer_.Accept(next.count)) {
    case RecBuffer::NotPacket:
        sender_->OfferByte(buffer_.LastByte());
        break;
    case RecBuffer::Collecting:
        break;
    case RecBuffer::Complete: {
        Answer(kAck);
        {
            std::lock_guard l(lock_);
            slotLen_ = buffer_.TakePayload(slot_);
        }
        auto cb = port_->callbacks->Load();
        if (cb.received) {
            std::lock_guard portLock(port_->lock);
            cb.received(port_->index + 1, cb.user);
        }
        break;
    }
    case RecBuffer::ChecksumError:
        Answer(kNak);
        break;
    }
}

}  // namespace portpack
