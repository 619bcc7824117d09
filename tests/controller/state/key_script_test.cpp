// The key script that plays a cashier's inputs into the running program:
// what it accepts, and a script played into the real controller and window.
#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>

#include <filesystem>

#include "controller/mainwin/key_script.h"
#include "exchange/threads/exchange_threads.h"
#include "tests/controller/state/program_rig.h"

namespace {

// Parses one script that holds the step kinds side by side, then a second one for the fuel steps.
// The checks go by index, so a step added in the middle of the script shifts each index after it.
TEST(KeyScript, ReadsEveryStepAndNamesTheLineThatIsWrong) {
    const auto steps = ParseKeyScript(
        "# login\n\nkey 3 2\nkey 62 22\r\nscan 4750000000017\ntype 12\nwait regim 4\nanswer yes\nsize 800 600\n"
        "shot a.png\nmark here\nkey 21 Tēja 2\nwait sent\nquit\npress 16\n");
    // The script has 15 lines, but the "# login" line and the blank one make no step, which leaves
    // 13. The assertion stops the test here on a wrong count, before the indexing below could run
    // past the end.
    ASSERT_EQ(steps.size(), 13u);
    EXPECT_EQ(steps[0].kind, TKeyStep::Key);
    EXPECT_EQ(steps[0].a, 3);
    EXPECT_EQ(steps[0].text, "2");
    EXPECT_EQ(steps[0].line, 3);
    EXPECT_EQ(steps[1].text, "22") << "a Windows line end is not part of the text";
    EXPECT_EQ(steps[2].kind, TKeyStep::Scan);
    EXPECT_EQ(steps[4].kind, TKeyStep::WaitRegim);
    EXPECT_EQ(steps[4].a, 4);
    // A yes is kept as 1 in the same number field that holds the regim of a wait.
    EXPECT_EQ(steps[5].a, 1);
    EXPECT_EQ(steps[6].b, 600);
    EXPECT_EQ(steps[9].text, platform::Utf8ToCp1257("Tēja 2")) << "texts go in as the program's code page";
    EXPECT_EQ(steps[10].kind, TKeyStep::WaitSent);
    EXPECT_EQ(steps[11].kind, TKeyStep::Quit);
    EXPECT_EQ(steps[12].kind, TKeyStep::Press);
    EXPECT_EQ(steps[12].a, 16);
    // A fuel step keeps its words together as text ("touch 2"), while a fuel wait is split: for
    // "wait fuel unpaid 2" the state goes to text and the 2 to a.
    const auto fuel = ParseKeyScript("fuel touch 2\nfuel touch go\nfuel tocheck\nfuel nozzle 1\nwait fuel unpaid 2\n");
    ASSERT_EQ(fuel.size(), 5u);
    EXPECT_EQ(fuel[0].kind, TKeyStep::Fuel);
    EXPECT_EQ(fuel[0].text, "touch 2");
    EXPECT_EQ(fuel[2].text, "tocheck");
    EXPECT_EQ(fuel[4].kind, TKeyStep::WaitFuel);
    EXPECT_EQ(fuel[4].text, "unpaid");
    EXPECT_EQ(fuel[4].a, 2);

    const struct {
        const char* script;
        const char* error;
    } bad[] = {
        {"key\n", "line 1: the command is not a number: \"\""},
        {"key x\n", "line 1: the command is not a number: \"x\""},
        {"\nscan\n", "line 2: scan without a text"},
        {"wait 4\n", "line 1: wait knows \"wait regim N\", \"wait sent\", \"wait file NAME\" and \"wait fuel WHAT N\""},
        {"wait sent now\n", "line 1: more than the step takes: \"now\""},
        {"wait file ../x\n", "line 1: wait file takes a plain file name"},
        {"wait fuel poured 2\n", "line 1: wait fuel knows nozzle, unpaid and settled"},
        {"wait fuel settled\n", "line 1: the pump is not a number: \"\""},
        {"fuel touch\n", "line 1: fuel knows touch N|go|stop, tocheck and nozzle N"},
        {"fuel nozzle 0\n", "line 1: fuel knows touch N|go|stop, tocheck and nozzle N"},
        {"answer maybe\n", "line 1: answer is yes or no"},
        {"size 800\n", "line 1: the height is not a number: \"\""},
        {"size 10 10\n", "line 1: a window under 100 pixels"},
        {"shot ../x.png\n", "line 1: shot takes a plain file name"},
        {"mark /tmp/x\n", "line 1: mark takes a plain file name"},
        {"quit now\n", "line 1: more than the step takes: \"now\""},
        {"tap 3\n", "line 1: unknown step \"tap\""},
        {"press x\n", "line 1: the command is not a number: \"x\""},
        {"press 16 now\n", "line 1: more than the step takes: \"now\""},
    };
    for (const auto& b : bad) {
        try {
            // The parser has to throw. If it returns, the next line fails the test with the script
            // that was wrongly accepted.
            ParseKeyScript(b.script);
            ADD_FAILURE() << b.script;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), b.error) << b.script;
        }
    }
}

// Two questions are asked with one answer queued, so the second falls back to no. The texts are
// passed in the program's code page and expected as UTF-8 in the file.
TEST(KeyScript, DialogsAreRecordedAndQuestionsTakeTheScriptsAnswers) {
    TempFolder dir;
    TScriptDialogs dialogs(dir.File("dialogs.txt"));
    dialogs.QueueAnswer(true);
    EXPECT_TRUE(dialogs.AskYesNo(platform::Utf8ToCp1257("Iziet?"), BeepQuestion, ""));
    EXPECT_FALSE(dialogs.AskYesNo("Again?", BeepQuestion, "")) << "an answer is used once";
    dialogs.ShowInfo(platform::Utf8ToCp1257("Prece nav atrasta: ā"), BeepInfo);
    // The file is read while the dialogs object is still alive, so each line must have reached the
    // disk by the time its call returns.
    std::ifstream in(dir.File("dialogs.txt"));
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "ask: Iziet? -> yes\nask: Again? -> no\ninfo: Prece nav atrasta: ā\n");
    // Two questions and one message were recorded, yet the count is 1: questions are not counted.
    EXPECT_EQ(dialogs.Shown(), 1);
}

TEST(KeyScript, PlaysIntoTheControllerAndGrabsTheWindow) {
    ProgramRig rig;
    rig.Start();
    TKeyScript player(*rig.form,
                      ParseKeyScript("size 800 600\nshot start.png\nkey 3 1\nkey 62 77\nwait regim 4\n"
                                     "mark logged-in\nsize 1024 768\nshot sale.png\n"),
                      rig.dir.Path(), nullptr);
    // Start does not play the script to its end; the steps advance as the loop below processes
    // events. That loop sleeps until an event arrives, so a player that is waiting must keep
    // causing events or the test hangs.
    player.Start();
    while (!player.Finished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_FALSE(player.Failed()) << player.Failure();
    EXPECT_EQ(rig.S().Regim, regStartCheck);
    EXPECT_TRUE(std::ifstream(rig.dir.File("logged-in")).good());
    // The two pictures differ in size because each size step takes effect before the shot that
    // follows it.
    EXPECT_EQ(QImage(QString::fromStdString(rig.dir.File("start.png"))).size(), QSize(800, 600));
    EXPECT_EQ(QImage(QString::fromStdString(rig.dir.File("sale.png"))).size(), QSize(1024, 768));
}

TEST(KeyScript, TheStepsAfterAKeyThatOpensAFormPlayInTheForm) {
    // Goods sold from the till's first screen: the code key without a code
    // opens the goods lookup there.
    ProgramRig rig(ProgramRig::With([](ProgramRig::Options& o) {
        // The text must match the rig's rules exactly. If it is not found, replace gets npos as
        // its position and throws, so the test cannot go on with the rule unchanged.
        const std::string allowed = "name=\"nopaypanel\" type=\"bool\" value=\"true\"";
        o.rulesXml.replace(o.rulesXml.find(allowed), allowed.size(), "name=\"nopaypanel\" type=\"bool\" value=\"false\"");
    }));
    rig.Start();
    // An exit played by an earlier test of this program left Qt's quit flag
    // set, and every modal loop would return at once; one turn of the
    // application's own loop clears it, as the program's start does.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    // The timer is queued before the loop starts, since exec would otherwise not return.
    QCoreApplication::exec();
    // Key 5 opens a modal form, so the size, shot and press steps have to play while that key is
    // still being handled. The last wait and shot are for the main window again.
    TKeyScript player(*rig.form,
                      ParseKeyScript("key 3 2\nwait regim 4\nkey 5\nsize 800 600\nshot lookup.png\npress 16\n"
                                     "wait regim 4\nshot till.png\n"),
                      rig.dir.Path(), nullptr);
    player.Start();
    while (!player.Finished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Collects the dialogs that came up, so that a failed run also tells what the till answered.
    std::string shown;
    for (const auto& d : rig.answerer->shown) shown += "\n  " + d.kind + ": " + platform::Cp1257ToUtf8(d.text);
    EXPECT_FALSE(player.Failed()) << player.Failure() << shown;
    // The lookup was grabbed at the size the script gave it; its cancel key
    // closed it and nothing was sold.
    EXPECT_EQ(QImage(QString::fromStdString(rig.dir.File("lookup.png"))).size(), QSize(800, 600));
    EXPECT_EQ(QImage(QString::fromStdString(rig.dir.File("till.png"))).size(), rig.form->size());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(rig.S().Regim, regStartCheck);
    EXPECT_EQ(rig.S().Check->items->Count(), 0);
}

TEST(KeyScript, AStepThatCannotRunStopsTheScriptWithItsLine) {
    ProgramRig rig;
    rig.Start();
    TKeyScript player(*rig.form, ParseKeyScript("key 3 1\nshot a.png\nkey 62 77\n"), rig.dir.File("missing"),
                      nullptr);
    player.Start();
    while (!player.Finished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_TRUE(player.Failed());
    EXPECT_EQ(player.Failure(), "key script line 2: cannot write " + rig.dir.File("missing") + "/a.png");
    // Key 62 with 77 would have moved on to regStartCheck, as in the playing test above; staying
    // in regSmanPassword proves that the third line was not played.
    EXPECT_EQ(rig.S().Regim, regSmanPassword) << "nothing after the failed step ran";
}

// "wait sent" waits for the send thread to deliver what waits in Send, and
// stops the script when the send pass fails.
TEST(KeyScript, WaitSentWaitsForTheDeliveryAndStopsOnAFailedSend) {
    for (const bool reachable : {true, false}) {
        SCOPED_TRACE(reachable ? "the back office is there" : "the back office is missing");
        TempFolder share;
        // Set before the rig is built, so the program finds the share under the temporary folder
        // from its start: \\bo\kase with the import folder "in" becomes bo/kase/in there.
        setenv("TILLANT_SHARE_ROOT", share.Path().c_str(), 1);
        if (reachable) std::filesystem::create_directories(share.File("bo/kase/in"));
        ProgramRig rig(ProgramRig::With([](ProgramRig::Options& o) {
            o.general = "System=1\n";
            o.extraIni = "[Exchange]\nServer=\\\\bo\\kase\nServerRootDir=\\\\bo\\kase\nServerImportDir=in\n";
        }));
        std::filesystem::create_directories(rig.dir.File("Send"));
        // The archive is in Send before the start and the wake, so the wait has something to
        // deliver.
        std::ofstream(rig.dir.File("Send/00100007.cab")) << "archive";
        rig.Start();
        rig.S().ExchangeSend->Wake();
        TKeyScript player(*rig.form, ParseKeyScript("wait sent\n"), rig.dir.Path(), nullptr);
        player.Start();
        while (!player.Finished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (reachable) {
            EXPECT_FALSE(player.Failed()) << player.Failure();
            EXPECT_TRUE(std::filesystem::exists(share.File("bo/kase/in/00100007.cab")));
            EXPECT_FALSE(std::filesystem::exists(rig.dir.File("Send/00100007.cab")));
        } else {
            EXPECT_TRUE(player.Failed());
            EXPECT_NE(player.Failure().find("key script line 1: the send failed"), std::string::npos)
                << player.Failure();
            // A failed send must leave the archive in place, or the receipt data would be lost to
            // a later attempt.
            EXPECT_TRUE(std::filesystem::exists(rig.dir.File("Send/00100007.cab")));
        }
        // The window goes while the share root is still set. The player refers to that window, so
        // it must not be used after this.
        rig.form.reset();
        unsetenv("TILLANT_SHARE_ROOT");
    }
}

}  // namespace
