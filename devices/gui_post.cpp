/*
 * Queues a callable on the application object's event loop, and drops an empty callable without
 * queuing it.
 */
#include "devices/gui_post.h"

#include <QCoreApplication>
#include <QMetaObject>

void PostToGuiThread(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || !fn) return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}
