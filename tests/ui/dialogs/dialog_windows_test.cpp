/*
 * Shows the real dialog windows and answers them with synthetic mouse and key events. Some tests
 * construct a dialog directly and read its geometry, captions and result. Others install a
 * TouchingHandler, whose Exec runs a callback in place of the modal loop, and then call AskYesNo,
 * AskSwitch, ShowInfo or ShowError. Sounds arrive as type numbers in a vector that the test owns,
 * and the sound tests at the end check the tones and the log entry made when there is no sound
 * device.
 */
#include <fstream>
#include <functional>
#include <sstream>

#include <QAudioDevice>
#include <QKeyEvent>
#include <QMediaDevices>

#include "ui/dialogs/dialog_forms.h"
#include "ui/dialogs/qt_dialog_handler.h"
#include "base/logs/logs.h"
#include "platform/text/text.h"
#include "tests/ui/widgets/qt_test_app.h"

namespace {

class RecordingBeeper : public TBeeper {
public:
    // Only a reference is kept, so the vector must outlive the beeper and the handler that owns
    // the beeper.
    explicit RecordingBeeper(std::vector<int>& log) : log_(log) {}
    void Beep(uint8_t t) override { log_.push_back(t); }

private:
    std::vector<int>& log_;
};

// The real windows, with the modal run replaced: the test looks at the window
// and answers it by touching its keys, as the cashier would.
class TouchingHandler : public TQtDialogHandler {
public:
    explicit TouchingHandler(std::vector<int>& beeps) : TQtDialogHandler(std::make_unique<RecordingBeeper>(beeps)) {}
    std::function<void(QDialog&)> onShow;
    std::string shownClass;

protected:
    // show() returns at once, so onShow runs on a visible window within this same call. It has to
    // finish the window, by a tap or done(), before the result is read; with no onShow the result
    // is that of a window nobody answered.
    int Exec(QDialog& d) override {
        shownClass = d.metaObject()->className();
        d.show();
        if (onShow) onShow(d);
        return d.result();
    }
};

QString Utf8(const char* s) { return QString::fromUtf8(s); }

}  // namespace

TEST(DialogWindows, InformationWindowLayout) {
    TDialogOk d;
    EXPECT_EQ(d.size(), QSize(442, 266));
    EXPECT_EQ(d.windowTitle(), "Tillant");
    EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(d.TextContainer->geometry(), QRect(0, 0, 442, 137));
    EXPECT_EQ(d.ButtonOk->geometry(), QRect(168, 153, 121, 96));
    EXPECT_EQ(d.ButtonOk->Caption(), "Ok");
    EXPECT_EQ(d.ButtonOk->ModalResult, mrYes);
    EXPECT_EQ(d.ButtonOk->ButtonEffects().FrameColor(), 7107702);
    // A long text wraps inside the label; the window keeps its size.
    d.SetText(std::string(60, 'W') + " " + std::string(400, 'x'));
    d.show();
    // Posted layout and resize events have to run before the sizes below mean anything.
    QCoreApplication::processEvents();
    EXPECT_TRUE(d.TextContainer->wordWrap());
    EXPECT_EQ(d.TextContainer->width(), 442);
    EXPECT_EQ(d.size(), QSize(442, 266));
    // Texts from outside are never markup; code page 1257 reaches the label as UTF-8.
    d.SetText(platform::Utf8ToCp1257("<b>Čeks</b> Nr. 5"));
    // QLabel's automatic detection would take the <b> for rich text and swallow the tags, so the
    // format has to be fixed to plain text.
    EXPECT_EQ(d.TextContainer->textFormat(), Qt::PlainText);
    EXPECT_EQ(d.TextContainer->text(), Utf8("<b>Čeks</b> Nr. 5"));
}

TEST(DialogWindows, QuestionWindowTitleLine) {
    TDialogYesNo d;
    EXPECT_EQ(d.windowTitle(), "TILLANT");
    EXPECT_EQ(d.ButtonOk->Caption(), "Yes");
    EXPECT_EQ(d.ButtonOk->Color(), clLime);
    EXPECT_EQ(d.ButtonCancel->Caption(), "No");
    EXPECT_EQ(d.ButtonCancel->Color(), clRed);
    EXPECT_EQ(d.ButtonCancel->geometry(), QRect(272, 153, 121, 96));

    d.SetTexts("Delete the line?", "");
    EXPECT_TRUE(d.TextContainerBold->isHidden());
    EXPECT_EQ(d.TextContainer->geometry(), QRect(0, 0, 442, 147));

    d.SetTexts("Delete the line?", "Receipt 12");
    EXPECT_FALSE(d.TextContainerBold->isHidden());
    EXPECT_TRUE(d.TextContainerBold->font().bold());
    EXPECT_EQ(d.TextContainerBold->text(), "Receipt 12");
    // The bold line takes the top 38 pixels and the text gives up just that height: 147 - 38 =
    // 109, so its lower edge stays at 147.
    EXPECT_EQ(d.TextContainer->geometry(), QRect(0, 38, 442, 109));
    // With TILLANT_SCREENSHOT_DIR set, the window is kept as a picture to look at.
    if (const char* dir = std::getenv("TILLANT_SCREENSHOT_DIR"))
        d.grab().save(QString::fromUtf8(dir) + "/dialog_yes_no.png", "PNG");
}

TEST(DialogWindows, OnlyTheKeysCloseAWindow) {
    TDialogYesNo d;
    d.show();
    // By default a QDialog rejects itself on Escape and hides on close(); this window has to
    // refuse both, or it would end without an answer from its keys.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&d, &esc);
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.close());
    EXPECT_TRUE(d.isVisible());
    // A touch without a move before it still answers: the dialog result
    // needs no pointer-over state.
    SendMouse(d.ButtonCancel, QEvent::MouseButtonPress, QPoint(60, 48));
    // 60,48 is the middle of the 121 x 96 key, for the press and the release alike.
    SendMouse(d.ButtonCancel, QEvent::MouseButtonRelease, QPoint(60, 48));
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), mrNo);
}

TEST(DialogWindows, AnswersThroughTheDialogModule) {
    // One handler serves all the calls below, so this list collects their sounds in order: three
    // AskYesNo calls give 0x20 each, two AskSwitch calls 0 each, ShowInfo 0x40 and ShowError 0x10.
    std::vector<int> beeps;
    auto handler = std::make_shared<TouchingHandler>(beeps);
    auto previous = SetDialogHandler(handler);

    struct Case {
        const char* what;
        std::function<void(QDialog&)> touch;
        bool expected;
    };
    // Index 0 is the Yes key and index 1 the No key. value() gives a null pointer, not an
    // assertion, if the window has fewer keys.
    auto touchFirst = [](QDialog& d) { Tap(d.findChildren<TClButtonEx*>().value(0)); };
    auto touchSecond = [](QDialog& d) { Tap(d.findChildren<TClButtonEx*>().value(1)); };
    // Ends the window with a result that neither key gives; AskYesNo has to read it as a no.
    auto otherResult = [](QDialog& d) { d.done(mrCancel); };
    const Case cases[] = {
        {"Yes", touchFirst, true},
        {"No", touchSecond, false},
        {"any result but Yes", otherResult, false},
    };
    for (const Case& c : cases) {
        handler->onShow = c.touch;
        EXPECT_EQ(AskYesNo("Really?", BeepQuestion, "Title"), c.expected) << c.what;
        EXPECT_EQ(handler->shownClass, "TDialogYesNo");
    }

    // Two choices with the caller's captions; the first answers true.
    std::string captions;
    handler->onShow = [&](QDialog& d) {
        // The cast is unchecked. It holds because AskSwitch opens a TDialogSwitch, which the
        // shownClass comparison after the call confirms.
        auto& s = static_cast<TDialogSwitch&>(d);
        captions = s.ButtonOk->Caption() + "/" + s.ButtonCancel->Caption();
        EXPECT_TRUE(s.TextContainerBold->isHidden());
        Tap(s.ButtonOk);
    };
    EXPECT_TRUE(AskSwitch("Print the copy?", "Print", "Skip"));
    EXPECT_EQ(captions, "Print/Skip");
    EXPECT_EQ(handler->shownClass, "TDialogSwitch");
    // Accelerators of the captions answer too.
    handler->onShow = [](QDialog& d) {
        // The ampersand in "&Skip" makes S the key's letter. It is sent without Alt, and the
        // second choice answers false.
        QKeyEvent s(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, "s");
        QCoreApplication::sendEvent(&d, &s);
    };
    EXPECT_FALSE(AskSwitch("Print the copy?", "&Print", "&Skip"));

    // Information and error windows; the error's text is red and larger.
    QString shown;
    QColor colour;
    int points = 0;
    handler->onShow = [&](QDialog& d) {
        auto& ok = static_cast<TDialogOk&>(d);
        shown = ok.TextContainer->text();
        colour = ok.TextContainer->palette().color(QPalette::WindowText);
        points = ok.TextContainer->font().pointSize();
        Tap(ok.ButtonOk);
    };
    ShowInfo("Receipt stored");
    EXPECT_EQ(shown, "Receipt stored");
    EXPECT_EQ(handler->shownClass, "TDialogOk");
    ShowError("Printer offline");
    EXPECT_EQ(shown, "Printer offline");
    EXPECT_EQ(colour, QColor(255, 0, 0));
    EXPECT_EQ(points, 18);

    // Each window sounds its type when it opens; the two-choice window the default sound.
    EXPECT_EQ(beeps, (std::vector<int>{0x20, 0x20, 0x20, 0, 0, 0x40, 0x10}));
    SignalBeep(BeepWarning);
    EXPECT_EQ(beeps.back(), 0x30);
    // The handler's beeper refers to the local beeps vector, so it must not stay installed after
    // this test.
    SetDialogHandler(previous);
}

TEST(DialogWindows, SplashShowsProgressUntilClosed) {
    std::vector<int> beeps;
    TQtDialogHandler handler(std::make_unique<RecordingBeeper>(beeps));
    handler.SetSplashText("before the splash");   // nothing to show yet
    handler.OpenSplash();
    ASSERT_NE(handler.Splash(), nullptr);
    EXPECT_EQ(handler.Splash()->size(), QSize(374, 290));
    EXPECT_EQ(handler.Splash()->windowTitle(), "Tillant startup");
    EXPECT_TRUE(handler.Splash()->isVisible());
    handler.SetSplashText("LoadConfiguration");
    EXPECT_EQ(handler.Splash()->ProgressText->text(), "LoadConfiguration");
    // 273 + 17 = 290: the progress line runs along the lower edge over the full width.
    EXPECT_EQ(handler.Splash()->ProgressText->geometry(), QRect(0, 273, 374, 17));
    QPointer<TFormSplash> splash = handler.Splash();
    handler.CloseSplash();
    // Qt carries out deferred deletions from an event loop, and none runs here, so they are
    // delivered by hand before the QPointer is looked at.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(splash.isNull()) << "the splash frees itself on closing";
    handler.SetSplashText("InitializeCompleted");   // no effect, no failure
    EXPECT_EQ(handler.Splash(), nullptr);
}

TEST(DialogWindows, TerminateEndsTheEventLoop) {
    TQtDialogHandler handler(std::make_unique<TSilentBeeper>());
    // Called before exec() on purpose. QCoreApplication::exit() has no effect while no loop runs,
    // so the request has to be queued to survive until the loop starts.
    handler.Terminate();
    // The request waits for the event loop and then ends it with code 1.
    EXPECT_EQ(QCoreApplication::exec(), 1);
}

TEST(Sound, EachTypeHasItsOwnTone) {
    const uint8_t types[] = {0x00, 0x10, 0x20, 0x30, 0x40};
    for (uint8_t a : types)
        for (uint8_t b : types)
            if (a != b) {
                // The casts print the types as numbers; a uint8_t would be streamed as a
                // character.
                EXPECT_NE(ToneOf(a).frequencyHz, ToneOf(b).frequencyHz) << int(a) << " " << int(b);
            }
    // A type outside the five gets the tone of type 0.
    EXPECT_EQ(ToneOf(0x77).frequencyHz, ToneOf(0).frequencyHz);
    for (uint8_t t : types) EXPECT_GT(ToneOf(t).durationMs, 0);
}

TEST(Sound, WithoutASoundDeviceBeepsAreSilentAndLoggedOnce) {
    if (!QMediaDevices::defaultAudioOutput().isNull()) GTEST_SKIP() << "this machine has a sound device";
    TempFolder folder;
    // The log folder is a setting shared with other tests, so it is remembered here and put back
    // below.
    const std::string before = ProgramLogs().Folder();
    ProgramLogs().SetFolder(folder.Path());
    {
        // The beeper lives in its own block, so it is gone before the log folder changes back. Two
        // beeps of different types are asked for, and together they may write one message.
        auto beeper = CreateSoundBeeper();
        beeper->Beep(BeepError);
        beeper->Beep(BeepInfo);
    }
    ProgramLogs().SetFolder(before);
    std::ifstream in(folder.File("Error.log"));
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    EXPECT_NE(log.find("No sound device"), std::string::npos) << log;
    // find and rfind meet at the same position only for a single occurrence. Both would also agree
    // on npos, which is why the check above has to come first.
    EXPECT_EQ(log.find("No sound device"), log.rfind("No sound device")) << "written once";
}
