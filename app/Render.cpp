/*
 * Keeps layer pictures current on an updater thread and runs load and final-render jobs on two
 * more threads, all started by the constructor and joined by the destructor. Callers push requests
 * under the queue lock and release queueSignal_. The updater pops one, drops identical requests
 * right behind it, and carries it out under the work lock. It then asks for a repaint or puts the
 * request back for a retry. Jobs are handed over through slots under jobMutex_, and a requested
 * counter compared with a done counter says whether each job is busy.
 */
#include "Render.h"

#include "CrashReport.h"
#include "Layer.h"

#include <chrono>

namespace {

// The one scope guard of the back-off locks.
using Hold = BackoffGuard;

// Only adjacent requests merge: with A, A, B, A queued the updater runs A, B, then A again, using
// the factor of the first A popped.
bool sameWork(const UpdateRequest& a, const UpdateRequest& b) {
    // The factor is not compared: layers ignore it.
    return a.layer == b.layer && a.level == b.level && a.kind == b.kind;
}

} // namespace

BackoffCounter& Render::queueBackoff() {
    static BackoffCounter counter;
    return counter;
}

BackoffCounter& Render::workBackoff() {
    static BackoffCounter counter;
    return counter;
}

// The threads start in the body, after every member is initialised, because each loop touches the
// signals, queue and locks at once.
Render::Render(ViewNotifier* notifier)
    : notifier_(notifier), queueLock_(queueBackoff()), workLock_(workBackoff()) {
    // Each worker gets its own alternate signal stack, so that even its
    // stack overflow leaves a crash report.
    updater_ = std::thread([this] {
        crashreport::prepareThread();
        updaterLoop();
    });
    loader_ = std::thread([this] {
        crashreport::prepareThread();
        loaderLoop();
    });
    finalRender_ = std::thread([this] {
        crashreport::prepareThread();
        finalLoop();
    });
}

Render::~Render() {
    // Layers outlive the service at shutdown; their destructors must not
    // reach a service that is gone.
    if (composition::renderRequests() == this)
        composition::setRenderRequests(nullptr);
    // Set before the signals close, so an updater finishing a request leaves its loop; closing
    // then makes every waiting worker's wait return false.
    stopping_ = true;
    queueSignal_.close();
    loadSignal_.close();
    finalSignal_.close();
    updater_.join();
    loader_.join();
    finalRender_.join();
}

// Pushed before the release so the wake always finds it; false only means a wake was already
// pending.
bool Render::queueUpdate(Layer* layer, UpdateKind kind, ViewLevel level, double factor) {
    {
        Hold hold(queueLock_);
        queue_.push_back({layer, kind, level, factor});
    }
    return queueSignal_.release();
}

bool Render::queueUpdateFirst(Layer* layer, UpdateKind kind, ViewLevel level, double factor) {
    {
        Hold hold(queueLock_);
        queue_.push_front({layer, kind, level, factor});
    }
    return queueSignal_.release();
}

// The flag is read under the queue lock, the lock under which forgetLayer sets it, so a forgotten
// layer cannot slip back in.
void Render::requeueFront(const UpdateRequest& request) {
    {
        Hold hold(queueLock_);
        // A layer forgotten while it was being worked on gets no retry.
        if (inFlightCancelled_.load())
            return;
        queue_.push_front(request);
    }
    queueSignal_.release();
}

void Render::run(const UpdateRequest& request) {
    composition::carryOut(*request.layer, request.kind, request.level, request.factor);
}

// New layer's setRendering(true) runs after active_ is set, so its exception reaches the caller
// with active_ already changed; the old layer's exceptions are swallowed.
void Render::activate(Layer* layer, bool alwaysMarkRendering) {
    if (active_ == layer) {
        if (alwaysMarkRendering)
            layer->setRendering(true);
        return;
    }
    if (Layer* previous = active_.load()) {
        try {
            previous->setRendering(false);
        } catch (...) {
            // Giving up the renderer's state must not stop the new layer.
        }
    }
    active_ = layer;
    layer->setRendering(true);
}

// Runs on the caller's thread and waits for any request the updater is carrying out, since both
// need the work lock.
void Render::updateNow(Layer* layer, UpdateKind kind, ViewLevel level, double factor) {
    if (!layer)
        return;
    // Only the work lock: the queue stays open to the user-interface thread
    // while a final render runs its layers through here.
    Hold workHold(workLock_);
    try {
        activate(layer, false);
        run({layer, kind, level, factor});
    } catch (...) {
        // Errors are not carried across this call; the layer keeps what it had.
    }
}

// Clears active_ only if it still holds this layer, without a lock, so a layer's destructor never
// waits for the updater.
void Render::layerDestroyed(Layer* layer) noexcept {
    Layer* expected = layer;
    active_.compare_exchange_strong(expected, nullptr);
}

// Once the work lock is held no request for layer is running; with the purge and the cancel flag,
// none is queued or retried after return.
void Render::forgetLayer(Layer* layer) {
    Hold queueHold(queueLock_);
    std::erase_if(queue_, [layer](const UpdateRequest& r) { return r.layer == layer; });
    if (inFlight_ == layer)
        inFlightCancelled_ = true;
    // Waits for a request on this layer that the updater may be carrying out.
    Hold workHold(workLock_);
    if (active_ == layer) {
        try {
            layer->setRendering(false);
        } catch (...) {
        }
        active_ = nullptr;
    }
}

// A popped but unfinished request does not count; waitUntilIdle also checks that.
bool Render::isIdle() {
    Hold hold(queueLock_);
    return queue_.empty();
}

// working_ is set in the same critical section that pops, so an empty queue never hides a request
// still being worked on.
void Render::waitUntilIdle() {
    for (;;) {
        {
            Hold hold(queueLock_);
            if (queue_.empty() && !working_)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A true from an acquire must be matched by a later lockWork(true).
bool Render::lockWork(bool release) {
    if (release) {
        workLock_.unlock();
        return true;
    }
    for (int attempt = 0; attempt < 101; ++attempt) {
        if (workLock_.tryLock())
            return true;
    }
    return false;
}

// Example: done 2, a start makes requested 3 and the loader runs with 3; two starts meanwhile make
// 5 but leave one wake, so the job runs once more and done reaches 5.
void Render::startBackgroundLoad(QObject* dialog) {
    {
        std::lock_guard<std::mutex> guard(jobMutex_);
        loadDialog_ = dialog;
        ++loadRequested_;
        stopRequested_ = false;
    }
    loadSignal_.release();
    notifyJobListener();
}

void Render::startFinalRender(QObject* dialog, bool toFile) {
    {
        std::lock_guard<std::mutex> guard(jobMutex_);
        finalDialog_ = dialog;
        toFile_ = toFile;
        ++finalRequested_;
        stopRequested_ = false;
    }
    finalSignal_.release();
    notifyJobListener();
}

void Render::setJobListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> guard(jobMutex_);
    jobListener_ = std::move(listener);
}

// Called after the mutex is released, so the listener may call setJobListener without deadlocking
// on jobMutex_.
void Render::notifyJobListener() {
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> guard(jobMutex_);
        listener = jobListener_;
    }
    if (listener)
        listener();
}

void Render::setLoadJob(LoadJob job) {
    std::lock_guard<std::mutex> guard(jobMutex_);
    loadJob_ = std::move(job);
}

void Render::setFinalJob(FinalJob job) {
    std::lock_guard<std::mutex> guard(jobMutex_);
    finalJob_ = std::move(job);
}

void Render::updaterLoop() {
    while (!stopping_) {
        UpdateRequest request;
        bool have = false;
        {
            Hold hold(queueLock_);
            if (!queue_.empty()) {
                request = queue_.front();
                queue_.pop_front();
                // A burst of identical requests costs one refresh.
                while (!queue_.empty() && sameWork(queue_.front(), request))
                    queue_.pop_front();
                have = true;
                inFlight_ = request.layer;
                inFlightCancelled_ = false;
            }
            working_ = have;
        }

        workLock_.lock();
        if (!have) {
            workLock_.unlock();
            // False once the destructor closes the signal; a release made while draining left a
            // wake pending, so this returns at once.
            if (!queueSignal_.wait())
                return;
            continue;
        }
        bool ok = true;
        // Skipped work still leaves ok true, so a repaint is posted and the count reset.
        if (!inFlightCancelled_.load()) {
            try {
                activate(request.layer, true);
                run(request);
            } catch (...) {
                ok = false;
            }
        }
        workLock_.unlock();

        if (ok) {
            if (notifier_)
                notifier_->repaintView();
            retryCount_ = 0;
        } else if (retryCount_ < 3) {
            requeueFront(request);
            ++retryCount_;
        } else {
            retryCount_ = 0; // dropped after four attempts in a row
        }
        {
            Hold hold(queueLock_);
            inFlight_ = nullptr;
            working_ = false;
        }
    }
}

// loadDone_ takes the count seen at the wake, not the current one, so a start made during the run
// keeps loadBusy true.
void Render::loaderLoop() {
    loaderStarted_ = true;
    while (loadSignal_.wait()) {
        LoadJob job;
        QObject* dialog = nullptr;
        unsigned taken = 0;
        {
            std::lock_guard<std::mutex> guard(jobMutex_);
            job = loadJob_;
            dialog = loadDialog_;
            taken = loadRequested_.load();
        }
        if (job)
            job(dialog);
        {
            std::lock_guard<std::mutex> guard(jobMutex_);
            loadDialog_ = nullptr;
            loadDone_ = taken;
        }
        notifyJobListener();
    }
}

void Render::finalLoop() {
    finalStarted_ = true;
    while (finalSignal_.wait()) {
        FinalJob job;
        QObject* dialog = nullptr;
        bool toFile = true;
        unsigned taken = 0;
        {
            std::lock_guard<std::mutex> guard(jobMutex_);
            job = finalJob_;
            dialog = finalDialog_;
            toFile = toFile_;
            taken = finalRequested_.load();
        }
        if (job)
            job(dialog, toFile);
        {
            std::lock_guard<std::mutex> guard(jobMutex_);
            finalDialog_ = nullptr;
            toFile_ = true;
            finalDone_ = taken;
        }
        notifyJobListener();
    }
}
