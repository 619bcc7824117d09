/*
 * Builds outgoing packets, queues raw bytes and parses what arrives. The send buffers lock each
 * change because the host puts while the send thread reads; RecBuffer has no lock and belongs to
 * one thread. A receiver repeats NextRead, the read itself and Accept until a packet is complete,
 * then calls TakePayload, which also readies the buffer for the next packet.
 */
#include "libs/portpack/packet.h"

#include <algorithm>
#include <cstring>

namespace portpack {

// For AA 04 41 42 43 the sum is 174 hex, cut to 74, and its complement is 8B. Adding 8B to 74
// gives FF, the value Accept tests for.
std::uint8_t Checksum(const std::uint8_t* bytes, std::size_t n)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return static_cast<std::uint8_t>(~sum);
}

std::vector<std::uint8_t> Frame(const std::vector<std::uint8_t>& payload, std::optional<std::uint8_t> sequence)
{
    // The length byte covers the checksum and, if present, the sequence byte: three payload bytes
    // with a sequence give 5.
    std::vector<std::uint8_t> p{kStartByte, static_cast<std::uint8_t>(payload.size() + (sequence ? 2 : 1))};
    if (sequence)
        p.push_back(*sequence);
    p.insert(p.end(), payload.begin(), payload.end());
    p.push_back(Checksum(p.data(), p.size()));
    return p;
}

bool SendBuffer::Raw()
{
    std::lock_guard l(lock_);
    return raw_;
}

// ---- RingBuffer

bool RingBuffer::Put(const void* data, int n, bool raw)
{
    std::lock_guard l(lock_);
    // Adding the capacity keeps the difference positive after a wrap: write 10 and read 16380 give
    // 14.
    int used = (write_ - read_ + kCapacity) % kCapacity;
    // One byte always stays free, so a full buffer never looks empty.
    if (n < 0 || kCapacity - used <= n)
        return false;
    auto* in = static_cast<const std::uint8_t*>(data);
    // A block that passes the end is split: 10 bytes at position 16380 put 4 at the end and 6 at
    // the front.
    int first = std::min(n, kCapacity - write_);
    if (first > 0)
        std::memcpy(area_ + write_, in, static_cast<std::size_t>(first));
    if (n > first)
        std::memcpy(area_, in + first, static_cast<std::size_t>(n - first));
    write_ = (write_ + n) % kCapacity;
    raw_ = raw;
    return true;
}

void RingBuffer::Reset()
{
    std::lock_guard l(lock_);
    read_ = write_ = 0;
}

int RingBuffer::Used()
{
    std::lock_guard l(lock_);
    return (write_ - read_ + kCapacity) % kCapacity;
}

const std::uint8_t* RingBuffer::Data()
{
    std::lock_guard l(lock_);
    // The pointer outlives the lock, which works because Put writes only to free bytes and the
    // reader alone advances.
    return area_ + read_;
}

int RingBuffer::Contiguous()
{
    std::lock_guard l(lock_);
    // Wrapped data comes in two pieces: the one up to the end of the area first, then, after
    // Advance, the one from 0.
    return (write_ >= read_ ? write_ : kCapacity) - read_;
}

void RingBuffer::Advance(int k)
{
    std::lock_guard l(lock_);
    // k must not exceed Contiguous(), so read_ can reach the capacity exactly but never pass it.
    read_ += k;
    if (read_ >= kCapacity)
        read_ = 0;
}

// ---- PacketBuffer

bool PacketBuffer::Put(const void* data, int n, bool raw)
{
    std::lock_guard l(lock_);
    // The raw form is held to the framed limit too, though it has no header.
    if (payload_ != 0 || n <= 0 || Overhead() + n >= kPacketCapacity)
        return false;
    raw_ = raw;
    // A nonzero payload_ is what marks the buffer as full, which is why an empty put is refused
    // above. With a sequence byte the largest payload is 251.
    payload_ = n;
    if (raw) {
        std::memcpy(area_, data, static_cast<std::size_t>(n));
        return true;
    }
    int at = 0;
    area_[at++] = kStartByte;
    area_[at++] = static_cast<std::uint8_t>(n + Overhead() - 2);
    if (!noSequence_) {
        area_[at++] = sequence_;
        if (++sequence_ == 0)
            sequence_ = 1;   // 0 marks only the first packet of a port
    }
    std::memcpy(area_ + at, data, static_cast<std::size_t>(n));
    at += n;
    area_[at] = Checksum(area_, static_cast<std::size_t>(at));
    return true;
}

void PacketBuffer::Reset()
{
    std::lock_guard l(lock_);
    // The sequence counter is left alone, so numbering continues with the next packet.
    payload_ = 0;
}

int PacketBuffer::Used()
{
    std::lock_guard l(lock_);
    if (payload_ == 0)
        return 0;
    return raw_ ? payload_ : Overhead() + payload_;
}

const std::uint8_t* PacketBuffer::Data()
{
    return area_;
}

// ---- RecBuffer

RecBuffer::Read RecBuffer::NextRead()
{
    // count_ doubles as the state: 0 expects the start byte, 1 the length, 2 the whole body in one
    // read.
    if (count_ == 0)
        return {1, area_, false};
    if (count_ == 1)
        return {1, area_ + 1, true};
    return {area_[1], area_ + count_, true};
}

RecBuffer::Result RecBuffer::Accept(int k)
{
    if (count_ == 0) {
        // Kept because a lone answer byte is no packet; the receive thread offers it to the
        // sender.
        last_ = area_[0];
        if (area_[0] != kStartByte)
            return NotPacket;
        count_ = 1;
        return Collecting;
    }
    if (count_ == 1) {
        last_ = area_[1];
        // The length must leave room for start and length byte in the area.
        if (area_[1] == 0 || area_[1] > kPacketCapacity - 2) {
            count_ = 0;
            return NotPacket;
        }
        count_ = 2;
        return Collecting;
    }
    // k must be the full count from NextRead, so the sum covers the packet to its end.
    count_ += k;
    std::uint8_t sum = 0;
    for (int i = 0; i < count_; ++i)
        sum = static_cast<std::uint8_t>(sum + area_[i]);
    if (sum == 0xFF)
        return Complete;
    count_ = 0;
    return ChecksumError;
}

int RecBuffer::TakePayload(std::uint8_t* out)
{
    int skip = noSequence_ ? 0 : 1;
    // Start, length and checksum take 3 bytes, the sequence one more: a packet of 7 bytes holds 3
    // of payload. A body too short for its sequence byte gives a negative length and returns 0.
    int len = count_ - 1 - 2 - skip;
    count_ = 0;
    if (len <= 0)
        return 0;
    std::memcpy(out, area_ + 2 + skip, static_cast<std::size_t>(len));
    return len;
}

}  // namespace portpack
