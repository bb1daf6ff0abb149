/*
 * Carries worker notifications to a window on its own thread. Repaint and progress are posted as
 * bare events of custom types, and the two callbacks are queued to run in the window's thread. The
 * final image is sent synchronously, holding a worker until the window has handled it. A null
 * window_.data() drops the notification.
 */
#include "WindowEvents.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

PostingViewNotifier::PostingViewNotifier(QObject* window, std::function<void()> refreshLayerList,
                                         std::function<void()> backgroundChanged)
    : window_(window), refreshLayerList_(std::move(refreshLayerList)),
      backgroundChanged_(std::move(backgroundChanged)) {
}

void PostingViewNotifier::repaintView() {
    // Qt's event queue takes ownership of the heap event and delivers it later in the window's
    // thread.
    if (QObject* window = window_.data())
        QCoreApplication::postEvent(window, new QEvent(eventTypeOf(MSG_REPAINT_VIEW)));
}

void PostingViewNotifier::refreshLayerList() {
    if (QObject* window = window_.data(); window && refreshLayerList_)
        QMetaObject::invokeMethod(window, refreshLayerList_, Qt::QueuedConnection);
}

void PostingViewNotifier::backgroundChanged() {
    if (QObject* window = window_.data(); window && backgroundChanged_)
        QMetaObject::invokeMethod(window, backgroundChanged_, Qt::QueuedConnection);
}

void PostingCompositeReceiver::postProgress() {
    if (QObject* window = window_.data())
        QCoreApplication::postEvent(window, new QEvent(eventTypeOf(MSG_STATUS_STEP)));
}

void PostingCompositeReceiver::showResult(const RawImage& image) {
    QObject* window = window_.data();
    if (!window)
        return;
    // Capturing image by reference holds because both paths return only after deliver ran; a
    // blocking queued call from the window's own thread would deadlock, hence the thread check.
    auto deliver = [window, &image] {
        FinalImageEvent event(image);
        QCoreApplication::sendEvent(window, &event);
    };
    if (QThread::currentThread() == window->thread())
        deliver();
    else
        QMetaObject::invokeMethod(window, deliver, Qt::BlockingQueuedConnection);
}
