// The program entry: the controller with every service, the start-up, the
// main window, the event loop. A failure before the window exists ends the
// program with its message and a non-zero status.
#include <cstdio>
#include <exception>
#include <memory>

#include "core/catalogue/messages.h"
#include "core/config/configuration.h"
#include "core/dialogs/dialogs.h"
#include "core/dialogs/qt_dialog_handler.h"
#include "core/mainwin/application.h"
#include "core/mainwin/fatal_signal.h"
#include "core/mainwin/form_main.h"
#include "core/state/state.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    app.setApplicationName("VORN KALVEN ZIR");
    auto dialogs = std::make_shared<TQtDialogHandler>();
    SetDialogHandler(dialogs);
    InstallFatalSignalHandler(platform::CurrentFolder(), "");
    dialogs->OpenSplash();
    int status = 0;
    try {
        std::unique_ptr<TState> state = CreateGlobalState();
        InstallFatalSignalHandler(state->Configuration->StartFolder, state->Configuration->SystemName);
        TFormMain form(std::move(state));
        dialogs->CloseSplash();
        form.showMaximized();
        status = app.exec();
    } catch (const std::exception& e) {
        dialogs->CloseSplash();
        std::fprintf(stderr, "tillant: %s\n", platform::Cp1257ToUtf8(e.what()).c_str());
        ShowInfo(e.what());
        status = 1;
    }
    SetDialogHandler(nullptr);
    return status;
}
