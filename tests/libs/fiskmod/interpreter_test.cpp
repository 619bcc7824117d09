// Request lines in, packets out; reply payloads in, text out; error codes,
// error echoes and ferror.err.
#include "tests/libs/fiskmod/fixture.h"

namespace fiskmod::test {
namespace {

using FiskmodInterpreter = EngineTest;

Bytes Zeros(std::size_t n)
{
    return Bytes(n, 0);
}

// Taking the first part by value gives the function its own copy to extend, so the rows below can
// pass a braced list and append the zero padding to it.
Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(FiskmodInterpreter, WriteXSendsItsPacketAndEchoesOk)
{
    Result r = Run("write_x,BE0A");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text, "write_x,OK");
    ASSERT_EQ(module.Commands().size(), 1u);
    // Type byte 3C, sequence number 0, length 06 00 with the low byte first, command code 07,
    // payload 00 BE 0A and two closing zero bytes. The length leaves out the first four bytes: 10
    // - 4 = 6.
    EXPECT_EQ(module.Commands()[0], (Bytes{0x3C, 0x00, 0x06, 0x00, 0x07, 0x00, 0xBE, 0x0A, 0x00, 0x00}));
    EXPECT_EQ(module.x, (Bytes{0xBE, 0x0A}));

    // Without echo a success answers an empty text.
    EXPECT_EQ(Run("write_x,BE0B", false).text, "");
}

// The echo repeats the name as the caller spelled it, colon prefix included, while trailing blanks
// are dropped from it. A leading blank counts as part of the name, so that request is unknown.
TEST_F(FiskmodInterpreter, NamesMatchWithoutCaseAndAfterAColonPrefix)
{
    module.x = {0xBE, 0x01};
    struct Row {
        const char* request;
        int status;
        const char* text;
    } rows[] = {
        {"READ_X", 0, "READ_X,OK,BE01"},
        {"read_x", 0, "read_x,OK,BE01"},
        {"Read_X", 0, "Read_X,OK,BE01"},
        {"POS1:READ_X", 0, "POS1:READ_X,OK,BE01"},
        {":read_x", 0, ":read_x,OK,BE01"},
        {"READ_XX", 201, "READ_XX,ERR,201,UNKNOWN COMMAND"},
        {"a:b:read_x", 201, "a:b:read_x,ERR,201,UNKNOWN COMMAND"},   // only the first ':' ends a prefix
        {" read_x", 201, " read_x,ERR,201,UNKNOWN COMMAND"},
        {"read_x \t\n", 0, "read_x,OK,BE01"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.request);
        Result r = Run(row.request);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.text, row.text);
    }
    // Six of the nine rows name a known command, and each of those sends one packet.
    EXPECT_EQ(module.Commands().size(), 6u);   // unknown names never reach the module
}

// Numbers travel low byte first in a width fixed by the command: 70000 - 65536 = 4464 = 0x1170,
// sent as 70 11, whereas READ_BLOCK keeps three bytes and so sends 65537 as 01 00 01. Short data
// is filled up with zeros to the width of its field, for example 3 + 29 = 32 bytes for a serial
// number and 3 + 5 = 8 for WRITE_EEPROM.
TEST_F(FiskmodInterpreter, ArgumentsBecomeTheirPayloads)
{
    struct Row {
        const char* request;
        Bytes payload;
    } rows[] = {
        {"write_x,BE0A", {0x00, 0xBE, 0x0A}},
        {"WRITE_SERIAL_NUMBER,ABC", Concat({'A', 'B', 'C'}, Zeros(29))},
        {"WRITE_SERIAL_NUMBER,0123456789012345678901234567890123", Bytes(std::string_view("0123456789012345678901234567890123").begin(), std::string_view("0123456789012345678901234567890123").end())},
        {"WRITE_EEPROM,3,0A0B0C", Concat({0x03, 0x0A, 0x0B, 0x0C}, Zeros(5))},
        {"WRITE_EEPROM,3,0102030405060708", {0x03, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"WRITE_EEPROM_ADDRESS,16,FF", Concat({0x10, 0x00, 0xFF}, Zeros(31))},
        {"READ_Z_ON_NUMBER,5", {0x05, 0x00}},
        {"READ_Z_ON_NUMBER,70000", {0x70, 0x11}},       // cut to 16 bits
        {"READ_Z_ON_NUMBER,-1", {0xFF, 0xFF}},
        {"READ_Z_ON_NUMBER,12abc", {0x0C, 0x00}},        // leading digits only
        {"READ_Z_ON_NUMBER", {0x00, 0x00}},              // a missing argument is empty
        {"READ_Z", {0x00, 0x00}},
        {"READ_BLOCK,65537", {0x01, 0x00, 0x01}},
        {"READ_EEPROM,7", {0x07, 0x01}},
        {"READ_EEPROM_BLOCKS,7,2", {0x07, 0x02}},
        {"WRITE_BLOCK,1,0102,ignored", {0x01, 0x00, 0x00, 0x01, 0x02}},
        {"write_z,abc", {0xAB, 0xC0}},                   // an odd last digit is a high nibble
        {"write_z,G1zZ", {0x01, 0x00}},                  // what is not hex counts as 0
        {"read_serial_number,whatever", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.request);
        // The status is left unchecked on purpose: a row is about the bytes that go out, whatever
        // the module answers to them.
        Run(row.request);
        ASSERT_FALSE(module.Commands().empty());
        Bytes packet = module.Commands().back();
        EXPECT_EQ(LastPayload(), row.payload);
        // Seven bytes surround a payload: five of header, up to and including the command code,
        // and two at the end. READ_Z with its two payload bytes makes a packet of 9, whose length
        // field holds 9 - 4 = 5.
        EXPECT_EQ(packet.size(), row.payload.size() + 7);
        EXPECT_EQ(packet[2] | packet[3] << 8, static_cast<int>(packet.size()) - 4);
    }
}

// The same failure byte means something else for each command: 1 is 207 for READ_FISCAL, 208 for
// write_x, 511 for write_z and 504 for WRITE_SERIAL_NUMBER. Codes a command has no meaning for
// become 999. Words are read low byte first, so 34 12 is 0x1234 = 4660, and the two words of the
// TEST failure are 0x0102 = 258 and 0x0304 = 772.
TEST_F(FiskmodInterpreter, ReplyPayloadsBecomeText)
{
    // The UTIL row still gets NO JUMPER with this set, because its text comes from the scripted
    // failure payload and not from the model's state.
    module.jumper = true;
    struct Row {
        const char* request;
        bool echo;
        std::uint8_t code;
        Bytes payload;
        int status;
        const char* text;
    } rows[] = {
        {"read_blocks", false, 0x01, {12, 0}, 0, "12"},
        {"read_blocks", true, 0x01, {0x34, 0x12}, 0, "read_blocks,OK,4660"},
        {"read_serial_number", true, 0x00, {'L', 'V', '7', 0, 'x'}, 0, "read_serial_number,OK,LV7"},
        {"read_serial_number", false, 0x00, {'L', 'V', '7'}, 0, "LV7"},
        {"read_x", false, 0x04, {'Z', 0xBE, 0x0A, 0xFF}, 0, "BE0AFF"},
        {"read_x", true, 0x04, {'Z', 0x00, 0xBE}, 1, "read_x,ERR,1,X NOT FOUND"},
        {"read_x", true, 0x04, {'Z'}, 1, "read_x,ERR,1,X NOT FOUND"},
        {"READ_X_DATA,0", false, 0x04, {'Z', 0x12, 0xAB}, 0, "12AB"},
        {"read_z_on_number,2", true, 0x03, {'Z', 2, 0, 0xBE, 0x12}, 0, "read_z_on_number,OK,2,BE12"},
        {"read_z_on_number,2", false, 0x03, {'Z', 2, 0, 0xBE, 0x12}, 0, "2,BE12"},
        {"READ_Z", true, 0x03, {'Z', 7, 0, 0xBE}, 0, "READ_Z,OK,BE"},
        {"READ_FISCAL,1", true, 0x03, {'Z', 1, 0, 0x55}, 0, "READ_FISCAL,OK,1,55"},
        {"READ_FISCAL,9", true, 0x03, {sim::kFailure, 0}, 0, "READ_FISCAL,OK,,FF"},   // end mark
        {"READ_FISCAL,9", false, 0x03, {sim::kFailure, 0}, 0, ",FF"},
        {"READ_FISCAL,9", true, 0x03, {sim::kFailure, 1}, 207, "READ_FISCAL,ERR,207,ILLEGAL REQUEST FORMAT"},
        {"READ_FISCAL,9", true, 0x03, {sim::kFailure, 5}, 999, "READ_FISCAL,ERR,999,Unknown Error"},
        {"READ_EEPROM,1", false, 0x05, {1, 'Z', 0xFF, 0x00}, 0, "1,FF00"},
        {"TEST", true, 0x10, {'Z'}, 0, "TEST,OK"},
        {"TEST", true, 0x10, {sim::kFailure, 0x02, 0x01, 0x04, 0x03}, 0, "TEST,OK,258,772"},
        {"UTIL", true, 0x11, {'Z', 3, 0}, 0, "UTIL,OK,3"},
        {"UTIL", true, 0x11, {sim::kFailure, 0}, 503, "UTIL,ERR,503,NO JUMPER"},
        {"write_x,BE", true, 0x07, {sim::kFailure, 0}, 2, "write_x,ERR,2,X TOO LONG"},
        {"write_x,BE", true, 0x07, {sim::kFailure, 1}, 208, "write_x,ERR,208,EEPROM ERROR"},
        {"write_x,BE", true, 0x07, {sim::kFailure, 9}, 999, "write_x,ERR,999,Unknown Error"},
        {"write_z,BE", true, 0x09, {sim::kFailure, 2}, 205, "write_z,ERR,205,OUT OF FISCAL SPACE"},
        {"write_z,BE", true, 0x09, {sim::kFailure, 1}, 511, "write_z,ERR,511,ERROR EEPROM WHILE WRITE Z"},
        {"WRITE_SERIAL_NUMBER,A", true, 0x06, {sim::kFailure, 1}, 504, "WRITE_SERIAL_NUMBER,ERR,504,FIELD NOT EMPTY"},
        {"WRITE_EEPROM_ADDRESS,0,00", true, 0x0E, {sim::kFailure, 2}, 505, "WRITE_EEPROM_ADDRESS,ERR,505,WRITE ERROR"},
        {"WRITE_BLOCK,1,00", true, 0x0C, {}, 0, "WRITE_BLOCK,OK"},
        // Replies that end inside a field of fixed width.
        {"read_blocks", true, 0x01, {12}, 401, "read_blocks,ERR,401,TRANSFER ERROR"},
        {"write_x,BE", true, 0x07, {sim::kFailure}, 401, "write_x,ERR,401,TRANSFER ERROR"},
        {"write_x,BE", true, 0x07, {}, 401, "write_x,ERR,401,TRANSFER ERROR"},
        {"read_z_on_number,2", true, 0x03, {'Z', 2}, 401, "read_z_on_number,ERR,401,TRANSFER ERROR"},
        {"TEST", true, 0x10, {sim::kFailure, 0x02}, 401, "TEST,ERR,401,TRANSFER ERROR"},
        {"READ_EEPROM,1", true, 0x05, {1}, 401, "READ_EEPROM,ERR,401,TRANSFER ERROR"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.request);
        // Has to be queued before the request runs, and the code must be that of the row's
        // command: the link passes over a reply that carries another code and goes on waiting.
        Answer(row.code, row.payload);
        Result r = Run(row.request, row.echo);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.text, row.text);
    }
}

TEST_F(FiskmodInterpreter, MissingZRecordIsAnErrorEchoAndAnErrorFileEntry)
{
    // Two records, numbered from 1, so numbers 3 and 5 both lie past the end.
    module.z = {{0xBE, 1}, {0xBE, 2}};
    Result r = Run("read_z_on_number,5");
    EXPECT_EQ(r.status, 11);
    EXPECT_EQ(r.text, "read_z_on_number,ERR,11,Z NOT FOUND");

    // Without echo the reply is empty, and so is the line in the file.
    r = Run("read_z_on_number,3", false);
    EXPECT_EQ(r.status, 11);
    EXPECT_EQ(r.text, "");

    // Each failure adds a time line and a text line. The second failure ran without echo, so its
    // text line is empty and the file ends in two line breaks. The match covers the whole file, so
    // an additional entry would fail it too.
    std::regex entry(R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun) [A-Z][a-z]{2} [ 123]\d \d\d:\d\d:\d\d \d{4}\n)"
                     R"(read_z_on_number,ERR,11,Z NOT FOUND\n)"
                     R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun) [A-Z][a-z]{2} [ 123]\d \d\d:\d\d:\d\d \d{4}\n\n)");
    EXPECT_TRUE(std::regex_match(ErrorFile(), entry)) << ErrorFile();

    // The model's records still read back, number and image.
    EXPECT_EQ(Run("read_z_on_number,2", false).text, "2,BE02");
    // READ_Z sends number 0, gets the newest record and leaves the number out of its text.
    EXPECT_EQ(Run("READ_Z", false).text, "BE02");
}

TEST_F(FiskmodInterpreter, RequestLengthLimit)
{
    // The filler is an argument that read_blocks does not use, so only the length of the line is
    // under test. The answer 0 is the record count of a fresh module.
    std::string accepted = "read_blocks,";
    accepted.resize(8231, 'x');
    Result r = Run(accepted, false);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text, "0");

    std::string refused = accepted + "x";
    char response[16];
    std::memset(response, '#', sizeof response);
    // One character more, 8232, is refused before anything else happens: although echo is on, the
    // response keeps its fill, no packet goes out and the error file gets no entry.
    EXPECT_EQ(engine.RunCmd(refused.c_str(), response, sizeof response, 1), 906);
    EXPECT_EQ(std::string(response, sizeof response), std::string(16, '#'));
    EXPECT_EQ(module.Commands().size(), 1u);
    EXPECT_EQ(ErrorFile(), "");
}

TEST_F(FiskmodInterpreter, PayloadThatWouldOverflowThePacketNeverReachesTheModule)
{
    // 4089 payload bytes fill the 4096-byte packet: the zero byte and 4088 data bytes.
    std::string fits = "write_x," + std::string(4088 * 2, 'A');
    // The line has 8 + 8176 = 8184 characters, still below the 8231 a request may have. The longer
    // one further down has 8186, so its 906 can only come from the packet size: 7 + 1 + 4089 =
    // 4097 bytes.
    Result r = Run(fits);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(module.Commands().size(), 1u);
    EXPECT_EQ(module.Commands()[0].size(), 4096u);

    int opens = module.opens;
    r = Run(fits + "AA");
    EXPECT_EQ(r.status, 906);
    // Unlike a request line that is too long, this failure is echoed. Status 906 has no text of
    // its own, hence Unknown Error.
    EXPECT_EQ(r.text, "write_x,ERR,906,Unknown Error");
    EXPECT_EQ(module.Commands().size(), 1u);
    // The size is checked before the device is opened, so a refused payload leaves the open count
    // as it was.
    EXPECT_EQ(module.opens, opens);
}

TEST_F(FiskmodInterpreter, ResponseNeverReceivesMoreThanItsSize)
{
    module.serial = "0123456789";   // "0123456789" + zero byte: 11 bytes
    char buffer[32];
    // The buffer is refilled before each call and is larger than any size passed in, so a write
    // past the stated size would show up as a lost '#'.
    auto run = [&](const char* request, int size, int echo) {
        std::memset(buffer, '#', sizeof buffer);
        return engine.RunCmd(request, buffer, size, echo);
    };

    EXPECT_EQ(run("read_serial_number", 11, 0), 0);
    EXPECT_STREQ(buffer, "0123456789");

    // Ten characters leave no room for the closing zero. The text is then dropped as a whole, not
    // cut, and only the first byte is written, which makes the response empty.
    EXPECT_EQ(run("read_serial_number", 10, 0), 907);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '#');

    // An error echo is cut to the buffer.
    EXPECT_EQ(run("read_xx", 8, 1), 201);
    // Size 8 holds the first seven characters of the error echo and the zero byte, so the cut
    // falls right before the comma.
    EXPECT_STREQ(buffer, "read_xx");
    EXPECT_EQ(buffer[8], '#');

    // With size 0 there is no room even for the closing zero, so the buffer stays untouched.
    EXPECT_EQ(run("read_serial_number", 0, 0), 907);
    EXPECT_EQ(buffer[0], '#');
}

TEST_F(FiskmodInterpreter, CommentsAndBlankLinesDoNotRun)
{
    // Starting with a failed request shows that the 0 of the following lines is their own status
    // and not one left over.
    EXPECT_EQ(Run("read_xx").status, 201);
    Result r = Run("; read_x, not sent ");
    EXPECT_EQ(r.status, 0);
    // A comment line comes back unchanged, trailing blank included, while a line of blanks answers
    // an empty text.
    EXPECT_EQ(r.text, "; read_x, not sent ");
    r = Run(" \t\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text, "");
    EXPECT_TRUE(module.Commands().empty());
}

TEST_F(FiskmodInterpreter, ModelAnswersThroughTheFullRoundTrip)
{
    module.jumper = true;
    // The model takes a serial number only while it has none: the first write succeeds and the
    // second gets 504.
    module.serial.clear();
    EXPECT_EQ(Run("WRITE_SERIAL_NUMBER,LV555").text, "WRITE_SERIAL_NUMBER,OK");
    EXPECT_EQ(Run("read_serial_number", false).text, "LV555");
    EXPECT_EQ(Run("WRITE_SERIAL_NUMBER,LV556").status, 504);

    EXPECT_EQ(Run("read_x").status, 1);   // erased memory holds no record
    // 2 + 958 = 960 hex digits, a record of 480 bytes.
    std::string record = "BE" + std::string(958, '5');
    EXPECT_EQ(Run("write_x," + record).status, 0);
    EXPECT_EQ(Run("read_x", false).text, record);

    // Room for one record: the first write_z fills it, the second gets 205 and must leave the
    // count at 1.
    module.zCapacity = 1;
    EXPECT_EQ(Run("write_z," + record).status, 0);
    EXPECT_EQ(Run("write_z," + record).status, 205);
    EXPECT_EQ(Run("read_blocks", false).text, "1");
    EXPECT_EQ(Run("read_z_on_number,1", false).text, "1," + record);
    // Number 2 is past the last record, which READ_FISCAL reports as its end mark with status 0,
    // not as an error.
    EXPECT_EQ(Run("READ_FISCAL,2", false).text, ",FF");

    EXPECT_EQ(Run("WRITE_EEPROM,2,0A0B").status, 0);
    // The two bytes written come back as eight, since WRITE_EEPROM fills its data up with zeros.
    EXPECT_EQ(Run("READ_EEPROM,2", false).text, "2,0A0B000000000000");
}

}  // namespace
}  // namespace fiskmod::test
