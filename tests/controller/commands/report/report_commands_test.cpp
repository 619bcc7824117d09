// Reports, cash operations and the import as the cashier drives them through
// the real controller: what the journal holds afterwards, read back through
// the journal engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "controller/commands/report_commands.h"
#include "data/access/data_access.h"
#include "data/tables/code.h"
#include "devices/checkshow/check_show.h"
#include "exchange/threads/exchange_threads.h"
#include "platform/text/text.h"
#include "tests/controller/commands/report/report_rig.h"
#include "tests/support/recording_document_frame.h"

namespace {

// Presses command keys in a whole program that runs against a recording fiscal device and a
// scripted cashier, then checks the journal rows, the device calls, the texts shown and the regim.
// The prepare hook is set before Start, because the device is filled in when the program creates
// it. Answers are queued before the key that may ask, and a shift id is taken before a Z report,
// since a completed Z moves on to a new shift. Rows skips deleted records while HeadRecords counts
// them, so together they tell an undone write from no write.
ProgramRig::Options General(const std::string& lines, const std::string& extra = {}) {
    return ProgramRig::With([&](ProgramRig::Options& o) {
        o.general = lines;
        o.extraIni = extra;
    });
}

// Literals in this source are UTF-8 while the program's texts are in code page 1257, so they must
// be converted before the bytes can match.
std::string Latvian(const char* utf8) { return platform::Utf8ToCp1257(utf8); }

TEST(ReportCommands, EveryOperationLeavesItsJournalRecord) {
    ReportRig r;
    r.prepare = [](RecordingFiscal& f) {
        // Amounts are given in hundredths: 123456 comes back as the 1234.56 in the head of the X
        // and Z rows.
        f.amounts["GetGrandTotal"] = TSumm::OfValue(123456);
        f.amounts["GetTurnover"] = TSumm::OfValue(5000);
        f.amounts["GetInkas1"] = TSumm::OfValue(100);
        f.amounts["GetTaxTurnover(1)"] = TSumm::OfValue(5000);
        f.amounts["GetTaxAmount(1)"] = TSumm::OfValue(868);
    };
    r.Start();
    // Kept now, because after the Z the same call names the next shift and the rows of this one
    // could no longer be found through it.
    const std::string day = r.Shift();
    r.Key(45, "10.00");   // change money in
    r.Key(46, "1.00");    // collections and pay-out
    r.Key(47, "2.00");
    r.Key(48, "3.00");
    r.Key(170, "0.40");   // currency cash out
    r.Key(171, "0.50");
    r.Key(172, "0.60");
    r.Key(40);
    // The Z report asks first, and without a queued yes it is declined and writes nothing.
    r.A().answers = {true};
    r.Key(41);
    ASSERT_EQ(r.F().Count("ZReport"), 1);
    const std::string next = r.Shift();
    ASSERT_NE(day, next);
    // The money operations carry their amount as a line of type 0; the
    // reports the day's totals (line 1: turnover, tax, collections), the
    // tax row and the cash pay mode.
    EXPECT_EQ(r.Rows(day), (std::vector<std::string>{
                               "11 1 2 0.00 |",
                               "3 1 2 0.00 | 0:10.00",
                               "4 1 2 0.00 | 0:1.00",
                               "5 1 2 0.00 | 0:2.00",
                               "12 1 2 0.00 | 0:3.00",
                               "16 1 2 0.00 |",
                               "17 1 2 0.00 |",
                               "18 1 2 0.00 |",
                               "6 1 2 1234.56 | 1:0.00 3:50.00",
                               "7 1 2 1234.56 | 1:0.00 3:50.00",
                           }));
    // After the Z: the import record, in the new shift; the import the Z
    // starts writes no second one.
    EXPECT_EQ(r.Rows(next), (std::vector<std::string>{"13 1 2 0.00 |"}));
    // Each entry is the amount and the kind, and the kinds 0 to 6 follow the order of the keys
    // above. The currency amounts 0.40 to 0.60 can be checked only here, as their journal rows 16
    // to 18 carry no lines.
    EXPECT_EQ(r.F().ArgsOf("ServiceMoney"),
              (std::vector<std::string>{"10.00,0", "1.00,1", "2.00,2", "3.00,3", "0.40,4", "0.50,5", "0.60,6"}));
    // Zero means that the import started by the Z has run; a Z that has to put it off leaves 1
    // here.
    EXPECT_EQ(r.S().RestImportFlag, 0);
}

// The Z record is written before the device prints, so a refusal has to take it back. The head
// file then grows by one record while the live rows stay as they were.
TEST(ReportCommands, AZReportTheDeviceRefusesLeavesNoLiveRecord) {
    ReportRig r;
    r.Start();
    const std::string day = r.Shift();
    const uint32_t before = r.HeadRecords(day);
    r.F().FailOn("ZReport", "printer jammed");
    r.A().answers = {true};
    r.Key(41);
    EXPECT_TRUE(r.A().Shows(platform::Format(MessageText("SystemError"), {"printer jammed"})));
    // The Z record was written and is marked deleted; nothing after it ran.
    EXPECT_EQ(r.HeadRecords(day), before + 1);
    // Only the login record is live; Rows passes over the deleted Z.
    EXPECT_EQ(r.Rows(day), std::vector<std::string>{"11 1 2 0.00 |"});
    // The shift is still open, so the cashier can repeat the Z in it.
    EXPECT_EQ(r.Shift(), day);
    EXPECT_EQ(r.S().RestImportFlag, 0);
}

// Cash left in the drawer: with InkasOnZ the Z is refused, without it the
// cashier is asked. Each case runs in a program of its own.
struct DrawerCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters and digits.
    const char* name;
    bool inkasOnZ;
    // Both cash fields are in hundredths, so 500 is the 5.00 expected in the text.
    int64_t baseCash;
    int64_t currency2Cash;
    const char* message;   // the catalogue text shown
    bool withCurrency;     // the text takes the amount and the currency name
    const char* kind;      // "info": refused; "yesno": asked
};

class CashLeftInTheDrawer : public ::testing::TestWithParam<DrawerCase> {};

// Builds the one text expected from the case, then presses the Z key with no answer queued.
// Comparing the whole list of texts also catches a second question or a refusal that is followed
// by a question.
TEST_P(CashLeftInTheDrawer, StopsOrQuestionsTheZReport) {
    const DrawerCase& c = GetParam();
    std::string shown = MessageText(c.message);
    // With an empty drawer the catalogue text is shown as it stands, since there is no amount to
    // put into it.
    if (c.baseCash || c.currency2Cash)
        shown = c.withCurrency ? platform::Format(shown, {"5.00", "USD"}) : platform::Format(shown, {"5.00"});
    // A refusal reaches the cashier wrapped in the SystemError text, while a question is shown
    // bare. CurrencyRefused is therefore formatted twice: first with 5.00 and USD, then as the
    // argument of SystemError.
    if (std::string(c.kind) == "info") shown = platform::Format(MessageText("SystemError"), {shown});

    ReportRig r(General(c.inkasOnZ ? "InkasOnZ=1\n" : ""));
    r.prepare = [&](RecordingFiscal& f) {
        f.amounts["GetCurrentCash"] = TSumm::OfValue(int32_t(c.baseCash));
        // The first currency holds no cash, so only the USD amount can set off the currency texts.
        f.currencies[1] = {"EUR", 1.0, TSumm()};
        f.currencies[2] = {"USD", 0.9, TSumm::OfValue(int32_t(c.currency2Cash))};
    };
    r.Start();
    const std::string day = r.Shift();
    const uint32_t before = r.HeadRecords(day);
    // Starting and logging in may have shown something already; only what is added from this index
    // on belongs to the Z.
    const size_t shownBefore = r.A().shown.size();
    r.Key(41);   // the question, when asked, is answered no
    // The texts the Z put before the cashier: exactly the refusal or the question.
    std::vector<std::string> seen;
    for (size_t i = shownBefore; i < r.A().shown.size(); ++i) {
        const auto& s = r.A().shown[i];
        if (s.kind == "info" || s.kind == "error" || s.kind == "yesno") seen.push_back(s.kind + ": " + s.text);
    }
    EXPECT_EQ(seen, std::vector<std::string>{std::string(c.kind) + ": " + shown});
    // A refused or declined Z writes nothing.
    EXPECT_EQ(r.F().Count("ZReport"), 0);
    // Deleted records count too, so an equal number shows that the Z stopped before its record was
    // written, unlike a Z that the device refuses.
    EXPECT_EQ(r.HeadRecords(day), before);
    EXPECT_EQ(r.Shift(), day);
}

// The first two cases have InkasOnZ set and are refused, for currency and for base cash. The other
// two leave it out and get a question, even when the drawer is empty.
INSTANTIATE_TEST_SUITE_P(
    ReportCommands, CashLeftInTheDrawer,
    ::testing::Values(DrawerCase{"CurrencyRefused", true, 0, 500, "CurrInkasOnZReportDeny", true, "info"},
                      DrawerCase{"BaseRefused", true, 500, 0, "InkasOnZReportDeny", false, "info"},
                      DrawerCase{"CurrencyAsked", false, 0, 500, "CurrInkasOnZReport", true, "yesno"},
                      DrawerCase{"EmptyDrawerAsked", false, 0, 0, "AskZReportPermission", false, "yesno"}),
    [](const ::testing::TestParamInfo<DrawerCase>& info) { return std::string(info.param.name); });

// The number in the warning is 1800 less the shift number: 1751 leaves 49 and 1800 leaves 0, and
// both still print the Z. At 1750, with 50 left, nothing is said, and at 1801 the Z is refused.
// The four cases stand on both sides of the two limits.
TEST(ReportCommands, FiscalMemoryWarningsNearTheEndOfTheMemory) {
    struct Case {
        int shift;
        std::string error;   // empty: none
        bool zDone;
    };
    const Case cases[] = {
        {1750, "", true},
        {1751, Latvian("Fiskālā atmiņā atlikums ir ") + "49 z-atskaites", true},
        {1800, Latvian("Fiskālā atmiņā atlikums ir ") + "0 z-atskaites", true},
        {1801, Latvian("Fiskālā atmiņā nav brīvu vietu "), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shift);
        // A new program for each case, because the shift number is handed to the device while it
        // is being created.
        ReportRig r;
        r.prepare = [&](RecordingFiscal& f) { f.shiftNumber = c.shift; };
        r.Start();
        r.A().answers = {true};
        r.Key(41);
        // The count guards the loop below, which keeps just the last error and would hide an
        // earlier one.
        EXPECT_EQ(r.A().Count("error"), c.error.empty() ? 0 : 1);
        std::string error;
        for (auto& shown : r.A().shown)
            if (shown.kind == "error") error = shown.text;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(r.F().Count("ZReport"), c.zDone ? 1 : 0);
    }
}

TEST(ReportCommands, TheServiceCashierIsNeverWarnedOfTheFiscalMemory) {
    std::string rules = kRulesXml;
    const std::string from = R"(<operation name="servis_code" type="string" value=""/>)";
    // The text must stand in kRulesXml exactly as written above. If it is not found, replace
    // throws out_of_range, so a change of the rules fails here instead of testing the wrong ones.
    // The value 2 is the code that Start logs in with.
    rules.replace(rules.find(from), from.size(), R"(<operation name="servis_code" type="string" value="2"/>)");
    ReportRig r(ProgramRig::With([&](ProgramRig::Options& o) { o.rulesXml = rules; }));
    // The same number at which the Z is refused to an ordinary cashier in the test above.
    r.prepare = [](RecordingFiscal& f) { f.shiftNumber = 1801; };
    r.Start();
    r.A().answers = {true};
    r.Key(41);
    EXPECT_EQ(r.A().Count("error"), 0);
    EXPECT_EQ(r.F().Count("ZReport"), 1);
}

TEST(ReportCommands, AnUnfinishedStockDocumentTakesTheCashierBackToItBeforeAZ) {
    ReportRig r;
    r.Start();
    TState& s = r.S();
    auto frame = std::make_unique<RecordingDocumentFrame>();
    // A frame that is not blank counts as a document in progress.
    frame->blank = false;
    s.DocumentFrame = std::move(frame);
    // A yes is ready, so a Z that got as far as its question would go through. That no yes or no
    // question appears shows that the document is checked first.
    r.A().answers = {true};
    r.Key(41);
    EXPECT_TRUE(r.A().Shows(MessageText("DocumentNotCompleted")));
    EXPECT_EQ(s.Regim, regDocuments);
    EXPECT_EQ(r.F().Count("ZReport"), 0);
    EXPECT_EQ(r.A().Count("yesno"), 0);
}

TEST(ReportCommands, ChangeMoneyIsLimitedToTheCent) {
    // MaxExchange limits key 45 and MaxExchangeCurr1 limits key 191; each is tried one cent above
    // and then exactly at its limit.
    ReportRig r(General("", "[CheckItems]\nMaxExchange=100.00\nMaxExchangeCurr1=50.00\n"));
    r.Start();
    const std::string day = r.Shift();
    r.Key(45, "100.01");
    EXPECT_EQ(r.A().shown.back().text, platform::Format(MessageText("TooManyExchange"), {"100.00"}));
    r.Key(191, "50.01");
    EXPECT_EQ(r.A().shown.back().text, platform::Format(MessageText("TooManyExchange"), {"50.00"}));
    EXPECT_EQ(r.F().Count("ServiceMoney"), 0);
    r.Key(45, "100.00");
    r.Key(191, "50");
    // A collection has no limit here: the device decides.
    r.Key(46, "5000.00");
    // The amounts arrive in cents form whatever was typed, so 50 is recorded as 50.00.
    EXPECT_EQ(r.F().ArgsOf("ServiceMoney"), (std::vector<std::string>{"100.00,0", "50.00,7", "5000.00,1"}));
    // The login record and the three accepted operations; the two refused ones left nothing.
    EXPECT_EQ(r.Rows(day).size(), 4u);
}

TEST(ReportCommands, ACashOperationTheDeviceRefusesOrANegativeAmountWritesNothing) {
    ReportRig r;
    r.Start();
    const std::string day = r.Shift();
    r.Key(46, "-5.00");
    // The text is nested: the amount goes into IllegalSummForOperation, and that into SystemError.
    EXPECT_EQ(r.A().shown.back().text,
              platform::Format(MessageText("SystemError"),
                               {platform::Format(MessageText("IllegalSummForOperation"), {"-5.00"})}));
    r.Key(45, "");   // nothing typed: nothing done
    EXPECT_EQ(r.F().Count("ServiceMoney"), 0);
    r.F().FailOn("ServiceMoney", "LowCash");
    r.Key(46, "5.00");
    EXPECT_EQ(r.Rows(day).size(), 1u);
    // One record with the deleted ones included: a refused cash operation, unlike a refused Z,
    // never reaches the head file.
    EXPECT_EQ(r.HeadRecords(day), 1u);
    // The device starts the operation on the receipt, so a refusal must leave the receipt idle and
    // without a pay line.
    EXPECT_TRUE(r.S().Check->IsIdle());
    EXPECT_EQ(r.S().Check->pays->Count(), 0);
}

// A video link whose every event fails.
class FailingVideo : public TCheckShowDevice {
public:
    void LoadConfig(platform::IniFile&) override {}
    void Head(const std::string&) override {}
    void Item(const std::string&) override {}
    void Clear() override {}
    // The one call that throws. The others do nothing, so the failure can come only from the
    // notice of an event.
    void ReportEvent(int32_t) override { throw platform::Exception("video link down"); }
    void StartReceipt() override {}
    void PriceChange() override {}
    void Correction() override {}
    void Discount() override {}
    void ReceiptCancel() override {}
    void StartReturn() override {}
};

TEST(ReportCommands, ANotificationThatFailsAfterTheDeviceCannotLoseTheRecord) {
    ReportRig r;
    r.Start();
    const std::string day = r.Shift();
    // Put in after Start, so that the login record is written before the link begins to fail.
    r.S().CheckShow = std::make_unique<TCheckShow>(std::make_unique<FailingVideo>());
    r.Key(46, "7.00");
    r.Key(40);
    EXPECT_EQ(r.Rows(day).size(), 3u);
    // Index 0 is the login, so the cash operation comes next and the X report last.
    EXPECT_EQ(r.Rows(day)[1], "4 1 2 0.00 | 0:7.00");
    EXPECT_EQ(r.A().Count("info"), 0);
    // Logged, not swallowed.
    EXPECT_NE(r.rig.Read("Error.log").find("video link down"), std::string::npos);
}

TEST(ReportCommands, AnOpenReceiptIsNeverClearedByAReportACashOperationOrTheExit) {
    ReportRig r;
    r.Start();
    const std::string day = r.Shift();
    TCheck& check = *r.S().Check;
    check.NewReceipt(HeadSale);
    // The receipt is opened directly on the check, without goods; this state is what makes it
    // count as open.
    check.state = CheckGoodsEntry;
    const std::string guid = check.head->checkGuid;
    for (int command : {40, 41, 45, 71, 1}) {
        SCOPED_TRACE(command);
        // Emptied for each command, so that the last text below is the answer to this key and not
        // to the one before.
        r.A().shown.clear();
        // With a yes ready, a command that asked instead of beeping would go on and touch the
        // receipt.
        r.A().answers = {true};
        r.Key(command, "1.00");
        ASSERT_FALSE(r.A().shown.empty());
        EXPECT_EQ(r.A().shown.back().kind, "beep");
    }
    // The same guid shows that the receipt was neither cleared nor replaced by a new one.
    EXPECT_EQ(check.head->checkGuid, guid);
    EXPECT_EQ(r.F().Count("XReport") + r.F().Count("ZReport") + r.F().Count("ServiceMoney"), 0);
    EXPECT_EQ(r.HeadRecords(day), 1u);
}

TEST(ReportCommands, PeriodicReportRangesAreCheckedBeforeTheReport) {
    ReportRig r;
    r.Start();
    TState& s = r.S();
    s.SetRegim(regSpecReports);
    r.Key(43);
    ASSERT_EQ(s.Regim, regFiscalReports);
    r.A().shown.clear();
    // Zero, letters, and a number with a letter after it are all refused; the last shows that the
    // leading digits are not taken alone.
    for (const char* bad : {"0", "abc", "3x"}) r.Key(73, bad);
    r.Key(75, "31.02.2026");
    int beeps = 0;
    for (auto& shown : r.A().shown) beeps += shown.kind == "beep";
    EXPECT_GE(beeps, 4);
    // The refused entries left nothing behind, so there is still no range to report on.
    r.Key(77);   // no range yet
    EXPECT_EQ(r.F().Count("PeriodicReport"), 0);
    r.Key(73, "3");
    r.Key(74, "5");
    r.Key(77);
    EXPECT_EQ(r.F().ArgsOf("PeriodicReport"), std::vector<std::string>{"1,3,5,0.000000,0.000000"});
    // A date range clears the numbers.
    r.Key(75, "1.2.2026");
    r.Key(76, "28.2.2026");
    r.Key(77);
    ASSERT_EQ(r.F().Count("PeriodicReport"), 2);
    // Only the start is compared: the two numbers are back to 0, and the date values after them
    // are not checked here.
    EXPECT_EQ(r.F().ArgsOf("PeriodicReport")[1].substr(0, 6), "1,0,0,");
    r.Key(72);
    EXPECT_EQ(s.Regim, regSpecReports);
}

// What the back office leaves in the exchange folder: units, taxes and one goods.
void WriteBackOfficeFile(TState& s) {
    // Opening the file does not create its folder, so the folder has to be there first.
    std::filesystem::create_directories(s.ExchangeFolder());
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the import key is pressed.
    std::ofstream(s.ExchangeFolder() + "/Rec")
        << "86\t1\tA\t21\n85\t1\tkg\t3\n89\t1\t1\tpw\n"
        << "81\t5\t2002\tName 2002\tN2002\t1.10\t1.50\t1\t1\t\t\t0\t0\t3\t0\n";
}

int FilesIn(const std::string& folder) {
    int n = 0;
    // Iterating over a missing folder throws, and an export that never ran may not have made one;
    // that counts as no files.
    if (std::filesystem::exists(folder))
        for (auto& e : std::filesystem::directory_iterator(folder)) n += e.is_regular_file();
    return n;
}

TEST(ReportCommands, TheImportRunsTheExchangeAndReadsTheSettingsAgain) {
    ReportRig r;
    r.Start();
    TState& s = r.S();
    const std::string day = r.Shift();
    // Loading happens at the start too, so the import is measured as one more than this count.
    const int loads = int(r.F().ArgsOf("LoadConfig").size());
    WriteBackOfficeFile(s);
    r.Key(71);
    // The record before the import, the run, the settings read again and
    // the cashiers log in again.
    EXPECT_EQ(r.Rows(day), (std::vector<std::string>{"11 1 2 0.00 |", "13 1 2 0.00 |"}));
    EXPECT_EQ(int(r.F().ArgsOf("LoadConfig").size()), loads + 1);
    EXPECT_EQ(s.Regim, regStart);
    EXPECT_TRUE(s.TextList.empty());
    EXPECT_TRUE(s.IsNotBusy());
    EXPECT_EQ(r.A().Count("info"), 0);
    // The goods arrived in the live tables; the open shift is not exported.
    ASSERT_TRUE(s.DataAccess->Code);
    EXPECT_TRUE(s.DataAccess->Code->FindCode("2002"));
    // Nothing is sent because the shift is still open; the Z report test below expects one file
    // after closing it.
    EXPECT_EQ(FilesIn(s.SendFolder()), 0);
}

TEST(ReportCommands, TheZReportsImportExportsTheClosedShift) {
    // The money operations go to the back office with this setting.
    ReportRig r(General("ExportSepcial =1\n"));
    r.Start();
    TState& s = r.S();
    // Gives the shift a money operation to export.
    r.Key(45, "5.00");
    WriteBackOfficeFile(s);
    r.A().answers = {true};
    r.Key(41);
    EXPECT_EQ(r.A().Count("info"), 0);
    EXPECT_TRUE(s.DataAccess->Code->FindCode("2002"));
    EXPECT_EQ(FilesIn(s.SendFolder()), 1);
}

// An exchange run that fails at once.
class FailingWork : public TExchangeWork {
public:
    void Exchange() override { throw platform::Exception("server gone"); }
    void Export(int) override {}
    void UploadCodes() override {}
    void UploadWeightCodes() override {}
};

// The failure must not cut the sequence short: the settings are still loaded once more, the regim
// returns to login and the busy state ends.
TEST(ReportCommands, AFailedImportStillReadsTheSettingsAgainAndSaysWhy) {
    ReportRig r;
    r.Start();
    TState& s = r.S();
    FailingWork failing;
    s.Exchange->SetWork(&failing);
    const int loads = int(r.F().ArgsOf("LoadConfig").size());
    r.Key(71);
    EXPECT_EQ(r.A().shown.back().text, platform::Format(MessageText("SystemError"), {"server gone"}));
    EXPECT_EQ(int(r.F().ArgsOf("LoadConfig").size()), loads + 1);
    EXPECT_EQ(s.Regim, regStart);
    EXPECT_TRUE(s.IsNotBusy());
    EXPECT_EQ(s.RestImportFlag, 0);
    // The exchange keeps a bare pointer to a local that is destroyed before the rig, so it has to
    // be cleared while the object still exists.
    s.Exchange->SetWork(nullptr);
}

// The Z writes the import record into the new shift although the import cannot run, and sets the
// flag to 1. The exchange key later runs the import that is owed, adds no second record 13 and
// clears the flag.
TEST(ReportCommands, AZReportWhileTheDownloadRunsLeavesTheImportAndItsRecordToTheNextOne) {
    ReportRig r;
    r.Start();
    TState& s = r.S();
    const std::string day = r.Shift();
    s.Download->Busy = 1;
    r.A().answers = {true};
    r.Key(41);
    const std::string next = r.Shift();
    EXPECT_EQ(s.RestImportFlag, 1);
    EXPECT_EQ(r.Rows(next), std::vector<std::string>{"13 1 2 0.00 |"});
    s.Download->Busy = 0;
    r.Key(71);
    EXPECT_EQ(r.Rows(next), std::vector<std::string>{"13 1 2 0.00 |"});
    EXPECT_EQ(s.RestImportFlag, 0);
    // The Z is the last row of the closed shift. The space in the compared text keeps a longer
    // operation number that begins with 7 from matching.
    EXPECT_EQ(r.Rows(day).back().substr(0, 2), "7 ");
}

TEST(ReportCommands, TheExchangeKeyWaitsWhileTheDownloadRuns) {
    ReportRig r;
    r.Start();
    const std::string day = r.Shift();
    r.S().Download->Busy = 1;
    r.Key(71);
    EXPECT_EQ(r.A().shown.back().text, MessageText("ThreadDownloadActive"));
    // Only the login: the import record is not written when the exchange is turned away.
    EXPECT_EQ(r.Rows(day).size(), 1u);
    r.S().Download->Busy = 0;
}

}  // namespace
