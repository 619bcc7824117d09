#pragma once
// The window "Authorization" that the bank terminal shows while its library
// works, and the host that gives it to the terminal. While it is open every
// key, mouse and touch event that is not meant for it is dropped, so the
// cashier cannot reach the controller in the middle of a terminal call.
#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

#include "devices/bank/bank_terminal.h"

class QPlainTextEdit;
class QPushButton;

class TFormTerminal : public QDialog {
    Q_OBJECT
public:
    explicit TFormTerminal(std::function<void()> onCancel, QWidget* parent = nullptr);

    void ClearStatus();
    void AddStatus(const std::string& text);
    QPlainTextEdit* StatusMemo() const { return memo_; }
    QPushButton* CancelKey() const { return cancel_; }

private:
    void Scroll(int action);

    QPlainTextEdit* memo_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::function<void()> onCancel_;
};

// The terminal's window host on the Qt GUI thread.
class TQtTerminalWindow : public QObject, public TTerminalWindow {
    Q_OBJECT
public:
    // `onCancel` is what the cancel key does: the controller's terminal's PressCancel.
    explicit TQtTerminalWindow(std::function<void()> onCancel);
    ~TQtTerminalWindow() override;

    void Open() override;
    void AddStatus(const std::string& text) override;
    void ProcessMessages() override;
    void Close() override;

    TFormTerminal* Form() const { return form_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> onCancel_;
    QPointer<TFormTerminal> form_;
};
