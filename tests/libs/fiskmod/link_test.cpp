// The packet link against the simulated module: sequence numbers, the
// acknowledgement handshake, deadlines, framing faults, the drain at open.
#include "tests/libs/fiskmod/fixture.h"

namespace fiskmod::test {
namespace {

using FiskmodLink = EngineTest;
using sim::MakePacket;

Bytes ReplyTo(std::uint8_t code, const Bytes& payload)
{
    return MakePacket(0x3C, 0x70, code, payload);
}

TEST_F(FiskmodLink, SequenceNumbersRunOverCommandsAndAcknowledgements)
{
    module.z.resize(3);
    EXPECT_EQ(Run("read_blocks", false).text, "3");
    EXPECT_EQ(Run("read_blocks", false).text, "3");
    ASSERT_EQ(module.received.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(module.received[i][1], i) << "packet " << i;
    // The acknowledgement of a reply.
    EXPECT_EQ(module.received[1], (Bytes{0xC3, 0x01, 0x03, 0x00, 'Z', 0x00, 0x00}));

    // 0 only once: after 255 the count goes on at 1.
    for (int i = 2; i < 128; ++i)
        ASSERT_EQ(Run("read_blocks").status, 0);
    EXPECT_EQ(module.received.back()[1], 255);
    Run("read_blocks");
    EXPECT_EQ(module.Commands().back()[1], 1);
    EXPECT_EQ(module.Acknowledgements().back()[1], 2);
}

TEST_F(FiskmodLink, RefusedAcknowledgementsAreRetriedThreeTimes)
{
    module.refuseNext = 2;
    EXPECT_EQ(Run("write_x,BE").text, "write_x,OK");
    auto commands = module.Commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0], commands[2]);   // the same packet, the same number

    module.refuseNext = 3;
    Result r = Run("write_x,BE");
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.text, "write_x,ERR,401,TRANSFER ERROR");
    EXPECT_EQ(module.Commands().size(), 6u);
    EXPECT_NE(ErrorFile().find("write_x,ERR,401,TRANSFER ERROR\n"), std::string::npos);
}

TEST_F(FiskmodLink, MissingAndSilentModules)
{
    module.present = false;
    Result r = Run("read_x");
    EXPECT_EQ(r.status, 902);
    EXPECT_EQ(r.text, "read_x,ERR,902,ERROR OPEN FISCAL UNIT");
    EXPECT_NE(ErrorFile().find("read_x,ERR,902,ERROR OPEN FISCAL UNIT\n"), std::string::npos);

    // No acknowledgement: three attempts of 500 ms each.
    module.present = true;
    module.silent = true;
    std::uint64_t start = module.Clock().NowMs();
    EXPECT_EQ(Run("read_x").status, 401);
    std::uint64_t waited = module.Clock().NowMs() - start;
    EXPECT_GE(waited, 1500u);
    EXPECT_LT(waited, 1700u);
    EXPECT_EQ(module.Commands().size(), 3u);
}

TEST_F(FiskmodLink, ReplyDeadlineIsTheCommandsTimeOut)
{
    struct Row {
        const char* request;
        int delayMs;
        int status;
    } rows[] = {
        {"read_blocks", 1900, 0},
        {"read_blocks", 2100, 401},
        {"TEST", 19900, 0},
        {"TEST", 20100, 401},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.request) + " after " + std::to_string(row.delayMs));
        module.replyDelayMs = row.delayMs;
        EXPECT_EQ(Run(row.request).status, row.status);
    }

    // No reply ever: the wait ends with the command's time-out.
    module.replyDelayMs = 0;
    module.acknowledgeOnly = true;
    std::uint64_t start = module.Clock().NowMs();
    EXPECT_EQ(Run("TEST").status, 401);
    EXPECT_GE(module.Clock().NowMs() - start, 20000u);
    EXPECT_LE(module.Clock().NowMs() - start, 20110u);
}

// A module that never stops sending bytes that make no packet: the drain at
// open stops, and the wait for the reply ends at the command's time-out as it
// does for a silent module.
TEST_F(FiskmodLink, JunkWithoutPauseDoesNotHoldTheCallerPastTheTimeOut)
{
    module.babbling = true;
    module.acknowledgeOnly = true;
    std::string path = folder.Path() + "/debug.log";
    engine.SetDebugLevel(1, path.c_str());
    const struct {
        const char* request;
        std::uint64_t timeoutMs;
    } rows[] = {{"read_blocks", 2000}, {"TEST", 20000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.request);
        const std::size_t commands = module.Commands().size();
        const std::uint64_t start = module.Clock().NowMs();
        EXPECT_EQ(Run(row.request).status, 401);
        const std::uint64_t waited = module.Clock().NowMs() - start;
        EXPECT_GE(waited, row.timeoutMs);
        // The bounded drain, the acknowledged send and the reply's time-out.
        EXPECT_LT(waited, row.timeoutMs + kDrainMs + 100);
        EXPECT_EQ(module.Commands().size(), commands + 1);   // acknowledged at once
    }
    EXPECT_NE(ReadText(path).find("Drain stopped after"), std::string::npos);

    // Junk that never lets an acknowledgement through: three attempts of 500 ms.
    module.silent = true;
    const std::uint64_t start = module.Clock().NowMs();
    EXPECT_EQ(Run("read_x").status, 401);
    EXPECT_LT(module.Clock().NowMs() - start, 3u * kAckTimeoutMs + kDrainMs + 100);
}

TEST_F(FiskmodLink, ClockNearThirtyTwoBitsDoesNotEndAWaitEarly)
{
    module.Clock().Set(0xFFFFFFFFull - 100);
    module.replyDelayMs = 300;
    EXPECT_EQ(Run("read_blocks", false).text, "0");
}

TEST_F(FiskmodLink, FramingFaultsOnTheWayBack)
{
    Bytes oversized = ReplyTo(0x01, Bytes(4090, 0x11));   // 4097 bytes: over the buffer
    Bytes good = ReplyTo(0x01, {9, 0});
    struct Row {
        const char* name;
        std::vector<Bytes> packets;
        int reportSize;
        int status;
        const char* text;
    } rows[] = {
        {"one report", {good}, 64, 0, "9"},
        {"split over tiny reports", {good}, 3, 0, "9"},
        {"reply to another command first", {ReplyTo(0x0A, {'v', 0}), good}, 64, 0, "9"},
        {"packet of another type first", {MakePacket(0xC3, 0, 0x01, {5, 0}), good}, 64, 0, "9"},
        {"oversized packet first", {oversized, good}, 64, 0, "9"},
        {"oversized packet only", {oversized}, 64, 401, ""},
        {"reply without a code", {Bytes{0x3C, 0, 0, 0}}, 64, 401, ""},
        {"reply without checksum bytes", {Bytes{0x3C, 0, 1, 0, 0x01}}, 64, 401, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        module.reportSize = row.reportSize;
        module.scriptedReplies.push_back(row.packets);
        Result r = Run("read_blocks", false);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.text, row.text);
    }
}

TEST_F(FiskmodLink, EveryReplyIsAcknowledgedEvenOneThatIsPassedOver)
{
    module.scriptedReplies.push_back({ReplyTo(0x0A, {'v', 0}), ReplyTo(0x01, {4, 0})});
    EXPECT_EQ(Run("read_blocks", false).text, "4");
    EXPECT_EQ(module.Acknowledgements().size(), 2u);
}

TEST_F(FiskmodLink, FailedWriteReopensTheDeviceOnce)
{
    module.failNextWrites = 1;
    EXPECT_EQ(Run("read_blocks").status, 0);
    EXPECT_EQ(module.opens, 2);
    EXPECT_EQ(module.Commands().size(), 1u);

    // Both writes of every attempt fail.
    module.failNextWrites = 6;
    EXPECT_EQ(Run("read_blocks").status, 401);
    EXPECT_EQ(module.failNextWrites, 0);
}

TEST_F(FiskmodLink, DeviceIsClosedAfterEveryRequest)
{
    Run("read_blocks");
    Run("read_xx");
    module.silent = true;
    Run("read_blocks");
    EXPECT_EQ(module.opens, 2);
    EXPECT_EQ(module.closes, 2);
    EXPECT_FALSE(transport.IsOpen());
}

TEST_F(FiskmodLink, OpeningDrainsWhatTheModuleStillHolds)
{
    // Stale bytes of an old exchange, more than one report's worth.
    module.QueueStale(Bytes(150, 0x3C));
    EXPECT_EQ(Run("read_blocks", false).text, "0");
    EXPECT_EQ(module.pipeResets, 0);
    // Three reports of stale bytes and an empty one, then one report that
    // holds the acknowledgement and the reply.
    EXPECT_EQ(module.reportsRead, 4 + 1);

    // An empty report whose second byte is 0 asks for a pipe reset.
    module.header[1] = 0;
    EXPECT_EQ(Run("read_blocks", false).text, "0");
    EXPECT_EQ(module.pipeResets, 1);
}

TEST_F(FiskmodLink, DebugLogShowsProgressAndPackets)
{
    std::string path = folder.Path() + "/debug.log";
    engine.SetDebugLevel(0, path.c_str());
    Run("write_x,BE0A");
    EXPECT_EQ(ReadText(path), "");

    engine.SetDebugLevel(1, nullptr);
    Run("write_x,BE0A");
    std::string level1 = ReadText(path);
    EXPECT_NE(level1.find("write_x\n"), std::string::npos) << level1;
    EXPECT_NE(level1.find("3c 02 06 00 07 00 be 0a 00 00 \n"), std::string::npos) << level1;
    EXPECT_NE(level1.find("SendPacket completed, retry 1\n"), std::string::npos) << level1;
    EXPECT_EQ(level1.find("PackBuffer source buffer:"), std::string::npos) << level1;

    engine.SetDebugLevel(2, nullptr);
    Run("write_x,BE0A");
    std::string level2 = ReadText(path).substr(level1.size());
    EXPECT_NE(level2.find("PackBuffer source buffer:\n"), std::string::npos) << level2;
    EXPECT_NE(level2.find("... Wait Ack done OK"), std::string::npos) << level2;
}

}  // namespace
}  // namespace fiskmod::test
