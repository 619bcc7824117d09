#pragma once
// A simulated USB fiscal memory module. It takes the packets the library
// writes, acknowledges or refuses them, answers from a small model of the
// module's memory (serial number, the current fiscal record, stored Z
// records, EEPROM, blocks) and serves its answers as 64-byte reports whose
// first two bytes are the driver's. Faults are switched on per test: a
// missing device, refused or failed writes, a silent module, scripted or
// stray replies, stale data at open.
//
// Time is virtual: a read that finds nothing to deliver advances the
// module's clock by one poll interval, so deadlines pass without waiting.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "libs/fiskmod/transport.h"

namespace fiskmod::sim {

using Bytes = std::vector<std::uint8_t>;

class VirtualClock final : public Clock {
public:
    std::uint64_t NowMs() override { return now_; }
    void Advance(std::uint64_t ms) { now_ += ms; }
    void Set(std::uint64_t ms) { now_ = ms; }

private:
    std::uint64_t now_ = 0;
};

// Byte the module puts in place of 'Z' when a command fails; the device
// status follows it.
constexpr std::uint8_t kFailure = 0xA5;

// A whole packet: type, sequence, length, code, payload, two zero bytes.
Bytes MakePacket(std::uint8_t type, std::uint8_t sequence, std::uint8_t code, const Bytes& payload);

class SimulatedModule {
public:
    SimulatedModule();

    // --- the module's memory ---
    std::string serial = "LV0100042";
    std::string version = "FM 2.04";
    bool jumper = false;                 // service jumper fitted
    Bytes x;                             // current fiscal record; empty: never written
    std::vector<Bytes> z;                // stored Z records, number 1 first
    std::size_t xCapacity = 4096;
    std::size_t zCapacity = 1800;
    Bytes eeprom;                        // 256 blocks of 8 bytes
    std::vector<std::uint16_t> testFaults;   // addresses TEST reports; none: 'Z'

    // --- behaviour ---
    bool present = true;                 // a module is plugged in
    bool silent = false;                 // neither acknowledges nor answers
    bool acknowledgeOnly = false;        // acknowledges, never answers
    int refuseNext = 0;                  // commands refused with 0xA5
    int failNextWrites = 0;              // host writes that fail outright
    int replyDelayMs = 0;                // an answer becomes readable this late
    std::uint8_t header[2] = {0x31, 0x60};   // the driver's two bytes of a report
    int reportSize = 64;
    // Commands (by command byte) answered with a failure, as many times as
    // counted: 0x07 fails the writes of the current record.
    std::map<std::uint8_t, int> failCommand;
    // Fails the write of the current record that follows a stored Z record.
    bool failWriteXAfterZ = false;
    // Cuts the record of the answer to the current-record read to this many
    // bytes (0: whole).
    std::size_t truncateXReply = 0;
    // Raw packets sent in place of the model's answer to the next commands,
    // one list per command (acknowledged first).
    std::deque<std::vector<Bytes>> scriptedReplies;

    // --- what happened ---
    std::vector<Bytes> received;         // every packet the host wrote
    int opens = 0;
    int closes = 0;
    int pipeResets = 0;
    int reportsRead = 0;

    VirtualClock& Clock() { return clock_; }

    // The command packets (type 0x3C) and acknowledgements (0xC3) received.
    std::vector<Bytes> Commands() const;
    std::vector<Bytes> Acknowledgements() const;

    // Bytes the module holds when the device opens, for the drain to remove.
    void QueueStale(const Bytes& bytes);

    // --- host side, used by the transports ---
    void HostOpened();
    int HostWrite(const std::uint8_t* data, int size);
    int HostRead(std::uint8_t* buffer, int size);

    // The payload the model answers a command with.
    Bytes Answer(std::uint8_t code, const Bytes& payload);

    // Real-time use (the simulator program): no virtual clock advance.
    void SetRealTime(bool realTime) { realTime_ = realTime; }

    // Memory to and from a file, so that a demo keeps its fiscal state.
    bool Save(const std::string& path) const;
    bool Load(const std::string& path);

private:
    struct Outgoing {
        std::uint64_t readyAt;
        Bytes bytes;
    };
    void Queue(const Bytes& bytes, std::uint64_t readyAt);

    VirtualClock clock_;
    bool realTime_ = false;
    bool lastWasZ_ = false;
    std::uint8_t sequence_ = 0;
    std::deque<Outgoing> outgoing_;
};

// A day record as the module stores it (the 0xBE mark, then the record with
// each byte's nibbles exchanged, as the cash desk's hex text arrives): a
// closed day with Z number zNumber, document counter and date. For memories
// that already hold Z records (fiskmod-sim --z-records).
Bytes StoredDayRecord(unsigned zNumber, std::int32_t counter, int day, int month, int year);
// The record of a freshly initialised module: every field zero.
Bytes InitialisedRecord();

// The module behind the library's transport interface.
class SimulatedTransport final : public Transport {
public:
    explicit SimulatedTransport(SimulatedModule& module) : module_(module) {}

    bool Open(DebugLog& log) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    int Read(std::uint8_t* buffer, int size) override;
    int Write(const std::uint8_t* data, int size) override;
    bool ResetPipes() override;

private:
    SimulatedModule& module_;
    bool open_ = false;
};

}  // namespace fiskmod::sim
