/*
 * Drives TFuncKeyboard through real widgets: keys are built into a host widget and tapped, and the
 * effect is read from a line edit and from the calls the owner's callback received. The fixture
 * joins a FakeKeyState, the TRegimLayouts built on it, a host and an edit, and Make() puts a
 * keyboard over them. A panel is filled by AddLayout or Prepare and put on show by ShowPanel;
 * MarkAllStale comes before it is filled anew. Some tests write their layouts by hand, others load
 * built-in ones by regim number.
 */
#include "ui/keyboards/func_keyboard.h"

#include "ui/keyboards/builtin_layouts.h"
#include "platform/text/text.h"
#include "tests/ui/keyboards/fake_key_state.h"
#include "tests/ui/widgets/qt_test_app.h"

namespace {

tagFuncButtonData Key(int code, std::string caption, int x, int y, int w, int h, bool enabled = true) {
    tagFuncButtonData k;
    k.code = code;
    k.caption = std::move(caption);
    k.x = x, k.y = y, k.w = w, k.h = h;
    // "0" is the value of a key without a picture.
    k.picture = "0";
    k.enabled = enabled;
    return k;
}

TFuncLayout Layout(std::string name, std::vector<tagFuncButtonData> keys) {
    TFuncLayout l;
    l.name = std::move(name);
    l.keys = std::move(keys);
    return l;
}

class FuncKeyboardTest : public ::testing::Test {
protected:
    FuncKeyboardTest() : layouts_(state_) {
        host_.resize(400, 300);
        // The edit belongs to window_ through Qt's parent link, so nothing here deletes it.
        edit_ = new QLineEdit(&window_);
    }
    // The callback captures the fixture, so the keyboard must not outlive the test. Several
    // keyboards may share the one host and edit.
    std::unique_ptr<TFuncKeyboard> Make(bool clearAfterRead = false) {
        return std::make_unique<TFuncKeyboard>(
            &host_, edit_, [this](int c, const std::string& t) { calls_.push_back({c, t}); }, clearAfterRead,
            &layouts_);
    }
    // The index counts the buttons made, not the keys of the layout: a disabled key that is left
    // out shifts those behind it.
    TFuncButton* Button(TFuncKeyboard& kb, int i) { return kb.CurrentPanel()->buttons[i]; }
    // Gives the first button with the code, or null. Character keys all carry code 0, so for 0 it
    // is the panel's first character.
    TFuncButton* ButtonOf(TFuncKeyboard& kb, int code) {
        for (int i = 0; i < kb.CurrentPanel()->buttons.Count(); ++i)
            if (Button(kb, i)->Code == code) return Button(kb, i);
        return nullptr;
    }

    // Has to stay above layouts_, which is constructed from it: members are built in the order of
    // declaration and destroyed in reverse.
    FakeKeyState state_;
    TRegimLayouts layouts_;
    QWidget window_, host_;
    QLineEdit* edit_;
    std::vector<std::pair<int, std::string>> calls_;
};

}  // namespace

TEST_F(FuncKeyboardTest, KeysArePlacedOnTheGrid) {
    auto kb = Make();
    kb->AddLayout(Layout("Pay", {Key(23, "Pay", 0, 12, 6, 8), Key(1, "Exit", 12, 16, 6, 4)}));
    ASSERT_TRUE(kb->ShowPanel("Pay"));
    // 18 x 20 cells on 400 x 300: cells of (400 - 36) / 18 = 20 by (300 - 40) / 20 = 13.
    EXPECT_EQ(Button(*kb, 0)->geometry(), QRect(2, 2 + 15 * 12, 20 * 6 + 10, 13 * 8 + 14));
    // A cell and its gap of 2 make steps of 22 by 15, so cell 12,16 starts at 266,242. The key
    // spans 6 cells with 5 gaps between them, 20 * 6 + 10 = 130 wide, and 4 rows with 3 gaps, 13 *
    // 4 + 6 = 58 high.
    EXPECT_EQ(Button(*kb, 1)->geometry(), QRect(2 + 22 * 12, 2 + 15 * 16, 20 * 6 + 10, 13 * 4 + 6));
    EXPECT_EQ(Button(*kb, 0)->parentWidget(), &host_);
    EXPECT_FALSE(Button(*kb, 0)->isHidden());
    host_.resize(760, 440);
    // The host is not shown yet, and Qt holds back the resize event of a hidden widget, so the
    // keys are placed by hand. The new cells are (760 - 36) / 18 = 40, remainder dropped, by (440
    // - 40) / 20 = 20.
    kb->Arrange();
    EXPECT_EQ(Button(*kb, 0)->geometry(), QRect(2, 2 + 22 * 12, 40 * 6 + 10, 20 * 8 + 14));
    EXPECT_FALSE(kb->ShowPanel("Other"));
}

TEST_F(FuncKeyboardTest, TheHostKeepsEveryKeyTouchableAndTheKeysFollowItsSize) {
    auto kb = Make();
    // The narrowest key spans 3 cells, the lowest 2 rows: 40 pixels need
    // cells of 12 by 19 (3 * 12 + 2 * 2 = 40, 2 * 19 + 2 = 40); a key of 1
    // cell beside them would need 40 itself.
    kb->AddLayout(Layout("Narrow", {Key(1, "A", 0, 0, 3, 2), Key(2, "B", 3, 0, 6, 4)}));
    ASSERT_TRUE(kb->ShowPanel("Narrow"));
    // The minimum covers the whole grid of 18 x 20 cells, although the keys fill only a corner of
    // it: 252 by 420 pixels.
    EXPECT_EQ(host_.minimumSize(), QSize(18 * (12 + 2), 20 * (19 + 2)));
    EXPECT_EQ(TouchMinimumSize(*kb->CurrentPanel()), host_.minimumSize());
    kb->AddLayout(Layout("One", {Key(1, "A", 0, 0, 1, 1)}));
    ASSERT_TRUE(kb->ShowPanel("One"));
    // A key of one cell has no inner gap to help it, so the cell itself must be 40 and each step
    // 42: 756 by 840.
    EXPECT_EQ(host_.minimumSize(), QSize(18 * 42, 20 * 42));
    // At that minimum every key is 40 or more each way.
    TFuncKeyboard narrow(&host_, edit_, nullptr, false, &layouts_);
    narrow.AddLayout(Layout("Narrow", {Key(1, "A", 0, 0, 3, 2), Key(2, "B", 3, 0, 6, 4)}));
    // Drops the minimum left by the panel "One", so that the one read below comes from this
    // keyboard.
    host_.setMinimumSize(0, 0);
    ASSERT_TRUE(narrow.ShowPanel("Narrow"));
    host_.resize(host_.minimumSize());
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(narrow.CurrentPanel()->buttons[i]->width(), kTouchKeySize);
        EXPECT_GE(narrow.CurrentPanel()->buttons[i]->height(), kTouchKeySize);
    }
    // A resize of the host re-places the keys without anybody asking.
    host_.show();
    // 576 x 640 gives cells of exactly 30 by 30. The first key then measures 3 * 30 + 4 = 94 by 2
    // * 30 + 2 = 62.
    host_.resize(18 * 30 + 36, 20 * 30 + 40);
    EXPECT_EQ(narrow.CurrentPanel()->buttons[0]->geometry(), QRect(2, 2, 30 * 3 + 4, 30 * 2 + 2));
}

TEST_F(FuncKeyboardTest, KeysTypeEditOrCallTheOwner) {
    auto kb = Make();
    // Code 0 types the key's caption, 14 removes the last character and 15 empties the edit. 23 is
    // none of these and goes to the owner's callback.
    kb->AddLayout(Layout("Digit", {Key(0, "7", 0, 0, 4, 4), Key(0, "00", 4, 0, 4, 4), Key(14, "Back", 8, 0, 4, 4),
                                   Key(15, "Clear", 0, 4, 4, 4), Key(23, "Pay", 4, 4, 4, 4)}));
    kb->ShowPanel("Digit");
    struct Step {
        int button;
        const char* edit;   // the edit's text afterwards
    };
    // Back is tapped on an empty edit at the start and again after Clear, and must leave it empty.
    // "00" adds two characters in one tap, but Back takes off only one: "700" becomes "70".
    const Step steps[] = {{2, ""}, {0, "7"}, {1, "700"}, {2, "70"}, {0, "707"}, {3, ""}, {2, ""}, {0, "7"}};
    for (const Step& s : steps) {
        Tap(Button(*kb, s.button));
        EXPECT_EQ(edit_->text().toStdString(), s.edit) << "after key " << s.button;
    }
    EXPECT_TRUE(calls_.empty());
    Tap(Button(*kb, 4));
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0], std::make_pair(23, std::string("7")));
    EXPECT_EQ(edit_->text(), "7") << "kept without clear-after-read";

    // With clear-after-read the edit is empty when the owner runs; the owner gets the text.
    std::string seenInEdit = "?", received;
    QLineEdit* edit = edit_;
    TFuncKeyboard clearing(
        &host_, edit,
        [&](int, const std::string& t) {
            seenInEdit = edit->text().toStdString();
            received = t;
        },
        true);
    clearing.AddLayout(Layout("P", {Key(23, "Pay", 0, 0, 4, 4)}));
    clearing.ShowPanel("P");
    edit_->setText(QString::fromUtf8("Ā12"));
    Tap(clearing.CurrentPanel()->buttons[0]);
    // The variable started as "?", so an empty string proves both that the callback ran and that
    // the edit was cleared before it.
    EXPECT_EQ(seenInEdit, "");
    // The edit holds Unicode, the owner gets one byte per character: the letter Ā takes two bytes
    // in UTF-8 and one here.
    EXPECT_EQ(received, platform::Utf8ToCp1257("Ā12")) << "code page 1257 out";
    EXPECT_EQ(edit_->text(), "");
    clearing.SetText(platform::Utf8ToCp1257("Ū5"));
    EXPECT_EQ(edit_->text(), QString::fromUtf8("Ū5"));
}

TEST_F(FuncKeyboardTest, DisabledKeysAreLeftOutUnlessShown) {
    const TFuncLayout refused = Layout("Reports", {Key(40, "X", 0, 0, 6, 4, false), Key(41, "Z", 6, 0, 6, 4, false)});
    auto kb = Make();
    kb->AddLayout(refused);
    ASSERT_TRUE(kb->ShowPanel("Reports"));
    // The panel exists and can be shown although none of its keys was made.
    EXPECT_EQ(kb->CurrentPanel()->buttons.Count(), 0);

    auto showing = Make();
    showing->ShowDisabledButtons = true;
    showing->AddLayout(refused);
    showing->ShowPanel("Reports");
    ASSERT_EQ(showing->CurrentPanel()->buttons.Count(), 2);
    EXPECT_FALSE(Button(*showing, 0)->isEnabled());
    // A disabled key that is shown keeps its place but loses its caption, here "X".
    EXPECT_EQ(Button(*showing, 0)->Caption(), "");
}

TEST_F(FuncKeyboardTest, PanelsAreKeptPerNameUntilStale) {
    auto kb = Make();
    const TFuncLayout a = Layout("A", {Key(1, "One", 0, 0, 6, 4)});
    kb->AddLayout(a);
    kb->AddLayout(a);   // no stale mark between: the keys come twice
    kb->ShowPanel("A");
    EXPECT_EQ(kb->PanelCount(), 1);
    EXPECT_EQ(kb->CurrentPanel()->buttons.Count(), 2);

    kb->AddLayout(Layout("B", {Key(2, "Two", 0, 0, 6, 4)}));
    kb->ShowPanel("B");
    EXPECT_TRUE(kb->FindPanel("A")->buttons[0]->isHidden());
    kb->MarkAllStale();
    // A stale panel cannot be shown until AddLayout has filled it again.
    EXPECT_FALSE(kb->ShowPanel("A"));
    kb->AddLayout(a);   // rebuilt
    ASSERT_TRUE(kb->ShowPanel("A"));
    // After a stale mark AddLayout starts the panel afresh where it would otherwise append: two
    // keys before, one now.
    EXPECT_EQ(kb->CurrentPanel()->buttons.Count(), 1);
    // B is stale but still counted; it stays until its own layout is added again.
    EXPECT_EQ(kb->PanelCount(), 2);
}

TEST_F(FuncKeyboardTest, APreparedPanelWaitsHiddenAndItsKeysAreTheOnesShownLater) {
    auto kb = Make();
    kb->AddLayout(Layout("A", {Key(1, "One", 0, 0, 6, 4)}));
    ASSERT_TRUE(kb->ShowPanel("A"));
    const TFuncLayout b = Layout("B", {Key(2, "Two", 0, 0, 6, 4), Key(3, "Three", 6, 0, 6, 4)});
    kb->Prepare(b);
    // Unlike AddLayout, a second Prepare of the same layout appends nothing.
    kb->Prepare(b);   // made once
    // The panel on show is untouched; the prepared keys wait in the host, hidden.
    EXPECT_EQ(kb->CurrentPanel(), kb->FindPanel("A"));
    EXPECT_FALSE(Button(*kb, 0)->isHidden());
    const TFuncPanel* prepared = kb->FindPanel("B");
    ASSERT_NE(prepared, nullptr);
    ASSERT_EQ(prepared->buttons.Count(), 2);
    TFuncButton* two = prepared->buttons[0];
    EXPECT_EQ(two->parentWidget(), &host_);
    EXPECT_TRUE(two->isHidden());
    // The regim switch to it marks every panel stale; its keys came out the
    // same, so the prepared keys are the ones shown.
    kb->MarkAllStale();
    kb->AddLayout(b);
    ASSERT_TRUE(kb->ShowPanel("B"));
    // The pointers are compared, not the captions: an equal but newly made button would fail here.
    EXPECT_EQ(Button(*kb, 0), two);
    EXPECT_FALSE(two->isHidden());
    EXPECT_TRUE(kb->FindPanel("A")->buttons[0]->isHidden());
    // Keys that came out otherwise are made anew.
    kb->AddLayout(Layout("C", {}));
    // C has no keys. Showing it takes B off the screen, so that B is replaced while hidden.
    ASSERT_TRUE(kb->ShowPanel("C"));
    kb->MarkAllStale();
    kb->AddLayout(Layout("B", {Key(2, "Two", 0, 0, 6, 4)}));
    ASSERT_TRUE(kb->ShowPanel("B"));
    // The kept B had two keys and the new layout has one, so a count of 2 would mean that the old
    // buttons were reused.
    EXPECT_EQ(kb->CurrentPanel()->buttons.Count(), 1);
}

TEST_F(FuncKeyboardTest, LetterKeysSwitchCaseAndLanguage) {
    auto kb = Make();
    // The keyboard fetches the layout itself from the layouts given to its constructor; regim 28
    // is the English capitals.
    ASSERT_TRUE(kb->SwitchLayout(28));
    EXPECT_EQ(kb->CurrentPanel()->name, "CharKeys");
    TFuncPanel* english = kb->CurrentPanel();
    Tap(ButtonOf(*kb, 0));   // ';'
    Tap(ButtonOf(*kb, 60));   // the national-language key
    EXPECT_EQ(kb->CurrentPanel()->name, "CharKeysLatvian");
    // Type the first Latvian letter that English lacks: 'Ē', the third letter.
    Tap(Button(*kb, 12));
    EXPECT_EQ(edit_->text(), QString::fromUtf8(";Ē"));
    Tap(ButtonOf(*kb, 61));   // caps lock
    EXPECT_EQ(kb->CurrentPanel()->name, "CharKeysLatvianSmall");
    Tap(ButtonOf(*kb, 59));   // back to English, keeping the case
    EXPECT_EQ(kb->CurrentPanel()->name, "CharKeysSmall");
    Tap(ButtonOf(*kb, 58));
    EXPECT_EQ(kb->CurrentPanel(), english) << "a second visit reuses the panel";
    // Five panels were shown but only four made: English, Latvian, Latvian small and English
    // small, then the first English one again. The owner's callback hears nothing of these
    // switches.
    EXPECT_EQ(kb->PanelCount(), 4);
    EXPECT_TRUE(calls_.empty());
    // A regim without a layout leaves the panel shown.
    EXPECT_FALSE(kb->SwitchLayout(9));
    EXPECT_EQ(kb->CurrentPanel(), english);
}

TEST_F(FuncKeyboardTest, PanelReplacedByItsOwnKeyGoesAfterTheClick) {
    QPointer<TFuncButton> clicked;
    bool aliveDuringClick = false;
    // The cashier key switches the regim to the one shown: every panel is
    // rebuilt, the clicked key's own panel too, while its click runs.
    std::unique_ptr<TFuncKeyboard> kb;
    // kb is declared empty beforehand so that its own callback can capture it. The callback reads
    // it only during a tap, when it is set.
    kb = std::make_unique<TFuncKeyboard>(
        &host_, edit_,
        [&](int, const std::string&) {
            // The clicked button's own click handler is still on the stack here. Freeing the
            // button at this point would let Qt return into a destroyed object, so the old panel
            // has to outlive the callback.
            ASSERT_TRUE(LoadRegimLayout(*kb, layouts_, 2, true));
            aliveDuringClick = !clicked.isNull();
            clicked->Caption();   // still a whole object
        },
        false, &layouts_);
    ASSERT_TRUE(LoadRegimLayout(*kb, layouts_, 2, true));
    clicked = ButtonOf(*kb, 3);
    ASSERT_NE(clicked, nullptr);
    Tap(clicked);
    EXPECT_TRUE(aliveDuringClick);
    EXPECT_NE(ButtonOf(*kb, 3), clicked.data()) << "the new panel is shown";
    EXPECT_FALSE(ButtonOf(*kb, 3)->isHidden());
    // The old button may still wait for its deferred deletion, but then it must not be visible
    // over the new one.
    EXPECT_TRUE(clicked.isNull() || clicked->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(clicked.isNull()) << "freed once the click returned";
    // Outside a click a rebuilt panel goes at once.
    QPointer<TFuncButton> exitKey = ButtonOf(*kb, 1);
    ASSERT_TRUE(LoadRegimLayout(*kb, layouts_, 2, true));
    // Null without any posted events being run: with no click in progress the deletion is
    // immediate.
    EXPECT_TRUE(exitKey.isNull());
}

TEST_F(FuncKeyboardTest, CaretKeyboardTypesAtTheCaret) {
    TFuncKeyboardCustomer kb(&host_, edit_, nullptr, false);
    edit_->setText("1234");
    edit_->setCursorPosition(2);
    // With | as the caret: "12|34" becomes "125|34", then "12500|34", and Backspace takes the
    // character before the caret, which leaves "1250|34".
    kb.AppendText("5");
    EXPECT_EQ(edit_->text(), "12534");
    EXPECT_EQ(edit_->cursorPosition(), 3);
    kb.AppendText("00");
    EXPECT_EQ(edit_->text(), "1250034");
    EXPECT_EQ(edit_->cursorPosition(), 5) << "behind both zeros";
    kb.Backspace();
    EXPECT_EQ(edit_->text(), "125034");
    EXPECT_EQ(edit_->cursorPosition(), 4);
    edit_->setCursorPosition(0);
    // Nothing stands before the caret at position 0, so text and caret both stay.
    kb.Backspace();
    EXPECT_EQ(edit_->text(), "125034");
    EXPECT_EQ(edit_->cursorPosition(), 0);
    edit_->clear();
    kb.Backspace();
    EXPECT_EQ(edit_->text(), "");
}

TEST_F(FuncKeyboardTest, PasswordModeAndVisibility) {
    auto kb = Make();
    kb->SetPasswordMode(true);
    EXPECT_EQ(edit_->echoMode(), QLineEdit::Password);
    kb->SetPasswordMode(true);
    // Switching the mode on twice must not add the style a second time, or the sheet would grow
    // with every call.
    EXPECT_EQ(edit_->styleSheet().count("lineedit-password-character"), 1);
    kb->SetPasswordMode(false);
    EXPECT_EQ(edit_->echoMode(), QLineEdit::Normal);
    // Hides the host itself, and with it whatever panel is on show.
    kb->SetVisible(false);
    EXPECT_TRUE(host_.isHidden());
    // Without an edit nothing is typed and nothing fails.
    kb->SetEdit(nullptr);
    kb->AppendText("1");
    kb->Backspace();
    // Reading without an edit gives an empty text.
    EXPECT_EQ(kb->ReadText(), "");
}
