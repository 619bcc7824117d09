#pragma once
// The window a full exchange shows while it works: the run's steps with the
// current one selected, a progress bar for it, and the error lines.
//
// The run blocks the GUI thread, so the form lets the application process
// its pending events to repaint, but never user input: a key or a touch in
// the middle of a run must not start another run or act on the receipt.
#include <QDialog>
#include <string>

class QListWidget;
class QProgressBar;

class TFormProgress : public QDialog {
    Q_OBJECT
public:
    explicit TFormProgress(QWidget* owner = nullptr);

    void AddStep(const std::string& text);
    // fraction 0..1 of the step with that index.
    void SetProgress(int step, double fraction);
    void AddMessage(const std::string& text);

    // For tests.
    int Percent() const;
    int CurrentStep() const;
    QListWidget* Steps() const { return steps_; }
    QListWidget* Messages() const { return messages_; }

    // The percent the bar shows for a fraction: rounded in single precision,
    // as the form always did (0.996 shows 100, 0.004 shows 0).
    static int PercentOf(double fraction);

private:
    static void Repaint();
    QProgressBar* bar_;
    QListWidget* steps_;
    QListWidget* messages_;
};
