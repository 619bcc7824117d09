/*
 * Passes event delivery through Guarded; a handler that throws leaves result false, so the event
 * counts as not handled.
 */
#include "controller/mainwin/application.h"

#include "controller/mainwin/guard.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    bool result = false;
    Guarded("TApplication->notify", [&] { result = QApplication::notify(receiver, event); });
    return result;
}
