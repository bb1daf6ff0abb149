#pragma once

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <thread>

// Tests wait for what they expect to happen, never for a guessed time: long
// enough for a loaded machine or a sanitizer build, and then they fail
// instead of hanging.
inline constexpr std::chrono::milliseconds kWaitLimit{20000};

// Polls `done` until it returns true or `limit` has passed; returns whether it
// did. On the application's thread the events run between polls, as Qt's own
// qWaitFor runs them (deferred deletions included), so that queued calls,
// timers and repaints can bring the condition about. Any thread may call it.
template <typename Predicate>
[[nodiscard]] bool waitFor(Predicate&& done, std::chrono::milliseconds limit = kWaitLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const QCoreApplication* app = QCoreApplication::instance();
    const bool runEvents = app && QThread::currentThread() == app->thread();
    for (;;) {
        if (runEvents) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
