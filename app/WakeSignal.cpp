/*
 * Implements the one-slot wake with a mutex-guarded pending flag and a condition variable: release
 * sets it, wait clears it, and close wakes every waiter.
 */
#include "WakeSignal.h"

bool WakeSignal::release() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (pending_)
            return false;
        pending_ = true;
    }
    cv_.notify_one();
    return true;
}

bool WakeSignal::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return pending_ || closed_; });
    // Closed wins over pending: a wake still pending at close is dropped.
    if (closed_)
        return false;
    pending_ = false;
    return true;
}

void WakeSignal::close() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        closed_ = true;
    }
    cv_.notify_all();
}
