#pragma once
// One QApplication for the whole test program, on the offscreen platform, and
// small helpers that drive a widget with mouse events without any window
// system in between (no test waits on a window).
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

#include "base/logs/logs.h"

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "tillant-tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

inline ::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

inline void SendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), type == QEvent::MouseMove ? Qt::NoButton : button,
                  held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}
inline void MoveTo(QWidget* w, QPoint pos) { SendMouse(w, QEvent::MouseMove, pos); }
// A tap as a touch screen gives it: the pointer arrives, then press and release.
inline void Tap(QWidget* w, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
    MoveTo(w, pos);
    SendMouse(w, QEvent::MouseButtonPress, pos, button);
    SendMouse(w, QEvent::MouseButtonRelease, pos, button);
}
inline void Tap(QWidget* w) { Tap(w, w->rect().center()); }

// A fresh temporary folder, removed with its contents.
class TempFolder {
public:
    TempFolder() {
        char tmpl[] = "/tmp/tillant_gui_XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The program's logs go to the given folder for the life of the object.
class ScopedLogFolder {
public:
    explicit ScopedLogFolder(const std::string& folder) : previous_(ProgramLogs().Folder()) {
        ProgramLogs().SetFolder(folder);
    }
    ~ScopedLogFolder() { ProgramLogs().SetFolder(previous_); }

private:
    std::string previous_;
};
