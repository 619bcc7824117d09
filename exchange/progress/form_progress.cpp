/*
 * Builds the exchange window, with the steps on the left, the messages beside them and the bar
 * below, and fills it while the run holds the GUI thread. Texts come in code page 1257 and are
 * converted to UTF-8 for Qt. SetProgress and AddMessage end by processing events so that the
 * change is painted; AddStep does not, so new steps wait for the next such call.
 */
#include "exchange/progress/form_progress.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QProgressBar>
#include <QVBoxLayout>

#include "platform/text/text.h"

TFormProgress::TFormProgress(QWidget* owner) : QDialog(owner) {
    setWindowTitle("Tillant");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    resize(769, 281);
    QFont f = font();
    f.setPixelSize(16);
    setFont(f);

    steps_ = new QListWidget(this);
    steps_->setFixedWidth(364);
    messages_ = new QListWidget(this);
    for (QListWidget* list : {steps_, messages_}) list->setStyleSheet("QListWidget::item { height: 20px; }");
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setFixedHeight(20);

    auto* lists = new QHBoxLayout;
    lists->setContentsMargins(0, 0, 0, 0);
    lists->addWidget(steps_);
    lists->addWidget(messages_, 1);
    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(0, 0, 0, 0);
    all->setSpacing(0);
    all->addLayout(lists, 1);
    all->addWidget(bar_);
}

void TFormProgress::AddStep(const std::string& text) { steps_->addItem(QString::fromStdString(platform::Cp1257ToUtf8(text))); }

int TFormProgress::PercentOf(double fraction) {
    // Adding a half before the cast cuts off the decimals rounds to the nearest percent: 0.125
    // gives 12.5, then 13.0, and shows 13.
    return static_cast<int>(static_cast<float>(fraction) * 100.0f + 0.5f);
}

void TFormProgress::SetProgress(int step, double fraction) {
    bar_->setValue(PercentOf(fraction));
    // An index outside the list keeps the old selection, while the bar still moves.
    if (step >= 0 && step < steps_->count()) steps_->setCurrentRow(step);
    Repaint();
}

void TFormProgress::AddMessage(const std::string& text) {
    messages_->addItem(QString::fromStdString(platform::Cp1257ToUtf8(text)));
    Repaint();
}

int TFormProgress::Percent() const { return bar_->value(); }
int TFormProgress::CurrentStep() const { return steps_->currentRow(); }

void TFormProgress::Repaint() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
