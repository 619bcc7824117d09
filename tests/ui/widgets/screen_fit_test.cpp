// Where the desk's windows stand: the program places them itself, whatever
// the window system does or does not do.
#include "ui/widgets/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>

#include "tests/ui/widgets/qt_test_app.h"

namespace {

TEST(ScreenFit, ADesignSizeIsCutToTheScreenAndCentred) {
    const struct {
        QSize design;
        QRect screen, frame;
    } cases[] = {
        {{658, 673}, {0, 0, 1024, 768}, {183, 47, 658, 673}},   // room: the design size, centred
        {{658, 673}, {0, 0, 800, 600}, {71, 0, 658, 600}},      // too high: as high as the screen
        {{1200, 900}, {0, 0, 800, 600}, {0, 0, 800, 600}},      // too large: the screen
        {{400, 300}, {1024, 30, 800, 570}, {1224, 165, 400, 300}},   // a second screen under a panel
    };
    for (const auto& c : cases) EXPECT_EQ(CentredFrame(c.design, c.screen), c.frame) << c.design.width();
}

TEST(ScreenFit, WindowsArePlacedAtEveryShow) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget maximised;
    KeepMaximised(maximised);
    EXPECT_TRUE(maximised.windowFlags() & Qt::FramelessWindowHint);
    maximised.show();
    EXPECT_EQ(maximised.geometry(), screen);
    // Moved away while hidden, it comes back at the next show.
    maximised.hide();
    maximised.setGeometry(10, 10, 200, 100);
    maximised.show();
    EXPECT_EQ(maximised.geometry(), screen);

    QWidget centred;
    KeepCentred(centred, QSize(300, 200));
    centred.show();
    EXPECT_EQ(centred.size(), QSize(300, 200));
    EXPECT_EQ(centred.frameGeometry().center(), screen.center());

    // A frame in a panel covers the panel as the panel changes its size.
    QWidget panel;
    panel.resize(300, 200);
    auto* frame = new QWidget(&panel);
    KeepFillingParent(*frame);
    EXPECT_EQ(frame->geometry(), panel.rect());
    panel.show();
    panel.resize(440, 170);
    EXPECT_EQ(frame->geometry(), QRect(0, 0, 440, 170));
}

}  // namespace
