/*
 * Answers the program's requests for messages, questions and a splash with Qt windows. Each dialog
 * lives on the stack for one call, which blocks in Exec until it is answered. The splash stays
 * open between calls.
 */
#include "ui/dialogs/qt_dialog_handler.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "ui/dialogs/dialog_forms.h"

TQtDialogHandler::TQtDialogHandler(std::unique_ptr<TBeeper> beeper) : beeper_(std::move(beeper)) {
    // A missing beeper becomes a silent one, so Beep needs no null check.
    if (!beeper_) beeper_ = std::make_unique<TSilentBeeper>();
}

TQtDialogHandler::~TQtDialogHandler() {
    // Widgets may not be touched once the application object is gone.
    if (QCoreApplication::instance()) CloseSplash();
}

int TQtDialogHandler::Exec(QDialog& dialog) { return dialog.exec(); }

void TQtDialogHandler::Beep(uint8_t soundType) { beeper_->Beep(soundType); }

void TQtDialogHandler::ShowInfo(const std::string& text, uint8_t soundType) {
    TDialogOk dialog;
    dialog.SetText(text);
    // Sounds before Exec, which returns only after the answer.
    Beep(soundType);
    Exec(dialog);
}

void TQtDialogHandler::ShowError(const std::string& text, uint8_t soundType) {
    TDialogOk dialog;
    dialog.SetText(text);
    dialog.SetErrorLook();
    Beep(soundType);
    Exec(dialog);
}

bool TQtDialogHandler::AskYesNo(const std::string& text, uint8_t soundType, const std::string& title) {
    TDialogYesNo dialog;
    dialog.SetTexts(text, title);
    Beep(soundType);
    // Any result other than mrYes counts as no.
    return Exec(dialog) == mrYes;
}

bool TQtDialogHandler::AskSwitch(const std::string& text, const std::string& first, const std::string& second) {
    TDialogSwitch dialog;
    dialog.SetTexts(text, "");
    dialog.SetCaptions(first, second);
    Beep(BeepDefault);
    return Exec(dialog) == mrYes;
}

void TQtDialogHandler::SetSplashText(const std::string& text) {
    if (!splash_) return;
    splash_->SetProgressText(text);
    // Paints at once, without waiting for the event loop.
    splash_->repaint();
}

void TQtDialogHandler::Terminate() {
    // Queued, so the exit takes effect even when requested before the event loop starts.
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
}

void TQtDialogHandler::OpenSplash() {
    if (splash_) return;
    splash_ = new TFormSplash;
    splash_->show();
    splash_->repaint();
    QCoreApplication::processEvents();
}

void TQtDialogHandler::CloseSplash() {
    if (splash_) splash_->close();   // frees itself on closing
    // Deletion is deferred, so clearing the pointer lets OpenSplash make a new window at once.
    splash_ = nullptr;
}

TFormSplash* TQtDialogHandler::Splash() const { return splash_.data(); }
