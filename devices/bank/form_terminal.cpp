/*
 * Shows the terminal's status texts in a Qt dialog and keeps the cashier's input inside it while
 * it is open. The host builds a fresh dialog on each Open, sets itself as an event filter on the
 * whole application, and takes both away again in Close. Status texts pass through the host to the
 * dialog's memo, and the cancel key runs the callback given at construction. Clicks and repaints
 * during a library call are handled when ProcessMessages runs.
 */
#include "devices/bank/form_terminal.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include "platform/text/text.h"

namespace {

// The texts come in code page 1257 while QString::fromStdString expects UTF-8; without the
// conversion Latvian letters would come out wrong.
QString Ui(const std::string& text) { return QString::fromStdString(platform::Cp1257ToUtf8(text)); }

// Paint, timer and other events fall to the default, so windows behind the dialog still redraw.
// Shortcuts are listed beside the keys because Qt delivers them as events of their own.
bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
    }
}

}  // namespace

TFormTerminal::TFormTerminal(std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      onCancel_(std::move(onCancel)) {
    setWindowTitle(QStringLiteral("Authorization"));
    auto* grid = new QGridLayout(this);
    memo_ = new QPlainTextEdit(this);
    memo_->setReadOnly(true);
    memo_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: black; color: lime; }"));
    QFont font = memo_->font();
    font.setPixelSize(35);
    memo_->setFont(font);
    grid->addWidget(memo_, 0, 0, 1, 5);

    cancel_ = new QPushButton(QStringLiteral("Atcelt"), this);
    // The key does not close the dialog; it stays up until the host's Close.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (onCancel_) onCancel_();
    });
    grid->addWidget(cancel_, 1, 0);
    const struct {
        const char* caption;
        int action;
    } keys[] = {{"\u25B2", QAbstractSlider::SliderSingleStepSub},
                {"\u25BC", QAbstractSlider::SliderSingleStepAdd},
                {"\u25B2\u25B2", QAbstractSlider::SliderPageStepSub},
                {"\u25BC\u25BC", QAbstractSlider::SliderPageStepAdd}};
    int column = 1;
    for (const auto& key : keys) {
        auto* button = new QPushButton(QString::fromUtf8(key.caption), this);
        // Captured by value, because the key table is gone by the time a click comes.
        int action = key.action;
        connect(button, &QPushButton::clicked, this, [this, action] { Scroll(action); });
        grid->addWidget(button, 1, column++);
    }
    resize(640, 420);
}

void TFormTerminal::ClearStatus() { memo_->clear(); }

void TFormTerminal::AddStatus(const std::string& text) { memo_->appendPlainText(Ui(text)); }

void TFormTerminal::Scroll(int action) { memo_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderAction(action)); }

TQtTerminalWindow::TQtTerminalWindow(std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {}

TQtTerminalWindow::~TQtTerminalWindow() { Close(); }

void TQtTerminalWindow::Open() {
    Close();
    form_ = new TFormTerminal(onCancel_);
    form_->setAttribute(Qt::WA_DeleteOnClose, false);
    form_->setWindowModality(Qt::ApplicationModal);
    form_->ClearStatus();
    // Centres the form: at 640 by 420 on a free area of 1024 by 768 from the origin, 511,383 minus
    // 319,209 puts its corner at 192,174.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        form_->move(screen->availableGeometry().center() - form_->rect().center());
    qApp->installEventFilter(this);
    form_->show();
}

void TQtTerminalWindow::AddStatus(const std::string& text) {
    if (form_) form_->AddStatus(text);
}

// User input is included on purpose, or the cancel key would not answer; the event filter drops
// what is meant for other windows.
void TQtTerminalWindow::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TQtTerminalWindow::Close() {
    // The destructor also comes here, possibly after the application object is gone, hence the
    // check.
    if (qApp) qApp->removeEventFilter(this);
    if (form_) {
        form_->hide();
        delete form_.data();
    }
    form_ = nullptr;
}

// Returning true drops the event. Input reaches Qt first at the native window and then at the
// widget, so both kinds of receiver are compared with the form.
bool TQtTerminalWindow::eventFilter(QObject* watched, QEvent* event) {
    if (!form_ || !IsUserInput(event->type())) return false;
    if (auto* widget = qobject_cast<QWidget*>(watched)) return widget->window() != form_.data();
    if (auto* window = qobject_cast<QWindow*>(watched)) return window != form_->windowHandle();
    return false;
}
