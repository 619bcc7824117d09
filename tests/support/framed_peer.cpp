/*
 * A background thread reads the far end of the terminal, cuts the byte stream into packets by
 * their length byte and replies from that same thread. Test threads change the reply settings and
 * copy out the results under one mutex, and a condition variable wakes those waiting for a packet
 * count. The terminal must outlive the peer, whose thread uses it until the destructor has joined
 * it.
 */
#include "tests/support/framed_peer.h"

namespace tillant::testing {

namespace {

std::uint8_t Sum(const Bytes& b)
{
    std::uint8_t s = 0;
    for (auto x : b)
        s = static_cast<std::uint8_t>(s + x);
    return s;
}

}  // namespace

// The length byte counts what follows it, checksum included, so a payload may have at most 254
// bytes, or 253 with a sequence. The checksum brings the whole packet's sum to FF: payload 41
// gives AA 02 41, sum ED, checksum 12.
Bytes FramePacket(const Bytes& payload, std::optional<std::uint8_t> sequence)
{
    Bytes p{0xAA, static_cast<std::uint8_t>(payload.size() + (sequence ? 2 : 1))};
    if (sequence)
        p.push_back(*sequence);
    p.insert(p.end(), payload.begin(), payload.end());
    p.push_back(static_cast<std::uint8_t>(~Sum(p)));
    return p;
}

FramedPeer::FramedPeer(PtyHarness& pty, bool sequence) : pty_(pty), sequence_(sequence)
{
    thread_ = std::thread([this] { Run(); });
}

FramedPeer::~FramedPeer()
{
    {
        std::lock_guard l(lock_);
        stop_ = true;
    }
    // Joined with the lock released, as Run needs it to see the stop flag.
    thread_.join();
}

void FramedPeer::SetAcking(bool on)
{
    std::lock_guard l(lock_);
    acking_ = on;
}

void FramedPeer::SetAnswerer(Answerer answerer)
{
    std::lock_guard l(lock_);
    answerer_ = std::move(answerer);
}

std::vector<FramedPeer::Packet> FramedPeer::Packets()
{
    std::lock_guard l(lock_);
    return packets_;
}

Bytes FramedPeer::Stray()
{
    std::lock_guard l(lock_);
    return stray_;
}

bool FramedPeer::WaitForPackets(std::size_t n, std::chrono::milliseconds timeout)
{
    std::unique_lock l(lock_);
    return changed_.wait_for(l, timeout, [&] { return packets_.size() >= n; });
}

Bytes FramedPeer::PayloadOf(const Packet& p) const
{
    std::size_t head = sequence_ ? 3 : 2;
    if (p.bytes.size() < head + 1)
        return {};
    return Bytes(p.bytes.begin() + static_cast<std::ptrdiff_t>(head), p.bytes.end() - 1);
}

void FramedPeer::Run()
{
    Bytes pending;
    for (;;) {
        {
            std::lock_guard l(lock_);
            if (stop_)
                return;
        }
        // The short timeout bounds how long a stop request goes unseen.
        Bytes got = pty_.Read(512, 10ms);
        pending.insert(pending.end(), got.begin(), got.end());
        // Whole packets from the front; anything before a start byte is stray.
        for (;;) {
            std::size_t start = 0;
            while (start < pending.size() && pending[start] != 0xAA)
                ++start;
            if (start > 0) {
                std::lock_guard l(lock_);
                stray_.insert(stray_.end(), pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(start));
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(start));
            }
            // A packet takes two bytes more than its length byte says; an incomplete one stays in
            // pending for the next read.
            if (pending.size() < 2 || pending.size() < 2u + pending[1])
                break;
            std::size_t size = 2u + pending[1];
            Bytes packet(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(size));
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(size));
            Handle(packet);
        }
    }
}

void FramedPeer::Handle(const Bytes& bytes)
{
    Packet p{bytes, Sum(bytes) == 0xFF};
    bool acking;
    // Copied under the lock and called without it, so an answerer may itself call Packets or
    // SetAnswerer.
    Answerer answerer;
    {
        std::lock_guard l(lock_);
        packets_.push_back(p);
        acking = acking_;
        answerer = answerer_;
    }
    // Waiters wake before the reply is written, so a counted packet may not have its ACK yet.
    changed_.notify_all();
    if (!acking)
        return;
    if (!p.good) {
        pty_.Write({0xA5});
        return;
    }
    pty_.Write({0x5A});
    if (!answerer)
        return;
    if (auto answer = answerer(p)) {
        std::optional<std::uint8_t> seq;
        if (sequence_) {
            seq = nextSequence_;
            // After 255 the count goes on from 1; 0 serves only the first answer.
            if (++nextSequence_ == 0)
                nextSequence_ = 1;
        }
        pty_.Write(FramePacket(*answer, seq));
    }
}

}  // namespace tillant::testing
