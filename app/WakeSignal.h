#pragma once

#include <condition_variable>
#include <mutex>

// A wake-up signal that holds at most one pending wake: releasing it while
// a wake is pending does nothing, so a burst of releases wakes the waiting
// thread once. Any thread may release; one thread waits.
class WakeSignal {
public:
    // Returns false when a wake was already pending.
    bool release();
    // Blocks until a wake is pending (or the signal is closed) and takes it.
    // Returns false once closed.
    bool wait();
    // Wakes the waiter for good; later waits return false at once.
    void close();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool pending_ = false; // guarded by mutex_
    bool closed_ = false;  // guarded by mutex_
};
