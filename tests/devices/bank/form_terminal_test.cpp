/*
 * Starts a card payment that waits without an answer and, from inside that call, checks that the
 * main window is shut out while the terminal window's cancel key still works. The checks are
 * queued on qApp before Sale begins, so they run once events are served during the call. Their tap
 * on the cancel key reaches PressCancel through the window's callback, and Sale then returns
 * false.
 */
#include "devices/bank/form_terminal.h"
#include "platform/dynlib/dynlib.h"
#include "platform/ini/ini.h"
#include "receipt/check_item.h"
#include "tests/ui/widgets/qt_test_app.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <fstream>
#include <memory>
#include <string>

namespace {

// A terminal that waits for the card: inside its call the cashier types on the
// main window (nothing may arrive) and presses the window's cancel key.
TEST(TerminalWindow, OnlyTheWindowsOwnKeysActDuringACall) {
    TempFolder dir;
    std::ofstream(dir.File("Tapdesk.ini")) << "[BankTerminal]\nDll=BankTerminal.dll\n";
    platform::IniFile ini(dir.File("Tapdesk.ini"));
    setenv("TILLANT_BANKTERM_ANSWER", "never", 1);

    TBankTerminal terminal;
    auto window = std::make_shared<TQtTerminalWindow>([&] { terminal.PressCancel(); });
    terminal.SetWindow(window);
    terminal.LoadConfig(ini);
    ASSERT_TRUE(terminal.IsLoaded());

    QLineEdit mainWindow;
    mainWindow.show();
    bool ran = false;
    QString status;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            ran = true;
            TFormTerminal* form = window->Form();
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->windowTitle(), "Authorization");
            EXPECT_EQ(form->windowModality(), Qt::ApplicationModal);
            EXPECT_TRUE(form->isVisible());
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
            QCoreApplication::sendEvent(&mainWindow, &press);
            SendMouse(&mainWindow, QEvent::MouseButtonPress, {2, 2});
            // Copied out here because the form is gone once Sale returns, as the null Form() check
            // below shows.
            status = form->StatusMemo()->toPlainText();
            Tap(form->CancelKey());
        },
        Qt::QueuedConnection);

    TItems<TCheckItem> items;
    EXPECT_FALSE(terminal.Sale(true, TSumm::OfValue(100), items));
    unsetenv("TILLANT_BANKTERM_ANSWER");
    // Without this flag, the empty main window text checked next would also fit a lambda that was
    // never run.
    EXPECT_TRUE(ran);
    EXPECT_TRUE(mainWindow.text().isEmpty());
    EXPECT_TRUE(status.startsWith("Insert card"));
    EXPECT_EQ(window->Form(), nullptr);

    // With the call over, the main window takes keys again.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b");
    QCoreApplication::sendEvent(&mainWindow, &press);
    EXPECT_EQ(mainWindow.text(), "b");
}

}  // namespace
