/*
 * Builds a poster that looks up the application object at each call, so it can be created before
 * the application exists.
 */
#include "devices/pinpad/gui_post.h"

#include <QCoreApplication>
#include <QMetaObject>

std::function<void(std::function<void()>)> QtGuiPost() {
    return [](std::function<void()> task) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(app, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
    };
}
