// The program entry: the controller with every service, the start-up, the
// main window, the event loop. A failure before the window exists ends the
// program with its message and a non-zero status.
//
// TILLANT_KEY_SCRIPT names a key script (controller/mainwin/key_script.h) that the
// program plays into itself, with its dialogs written to dialogs.txt beside
// the script instead of shown: the demo sale runs that way without anybody
// at the desk. The program's status is then the script's: 3 when a step
// could not run.
#include <QEvent>
#include <QObject>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/catalogue/messages.h"
#include "base/common/startup_phases.h"
#include "controller/config/configuration.h"
#include "base/dialogs/dialogs.h"
#include "ui/dialogs/qt_dialog_handler.h"
#include "controller/mainwin/application.h"
#include "controller/mainwin/fatal_signal.h"
#include "controller/mainwin/form_main.h"
#include "controller/mainwin/key_script.h"
#include "controller/state/state.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "ui/widgets/screen_fit.h"

namespace {

// The first time the main window paints itself ends the start.
class TFirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            MarkStartupPhase("first paint");
            watched->removeEventFilter(this);
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    MarkStartupPhase("Qt");
    app.setApplicationName("VORN KALVEN ZIR");
    auto dialogs = std::make_shared<TQtDialogHandler>();
    std::shared_ptr<TScriptDialogs> scriptDialogs;
    std::vector<TKeyStep> steps;
    std::string scriptFolder;
    if (const char* script = std::getenv("TILLANT_KEY_SCRIPT"); script && *script) {
        std::ifstream in(script, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "tillant: cannot read the key script %s\n", script);
            return 2;
        }
        std::stringstream text;
        text << in.rdbuf();
        try {
            steps = ParseKeyScript(text.str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tillant: %s: %s\n", script, e.what());
            return 2;
        }
        const std::string path = script;
        const size_t slash = path.rfind('/');
        scriptFolder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        scriptDialogs = std::make_shared<TScriptDialogs>(scriptFolder + "/dialogs.txt");
        SetDialogHandler(scriptDialogs);
    } else {
        SetDialogHandler(dialogs);
        dialogs->OpenSplash();
    }
    InstallFatalSignalHandler(platform::CurrentFolder(), "");
    int status = 0;
    try {
        std::unique_ptr<TState> state = CreateGlobalState();
        InstallFatalSignalHandler(state->Configuration->StartFolder, state->Configuration->SystemName);
        TFormMain form(std::move(state));
        dialogs->CloseSplash();
        TFirstPaint firstPaint;
        form.installEventFilter(&firstPaint);
        // Maximised by the program itself: a desk often runs without a window manager.
        ShowMaximised(form);
        MarkStartupPhase("main window");
        std::unique_ptr<TKeyScript> player;
        if (scriptDialogs) {
            player = std::make_unique<TKeyScript>(form, std::move(steps), scriptFolder, scriptDialogs);
            player->Start();
        }
        status = app.exec();
        if (player && player->Failed()) status = 3;
        else if (player && !player->Finished()) {
            std::fprintf(stderr, "tillant: the program ended before the key script did\n");
            status = 3;
        }
    } catch (const std::exception& e) {
        dialogs->CloseSplash();
        std::fprintf(stderr, "tillant: %s\n", platform::Cp1257ToUtf8(e.what()).c_str());
        ShowInfo(e.what());
        status = 1;
    }
    SetDialogHandler(nullptr);
    return status;
}
