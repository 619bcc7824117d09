#include "devices/pinpad/gui_post.h"
#include "devices/pinpad/pin_pad.h"
#include "tests/ui/widgets/qt_test_app.h"

#include <QElapsedTimer>
#include <QThread>

#include <string>
#include <vector>

namespace {

// The PIN reaches the callback on the GUI thread through the event loop.
TEST(PinPadOnTheGuiThread, ThePinArrivesOnTheApplicationsThread) {
    unsetenv("TILLANT_BANK_PAD");
    unsetenv("TILLANT_BANK_PIN_AFTER");
    setenv("TILLANT_BANK_PIN", "2580", 1);
    std::vector<std::string> pins;
    bool onGuiThread = false;
    {
        TPinPad pad(
            [&](const std::string& pin) {
                pins.push_back(pin);
                onGuiThread = QThread::currentThread() == qApp->thread();
            },
            QtGuiPost());
        ASSERT_TRUE(pad.IsAvailable());
        pad.Cancel();
        // Waits for the event (the PIN), with a limit only against a broken test.
        QElapsedTimer safety;
        safety.start();
        while (pins.empty() && safety.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    unsetenv("TILLANT_BANK_PIN");   // the pad's thread, which reads it, has ended
    ASSERT_EQ(pins, std::vector<std::string>{"2580"});
    EXPECT_TRUE(onGuiThread);
}

}  // namespace
