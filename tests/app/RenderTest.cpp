#include "Render.h"
#include "Layer.h"
#include "WaitFor.h"
#include "WakeSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// One shared log of what the render service asked of the layers.
class Log {
public:
    void add(std::string entry) {
        std::lock_guard<std::mutex> g(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> entries() {
        std::lock_guard<std::mutex> g(mutex_);
        return entries_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

// A layer that logs its view-state calls, can hold the updater inside one
// (a gate), and can fail every refresh.
class ProbeLayer : public Layer {
public:
    ProbeLayer(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    void setViewState(ViewLevel level) override {
        log_.add(name_ + ".view" + std::to_string(static_cast<int>(level)));
        if (gated) {
            entered.set_value();
            opened.get_future().wait();
            gated = false;
        }
        if (failing || failTimes.fetch_sub(1) > 0)
            throw std::runtime_error("refresh failed");
    }
    void resetViewState(double) override { log_.add(name_ + ".reset"); }
    void setRendering(bool on) override { log_.add(name_ + (on ? ".on" : ".off")); }

    std::atomic<bool> gated{false};
    std::atomic<bool> failing{false};
    std::atomic<int> failTimes{0}; // fails this many times, then succeeds
    std::promise<void> entered;
    std::promise<void> opened;

private:
    std::string name_;
    Log& log_;
};

class CountingNotifier : public ViewNotifier {
public:
    void repaintView() override { ++repaints; }
    void refreshLayerList() override {}
    void backgroundChanged() override {}
    std::atomic<int> repaints{0};
};

class RenderTest : public ::testing::Test {
protected:
    // Holds the updater inside a request for `gate` until open() is called,
    // so that what is queued meanwhile waits in the queue.
    void holdUpdater() {
        gate.gated = true;
        render.queueUpdate(&gate, UpdateKind::ViewState, ViewLevel::Moved, 1.0);
        gate.entered.get_future().wait();
    }
    void open() {
        gate.opened.set_value();
        render.waitUntilIdle();
    }
    std::vector<std::string> logWithoutGate() {
        std::vector<std::string> out;
        for (auto& e : log.entries()) {
            if (e.rfind("gate.", 0) != 0)
                out.push_back(e);
        }
        return out;
    }

    Log log;
    CountingNotifier notifier;
    ProbeLayer gate{"gate", log};
    ProbeLayer a{"a", log};
    ProbeLayer b{"b", log};
    Render render{&notifier};
};

TEST_F(RenderTest, IdenticalRequestsAtTheFrontMergeIntoOneRefreshAndOneRepaint) {
    holdUpdater();
    for (int i = 0; i < 3; ++i)
        render.queueUpdate(&a, UpdateKind::ViewState, ViewLevel::ShadowAndItem,
                           1.0 + i); // the factor is not compared
    open();
    EXPECT_EQ(logWithoutGate(), (std::vector<std::string>{"a.on", "a.view5"}));
    EXPECT_EQ(notifier.repaints.load(), 2); // the gate's and a's
}

TEST_F(RenderTest, DifferentModesAndKindsAreAllCarriedOutInOrder) {
    holdUpdater();
    render.queueUpdate(&a, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
    render.queueUpdate(&a, UpdateKind::ViewState, ViewLevel::ShadowOnly, 1.0);
    render.queueUpdate(&a, UpdateKind::FullQuality, ViewLevel::ShadowOnly, 1.0);
    render.queueUpdate(&a, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
    open();
    EXPECT_EQ(logWithoutGate(), (std::vector<std::string>{"a.on", "a.view5", "a.on", "a.view7",
                                                          "a.on", "a.reset", "a.on", "a.view5"}));
}

TEST_F(RenderTest, SwitchingLayersDeactivatesTheOldOneFirst) {
    holdUpdater();
    render.queueUpdate(&a, UpdateKind::ViewState, ViewLevel::Moved, 1.0);
    render.queueUpdate(&b, UpdateKind::ViewState, ViewLevel::Scaled, 1.0);
    render.queueUpdate(&b, UpdateKind::ViewState, ViewLevel::Turned, 1.0);
    open();
    EXPECT_EQ(logWithoutGate(), (std::vector<std::string>{"a.on", "a.view2", "a.off", "b.on",
                                                          "b.view3", "b.on", "b.view4"}));
}

TEST_F(RenderTest, AlwaysFailingRequestGetsFourAttemptsThenTheNextStartsAfresh) {
    a.failing = true;
    b.failing = true;
    holdUpdater();
    render.queueUpdate(&a, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
    render.queueUpdate(&b, UpdateKind::ViewState, ViewLevel::PrepareFirst, 1.0);
    open();
    int aTries = 0, bTries = 0;
    for (const auto& e : log.entries()) {
        aTries += e == "a.view5";
        bTries += e == "b.view6";
    }
    EXPECT_EQ(aTries, 4);
    EXPECT_EQ(bTries, 4) << "the retry count starts at 0 for the next request";
    EXPECT_EQ(notifier.repaints.load(), 1) << "failed attempts post no repaint";
    EXPECT_TRUE(render.isIdle());
}

TEST_F(RenderTest, RequestThatSucceedsOnRetryIsRefreshedOnce) {
    holdUpdater();
    a.failTimes = 3;
    render.queueUpdate(&a, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
    render.queueUpdate(&b, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
    open();
    // The retries go to the front of the queue, before b.
    EXPECT_EQ(logWithoutGate(),
              (std::vector<std::string>{"a.on", "a.view5", "a.on", "a.view5", "a.on", "a.view5",
                                        "a.on", "a.view5", "a.off", "b.on", "b.view5"}));
    EXPECT_EQ(notifier.repaints.load(), 3);
}

TEST_F(RenderTest, UpdateNowRunsOnTheCallersThreadWithoutRepaint) {
    render.updateNow(&a, UpdateKind::ViewState, ViewLevel::Silhouette, 1.0);
    render.updateNow(&a, UpdateKind::FullQuality, ViewLevel::None, 1.0);
    render.updateNow(&b, static_cast<UpdateKind>(3), ViewLevel::None,
                     1.0); // unknown kind: only the activation
    EXPECT_EQ(log.entries(),
              (std::vector<std::string>{"a.on", "a.view8", "a.reset", "a.off", "b.on"}));
    EXPECT_EQ(notifier.repaints.load(), 0);
}

TEST_F(RenderTest, ForgettingALayerDropsItsQueuedRequestsAndActivation) {
    render.updateNow(&a, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
    holdUpdater();
    render.queueUpdate(&a, UpdateKind::ViewState, ViewLevel::PrepareFirst, 1.0);
    render.queueUpdate(&b, UpdateKind::ViewState, ViewLevel::PrepareFirst, 1.0);
    render.queueUpdate(&a, UpdateKind::ViewState, ViewLevel::ShadowOnly, 1.0);
    std::thread forget([&] { render.forgetLayer(&a); });
    // forgetLayer drops the queued requests, then backs off on the work lock
    // that the request in progress holds; only then is the gate opened.
    EXPECT_TRUE(waitFor([] { return Render::workBackoff().value() > 0; }));
    gate.opened.set_value();
    forget.join();
    render.waitUntilIdle();
    for (const auto& e : logWithoutGate())
        EXPECT_TRUE(e.rfind("a.view", 0) != 0 || e == "a.view5") << e;
}

TEST_F(RenderTest, LockWorkGivesUpWhileARefreshHoldsItAndReleaseAlwaysSucceeds) {
    BackoffCounter::setSleepUnit(std::chrono::microseconds(20));
    holdUpdater();
    EXPECT_FALSE(render.lockWork(false));
    open();
    BackoffCounter::setSleepUnit(std::chrono::milliseconds(10));
    EXPECT_TRUE(render.lockWork(true)); // not held: changes nothing
    ASSERT_TRUE(render.lockWork(false));
    // While the caller holds the work lock the updater cannot start a request.
    render.queueUpdate(&a, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
    // Our try reset the back-off counter: it now counts the updater's tries
    // on the lock we hold.
    EXPECT_TRUE(waitFor([] { return Render::workBackoff().value() > 0; }));
    EXPECT_TRUE(logWithoutGate().empty());
    EXPECT_TRUE(render.lockWork(true));
    render.waitUntilIdle();
    EXPECT_EQ(logWithoutGate(), (std::vector<std::string>{"a.on", "a.view5"}));
}

TEST(RenderJobs, LoaderAndFinalRenderRunTheirJobsWithTheStoredArguments) {
    CountingNotifier notifier;
    Render render(&notifier);
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> runs;
    auto record = [&](std::string s) {
        std::lock_guard<std::mutex> g(m);
        runs.push_back(std::move(s));
        cv.notify_all();
    };
    QObject* const dialog = reinterpret_cast<QObject*>(0x1234);
    render.setLoadJob([&](QObject* d) { record(d == dialog ? "load:dialog" : "load:other"); });
    render.setFinalJob([&](QObject* d, bool toFile) {
        record(std::string("final:") + (d == dialog ? "dialog" : "none") +
               (toFile ? ":file" : ":show"));
    });
    render.startBackgroundLoad(dialog);
    render.startFinalRender(dialog, false);
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return runs.size() == 2; }));
    }
    render.startFinalRender(nullptr, true);
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return runs.size() == 3; }));
    std::sort(runs.begin(), runs.begin() + 2);
    EXPECT_EQ(runs,
              (std::vector<std::string>{"final:dialog:show", "load:dialog", "final:none:file"}));
    EXPECT_TRUE(render.loaderStarted());
    EXPECT_TRUE(render.finalRenderStarted());
}

TEST(RenderJobs, StartsDuringARunningJobLeaveOnePendingRun) {
    CountingNotifier notifier;
    Render render(&notifier);
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> runs{0};
    render.setFinalJob([&](QObject*, bool) {
        if (runs.fetch_add(1) == 0) {
            entered.set_value();
            released.wait();
        }
    });
    render.startFinalRender(nullptr, true);
    entered.get_future().wait();
    for (int i = 0; i < 5; ++i)
        render.startFinalRender(nullptr, true);
    release.set_value();
    // Busy until a run has taken the last start: the held run, then one more.
    EXPECT_TRUE(waitFor([&] { return runs.load() >= 2 && !render.finalBusy(); }));
    EXPECT_EQ(runs.load(), 2);
}

TEST(WakeSignal, HoldsAtMostOnePendingWake) {
    WakeSignal signal;
    EXPECT_TRUE(signal.release());
    EXPECT_FALSE(signal.release());
    EXPECT_TRUE(signal.wait());
    EXPECT_TRUE(signal.release());
    EXPECT_TRUE(signal.wait());
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        signal.wait();
        woke = true;
    });
    // Nothing to wait for: a window in which a wake without a release would show.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(woke.load());
    signal.release();
    waiter.join();
    EXPECT_TRUE(woke.load());
    signal.close();
    EXPECT_FALSE(signal.wait());
}

} // namespace

// A staging layer that only ever saw updateNow (as a background before it is
// copied into the list) is not left behind as the active layer when it dies,
// and layers that outlive the service do not reach it.
TEST(RenderLifetime, ADyingLayerIsNoLongerTheActiveOneAndTheServiceUninstallsItself) {
    Log log;
    CountingNotifier notifier;
    auto render = std::make_unique<Render>(&notifier);
    composition::setRenderRequests(render.get());
    {
        ProbeLayer staging{"staging", log};
        render->updateNow(&staging, UpdateKind::FullQuality, ViewLevel::None, 1.0);
        EXPECT_EQ(render->activeLayer(), &staging);
    }
    EXPECT_EQ(render->activeLayer(), nullptr);

    ProbeLayer next{"next", log};
    render->updateNow(&next, UpdateKind::FullQuality, ViewLevel::None, 1.0);
    EXPECT_EQ(log.entries(),
              (std::vector<std::string>{"staging.on", "staging.reset", "next.on", "next.reset"}));
    render.reset();
    EXPECT_EQ(composition::renderRequests(), nullptr);
}
