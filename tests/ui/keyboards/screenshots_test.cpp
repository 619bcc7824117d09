// Offscreen pictures of a PLU page and a function panel. With
// TILLANT_SCREENSHOT_DIR set they are written there as PNG files to be looked at.
#include <cstdlib>
#include <fstream>

#include <QImage>
#include <QPixmap>

#include "ui/keyboards/builtin_layouts.h"
#include "ui/keyboards/func_keyboard.h"
#include "ui/keyboards/plu_keyboard.h"
#include "platform/ini/ini.h"
#include "tests/ui/keyboards/fake_key_state.h"
#include "tests/ui/widgets/qt_test_app.h"

namespace {

void Keep(const QPixmap& shot, const char* name) {
    if (const char* dir = std::getenv("TILLANT_SCREENSHOT_DIR"))
        shot.save(QString::fromUtf8(dir) + "/" + name, "PNG");
}

// The key's face differs from the panel behind it, and its edges stay inside the key.
void ExpectKeyDrawn(const QImage& shot, const QRect& key, const QColor& background) {
    EXPECT_NE(shot.pixelColor(key.center()), background);
    EXPECT_EQ(shot.pixelColor(key.right() + 1, key.center().y()), background);
}

}  // namespace

TEST(Screenshots, PluPageAndFunctionPanel) {
    TempFolder folder;
    ScopedLogFolder logs(folder.Path());
    QWidget pluPanel;
    pluPanel.resize(403, 300);
    pluPanel.setAutoFillBackground(true);
    TPluKeyboard plu;
    plu.SetParent(&pluPanel);
    std::ofstream(folder.File("Tapdesk.ini"))
        << "[Plu]\nfile=" << TILLANT_SOURCE_DIR << "/tests/fixtures/keyboards/Plu.ini\n";
    platform::IniFile settings(folder.File("Tapdesk.ini"));
    plu.LoadSettings(settings);
    plu.SetVisible(true);
    const QPixmap pluShot = pluPanel.grab();
    Keep(pluShot, "plu_page.png");
    const QColor pluBack = pluPanel.palette().color(QPalette::Window);
    ExpectKeyDrawn(pluShot.toImage(), plu.Buttons()[1]->geometry(), pluBack);

    QWidget host;
    host.resize(420, 420);
    host.setAutoFillBackground(true);
    FakeKeyState state;
    TRegimLayouts layouts(state);
    TFuncKeyboard keys(&host, nullptr, nullptr, false, &layouts);
    ASSERT_TRUE(LoadRegimLayout(keys, layouts, 7, true));
    const QPixmap funcShot = host.grab();
    Keep(funcShot, "function_panel_pay.png");
    ExpectKeyDrawn(funcShot.toImage(), keys.CurrentPanel()->buttons[0]->geometry(),
                   host.palette().color(QPalette::Window));
}
