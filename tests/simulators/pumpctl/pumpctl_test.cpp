// The pump controller simulator: its protocol byte by byte, its faults, and
// the program answering on a real pseudo-terminal.
#include "simulators/pumpctl/pump_controller.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using pumpctl::Bytes;

namespace {

// The first argument is taken by value, so the result grows in a copy and the caller's bytes stay
// as they were.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The preset of nozzle index 1 for 10.000 l at 1.234, at most 12.34.
Bytes Preset(int channel) {
    // After the command and the channel come the money limit 34 12 00 00, the volume 00 00 01 00,
    // the nozzle index 01 and the price 34 12 00 00. Both 1234s are the same digits in different
    // scales: 12.34 in hundredths and 1.234 in thousandths.
    return Cat(Bytes{2, static_cast<std::uint8_t>(channel)},
               {0x34, 0x12, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x34, 0x12, 0x00, 0x00});
}

}  // namespace

TEST(PumpCtlBcd, PackedLowDigitFirst) {
    // Two decimal digits go into each byte, the lowest pair first, and the second argument is the
    // number of bytes, filled up with zeros. 1234 becomes 34 12 00 00.
    EXPECT_EQ(pumpctl::PackBcd(1234, 4), (Bytes{0x34, 0x12, 0x00, 0x00}));
    EXPECT_EQ(pumpctl::PackBcd(10000, 4), (Bytes{0x00, 0x00, 0x01, 0x00}));
    EXPECT_EQ(pumpctl::PackBcd(1234567890, 5), (Bytes{0x90, 0x78, 0x56, 0x34, 0x12}));
    // The low half of 3A is above 9, so it is no decimal digit and the whole number is refused
    // with -1.
    const Bytes bad{0x3A, 0x12};
    EXPECT_EQ(pumpctl::UnpackBcd(bad.data(), 2), -1);
    const Bytes good{0x34, 0x12};
    EXPECT_EQ(pumpctl::UnpackBcd(good.data(), 2), 1234);
}

TEST(PumpCtl, AFillingFromLiftToClose) {
    pumpctl::Controller c;
    // The answer to command 13 is the command, the channel, the state, the nozzle index, four
    // bytes of money and four of volume.
    EXPECT_EQ(c.OnFrame({13, 2}), (Bytes{13, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));   // idle
    ASSERT_EQ(c.Run("lift 2 1"), "");
    EXPECT_EQ(c.OnFrame({13, 2}), (Bytes{13, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}));   // nozzle index 1 up
    EXPECT_EQ(c.OnFrame(Preset(2)), (Bytes{2, 2}));
    EXPECT_EQ(c.PumpAt(2).state, 3);
    c.Run("fill 2 4");
    // 4.000 l at 1.234 is 4.936, rounded to 4.94: the bytes 94 04 are 494 hundredths, and 00 40 is
    // 4000 thousandths of a litre.
    EXPECT_EQ(c.OnFrame({13, 2}), (Bytes{13, 2, 4, 1, 0x94, 0x04, 0, 0, 0x00, 0x40, 0x00, 0x00}));   // 4.94 for 4.000 l
    c.Run("fill 2 99");   // stops at the preset's 10.000 l
    EXPECT_EQ(c.OnFrame({13, 2}), (Bytes{13, 2, 5, 1, 0x34, 0x12, 0, 0, 0x00, 0x00, 0x01, 0x00}));
    EXPECT_TRUE(c.TakeClosed().empty()) << "finished, not closed yet";
    // Command 12 closes the finished filling, which puts the pump back to state 1 and only now
    // makes the record that TakeClosed hands out.
    EXPECT_EQ(c.OnFrame({12, 2}), (Bytes{12, 2}));
    EXPECT_EQ(c.PumpAt(2).state, 1);
    // The close is the controller's own record of the filling, taken once.
    const std::vector<pumpctl::ClosedFilling> closed = c.TakeClosed();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].channel, 2);
    EXPECT_EQ(closed[0].nozzle, 1);
    EXPECT_EQ(closed[0].volume, 10000);
    EXPECT_EQ(closed[0].sum, 1234);
    EXPECT_TRUE(c.TakeClosed().empty());
    EXPECT_EQ(c.OnFrame({12, 2}), (Bytes{12, 2}));
    EXPECT_TRUE(c.TakeClosed().empty()) << "a close of an idle pump counts nothing";
    // Totals of nozzle indexes 0 and 1: two records of 11 bytes.
    EXPECT_EQ(c.OnFrame({9, 2, 0x03}),
              Cat(Bytes{9, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  {1, 0x00, 0x00, 0x01, 0x00, 0x00, 0x34, 0x12, 0x00, 0x00, 0x00}));
    // Counts the OnFrame calls above; script lines given to Run are not frames.
    EXPECT_EQ(c.Received().size(), 8u);
}

TEST(PumpCtl, StopsPriceDownloadsAndNothingToSend) {
    pumpctl::Controller c;
    c.Run("lift 0 0");
    // With the money limit and the volume both zero the frame only stores the price, 99 09 or 999,
    // for nozzle index 0.
    EXPECT_EQ(c.OnFrame({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x99, 0x09, 0, 0}), (Bytes{2, 0}));   // prices only
    EXPECT_EQ(c.PumpAt(0).state, 2);   // not authorised by a price download
    EXPECT_EQ(c.PumpAt(0).prices[0], 999);
    // The same frame with 01 in the third volume byte presets 10.000 l, so this one lets the pump
    // fill.
    EXPECT_EQ(c.OnFrame({2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0x99, 0x09, 0, 0}), (Bytes{2, 0}));
    c.Run("fill 0 0.5");
    // Command 4 stops the filling short of its preset: the pump goes to state 5 and keeps the
    // 0.500 l already given.
    EXPECT_EQ(c.OnFrame({4, 0}), (Bytes{4, 0}));
    EXPECT_EQ(c.PumpAt(0).state, 5);
    EXPECT_EQ(c.PumpAt(0).volume, 500);
    EXPECT_FALSE(c.OnFrame({5, 0xFF}).has_value());   // 05 FF: nothing to answer
}

TEST(PumpCtl, ScriptedFaults) {
    pumpctl::Controller c;
    c.Run("status 3 2");
    // The scripted status replaces the usual answer: code 7, the channel and the given number.
    EXPECT_EQ(c.OnFrame({13, 3}), (Bytes{7, 3, 2}));
    c.Run("short 3");
    // A whole answer is 12 bytes, the command, the channel and ten of data; the fault leaves one
    // out.
    EXPECT_EQ(c.OnFrame({13, 3})->size(), 11u);   // nine data bytes
    c.Run("badbcd 3");
    // Byte 8 is the first of the volume. Neither half of FA is a decimal digit, so a reader must
    // refuse it.
    EXPECT_EQ((*c.OnFrame({13, 3}))[8], 0xFA);
    c.Run("stray 4 13");
    ASSERT_EQ(c.TakeStray().size(), 1u);
    EXPECT_TRUE(c.TakeStray().empty());
    // Run returns an empty text on success and an error text otherwise, here for a channel out of
    // range and for an unknown word.
    EXPECT_NE(c.Run("lift 99 0"), "");
    EXPECT_NE(c.Run("dance 1"), "");

    // OnFrame takes bare commands, while OnPacket takes them framed with a checksum and also
    // reports the acknowledgement, so the line faults below are tested through it.
    const Bytes poll = pumpctl::FramePacket({13, 3});
    c.Run("nak 1");
    pumpctl::Reply r = c.OnPacket(poll);
    EXPECT_TRUE(r.nak);
    EXPECT_FALSE(r.answer.has_value());
    c.Run("silence 1");
    r = c.OnPacket(poll);
    EXPECT_FALSE(r.ack || r.nak || r.answer);
    // The packet is still answered, but the answer is damaged so that its checksum fails.
    c.Run("truncate");
    r = c.OnPacket(poll);
    ASSERT_TRUE(r.answer.has_value());
    EXPECT_FALSE(pumpctl::PacketReader::ChecksumOk(*r.answer));
    Bytes bad = poll;
    // One flipped bit is enough for the controller to refuse the packet, with no fault scripted.
    bad.back() ^= 1;
    r = c.OnPacket(bad);
    EXPECT_TRUE(r.nak);
    // The same poll is now answered in full, so the faults were used up and the damaged packet
    // left nothing behind.
    r = c.OnPacket(poll);
    EXPECT_TRUE(r.ack && r.answer && pumpctl::PacketReader::ChecksumOk(*r.answer));
}

TEST(PumpCtl, AnAutomatReportsItsStateAndAcknowledgesRecords) {
    pumpctl::Controller c;
    ASSERT_EQ(c.Run("automat 5"), "");
    // 0x30 is 48, the first byte of the answer. The fourth byte is the automat's state, and the
    // two after it are the pump and the tank.
    EXPECT_EQ(c.OnFrame({0x30, 5}), (Bytes{48, 5, 0, 0, 0, 0}));
    c.Run("choose 5 3");
    EXPECT_EQ(c.OnFrame({0x30, 5}), (Bytes{48, 5, 0, 2, 3, 0}));
    c.Run("card 5 3 2 aa 1C");
    // The card's bytes are given in hex and follow the pump and the tank unchanged; state 3 means
    // a card is waiting for its answer.
    EXPECT_EQ(c.OnFrame({0x30, 5}), (Bytes{48, 5, 0, 3, 3, 2, 0xAA, 0x1C}));
    EXPECT_NE(c.Run("card 5 3 2 zz"), "");
    EXPECT_EQ(c.OnFrame({49, 5, 16}), (Bytes{49, 5}));
    EXPECT_EQ(c.PumpAt(5).authResults, std::vector<int>{16});

    // Offset 21 counts within the record, after the two bytes of command and channel. The
    // acknowledgement returns the four bytes found there, 39 30 00 00.
    Bytes sale(60, 0);   // a sale record with empty texts; its number at 21
    sale[21] = 0x39;
    sale[22] = 0x30;
    EXPECT_EQ(c.OnFrame(Cat(Bytes{50, 5}, sale)), (Bytes{50, 5, 0x39, 0x30, 0, 0}));
    // The acknowledgement returns the four bytes at offset 4, the 7, after four zeros; the leading
    // 2 does not come back.
    const Bytes z{2, 0, 0, 0, 7, 0, 0, 0, 31, 12, 9, 23, 59};
    EXPECT_EQ(c.OnFrame(Cat(Bytes{52, 5}, z)), (Bytes{52, 5, 0, 0, 0, 0, 7, 0, 0, 0}));
    c.Run("turnover 5 0 12.5 14.38");
    c.Run("turnover 5 4 1 1.15");
    // Four bytes come before the lines, and each line has nine: an index, four bytes of volume and
    // four of money. 12.5 is 12500 thousandths, 00 25 01 00, and 14.38 is 1438 hundredths, 38 14
    // 00 00.
    const Bytes turnover = *c.OnFrame({51, 5, 2});
    EXPECT_EQ(turnover.size(), 2u + 2 + 2 * 9);
    EXPECT_EQ(Bytes(turnover.begin() + 4, turnover.begin() + 13),
              (Bytes{0, 0x00, 0x25, 0x01, 0x00, 0x38, 0x14, 0x00, 0x00}));
    // A line of one tank comes only with that tank's answer.
    EXPECT_EQ(c.Run("turnover 5 1 2 3.3 3"), "");
    EXPECT_NE(c.Run("turnover 5 1 2 3.3 0"), "");
    EXPECT_EQ(c.OnFrame({51, 5, 2})->size(), 2u + 2 + 2 * 9);
    // Tank 3 gets the two common lines first and then its own, which therefore starts at 4 + 2 * 9
    // = 22.
    const Bytes tank3 = *c.OnFrame({51, 5, 3});
    ASSERT_EQ(tank3.size(), 2u + 2 + 3 * 9);
    EXPECT_EQ(Bytes(tank3.begin() + 22, tank3.end()), (Bytes{1, 0x00, 0x20, 0x00, 0x00, 0x30, 0x03, 0x00, 0x00}));
    // Command 65 stores the six bytes and command 66 reads the same six back.
    EXPECT_EQ(c.OnFrame({65, 5, 6, 30, 0, 22, 0, 0}), (Bytes{65, 5}));
    EXPECT_EQ(c.OnFrame({66, 5}), (Bytes{66, 5, 6, 30, 0, 22, 0, 0}));
    EXPECT_EQ(c.OnFrame({55, 5, 1}), (Bytes{55, 5}));
    c.Run("status 5 3");
    EXPECT_EQ(c.OnFrame({63, 5, 0}), (Bytes{7, 5, 3}));
}

TEST(PumpCtl, AnAutomatPlaysADriversCardAndItsFaults) {
    pumpctl::Controller c;
    ASSERT_EQ(c.Run("automat 4"), "");
    // Credit card 3003, PIN 1234, pump 1, tank 2; a local card with a sum.
    ASSERT_EQ(c.Run("present 4 1 2 0 3003 1234"), "");
    // The byte 1C separates the card number from the PIN.
    EXPECT_EQ(c.OnFrame({0x30, 4}), (Bytes{48, 4, 0, 3, 1, 2, 0, '3', '0', '0', '3', 0x1C, '1', '2', '3', '4'}));
    // The answer ends the request: the automat is idle again.
    EXPECT_EQ(c.OnFrame({49, 4, 0}), (Bytes{49, 4}));
    // The state falls back to 0, but the pump and the tank of the last request stay in the answer.
    EXPECT_EQ(c.OnFrame({0x30, 4}), (Bytes{48, 4, 0, 0, 1, 2}));
    ASSERT_EQ(c.Run("present 4 1 1 1 L1 0000 20.50"), "");
    // For a card with a sum, four packed bytes stand between the separator and the PIN: 20.50 is
    // 2050, or 50 20 00 00.
    EXPECT_EQ(c.OnFrame({0x30, 4}),
              (Bytes{48, 4, 0, 3, 1, 1, 1, 'L', '1', 0x1C, 0x50, 0x20, 0x00, 0x00, '0', '0', '0', '0'}));
    EXPECT_NE(c.Run("present 4 1 1 0 3003 12"), "") << "a PIN has four characters";

    // Silence: the next two frames get no answer.
    ASSERT_EQ(c.Run("mute 4 2"), "");
    EXPECT_FALSE(c.OnFrame({0x30, 4}));
    EXPECT_FALSE(c.OnFrame({0x30, 4}));
    EXPECT_TRUE(c.OnFrame({0x30, 4}));
    // A repeated acknowledgement: the sale record's answer comes once more.
    ASSERT_EQ(c.Run("repeat 4"), "");
    Bytes sale(60, 0);
    sale[21] = 7;
    EXPECT_EQ(c.OnFrame(Cat(Bytes{50, 4}, sale)), (Bytes{50, 4, 7, 0, 0, 0}));
    // The copy waits in the stray queue as a framed packet, ready to send, while OnFrame returned
    // the bare frame. The sale itself is recorded once.
    const std::vector<Bytes> stray = c.TakeStray();
    ASSERT_EQ(stray.size(), 1u);
    EXPECT_EQ(stray[0], pumpctl::FramePacket({50, 4, 7, 0, 0, 0}));
    EXPECT_EQ(c.PumpAt(4).saleRecords.size(), 1u);
}

TEST(PumpCtl, PacketsOutOfAByteStream) {
    pumpctl::PacketReader reader;
    const Bytes a = pumpctl::FramePacket({13, 1}), b = pumpctl::FramePacket({4, 2});
    // The two leading bytes belong to no packet and have to be skipped. The first Feed ends one
    // byte into packet a, so the reader must keep that byte until the rest arrives.
    Bytes stream = Cat(Cat(Bytes{0x00, 0x17}, a), b);
    reader.Feed(stream.data(), 3);
    EXPECT_FALSE(reader.Next().has_value());
    reader.Feed(stream.data() + 3, stream.size() - 3);
    EXPECT_EQ(reader.Next(), a);
    EXPECT_EQ(reader.Next(), b);
    EXPECT_FALSE(reader.Next().has_value());
}

namespace {

// Reads until n bytes came or the simulator went away.
Bytes ReadBytes(int fd, size_t n) {
    Bytes out;
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) break;   // only a guard against a hung simulator
        std::uint8_t b[64];
        // Never asks for more than is still missing, so the start of a following answer stays in
        // the descriptor for the next call.
        const ssize_t k = read(fd, b, std::min(sizeof b, n - out.size()));
        if (k <= 0) break;
        out.insert(out.end(), b, b + k);
    }
    return out;
}

}  // namespace

TEST(PumpCtlProgram, AnswersOnItsPseudoTerminal) {
    int toSim[2], fromSim[2];
    ASSERT_EQ(pipe(toSim), 0);
    ASSERT_EQ(pipe(fromSim), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(toSim[0], 0);
        dup2(fromSim[1], 1);
        // The child must not keep the writing end of its own input, or it could never see that
        // input end.
        close(toSim[1]);
        close(fromSim[0]);
        const std::string program = std::string(TILLANT_BIN_DIR) + "/pumpctl";
        execl(program.c_str(), program.c_str(), "--rate", "0", nullptr);
        // Reached only when the program could not be started. _exit leaves without the cleanup and
        // the buffered output that the child copied from the test.
        _exit(127);
    }
    // With the parent's copy of the writing end closed, fgets below returns at end of file if the
    // simulator dies, instead of waiting for ever.
    close(toSim[0]);
    close(fromSim[1]);
    FILE* out = fdopen(fromSim[0], "r");
    char line[256] = {0};
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    std::string path = line;
    ASSERT_EQ(path.rfind("pumpctl ", 0), 0u) << path;
    // The first line is the word pumpctl, a space and the terminal's path, so the path starts at 8
    // and ends before the newline.
    path = path.substr(8, path.find('\n') - 8);
    const int port = open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(port, 0);
    termios raw{};
    tcgetattr(port, &raw);
    // Raw mode turns off echo, line editing and newline translation, which would change the binary
    // packets on their way.
    cfmakeraw(&raw);
    tcsetattr(port, TCSANOW, &raw);

    const std::string script = "lift 1 0\n";
    ASSERT_EQ(write(toSim[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
    // The script line is read before the next packet only when it came first:
    // ask until the nozzle shows, each answer being an event of its own.
    Bytes answer;
    for (int tries = 0; tries < 1000; ++tries) {
        const Bytes poll = pumpctl::FramePacket({13, 1});
        ASSERT_EQ(write(port, poll.data(), poll.size()), static_cast<ssize_t>(poll.size()));
        // One acknowledgement byte, 5A, then the packet: two bytes in front, the 12 bytes of the
        // frame and one after them.
        const Bytes got = ReadBytes(port, 1 + 2 + 12 + 1);
        ASSERT_EQ(got.size(), 16u);
        EXPECT_EQ(got[0], 0x5A);
        answer.assign(got.begin() + 1, got.end());
        // The state is at offset 2 of the frame, so at 4 of the packet once its two front bytes
        // are counted.
        if (answer[4] == 2) break;
    }
    EXPECT_TRUE(pumpctl::PacketReader::ChecksumOk(answer));
    EXPECT_EQ(answer[2], 13);
    EXPECT_EQ(answer[4], 2);   // nozzle up
    close(port);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::fclose(out);
    close(toSim[1]);
}
