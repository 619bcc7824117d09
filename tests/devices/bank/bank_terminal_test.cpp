/*
 * Drives the bank terminal through a library that records each call it gets, and compares that
 * record, the window's events and the receipt text with what is expected. The fixture writes
 * settings to a temporary folder, loads a terminal from them and holds a second handle on the
 * library, through which a test reads or clears the record. Environment variables choose how the
 * library answers a sale, and a hook in the recording window lets a test act while a sale is still
 * running. The record runs on from one terminal to the next, so tests clear it wherever earlier
 * calls would blur the result.
 */
#include "devices/bank/bank_terminal.h"
#include "platform/dynlib/dynlib.h"
#include "platform/paths/paths.h"
#include "platform/ini/ini.h"
#include "receipt/check_item.h"
#include "tests/support/recording_terminal_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The newline that ends the text adds no empty entry, and an empty text gives an empty list; the
// checks that nothing was called rely on this.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class BankTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's name over the X's, so this must be a writable array and not
        // a pointer to a literal.
        char t[] = "/tmp/bankterm-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir = t;
        unsetenv("TILLANT_BANKTERM_ANSWER");
        unsetenv("TILLANT_BANKTERM_PROBE");
        // Must come before Reset, which looks its function up in this library. The terminal under
        // test loads the same library, so its calls show up in the record read through this
        // handle.
        ASSERT_TRUE(probe.Load("BankTerminal.dll"));
        Reset();
    }
    void TearDown() override {
        unsetenv("TILLANT_BANKTERM_ANSWER");
        unsetenv("TILLANT_BANKTERM_PROBE");
        fs::remove_all(dir);
    }

    std::vector<std::string> Calls() {
        return Lines(probe.Function<const char* (*)()>("BankTerminalStandInCalls")());
    }
    void Reset() { probe.Function<void (*)()>("BankTerminalStandInReset")(); }

    // A terminal loaded from these settings, with the recording window.
    std::unique_ptr<TBankTerminal> Terminal(const std::string& settings) {
        // The stream is a temporary that closes at the end of this statement, so the settings are
        // on disk before IniFile reads them.
        std::ofstream(dir / "Tapdesk.ini", std::ios::trunc) << settings;
        platform::IniFile ini((dir / "Tapdesk.ini").string());
        auto terminal = std::make_unique<TBankTerminal>();
        terminal->SetWindow(window);
        terminal->LoadConfig(ini);
        return terminal;
    }

    // Price is in hundredths and quantity in thousandths: 150 and 2000 reach the library as
    // price=1.500 and qty=2.000.
    static TCheckItem* Line(const char* code, int priceCents, int quantityMillis, bool deleted = false) {
        auto* item = new TCheckItem();
        item->code.code = code;
        item->price.value = priceCents;
        item->quantity.value = quantityMillis;
        item->deleted = deleted ? 1 : 0;
        return item;
    }

    // Com=3 comes back as Initialize(3), pay type 2 is the one the terminal answers for, and a
    // goods code not listed takes the default, 999.
    const std::string settings =
        "[BankTerminal]\nDll=BankTerminal.dll\nCom=3\nBankTerminalPayType=2\n"
        "[BankTerminalCodes]\nA1=111\ndefault=999\n";
    fs::path dir;
    platform::DynLib probe;
    std::shared_ptr<RecordingTerminalWindow> window = std::make_shared<RecordingTerminalWindow>();
};

TEST_F(BankTerminal, ScriptedSaleHandsTheLiveLinesAndCommits) {
    auto terminal = Terminal(settings);
    ASSERT_TRUE(terminal->IsLoaded());
    EXPECT_TRUE(terminal->IsTerminalPayMode(2));
    EXPECT_FALSE(terminal->IsTerminalPayMode(1));

    TItems<TCheckItem> items;
    items.Add(Line("A1", 150, 2000));
    items.Add(Line("B2", 999, 1000, true));  // voided: the terminal never sees it
    items.Add(Line("c3", 425, 500));
    items.Get(2)->discount.SetText("10", 0);   // 10 %
    EXPECT_TRUE(terminal->Sale(true, TSumm::OfValue(491), items));
    EXPECT_EQ(terminal->TransactionState(), 1);
    terminal->Commit();
    EXPECT_EQ(terminal->TransactionState(), 2);
    // The amount is passed on as given, not added up from the lines: 4.910 against 3.000 + 1.920.
    // The second line shows the rounding order: 4.25 x 0.5 = 2.125 becomes 2.13, and 10 % off
    // gives 1.92, whereas rounding only at the end would give 1.91. The last two arguments of
    // SaleTerminal are the flag given to Sale and the number of live lines.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "Initialize(3)",
                           "InitializeTerminal",
                           "SaleTerminal(4.910,1,2) approve",
                           "line 0 -> 0 code=111 sum=3.000 price=1.500 qty=2.000",
                           "line 1 -> 0 code=999 sum=1.920 price=4.250 qty=0.500",
                           "cancel? -> 0",
                           "-> 0",
                           "Commit(0)",
                       }));
    EXPECT_EQ(window->events, (std::vector<std::string>{"open", "status Insert card", "close"}));
    // The literals are split after \x1C because the A that follows is itself a hex digit and would
    // be read as part of the escape.
    EXPECT_EQ(terminal->GetReceiptText(), "CARD SALE\x1C" "AMOUNT 4.910\x1C" "APPROVED\x1C");
    terminal->ReceiptCleared();   // committed: nothing is reversed
    EXPECT_EQ(Calls().back(), "Commit(0)");
    EXPECT_EQ(terminal->GetReceiptText(), "");
}

// An approval is written down until it is confirmed or reversed; the next
// start of a program stopped in between confirms it when its receipt was
// closed, reverses it when it was not, and waits when that is not known.
TEST_F(BankTerminal, AnApprovalLeftOpenIsSettledAtTheNextStart) {
    struct Case {
        const char* name;
        std::optional<bool> closed;
        const char* call;   // what the library hears at the start; null: nothing
    };
    const Case cases[] = {
        {"its receipt closed", true, "Commit(0)"},
        {"its receipt never closed", false, "RollBack(0)"},
        {"its receipt still waiting", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string note = (dir / "BankTerminal.approval").string();
        {
            auto terminal = Terminal(settings);
            terminal->SetApprovalNote(note);
            TItems<TCheckItem> items;
            items.Add(Line("A1", 100, 1000));
            ASSERT_TRUE(terminal->Sale(true, TSumm::OfValue(100), items, "GUID1"));
            EXPECT_TRUE(terminal->HoldsApproval());
            EXPECT_TRUE(fs::exists(note));
        }   // the program stops here
        // Drops the calls of the first run, so the last call seen below belongs to the new start.
        Reset();
        auto started = Terminal(settings);
        started->SetApprovalNote(note);
        std::string asked;
        // The callback gets the GUID that was given to Sale in the earlier run, which shows that
        // it was kept in the note and not just in memory.
        const std::string told = started->SettleNotedApproval([&](const std::string& guid) {
            asked = guid;
            return c.closed;
        });
        EXPECT_EQ(asked, "GUID1");
        EXPECT_FALSE(told.empty());
        const auto calls = Calls();
        if (c.call) {
            EXPECT_EQ(calls.back(), c.call);
            EXPECT_FALSE(fs::exists(note));
            // Answers true on purpose: were the approval still noted, this would commit it again
            // and return a text.
            EXPECT_EQ(started->SettleNotedApproval([](const std::string&) { return true; }), "") << "settled once";
        } else {
            EXPECT_EQ(calls.back(), "InitializeTerminal");
            EXPECT_TRUE(fs::exists(note));
            // The undecided case keeps its note, so it is removed by hand; the runs below use the
            // same path.
            fs::remove(note);
        }
    }
    // A commit or a reversal in the same run takes the note away.
    for (bool commit : {true, false}) {
        const std::string note = (dir / "BankTerminal.approval").string();
        auto terminal = Terminal(settings);
        terminal->SetApprovalNote(note);
        TItems<TCheckItem> items;
        items.Add(Line("A1", 100, 1000));
        ASSERT_TRUE(terminal->Sale(true, TSumm::OfValue(100), items, "GUID2"));
        commit ? terminal->Commit() : terminal->RollBack();
        EXPECT_FALSE(terminal->HoldsApproval());
        EXPECT_FALSE(fs::exists(note));
    }
}

TEST_F(BankTerminal, LineIndexesOutsideTheHandedLinesAnswerNothing) {
    // Makes the library also ask for the lines just outside the valid range, here -1 and 1 for a
    // sale of one line. Both must return 1 with empty values.
    setenv("TILLANT_BANKTERM_PROBE", "1", 1);
    auto terminal = Terminal("[BankTerminal]\nDll=BankTerminal.dll\n[BankTerminalCodes]\nA1=111\n");
    TItems<TCheckItem> items;
    items.Add(Line("ZZ", 100, 1000));   // no code of its own and no default: empty
    EXPECT_TRUE(terminal->Sale(false, TSumm::OfValue(100), items));
    auto calls = Calls();
    ASSERT_GE(calls.size(), 6u);
    // Entries 0 and 1 are the two initialisation calls, so the sale starts at 2.
    EXPECT_EQ(calls[2], "SaleTerminal(1.000,0,1) approve");
    EXPECT_EQ(calls[3], "line 0 -> 0 code= sum=1.000 price=1.000 qty=1.000");
    EXPECT_EQ(calls[4], "line -1 -> 1 code= sum=0.000 price=0.000 qty=0.000");
    EXPECT_EQ(calls[5], "line 1 -> 1 code= sum=0.000 price=0.000 qty=0.000");
}

TEST_F(BankTerminal, CancelledOrVoidedReceiptReversesAnApprovedAuthorisation) {
    auto terminal = Terminal(settings);
    TItems<TCheckItem> items;
    items.Add(Line("A1", 100, 1000));

    struct Case {
        const char* answer;
        bool approved;
        bool commitFirst;
        int rollBacks;   // RollBack calls once the receipt is cleared
    } cases[] = {
        {"approve", true, false, 1},   // cancelled receipt after approval
        {"approve", true, true, 0},    // completed receipt
        {"refuse", false, false, 0},   // nothing to reverse
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + (c.commitFirst ? " committed" : ""));
        // Takes effect although the terminal is already loaded. One terminal serves all the cases,
        // so an approval left over from one would show up as a RollBack in the next.
        setenv("TILLANT_BANKTERM_ANSWER", c.answer, 1);
        Reset();
        EXPECT_EQ(terminal->Sale(true, TSumm::OfValue(100), items), c.approved);
        if (c.commitFirst) terminal->Commit();
        terminal->ReceiptCleared();
        terminal->ReceiptCleared();   // a second clear reverses nothing more
        int rollBacks = 0;
        for (const std::string& call : Calls()) rollBacks += call == "RollBack(0)";
        EXPECT_EQ(rollBacks, c.rollBacks);
    }
}

TEST_F(BankTerminal, CommitNeedsASaleWhileRollBackAlwaysReachesTheLibrary) {
    auto terminal = Terminal(settings);
    // Loading has already recorded the initialisation calls; without this the record would not be
    // empty after Commit.
    Reset();
    terminal->Commit();
    EXPECT_TRUE(Calls().empty());
    terminal->RollBack();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"RollBack(0)"}));
    EXPECT_EQ(terminal->TransactionState(), 2);
}

TEST_F(BankTerminal, CancelKeyEndsAWaitingTerminal) {
    setenv("TILLANT_BANKTERM_ANSWER", "never", 1);
    auto terminal = Terminal(settings);
    // Runs inside Sale, on each pass of the message loop, just as a real key press would arrive
    // while the sale is still waiting.
    window->onProcess = [&](int n) {
        if (n == 5) terminal->PressCancel();
    };
    TItems<TCheckItem> items;
    EXPECT_FALSE(terminal->Sale(true, TSumm::OfValue(100), items));
    auto calls = Calls();
    int asked = 0;
    for (const std::string& call : calls)
        if (call.rfind("cancel? ", 0) == 0) ++asked;
    // Every status text and every ask lets messages through: the key pressed
    // in the 5th pass ("Insert card", then two waits) is seen by the 2nd ask.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(calls.back(), "-> 3");
    EXPECT_FALSE(window->open);
    // A refused authorisation is not reversed when the receipt goes.
    Reset();
    terminal->ReceiptCleared();
    EXPECT_TRUE(Calls().empty());
}

TEST_F(BankTerminal, NoTerminalCallStartsInsideARunningOne) {
    setenv("TILLANT_BANKTERM_ANSWER", "late", 1);
    auto terminal = Terminal(settings);
    TItems<TCheckItem> items;
    items.Add(Line("A1", 100, 1000));
    std::vector<bool> nested;
    window->onProcess = [&](int) {
        // The nested Sale has to be turned away at once; if it ran, it would come back into this
        // hook and recurse.
        EXPECT_TRUE(terminal->IsBusy());
        // A pay key or the report command arriving through the message loop.
        nested.push_back(terminal->Sale(true, TSumm::OfValue(100), items));
        nested.push_back(terminal->Report());
    };
    EXPECT_TRUE(terminal->Sale(true, TSumm::OfValue(100), items));
    EXPECT_FALSE(terminal->IsBusy());
    // Without this the loop below would pass even if the hook had never run.
    ASSERT_FALSE(nested.empty());
    for (bool n : nested) EXPECT_FALSE(n);
    int sales = 0;
    // Counts sales and reports together, so the one call allowed is the outer sale.
    for (const std::string& call : Calls()) sales += call.rfind("SaleTerminal", 0) == 0 || call.rfind("Report", 0) == 0;
    EXPECT_EQ(sales, 1);
}

TEST_F(BankTerminal, CallbacksFromAForeignThreadLeaveTheWindowAlone) {
    setenv("TILLANT_BANKTERM_ANSWER", "thread", 1);
    auto terminal = Terminal(settings);
    TItems<TCheckItem> items;
    items.Add(Line("A1", 100, 1000));
    EXPECT_TRUE(terminal->Sale(true, TSumm::OfValue(100), items));
    // No status event and no message pass: calls from another thread do not touch the window. Line
    // data and receipt text still get through, as the checks below show.
    EXPECT_EQ(window->events, (std::vector<std::string>{"open", "close"}));
    EXPECT_EQ(window->processed, 0);
    auto calls = Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[3], "line 0 -> 0 code=111 sum=1.000 price=1.000 qty=1.000");
    EXPECT_EQ(terminal->ReceiptLines().back(), "APPROVED");
}

TEST_F(BankTerminal, ReportAndReceiptLinesRewrappedToTheDeviceWidth) {
    auto terminal = Terminal(settings);
    terminal->SetLineWidth([] { return 7; });
    // Joins the wrapped lines without a separator, so a character lost or added by the wrapping
    // shows up. The space of "CARD SALE" survives although the first line is just "CARD", and
    // "APPROVED", 8 characters long, has to be split at width 7.
    auto joined = [&] {
        std::string all;
        for (const std::string& line : terminal->ReceiptLines()) {
            EXPECT_LE(line.size(), 7u) << line;
            all += line;
        }
        return all;
    };
    TItems<TCheckItem> items;
    EXPECT_TRUE(terminal->Sale(true, TSumm::OfValue(100), items));
    EXPECT_EQ(terminal->ReceiptLines().front(), "CARD");
    EXPECT_EQ(joined(), "CARD SALEAMOUNT 1.000APPROVED");
    EXPECT_TRUE(terminal->Report());
    // The report's text replaces that of the sale and is not added to it.
    EXPECT_EQ(joined(), "TERMINAL REPORTTOTAL 0.00");
    EXPECT_EQ(Calls().back(), "ReportTerminal(1)");
}

TEST_F(BankTerminal, WithoutAWholeLibraryTheTerminalIsOff) {
    for (const char* dll : {"", "Missing.dll", "BankTerminal-without-Commit.dll"}) {
        SCOPED_TRACE(dll);
        if (std::string(dll).find("without") != std::string::npos) {
            // Makes sure the incomplete library can be found, so that this case tests a missing
            // function and not a missing file.
            ASSERT_FALSE(platform::FindLibrary(dll, platform::ProgramFolder()).empty());
        }
        Reset();
        auto terminal = Terminal(std::string("[BankTerminal]\nDll=") + dll + "\nBankTerminalPayType=1\n");
        EXPECT_FALSE(terminal->IsLoaded());
        EXPECT_FALSE(terminal->IsTerminalPayMode(1));
        TItems<TCheckItem> items;
        // With the terminal off, Sale and Report return true without opening the window, so true
        // alone does not mean that a card was charged.
        EXPECT_TRUE(terminal->Sale(true, TSumm::OfValue(100), items));
        EXPECT_TRUE(terminal->Report());
        terminal->RollBack();
        EXPECT_TRUE(Calls().empty());
        EXPECT_TRUE(window->events.empty());
    }
}

}  // namespace
