/*
 * Implements the back-off that BackoffLock shares. A failed tryLock adds one to its counter and
 * sleeps that many sleep units, and a success resets the counter. lock spins on tryLock, so its
 * waits grow linearly until the counter wraps.
 */
#include "BackoffLock.h"

#include <chrono>
#include <thread>

namespace {
// Microseconds per counter step, atomic so that a test can change it at any time.
std::atomic<long long> gSleepUnitMicros{10000};
}

void BackoffCounter::setSleepUnit(std::chrono::microseconds unit) {
    gSleepUnitMicros.store(unit.count());
}

std::chrono::microseconds BackoffCounter::sleepUnit() {
    return std::chrono::microseconds(gSleepUnitMicros.load());
}

void BackoffCounter::failedTry() {
    // n includes this failure: the third failure in a row sleeps 3 units, which is 30 ms at the
    // default unit.
    const int n = count_.fetch_add(1, std::memory_order_relaxed) + 1;
    std::this_thread::sleep_for(sleepUnit() * n);
    if (count_.load(std::memory_order_relaxed) > 100)
        count_.store(1, std::memory_order_relaxed);
}

bool BackoffLock::tryLock() {
    if (!held_.exchange(true, std::memory_order_acquire)) {
        counter_.reset();
        return true;
    }
    counter_.failedTry();
    return false;
}

void BackoffLock::lock() {
    while (!tryLock()) {
    }
}

bool BackoffLock::unlock() {
    return held_.exchange(false, std::memory_order_release);
}
