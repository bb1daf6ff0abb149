#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <utility>

// Runs fn on the user-interface thread and waits for it: windows may only be
// shown there, but workers (loader, final render) must still tell the user.
template <typename Fn> void runOnUiThread(Fn&& fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        fn();
    else
        QMetaObject::invokeMethod(app, std::forward<Fn>(fn), Qt::BlockingQueuedConnection);
}
