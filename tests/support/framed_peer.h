#pragma once
// The far end of a framed packet port, played on a PtyHarness: it collects
// the packets the program sends, answers each good one with ACK (5A) and
// then, when the answer function gives one, with an answer packet - in that
// order, as the controllers do. A packet with a wrong checksum draws NAK
// (A5). Bytes outside packets are kept apart as stray bytes.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/pty_harness.h"

namespace tillant::testing {

// AA, length, [sequence], payload, checksum.
Bytes FramePacket(const Bytes& payload, std::optional<std::uint8_t> sequence = std::nullopt);

class FramedPeer {
public:
    struct Packet {
        Bytes bytes;      // the whole packet as it came
        bool good;        // checksum right
    };
    using Answerer = std::function<std::optional<Bytes>(const Packet&)>;

    // sequence: the program's packets carry a sequence byte, and answers
    // get one (counting from 0) too.
    FramedPeer(PtyHarness& pty, bool sequence);
    ~FramedPeer();
    FramedPeer(const FramedPeer&) = delete;
    FramedPeer& operator=(const FramedPeer&) = delete;

    // Off: the peer stays silent (no ACK, no NAK, no answer).
    void SetAcking(bool on);
    void SetAnswerer(Answerer answerer);

    std::vector<Packet> Packets();
    Bytes Stray();
    // Waits until at least n packets came; false on timeout.
    bool WaitForPackets(std::size_t n, std::chrono::milliseconds timeout);
    // The payload of a packet of this port's kind.
    Bytes PayloadOf(const Packet& p) const;

private:
    void Run();
    void Handle(const Bytes& packet);

    PtyHarness& pty_;
    const bool sequence_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool acking_ = true;
    Answerer answerer_;
    std::vector<Packet> packets_;
    Bytes stray_;
    std::uint8_t nextSequence_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace tillant::testing
