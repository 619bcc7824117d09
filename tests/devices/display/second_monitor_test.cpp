// The second monitor: clip passes and slideshows over a fake player, what
// happens to clips the player cannot play, and how pictures are fitted.
#include "devices/display/second_monitor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QElapsedTimer>

#include "devices/display/second_monitor_form.h"
#include "tests/devices/display/display_rig.h"

namespace {

// Size is rounded to the nearest pixel and the offset is rounded down. For 1000 x 900 in 903 x
// 752, full width would need a height of 812.7, so the height is held at 752, the width becomes
// 835.6, drawn as 836, and the left edge is (903 - 836) / 2 = 33. For 2000 x 500 the width is the
// limit: height 225.75 becomes 226 and the top is 263.
TEST(FitPicture, KeepsProportionsWithRealRatios) {
    struct Row {
        const char* name;
        int pw, ph, bw, bh;
        // Left, top, width, height; nullopt when the picture or the panel has no height to divide
        // by or draw into.
        std::optional<TPictureRect> want;
    } rows[] = {
        // Integer quotients (1 and 1) would draw this 903 x 812, past the panel's bottom.
        {"a little wider than high, in a wider panel", 1000, 900, 903, 752, TPictureRect{33, 0, 836, 752}},
        {"upright", 600, 800, 903, 752, TPictureRect{169, 0, 564, 752}},
        {"wide", 2000, 500, 903, 752, TPictureRect{0, 263, 903, 226}},
        {"small pictures grow to the panel", 4, 3, 903, 752, TPictureRect{0, 37, 903, 677}},
        {"a one-pixel picture", 1, 1, 903, 752, TPictureRect{75, 0, 752, 752}},
        {"the panel's own ratio", 903, 752, 903, 752, TPictureRect{0, 0, 903, 752}},
        {"no height", 10, 0, 903, 752, std::nullopt},
        {"no panel", 10, 10, 903, 0, std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(FitPicture(r.pw, r.ph, r.bw, r.bh), r.want) << r.name;
}

// The display owns the view and the player; the fixture keeps bare pointers to them, which are
// null until the factories have run and valid only while the display keeps those objects.
class SecondMonitorMedia : public ::testing::Test {
protected:
    TempFolder clips{"clips"};
    TempFolder photos{"photos"};
    TCustomerDisplay d;
    RecordingView* view = nullptr;
    FakePlayer* player = nullptr;
    bool failOnPlay = false;
    std::vector<std::pair<std::string, std::string>> logged;

    void SetUp() override {
        d.SetSecondMonitorFactories(
            [&](const TSecondMonitorLayout&) {
                auto v = std::make_unique<RecordingView>();
                view = v.get();
                return v;
            },
            [&](TSecondMonitorView&) {
                auto p = std::make_unique<FakePlayer>();
                // Copied once when the player is made, so a test must set failOnPlay before the
                // display asks for its player.
                p->failOnPlay = failOnPlay;
                player = p.get();
                return p;
            });
        d.SetErrorLogger([&](const std::string& s, const std::string& t) { logged.emplace_back(s, t); });
    }
    // The number is how many steps each picture stays; 0 turns the slideshow off even when the
    // photo folder has pictures.
    void Load(int slideShow) {
        LoadDisplay(d, "SecondMonitor=1\nSlideShow=" + std::to_string(slideShow) + "\nVideoDir=" +
                           clips.path.string() + "\nPhotoDir=" + photos.path.string() + "\n");
    }
    // One text output is one step of the slideshow or of the clip sequence.
    void Output() { d.ShowLines("line", ""); }
};

TEST_F(SecondMonitorMedia, SlideshowShowsEachPictureForItsStepsThenClipsResume) {
    // The mixed-case extension must be accepted and the text file passed over.
    for (const char* n : {"p1.jpg", "p2.JPG", "p3.jpg"}) photos.File(n);
    photos.File("notes.txt");
    for (const char* n : {"c1.mpg", "c2.mpg"}) clips.File(n);
    Load(3);
    for (int i = 0; i < 9; ++i) Output();
    // Shown when the window appeared, then every third step.
    EXPECT_EQ(view->pictures, (std::vector<std::string>{"p1.jpg", "p2.JPG", "p3.jpg"}));
    // The first picture comes before any text, the second with two outputs made and the third with
    // five. The ninth output ends the third picture: it is hidden and the player attached, but no
    // clip starts until the tenth.
    EXPECT_EQ(view->pictureAt, (std::vector<int>{0, 2, 5}));
    EXPECT_FALSE(view->pictureShown);
    EXPECT_TRUE(player->attached);
    EXPECT_TRUE(player->played.empty());

    Output();   // the pictures are used up: a pass over the clips
    EXPECT_EQ(player->played, (std::vector<std::string>{"c1.mpg"}));
    EXPECT_EQ(view->clipName, "c1.mpg");
    Output();   // a pass under way: the clip plays on
    player->Report(TPlayerEvent::EndOfClip);
    EXPECT_EQ(player->played, (std::vector<std::string>{"c1.mpg", "c2.mpg"}));
    player->Report(TPlayerEvent::EndOfClip);   // end of the pass: the slideshow starts again
    // Ending the pass closes and detaches the player before the first picture returns, so the
    // media area goes back to the slideshow without waiting for another output.
    EXPECT_EQ(player->closes, 1);
    EXPECT_FALSE(player->attached);
    EXPECT_EQ(view->pictures.back(), "p1.jpg");
    EXPECT_TRUE(view->pictureShown);
    EXPECT_TRUE(logged.empty());
}

// Clips are taken in name order with the extension's case ignored, and the avi file is left out.
// The first output starts a.MPG, the first end of clip starts b.mpg, the second ends the pass, and
// only the next output begins again with a.MPG.
TEST_F(SecondMonitorMedia, WithoutSlideshowClipsRepeatPassAfterPass) {
    photos.File("p1.jpg");
    for (const char* n : {"b.mpg", "a.MPG", "skip.avi"}) clips.File(n);
    Load(0);
    Output();
    player->Report(TPlayerEvent::EndOfClip);
    player->Report(TPlayerEvent::EndOfClip);
    player->Report(TPlayerEvent::EndOfClip);   // no pass under way: nothing
    Output();
    EXPECT_EQ(player->played, (std::vector<std::string>{"a.MPG", "b.mpg", "a.MPG"}));
    EXPECT_TRUE(view->pictures.empty());
}

TEST_F(SecondMonitorMedia, NoPicturesAtTheFirstLookMeansNoSlideshowForTheRun) {
    clips.File("c.mpg");
    Load(1);
    Output();
    // Added after the first look at the folder, so it must stay unseen however many passes follow.
    photos.File("late.jpg");
    for (int i = 0; i < 3; ++i) {
        player->Report(TPlayerEvent::EndOfClip);   // each pass ends with a slideshow step
        Output();
    }
    EXPECT_TRUE(view->pictures.empty());
    // One play from the first output and one from each of the three rounds. A countdown below zero
    // is the state of a slideshow switched off.
    EXPECT_EQ(player->played.size(), 4u);
    EXPECT_LT(d.Media()->Countdown(), 0);
}

TEST_F(SecondMonitorMedia, OnlyFileAndFormatErrorsMarkAClipBad) {
    for (const char* n : {"a.mpg", "b.mpg"}) clips.File(n);
    Load(0);
    Output();
    // The rename takes the clip out of later passes, because its name no longer ends in a clip
    // extension.
    player->Report(TPlayerEvent::FileError, "format not supported");
    EXPECT_TRUE(std::filesystem::exists(clips.path / "a.mpg.bad"));
    EXPECT_FALSE(std::filesystem::exists(clips.path / "a.mpg"));
    Output();   // a new pass no longer finds the bad clip
    // A busy device says nothing about the file, so b.mpg keeps its name and is played again by
    // the next output.
    player->Report(TPlayerEvent::OtherError, "device busy");
    EXPECT_TRUE(std::filesystem::exists(clips.path / "b.mpg"));
    Output();
    EXPECT_EQ(player->played, (std::vector<std::string>{"a.mpg", "b.mpg", "b.mpg"}));
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], std::make_pair(std::string("SecondMonitor:"), std::string("BadFile:a.mpg format not supported")));
    // No BadFile prefix here: that prefix goes with the rename.
    EXPECT_EQ(logged[1].second, "b.mpg device busy");
}

TEST_F(SecondMonitorMedia, AClipThatFailsWhileTheOutputStartsItIsLoggedAsTheWindowsError) {
    clips.File("a.mpg");
    // Set before Load so that the player is made with it. The error then arrives while ShowLines
    // is still running, and it must be logged once under the window's name, not under the name
    // used for events that come later.
    failOnPlay = true;
    Load(0);
    Output();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], std::make_pair(std::string("SecondMonitorMain:"), std::string("BadFile:a.mpg cannot open")));
    EXPECT_TRUE(std::filesystem::exists(clips.path / "a.mpg.bad"));
}

TEST_F(SecondMonitorMedia, WithoutAMediaBackendItLogsOnceAndRenamesNothing) {
    clips.File("a.mpg");
    Load(0);
    Output();
    // The fault lies with the machine, not the clip. The three outputs after it must neither call
    // Play nor log again, yet the text lines still reach the window.
    player->Report(TPlayerEvent::NoBackend, "no media backend");
    for (int i = 0; i < 3; ++i) Output();
    EXPECT_EQ(logged.size(), 1u);
    EXPECT_EQ(player->played.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(clips.path / "a.mpg"));
    EXPECT_EQ(view->line1, "line");
}

// The real window on the offscreen platform: the picture is drawn into a
// canvas the size of the media area, centred, button face around it.
TEST(SecondMonitorWindow, DrawsASmallPictureFittedIntoTheMediaArea) {
    // QApplication keeps references to argc and argv, so both must outlive it; the name is a
    // writable array because argv holds non-const pointers.
    int argc = 1;
    char name[] = "display";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    TempFolder photos("window");
    QImage small(4, 3, QImage::Format_RGB32);
    small.fill(Qt::red);
    // PNG is lossless, so the red read back from the canvas can be compared exactly.
    std::string file = (photos.path / "small.png").string();
    ASSERT_TRUE(small.save(QString::fromStdString(file)));

    TSecondMonitorLayout layout;
    layout.left = 0;
    layout.width = 600;
    layout.height = 500;
    TSecondMonitor window(layout);
    // Fixes the media area's size for the numbers below, whatever the layout gave it.
    window.MediaPanel()->resize(400, 200);
    window.ShowPicture(file);
    ASSERT_TRUE(window.FotoImage()->isVisible());
    QImage canvas = window.FotoImage()->pixmap().toImage();
    ASSERT_EQ(canvas.size(), QSize(400, 200));
    // 4 x 3 at the area's height: 267 x 200, from x 66.
    EXPECT_EQ(QColor(canvas.pixel(200, 100)), QColor(Qt::red));
    // The picture covers columns 66 to 332. Column 70 on the last row shows that it reaches the
    // bottom edge, while columns 10 and 390 lie in the margins.
    EXPECT_EQ(QColor(canvas.pixel(70, 199)), QColor(Qt::red));
    EXPECT_NE(QColor(canvas.pixel(10, 100)), QColor(Qt::red));
    EXPECT_NE(QColor(canvas.pixel(390, 100)), QColor(Qt::red));
    window.HidePicture();
    EXPECT_FALSE(window.FotoImage()->isVisible());

    window.move(50, 60);
    window.KeepPlace(0, 0);
    EXPECT_EQ(window.pos(), QPoint(0, 0));
}

}  // namespace

namespace {

// The Qt Multimedia player on whatever backend the machine has: a file that
// is no clip is marked bad, or, without a backend, the fault is logged once
// and no file is touched.
TEST(SecondMonitorQtPlayer, AFileThatIsNoClipIsMarkedBadOrTheMissingBackendLoggedOnce) {
    int argc = 1;
    char name[] = "display";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    TempFolder clips("qtclips");
    clips.File("broken.mpg", std::string(4096, 'x'));
    std::vector<std::pair<std::string, std::string>> logged;
    // Declared after app and logged, so it is destroyed first: its window needs a living
    // QApplication and its logger writes into logged.
    TCustomerDisplay d;
    d.SetErrorLogger([&](const std::string& s, const std::string& t) { logged.emplace_back(s, t); });
    LoadDisplay(d, "SecondMonitor=1\nSecondMonitorLeft=0\nVideoDir=" + clips.path.string() + "\n");
    d.ShowLines("a", "b");
    // No event loop runs in a test, so events are pumped by hand until something is logged or 20
    // seconds have passed.
    QElapsedTimer t;
    t.start();
    while (logged.empty() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_EQ(logged.size(), 1u);
    bool renamed = std::filesystem::exists(clips.path / "broken.mpg.bad");
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the prefix.
    if (logged[0].second.rfind("BadFile:broken.mpg", 0) == 0) {
        EXPECT_TRUE(renamed);
    } else {
        EXPECT_FALSE(renamed) << logged[0].second;
        // Another output after the backend fault must not add a second log entry.
        d.ShowLines("c", "d");
        QCoreApplication::processEvents();
        EXPECT_EQ(logged.size(), 1u);
    }
}

}  // namespace
