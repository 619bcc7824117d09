#pragma once
// The dialog module's windows: the program installs this handler at start-up
// (SetDialogHandler) and the dialog calls of the whole program then show the
// real windows. GUI thread only.
#include <memory>
#include <string>

#include <QPointer>

#include "base/dialogs/dialogs.h"
#include "base/dialogs/sound.h"

class QDialog;
class TFormSplash;

class TQtDialogHandler : public TDialogHandler {
public:
    explicit TQtDialogHandler(std::unique_ptr<TBeeper> beeper = CreateSoundBeeper());
    ~TQtDialogHandler() override;

    void Beep(uint8_t soundType) override;
    void ShowInfo(const std::string& text, uint8_t soundType) override;
    void ShowError(const std::string& text, uint8_t soundType) override;
    bool AskYesNo(const std::string& text, uint8_t soundType, const std::string& title) override;
    bool AskSwitch(const std::string& text, const std::string& first, const std::string& second) override;
    void SetSplashText(const std::string& text) override;
    // Ends the application once its event loop runs (at once when it already does).
    void Terminate() override;

    // The start-up splash: shown and painted at once; closing frees it, and
    // later progress texts are ignored.
    void OpenSplash();
    void CloseSplash();
    TFormSplash* Splash() const;

protected:
    // Runs a dialog modally and answers its result.
    virtual int Exec(QDialog& dialog);

private:
    std::unique_ptr<TBeeper> beeper_;
    QPointer<TFormSplash> splash_;
};
