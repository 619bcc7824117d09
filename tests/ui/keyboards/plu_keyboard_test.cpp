#include "ui/keyboards/plu_keyboard.h"

#include <fstream>
#include <sstream>

#include "base/catalogue/messages.h"
#include "base/logs/logs.h"
#include "platform/ini/ini.h"
#include "platform/text/text.h"
#include "tests/ui/widgets/qt_test_app.h"
#include "tests/support/dialog_answerer.h"

namespace {

class FakeGoods : public TPluGoods {
public:
    bool FindCode(const std::string& code) override {
        found_ = code == "1002";
        return found_;
    }
    std::string GetCheckName() override { return found_ ? "MILK 2.5%" : ""; }
    bool CanSearchNow() override { return ready; }
    bool ready = true;

private:
    bool found_ = false;
};

class PluKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        panel_.resize(403, 300);
        keyboard_.Goods = &goods_;
        keyboard_.KeyHandler = [this](TPluKeyboard&, const std::string& code) { sent_.push_back(code); };
        keyboard_.SetParent(&panel_);
    }
    // Tapdesk.ini naming the pages file; the fixture unless another is given.
    void Load(const std::string& pagesFile = std::string(TILLANT_SOURCE_DIR) + "/tests/fixtures/keyboards/Plu.ini") {
        std::ofstream(folder_.File("Tapdesk.ini")) << "[Plu]\nfile=" << pagesFile << "\n";
        platform::IniFile settings(folder_.File("Tapdesk.ini"));
        keyboard_.LoadSettings(settings);
        keyboard_.SetVisible(true);
    }
    TPluButton* Key(int n) { return keyboard_.Buttons()[n - 1]; }
    std::string ErrorLog() {
        std::ifstream in(folder_.File("Error.log"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    TempFolder folder_;
    ScopedLogFolder logs_{folder_.Path()};
    QWidget panel_;
    FakeGoods goods_;
    TPluKeyboard keyboard_;
    std::vector<std::string> sent_;
};

}  // namespace

TEST_F(PluKeyboardTest, TopPageFromTheFile) {
    Load();
    EXPECT_EQ(keyboard_.PageName(), "$Top");
    ASSERT_EQ(keyboard_.Buttons().Count(), 24);
    EXPECT_EQ(keyboard_.Columns(), 4);
    EXPECT_EQ(keyboard_.Rows(), 6);
    EXPECT_EQ(Key(1)->font().pointSize(), 14);

    struct Case {
        int key;
        std::string caption, code, link;
        bool enabled;
    };
    const Case cases[] = {
        {1, "Drinks", "", "Drinks", true},                  // a page key captioned by its link
        {2, "Milk, fresh, 1 l", "1001", "", true},          // the caption keeps its commas
        {3, "MILK 2.5%", "1002", "", true},                 // the goods' receipt name
        {4, "9999", "9999", "", true},                      // unknown goods: the code
        {5, "Bakery", "", "Bakery", true},
        {6, "Colour is not a number", "1003", "", true},    // its colour is not a number: the default
        {7, platform::Utf8ToCp1257("Ūdens"), "1004", "", true},
        {8, "", "", "", false},                             // not named by the page
        {23, "Before last", "1023", "", true},              // ordinary keys on the top page
        {24, "Last", "1024", "", true},
    };
    for (const Case& c : cases) {
        TPluButton* b = Key(c.key);
        EXPECT_EQ(b->Caption(), c.caption) << c.key;
        EXPECT_EQ(b->Code, c.code) << c.key;
        EXPECT_EQ(b->Link, c.link) << c.key;
        EXPECT_EQ(b->isEnabled(), c.enabled) << c.key;
        EXPECT_FALSE(b->isHidden()) << c.key;
    }
    EXPECT_EQ(Key(2)->Color(), clRed);
    EXPECT_EQ(Key(6)->Color(), Key(4)->Color());
    // Keys 0 and 25 and a name that is no number are outside the grid: ignored.
    for (int i = 0; i < keyboard_.Buttons().Count(); ++i) {
        EXPECT_NE(keyboard_.Buttons()[i]->Code, "25");
        EXPECT_NE(keyboard_.Buttons()[i]->Code, "1");
        EXPECT_NE(keyboard_.Buttons()[i]->Code, "2");
    }
    EXPECT_EQ(ErrorLog(), "");

    // Goods keys send their code; page keys do not.
    Tap(Key(2));
    Tap(Key(4));
    EXPECT_EQ(sent_, (std::vector<std::string>{"1001", "9999"}));
}

// While the goods lookup is still being built the goods keys wait for their
// names; the keys with captions or links are whole at once.
TEST_F(PluKeyboardTest, GoodsKeysAreNamedOnceTheGoodsCanBeSearched) {
    goods_.ready = false;
    Load();
    EXPECT_EQ(Key(1)->Caption(), "Drinks");
    EXPECT_EQ(Key(2)->Caption(), "Milk, fresh, 1 l");
    EXPECT_EQ(Key(3)->Caption(), "");
    EXPECT_EQ(Key(4)->Caption(), "");
    EXPECT_TRUE(Key(3)->isEnabled());
    EXPECT_TRUE(keyboard_.NamesPending());
    keyboard_.FillPendingNames();   // still not searchable: nothing changes
    EXPECT_EQ(Key(3)->Caption(), "");
    goods_.ready = true;
    keyboard_.FillPendingNames();
    EXPECT_FALSE(keyboard_.NamesPending());
    EXPECT_EQ(Key(3)->Caption(), "MILK 2.5%");
    EXPECT_EQ(Key(4)->Caption(), "9999");
    EXPECT_EQ(Key(2)->Caption(), "Milk, fresh, 1 l");
}

// A page opened while the goods cannot be searched yet: the navigation keys
// that stand on keys with goods codes keep their captions when the goods
// names come.
TEST_F(PluKeyboardTest, TheNavigationKeysAreNeverRenamedAfterGoods) {
    std::ofstream(folder_.File("Nav.ini")) << "[Plu]\nX=2\nY=2\n[$Top]\n1=Sub\n[Sub]\n1=,1002\n3=,1002\n4=,1002\n";
    Load("Nav.ini");
    goods_.ready = false;
    Tap(Key(1));
    ASSERT_EQ(keyboard_.PageName(), "Sub");
    EXPECT_TRUE(keyboard_.NamesPending());
    goods_.ready = true;
    keyboard_.FillPendingNames();
    EXPECT_EQ(Key(1)->Caption(), "MILK 2.5%");
    EXPECT_EQ(Key(3)->Caption(), MessageText("PluButtonLevelUp"));
    EXPECT_EQ(Key(4)->Caption(), MessageText("PluButtonTop"));
    EXPECT_EQ(Key(4)->Link, "$Top");
}

TEST_F(PluKeyboardTest, PagesEndWithTheNavigationKeysThatStepBack) {
    Load();
    QPointer<TPluButton> drinksKey = Key(1);
    Tap(drinksKey);
    EXPECT_EQ(keyboard_.PageName(), "Drinks");
    EXPECT_FALSE(drinksKey.isNull()) << "the key whose click changed the page lives on";
    EXPECT_TRUE(drinksKey->isHidden());
    EXPECT_EQ(Key(1)->Caption(), "Cola");
    EXPECT_FALSE(Key(1)->isHidden());
    // Keys 23 and 24 become the navigation keys; their codes stay as read.
    EXPECT_EQ(Key(23)->Caption(), MessageText("PluButtonLevelUp"));
    EXPECT_EQ(Key(23)->Link, "$Top");
    EXPECT_EQ(Key(23)->Code, "2023");
    EXPECT_EQ(Key(23)->Color(), clAqua);
    EXPECT_EQ(Key(24)->Caption(), MessageText("PluButtonTop"));
    EXPECT_EQ(Key(24)->Link, "$Top");

    // $Top -> Drinks -> Juices: level-up steps back to Drinks, whose own
    // level-up key then leads back to Juices.
    Tap(Key(2));
    EXPECT_EQ(keyboard_.PageName(), "Juices");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(drinksKey.isNull()) << "freed at the next page change";
    EXPECT_EQ(Key(23)->Link, "Drinks");
    Tap(Key(23));
    EXPECT_EQ(keyboard_.PageName(), "Drinks");
    EXPECT_EQ(Key(23)->Link, "Juices");
    Tap(Key(24));
    EXPECT_EQ(keyboard_.PageName(), "$Top");
    EXPECT_EQ(Key(23)->Caption(), "Before last");
    EXPECT_TRUE(sent_.empty());
}

TEST_F(PluKeyboardTest, MissingPageOrFile) {
    ScopedDialogAnswerer dialogs;
    Load();
    // "Bakery" has no section: an information beep and the page stays.
    Tap(Key(5));
    EXPECT_EQ(keyboard_.PageName(), "$Top");
    ASSERT_EQ(dialogs->Count("beep"), 1);
    EXPECT_EQ(dialogs->shown.back().text, std::to_string(BeepInfo));
    EXPECT_EQ(Key(1)->Caption(), "Drinks");

    // Without the file there is no page: the keyboard stays empty.
    TPluKeyboard empty;
    std::ofstream(folder_.File("Other.ini")) << "[Plu]\nfile=Absent.ini\n";
    platform::IniFile other(folder_.File("Other.ini"));
    empty.LoadSettings(other);
    EXPECT_EQ(empty.Buttons().Count(), 0);
    EXPECT_EQ(empty.FileName(), folder_.File("Absent.ini"));
}

TEST_F(PluKeyboardTest, OneKeyGridHasNoNavigation) {
    std::ofstream(folder_.File("One.ini")) << "[Plu]\nX=1\nY=1\n[$Top]\n1=Sub\n[Sub]\n1=,5,,Five\n";
    Load("one.INI");   // found without regard to case, against the start folder
    EXPECT_EQ(keyboard_.FileName(), folder_.File("One.ini"));
    Tap(Key(1));
    EXPECT_EQ(keyboard_.PageName(), "Sub");
    ASSERT_EQ(keyboard_.Buttons().Count(), 1);
    EXPECT_EQ(Key(1)->Caption(), "Five");
}

TEST_F(PluKeyboardTest, AGridTooLargeIsBoundedAndLogged) {
    std::ofstream(folder_.File("Huge.ini")) << "[Plu]\nX=2000000000\nY=3\n[$Top]\n1=,7,,Seven\n40=,40,,Forty\n";
    Load("Huge.ini");
    EXPECT_EQ(keyboard_.Columns(), 32);
    EXPECT_EQ(keyboard_.Rows(), 3);
    ASSERT_EQ(keyboard_.Buttons().Count(), 96);
    EXPECT_EQ(Key(1)->Caption(), "Seven");
    EXPECT_EQ(Key(40)->Caption(), "Forty");
    EXPECT_NE(ErrorLog().find("[Plu] X;value;2000000000;"), std::string::npos) << ErrorLog();
}

TEST_F(PluKeyboardTest, GridCellsUseIntegerDivision) {
    Load();
    // (403 - 2 * 4) / 4 = 98 wide, (300 - 2 * 6) / 6 = 48 high, 2 pixels apart.
    EXPECT_EQ(Key(1)->geometry(), QRect(0, 0, 98, 48));
    EXPECT_EQ(Key(7)->geometry(), QRect(200, 50, 98, 48));
    EXPECT_EQ(Key(24)->geometry(), QRect(300, 250, 98, 48));
    panel_.resize(203, 100);
    keyboard_.Arrange();
    EXPECT_EQ(Key(2)->geometry(), QRect(50, 0, 48, 14));
}

TEST_F(PluKeyboardTest, KeyboardsBuiltInCode) {
    // The department keyboard's way: a layout made in code, one row of keys.
    TPluLayout layout(3, 1);
    layout.AddKey("I", "1");
    layout.AddKey("II", "");   // a department without a name
    layout.AddKey("III", "3", "", clYellow, "");
    layout.fontSize = 0;
    keyboard_.BuildButtons(layout);
    keyboard_.SetVisible(true);
    ASSERT_EQ(keyboard_.Buttons().Count(), 3);
    EXPECT_FALSE(Key(2)->isEnabled());
    EXPECT_EQ(Key(3)->Color(), clYellow);
    Tap(Key(3));
    EXPECT_EQ(sent_, std::vector<std::string>{"3"});
    // Fewer keys than cells: the rest are empty keys.
    TPluLayout short_(2, 2);
    short_.AddKey("A", "a");
    keyboard_.BuildButtons(short_);
    ASSERT_EQ(keyboard_.Buttons().Count(), 4);
    EXPECT_FALSE(Key(4)->isEnabled());
}
