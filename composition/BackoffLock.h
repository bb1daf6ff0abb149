#pragma once

#include <atomic>
#include <chrono>

// The back-off rule every try-lock of the composition and the render service
// shares: a failed try adds 1 to the counter of its lock kind, sleeps
// 10 ms × counter, and sets the counter back to 1 once it has passed 100.
class BackoffCounter {
public:
    // Called after a failed try, on the thread that failed.
    void failedTry();
    // Called after a successful try.
    void reset() { count_.store(0, std::memory_order_relaxed); }
    int value() const { return count_.load(std::memory_order_relaxed); }

    // The sleep per unit of the counter: 10 ms. Tests shorten it so that the
    // bounded waits finish quickly; the rule itself stays the same.
    static void setSleepUnit(std::chrono::microseconds unit);
    static std::chrono::microseconds sleepUnit();

private:
    std::atomic<int> count_{0};
};

// A non-re-entrant try-lock flag with the shared back-off. Any thread may
// call any operation; the flag itself is the only state.
class BackoffLock {
public:
    explicit BackoffLock(BackoffCounter& counter) : counter_(counter) {}
    BackoffLock(const BackoffLock&) = delete;
    BackoffLock& operator=(const BackoffLock&) = delete;

    // One try: on success resets the counter, on failure backs off (sleeps).
    [[nodiscard]] bool tryLock();
    // One try without the back-off sleep, for a caller that must never wait
    // (painting keeps its last picture instead).
    [[nodiscard]] bool tryLockNoWait() { return !held_.exchange(true, std::memory_order_acquire); }
    // Repeats tryLock until it succeeds.
    void lock();
    // Clears the flag; false when it was not set.
    bool unlock();
    bool isHeld() const { return held_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> held_{false};
    BackoffCounter& counter_;
};

// Holds a BackoffLock for a scope.
class BackoffGuard {
public:
    explicit BackoffGuard(BackoffLock& lock) : lock_(lock) { lock_.lock(); }
    ~BackoffGuard() { lock_.unlock(); }
    BackoffGuard(const BackoffGuard&) = delete;
    BackoffGuard& operator=(const BackoffGuard&) = delete;

private:
    BackoffLock& lock_;
};
