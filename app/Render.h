#pragma once

#include "BackoffLock.h"
#include "CompositionHooks.h"
#include "WakeSignal.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class Layer;
class QObject;

// One submitted layer update, carried out by composition::carryOut.
struct UpdateRequest {
    Layer* layer = nullptr; // not owned
    UpdateKind kind = UpdateKind::ViewState;
    ViewLevel level = ViewLevel::None;
    double factor = 1.0;
};

// The render service: keeps layer pictures up to date away from the
// user-interface thread. Three workers run for the object's life: the
// updater drains the request queue one layer at a time under the work lock
// and asks for a repaint after each; the loader and the final-render thread
// wait for their signals and run the jobs their owner installed.
// Threads: every public operation may be called from any thread. The queue,
// the in-flight request and the retry count are guarded by the queue lock;
// the active layer and all layer code by the work lock. Lock order: queue
// lock before work lock. The job slots are guarded by jobMutex_.
class Render : public RenderRequests {
public:
    using LoadJob = std::function<void(QObject* dialog)>;
    using FinalJob = std::function<void(QObject* dialog, bool toFile)>;

    // notifier (not owned) receives the repaint after each request.
    explicit Render(ViewNotifier* notifier);
    // Discards the queue and stops the three workers (waiting for a job
    // that is running to end).
    ~Render() override;
    Render(const Render&) = delete;
    Render& operator=(const Render&) = delete;

    bool queueUpdate(Layer* layer, UpdateKind kind, ViewLevel level, double factor) override;
    bool queueUpdateFirst(Layer* layer, UpdateKind kind, ViewLevel level, double factor);
    void updateNow(Layer* layer, UpdateKind kind, ViewLevel level, double factor) override;
    void forgetLayer(Layer* layer) override;
    void layerDestroyed(Layer* layer) noexcept override;
    // The layer the shared renderer state was last prepared for (tests).
    Layer* activeLayer() const { return active_.load(); }
    bool isIdle();
    // release false: takes the work lock, giving up after 101 tries.
    // release true: releases it; always true.
    [[nodiscard]] bool lockWork(bool release);
    void startBackgroundLoad(QObject* dialog);
    void startFinalRender(QObject* dialog, bool toFile);
    // True from a start until the job that it woke has ended.
    bool loadBusy() const { return loadRequested_.load() != loadDone_.load(); }
    bool finalBusy() const { return finalRequested_.load() != finalDone_.load(); }
    bool jobRunning() const { return loadBusy() || finalBusy(); }
    // Asks a running job to stop at its next safe point (between layers);
    // a job polls stopRequested(). Cleared by the next start.
    void requestStop() { stopRequested_ = true; }
    bool stopRequested() const { return stopRequested_.load(); }
    // Called on the calling or the worker's thread whenever a job is started
    // or has ended (the main window greys its commands). Must not block.
    void setJobListener(std::function<void()> listener);

    // The jobs that the loader and the final-render thread run on a wake.
    void setLoadJob(LoadJob job);
    void setFinalJob(FinalJob job);

    bool loaderStarted() const { return loaderStarted_.load(); }
    bool finalRenderStarted() const { return finalStarted_.load(); }
    // Waits until the queue is empty and the updater has finished its
    // request (for tests and orderly shutdown).
    void waitUntilIdle();

    static BackoffCounter& queueBackoff();
    static BackoffCounter& workBackoff();

private:
    void updaterLoop();
    void loaderLoop();
    void finalLoop();
    // Makes layer the active one; the caller holds the work lock.
    void activate(Layer* layer, bool alwaysMarkRendering);
    static void run(const UpdateRequest& request);
    void requeueFront(const UpdateRequest& request);

    ViewNotifier* notifier_;
    BackoffLock queueLock_;
    BackoffLock workLock_;
    std::atomic<bool> loaderStarted_{false};
    std::atomic<bool> finalStarted_{false};
    std::atomic<bool> stopping_{false};
    WakeSignal queueSignal_;
    WakeSignal loadSignal_;
    WakeSignal finalSignal_;
    // Written under the work lock; cleared without it by a dying layer.
    std::atomic<Layer*> active_{nullptr};
    unsigned retryCount_ = 0;         // updater thread only
    std::deque<UpdateRequest> queue_; // guarded by the queue lock
    Layer* inFlight_ = nullptr;       // guarded by the queue lock
    std::atomic<bool> inFlightCancelled_{false};
    bool working_ = false; // guarded by the queue lock
    std::mutex jobMutex_;
    LoadJob loadJob_;                   // guarded by jobMutex_
    FinalJob finalJob_;                 // guarded by jobMutex_
    QObject* loadDialog_ = nullptr;     // guarded by jobMutex_
    QObject* finalDialog_ = nullptr;    // guarded by jobMutex_
    bool toFile_ = true;                // guarded by jobMutex_
    std::function<void()> jobListener_; // guarded by jobMutex_
    std::atomic<unsigned> loadRequested_{0};
    std::atomic<unsigned> loadDone_{0};
    std::atomic<unsigned> finalRequested_{0};
    std::atomic<unsigned> finalDone_{0};
    std::atomic<bool> stopRequested_{false};
    void notifyJobListener();
    std::thread updater_;
    std::thread loader_;
    std::thread finalRender_;
};
