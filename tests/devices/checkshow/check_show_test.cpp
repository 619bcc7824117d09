/*
 * Sends receipts through the link to a ShopVideo library that records its calls, and compares that
 * record call by call, in order. Link() clears the record, writes the settings and builds a
 * TCheckShow that owns the TCheckShowShopVideo doing the library work, while Calls() reads the
 * record through the fixture's own probe. A receipt opens with ShowHead, sends its lines and
 * closes with ReportEvent or CancelReceipt. Destroying the link also sends calls, so tests that
 * check the shutdown reset it before reading the record.
 */
#include "devices/checkshow/check_show.h"
#include "platform/datetime/datetime.h"
#include "platform/dynlib/dynlib.h"
#include "platform/ini/ini.h"
#include "platform/paths/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Splits at line ends. A newline at the very end adds no empty entry and an empty text gives an
// empty list, which the check for a quiet link relies on.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class CheckShow : public ::testing::Test {
protected:
    void SetUp() override {
        char t[] = "/tmp/checkshow-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir = t;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The link over the named library, loaded from these settings; `calls`
    // then reads that library's record.
    std::unique_ptr<TCheckShow> Link(const std::string& settings, const char* library = "ShopVideo.dll") {
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(probe.Load(library));
        // Cleared before the link exists, so that the Initialize call made for these settings
        // stays in the record.
        probe.Function<void (*)()>("ShopVideoStandInReset")();
        std::ofstream(dir / "Tapdesk.ini", std::ios::trunc) << settings;
        platform::IniFile ini((dir / "Tapdesk.ini").string());
        // The link gets the same library name as the probe, so that the probe reads the record of
        // the library the link calls.
        auto link = std::make_unique<TCheckShow>(std::make_unique<TCheckShowShopVideo>(library));
        link->LoadConfig(ini);
        return link;
    }
    std::vector<std::string> Calls() { return Lines(probe.Function<const char* (*)()>("ShopVideoStandInCalls")()); }

    fs::path dir;
    platform::DynLib probe;
    // A fixed moment, formatted with DateTimeToStr for the expected heads too, so the tests do not
    // depend on how a date is written.
    const double when = platform::EncodeDateTime(2026, 12, 17, 9, 5, 7);
};

TEST_F(CheckShow, ReceiptSessionReachesTheChannel) {
    auto link = Link("[ShopVideo]\nActive=1\nChannel=3\nAddress=10.0.0.9\n");
    link->ShowHead(when, "42", 1);
    link->ShowText("Milk 1.20");
    link->QuantityText("2", "2.40");
    link->ShowPrice("1.10");
    link->ShowDiscount("10%", "0.22");
    link->ShowCheckDiscount("5%", "0.10");
    // ShowItem puts the minus sign in front of the sum itself, so "2.20" arrives as "-2.20".
    // ShowLine passes its sum as it is, so the caller gives "-0.80" with the sign. Both then
    // report a Correction.
    link->ShowItem("Milk", "2.20");
    link->ShowLine("Bread", "-0.80");
    link->ShowTotal("3.00");
    link->ReportEvent(1);
    const std::string head = "Head(3," + platform::DateTimeToStr(when) + " 42)";
    // Channel=3 comes back as the first argument of each call except Initialize, which takes the
    // address and port. Price, discount and correction lines are followed by a Status, while plain
    // text, quantity and total are not.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "Initialize(10.0.0.9,11001)",
                           "Clear(3)",
                           "Status(3,Start Rcpt,3,0,0,0,0,0,0,0)",
                           head,
                           "Item(3,Milk 1.20)",
                           "Item(3,/qnt:2 (2.40))",
                           "Item(3,/prc:1.10)",
                           "Status(3,Price Change,5,0,0,0,0,0,0,0)",
                           "Item(3,/disc:10% (0.22))",
                           "Status(3,Discount,6,0,0,0,0,0,0,0)",
                           "Item(3,/chkdisc:5% (0.10))",
                           "Status(3,Discount,6,0,0,0,0,0,0,0)",
                           "Item(3,/Milk -2.20)",
                           "Status(3,Correction,4,0,0,0,0,0,0,0)",
                           "Item(3,/Bread -0.80)",
                           "Status(3,Correction,4,0,0,0,0,0,0,0)",
                           "Item(3,RcptSumm:3.00)",
                           "Clear(3)",   // a sale's end only clears
                       }));
    probe.Function<void (*)()>("ShopVideoStandInReset")();
    link->CancelReceipt();
    link.reset();   // the link's end clears and closes
    // The first Clear belongs to the cancelled receipt, the second to the link's destruction,
    // which clears again before Close.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Status(3,Rcpt Cancel,7,0,0,0,0,0,0,0)", "Clear(3)", "Clear(3)",
                                                 "Close()"}));
}

TEST_F(CheckShow, HeadsAndEventsByReceiptKind) {
    auto link = Link("[ShopVideo]\nActive=1\n");
    const std::string stamp = platform::DateTimeToStr(when) + " 7";
    // The kind decides both ends of a receipt. Kinds 1 and 2 announce their start with a Status.
    // Kind 4 clears the channel but sends no head, while 5 and 12 do send one and end with the
    // same MoneyOut as 4. Kind 9 clears at the start and sends nothing at the end.
    const struct {
        int kind;
        std::vector<std::string> head;    // what ShowHead sends
        std::vector<std::string> event;   // what ReportEvent sends
    } cases[] = {
        {1, {"Clear(1)", "Status(1,Start Rcpt,3,0,0,0,0,0,0,0)", "Head(1," + stamp + ")"}, {"Clear(1)"}},
        {2, {"Clear(1)", "Status(1,Start Return,4,0,0,0,0,0,0,0)", "Head(1," + stamp + ")"},
         {"Status(1,Return,4,0,0,0,0,0,0,0)", "Clear(1)"}},
        {3, {"Clear(1)", "Head(1," + stamp + ")"}, {"Status(1,MoneyIn,2,0,0,0,0,0,0,0)", "Clear(1)"}},
        {4, {"Clear(1)"}, {"Status(1,MoneyOut,2,0,0,0,0,0,0,0)", "Clear(1)"}},
        {5, {"Clear(1)", "Head(1," + stamp + ")"}, {"Status(1,MoneyOut,2,0,0,0,0,0,0,0)", "Clear(1)"}},
        {6, {"Clear(1)", "Head(1," + stamp + ")"}, {"Status(1,X-Report,1,0,0,0,0,0,0,0)", "Clear(1)"}},
        {7, {"Clear(1)", "Head(1," + stamp + ")"}, {"Status(1,Z-Report,1,0,0,0,0,0,0,0)", "Clear(1)"}},
        {12, {"Clear(1)", "Head(1," + stamp + ")"}, {"Status(1,MoneyOut,2,0,0,0,0,0,0,0)", "Clear(1)"}},
        {13, {}, {}},   // the channel keeps its text
        {9, {"Clear(1)"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // One link serves all the cases, so the record is emptied before each half. This also
        // drops the Initialize call from the first comparison.
        probe.Function<void (*)()>("ShopVideoStandInReset")();
        link->ShowHead(when, "7", c.kind);
        EXPECT_EQ(Calls(), c.head);
        probe.Function<void (*)()>("ShopVideoStandInReset")();
        link->ReportEvent(c.kind);
        EXPECT_EQ(Calls(), c.event);
    }
}

TEST_F(CheckShow, SwitchedOffOrWithoutAnExportTheLinkStaysQuiet) {
    {
        auto link = Link("[ShopVideo]\nActive=0\n");
        link->ShowHead(when, "1", 1);
        link->ShowText("x");
        link->ReportEvent(6);
        link->CancelReceipt();
        // Destroyed before the record is read, so that a Clear or Close sent on the way out would
        // be noticed as well.
        link.reset();
        EXPECT_TRUE(Calls().empty());
    }
    {
        // The library must exist, so that the case tests a missing export and not a missing file.
        ASSERT_FALSE(platform::FindLibrary("ShopVideo-without-Status.dll", platform::ProgramFolder()).empty());
        auto link = Link("[ShopVideo]\nActive=1\n", "ShopVideo-without-Status.dll");
        link->ShowHead(when, "1", 2);
        link->ReportEvent(7);
        const std::string head = "Head(1," + platform::DateTimeToStr(when) + " 1)";
        EXPECT_EQ(Calls(), (std::vector<std::string>{"Initialize(127.0.0.1,11001)", "Clear(1)", head, "Clear(1)"}));
    }
}

}  // namespace
