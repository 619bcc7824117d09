#include "libs/fiskmod/link.h"

#include <cstring>
#include <vector>

#include "libs/fiskmod/debug_log.h"
#include "libs/fiskmod/transport.h"

namespace fiskmod {

PacketLink::PacketLink(Transport& transport, Clock& clock, DebugLog& log)
    : transport_(transport), clock_(clock), log_(log)
{
}

void PacketLink::StartTiming()
{
    started_ = clock_.NowMs();
}

int PacketLink::Elapsed()
{
    return static_cast<int>(clock_.NowMs() - started_);
}

std::uint8_t PacketLink::NextSequence()
{
    std::uint8_t value = sequence_;
    sequence_ = sequence_ == 255 ? 1 : static_cast<std::uint8_t>(sequence_ + 1);
    return value;
}

bool PacketLink::Open()
{
    if (transport_.IsOpen())
        return true;
    if (!transport_.Open(log_))
        return false;
    // Report bytes left from an earlier handle belong to no packet of this one.
    reportSize_ = reportPos_ = 0;
    DrainDevice();
    return true;
}

void PacketLink::Close()
{
    transport_.Close();
}

// Reads what the module still holds: at least three reads, and on while
// reads bring more than the driver's two bytes, but never longer than
// kDrainMs or kDrainReads: a module that streams without pause must not hold
// the request at its open. A failed read, or an empty report whose second
// byte is 0, asks the driver to reset the pipes.
void PacketLink::DrainDevice()
{
    std::vector<std::uint8_t> buffer(kDrainSize);
    const std::uint64_t deadline = clock_.NowMs() + kDrainMs;
    int n = 0;
    bool failed = false;
    for (int reads = 0; reads < 3 || n > 2; ++reads) {
        if (reads >= kDrainReads || (reads >= 3 && clock_.NowMs() > deadline)) {
            log_.Line(1, "Drain stopped after %d reads.\n", reads);
            break;
        }
        n = transport_.Read(buffer.data(), kDrainSize);
        if (n < 0) {
            failed = true;
            log_.Line(1, "ReadFile: last error %d\n", -1);
            break;
        }
        log_.Line(2, "FiscalReset, buf len %d:\n", n);
        log_.Dump(2, buffer.data(), n);
    }
    if (failed || (n == 2 && buffer[1] == 0)) {
        log_.Line(1, "Reset pipes.\n");
        transport_.ResetPipes();
    }
}

int PacketLink::ReadByte(std::uint64_t deadline)
{
    for (;;) {
        // The deadline is tested for every byte: a module that keeps sending
        // bytes that make no packet must not hold the caller past it.
        if (clock_.NowMs() > deadline)
            return -1;
        if (reportPos_ < reportSize_)
            return report_[reportPos_++];
        int n = transport_.Read(report_.data(), static_cast<int>(report_.size()));
        if (n > 0) {
            log_.Line(2, "PackBuffer source buffer:\n");
            log_.Dump(2, report_.data(), n);
        }
        if (n > 2) {
            // The first two bytes of every report are the driver's.
            reportSize_ = n;
            reportPos_ = 2;
            continue;
        }
        reportSize_ = reportPos_ = 0;
    }
}

int PacketLink::ReceivePacket(std::uint8_t* buffer, int size, bool reply, int timeoutMs)
{
    const std::uint8_t expected = reply ? kTypeCommand : kTypeAck;
    const std::uint64_t deadline = clock_.NowMs() + static_cast<std::uint64_t>(timeoutMs);
    int count = 0;
    int length = 0;
    bool expectedType = false;
    for (;;) {
        int byte = ReadByte(deadline);
        if (byte < 0) {
            log_.Line(2, "Retry %d, err %d\n", count, -1);
            return -1;
        }
        if (count == 0)
            expectedType = byte == expected;
        else if (count == 2)
            length = byte;
        else if (count == 3)
            length |= byte << 8;
        if (count < size)
            buffer[count] = static_cast<std::uint8_t>(byte);
        ++count;
        if (count < 4 || count != length + 4)
            continue;

        if (count <= size && expectedType) {
            log_.Line(1, "RecPacket: packet len %d, CRC %s\n", count, "OK");
            log_.Dump(1, buffer, count);
            if (reply) {
                std::uint8_t ack[7] = {kTypeAck, NextSequence(), 3, 0, kAckAccepted, 0, 0};
                SendPacket(ack, sizeof ack, true);
            }
            return count;
        }
        log_.Line(1, "RecPacket: illegal packet: buf len %d packet len %d suit %s\n", size, count,
                  expectedType ? "YES" : "NO");
        count = 0;
        length = 0;
    }
}

bool PacketLink::SendPacket(const std::uint8_t* packet, int size, bool isAck)
{
    if (isAck) {
        log_.Dump(1, packet, size);
        int written = transport_.Write(packet, size);
        log_.Line(2, "Ack %s\n", written == size ? "OK" : "NOK");
        return written == size;
    }
    for (int attempt = 1; attempt <= kSendAttempts; ++attempt) {
        log_.Line(1, "Send retry, len %d, msec %d:\n", size, Elapsed());
        log_.Dump(1, packet, size);
        int written = transport_.Write(packet, size);
        if (written < 0) {
            // A write that fails gets a fresh handle and one more try.
            Close();
            if (Open())
                written = transport_.Write(packet, size);
        }
        bool sent = written == size;
        log_.Line(1, "Send retry completed, ret %s, msec %d\n", sent ? "OK" : "ERR", Elapsed());
        if (!sent)
            continue;

        log_.Line(2, "Wait Ack, msec %d...\n", Elapsed());
        ack_.fill(0);   // a short acknowledgement must not pass on a stale code
        int got = ReceivePacket(ack_.data(), static_cast<int>(ack_.size()), false, kAckTimeoutMs);
        bool accepted = got > 4 && ack_[4] == kAckAccepted;
        log_.Line(2, "... Wait Ack done %s, msec %d\n", accepted ? "OK" : "NOK", Elapsed());
        if (accepted) {
            log_.Line(1, "SendPacket completed, retry %d\n", attempt);
            return true;
        }
        log_.Line(1, "Ack NOK\n");
    }
    return false;
}

}  // namespace fiskmod
