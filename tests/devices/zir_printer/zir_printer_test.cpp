// The serial receipt printer: the bytes it sends, its port settings and its
// ready line, on printer.txt and on a pseudo-terminal.
#include <gtest/gtest.h>
#include <termios.h>

#include <fstream>
#include <map>
#include <sstream>

#include "base/catalogue/messages.h"
#include "devices/printers/zir_printer.h"
#include "platform/ini/ini.h"
#include "platform/text/text.h"
#include "tests/libs/fiskmod/fixture.h"
#include "tests/support/pty_harness.h"

namespace {

using tillant::testing::Bytes;
using tillant::testing::PtyHarness;
using namespace std::chrono_literals;

// Checks the receipt printer byte for byte, in printer.txt when NoPrinter=1 is set and otherwise
// on a pseudo-terminal mapped to a COM port. Tests that need an output write Tapdesk.ini first,
// read it into an IniFile and pass that to LoadPrinterSettings, which opens the file or port.
// Readiness is steered through a shared map of modem lines that both the test and the printer use.
// The tests of modes and letters need no output, since Compose returns the bytes directly.
std::string Cp(const char* utf8) { return platform::Utf8ToCp1257(utf8); }

// Binary mode keeps CR LF and control bytes as they were written. A file that cannot be opened
// reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Modem lines of a printer: what a test sets is what the port reads.
class FakeLines : public platform::ModemLines {
public:
    // A line absent from the map counts as unreadable, which differs from a line that is present
    // and false. Set writes here too, so a test can see what the printer switched on.
    std::map<platform::ModemLine, bool> lines;
    bool Set(int, platform::ModemLine line, bool on) override {
        lines[line] = on;
        return true;
    }
    std::optional<bool> Get(int, platform::ModemLine line) override {
        auto it = lines.find(line);
        if (it == lines.end()) return std::nullopt;
        return it->second;
    }
};

// The temporary stream closes at the end of the statement, so the file is complete before an
// IniFile reads it. Each call replaces the earlier settings.
void WriteIni(const std::string& printer) {
    std::ofstream("Tapdesk.ini") << "[Printer]\n" << printer;
}

TEST(ZirPrinter, WithoutAPrinterTheFileGetsTheExactBytes) {
    fiskmod::test::TempFolder folder;
    std::ofstream("printer.txt") << "left from the last run";
    WriteIni("NoPrinter=1\n");
    platform::IniFile ini("Tapdesk.ini");
    TZirPrinter printer;
    printer.LoadPrinterSettings(ini);
    EXPECT_EQ(ReadFile("printer.txt"), "") << "each start begins an empty file";
    EXPECT_TRUE(printer.IsReady());
    printer.PrintLine("Kopā", true);
    printer.SetPrintMode(2);
    // The explicit length keeps the NUL byte; without it the string would end after its second
    // character.
    printer.PrintLine(std::string("\x1bp\x00\x18\xfa", 5), false);
    // The 18 bytes are a 3-byte prefix, 5 bytes of text (ā takes two in UTF-8) and CR LF, then a
    // 3-byte prefix and the 5 raw bytes. Only a true second argument adds the CR LF.
    EXPECT_EQ(ReadFile("printer.txt"), std::string("\x1b!\x01Kop\xC4\x81\r\n\x1b!\x21\x1bp\x00\x18\xfa", 18));
}

TEST(ZirPrinter, PrintModesSetPrefixAndWidth) {
    // Mode 5 stands for a value outside the known modes and gives the same prefix and width as
    // mode 0. The cast on 0x81 is needed where char is signed, because braces reject a narrowing
    // conversion.
    struct Case {
        uint8_t mode;
        char prefix;
        int width;
    } cases[] = {{0, 0x01, 40}, {1, 0x49, 40}, {2, 0x21, 20}, {3, static_cast<char>(0x81), 40}, {5, 0x01, 40}};
    TZirPrinter printer;
    for (const Case& c : cases) {
        printer.SetPrintMode(c.mode);
        EXPECT_EQ(printer.GetLineWidth(), c.width) << int(c.mode);
        EXPECT_EQ(printer.Compose("x", false), std::string("\x1b!") + c.prefix + "x") << int(c.mode);
    }
}

TEST(ZirPrinter, LatvianLettersInThePrintersCodePage) {
    TZirPrinter printer;
    const std::string letters = Cp("ēūīāšģķļžčņĒŪĪĀŠĢĶĻŽČŅ");
    // Matches the letters by position: ā is the fourth letter and gives 0xC6, Ž the twentieth and
    // gives 0xF8.
    const std::string dos("\xF1\xDD\xD8\xC6\xFD\xD6\xF3\xF5\xF7\xD2\xB7\xF0\xDE\xD7\xB5\xD0\xF2\xF4\xF6\xF8\xD3\xFC");
    // substr(3) skips the mode prefix, leaving only the text to compare.
    EXPECT_EQ(printer.Compose(letters + "A1", false).substr(3), letters + "A1") << "unchanged unless asked";
    printer.translateToDos = true;
    EXPECT_EQ(printer.Compose(letters + "A1", false).substr(3), dos + "A1");
    EXPECT_EQ(ToDosLatvian(Cp("ā")), "\xC6");
    EXPECT_EQ(ToDosLatvian(Cp("Ž")), "\xF8");
}

TEST(ZirPrinter, SerialPrinterGetsTheBytesAtNineSixHundred) {
    fiskmod::test::TempFolder folder;
    PtyHarness pty;
    auto com = pty.MapCom(4);
    WriteIni("Port=COM4\nRts=1\n");
    platform::IniFile ini("Tapdesk.ini");
    TZirPrinter printer(std::make_shared<FakeLines>());
    printer.LoadPrinterSettings(ini);
    termios t{};
    pty.NearTermios(t);
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // Both bits clear means no parity and one stop bit.
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u) << "output waits on CTS";
    printer.PrintLine(Cp("Paldies, ā!"), true);
    // 16 bytes are the 3-byte prefix, 11 characters of text (ā is one byte in code page 1257) and
    // CR LF.
    const Bytes got = pty.Read(16, 5000ms);
    EXPECT_EQ(std::string(got.begin(), got.end()), "\x1b!\x01Paldies, \xE2!\r\n");
}

TEST(ZirPrinter, ReadyLineFollowsTheHandshakeSetting) {
    fiskmod::test::TempFolder folder;
    PtyHarness pty;
    auto com = pty.MapCom(4);
    auto lines = std::make_shared<FakeLines>();
    TZirPrinter printer(lines);
    EXPECT_FALSE(printer.IsReady()) << "closed";
    WriteIni("Port=com4\nRts=0\n");
    platform::IniFile ini("Tapdesk.ini");
    printer.LoadPrinterSettings(ini);
    lines->lines[platform::ModemLine::Cts] = true;
    lines->lines[platform::ModemLine::Dsr] = false;
    EXPECT_FALSE(printer.IsReady()) << "DSR low is not ready whatever CTS shows";
    lines->lines[platform::ModemLine::Dsr] = true;
    EXPECT_TRUE(printer.IsReady());
    // The test never sets Dtr itself, and a missing key would read as false here, so this passes
    // only if the printer raised the line.
    EXPECT_TRUE(lines->lines[platform::ModemLine::Dtr]) << "DTR held on for the printer";
    // DSR stays high, so only the switch to CTS can change the answer. The setting takes effect
    // without loading the settings again.
    printer.rts = true;
    lines->lines[platform::ModemLine::Cts] = false;
    EXPECT_FALSE(printer.IsReady());
}

// A pseudo-terminal (the demo's printer sink) has no modem lines: nothing
// there says "not ready", while a line that cannot be read on a real port does.
TEST(ZirPrinter, ALineWithoutModemLinesIsReadyAndAnUnreadableLineIsNot) {
    fiskmod::test::TempFolder folder;
    PtyHarness pty;
    auto com = pty.MapCom(4);
    for (const char* rts : {"Rts=1\n", "Rts=0\n"}) {
        TZirPrinter printer;
        WriteIni(std::string("Port=com4\n") + rts);
        platform::IniFile ini("Tapdesk.ini");
        printer.LoadPrinterSettings(ini);
        EXPECT_TRUE(printer.IsReady()) << rts;
    }
    // The map stays empty, so Get returns nullopt for whichever line is asked, and that must count
    // as not ready.
    auto lines = std::make_shared<FakeLines>();   // a port whose lines cannot be read
    TZirPrinter printer(lines);
    WriteIni("Port=com4\nRts=1\n");
    platform::IniFile ini("Tapdesk.ini");
    printer.LoadPrinterSettings(ini);
    EXPECT_FALSE(printer.IsReady());
}

TEST(ZirPrinter, PortsThatCannotBeOpenedFailWhileTheSettingsLoad) {
    fiskmod::test::TempFolder folder;
    // The two ports fail in different ways: LPT1 is no COM port, while COM9 is mapped to a path
    // that does not exist.
    tillant::testing::ScopedEnv missing("TILLANT_COM9", folder.Path() + "/no-such-device");
    for (const char* port : {"Port=LPT1\n", "Port=COM9\n"}) {
        WriteIni(port);
        platform::IniFile ini("Tapdesk.ini");
        // Declared outside the try block so that the same printer can be used again after its
        // settings failed to load.
        TZirPrinter printer;
        try {
            printer.LoadPrinterSettings(ini);
            ADD_FAILURE() << port;
        } catch (const ExceptionPrint& e) {
            EXPECT_EQ(e.what(), MessageText("PrintErrorOpenDevice")) << port;
        }
        EXPECT_THROW(printer.PrintLine("x", true), ExceptionPrint) << "a later line tries and fails again";
    }
}

TEST(ZirPrinter, StalledPrinterGivesPrintErrorAndTheNextLineGoesOut) {
    fiskmod::test::TempFolder folder;
    PtyHarness pty;
    auto com = pty.MapCom(4);
    WriteIni("Port=COM4\n");
    platform::IniFile ini("Tapdesk.ini");
    TZirPrinter printer(std::make_shared<FakeLines>());
    printer.LoadPrinterSettings(ini);
    // Nobody reads the far end: the terminal's buffer fills and the printer
    // stalls. The deadline is shortened; what is tested is that a full
    // buffer ends in the print error, not how long the wait is.
    printer.writeDeadlineMs = 50;
    printer.writeMsPerByte = 0;
    const std::string line(4000, 'x');
    bool failed = false;
    // The bound only keeps the test from running forever; which line fails depends on how much the
    // terminal buffers. 1000 lines of 4005 bytes make about 4 MB.
    for (int i = 0; i < 1000 && !failed; ++i) {
        try {
            printer.PrintLine(line, true);
        } catch (const ExceptionPrint& e) {
            EXPECT_EQ(e.what(), MessageText("PrintErrorPrint"));
            failed = true;
        }
    }
    ASSERT_TRUE(failed);
    // Makes room again; otherwise the next line would meet the same full buffer.
    pty.Drain();
    printer.PrintLine("ok", true);
    // Whatever of the stalled lines was still on its way comes first.
    const std::string expected = "\x1b!\x01ok\r\n";
    std::string got;
    // Compares only the end of what came, as an unknown number of x bytes may precede the 7
    // expected ones. The size test must come first, because the unsigned subtraction would wrap
    // while fewer than 7 bytes are there.
    while (got.size() < expected.size() || got.compare(got.size() - expected.size(), expected.size(), expected) != 0) {
        const auto byte = pty.ReadByte(5000ms);
        ASSERT_TRUE(byte.has_value()) << "the line after the stall never came";
        got += static_cast<char>(*byte);
    }
}

}  // namespace
