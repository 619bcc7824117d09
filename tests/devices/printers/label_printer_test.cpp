// Ticket and label printers: how templates are filled, the exact bytes each
// printer sends for a golden template (on a pseudo-terminal, recorded by the
// printer simulator), and the port's failures.
#include "devices/printers/m_printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/catalogue/messages.h"
#include "devices/printers/print_exception.h"
#include "platform/ini/ini.h"
#include "platform/serial/serial.h"
#include "simulators/serialdev/serial_device.h"
#include "tests/support/dialog_answerer.h"
#include "tests/support/pty_harness.h"

using tillant::testing::PtyHarness;

namespace {

std::string Fixture(const std::string& name) { return std::string(TILLANT_SOURCE_DIR) + "/tests/fixtures/printers/" + name; }

std::string ReadFile(const std::string& path) {
    // Binary, because golden files are compared byte for byte with what the printer sent.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A name missing from the map gives nullopt, which FillTemplate treats as unknown and drops. The
// map can only be searched with a std::string, hence the copy of the view.
std::string Fill(std::string_view templ, const std::map<std::string, std::string>& values) {
    return FillTemplate(templ, [&](std::string_view n) -> std::optional<std::string> {
        auto it = values.find(std::string(n));
        if (it == values.end()) return std::nullopt;
        return it->second;
    });
}

TEST(FillTemplate, PlaceholdersFromTheEndTowardsTheStart) {
    const std::map<std::string, std::string> v = {{"m_nosaukums", "Ieeja"}, {"a", "A"}, {"b", "B"}};
    // Only the three names above are known, so m_nav and zz stand for unknown ones. In
    // "x<a>y<zz\nP1" the last bracket is never closed: its name runs to the end of the text, line
    // break included, and all of it goes.
    struct Row {
        const char* name;
        std::string templ, want;
    } rows[] = {
        {"a known name, an unknown one dropped with the text after it kept",
         "N\n<m_nosaukums>\n<m_nav>P1\n", "N\nIeeja\nP1\n"},
        {"a placeholder in the very first character stays as text", "<a> and <b>", "<a> and B"},
        {"an opening bracket without a closing one makes the rest its name", "x<a>y<b", "xAyB"},
        {"... and an unknown name drops the rest", "x<a>y<zz\nP1", "xAy"},
        {"a bracket right before a placeholder is an empty name, dropped", "x<<a>y", "xAy"},
        {"a closing bracket alone is text", "x>y<a>", "x>yA"},
        {"values are never read as placeholders", "-<m_nosaukums>", "-Ieeja"},
        {"no placeholder", "plain", "plain"},
        {"empty", "", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(Fill(r.templ, v), r.want) << r.name;
    // A value that looks like a placeholder is not filled again.
    EXPECT_EQ(Fill("-<x>", {{"x", "<a>"}, {"a", "A"}}), "-<a>");
}

TEST(FillTemplate, ATemplateLongerThanAnyFixedBuffer) {
    // The placeholders start at 1500 and 2203 in a template of 2207 characters, so both the
    // positions and the total length are well past small buffer sizes.
    std::string head(1500, 'h'), middle(700, 'm');
    EXPECT_EQ(Fill(head + "<a>" + middle + "<b>!", {{"a", "A"}, {"b", "B"}}), head + "A" + middle + "B!");
}

TEST(ScaleMemo, OneCommandALineWithQuotesAndControlBytesMadeHarmless) {
    // The byte 1C separates the lines of a memo. Each line becomes its own command, 20 further
    // down than the one before: 125, 145, 165.
    EXPECT_EQ(ScaleMemoCommands("one\x1C" "two\x1C" "three"),
              "T10,125,0,1,1,0,0,N,N,'one'\nT10,145,0,1,1,0,0,N,N,'two'\nT10,165,0,1,1,0,0,N,N,'three'\n");
    // Both kinds of quote turn into a backtick and the line break is removed. P9 therefore stays
    // inside the quoted text and cannot begin a command line of its own.
    EXPECT_EQ(ScaleMemoCommands("it's\r\nP9\"x"), "T10,125,0,1,1,0,0,N,N,'it`sP9`x'\n");
    EXPECT_EQ(ScaleMemoCommands(""), "");
}

class PrinterOnPty : public ::testing::Test {
protected:
    // The order of these members matters: com and device are both made from pty, so it has to be
    // built first and is destroyed last.
    PtyHarness pty;
    tillant::testing::ScopedEnv com = pty.MapCom(5);
    tillant::sim::ByteSink device{pty.FarFd()};
    std::shared_ptr<TestDialogAnswerer> dialogs = std::make_shared<TestDialogAnswerer>();
    // Installed while the fixture is built; the earlier handler is kept so that TearDown can put
    // it back.
    std::shared_ptr<TDialogHandler> before = SetDialogHandler(dialogs);
    // The process id keeps test processes that run at the same time out of each other's folders.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tillant_printers_" + std::to_string(getpid()));

    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override {
        SetDialogHandler(before);
        std::filesystem::remove_all(dir);
    }
    platform::IniFile Settings(const std::string& printer) {
        std::string file = (dir / "Tapdesk.ini").string();
        // The unnamed stream is closed at the end of this statement, so the text is in the file
        // before IniFile opens it. Every call overwrites the same file.
        std::ofstream(file) << "[Printer]\n" << printer;
        return platform::IniFile(file);
    }
    void ExpectGolden(const std::string& golden) {
        std::string want = ReadFile(Fixture(golden));
        // Waits for as many bytes as the golden file has, because they arrive through the terminal
        // some time after the print call returns.
        ASSERT_TRUE(device.WaitFor(want.size()));
        EXPECT_EQ(device.Received(), want);
    }
};

TEST_F(PrinterOnPty, TicketMatchesItsGoldenOutput) {
    TLabelPrinter printer;
    auto ini = Settings("TicketPrint=1\nTicketPrinterPort=COM5\nTicketPrinterTemplateFileName=" + Fixture("muzejs.txt") + "\n");
    printer.LoadConfig(ini);
    ASSERT_TRUE(printer.PortOpen());
    TTicketPrint t;
    // The quotes in the name are there to go through the template as part of a value.
    t.name = "Ieeja \"Muzejs\"";
    t.number = "000123";
    t.date = platform::EncodeDateTime(2026, 12, 17, 14, 30, 0);
    t.price = TSumm::OfValue(350);
    t.quantity.FromInt(2);
    printer.PrintTicket(t);
    ExpectGolden("muzejs.golden");
}

TEST_F(PrinterOnPty, GoodsLabelMatchesItsGoldenOutput) {
    TLabelEtiketka printer;
    // The port is written in small letters here, unlike in the other tests, and has to be found
    // all the same.
    auto ini = Settings("LabelPrint=1\nLabelPrinterPort=com5\nLabelPrinterTemplateFileName=" + Fixture("etiketka.txt") + "\n");
    printer.LoadConfig(ini);
    // The escape is a single byte, not UTF-8, so the name travels as one byte per letter. It ends
    // before the g, which is no hex digit.
    printer.PrintLabel("Piens R\xEEga \"2.5%\" 1l", "4750000000017", "0.89");
    ExpectGolden("etiketka.golden");
}

TEST_F(PrinterOnPty, ScaleLabelMatchesItsGoldenOutput) {
    TScaleEtiketka printer;
    auto ini = Settings("ScalesPrint=1\nScalesPrinterPort=COM5\nScalesPrinterTemplateFileName=" + Fixture("scale.txt") + "\n");
    printer.LoadConfig(ini);
    TScaleLabelPrint l;
    l.name = "Siers Holandes";
    // The literal is split before "Don't" because D is a hex digit and would be read as part of
    // the escape.
    l.memo = "Ingredients: milk, salt\x1CKeep at 2-6 C\x1C" "Don't freeze";
    l.barcode = "2000123004567";
    l.weight = "0.456";
    l.price = "10.00";
    l.summ = "4.56";
    l.packed = "17.12.2026";
    l.expired = "24.12.2026";
    l.type = "A";
    printer.PrintScaleLabel(l);
    ExpectGolden("scale.golden");
}

TEST_F(PrinterOnPty, TicketDateWithoutTimeAndQuantityOfAPart) {
    TLabelPrinter printer;
    std::string templ = (dir / "t.txt").string();
    // Starts with a dash because a placeholder in the very first character would stay as text.
    std::ofstream(templ) << "-<m_date>|<m_daudzums>|<m_cena>";
    auto ini = Settings("TicketPrint=1\nTicketPrinterPort=COM5\nTicketPrinterTemplateFileName=" + templ + "\n");
    printer.LoadConfig(ini);
    TTicketPrint t;
    t.date = platform::EncodeDate(2026, 1, 5);
    t.quantity.FromDouble(2.5);
    printer.PrintTicket(t);
    // A date without a time prints no time, 2.5 keeps its fraction, and the price that was never
    // set prints as 0.00.
    const std::string want = "-05.01.2026|2.5|0.00";
    ASSERT_TRUE(device.WaitFor(want.size()));
    EXPECT_EQ(device.Received(), want);
}

TEST_F(PrinterOnPty, ADisabledPrinterSaysSoAndSendsNothing) {
    TLabelPrinter ticket;
    TLabelEtiketka label;
    TScaleEtiketka scale;
    // Three ways to be off: 0, "no", and for the scale printer no entry at all.
    auto ini = Settings("TicketPrint=0\nLabelPrint=no\n");
    // The list type is written out because the three pointers have different types and no common
    // one would be deduced.
    for (TMPrinter* p : std::initializer_list<TMPrinter*>{&ticket, &label, &scale}) p->LoadConfig(ini);
    ticket.PrintTicket({});
    label.PrintLabel("a", "b", "c");
    scale.PrintScaleLabel({});
    // Stops the test here if a message is missing, since the lines below index the list.
    ASSERT_EQ(dialogs->shown.size(), 3u);
    EXPECT_EQ(dialogs->shown[0].text, " Ticket printer is disbaled in tapdesk.ini ");
    EXPECT_EQ(dialogs->shown[1].text, " Label printer is disbaled in tapdesk.ini ");
    EXPECT_EQ(dialogs->shown[2].text, " Scale printer is disbaled in tapdesk.ini ");
    // A disabled printer counts as ready although it has no open port.
    EXPECT_TRUE(ticket.IsReady());
    EXPECT_FALSE(ticket.PortOpen());
    EXPECT_EQ(device.Received(), "");
}

TEST_F(PrinterOnPty, PortsThatCannotBeOpenedRaiseWhileTheSettingsAreRead) {
    // LPT1 is not a COM port, COM has no number, and COM6 is mapped to a path that does not exist.
    for (const char* port : {"LPT1", "COM", "COM6"}) {
        tillant::testing::ScopedEnv missing("TILLANT_COM6", "/nonexistent/tty");
        TLabelPrinter printer;
        auto ini = Settings(std::string("TicketPrint=1\nTicketPrinterPort=") + port +
                            "\nTicketPrinterTemplateFileName=" + Fixture("muzejs.txt") + "\n");
        try {
            printer.LoadConfig(ini);
            ADD_FAILURE() << port << " opened";
        } catch (const ExceptionPrint& e) {
            EXPECT_EQ(e.what(), MessageText("PrintErrorOpenDevice")) << port;
        }
        // The object outlives the failed LoadConfig and must not report itself ready afterwards.
        EXPECT_FALSE(printer.IsReady()) << port;
    }
    // A template that cannot be read: empty, and the port not even tried.
    TLabelPrinter printer;
    // LPT1 raised an error in the loop above, so getting through without one shows that the port
    // was not tried.
    auto ini = Settings("TicketPrint=1\nTicketPrinterPort=LPT1\nTicketPrinterTemplateFileName=/nonexistent/muzejs.txt\n");
    EXPECT_NO_THROW(printer.LoadConfig(ini));
    EXPECT_EQ(printer.Template(), "");
    EXPECT_EQ(printer.Port(), "");
}

// The ready line comes through the modem-line seam (a pseudo-terminal has none).
class FakeModemLines : public platform::ModemLines {
public:
    // What the lines read as. One that is not in the map gives nullopt, meaning that it cannot be
    // read.
    std::map<platform::ModemLine, bool> in;
    bool Set(int, platform::ModemLine, bool) override { return true; }
    std::optional<bool> Get(int, platform::ModemLine line) override {
        auto it = in.find(line);
        if (it == in.end()) return std::nullopt;
        return it->second;
    }
};

TEST_F(PrinterOnPty, ReadyFollowsTheHandshakeLine) {
    auto lines = std::make_shared<FakeModemLines>();
    // The test keeps its own share of the lines, so what it changes later is seen by the next
    // IsReady().
    TLabelPrinter printer(lines);
    auto ini = Settings("TicketPrint=1\nTicketPrinterPort=COM5\nTicketPrinterTemplateFileName=" + Fixture("muzejs.txt") + "\n");
    printer.LoadConfig(ini);
    // DSR is on and CTS off. Without the handshake that still counts as ready; with it, the CTS
    // that is off makes the answer false.
    lines->in = {{platform::ModemLine::Dsr, true}, {platform::ModemLine::Cts, false}};
    EXPECT_TRUE(printer.IsReady());
    printer.handshake = true;
    EXPECT_FALSE(printer.IsReady());
    lines->in.clear();   // the line cannot be read
    EXPECT_FALSE(printer.IsReady());
}

// A device that went away while the port was open.
TEST(PrinterPortLost, AWriteThatFailsRaisesThePrintError) {
    // O_NOCTTY keeps the terminal from becoming the controlling one of the test process, which
    // closing it could otherwise hang up.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The far side can be opened only after both grantpt and unlockpt have succeeded.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    tillant::testing::ScopedEnv com("TILLANT_COM7", ptsname(master));
    auto dir = std::filesystem::temp_directory_path() / ("tillant_printer_lost_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string file = (dir / "Tapdesk.ini").string();
    std::ofstream(file) << "[Printer]\nLabelPrint=1\nLabelPrinterPort=COM7\nLabelPrinterTemplateFileName="
                        << Fixture("etiketka.txt") << "\n";
    platform::IniFile ini(file);
    TLabelEtiketka printer;
    printer.LoadConfig(ini);
    ASSERT_TRUE(printer.PortOpen());
    // Closing the master hangs up the terminal while the printer still has its side open, so the
    // next write fails.
    close(master);
    try {
        printer.PrintLabel("name", "code", "1.00");
        ADD_FAILURE() << "printed to a lost device";
    } catch (const ExceptionPrint& e) {
        // A failed write has its own message, different from the one for a port that cannot be
        // opened.
        EXPECT_EQ(e.what(), MessageText("PrintErrorPrint"));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
