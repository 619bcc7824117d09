// The dispatcher and its inputs, driven through the real controller and main
// window: commands by regim, the guards, the keyboard wedge, scanner lines and
// the command log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QElapsedTimer>

#include "ui/keyboards/func_keyboard.h"
#include "tests/support/pty_harness.h"
#include "ui/keyboards/plu_keyboard.h"
#include "tests/controller/state/program_rig.h"

namespace {

struct Recorded {
    int command;
    std::string text;
    bool operator==(const Recorded&) const = default;
};

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        rig.Start();
        // The dispatcher alone: the commands of the groups reach the recorder.
        rig.S().CommandGroups.clear();
        rig.S().OtherCommands = [this](int c, const std::string& t) { other.push_back({c, t}); };
    }
    // Logs cashier 1 in by code and password.
    void Login() {
        rig.Key(3, "1");
        rig.Key(62, "77");
        ASSERT_EQ(rig.S().Regim, regStartCheck);
    }
    ProgramRig rig;
    std::vector<Recorded> other;
};

TEST_F(Dispatch, CommandsByRegim) {
    // Input, the command the controller handed on (0: none), the regim after
    // and the prompt line after.
    struct Row {
        const char* name;
        std::function<void(ProgramRig&)> input;
        int handedOn;
        uint8_t regimAfter;
        std::string prompt;
    };
    const std::vector<Row> rows = {
        {"cashier code asks for the password", [](ProgramRig& r) { r.Key(3, "1"); }, 0, regSmanPassword,
         MessageText("EnterPassword")},
        {"the password logs in", [](ProgramRig& r) { r.Key(62, "77"); }, 0, regStartCheck, ""},
        {"reports", [](ProgramRig& r) { r.Key(10); }, 0, regReports,
         platform::Format(MessageText("CurrentCashSumm"), {"0.00"})},
        {"special reports from reports", [](ProgramRig& r) { r.Key(83); }, 0, regSpecReports, ""},
        {"back to the receipt", [](ProgramRig& r) { r.Key(84); }, 0, regStartCheck, ""},
        {"reports back key outside reports does nothing", [](ProgramRig& r) { r.Key(42); }, 0, regStartCheck, ""},
        {"a scanner line is a barcode", [](ProgramRig& r) { r.S().OnScannerLine("4750000000017"); }, 7,
         regStartCheck, ""},
        {"a wedge line is a barcode here", [](ProgramRig& r) { r.Key(115, "4750000000024"); }, 7, regStartCheck,
         ""},
        {"a PLU key is a goods code", [](ProgramRig& r) { r.S().OnPluKey(*r.S().PluKeyboard, "1001"); }, 5,
         regStartCheck, ""},
        {"documents", [](ProgramRig& r) { r.Key(12); }, 0, regDocuments, ""},
        {"back from documents", [](ProgramRig& r) { r.Key(13); }, 0, regStartCheck, ""},
        {"tools", [](ProgramRig& r) { r.Key(224); }, 0, regTools, ""},
        {"fuel screens' way back", [](ProgramRig& r) { r.Key(1004); }, 0, regStartCheck, ""},
        {"a command nobody has is ignored", [](ProgramRig& r) { r.Key(4711); }, 0, regStartCheck, ""},
        {"logout", [](ProgramRig& r) { r.Key(3, ""); }, 0, regStart, MessageText("EnterSman")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        other.clear();
        row.input(rig);
        if (row.handedOn) {
            ASSERT_EQ(other.size(), 1u);
            EXPECT_EQ(other[0].command, row.handedOn);
        } else {
            EXPECT_TRUE(other.empty());
        }
        EXPECT_EQ(rig.S().Regim, row.regimAfter);
        EXPECT_EQ(rig.form->PromptLine(), row.prompt);
    }
    EXPECT_EQ(rig.answerer->Count("info"), 0);
}

TEST_F(Dispatch, LoginWritesItsRecordAndNamesTheCashier) {
    Login();
    EXPECT_EQ(rig.form->StatusPanel(1), "Anna: sman");
    EXPECT_EQ(rig.JournalOperations(), std::vector<int>({11}));
    // A wrong password goes back to Start with a message.
    rig.Key(3, "");
    rig.Key(3, "1");
    rig.Key(62, "78");
    EXPECT_EQ(rig.S().Regim, regStart);
    EXPECT_EQ(rig.form->StatusPanel(2), MessageText("SmanNotFound"));
    // A cashier without a password is in at once, with the role from the table.
    rig.Key(3, "2");
    EXPECT_EQ(rig.S().Regim, regStartCheck);
    EXPECT_EQ(rig.form->StatusPanel(1), "Boss: boss");
    EXPECT_EQ(rig.JournalOperations(), std::vector<int>({11, 11}));
    // The cashier-change slip is printed with every login ([General] PrintSmanCheck defaults on).
    EXPECT_EQ(rig.fiscal->ArgsOf("PrintCashierChange"), std::vector<std::string>({"Anna ", "Boss "}));
}

TEST_F(Dispatch, BusyDropsEveryCommand) {
    rig.S().BeginBusy();
    rig.Key(3, "1");
    rig.S().OnScannerLine("4750000000017");
    EXPECT_EQ(rig.S().Regim, regStart);
    EXPECT_TRUE(other.empty());
    rig.S().EndBusy();
    rig.Key(3, "1");
    EXPECT_EQ(rig.S().Regim, regSmanPassword);
}

TEST_F(Dispatch, APrinterNotReadyRefusesAllButTheWayOut) {
    rig.fiscal->printerReady = false;
    rig.Key(3, "1");
    EXPECT_EQ(rig.S().Regim, regStart);
    EXPECT_TRUE(rig.answerer->Shows(MessageText("PrintErrorPrint")));
    rig.answerer->answers = {false};
    rig.Key(1);
    EXPECT_EQ(rig.answerer->Count("yesno"), 1);
    // In regim Exit the password still reaches the controller.
    rig.fiscal->printerReady = true;
    rig.S().SetRegim(regExit);
    rig.fiscal->printerReady = false;
    rig.Key(62, "x");
    EXPECT_EQ(rig.form->StatusPanel(2), MessageText("IllegalPassword"));
}

TEST_F(Dispatch, TheKeyboardWedge) {
    // A card line without Enter: fourteen characters make a card line at the
    // second tick, and in regim Start a card logs its cashier in.
    rig.Type("CARD000000004711");
    rig.form->WedgeTimeout();
    EXPECT_EQ(rig.S().Regim, regStart);
    rig.form->WedgeTimeout();
    EXPECT_EQ(rig.S().Regim, regStartCheck);
    EXPECT_EQ(rig.form->StatusPanel(1), "Kartes: sman");

    // Thirteen characters are dropped.
    rig.Type("1234567890123");
    rig.form->WedgeTimeout();
    rig.form->WedgeTimeout();
    EXPECT_TRUE(rig.form->WedgeBuffer().empty());
    EXPECT_TRUE(other.empty());

    // The 42nd character empties the buffer.
    rig.Type(std::string(41, '5'));
    EXPECT_EQ(rig.form->WedgeBuffer().size(), 41u);
    rig.Type("6");
    EXPECT_TRUE(rig.form->WedgeBuffer().empty());

    // Enter ends a line: a barcode in StartCheck.
    rig.Type("4750000000017");
    rig.form->WedgeEnter();
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0], (Recorded{7, "4750000000017"}));
}

TEST_F(Dispatch, TypedKeysReachTheWedgeNotTheControls) {
    for (QChar c : QString("12")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(rig.form->TextDisplay(), &press);
    }
    EXPECT_EQ(rig.form->WedgeBuffer(), "12");
    EXPECT_TRUE(rig.form->TextDisplay()->text().isEmpty());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(rig.form.get(), &enter);
    EXPECT_TRUE(rig.form->WedgeBuffer().empty());
}

TEST_F(Dispatch, ScannerLinesWaitWhileADialogIsOpen) {
    Login();
    // A line arrives while an information dialog runs its own event loop.
    rig.answerer->whileOpen = [this](const std::string&) {
        rig.S().OnScannerLine("4750000000017");
        EXPECT_TRUE(other.empty());
        rig.fiscal->printerReady = true;
    };
    rig.fiscal->printerReady = false;
    rig.Key(5, "1001");
    EXPECT_TRUE(rig.answerer->Shows(MessageText("PrintErrorPrint")));
    // Nothing ran behind the dialog; the line ran once it closed.
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0], (Recorded{7, "4750000000017"}));
    EXPECT_EQ(rig.S().PendingLineCount(), 0u);

    // In the goods lookup's regim the line belongs to the open form.
    rig.S().Regim = regSelectCode;
    other.clear();
    rig.answerer->whileOpen = [this](const std::string&) {
        rig.S().OnScannerLine("4750000000024");
        EXPECT_EQ(other.size(), 1u);
    };
    rig.answerer->Shows("");
    ShowInfo("lookup");
    EXPECT_EQ(other.size(), 1u);
}

TEST_F(Dispatch, TheCommandLogNeverHoldsASecret) {
    rig.Key(3, "1");
    rig.Key(62, "77");            // a password
    rig.Key(3, "");
    rig.Type("CARD000000004711");  // a card through the wedge
    rig.form->WedgeEnter();
    rig.Key(134, "1234567890");   // a customer card number
    const std::string log = rig.Read("Messages.log");
    EXPECT_EQ(log.find(";77;"), std::string::npos);
    EXPECT_EQ(log.find("CARD000000004711"), std::string::npos);
    EXPECT_EQ(log.find("1234567890"), std::string::npos);
    // The lines are there, with the value masked.
    EXPECT_NE(log.find("TState->ProcessKey;operation;62;value;***;"), std::string::npos);
    EXPECT_NE(log.find("TState->ProcessKey;operation;116;value;***;"), std::string::npos);
    EXPECT_NE(log.find("TState->ProcessKey;operation;3;value;1;"), std::string::npos);
}

TEST_F(Dispatch, AFailingHandlerIsReportedAndTheDeskGoesOn) {
    Login();
    rig.S().OtherCommands = [](int, const std::string&) { throw std::runtime_error("goods table gone"); };
    rig.Key(5, "1001");
    EXPECT_TRUE(rig.answerer->Shows(platform::Format(MessageText("SystemError"), {"goods table gone"})));
    EXPECT_NE(rig.Read("Error.log").find("goods table gone"), std::string::npos);
    rig.Key(10);
    EXPECT_EQ(rig.S().Regim, regReports);
}

TEST_F(Dispatch, SetRegimRules) {
    Login();
    // A regim without a layout is refused.
    rig.S().SetRegim(8);
    EXPECT_EQ(rig.S().Regim, regStartCheck);
    // The same regim again only writes its log line.
    const size_t before = rig.Read("Messages.log").size();
    rig.S().SetRegim(regStartCheck);
    EXPECT_GT(rig.Read("Messages.log").size(), before);
    EXPECT_EQ(rig.S().Regim, regStartCheck);
    // Exit saves the regim it came from.
    rig.S().SetRegim(regExit);
    EXPECT_EQ(rig.S().SavedRegim, regStartCheck);
    // The digit keyboard hides in Exchange and Documents.
    rig.S().SetRegim(regDocuments);
    EXPECT_TRUE(rig.form->PanelKeyboardDigit()->isHidden());
}

TEST_F(Dispatch, ARegimSwitchKeepsTheKeysThatCameOutTheSame) {
    Login();
    TFuncKeyboard& keys = *rig.S().FuncKeyboard;
    TFuncButton* exitKey = keys.CurrentPanel()->buttons[0];
    rig.Key(10);
    const int reportKeys = keys.CurrentPanel()->buttons.Count();
    rig.Key(42);
    EXPECT_EQ(keys.CurrentPanel()->buttons[0], exitKey);
    EXPECT_FALSE(exitKey->isHidden());
    // Other rights give other keys: that layout is built anew.
    rig.Key(3, "");
    rig.Key(3, "2");
    rig.Key(10);
    EXPECT_EQ(keys.CurrentPanel()->buttons.Count(), reportKeys + 1);
}

TEST(DispatchScanner, ASerialScannerLineBecomesTheBarcodeCommand) {
    tillant::testing::PtyHarness pty;
    auto com = pty.MapCom(4);
    ProgramRig rig(ProgramRig::With([](ProgramRig::Options& o) { o.extraIni = "[Scanner]\nPort=COM4\n"; }));
    rig.Start();
    std::vector<Recorded> other;
    rig.S().CommandGroups.clear();
    rig.S().OtherCommands = [&](int c, const std::string& t) { other.push_back({c, t}); };
    rig.Key(3, "2");
    const std::string line = "4750000000017\r\n";
    ASSERT_EQ(::write(pty.FarFd(), line.data(), line.size()), ssize_t(line.size()));
    // The line comes through the event queue (the limit only guards a hung test).
    QElapsedTimer t;
    t.start();
    while (other.empty() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0], (Recorded{7, "4750000000017"}));
}

TEST(DispatchSettings, AskSmanTurnsStartCheckIntoAskSmanOutsideTheLoginRegims) {
    ProgramRig rig(ProgramRig::With([](ProgramRig::Options& o) { o.general = "AskSman=1\n"; }));
    rig.Start();
    rig.Key(3, "2");                   // from Start: StartCheck
    EXPECT_EQ(rig.S().Regim, regStartCheck);
    rig.Key(10);
    rig.Key(42);                       // from Reports: AskSman
    EXPECT_EQ(rig.S().Regim, regAskSman);
}

}  // namespace
