/*
 * Checks the byte layer of portpack without a port or a thread: packets built for sending, the
 * ring that queues bytes, and the judging of bytes that arrive. Feed plays the reader for
 * RecBuffer: it asks NextRead for a place and a count, copies that many bytes there and passes the
 * count to Accept until the wire data ends. A packet here is 0xAA, a length byte, an optional
 * sequence byte, the payload and a checksum.
 */
#include "libs/portpack/packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

using portpack::PacketBuffer;
using portpack::RecBuffer;
using portpack::RingBuffer;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes Content(PacketBuffer& b)
{
    return Bytes(b.Data(), b.Data() + b.Used());
}

// Takes the base type, so the same helper fills PacketBuffer and RingBuffer.
bool Put(portpack::SendBuffer& b, const Bytes& payload, bool raw = false)
{
    return b.Put(payload.data(), static_cast<int>(payload.size()), raw);
}

// Feeds bytes through a RecBuffer the way the receive thread does, one
// NextRead at a time; returns the results of every Accept.
struct Fed {
    std::vector<int> results;
    Bytes payload;
    // Tells an empty payload from no packet, as payload is empty in both cases.
    int payloads = 0;
};

// The packet AA 04 41 42 43 8B takes three rounds: one byte, one byte, then the 4 bytes the length
// announces, so results gets three entries.
Fed Feed(RecBuffer& rb, const Bytes& wire)
{
    Fed fed;
    std::size_t at = 0;
    while (at < wire.size()) {
        auto next = rb.NextRead();
        if (at + static_cast<std::size_t>(next.count) > wire.size())
            break;   // the rest would be cut off by a gap
        std::memcpy(next.into, wire.data() + at, static_cast<std::size_t>(next.count));
        at += static_cast<std::size_t>(next.count);
        int r = rb.Accept(next.count);
        fed.results.push_back(r);
        if (r == RecBuffer::Complete) {
            std::uint8_t out[256];
            int n = rb.TakePayload(out);
            fed.payload.assign(out, out + n);
            ++fed.payloads;
        }
    }
    return fed;
}

}  // namespace

TEST(PacketFraming, BuildsPacketsWithAndWithoutSequence)
{
    PacketBuffer plain(true);
    ASSERT_TRUE(Put(plain, {0x41, 0x42, 0x43}));
    // The length counts what follows it: three payload bytes and the checksum, 4. The checksum is
    // the inverted low byte of the sum before it: AA+04+41+42+43 is 0x174, and ~0x74 is 0x8B.
    EXPECT_EQ(Content(plain), (Bytes{0xAA, 0x04, 0x41, 0x42, 0x43, 0x8B}));
    EXPECT_FALSE(plain.Raw());

    PacketBuffer numbered(false);
    ASSERT_TRUE(Put(numbered, {0x41, 0x42, 0x43}));
    EXPECT_EQ(Content(numbered), (Bytes{0xAA, 0x05, 0x00, 0x41, 0x42, 0x43, 0x8A}));

    EXPECT_EQ(portpack::Frame({0x41, 0x42, 0x43}), (Bytes{0xAA, 0x04, 0x41, 0x42, 0x43, 0x8B}));
    EXPECT_EQ(portpack::Frame({}), (Bytes{0xAA, 0x01, 0x54}));
}

TEST(PacketFraming, SequenceSkipsZeroAfterTheFirstPacket)
{
    PacketBuffer b(false);
    std::vector<int> seen;
    for (int i = 1; i <= 258; ++i) {
        ASSERT_TRUE(Put(b, {0x01}));
        seen.push_back(b.Data()[2]);
        b.Reset();
    }
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[1], 1);
    EXPECT_EQ(seen[255], 255);   // the 256th packet
    EXPECT_EQ(seen[256], 1);     // the 257th: 0 never comes back
    EXPECT_EQ(seen[257], 2);
}

TEST(PacketFraming, RefusedAndRawPutsLeaveTheSequenceAlone)
{
    PacketBuffer b(false);
    ASSERT_TRUE(Put(b, {0x10}));                       // sequence 0
    Bytes first = Content(b);
    EXPECT_FALSE(Put(b, {0x20}));                      // still full: refused
    EXPECT_EQ(Content(b), first);
    b.Reset();
    ASSERT_TRUE(Put(b, {0x30, 0x31}, /*raw=*/true));
    EXPECT_TRUE(b.Raw());
    EXPECT_EQ(Content(b), (Bytes{0x30, 0x31}));        // no header when raw
    EXPECT_FALSE(Put(b, {0x40}));                      // a refused put keeps the raw content
    EXPECT_TRUE(b.Raw());
    b.Reset();
    ASSERT_TRUE(Put(b, {0x50}));
    EXPECT_EQ(b.Data()[2], 1);                         // the raw put used no number
}

// Counted with its overhead of 3 bytes, or 4 with a sequence, the largest framed packet is 255
// bytes both ways: 252 + 3 and 251 + 4.
TEST(PacketFraming, PayloadLimits)
{
    struct Row {
        bool noSequence;
        int size;
        bool raw;
        bool accepted;
    };
    const Row rows[] = {
        {true, 252, false, true},  {true, 253, false, false},
        {false, 251, false, true}, {false, 252, false, false},
        {true, 253, true, false},  {false, 251, true, true},   // raw puts keep the framed limit
        {true, 0, false, false},   {true, -1, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.size) + (row.noSequence ? " no sequence" : " sequence") +
                     (row.raw ? " raw" : ""));
        PacketBuffer b(row.noSequence);
        // Holds at least one byte, so sizes 0 and -1 come with a real pointer and must be refused
        // for the size alone.
        Bytes payload(row.size > 0 ? static_cast<std::size_t>(row.size) : 1, 0x11);
        EXPECT_EQ(b.Put(payload.data(), row.size, row.raw), row.accepted);
        if (!row.accepted) {
            EXPECT_EQ(b.Used(), 0);
        } else if (!row.raw) {
            EXPECT_EQ(b.Used(), row.size + b.Overhead());
        }
    }
}

// The limit is 16383 bytes: 16000 + 384 is refused whole and leaves Used at 16000, while 16000 +
// 383 fits. An empty put needs no room, so it succeeds on a full ring.
TEST(RingBufferTest, KeepsOneByteFree)
{
    RingBuffer r;
    Bytes chunk(16000, 0x33);
    ASSERT_TRUE(Put(r, chunk));
    EXPECT_FALSE(Put(r, Bytes(384, 0x44)));
    EXPECT_EQ(r.Used(), 16000);
    EXPECT_TRUE(Put(r, Bytes(383, 0x44)));
    EXPECT_EQ(r.Used(), 16383);
    EXPECT_FALSE(Put(r, Bytes(1, 0x55)));
    EXPECT_TRUE(Put(r, {}));
}

TEST(RingBufferTest, WrapsAroundInOrder)
{
    RingBuffer r;
    ASSERT_TRUE(Put(r, Bytes(16380, 0)));
    // Moves the start to 16380 with the ring empty, so that the next put has to wrap.
    r.Advance(r.Contiguous());
    EXPECT_EQ(r.Used(), 0);

    Bytes data(10);
    std::iota(data.begin(), data.end(), 1);
    ASSERT_TRUE(Put(r, data));   // 4 bytes at the end, 6 at the start
    Bytes out;
    // Contiguous stops at the end of the storage, so the data comes out as 4 bytes and then 6.
    while (int n = r.Contiguous()) {
        out.insert(out.end(), r.Data(), r.Data() + n);
        r.Advance(n);
    }
    EXPECT_EQ(out, data);
    EXPECT_EQ(r.Used(), 0);
}

// In the expected results 1 is Collecting and 2 is Complete. Lengths 0 and 255 are refused at the
// length byte and the next 0xAA starts afresh, while 1 and 254 are accepted.
TEST(RecBufferTest, JudgesWhatArrives)
{
    using R = RecBuffer;
    struct Row {
        const char* fault;
        bool noSequence;
        Bytes wire;
        std::vector<int> results;
        int payloads;
        Bytes payload;
    };
    const Row rows[] = {
        {"good", true, {0xAA, 0x04, 0x41, 0x42, 0x43, 0x8B}, {R::Collecting, R::Collecting, R::Complete}, 1, {0x41, 0x42, 0x43}},
        {"good with sequence byte", false, {0xAA, 0x05, 0x00, 0x41, 0x42, 0x43, 0x8A}, {1, 1, 2}, 1, {0x41, 0x42, 0x43}},
        {"empty packet", true, {0xAA, 0x01, 0x54}, {1, 1, 2}, 1, {}},
        {"empty packet on a sequence port", false, {0xAA, 0x01, 0x54}, {1, 1, 2}, 1, {}},
        {"wrong checksum", true, {0xAA, 0x04, 0x41, 0x42, 0x43, 0x8C}, {1, 1, R::ChecksumError}, 0, {}},
        {"leading garbage", true, {0x00, 0x5A, 0x41, 0xAA, 0x01, 0x54}, {R::NotPacket, 0, 0, 1, 1, 2}, 1, {}},
        {"length 0", true, {0xAA, 0x00, 0xAA, 0x01, 0x54}, {1, R::NotPacket, 1, 1, 2}, 1, {}},
        {"length 255", true, {0xAA, 0xFF, 0xAA, 0x01, 0x54}, {1, R::NotPacket, 1, 1, 2}, 1, {}},
        {"longest length", true, [] {
             Bytes p{0xAA, 0xFE};
             p.resize(255, 0x01);
             // The checksum place is 0 while summing, so it adds nothing: the sum is 0x2A5, and
             // ~0xA5 gives 0x5A.
             p.push_back(0);
             std::uint8_t sum = 0;
             for (auto b : p) sum = static_cast<std::uint8_t>(sum + b);
             p.back() = static_cast<std::uint8_t>(~sum);
             return p;
         }(), {1, 1, 2}, 1, Bytes(253, 0x01)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fault);
        RecBuffer rb(row.noSequence);
        Fed fed = Feed(rb, row.wire);
        EXPECT_EQ(fed.results, row.results);
        EXPECT_EQ(fed.payloads, row.payloads);
        EXPECT_EQ(fed.payload, row.payload);
        EXPECT_EQ(rb.Count(), 0);
    }
}

// The line may be idle for long between packets, but a pause inside one means the rest is lost, so
// the later reads carry the gap limit.
TEST(RecBufferTest, ReadsWaitWithoutLimitOnlyForTheStartByte)
{
    RecBuffer rb(true);
    auto first = rb.NextRead();
    EXPECT_EQ(first.count, 1);
    EXPECT_FALSE(first.gapLimited);
    *first.into = 0xAA;
    rb.Accept(1);
    auto length = rb.NextRead();
    EXPECT_EQ(length.count, 1);
    EXPECT_TRUE(length.gapLimited);
    *length.into = 0x07;
    rb.Accept(1);
    auto rest = rb.NextRead();
    EXPECT_EQ(rest.count, 7);
    EXPECT_TRUE(rest.gapLimited);
    // The 7 announced bytes are still unread here; Reset drops the half packet and waits for a
    // start byte again.
    rb.Reset();
    EXPECT_FALSE(rb.NextRead().gapLimited);
}
