/*
 * Drives the owner-drawn button class and the two kinds of key built on it, first through setters
 * and pure colour and layout functions, then through synthetic mouse events and rendered pixels.
 * Widgets are never shown: grabbing or recording a button makes it paint, and events are sent
 * straight to it, so results are there without a running event loop. Colours pass from a parent's
 * palette to face and frame, while pointer and press state decide both the glyph frame and whether
 * a release counts as a click. The second half builds keys from data records and checks how the
 * button list shares ownership with Qt parents.
 */
#include "ui/widgets/clbuttonex.h"

#include <fstream>
#include <map>

#include <QImage>
#include <QPainter>

#include "ui/widgets/keybuttons.h"
#include "tests/ui/widgets/qt_test_app.h"
#include "tests/ui/widgets/text_recorder.h"
#include "platform/text/text.h"

namespace {

// Each call renders the widget again, so a pixel reflects the state at that moment; compare two
// pixels only with no state change in between.
QColor PixelAt(QWidget& w, int x, int y) { return w.grab().toImage().pixelColor(x, y); }

// Compares channel by channel and ignores alpha. With the default tolerance (250, 5, 0) still
// counts as red, while (248, 0, 0) does not.
bool Near(const QColor& a, const QColor& b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

// The table runs on one button in order, so each setter starts from the value the row before left.
// A value out of range is moved to the nearest limit, not refused, and still reports one change: a
// frame width of 20 becomes 14.
TEST(ClButtonEx, SettersKeepValuesInRangeAndReportEachChange) {
    TClButtonEx b;
    int changes = 0;
    b.ButtonEffects().OnEffectChange = [&] { ++changes; };
    b.Glyphs().OnGlyphChange = [&] { ++changes; };
    struct Case {
        const char* what;
        std::function<void()> set;
        std::function<int()> get;
        int expected;
    };
    // The lambdas in the table hold these references, so the button must outlive the table.
    TEffect& e = b.ButtonEffects();
    TGlyph& g = b.Glyphs();
    const Case cases[] = {
        {"FrameWidth 1", [&] { e.SetFrameWidth(1); }, [&] { return e.FrameWidth(); }, 3},
        {"FrameWidth 20", [&] { e.SetFrameWidth(20); }, [&] { return e.FrameWidth(); }, 14},
        {"FrameWidth 7", [&] { e.SetFrameWidth(7); }, [&] { return e.FrameWidth(); }, 7},
        {"CornerRadius -5", [&] { e.SetCornerRadius(-5); }, [&] { return e.CornerRadius(); }, 0},
        {"CornerRadius 200", [&] { e.SetCornerRadius(200); }, [&] { return e.CornerRadius(); }, 145},
        {"Number 0", [&] { g.SetNumber(0); }, [&] { return g.Number(); }, 1},
        {"Number 6", [&] { g.SetNumber(6); }, [&] { return g.Number(); }, 4},
        {"Distance -3", [&] { g.SetDistance(-3); }, [&] { return g.Distance(); }, 0},
    };
    for (const Case& c : cases) {
        // Counting from here ties the one expected report to this row alone.
        const int before = changes;
        c.set();
        EXPECT_EQ(c.get(), c.expected) << c.what;
        EXPECT_EQ(changes, before + 1) << c.what;
    }
    // Stretch and several frames exclude each other.
    g.SetStretch(true);
    // The last Number row left 4 frames, so a 1 here can only come from switching Stretch on.
    EXPECT_EQ(g.Number(), 1);
    g.SetNumber(3);
    EXPECT_FALSE(g.Stretch());
    // The constructor's look.
    TClButtonEx fresh;
    // A new button is needed because the table has already changed the first one.
    EXPECT_EQ(fresh.ButtonEffects().FrameWidth(), 10);
    EXPECT_EQ(fresh.ButtonEffects().CornerRadius(), 12);
    EXPECT_EQ(fresh.ButtonEffects().Shape(), btnRectangle);
    EXPECT_EQ(fresh.ButtonEffects().TextStyle(), txLowered);
    EXPECT_EQ(fresh.size(), QSize(100, 40));
    EXPECT_TRUE(fresh.WordWrap());
}

TEST(ClButtonEx, FaceColours) {
    const TColor grey = RGBColor(128, 128, 128), white = RGBColor(255, 255, 255);
    // The outer ring is the frame; the rings rise along a quarter circle.
    EXPECT_EQ(RingColor(grey, white, 10, 0), grey);
    // The share of the inner colour is sqrt(w² - (w - a)²) / w. With w = 10 and a = 5 that is
    // 0.866, and 128 + 127 * 0.866 = 237.98, rounded to 238.
    EXPECT_EQ(RingColor(grey, white, 10, 5), RGBColor(238, 238, 238));   // t = sqrt(75)/10
    // Grey and white have equal channels, so red alone shows the rise. Equal neighbours are
    // allowed, as the steps get small towards the inner rings.
    int last = 0;
    for (int a = 0; a < 10; ++a) {
        const int r = RedOf(RingColor(grey, white, 10, a));
        EXPECT_GE(r, last);
        last = r;
    }
    // The last argument is the percentage of the second colour: red is 200 * 60% = 120, green 100
    // * 60% = 60, blue 100 * 40% = 40. The next check shows that the result is rounded, not cut
    // off.
    EXPECT_EQ(MixColor(RGBColor(200, 100, 0), RGBColor(0, 0, 100), 40), RGBColor(120, 60, 40));
    EXPECT_EQ(MixColor(RGBColor(201, 0, 0), RGBColor(0, 0, 0), 15), RGBColor(171, 0, 0));   // 170.85
    // A parent's colour lifts the face by 40, or by what is left to 255.
    struct {
        TColor parent, face, frame;
    } const cases[] = {
        {RGBColor(230, 10, 20), RGBColor(255, 35, 45), RGBColor(115, 5, 10)},
        {RGBColor(100, 50, 0), RGBColor(140, 90, 40), RGBColor(50, 25, 0)},
        {RGBColor(236, 233, 216), RGBColor(255, 252, 235), RGBColor(118, 116, 108)},
    };
    // The largest channel limits the lift for all three, which keeps their differences. For (230,
    // 10, 20) only 25 is left, giving (255, 35, 45). The frame is half the parent's colour,
    // rounded down: 233 gives 116.
    for (const auto& c : cases) {
        const TParentColors got = ColorsFromParent(c.parent);
        EXPECT_EQ(got.face, c.face);
        EXPECT_EQ(got.frame, c.frame);
    }
}

// 7107702 is 108 * 65536 + 116 * 256 + 118, so red 118 sits in the low byte and blue 108 in the
// high one. clBtnFace is different: it is looked up in the application palette, so its value
// depends on the running style.
TEST(ClButtonEx, ColourValuesKeepRedInTheLowByte) {
    EXPECT_EQ(ToQColor(255), QColor(255, 0, 0));
    EXPECT_EQ(ToQColor(7107702), QColor(118, 116, 108));
    EXPECT_EQ(FromQColor(QColor(0, 0, 255)), clBlue);
    EXPECT_EQ(ToQColor(clBtnFace), QGuiApplication::palette().color(QPalette::Button));
}

// Glyph, distance and caption are centred as one block along the layout's direction and separately
// across it. For lyLeft the block is 20 + 4 + 30 = 54 wide and starts at (100 - 54) / 2 = 23, so
// the caption starts at 23 + 24 = 47. For lyTop it is 26 high and starts at 7. lyCenter centres
// both on the same point and the distance plays no part.
TEST(ClButtonEx, FaceLayoutPlacesGlyphAndCaption) {
    // glyph 20x10, caption 30x12, distance 4, button 100x40
    struct {
        TBmpLayout layout;
        // In the order glyph left, glyph top, caption left, caption top.
        TFaceLayout expected;
    } const cases[] = {
        {lyLeft, {23, 15, 47, 14}},
        {lyTop, {40, 7, 35, 21}},
        {lyRight, {57, 15, 23, 14}},
        {lyBottom, {40, 23, 35, 7}},
        {lyCenter, {40, 15, 35, 14}},
    };
    for (const auto& c : cases) {
        const TFaceLayout got = ComputeFaceLayout(c.layout, 20, 10, 30, 12, 4, 100, 40);
        EXPECT_EQ(got.glyphLeft, c.expected.glyphLeft) << c.layout;
        EXPECT_EQ(got.glyphTop, c.expected.glyphTop) << c.layout;
        EXPECT_EQ(got.captionLeft, c.expected.captionLeft) << c.layout;
        EXPECT_EQ(got.captionTop, c.expected.captionTop) << c.layout;
    }
    // Glyph and caption wider than the button: the glyph starts at the edge.
    EXPECT_EQ(ComputeFaceLayout(lyLeft, 60, 10, 50, 12, 4, 100, 40).glyphLeft, 0);
    // The block is 60 + 4 + 50 = 114 wide, 14 more than the button. With the glyph on the right it
    // is held against the right edge: 100 - 60 = 40.
    EXPECT_EQ(ComputeFaceLayout(lyRight, 60, 10, 50, 12, 4, 100, 40).glyphLeft, 40);
}

TEST(ClButtonEx, ClickCountsOnlyAfterThePointerMovedIntoTheShape) {
    QWidget parent;
    parent.resize(300, 200);
    // The parent owns the button and deletes it at the end of the test.
    auto* b = new TClButtonEx(&parent);
    b->setGeometry(10, 10, 120, 60);
    b->ButtonEffects().SetShape(btnOval);
    int clicks = 0;
    b->OnClick = [&] { ++clicks; };
    // The corner point lies in the 120x60 rectangle but not in its ellipse: (58/60)² + (28/30)² is
    // about 1.8, and only values up to 1 are inside.
    const QPoint centre(60, 30), corner(2, 2);

    // A press and release with no move before: nothing.
    SendMouse(b, QEvent::MouseButtonPress, centre);
    SendMouse(b, QEvent::MouseButtonRelease, centre);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(b->Pressed());

    // After a move into the shape the next press counts, once.
    MoveTo(b, centre);
    EXPECT_TRUE(b->PointerInside());
    // The frame follows the state: 4 with the pointer inside, 3 while pressed. A disabled button
    // gives 2, as the glyph test below shows.
    EXPECT_EQ(b->GlyphFrame(), 4);
    SendMouse(b, QEvent::MouseButtonPress, centre);
    EXPECT_TRUE(b->Pressed());
    EXPECT_EQ(b->GlyphFrame(), 3);
    SendMouse(b, QEvent::MouseButtonRelease, centre);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(b->Pressed());

    // The right button never clicks.
    Tap(b, centre, Qt::RightButton);
    EXPECT_EQ(clicks, 1);

    // The corner of an oval is inside the rectangle but outside the shape.
    MoveTo(b, corner);
    // A move outside the shape withdraws the earlier permission to click, so the press that
    // follows has no effect.
    EXPECT_FALSE(b->PointerInside());
    SendMouse(b, QEvent::MouseButtonPress, corner);
    SendMouse(b, QEvent::MouseButtonRelease, corner);
    EXPECT_EQ(clicks, 1);

    // Pressed inside, released outside the shape: nothing.
    MoveTo(b, centre);
    // The move just before is needed because the corner had cleared the pointer state; without it
    // this press would not count and the release would prove nothing.
    SendMouse(b, QEvent::MouseButtonPress, centre);
    SendMouse(b, QEvent::MouseButtonRelease, corner);
    EXPECT_EQ(clicks, 1);

    // Leaving the button forgets pointer and press.
    MoveTo(b, centre);
    SendMouse(b, QEvent::MouseButtonPress, centre);
    // No real pointer leaves the widget here, so the event is made by hand and delivered at once.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(b, &leave);
    EXPECT_FALSE(b->Pressed());
    EXPECT_FALSE(b->PointerInside());
    // This release is inside the shape, yet no click follows because leaving dropped the press.
    SendMouse(b, QEvent::MouseButtonRelease, centre);
    EXPECT_EQ(clicks, 1);
}

// Coordinates are the button's own, so x runs from 0 to 99 and y from 0 to 39.
TEST(ClButtonEx, ShapeRegions) {
    TClButtonEx b;
    b.resize(100, 40);
    b.ButtonEffects().SetShape(btnRectangle);
    b.ButtonEffects().SetCornerRadius(12);
    EXPECT_TRUE(b.IsInRegion(50, 20));
    EXPECT_FALSE(b.IsInRegion(0, 0));     // cut off by the rounded corner
    // With radius 12 the arc meets the top edge at x = 12, the first point where the edge is
    // straight.
    EXPECT_TRUE(b.IsInRegion(12, 0));
    b.ButtonEffects().SetCornerRadius(0);
    EXPECT_TRUE(b.IsInRegion(0, 0));
    b.ButtonEffects().SetShape(btnCapsule);   // corners of diameter 40
    // The corner circle has its centre at (20, 20) and radius 20. (3, 3) is about 24 away and
    // outside; (20, 3) is 17 away and inside. The corner radius is still 0 here, so the capsule
    // does not take its rounding from it.
    EXPECT_FALSE(b.IsInRegion(3, 3));
    EXPECT_TRUE(b.IsInRegion(20, 3));
    EXPECT_FALSE(b.IsInRegion(100, 20));   // right of the control
}

TEST(ClButtonEx, PressedGlyphFallsBackToTheFirstFrame) {
    // A strip of two frames: red, then green, on a white background.
    QImage strip(40, 20, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the background must be filled before the squares are
    // painted.
    strip.fill(Qt::white);
    QPainter p(&strip);
    p.fillRect(4, 4, 12, 12, Qt::red);
    p.fillRect(24, 4, 12, 12, Qt::green);
    // The painter has to finish before the strip is handed to the button.
    p.end();
    QWidget parent;
    parent.resize(200, 100);
    auto* b = new TClButtonEx(&parent);
    b->setGeometry(0, 0, 100, 60);
    b->Glyphs().SetBmpGlyph(strip);
    // Two frames split the 40-pixel strip into 20 each. The square begins 4 pixels into a frame,
    // so on the button it covers 44 to 55 across and 24 to 35 down.
    b->Glyphs().SetNumber(2);
    b->Glyphs().SetLayout(lyCenter);
    // Glyph frame width 20: at (40, 20) when not pressed, moved by (1, 1) when pressed.
    EXPECT_TRUE(Near(PixelAt(*b, 50, 30), Qt::red));
    MoveTo(b, QPoint(50, 30));
    SendMouse(b, QEvent::MouseButtonPress, QPoint(50, 30));
    ASSERT_EQ(b->GlyphFrame(), 3);
    EXPECT_TRUE(Near(PixelAt(*b, 51, 31), Qt::red)) << "frame 3 of a two-frame strip draws frame 1";
    // The background colour of the strip is left out: the face shows there.
    EXPECT_FALSE(Near(PixelAt(*b, 42, 22), Qt::white, 2));
    SendMouse(b, QEvent::MouseButtonRelease, QPoint(50, 30));
    b->setEnabled(false);
    // Disabled wins over the pointer, which was last seen inside and would otherwise give frame 4.
    EXPECT_EQ(b->GlyphFrame(), 2);
    EXPECT_TRUE(Near(PixelAt(*b, 50, 30), Qt::green)) << "the disabled frame";
}

TEST(ClButtonEx, InnerRingsOfASmallCornerAreRectangles) {
    QWidget parent;
    parent.resize(200, 100);
    auto* b = new TClButtonEx(&parent);
    b->setGeometry(0, 0, 100, 60);
    b->SetColor(clWhite);
    b->ButtonEffects().SetFrameColor(clBlack);
    b->ButtonEffects().SetFrameWidth(10);
    b->ButtonEffects().SetCornerRadius(3);   // diameter 6: rings from 3 inwards have no corner left
    // Ring 3 has a share of sqrt(51) / 10 = 0.714, a grey of about 182. Its neighbours are about
    // 153 and 204, so a tolerance of 10 still tells the rings apart.
    const QColor ring3 = ToQColor(RingColor(clBlack, clWhite, 10, 3));
    EXPECT_TRUE(Near(PixelAt(*b, 3, 3), ring3, 10)) << PixelAt(*b, 3, 3).name().toStdString();
    EXPECT_TRUE(Near(PixelAt(*b, 50, 30), Qt::white));
}

// A caption breaks only between words. A word wider than the key makes the
// font smaller, down to the floor; one that is too wide even then is elided
// with "…". Either way every line stays inside the key.
TEST(ClButtonEx, ALongWordShrinksThenIsElidedNeverBroken) {
    struct Case {
        const char* name;
        int width, height;
        const char* caption;
        std::vector<std::string> lines;   // "" = the caption's own words, elided when it ends in "…"
        // Whether the font must end up below the 16 points set in the loop.
        bool smaller;
    };
    const Case cases[] = {
        {"fits as it is", 380, 60, "KeyDelPosition", {"KeyDelPosition"}, false},
        {"one word, smaller font", 130, 60, "KeyDelPosition", {"KeyDelPosition"}, true},
        {"one word, elided at the floor", 40, 60, "KeyDelPosition", {"Ke…"}, true},
        {"two words on two lines", 110, 80, "Dzēst pozīciju", {"Dzēst", "pozīciju"}, false},
        {"room for one line only: it ends in an ellipsis", 120, 30, "Siers Krievijas Lāči", {"Siers…"}, true},
    };
    for (const Case& c : cases) {
        QWidget parent;
        parent.resize(400, 100);
        auto* b = new TClButtonEx(&parent);
        b->setGeometry(0, 0, c.width, c.height);
        // The font is fixed here because the size checks at the end of the loop compare against 16
        // points.
        QFont f = b->font();
        f.setBold(true);
        f.setPointSize(16);
        b->setFont(f);
        b->SetCaption(platform::Utf8ToCp1257(c.caption));
        const std::vector<TDrawnText> drawn = RecordDrawnText(*b);
        // Keyed by baseline, so runs on one line are joined in drawing order and the lines come
        // out from top to bottom.
        std::map<double, std::string> lines;
        // Stays 0 if nothing is drawn in the caption's colour, which then fails the floor check.
        double points = 0;
        for (const TDrawnText& t : drawn) {
            if (t.pen != ToQColor(b->FontColor())) continue;   // the 3-D copy
            lines[t.baseline.y()] += t.text.toStdString();
            points = t.font.pointSizeF();
            EXPECT_TRUE(QRectF(b->rect()).contains(t.Box())) << c.name << ": " << t.text.toStdString();
        }
        std::vector<std::string> got;
        for (auto& [y, text] : lines) got.push_back(text);
        if (std::string(c.lines.back()).find("…") != std::string::npos) {
            // Elided: how much stands before the ellipsis depends on the font.
            ASSERT_EQ(got.size(), c.lines.size()) << c.name;
            // The ellipsis takes three bytes in UTF-8, hence the 3 here and in the substrings
            // below.
            EXPECT_TRUE(got.back().size() >= 3 && got.back().substr(got.back().size() - 3) == "…") << c.name;
            // What stands before the ellipsis must begin the caption or one of its later words,
            // found by the space in front. "Siers" passes as the start of the caption.
            EXPECT_EQ(std::string(c.caption).rfind(got.back().substr(0, got.back().size() - 3), 0) == 0 ||
                          std::string(c.caption).find(" " + got.back().substr(0, got.back().size() - 3)) !=
                              std::string::npos,
                      true)
                << c.name << ": " << got.back();
            // Lines before the elided one must match exactly; only the last may vary with the
            // font.
            for (size_t i = 0; i + 1 < got.size(); ++i) EXPECT_EQ(got[i], c.lines[i]) << c.name;
        } else {
            EXPECT_EQ(got, c.lines) << c.name;
        }
        EXPECT_GE(points, kCaptionFloorPoints) << c.name;
        if (c.smaller)
            EXPECT_LT(points, 16) << c.name;
        else
            EXPECT_EQ(points, 16) << c.name;
    }
}

TEST(ClButtonEx, FaceFollowsTheParentColourUntilAColourIsSet) {
    QWidget parent;
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(100, 50, 0));
    parent.setPalette(pal);
    // Created without a parent and attached afterwards, so the colour has to be taken up when the
    // parent changes, not in the constructor.
    auto* follows = new TClButtonEx;
    follows->setParent(&parent);
    EXPECT_EQ(follows->Color(), RGBColor(140, 90, 40));
    EXPECT_EQ(follows->ButtonEffects().FrameColor(), RGBColor(50, 25, 0));
    auto* own = new TClButtonEx;
    // Set before the button gets its parent: attaching it must not overwrite a colour chosen
    // explicitly.
    own->SetColor(clRed);
    own->setParent(&parent);
    EXPECT_EQ(own->Color(), clRed);
    // A later change of the parent's colour reaches the following button only.
    pal.setColor(QPalette::Window, QColor(230, 10, 20));
    parent.setPalette(pal);
    // The new parent colour has only 25 left to 255, so the lift is 25 this time instead of 40. Qt
    // passes a palette change on to children at once.
    EXPECT_EQ(follows->Color(), RGBColor(255, 35, 45));
    EXPECT_EQ(own->Color(), clRed);
}

TEST(ClButtonEx, AcceleratorClicksAsTheDialogsOwnClick) {
    TClButtonEx b;
    b.SetCaption("&Print");
    int clicks = 0;
    b.OnClick = [&] { ++clicks; };
    // The result tells whether the character was taken. Case does not matter: 'p' matches the P
    // marked in "&Print".
    EXPECT_FALSE(b.DialogChar('x'));
    EXPECT_TRUE(b.DialogChar('p'));
    EXPECT_EQ(clicks, 0) << "the accelerator hands the dialog result, it does not fire OnClick";
    b.setEnabled(false);
    EXPECT_FALSE(b.DialogChar('P'));
    // Enabled again so that the refusal below is due to the caption and not to the disabled state.
    // A doubled ampersand stands for the character itself and marks no accelerator.
    b.setEnabled(true);
    b.SetCaption("Fish && Chips");
    EXPECT_FALSE(b.DialogChar('c'));
}

// ---- key buttons -------------------------------------------------------------

class KeyButtons : public ::testing::Test {
protected:
    // Writes a real 30x20 bitmap and returns its path; the width of 30 is what the picture checks
    // look for.
    std::string WritePicture(const std::string& name) {
        QImage img(30, 20, QImage::Format_RGB32);
        img.fill(Qt::blue);
        const std::string path = folder_.File(name);
        img.save(QString::fromStdString(path), "BMP");
        return path;
    }
    // Must stay above logs_, which is built from its path; members are destroyed in reverse, so
    // the log folder setting goes first.
    TempFolder folder_;
    ScopedLogFolder logs_{folder_.Path()};
};

TEST_F(KeyButtons, PluKeyFromItsRecord) {
    struct Case {
        const char* what;
        // Filled in the order caption, code, link, colour, picture. Either a code or a link is
        // enough to enable the key.
        tagPluButtonData data;
        bool enabled;
    };
    const Case cases[] = {
        {"goods key", {"Milk", "1001", "", 0, ""}, true},
        {"page key", {"Drinks", "", "Drinks", 0, ""}, true},
        {"neither code nor link", {"Nothing", "", "", 0, ""}, false},
    };
    for (const Case& c : cases) {
        TPluButton b(c.data);
        EXPECT_EQ(b.isEnabled(), c.enabled) << c.what;
        EXPECT_EQ(b.Caption(), c.data.caption) << c.what;
        EXPECT_EQ(b.ButtonEffects().TextStyle(), txNone) << c.what;
    }
    TPluButton empty;
    EXPECT_FALSE(empty.isEnabled());
    // A colour from the record; an absent picture leaves the caption.
    TPluButton red({"Cola", "2002", "", 255, folder_.File("missing.bmp")});
    // 255 is red because red is kept in the low byte.
    EXPECT_EQ(red.Color(), clRed);
    EXPECT_EQ(red.Caption(), "Cola");
    EXPECT_TRUE(red.Glyphs().Glyph().isNull());
    // A present picture replaces the caption.
    TPluButton pictured({"Cola", "2002", "", 0, WritePicture("cola.bmp")});
    EXPECT_EQ(pictured.Caption(), "");
    EXPECT_EQ(pictured.Glyphs().Glyph().width(), 30);
}

TEST_F(KeyButtons, FunctionKeyFromItsRecord) {
    int pressed = 0;
    auto onKey = [&](TFuncButton&) { ++pressed; };
    tagFuncButtonData data;
    data.code = 23;
    data.caption = "Pay";
    data.x = 0, data.y = 12, data.w = 6, data.h = 8;
    data.colour = clLime;
    data.picture = "0";

    // The last argument is the font size for records that name none; further down a record with 24
    // overrides it.
    TFuncButton text(data, onKey, 16);
    EXPECT_EQ(text.Code, 23);
    EXPECT_EQ(text.Y, 12);
    EXPECT_EQ(text.H, 8);
    EXPECT_EQ(text.Caption(), "Pay");
    EXPECT_EQ(text.Color(), clLime);
    EXPECT_TRUE(text.font().bold());
    EXPECT_EQ(text.font().pointSize(), 16);
    EXPECT_EQ(text.ButtonEffects().TextStyle(), txNone);
    // Must stop the test when empty, since calling an empty std::function throws.
    ASSERT_TRUE(text.OnClick);
    text.OnClick();
    EXPECT_EQ(pressed, 1);

    // The same record is changed step by step, so this size also applies to the keys built after
    // it.
    data.fontSize = 24;
    EXPECT_EQ(TFuncButton(data, onKey, 16).font().pointSize(), 24);

    // A disabled record: a blank key without caption, colour or handler.
    data.enabled = false;
    TFuncButton blank(data, onKey, 16);
    EXPECT_FALSE(blank.isEnabled());
    EXPECT_EQ(blank.Caption(), "");
    EXPECT_NE(blank.Color(), clLime);
    EXPECT_FALSE(blank.OnClick);

    // A hidden record; a picture that is not a bitmap leaves the caption.
    data.enabled = true;
    data.hidden = true;
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // key reads it.
    std::ofstream(folder_.File("broken.bmp")) << "not a bitmap";
    data.picture = folder_.File("broken.bmp");
    TFuncButton broken(data, onKey, 16);
    EXPECT_TRUE(broken.Hidden);
    EXPECT_EQ(broken.Caption(), "Pay");
    data.picture = WritePicture("pay.bmp");
    TFuncButton pictured(data, onKey, 16);
    EXPECT_FALSE(pictured.Glyphs().Glyph().isNull());
    EXPECT_EQ(pictured.Caption(), "");
}

TEST_F(KeyButtons, ListFreesItsButtonsAndSurvivesTheirParent) {
    QPointer<TPluButton> a = new TPluButton, b = new TPluButton;
    {
        // Leaving this block destroys the list, which deletes its buttons; the QPointers outside
        // turn null and show it.
        TPluButtons list;
        list.Add(a);
        list.Add(b);
        EXPECT_EQ(list.Count(), 2);
    }
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(b.isNull());
    // Buttons whose parent went first are simply gone from the list.
    TPluButtons list;
    {
        QWidget parent;
        list.Add(new TPluButton);
        // The button now has two owners, the list and the widget. The widget is destroyed first,
        // so the list must notice that instead of deleting the button again.
        list[0]->setParent(&parent);
    }
    EXPECT_EQ(list[0], nullptr);
    // Clearing has to cope with the null entry that is still in the list.
    list.Clear();
    // Freed later: still there until the event loop gets control back.
    QPointer<TPluButton> later = new TPluButton;
    list.Add(later);
    // Deferred freeing lets a key survive its own click handler, as when a tapped page key makes
    // the keyboard replace its buttons.
    list.ClearLater();
    EXPECT_FALSE(later.isNull());
    // No event loop runs in the test, so the pending deletions are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(later.isNull());
}
