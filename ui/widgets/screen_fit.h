#pragma once
// Where the cash desk's windows stand on the screen. A desk often runs
// without any window manager, so nothing else would maximise or centre a
// window: the program places its windows itself, each time one is shown, on
// the screen it opens on.
#include <QSize>

class QRect;
class QWidget;

// The window takes the whole available area of its screen at every show, with
// no border. Call it before the window is first shown. The program sets the
// geometry and asks for no window state: a window manager would move it, and
// without one a state is a wish nobody grants.
void KeepMaximised(QWidget& window);
// The window keeps its design size where the screen has room for it, is cut
// down to the screen where it has not, and stands in the screen's centre.
void KeepCentred(QWidget& window, QSize designSize);

// The child covers its parent whole, now and whenever the parent is resized:
// a frame shown in a panel of a window.
void KeepFillingParent(QWidget& child);

// KeepMaximised, then shows the window.
void ShowMaximised(QWidget& window);

// The available area of the screen the window opens on (its own, its
// parent's, else the primary screen).
QRect AvailableArea(const QWidget& window);
// The frame a window of `designSize` takes on a screen of `available`: the
// design size cut down to the screen, centred. Pure arithmetic.
QRect CentredFrame(QSize designSize, const QRect& available);
