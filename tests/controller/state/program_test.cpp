// The program's life: start on a start folder, the first regim, the ways out
// and the teardown.
#include <gtest/gtest.h>

#include "ui/keyboards/plu_keyboard.h"

#include "ui/keyboards/func_keyboard.h"
#include "exchange/threads/exchange_threads.h"
#include "receipt/journal_record.h"
#include "links/credit/global_credit.h"
#include "tests/controller/state/program_rig.h"
#include "tests/support/recording_document_frame.h"

namespace {

// The default rig writes tables, rules and department names before Start, so these checks describe
// the state one Start leaves behind with no key pressed.
TEST(Program, StartsInRegimStartWhenTheTablesArePresent) {
    ProgramRig rig;
    rig.Start();
    TState& s = rig.S();
    EXPECT_EQ(s.Regim, regStart);
    EXPECT_TRUE(s.DataAccess->IsCodeBaseOpen());
    EXPECT_EQ(rig.form->StatusPanel(1), MessageText("NoSmanRegistered"));
    EXPECT_EQ(rig.form->PromptLine(), MessageText("EnterSman"));
    ASSERT_NE(rig.fiscal, nullptr);
    // The recording device keeps its calls by name; a size of 1 means the start loads the device's
    // configuration exactly once.
    EXPECT_EQ(rig.fiscal->ArgsOf("LoadConfig").size(), 1u);
    // The start regim's keys: exit and cashier.
    ASSERT_NE(s.FuncKeyboard->CurrentPanel(), nullptr);
    EXPECT_EQ(s.FuncKeyboard->CurrentPanel()->name, "Start");
    EXPECT_EQ(s.FuncKeyboard->CurrentPanel()->buttons.Count(), 2);
    // The department keys carry the device's department names.
    ASSERT_EQ(s.DepartKeyboard->Buttons().Count(), 6);
    // The rig's device knows departments 1 and 2 only, so of the six keys index 0 gets "1" and
    // index 2 is the first without a department, its code left empty.
    EXPECT_EQ(s.DepartKeyboard->Buttons()[0]->Code, "1");
    EXPECT_EQ(s.DepartKeyboard->Buttons()[2]->Code, "");
    // The settings started the send and receive threads; upload and
    // download wait, their modes being off.
    EXPECT_FALSE(s.ExchangeSend->Suspended());
    EXPECT_FALSE(s.ExchangeRec->Suspended());
    EXPECT_TRUE(s.Upload->Suspended());
    EXPECT_TRUE(s.Download->Suspended());
    EXPECT_EQ(rig.answerer->Count("info"), 0);
    // The credit check is there, online, and reads the program's tables;
    // without a credit library it starts no monitor.
    ASSERT_NE(s.GlobalCredit, nullptr);
    EXPECT_TRUE(s.IsCreditOnline());
    EXPECT_EQ(s.GlobalCredit->DataFolder, s.DataAccess->DataFolder);
    EXPECT_TRUE(s.ThreadSaveSale([] { return false; }));
}

TEST(Program, AReceiptTheJournalNeverGotIsStoredBeforeTheFirstSale) {
    ProgramRig rig;
    // What a crash between the fiscal close and the store leaves behind.
    TJournalRecord waiting;
    waiting.head.Set("Operation", platform::Variant(1));
    waiting.head.Set("Check", platform::Variant(41));
    waiting.head.Set("CheckGuid", platform::Variant("0123456789ABCDEF0123456789ABCDEF"));
    // The record has to be in the data folder before Start, as the start itself is what moves it
    // into the journal. The rig's constructor has already made that folder.
    ASSERT_TRUE(unstored::Keep(rig.dir.File("Data"), waiting));
    rig.Start();
    EXPECT_EQ(rig.JournalOperations(), std::vector<int>{1});
    // Nothing may stay waiting once the journal has the receipt, or a later start could store it a
    // second time.
    EXPECT_TRUE(unstored::Waiting(rig.dir.File("Data")).empty());
}

TEST(Program, StoresItsVersionForTheUsersSettings) {
    ProgramRig rig;
    rig.Start();
    // The rig points XDG_CONFIG_HOME at its own temporary folder, so the path is relative to that
    // folder and the real user's settings stay untouched.
    EXPECT_EQ(rig.Read("config/tillant/Version"), std::string(TILLANT_VERSION) + "\n");
}

// With no tables the start would otherwise end in regExchange and show NotAllTablesAvailable, as
// the next test has it; the one line in [General] takes precedence over both.
TEST(Program, TheSimplifiedSellingModeStartsInKalvenWeightWhateverTheTables) {
    ProgramRig rig(ProgramRig::With([](ProgramRig::Options& o) {
        o.tables = false;
        o.general = "KalvenZirMode=1\n";
    }));
    rig.Start();
    EXPECT_EQ(rig.S().Regim, regKalvenWeight);
    EXPECT_FALSE(rig.answerer->Shows(MessageText("NotAllTablesAvailable")));
    // The simplified mode sells without the receipt view.
    EXPECT_FALSE(rig.form->GridCheck()->isVisibleTo(rig.form.get()));
}

TEST(Program, WithoutTablesOnlyTheExchangeRegimIsOffered) {
    ProgramRig rig(ProgramRig::With([](ProgramRig::Options& o) { o.tables = false; }));
    rig.Start();
    EXPECT_EQ(rig.S().Regim, regExchange);
    EXPECT_TRUE(rig.answerer->Shows(MessageText("NotAllTablesAvailable")));
    EXPECT_EQ(rig.S().FuncKeyboard->CurrentPanel()->name, "Exchange");
}

TEST(Program, AFailureBeforeTheGuardedSettingsStopsTheStart) {
    // The maker then returns a null device, which makes Start throw.
    ProgramRig rig(ProgramRig::With([](ProgramRig::Options& o) { o.makeFiscal = false; }));
    try {
        rig.Start();
        // FAIL records the failure and returns from the test; it is not caught by the handler
        // below.
        FAIL() << "the program started without a fiscal device";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), MessageText("NoFiskmod"));
    }
    // An exception inside Start leaves the form unassigned, and the global state must not keep
    // pointing at a half-built controller.
    EXPECT_EQ(rig.form, nullptr);
    EXPECT_EQ(GlobalState(), nullptr);
}

TEST(Program, ConfirmedExitWritesOneExitRecordAndJoinsTheThreads) {
    ProgramRig rig;
    rig.Start();
    // A window that was never shown already counts as hidden, so without this the isHidden check
    // below would prove nothing.
    rig.form->show();
    rig.answerer->answers = {true};
    rig.Key(1);
    EXPECT_EQ(rig.answerer->Count("yesno"), 1);
    EXPECT_TRUE(rig.form->isHidden());
    EXPECT_EQ(rig.S().ExchangeSend, nullptr);
    EXPECT_EQ(rig.S().Upload, nullptr);
    EXPECT_EQ(rig.S().Rests, nullptr);
    // Only the exit record 14 is there: nobody logged in, so no login record 11 comes before it.
    EXPECT_EQ(rig.JournalOperations(), std::vector<int>({14}));
    // S() goes through the form, so every check on the state has to come before this reset.
    rig.form.reset();
    EXPECT_EQ(GlobalState(), nullptr);
}

TEST(Program, DeclinedExitLeavesEverythingRunning) {
    ProgramRig rig;
    rig.Start();
    rig.answerer->answers = {false};
    rig.Key(1);
    EXPECT_NE(rig.S().ExchangeSend, nullptr);
    EXPECT_EQ(rig.JournalOperations(), std::vector<int>());
    EXPECT_EQ(rig.S().Regim, regStart);
}

TEST(Program, ExitByPassword) {
    ProgramRig::Options o;
    o.rulesXml = std::string(kRulesXml);
    const std::string from = R"(name="exit_password" type="string" value="")";
    // The searched text must match the rules letter for letter; if it is not found, replace throws
    // instead of leaving the password empty.
    o.rulesXml.replace(o.rulesXml.find(from), from.size(), R"(name="exit_password" type="string" value="q7")");
    ProgramRig rig(o);
    rig.Start();
    rig.Key(1);
    EXPECT_EQ(rig.answerer->Count("yesno"), 0);
    EXPECT_EQ(rig.S().Regim, regExit);
    EXPECT_EQ(rig.form->PromptLine(), MessageText("EnterExitPassword"));

    // Command 62 enters the typed text. A refused password drops back to regStart, which is why
    // each further try begins with the exit key again.
    rig.Key(62, "wrong");
    EXPECT_EQ(rig.S().Regim, regStart);
    EXPECT_EQ(rig.form->StatusPanel(2), MessageText("IllegalPassword"));
    EXPECT_EQ(rig.JournalOperations(), std::vector<int>());

    rig.Key(1);
    rig.Key(62, "");   // an empty text is never the password
    EXPECT_EQ(rig.S().Regim, regStart);
    rig.Key(1);
    rig.Key(62, "Q7");   // the roles module answers its values in upper case
    EXPECT_EQ(rig.S().ExchangeSend, nullptr);
    EXPECT_EQ(rig.JournalOperations(), std::vector<int>({14}));
}

TEST(Program, AnUnfinishedDocumentKeepsTheProgramOpen) {
    ProgramRig rig;
    rig.Start();
    // Cashier 2 has no password, so the number alone completes the login and writes record 11.
    rig.Key(3, "2");
    auto frame = std::make_unique<RecordingDocumentFrame>();
    // Ownership moves to the state below; this plain pointer only keeps the recorder reachable and
    // is valid as long as the state holds the frame.
    RecordingDocumentFrame* document = frame.get();
    rig.S().DocumentFrame = std::move(frame);
    document->blank = false;
    // Had the exit asked its question, this yes would have let it through; the count of zero below
    // shows that the unfinished document is checked first.
    rig.answerer->answers = {true};
    rig.Key(1);
    EXPECT_TRUE(rig.answerer->Shows(MessageText("DocumentNotCompleted")));
    EXPECT_EQ(rig.answerer->Count("yesno"), 0);
    EXPECT_EQ(rig.S().Regim, regDocuments);
    EXPECT_NE(rig.S().ExchangeSend, nullptr);
    EXPECT_EQ(rig.JournalOperations(), std::vector<int>({11}));
    // In regim Document the editor takes every command, the exit key too.
    rig.S().Regim = regDocument;
    rig.Key(1);
    rig.Key(5, "1001");
    // Both commands arrive in order with their texts, and the exit key pressed earlier in
    // regDocuments is not among them.
    EXPECT_EQ(document->commands, (std::vector<std::pair<int, std::string>>{{1, ""}, {5, "1001"}}));
    // A saved document lets the program go.
    document->closed = true;
    rig.S().Regim = regDocuments;
    rig.Key(13);
    rig.Key(1);
    EXPECT_EQ(rig.JournalOperations(), std::vector<int>({11, 14}));
}

TEST(Program, TheMainWindowAtBothScreenSizes) {
    ProgramRig rig;
    rig.Start();
    rig.form->show();
    // The order matters: regStart is looked at before anyone logs in, and regStep is then set
    // directly, without typing goods.
    for (uint8_t regim : {regStart, regStep}) {
        if (regim == regStep) {
            rig.Key(3, "2");
            rig.S().SetRegim(regStep);
            ASSERT_EQ(rig.S().Regim, regStep);
        }
        for (QSize size : {QSize(1024, 768), QSize(800, 600)}) {
            rig.form->resize(size);
            // Lets the layout work queued by the resize run before the window is drawn and the
            // keys are measured.
            QCoreApplication::processEvents();
            const QImage image = rig.form->grab().toImage();
            EXPECT_EQ(image.size(), size);
            // Every function key of the regim lies inside its panel.
            QWidget* panel = rig.form->PanelKeyboardFunction();
            TFuncPanel* keys = rig.S().FuncKeyboard->CurrentPanel();
            // An empty panel would pass the loop below without checking a single key.
            ASSERT_GT(keys->buttons.Count(), 0);
            for (int i = 0; i < keys->buttons.Count(); ++i)
                EXPECT_TRUE(panel->rect().contains(keys->buttons[i]->geometry())) << size.width();
            // Pictures are written only when the variable names a folder, one for each regim and
            // width, with names ending in -1024.png or -800.png; the test does not depend on the
            // saving.
            if (const char* out = std::getenv("TILLANT_SCREENSHOTS"))
                image.save(QString("%1/main-%2-%3.png").arg(out).arg(int(regim)).arg(size.width()));
        }
    }
}

}  // namespace
