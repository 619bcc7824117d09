// The outside-driver adapter against the stand-in driver (libFiscalDrv.so),
// read back through the driver's call log, paper file and state.
#include "devices/fiscal/external/fiscal_external.h"
#include "devices/fiscal/external/driver_texts.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/catalogue/messages.h"
#include "base/logs/logs.h"
#include "platform/datetime/datetime.h"
#include "platform/format/format.h"
#include "platform/ini/ini.h"
#include "platform/text/text.h"
#include "tests/support/dialog_answerer.h"
#include "tests/support/recording_fiscal_host.h"
#include "tests/support/receipt_fiscal_source.h"

namespace fs = std::filesystem;

namespace {

const char* const Switches[] = {"TILLANT_FISCALDRV_FAIL", "TILLANT_FISCALDRV_LATE", "TILLANT_FISCALDRV_PAPER",
                                "TILLANT_FISCALDRV_SERIAL"};

class ExternalFiscal : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep parallel runs out of each other's call log. The folder is
        // still emptied first, as process ids come round again.
        dir = fs::temp_directory_path() /
              ("fiscal_external_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        setenv("TILLANT_FISCALDRV_DIR", dir.c_str(), 1);
        for (const char* s : Switches) unsetenv(s);
        ProgramLogs().SetFolder(dir.string());
        host = std::make_shared<RecordingFiscalHost>();
        // The one host fills both roles the adapter asks for, so a line the test adds to
        // host->check is the line the adapter prints.
        fiscal = std::make_unique<TFiscalExternal>(host, host);
        // Only a raw pointer is handed over; fiscal keeps the ownership.
        SetCurrentFiscalDevice(fiscal.get());
        BindReceiptFiscalSource();
    }
    void TearDown() override {
        // The adapter goes first, while the folder and its log still exist, so nothing written on
        // its way out recreates them afterwards.
        fiscal.reset();
        ProgramLogs().SetFolder(".");
        for (const char* s : Switches) unsetenv(s);
        fs::remove_all(dir);
    }

    // The text in extra continues the [Fiscal] section until it opens another: "FisPrintMode=1"
    // lands in [Fiscal], while "[CheckCopies]" starts a section of its own. The file is truncated
    // on each call, so earlier settings do not linger.
    platform::IniFile Settings(const std::string& extra = "") {
        std::ofstream(dir / "Tapdesk.ini", std::ios::trunc) << "[Fiscal]\nDll=FiscalDrv.dll\n" << extra;
        return platform::IniFile((dir / "Tapdesk.ini").string());
    }
    void Bind(const std::string& extra = "") {
        auto ini = Settings(extra);
        // True binds the driver as at program start; false is the reload that keeps it.
        fiscal->LoadConfig(ini, true);
        ClearLog();
    }

    std::string Read(const char* name) {
        // A file that does not exist reads as an empty text, which is why Log() is simply empty
        // after ClearLog.
        std::ifstream f(dir / name);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::vector<std::string> Log() {
        std::vector<std::string> lines;
        std::istringstream in(Read("fiscaldrv.calls"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    void ClearLog() { fs::remove(dir / "fiscaldrv.calls"); }
    // The logged calls of one operation, each without its name.
    std::vector<std::string> Calls(const std::string& name) {
        // The space after the name is part of the match, so asking for GetCurrency does not also
        // collect GetCurrencyCount.
        std::vector<std::string> out;
        for (const auto& line : Log())
            if (line.rfind(name + " ", 0) == 0) out.push_back(line.substr(name.size() + 1));
        return out;
    }
    // The operation names in call order, leaving out the width and count questions.
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (const auto& line : Log()) {
            // The name is the text before the first space, or the whole line when it has none.
            const std::string name = line.substr(0, line.find(' '));
            if (name == "GetNameWidth" || name == "GetCommentWidth" || name == "GetLineWidth" ||
                name == "GetCardPayCount" || name == "GetCurrencyCount")
                continue;
            out.push_back(name);
        }
        return out;
    }
    int Count(const std::string& name) { return static_cast<int>(Calls(name).size()); }

    fs::path dir;
    std::shared_ptr<RecordingFiscalHost> host;
    std::unique_ptr<TFiscalExternal> fiscal;
    ScopedDialogAnswerer dialogs;
};

// --- Binding ---

TEST_F(ExternalFiscal, BindingAsksVersionInitialisesCancelsAndSendsTheHeader) {
    // Header keys count whatever their letter case, and they are sent in file order.
    // "CheckHeadEmpty=5" has no bar, so it is attribute 5 with an empty line; "Other=9|x" lacks
    // the key prefix and is left out, which makes three lines in all.
    auto ini = Settings(platform::Utf8ToCp1257("FisPrintMode=1\nFiscalCommentAttribute=7\nCHECKHEAD1=1|SIA Veikals\n"
                                               "checkhead2=2|Rīgas iela 1\nCheckHeadEmpty=5\nOther=9|x\n"
                                               "[CheckCopies]\n1=2\nx=3\n"));
    fiscal->LoadConfig(ini, true);
    ASSERT_TRUE(fiscal->IsBound());
    EXPECT_EQ(fiscal->PrintMode(), 1);
    EXPECT_EQ(fiscal->CommentAttribute(), 7);
    EXPECT_EQ(Names(), (std::vector<std::string>{"CreateObject", "GetVersion", "Initialize", "CancelCheck",
                                                  "SetHeaderLines"}));
    EXPECT_EQ(Calls("Initialize")[0], "\"" + (dir / "Tapdesk.ini").string() + "\" -> 0");
    // Texts travel in code page 1257, one byte a character; the log writes the byte of the long i
    // as \xEE.
    EXPECT_EQ(Calls("SetHeaderLines")[0], "lines=3 [1]\"SIA Veikals\" [2]\"R\\xEEgas iela 1\" [5]\"\" -> 0");
    ASSERT_EQ(fiscal->CopyRules().size(), 2u);
    // The key "x" is no number and counts as pay mode 0 instead of being dropped, so "x=3" becomes
    // a rule of three copies for cash.
    EXPECT_EQ(fiscal->CopyRules()[1].payMode, 0);
    EXPECT_EQ(fiscal->CopyRules()[1].copies, 3);

    // A reload keeps the driver and rereads only the header and copy rules.
    ClearLog();
    // Settings overwrites the same file. One rule remains afterwards, so a reload replaces the
    // copy rules and does not add to them.
    auto again = Settings("CHECKHEAD1=0|Cits\n[CheckCopies]\n2=1\n");
    fiscal->LoadConfig(again, false);
    EXPECT_EQ(Names(), std::vector<std::string>{"SetHeaderLines"});
    ASSERT_EQ(fiscal->CopyRules().size(), 1u);
    EXPECT_EQ(fiscal->CopyRules()[0].payMode, 2);
}

TEST_F(ExternalFiscal, AMissingOrUnusableDriverLeavesTheAdapterUnbound) {
    // The first three rows fail while the library and its table are looked up, the last two in
    // calls to a driver that did load. Code 55 has no text, so its message ends in a bare full
    // stop after the line break.
    const struct {
        const char* dll;
        const char* fail;
        std::string message;
    } rows[] = {
        {"Nowhere.dll", nullptr, MessageText("IllegalFiskmod")},
        {"TINYPIO.DLL", nullptr, MessageText("IllegalFiskmod")},  // no CreateObject
        {"FiscalDrv-without-PrintCopy.dll", nullptr, MessageText("IllegalFiskmod")},  // a gap in its table
        {"FiscalDrv.dll", "GetVersion=55", "Fiscal module reported error #55:\n."},
        {"FiscalDrv.dll", "Initialize=161", "Fiscal module reported error #161:\nPaper out."},
    };
    for (const auto& r : rows) {
        // The variable outlives a row, so a row without a failure must clear it.
        if (r.fail) setenv("TILLANT_FISCALDRV_FAIL", r.fail, 1);
        else unsetenv("TILLANT_FISCALDRV_FAIL");
        std::ofstream(dir / "Tapdesk.ini", std::ios::trunc) << "[Fiscal]\nDll=" << r.dll << "\n";
        platform::IniFile ini((dir / "Tapdesk.ini").string());
        try {
            // One adapter is used for all rows, so a failed binding must also leave it fit to try
            // the next driver.
            fiscal->LoadConfig(ini, true);
            ADD_FAILURE() << r.dll;
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.what(), r.message) << r.dll;
        }
        // Holds even when Initialize is the call that failed: a driver that loaded but did not
        // start counts as unbound.
        EXPECT_FALSE(fiscal->IsBound()) << r.dll;
        // An unbound adapter refuses work instead of calling nowhere.
        EXPECT_THROW(fiscal->XReport(), platform::Exception);
    }
}

TEST_F(ExternalFiscal, TheFactoryMakesTheAdapterForADll) {
    // SetUp put the fixture's adapter in the current-device slot; it is emptied before the factory
    // runs.
    SetCurrentFiscalDevice(nullptr);
    auto ini = Settings();
    TFiscal* made = CreateFiscalDevice(ini);
    ASSERT_NE(dynamic_cast<TFiscalExternal*>(made), nullptr);
    EXPECT_TRUE(static_cast<TFiscalExternal*>(made)->IsBound());
    // TearDown frees only the fixture's own adapter, so this one is deleted by the test.
    delete made;
}

// --- Receipts ---

TEST_F(ExternalFiscal, CloseSendsTheLastPayModeFirstAndPrintsItsCopies) {
    // The two rules differ so that the copy count shows which pay line was used: two copies mean
    // the last line's mode 1, four would mean cash.
    Bind("[CheckCopies]\n1=2\n0=4\n");
    // The goods come to 2.00 + 2 x 3.00 = 8.00 and the payments to 10.00. Lines of one mode are
    // added together: mode 1 gives 1.00 + 2.00 = 3.00, cash gives 5.00 + 2.00 = 7.00.
    host->AddLine("Maize", "1.000", "2.00");
    host->AddLine("Piens", "2.000", "3.00", 2, 2);
    host->AddPay(0, "5.00");
    host->AddPay(1, "1.00");
    host->AddPay(0, "2.00");
    host->AddPay(1, "2.00");
    host->check.state = CheckPayment;
    fiscal->CloseCheck();

    // Entry 0 is card pay 1 (the last line) with 1.00 + 2.00; then cash 7.00.
    ASSERT_EQ(Count("CloseCheck"), 1);
    // Numbers in the log are raw little-endian bytes. A pay entry is a four-byte mode and an
    // eight-byte double, so 0000000000000840 is 3.0 and 0000000000001C40 is 7.0.
    EXPECT_EQ(Calls("CloseCheck")[0],
              "return=0 bytes=" + std::string(64, '0') + "02000000" "00000000" + " groups= pays=" + "01000000" "0000000000000840" +
                  "00000000" "0000000000001C40" + " -> 0");
    EXPECT_EQ(Count("PrintCopy"), 2);
    EXPECT_EQ(host->drawerOpenings, 1);
    // The number the driver gave the receipt is the receipt's.
    EXPECT_EQ(host->check.head->number.value, 1);
    EXPECT_NE(host->check.head->dateTime, 0);
    EXPECT_NE(Read("fiscaldrv.paper").find("KOPA 8.00"), std::string::npos);
    // The lines were not printed beforehand, so CloseCheck opens the receipt and sends them
    // itself. Copies come after the close, as there is no finished receipt to copy before it.
    EXPECT_EQ(Names(), (std::vector<std::string>{"OpenCheck", "GetCheckNumber", "PrintCashierLine", "AddItem",
                                                  "AddItem", "CloseCheck", "PrintCopy", "PrintCopy"}));
    EXPECT_EQ(Calls("PrintCashierLine")[0],
              "lines=2 [40]\"" + MessageText("CheckSman") + "Anna Ozola\" [40]\"" + std::string(24, '-') + "\" -> 0");
}

TEST_F(ExternalFiscal, CopyRulesDecideTheCopies) {
    // Seven copies gives none instead of a capped number, while five is still accepted. "1" and
    // "01" are different keys for the same mode, and together they give 3. A key repeated exactly
    // keeps its first value, 2. A rule for another mode, a zero count and an empty section give no
    // copies.
    const struct {
        const char* rules;
        int copies;
    } rows[] = {{"1=7\n", 0}, {"1=5\n", 5}, {"1=1\n01=3\n", 3}, {"1=2\n1=4\n", 2}, {"2=2\n", 0}, {"1=0\n", 0}, {"", 0}};
    for (const auto& r : rows) {
        // A fresh adapter per row keeps the rules of one row out of the next. The assignment
        // destroys the old adapter, so the current-device pointer and the receipt source are set
        // again at once, as in SetUp.
        fiscal = std::make_unique<TFiscalExternal>(host, host);
        SetCurrentFiscalDevice(fiscal.get());
        BindReceiptFiscalSource();
        Bind(std::string("[CheckCopies]\n") + r.rules);
        host->check.Clear();
        host->AddLine("Maize", "1.000", "1.00");
        host->AddPay(1, "1.00");
        fiscal->CloseCheck();
        EXPECT_EQ(Count("PrintCopy"), r.copies) << r.rules;
    }
}

TEST_F(ExternalFiscal, PayModeSixIsSentAsEightAtAFuelStation) {
    // The last pay line, mode 8, decides the first entry. Elsewhere three entries of 1.00 go out.
    // At a station mode 6 turns into 8 before the adding up, so the first entry is 1.00 + 1.00 =
    // 2.00, written 0000000000000040, and only cash follows.
    for (bool fuel : {false, true}) {
        Bind();
        host->fuelStation = fuel;
        host->check.Clear();
        host->AddLine("Maize", "1.000", "3.00");
        host->AddPay(6, "1.00");
        host->AddPay(0, "1.00");
        host->AddPay(8, "1.00");
        fiscal->CloseCheck();
        // At a station 6 and 8 merge into one entry.
        const std::string expected = fuel ? "08000000" "0000000000000040" "00000000" "000000000000F03F"
                                          : "08000000" "000000000000F03F" "00000000" "000000000000F03F"
                                            "06000000" "000000000000F03F";
        ASSERT_EQ(Count("CloseCheck"), 1);
        const std::string call = Calls("CloseCheck")[0];
        // Only the part after "pays=" is compared, since the bytes before it are not this test's
        // concern.
        EXPECT_EQ(call.substr(call.find("pays=") + 5), expected + " -> 0") << fuel;
    }
}

TEST_F(ExternalFiscal, LineRecordCarriesPriceQuantityDiscountUnitDepartmentAndTax) {
    Bind();
    // The last two arguments, 3 and 2, reach the driver as 2 and 1, because the driver counts
    // departments and tax groups from zero.
    TCheckItem* line = host->AddLine("Siers", "1.500", "4.00", 3, 2);
    // Ten percent of 1.500 x 4.00 = 6.00 is 0.60; the driver gets both the percentage and the
    // amount.
    line->discount.SetText("10", 0);
    line->code.unit.decimals = 3;
    line->code.unit.name = "kg";
    host->check.state = CheckPayment;
    host->check.head->type = HeadReturn;
    fiscal->PrintCheckItems();
    ASSERT_EQ(Count("AddItem"), 1);
    // flags 0; name; price 4.0; quantity 1.5; fuel sum 0; discount 10 %;
    // discount amount 0.60; 3 decimals; unit; department 2, tax 1; pump,
    // nozzle, per unit 0; a return receipt.
    EXPECT_EQ(Calls("AddItem")[0],
              "bytes=00000000" "00000000" "0000000000000000" "0000000000001040" "000000000000F83F"
              "0000000000000000" "0000000000002440" "333333333333E33F" "03000000" "00000000"
              "0000000000000000" "02000000" "01000000" "00000000" "00000000" "00000000" "01000000"
              " name=\"Siers\" unit=\"kg\" -> 0");
    // The mark is what keeps a later PrintCheckItems from sending the line again.
    EXPECT_TRUE(line->printed);
}

TEST_F(ExternalFiscal, ALongNameGoesAheadAsCommentLines) {
    Bind("FiscalCommentAttribute=3\n");
    // Name width 30, comment width 24: more than one line at 30 rewraps at 24.
    host->AddLine("Pilngraudu rudzu maize ar saulespuku seklam un kimenem", "1.000", "1.00");
    host->check.state = CheckPayment;
    fiscal->PrintCheckItems();
    ASSERT_EQ(Count("PrintComment"), 1);
    // The space at a break stays at the front of the next piece, so the second line, " ar
    // saulespuku seklam un", is exactly 24 characters. The last piece is not a comment: it becomes
    // the item's name, so the line with the price still ends the description.
    EXPECT_EQ(Calls("PrintComment")[0], "lines=2 [3]\"Pilngraudu rudzu maize\" [3]\" ar saulespuku seklam un\" -> 0");
    const std::string add = Calls("AddItem")[0];
    EXPECT_NE(add.find("name=\" kimenem\""), std::string::npos) << add;
    // A name that fits goes alone.
    host->AddLine("Maize", "1.000", "1.00");
    // The first item is already marked printed and the second fits in one line, so the comment
    // count stays at one.
    fiscal->PrintCheckItems();
    EXPECT_EQ(Count("PrintComment"), 1);
}

TEST_F(ExternalFiscal, PrintModeOneHoldsLinesUntilGoodsEntryEndsAndNeverSendsDeletedOnes) {
    Bind("FisPrintMode=1\n");
    host->AddLine("Maize", "1.000", "1.00");
    // Deleted but still in the list, so the adapter has to skip it and cannot rely on its absence.
    host->AddLine("Piens", "1.000", "2.00")->deleted = 1;
    host->AddLine("Siers", "1.000", "3.00");
    host->check.state = CheckGoodsEntry;
    fiscal->PrintCheckItems();
    // Only the items are held back; the receipt itself is opened straight away.
    EXPECT_EQ(Count("OpenCheck"), 1);
    EXPECT_EQ(Count("AddItem"), 0);

    host->check.state = CheckPayment;
    // 4.00 is 1.00 + 3.00 without the deleted 2.00. The close would be refused as underpaid if the
    // deleted line were sent.
    host->AddPay(0, "4.00");
    fiscal->CloseCheck();
    // The close sends the held lines into the receipt opened earlier and does not open a second
    // one.
    EXPECT_EQ(Count("OpenCheck"), 1);
    const auto items = Calls("AddItem");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_NE(items[0].find("name=\"Maize\""), std::string::npos);
    EXPECT_NE(items[1].find("name=\"Siers\""), std::string::npos);
    EXPECT_FALSE(host->check.items->Get(1)->printed);
}

TEST_F(ExternalFiscal, PrintModeZeroSendsEachLineOnce) {
    Bind();
    host->AddLine("Maize", "1.000", "1.00");
    host->check.state = CheckGoodsEntry;
    fiscal->PrintCheckItems();
    host->AddLine("Piens", "1.000", "2.00");
    fiscal->PrintCheckItems();
    // Nothing was added since the call before, so this one must leave the driver alone.
    fiscal->PrintCheckItems();
    EXPECT_EQ(Count("OpenCheck"), 1);
    EXPECT_EQ(Count("AddItem"), 2);
}

// Start-up sets the device's print mode for the credit clients; the lines
// still go as FisPrintMode says.
TEST_F(ExternalFiscal, TheCreditClientsPrintModeDoesNotHoldLinesBack) {
    Bind();
    fiscal->SetPrintMode(1);
    host->AddLine("Maize", "1.000", "1.00");
    host->check.state = CheckGoodsEntry;
    fiscal->PrintCheckItems();
    // The item went out during goods entry, so the value given to SetPrintMode did not take the
    // place of the missing FisPrintMode setting.
    EXPECT_EQ(Count("AddItem"), 1);
}

TEST_F(ExternalFiscal, CustomerAndBankLinesArePrintedBetweenRules) {
    Bind();
    host->AddLine("Maize", "1.000", "1.00");
    host->AddPay(0, "1.00");
    // The two blocks go as separate comments, each with a rule above and below: two customer lines
    // make four lines, one bank line makes three.
    host->customerLines = {platform::Utf8ToCp1257("SIA Pircējs"), platform::Utf8ToCp1257("Reģ. 4000")};
    host->bankLines = {"KARTE ****1234"};
    fiscal->CloseCheck();
    // A rule is 24 dashes, the comment width, although the customer lines are asked for at the
    // wider printer line.
    const std::string rule = "[40]\"" + std::string(24, '-') + "\"";
    const auto comments = Calls("PrintComment");
    ASSERT_EQ(comments.size(), 2u);
    EXPECT_EQ(comments[0], "lines=4 " + rule + " [40]\"SIA Pirc\\xE7js\" [40]\"Re\\xEC. 4000\" " + rule +
                               " -> 0");
    EXPECT_EQ(comments[1], "lines=3 " + rule + " [40]\"KARTE ****1234\" " + rule + " -> 0");
    EXPECT_EQ(host->customerWidths, std::vector<int>{40});  // the printer's line width
}

// The drawer opens for every refusal but 161, the printer out of paper.
TEST_F(ExternalFiscal, ARefusedCloseRaisesTheDriverTextAndOpensTheDrawerUnlessOutOfPaper) {
    // The middle row is an ordinary refusal with a text; the last shows that an unknown code still
    // gives a message, with the text part left empty.
    const struct {
        const char* fail;
        int code;
        std::string text;
    } rows[] = {
        {"CloseCheck=161", 161, "Paper out"},
        {"CloseCheck=8", 8, "Payments do not cover the total"},
        {"CloseCheck=77", 77, ""},  // a code the driver has no text for
    };
    for (const auto& r : rows) {
        Bind("[CheckCopies]\n0=2\n");
        host->check.Clear();
        // The host is shared by the rows, so its counter starts again from zero.
        host->drawerOpenings = 0;
        host->AddLine("Maize", "1.000", "1.00");
        host->AddPay(0, "1.00");
        // Set only after Bind, and for CloseCheck alone, so the receipt opens and its line prints
        // before the refusal.
        setenv("TILLANT_FISCALDRV_FAIL", r.fail, 1);
        try {
            fiscal->CloseCheck();
            ADD_FAILURE() << r.fail;
        } catch (const FiscalDriverError& e) {
            EXPECT_EQ(e.Code(), r.code);
            EXPECT_EQ(std::string(e.what()),
                      platform::FormatV(MessageText("FiscalModuleError"), std::to_string(r.code), r.text));
        }
        unsetenv("TILLANT_FISCALDRV_FAIL");
        EXPECT_EQ(host->drawerOpenings, r.code == 161 ? 0 : 1) << r.fail;
        // The rule asks for two copies of a cash receipt, but a receipt that did not close has
        // nothing to copy.
        EXPECT_EQ(Count("PrintCopy"), 0) << r.fail;
        // The refused receipt is cancelled before the next row binds and builds its own.
        fiscal->CancelCheck();
    }
}

TEST_F(ExternalFiscal, AnUnderpaidReceiptIsRefusedByTheDriver) {
    Bind();
    host->AddLine("Maize", "1.000", "5.00");
    // One cent short of 5.00. The adapter does not compare the sums itself: the call is sent and
    // logged, and the driver answers 8.
    host->AddPay(0, "4.99");
    EXPECT_THROW(fiscal->CloseCheck(), FiscalDriverError);
    EXPECT_EQ(Calls("CloseCheck").back().substr(Calls("CloseCheck").back().size() - 4), "-> 8");
}

TEST_F(ExternalFiscal, AFailedCopyAfterTheCloseIsShownNotRaised) {
    // At the time of the failure the receipt is already closed in the driver. An exception would
    // tell the program that the sale had failed, so the error goes to a dialog and the error log
    // while the number and the drawer stay as after a good close.
    Bind("[CheckCopies]\n0=2\n");
    host->AddLine("Maize", "1.000", "1.00");
    host->AddPay(0, "1.00");
    setenv("TILLANT_FISCALDRV_FAIL", "PrintCopy=161", 1);
    EXPECT_NO_THROW(fiscal->CloseCheck());
    EXPECT_EQ(host->drawerOpenings, 1);
    EXPECT_EQ(host->check.head->number.value, 1);
    EXPECT_EQ(Count("PrintCopy"), 1);  // the first failure stops the copies
    ASSERT_EQ(dialogs->Count("error"), 1);
    EXPECT_NE(dialogs->shown[0].text.find("Paper out"), std::string::npos);
    EXPECT_NE(Read("Error.log").find("TFiscalExternal::CloseCheck"), std::string::npos);
}

// --- Money operations ---

TEST_F(ExternalFiscal, ServiceMoneyKindsMapToTheDriverCalls) {
    Bind();
    // Kinds 7 and 4 use code 20, the pay mode of currency 1, so that currency must be enabled
    // first.
    ASSERT_TRUE(fiscal->ConfigureCurrency("1", "EUR,0.7028", true));
    // The order of the rows matters, because a withdrawal needs the money to be there. Three
    // deposits of 2.50 make 7.50, which kinds 1, 2 and 3 use up. Kind 7 then puts in the currency
    // that kind 4 takes out, and cash ends at zero.
    const struct {
        uint8_t kind;
        const char* call;
        const char* args;
    } rows[] = {
        {0, "MoneyIn", "code=0 flag=0"},   {0, "MoneyIn", "code=0 flag=0"},   {0, "MoneyIn", "code=0 flag=0"},
        {1, "MoneyOut", "code=0 flag=0"},  {2, "MoneyOut", "code=10 flag=1"}, {3, "MoneyOut", "code=10 flag=1"},
        {7, "MoneyIn", "code=20 flag=0"},  {4, "MoneyOut", "code=20 flag=1"},
    };
    TSumm amount;
    amount.FromString("2.50");
    for (const auto& r : rows) {
        // Cleared per row, so that one call means one call for this kind.
        ClearLog();
        fiscal->ServiceMoney(amount, r.kind);
        ASSERT_EQ(Count(r.call), 1) << int(r.kind);
        // 0000000000000440 is 2.5 as a little-endian double.
        EXPECT_EQ(Calls(r.call)[0], std::string(r.args) + " amount=0000000000000440 -> 0") << int(r.kind);
    }
    ASSERT_EQ(host->moneyOperations.size(), 8u);
    // Kinds 2 and 3 look the same to the driver, code 10 with flag 1; only the host's record keeps
    // them apart.
    EXPECT_EQ(host->moneyOperations[4].kind, 2);
    EXPECT_EQ(host->moneyOperations[5].kind, 3);
    EXPECT_EQ(host->drawerOpenings, 8);
    // The last operation is the receipt now: its head type and one pay line.
    EXPECT_EQ(host->check.head->type, MoneyOperationHeadType(4));
    ASSERT_EQ(host->check.pays->Count(), 1);
    EXPECT_EQ(host->check.pays->Get(0)->payMode.mode, 4);
    EXPECT_EQ(fiscal->GetCurrentCash().value, 0);
}

TEST_F(ExternalFiscal, ServiceMoneyRefusesBeforeAnythingIsRecordedOrSent) {
    Bind();
    TSumm ten, zero, negative;
    ten.FromString("10.00");
    negative.FromString("-1.00");
    // Three refusals: an unknown kind, an amount that is not above zero, and more cash than the
    // drawer holds. A negative amount with kind 1 reports the amount and not low cash, so the
    // amount is checked first. The drawer is empty here, hence "0.00" in the last three.
    const struct {
        const TSumm* amount;
        uint8_t kind;
        std::string message;
    } rows[] = {
        {&ten, 10, "IllegalMoneyMode"},
        {&ten, 255, "IllegalMoneyMode"},
        {&zero, 0, platform::FormatV(MessageText("IllegalSummForOperation"), "0.00")},
        {&negative, 1, platform::FormatV(MessageText("IllegalSummForOperation"), "-1.00")},
        {&ten, 1, platform::FormatV(MessageText("LowCash"), "0.00")},
        {&ten, 3, platform::FormatV(MessageText("LowCash"), "0.00")},
        {&ten, 5, platform::FormatV(MessageText("LowCash"), "0.00")},
    };
    for (const auto& r : rows) {
        try {
            fiscal->ServiceMoney(*r.amount, r.kind);
            ADD_FAILURE() << int(r.kind);
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.what(), r.message) << int(r.kind);
        }
    }
    // The refusal comes before the host records the operation, so no record exists of money that
    // never moved.
    EXPECT_TRUE(host->moneyOperations.empty());
    EXPECT_EQ(Count("MoneyIn") + Count("MoneyOut"), 0);
    EXPECT_EQ(host->drawerOpenings, 0);
}

// --- Reports ---

TEST_F(ExternalFiscal, ReportsStartTheirReceiptAndZClearsTheShiftCache) {
    Bind();
    fiscal->XReport();
    EXPECT_EQ(host->check.head->type, 6);
    EXPECT_EQ(host->drawerOpenings, 1);
    EXPECT_EQ(Count("XReport"), 1);

    // The answer is the last closed shift plus one. Zero is not kept as a cached value, so the
    // second question goes to the driver as well.
    EXPECT_EQ(fiscal->GetShiftNumber(), 1);
    EXPECT_EQ(fiscal->GetShiftNumber(), 1);
    EXPECT_EQ(Count("GetShiftNumber"), 2);  // the driver answers 0 (no shift closed): asked again

    fiscal->ZReport();
    EXPECT_EQ(host->drawerOpenings, 2);
    // The driver now answers 1, which gives shift 2. This answer is kept, so two questions add a
    // single call and the count goes from 2 to 3.
    EXPECT_EQ(fiscal->GetShiftNumber(), 2);
    EXPECT_EQ(fiscal->GetShiftNumber(), 2);
    EXPECT_EQ(Count("GetShiftNumber"), 3);
    fiscal->ZReport();
    // A second Z report must drop the kept number, or this would still say 2.
    EXPECT_EQ(fiscal->GetShiftNumber(), 3);

    ClearLog();
    // True asks for the full report and false for the short one. Zero dates select by number;
    // dates that are set select by date.
    fiscal->PeriodicReport(true, 1, 2, 0, 0);
    EXPECT_EQ(host->check.head->type, 9);
    EXPECT_EQ(Calls("FullReportByNumbers")[0], "from=1 to=2 -> 0");
    // A date is a day number whose fraction is the time of day, so floor gives today without the
    // time.
    const double today = std::floor(platform::Now());
    fiscal->PeriodicReport(false, 0, 0, today, today);
    EXPECT_EQ(host->check.head->type, 8);
    EXPECT_EQ(Count("ShortReportByDates"), 1);
    EXPECT_EQ(Count("ShortReportByNumbers"), 0);
    EXPECT_NE(Read("fiscaldrv.paper").find("Z 2 0.00"), std::string::npos);

    try {
        // Only two Z reports exist, so the range 5 to 9 is empty; the driver's refusal comes
        // through with its own code.
        fiscal->PeriodicReport(false, 5, 9, 0, 0);
        ADD_FAILURE();
    } catch (const FiscalDriverError& e) {
        EXPECT_EQ(e.Code(), 11);
    }
}

TEST_F(ExternalFiscal, NonFiscalLinesGoAsOneDocument) {
    Bind();
    // An empty list must not open and close an empty document on paper.
    fiscal->PrintNonFiscal({});
    EXPECT_TRUE(Log().empty());
    fiscal->PrintNonFiscal({"Rinda 1", "Rinda 2"});
    EXPECT_EQ(Names(), (std::vector<std::string>{"OpenNonFiscal", "PrintNonFiscalLines", "CloseNonFiscal"}));
    EXPECT_EQ(Calls("PrintNonFiscalLines")[0], "lines=2 [0]\"Rinda 1\" [0]\"Rinda 2\" -> 0");
}

// --- Tables and queries ---

TEST_F(ExternalFiscal, ASecondLoadOfUnchangedTablesMakesNoSetCalls) {
    Bind();
    // In a tax text the first part is the rate and the second the code: "12.00,2,extra" is 12
    // percent with code 2, and the third part is ignored. Code 0 stores the rate but leaves the
    // group disabled.
    auto load = [&] {
        EXPECT_TRUE(fiscal->ConfigureTaxText("1", "21,1"));
        EXPECT_TRUE(fiscal->ConfigureTaxText("2", "12.00,2,extra"));
        EXPECT_TRUE(fiscal->ConfigureTaxText("4", "9,0"));  // set, not enabled
        EXPECT_TRUE(fiscal->ConfigureDepartment("1", platform::Utf8ToCp1257("Pārtika")));
        EXPECT_TRUE(fiscal->ConfigureDepartment("3", platform::Utf8ToCp1257("Saimniecības preces un citas lietas")));
        EXPECT_TRUE(fiscal->ConfigureCardPay("2", "Karte"));
        EXPECT_TRUE(fiscal->ConfigureCurrency("1", "EUR,0.7028", true));
        EXPECT_TRUE(fiscal->ConfigureCurrency("3", "USD,0.55", true));
    };
    load();
    // Three groups are configured but one is sent: 1 and 2 already match the driver's table, and a
    // value that matches is not written again.
    EXPECT_EQ(Count("SetTax"), 1);
    // Group 4 goes out as 3, counted from zero, with the rate 9.0 as a little-endian double.
    EXPECT_EQ(Calls("SetTax")[0], "bytes=03000000" "0000000000002240" + std::string(32, '0') + " -> 0");
    EXPECT_EQ(Count("SetDepartment"), 2);
    EXPECT_EQ(Count("SetCardPay"), 1);
    EXPECT_EQ(Count("SetCurrency"), 2);
    // The second load has to find every value in place. This matters once there is turnover, when
    // the driver refuses table changes.
    ClearLog();
    load();
    for (const char* set : {"SetTax", "SetDepartment", "SetCardPay", "SetCurrency"}) EXPECT_EQ(Count(set), 0) << set;

    std::vector<int> taxes, departments, modes;
    // The comma stores the number and then returns true for each entry.
    fiscal->ForEachTax([&](int n) { return taxes.push_back(n), true; });
    fiscal->ForEachDepartment([&](int n) { return departments.push_back(n), true; });
    fiscal->ForEachPayMode([&](int n) { return modes.push_back(n), true; });
    EXPECT_EQ(taxes, (std::vector<int>{1, 2}));
    EXPECT_EQ(departments, (std::vector<int>{1, 3}));
    // Cash is 0, card pay 2 keeps its number, and currencies start at 20: currency 1 is 20 and
    // currency 3 is 22. Currency 2 was not configured, so 21 is absent.
    EXPECT_EQ(modes, (std::vector<int>{0, 2, 20, 22}));
    // Group 4 has a rate but is not enabled, and asking for it raises an error instead of giving 9
    // percent.
    EXPECT_THROW(fiscal->GetTaxRate(4), platform::Exception);
    // Rates are held in hundredths of a percent: 12.00 is 1200.
    EXPECT_EQ(fiscal->GetTaxRate(2).value, 1200);
    EXPECT_EQ(fiscal->GetTaxCode(2), 2);
    EXPECT_TRUE(fiscal->IsTaxRate(1, 21.0f));
    // A name of more than 24 characters is cut, on the driver and in the list.
    EXPECT_EQ(fiscal->GetDepartmentName(3, true), platform::Utf8ToCp1257("Saimniecības preces un c"));
    // The second argument chooses what an unnamed department gives: the default name, or an empty
    // text.
    EXPECT_EQ(fiscal->GetDepartmentName(2, true), TFiscal::DefaultDepartName(2));
    EXPECT_EQ(fiscal->GetDepartmentName(2, false), "");
    EXPECT_EQ(fiscal->GetCardPayName(2), "Karte");
    EXPECT_EQ(fiscal->GetCurrencyName(3), "USD");
    EXPECT_TRUE(fiscal->IsCurrencyEnabled(3));
    EXPECT_FALSE(fiscal->IsCurrencyEnabled(2));
    EXPECT_DOUBLE_EQ(fiscal->GetCurrencyRate(1), 0.7028);
    TSumm amount;
    amount.FromString("10.00");
    // The index here counts from zero, unlike GetCurrencyRate: 0 is currency 1, and 1 is currency
    // 2, which is not enabled and so raises an error.
    EXPECT_EQ(fiscal->GetCurrencyInfoText(0, amount), "EUR 10.00\n0.7028");
    EXPECT_THROW(fiscal->GetCurrencyInfoText(1, amount), platform::Exception);
}

TEST_F(ExternalFiscal, ChangesDuringTurnoverAreRefused) {
    Bind();
    // The tables are filled before the sale, because the driver takes no changes once the shift
    // has turnover.
    ASSERT_TRUE(fiscal->ConfigureTaxText("1", "21,1"));
    ASSERT_TRUE(fiscal->ConfigureDepartment("1", "Maize"));
    ASSERT_TRUE(fiscal->ConfigureCurrency("1", "EUR,0.7028", true));
    host->AddLine("Maize", "1.000", "1.00");
    host->AddPay(0, "1.00");
    fiscal->CloseCheck();
    ClearLog();

    // The tax group has turnover: refused by the adapter, nothing sent.
    EXPECT_FALSE(fiscal->ConfigureTax(1, 12.0f, 1));
    EXPECT_EQ(Count("SetTax"), 0);
    EXPECT_EQ(fiscal->GetTaxRate(1).value, 2100);
    // Tax group 5 has none, but the shift does: the driver refuses; no error.
    EXPECT_FALSE(fiscal->ConfigureTax(5, 7.0f, 5));
    EXPECT_EQ(Calls("SetTax")[0].substr(Calls("SetTax")[0].size() - 4), "-> 9");
    // A currency refused by the driver keeps its old entry.
    EXPECT_FALSE(fiscal->ConfigureCurrency("1", "EUR,0.71", true));
    EXPECT_DOUBLE_EQ(fiscal->GetCurrencyRate(1), 0.7028);
    // Switching a currency off is a table change like any other and is refused in the same way.
    EXPECT_FALSE(fiscal->ConfigureCurrency("1", "EUR,0.71", false));
    // A department the driver refuses raises its text.
    try {
        // Unlike taxes and currencies, a department refused by the driver raises an exception, so
        // callers need a handler here.
        fiscal->ConfigureDepartment("2", "Cits");
        ADD_FAILURE();
    } catch (const FiscalDriverError& e) {
        EXPECT_EQ(e.Code(), 9);
        EXPECT_NE(std::string(e.what()).find("Tables change only after a Z report"), std::string::npos);
    }
    // After a Z report the change goes through.
    fiscal->ZReport();
    EXPECT_TRUE(fiscal->ConfigureCurrency("1", "EUR,0.71", true));
    EXPECT_DOUBLE_EQ(fiscal->GetCurrencyRate(1), 0.71);
    // A currency left without a rate is no longer enabled.
    EXPECT_TRUE(fiscal->ConfigureCurrency("1", "EUR,0", true));
    EXPECT_FALSE(fiscal->IsCurrencyEnabled(1));
}

TEST_F(ExternalFiscal, TableNumbersOutsideTheDeviceAreRefusedUnsent) {
    Bind();
    // The numbers lie just outside the tables: 0 below the first entry, 11 above the card pays and
    // 4 above the three currencies. The turnover queries check their numbers in the same way as
    // the setters.
    const struct {
        std::function<void()> call;
        std::string message;
    } rows[] = {
        {[&] { fiscal->ConfigureTax(0, 21.0f, 1); }, platform::FormatV(MessageText("IllegalTaxNumber"), 0)},
        {[&] { fiscal->ConfigureDepartment("0", "X"); }, platform::FormatV(MessageText("IllegalDepartNumber"), 0)},
        {[&] { fiscal->ConfigureCardPay("0", "X"); }, platform::FormatV(MessageText("IllegalCardPayNumber"), 0)},
        {[&] { fiscal->ConfigureCardPay("11", "X"); }, platform::FormatV(MessageText("IllegalCardPayNumber"), 11)},
        {[&] { fiscal->ConfigureCurrency("4", "GBP,1", true); }, platform::FormatV(MessageText("IllegalCurNumber"), 4)},
        {[&] { fiscal->ConfigureCurrency("-1", "GBP,1", true); },
         platform::FormatV(MessageText("IllegalCurNumber"), -1)},
        {[&] { fiscal->GetTaxTurnover(0); }, platform::FormatV(MessageText("IllegalTaxNumber"), 0)},
        {[&] { fiscal->GetDepartTurnoverNoTax(-3); }, platform::FormatV(MessageText("IllegalDepartNumber"), -3)},
    };
    for (const auto& r : rows) {
        try {
            r.call();
            ADD_FAILURE() << r.message;
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.what(), r.message);
        }
    }
    // Not even a read reached the driver, so the number is checked before the old entry is
    // compared.
    for (const char* op : {"GetTax", "GetDepartment", "GetCardPay", "GetCurrency"}) EXPECT_EQ(Count(op), 0) << op;
    // A number text that is no number is the conversion error.
    EXPECT_THROW(fiscal->ConfigureDepartment("x", "X"), platform::EConvertError);
    EXPECT_THROW(fiscal->ConfigureTaxText("1", "abc,1"), platform::EConvertError);
}

TEST_F(ExternalFiscal, IdentityTextsAreReadBoundedAndAskedOnce) {
    // Sixty-four characters must come back whole, with neither the last one lost nor anything read
    // after it.
    const std::string full(64, '7');
    setenv("TILLANT_FISCALDRV_SERIAL", full.c_str(), 1);
    Bind();
    EXPECT_EQ(fiscal->GetSerialNumber(), full);
    EXPECT_EQ(fiscal->GetSerialNumber(), full);
    // Two questions, one call: the adapter keeps the serial number after the first answer.
    EXPECT_EQ(Count("GetSerialNumber"), 1);
    EXPECT_EQ(fiscal->GetChassisNumber(), "CH-000042");
    EXPECT_EQ(fiscal->GetIdentityCode(), "LV40003000001");
}

TEST_F(ExternalFiscal, TotalsAndTurnoversFollowTheSales) {
    Bind();
    ASSERT_TRUE(fiscal->ConfigureTaxText("1", "21,1"));
    ASSERT_TRUE(fiscal->ConfigureCurrency("1", "EUR,0.5", true));
    host->AddLine("Maize", "1.000", "12.10");
    // Mode 20 is currency 1, and at 0.5 its 10.00 is worth 5.00. With 10.00 in cash that pays
    // 15.00 for goods of 12.10, so 2.90 goes back and 7.10 stays in the drawer.
    host->AddPay(20, "10.00");  // 5.00 in the base currency
    host->AddPay(0, "10.00");
    fiscal->CloseCheck();
    EXPECT_EQ(fiscal->GetTurnover().value, 1210);
    EXPECT_EQ(fiscal->GetTaxTurnover(1).value, 1210);
    // Prices include the tax: 12.10 at 21 percent is 10.00 net and 2.10 tax.
    EXPECT_EQ(fiscal->GetTaxAmount(1).value, 210);
    EXPECT_EQ(fiscal->GetDepartTurnover(1).value, 1210);
    EXPECT_EQ(fiscal->GetDepartTurnoverNoTax(1).value, 1000);
    // The currency drawer counts in its own currency, so it holds 10.00 although the turnover
    // below shows 5.00.
    EXPECT_EQ(fiscal->GetCurrencyCash(1).value, 1000);
    EXPECT_EQ(fiscal->GetPayModeTurnoverInBase(20).value, 500);
    EXPECT_EQ(fiscal->GetCurrentCash().value, 710);  // 10.00 less 2.90 change
    EXPECT_EQ(fiscal->GetCheckCount(), 1);
    EXPECT_EQ(fiscal->GetNextCheckNumber(), 2);
    TSumm take;
    take.FromString("10.00");
    // An amount to be taken is passed as negative. Exactly what is held may go; one cent more may
    // not.
    EXPECT_TRUE(fiscal->CanTakeCurrencyCash(1, TSumm::Negate(take)));
    take.FromString("10.01");
    EXPECT_FALSE(fiscal->CanTakeCurrencyCash(1, TSumm::Negate(take)));
    EXPECT_FALSE(fiscal->CanTakeCurrencyCash(2, take));

    // The fiscal memory outlives the program, and the receipt counter the
    // start settles waiting receipts by with it.
    fiscal = std::make_unique<TFiscalExternal>(host, host);
    Bind();
    EXPECT_EQ(fiscal->GetTurnover().value, 1210);
    EXPECT_EQ(fiscal->GetNextCheckNumber(), 2);
    EXPECT_TRUE(fiscal->IsPrinterReady());
    // Set after binding and still noticed, so the printer's state is asked for at the time of the
    // question and not kept.
    setenv("TILLANT_FISCALDRV_PAPER", "out", 1);
    EXPECT_FALSE(fiscal->IsPrinterReady());
}

TEST_F(ExternalFiscal, SetDateTimeStopsAfterARefusedDate) {
    Bind();
    setenv("TILLANT_FISCALDRV_LATE", "SetTime=1", 1);  // a late answer is still the answer
    // 45000.5 is a day number with the time as its fraction, here noon; it is split into one call
    // for the date and one for the time.
    EXPECT_TRUE(fiscal->SetDateTime(45000.5));
    EXPECT_EQ(Names(), (std::vector<std::string>{"SetDate", "SetTime"}));
    ClearLog();
    setenv("TILLANT_FISCALDRV_FAIL", "SetDate=3", 1);
    // The time must not go out after a refused date, or the device would hold the new time on the
    // old day.
    EXPECT_FALSE(fiscal->SetDateTime(45000.5));
    EXPECT_EQ(Names(), std::vector<std::string>{"SetDate"});
}

TEST_F(ExternalFiscal, WithoutAFuelViewFuelIsUnsupported) {
    Bind();
    try {
        // Without a fuel view this raises an error instead of returning false, so it cannot be
        // used as a plain question.
        fiscal->IsFuelSupported();
        ADD_FAILURE();
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "FiscalUnsupportedFeature_Fuel");
    }
    TCheckItem* line = host->AddLine("95", "10.000", "1.50");
    // A pump and a nozzle make this a fuel line. It is refused before anything is sent and stays
    // unprinted, so it is not mistaken for a finished line.
    line->pump = 2;
    line->nozzle = 1;
    host->check.state = CheckPayment;
    EXPECT_THROW(fiscal->PrintCheckItems(), platform::Exception);
    EXPECT_EQ(Count("AddItem"), 0);
    EXPECT_FALSE(line->printed);
}

}  // namespace

namespace {

TEST(DriverTexts, ErrorTextsAreBoundedAndMayBeNull) {
    EXPECT_EQ(DriverErrorText(nullptr), "");
    // The terminator sits 100 characters past the limit; reading has to stop at the limit and not
    // go looking for it.
    const std::string endless(MaxDriverErrorText + 100, 'x');  // no terminator within reach
    EXPECT_EQ(DriverErrorText(endless.c_str()).size(), MaxDriverErrorText);
    // A driver text is an argument, never a format: its '%' stays as it is.
    EXPECT_EQ(DriverErrorMessage(3, "50% %s %d"),
              platform::FormatV(MessageText("FiscalModuleError"), "3", std::string("50% %s %d")));
    EXPECT_NE(DriverErrorMessage(3, "50% %s %d").find("50% %s %d"), std::string::npos);
}

TEST(DriverTexts, SettingsTextsSplit) {
    // The first bar splits attribute from text, and later bars belong to the text: "2|a|b" gives 2
    // and "a|b". An attribute that is no number counts as 0, and a value without a bar is an
    // attribute alone, so "7" gives 7 and an empty line.
    const struct {
        const char* value;
        int attribute;
        const char* line;
    } heads[] = {{"1|SIA Veikals", 1, "SIA Veikals"}, {"x|Teksts", 0, "Teksts"}, {"7", 7, ""},
                 {"2|a|b", 2, "a|b"},                {"|", 0, ""},               {"", 0, ""}};
    for (const auto& h : heads) {
        const auto [attribute, line] = SplitHeaderLine(h.value);
        EXPECT_EQ(attribute, h.attribute) << h.value;
        EXPECT_EQ(line, h.line) << h.value;
    }
    // Only the first two parts count and the rest is dropped. An empty part keeps its place:
    // "a,,b" gives "a" and an empty second part, not "b", and ",5" leaves the first part empty.
    const struct {
        const char* text;
        const char* first;
        const char* second;
    } pairs[] = {{"EUR,0.7028", "EUR", "0.7028"}, {"21,1,extra", "21", "1"}, {"21", "21", ""},
                 {",5", "", "5"},                 {"a,,b", "a", ""},         {"", "", ""}};
    for (const auto& p : pairs) {
        const auto [first, second] = SplitFirstTwo(p.text);
        EXPECT_EQ(first, p.first) << p.text;
        EXPECT_EQ(second, p.second) << p.text;
    }
}

}  // namespace
