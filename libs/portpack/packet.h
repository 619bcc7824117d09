#pragma once
// Packet format and the buffers that build, hold and parse packets.
//
//   AA  L  [seq]  payload...  checksum
//
// L counts the bytes after it (sequence byte, payload, checksum); the
// checksum is the complement of the 8-bit sum of every byte before it, so
// the sum of a whole good packet is FF. The peer answers 5A (accepted) or
// A5 (checksum wrong), each alone and unframed.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace portpack {

constexpr std::uint8_t kStartByte = 0xAA;
constexpr std::uint8_t kAck = 0x5A;
constexpr std::uint8_t kNak = 0xA5;
constexpr int kPacketCapacity = 256;

// Complement of the 8-bit sum of bytes.
std::uint8_t Checksum(const std::uint8_t* bytes, std::size_t n);

// A whole packet around payload, with the sequence byte when given. For the
// far ends that play the controller; the driver builds its packets in
// PacketBuffer.
std::vector<std::uint8_t> Frame(const std::vector<std::uint8_t>& payload,
                                std::optional<std::uint8_t> sequence = std::nullopt);

// What the send thread writes from: a framed port's PacketBuffer or a raw
// port's RingBuffer. Every operation takes the buffer's own lock.
class SendBuffer {
public:
    virtual ~SendBuffer() = default;
    // raw: the bytes go out as they are. False when refused; a refused put
    // changes nothing.
    virtual bool Put(const void* data, int n, bool raw) = 0;
    virtual void Reset() = 0;
    // Bytes ready to be written, and where they begin.
    virtual int Used() = 0;
    virtual const std::uint8_t* Data() = 0;
    bool Raw();

protected:
    std::mutex lock_;
    bool raw_ = false;
};

// A raw port's queue: the host puts, the send thread writes the contiguous
// piece at the read position and advances past it.
class RingBuffer : public SendBuffer {
public:
    static constexpr int kCapacity = 16384;
    bool Put(const void* data, int n, bool raw) override;
    void Reset() override;
    int Used() override;
    const std::uint8_t* Data() override;
    int Contiguous();
    void Advance(int k);

private:
    std::uint8_t area_[kCapacity] = {};
    int read_ = 0;
    int write_ = 0;
};

// A framed port's one packet in flight. It stays full from Put until the
// send cycle ends and Reset is called; every Put meanwhile is refused.
// The sequence counter starts at 0 and, after the first packet, runs 1..255
// and again from 1.
class PacketBuffer : public SendBuffer {
public:
    explicit PacketBuffer(bool noSequence) : noSequence_(noSequence) {}
    bool Put(const void* data, int n, bool raw) override;
    void Reset() override;
    int Used() override;
    const std::uint8_t* Data() override;
    int Overhead() const { return noSequence_ ? 3 : 4; }

private:
    std::uint8_t area_[kPacketCapacity] = {};
    int payload_ = 0;
    std::uint8_t sequence_ = 0;
    const bool noSequence_;
};

// The receive side of a framed port: asks for the next read, judges the
// bytes that came and hands out the payload of a good packet.
class RecBuffer {
public:
    enum Result { NotPacket = 0, Collecting = 1, Complete = 2, ChecksumError = 3 };
    struct Read {
        int count;            // bytes to read
        std::uint8_t* into;
        bool gapLimited;      // false: wait without limit for the first byte of a packet
    };

    explicit RecBuffer(bool noSequence) : noSequence_(noSequence) {}
    Read NextRead();
    // After all bytes of NextRead arrived.
    Result Accept(int k);
    // After Complete: copies the payload into out (room for 256 bytes) and
    // returns its length, 0 for an empty one.
    int TakePayload(std::uint8_t* out);
    void Reset() { count_ = 0; }
    int Count() const { return count_; }
    // The byte judged last when Accept answered NotPacket.
    std::uint8_t LastByte() const { return last_; }

private:
    std::uint8_t area_[kPacketCapacity] = {};
    int count_ = 0;
    std::uint8_t last_ = 0;
    const bool noSequence_;
};

}  // namespace portpack
