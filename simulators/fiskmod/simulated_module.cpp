/*
 * Stands in for the fiscal memory module, keeping its records, serial number and EEPROM in memory.
 * HostWrite takes a command packet, queues an acknowledgement, has Answer carry the command out
 * and queues the reply; HostRead hands the queue back in reports. Unless real time is set, reads
 * move a simulated clock on, so reply delays pass without waiting. SimulatedTransport puts the
 * module behind open, close, read and write calls, and public fields inject faults along the way.
 */
#include "simulators/fiskmod/simulated_module.h"

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <fstream>

#include "libs/fiskmod/debug_log.h"

namespace fiskmod::sim {
namespace {

constexpr std::uint8_t kCommand = 0x3C;
constexpr std::uint8_t kAck = 0xC3;
constexpr std::uint64_t kPollMs = 10;
constexpr std::uint64_t kFrameMs = 1;
constexpr std::uint8_t kJunk = 0xEE;
constexpr std::size_t kEepromBlock = 8;

// Reads width bytes from at, low byte first: 0x34 0x12 gives 0x1234. Bytes past the end count as
// zero, so a short payload needs no check before the call.
unsigned Number(const Bytes& payload, std::size_t at, int width)
{
    unsigned value = 0;
    for (int i = 0; i < width && at + static_cast<std::size_t>(i) < payload.size(); ++i)
        value |= static_cast<unsigned>(payload[at + static_cast<std::size_t>(i)]) << (8 * i);
    return value;
}

void Put16(Bytes& out, unsigned value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

Bytes Failed(std::uint8_t deviceStatus)
{
    return {kFailure, deviceStatus};
}

std::string ToHex(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Expects pairs of hex digits in either case, as ToHex writes them: "3C" gives 3 << 4 | 12, 0x3C.
// A single digit left at the end is dropped.
Bytes FromHex(const std::string& text)
{
    Bytes bytes;
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(digit(text[i]) << 4 | digit(text[i + 1])));
    return bytes;
}

}  // namespace

// The packet is type, sequence, length (low byte first), code, payload and two zero bytes. The
// length counts the code, the payload and those two bytes, so the whole packet is length + 4: a
// payload of 2 gives length 5 and 9 bytes.
Bytes MakePacket(std::uint8_t type, std::uint8_t sequence, std::uint8_t code, const Bytes& payload)
{
    std::size_t length = payload.size() + 3;
    // Sized once and filled in place: GCC 12 misreads an insert behind a
    // short initial list as a write out of bounds.
    Bytes packet(5 + payload.size() + 2, 0);
    const std::uint8_t head[] = {type, sequence, static_cast<std::uint8_t>(length),
                                 static_cast<std::uint8_t>(length >> 8), code};
    std::copy(std::begin(head), std::end(head), packet.begin());
    std::copy(payload.begin(), payload.end(), packet.begin() + 5);
    return packet;
}

SimulatedModule::SimulatedModule() : eeprom(256 * kEepromBlock, 0xFF) {}

std::vector<Bytes> SimulatedModule::Commands() const
{
    std::vector<Bytes> out;
    std::copy_if(received.begin(), received.end(), std::back_inserter(out),
                 [](const Bytes& p) { return !p.empty() && p[0] == kCommand; });
    return out;
}

std::vector<Bytes> SimulatedModule::Acknowledgements() const
{
    std::vector<Bytes> out;
    std::copy_if(received.begin(), received.end(), std::back_inserter(out),
                 [](const Bytes& p) { return !p.empty() && p[0] == kAck; });
    return out;
}

// Entries leave in the order they were queued. One that is not ready holds back those behind it,
// since HostRead looks only at the front.
void SimulatedModule::Queue(const Bytes& bytes, std::uint64_t readyAt)
{
    outgoing_.push_back({readyAt, bytes});
}

// Ready time 0 makes the bytes readable as soon as they reach the front, like a leftover from an
// earlier exchange.
void SimulatedModule::QueueStale(const Bytes& bytes)
{
    Queue(bytes, 0);
}

void SimulatedModule::HostOpened()
{
    ++opens;
}

// The return value is the size whatever becomes of the packet; a refusal shows only in what is
// read afterwards. Each packet is recorded before it is judged, so ignored ones and the host's own
// acknowledgements can be inspected too.
int SimulatedModule::HostWrite(const std::uint8_t* data, int size)
{
    Bytes packet(data, data + size);
    received.push_back(packet);
    if (size < 5 || packet[0] != kCommand || silent)
        return size;

    const std::uint64_t now = clock_.NowMs();
    // A refused command is not carried out and gets no reply after the failed acknowledgement.
    if (refuseNext > 0) {
        --refuseNext;
        Queue(MakePacket(kAck, sequence_++, kFailure, Bytes{0}), now);
        return size;
    }
    Queue(MakePacket(kAck, sequence_++, 'Z', {}), now);
    if (acknowledgeOnly)
        return size;

    const std::uint64_t ready = now + static_cast<std::uint64_t>(replyDelayMs);
    // A script entry takes the place of Answer, so the memory stays unchanged. Its packets are
    // sent raw and may be malformed; an empty entry leaves the acknowledgement alone.
    if (!scriptedReplies.empty()) {
        for (const Bytes& raw : scriptedReplies.front())
            Queue(raw, ready);
        scriptedReplies.pop_front();
        return size;
    }
    // Bytes after the stated length are padding and are left out. Length 5 gives total 9 and end
    // 7, so the payload is bytes 5 and 6; a total under 7 gives an empty payload.
    std::size_t total = std::min<std::size_t>(packet.size(), Number(packet, 2, 2) + 4);
    std::size_t end = total >= 7 ? total - 2 : 5;
    Bytes payload(packet.begin() + 5, packet.begin() + static_cast<std::ptrdiff_t>(end));
    // The command takes effect now, at the write; replyDelayMs holds back only the reply.
    Queue(MakePacket(kCommand, sequence_++, packet[4], Answer(packet[4], payload)), ready);
    return size;
}

int SimulatedModule::HostRead(std::uint8_t* buffer, int size)
{
    ++reportsRead;
    if (size < 2)
        return 0;
    buffer[0] = header[0];
    buffer[1] = header[1];
    int limit = std::min(size, reportSize);
    int n = 2;
    const std::uint64_t now = clock_.NowMs();
    // A report takes as much of the queue as fits, so it may join packets or split one. With a
    // limit of 8 there is room for 6 bytes after the header, and a 20-byte packet spreads over
    // four reports. With realTime_ set, ready times are not looked at.
    while (n < limit && !outgoing_.empty() && (realTime_ || outgoing_.front().readyAt <= now)) {
        Bytes& front = outgoing_.front().bytes;
        std::size_t take = std::min(front.size(), static_cast<std::size_t>(limit - n));
        std::copy_n(front.begin(), take, buffer + n);
        front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(take));
        n += static_cast<int>(take);
        if (front.empty())
            outgoing_.pop_front();
    }
    // Junk fills only reports that would otherwise be empty, so real replies still get through
    // intact.
    if (n == 2 && babbling) {
        std::fill(buffer + n, buffer + limit, kJunk);
        n = limit;
    }
    // An empty read costs 10 ms and one with data 1 ms. With a delay of 100 and a write at time 0,
    // the first read takes the acknowledgement, ten empty reads bring the clock to 101 and the
    // twelfth gets the reply, if the acknowledgement fits one report and nothing else moves the
    // clock.
    if (!realTime_)
        clock_.Advance(n == 2 ? kPollMs : kFrameMs);
    return n;
}

// Builds a 479-byte record with its numbers low byte first, then stores it behind a 0xBE byte with
// the two halves of each byte swapped. Z number 18 is 0x12 and is stored as 0x21; the year 2026,
// 0x07EA, becomes 0xAE 0x70.
Bytes StoredDayRecord(unsigned zNumber, std::int32_t counter, int day, int month, int year)
{
    Bytes record(479, 0);
    record[0] = 17;
    record[2] = static_cast<std::uint8_t>(zNumber);
    record[3] = static_cast<std::uint8_t>(zNumber >> 8);
    for (int i = 0; i < 4; ++i)
        record[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(counter) >> (8 * i));
    record[8] = static_cast<std::uint8_t>(day);
    record[9] = static_cast<std::uint8_t>(month);
    record[10] = static_cast<std::uint8_t>(year);
    record[11] = static_cast<std::uint8_t>(year >> 8);
    Bytes stored{0xBE};
    for (std::uint8_t b : record)
        stored.push_back(static_cast<std::uint8_t>(b << 4 | b >> 4));
    return stored;
}

// Has the 480 bytes of a StoredDayRecord. Zero bytes are the same with their halves swapped, so
// this is the stored form of an all-zero record.
Bytes InitialisedRecord()
{
    Bytes stored(480, 0);
    stored[0] = 0xBE;
    return stored;
}

// Carries out one command and returns the payload of its reply. Injected failures are tested
// first, so a command that fails that way leaves the records and the EEPROM as they were.
Bytes SimulatedModule::Answer(std::uint8_t code, const Bytes& p)
{
    Bytes out;
    auto failing = failCommand.find(code);
    if (failing != failCommand.end() && failing->second > 0) {
        --failing->second;
        return Failed(0);
    }
    // Fails a write of the current record only when the last command to get this far was a stored
    // Z record; any other command in between clears the mark.
    if (code == 0x07 && failWriteXAfterZ && lastWasZ_) {
        lastWasZ_ = false;
        return Failed(0);
    }
    lastWasZ_ = false;
    switch (code) {
    case 0x00:   // serial number
        out.assign(serial.begin(), serial.end());
        out.push_back(0);
        return out;
    case 0x01:   // Z records stored
        Put16(out, static_cast<unsigned>(z.size()));
        return out;
    case 0x02:   // Z records that still fit
        // z can be filled past zCapacity from outside this command, and the min keeps the unsigned
        // difference from wrapping round.
        Put16(out, static_cast<unsigned>(zCapacity - std::min(zCapacity, z.size())));
        return out;
    case 0x03: {   // one Z record; 0 asks for the last
        if (p.size() < 2)
            return Failed(1);
        unsigned number = Number(p, 0, 2);
        if (number == 0)
            number = static_cast<unsigned>(z.size());
        // Numbers start at 1. With no records stored, a request for the last one is still 0 here
        // and fails.
        if (number < 1 || number > z.size())
            return Failed(0);
        out.push_back('Z');
        Put16(out, number);
        out.insert(out.end(), z[number - 1].begin(), z[number - 1].end());
        return out;
    }
    case 0x04:   // current fiscal record; erased memory when never written
        if (x.empty()) {
            out.assign(17, 0xFF);
        } else {
            // The 1 added is for the byte ahead of the record proper: truncateXReply at 100 sends
            // 101 bytes of a 480-byte x, with 'Z' in front of them.
            const std::size_t n = truncateXReply > 0 && x.size() > truncateXReply + 1 ? truncateXReply + 1 : x.size();
            out.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
            out.insert(out.begin(), 1, 0);
        }
        out[0] = 'Z';
        return out;
    case 0x05: {   // EEPROM blocks
        unsigned first = Number(p, 0, 1);
        // Without a second byte one block is read. Blocks past the end are left out, so first 255
        // with count 2 gives only the last 8 bytes of a 2048-byte EEPROM.
        unsigned count = p.size() > 1 ? Number(p, 1, 1) : 1;
        out.push_back(static_cast<std::uint8_t>(first));
        out.push_back('Z');
        for (std::size_t i = first * kEepromBlock; i < std::min(eeprom.size(), (first + count) * kEepromBlock); ++i)
            out.push_back(eeprom[i]);
        return out;
    }
    case 0x06: {   // serial number, once, with the jumper fitted
        if (!jumper)
            return Failed(0);
        if (!serial.empty())
            return Failed(1);
        if (p.size() != 32)
            return Failed(2);
        // The text ends at the first zero byte, or takes all 32 when there is none.
        serial.assign(p.begin(), std::find(p.begin(), p.end(), 0));
        return {'Z'};
    }
    case 0x07: {   // current fiscal record
        if (p.empty() || p[0] != 0)
            return Failed(1);
        if (p.size() - 1 > xCapacity)
            return Failed(0);
        // The leading zero is not kept; a read puts 'Z' in its place.
        x.assign(p.begin() + 1, p.end());
        return {'Z'};
    }
    case 0x08: {   // EEPROM blocks, no answer fields
        std::size_t at = Number(p, 0, 1) * kEepromBlock;
        // Data may run on over several blocks; what would pass the end of the EEPROM is dropped.
        for (std::size_t i = 1; i < p.size() && at < eeprom.size(); ++i)
            eeprom[at++] = p[i];
        return {};
    }
    case 0x09:   // a new Z record
        if (p.empty())
            return Failed(0);
        if (z.size() >= zCapacity)
            return Failed(2);
        // The payload is kept whole, unlike the current record, which loses its first byte.
        z.push_back(p);
        lastWasZ_ = true;
        return {'Z'};
    case 0x0A:
        out.assign(version.begin(), version.end());
        out.push_back(0);
        return out;
    case 0x0B:   // initialisation wipes the records
        if (!jumper)
            return Failed(0);
        // The serial number and the EEPROM outlive the initialisation.
        x.clear();
        z.clear();
        return {'Z'};
    case 0x0C:   // fiscal blocks: kept nowhere, no answer fields
        return {};
    case 0x0D:
        return Failed(1);
    case 0x0E: {   // EEPROM by address, with the jumper fitted
        if (!jumper)
            return Failed(0);
        std::size_t at = Number(p, 0, 2);
        if (at >= eeprom.size())
            return Failed(1);
        for (std::size_t i = 2; i < p.size() && at < eeprom.size(); ++i)
            eeprom[at++] = p[i];
        return {'Z'};
    }
    case 0x0F: {
        std::size_t at = Number(p, 0, 2);
        if (at >= eeprom.size())
            return Failed(1);
        out.push_back('Z');
        for (std::size_t i = at; i < std::min(eeprom.size(), at + 32); ++i)
            out.push_back(eeprom[i]);
        return out;
    }
    case 0x10:   // self test
        if (testFaults.empty())
            return {'Z'};
        // Two-byte addresses follow the failure byte here, where Failed would put a status.
        out.push_back(kFailure);
        for (std::uint16_t address : testFaults)
            Put16(out, address);
        return out;
    case 0x11:
        if (!jumper)
            return Failed(0);
        out.push_back('Z');
        Put16(out, static_cast<unsigned>(z.size()));
        return out;
    default:
        return Failed(1);
    }
}

bool SimulatedModule::Save(const std::string& path) const
{
    // Written whole and renamed into place: a reader never sees half a memory.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << "serial=" << serial << '\n' << "x=" << ToHex(x) << '\n';
        for (const Bytes& record : z)
            file << "z=" << ToHex(record) << '\n';
        // A failed open or write shows here at the latest, and returning before the rename leaves
        // the earlier file as it was. The block closes the file before it is renamed.
        if (!file.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Without a file the memory stays as it is and the result is false. Otherwise the Z records are
// replaced in file order, while the serial number and x change only if the file has their lines.
// Other lines are skipped.
bool SimulatedModule::Load(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        return false;
    z.clear();
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("serial=", 0) == 0)
            serial = line.substr(7);
        else if (line.rfind("x=", 0) == 0)
            x = FromHex(line.substr(2));
        else if (line.rfind("z=", 0) == 0)
            z.push_back(FromHex(line.substr(2)));
    }
    return true;
}

bool SimulatedTransport::Open(DebugLog& log)
{
    if (!module_.present) {
        log.Line(1, "No interfaces found\n");
        return false;
    }
    log.Line(1, "Try open file '%s'\n", "simulated");
    open_ = true;
    module_.HostOpened();
    return true;
}

void SimulatedTransport::Close()
{
    // Only a Close that ends an open connection is counted, so opens and closes can be compared.
    if (open_)
        ++module_.closes;
    open_ = false;
}

int SimulatedTransport::Read(std::uint8_t* buffer, int size)
{
    return open_ ? module_.HostRead(buffer, size) : -1;
}

int SimulatedTransport::Write(const std::uint8_t* data, int size)
{
    if (!open_)
        return -1;
    // The module never sees a write that fails here, so it is missing from received as well.
    if (module_.failNextWrites > 0) {
        --module_.failNextWrites;
        return -1;
    }
    return module_.HostWrite(data, size);
}

bool SimulatedTransport::ResetPipes()
{
    // The reset is counted even when the device is closed and the call returns false.
    ++module_.pipeResets;
    return open_;
}

}  // namespace fiskmod::sim
