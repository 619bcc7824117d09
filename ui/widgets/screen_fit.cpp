/*
 * Fits windows to their screen and children to their parent through event filters held as child
 * objects of the widget they move. For a window, one placement object stores the design size and
 * recomputes the geometry at each show event, so a changed screen area is picked up then. For a
 * child widget, a second kind of filter watches the parent's resizes.
 */
#include "ui/widgets/screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// Places its window again at each show.
class TScreenPlacement : public QObject {
public:
    static constexpr const char* kName = "ScreenPlacement";
    TScreenPlacement(QWidget& window, QSize designSize) : QObject(&window), window_(window), design_(designSize) {
        setObjectName(kName);
        window.installEventFilter(this);
    }
    void SetDesignSize(QSize size) { design_ = size; }

    void Place() {
        const QRect area = AvailableArea(window_);
        if (area.isEmpty()) return;
        // An invalid size, as KeepMaximised passes with QSize(), means the whole available area.
        if (!design_.isValid()) {
            window_.setGeometry(area);
            return;
        }
        // The window's frame, when it has one, stands inside the screen too.
        QMargins frame;
        if (const QWindow* handle = window_.windowHandle()) frame = handle->frameMargins();
        const QRect outer = CentredFrame(design_ + QSize(frame.left() + frame.right(), frame.top() + frame.bottom()), area);
        // setGeometry takes the area without the frame, so the margins come off again. An 800x600
        // design with margins of 4 left, right and bottom and 30 on top centres as 808x634; on
        // 1920x1080 at the origin that is (556, 223), and the content lands at (560, 253).
        window_.setGeometry(outer.marginsRemoved(frame));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Show)
            Place();
        return false;
    }

private:
    QWidget& window_;
    QSize design_;
};

// Reuses the window's existing placement, so repeated calls change the size instead of stacking
// filters that would compete.
TScreenPlacement& PlacementOf(QWidget& window, QSize designSize) {
    for (QObject* child : window.children())
        if (child->objectName() == QLatin1String(TScreenPlacement::kName))
            if (auto* p = dynamic_cast<TScreenPlacement*>(child)) {
                p->SetDesignSize(designSize);
                return *p;
            }
    return *new TScreenPlacement(window, designSize);
}

// Keeps a child over the whole of its parent.
class TParentFill : public QObject {
public:
    static constexpr const char* kName = "ParentFill";
    TParentFill(QWidget& child, QWidget& parent) : QObject(&child), child_(child), parent_(&parent) {
        setObjectName(kName);
        parent.installEventFilter(this);
        child.setGeometry(parent.rect());
    }
    ~TParentFill() override {
        // The QPointer turns null if the parent is destroyed first.
        if (parent_) parent_->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent_ && event->type() == QEvent::Resize) child_.setGeometry(parent_->rect());
        return false;
    }

private:
    QWidget& child_;
    QPointer<QWidget> parent_;
};

}  // namespace

void KeepFillingParent(QWidget& child) {
    QWidget* parent = child.parentWidget();
    for (QObject* o : child.children())
        if (o->objectName() == QLatin1String(TParentFill::kName)) delete o;
    // The filler stays bound to this parent; after reparenting the child, call again.
    if (parent) new TParentFill(child, *parent);
}

QRect AvailableArea(const QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen && window.parentWidget()) screen = window.parentWidget()->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRect CentredFrame(QSize designSize, const QRect& available) {
    const QSize size = designSize.boundedTo(available.size());
    // The area's own origin is added because a screen need not start at (0, 0).
    return QRect(available.x() + (available.width() - size.width()) / 2,
                 available.y() + (available.height() - size.height()) / 2, size.width(), size.height());
}

void KeepMaximised(QWidget& window) {
    TScreenPlacement& placement = PlacementOf(window, QSize());
    // A window of the whole screen has no border: nothing of it lies outside.
    if (!(window.windowFlags() & Qt::FramelessWindowHint)) window.setWindowFlag(Qt::FramelessWindowHint);
    placement.Place();
}

void KeepCentred(QWidget& window, QSize designSize) {
    PlacementOf(window, designSize).Place();
}

void ShowMaximised(QWidget& window) {
    // Must precede show(), since changing a window flag hides a visible widget.
    KeepMaximised(window);
    window.show();
}
