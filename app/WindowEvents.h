#pragma once

#include "CompositionHooks.h"
#include "WindowMessages.h"

#include <QEvent>
#include <QPointer>

#include <functional>

class QObject;
class RawImage;

// MSG_STATUS_RESULT as an event: the finished composite, valid only while
// the event is being delivered (the receiver copies what it needs).
class FinalImageEvent : public QEvent {
public:
    explicit FinalImageEvent(const RawImage& image)
        : QEvent(eventTypeOf(MSG_STATUS_RESULT)), image_(image) {}
    const RawImage& image() const { return image_; }

private:
    const RawImage& image_;
};

// Delivers the composition's notifications to a window object: the repaint
// as a posted MSG_REPAINT_VIEW event, the other two as calls queued to the
// window's thread. Any thread may call it.
class PostingViewNotifier : public ViewNotifier {
public:
    PostingViewNotifier(QObject* window, std::function<void()> refreshLayerList,
                        std::function<void()> backgroundChanged);
    void repaintView() override;
    void refreshLayerList() override;
    void backgroundChanged() override;

private:
    QPointer<QObject> window_;
    std::function<void()> refreshLayerList_;
    std::function<void()> backgroundChanged_;
};

// Delivers a composite's progress (posted MSG_STATUS_STEP events) and result
// (MSG_STATUS_RESULT, sent: from another thread the caller blocks until the
// window's thread has handled it) to a window object.
class PostingCompositeReceiver : public CompositeReceiver {
public:
    explicit PostingCompositeReceiver(QObject* window) : window_(window) {}
    void postProgress() override;
    void showResult(const RawImage& image) override;

private:
    QPointer<QObject> window_;
};
