#pragma once
// The windows behind the dialog module: information, question, two-choice
// and the start-up splash. Large fixed windows with touch keys; they close
// only through their keys. Texts are code page 1257.
#include <string>
#include <string_view>

#include <QDialog>
#include <QLabel>

#include "ui/widgets/clbuttonex.h"

class TDialogOk : public QDialog {
    Q_OBJECT
public:
    TDialogOk();
    void SetText(std::string_view text);
    // The error look: red text, 18 points.
    void SetErrorLook();

    QLabel* TextContainer;
    TClButtonEx* ButtonOk;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
};

class TDialogYesNo : public QDialog {
    Q_OBJECT
public:
    TDialogYesNo();
    // An empty title hides the bold line and gives its height to the text.
    void SetTexts(std::string_view text, std::string_view title);

    QLabel* TextContainerBold;
    QLabel* TextContainer;
    TClButtonEx* ButtonOk;
    TClButtonEx* ButtonCancel;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
};

// The question window with captions the caller chooses; the first key answers Yes.
class TDialogSwitch : public TDialogYesNo {
    Q_OBJECT
public:
    TDialogSwitch();
    void SetCaptions(std::string_view first, std::string_view second);
};

class TFormSplash : public QWidget {
    Q_OBJECT
public:
    TFormSplash();
    void SetProgressText(std::string_view text);

    QLabel* Picture;
    QLabel* ProgressText;
};

// The look every dialog key shares.
void ApplyDialogButtonLook(TClButtonEx& button);
