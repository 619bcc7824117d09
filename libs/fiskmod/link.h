#pragma once
// Packets to and from the module: sequence numbers, the acknowledgement
// handshake with its retries, byte-wise receipt from 64-byte reports under a
// deadline, and the drain of stale data when the device opens.
//
// A packet: type (0x3C command or reply, 0xC3 acknowledgement), sequence
// number, 16-bit length of what follows the first four bytes, code, payload,
// two checksum bytes written as zero and not checked on receipt.
#include <array>
#include <cstdint>

namespace fiskmod {

class Clock;
class DebugLog;
class Transport;

constexpr std::uint8_t kTypeCommand = 0x3C;
constexpr std::uint8_t kTypeAck = 0xC3;
constexpr std::uint8_t kAckAccepted = 'Z';
constexpr std::uint8_t kAckRefused = 0xA5;
constexpr int kAckTimeoutMs = 500;
constexpr int kSendAttempts = 3;
constexpr int kDrainSize = 4096;
constexpr int kDrainMs = 500;
constexpr int kDrainReads = 64;

class PacketLink {
public:
    PacketLink(Transport& transport, Clock& clock, DebugLog& log);

    // Opens the device when it is closed and drains what it still holds.
    bool Open();
    void Close();

    // The sequence number for the next packet built; 0 only for the first,
    // then 1..255 round.
    std::uint8_t NextSequence();

    // Writes a packet. A command is written up to three times until the
    // module acknowledges it with 'Z'; an acknowledgement is written once.
    bool SendPacket(const std::uint8_t* packet, int size, bool isAck);

    // Takes bytes until a whole packet of the expected type that fits the
    // buffer has arrived, or the time-out has passed. A reply is
    // acknowledged. Returns the packet's size, or -1 at the deadline.
    int ReceivePacket(std::uint8_t* buffer, int size, bool reply, int timeoutMs);

    // Milliseconds since the current request began, for the debug log.
    void StartTiming();
    int Elapsed();

private:
    int ReadByte(std::uint64_t deadline);
    void DrainDevice();

    Transport& transport_;
    Clock& clock_;
    DebugLog& log_;
    std::uint8_t sequence_ = 0;
    std::uint64_t started_ = 0;
    std::array<std::uint8_t, 64> report_{};
    int reportSize_ = 0;
    int reportPos_ = 0;
    std::array<std::uint8_t, 10> ack_{};
};

}  // namespace fiskmod
