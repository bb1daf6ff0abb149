// The final-render worker composites the stack while the updater refreshes
// layers and the user-interface thread edits the stack. Built with
// ThreadSanitizer: any data race fails the run.

#include "BackgroundLayer.h"
#include "CompositionHooks.h"
#include "Layer.h"
#include "LayerList.h"
#include "Render.h"
#include "WaitFor.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

RawImage solid(int w, int h, int channels, uint8_t value) {
    std::vector<uint8_t> data(static_cast<size_t>(w) * h * channels, value);
    return RawImage(w, h, channels, data.data());
}

// A layer that places itself at full resolution by the factor.
class StackLayer : public Layer {
public:
    explicit StackLayer(uint8_t value) : value_(value) {
        setSourceImage(solid(30, 40, 4, value));
        rebuildDisplay();
    }
    // As content layers do, every view state brings a new source picture,
    // while the user-interface thread may be rebuilding the display.
    void setViewState(ViewLevel level) override {
        setSourceImage(solid(30 + static_cast<int>(level), 40, 4, value_));
        Layer::setViewState(ViewLevel::ShadowAndItem);
    }
    void getFinalTopLeft(int& x, int& y, double factor, int offsetX, int offsetY) const override {
        int ax = 0, ay = 0, w = 0, h = 0;
        getPosition(ax, ay);
        getFinalSize(factor, w, h);
        x = static_cast<int>((ax - offsetX) * factor) - w / 2;
        y = static_cast<int>((ay - offsetY) * factor) - h;
    }

private:
    const uint8_t value_;
};

class CountingNotifier : public ViewNotifier {
public:
    void repaintView() override { ++repaints; }
    void refreshLayerList() override { ++refreshes; }
    void backgroundChanged() override {}
    std::atomic<int> repaints{0};
    std::atomic<int> refreshes{0};
};

class CountingReceiver : public CompositeReceiver {
public:
    void postProgress() override { ++steps; }
    void showResult(const RawImage& image) override {
        if (image.getWidth() == 600 || image.getWidth() == 1200)
            ++results;
    }
    std::atomic<int> steps{0};
    std::atomic<int> results{0};
};

TEST(CompositionStress, EditsUpdatesAndFinalCompositesRunTogether) {
    CountingNotifier notifier;
    Render render(&notifier);
    composition::setViewNotifier(&notifier);
    composition::setRenderRequests(&render);

    LayerList list;
    {
        BackgroundLayer photo;
        photo.setPhoto(solid(1200, 800, 3, 90));
        list.setBackground(&photo);
    }
    list.getBackground()->setDisplayFactor(0.5);

    CountingReceiver receiver;
    std::atomic<int> composites{0};
    render.setFinalJob([&](QObject*, bool) {
        if (list.renderComposite(nullptr, 0, &receiver))
            ++composites;
    });

    std::atomic<bool> running{true};
    std::thread finalTrigger([&] {
        while (running) {
            render.startFinalRender(nullptr, false);
            // Paces the starts: a composite now and then among the edits.
            std::this_thread::sleep_for(30ms);
        }
    });

    std::mt19937 random(1234);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    int edits = 0;
    // At least three seconds and 300 edits (a loaded machine makes edits
    // slow, as each waits for the composite's hold on the list), at most 60 s.
    const auto start = std::chrono::steady_clock::now();
    auto busy = [&] {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        return elapsed < 60s && (elapsed < 3s || edits < 300);
    };
    while (busy()) {
        const int count = list.getCount();
        switch (pick(11)) {
        case 0:
        case 1: {
            auto layer = std::make_unique<StackLayer>(static_cast<uint8_t>(pick(256)));
            layer->setView(&list);
            layer->setPosition(pick(600), pick(400));
            layer->setName(list.nextDefaultName());
            list.addLayer(std::move(layer));
            break;
        }
        case 2:
            if (count > 0)
                composition::retireLayer(list.removeAt(pick(count)));
            break;
        case 3:
            list.moveLayer(pick(count + 2), pick(count + 2));
            break;
        case 4:
            if (Layer* layer = list.getLayerAt(1 + pick(std::max(count, 1))); layer && count > 0)
                list.restack(layer);
            break;
        case 5:
            if (Layer* layer = list.getLayerAt(1 + pick(std::max(count, 1))); layer && count > 0) {
                layer->moveBy(pick(21) - 10, pick(21) - 10);
                render.queueUpdate(layer, UpdateKind::ViewState,
                                   static_cast<ViewLevel>(2 + pick(7)), 1.0);
            }
            break;
        case 6:
            if (Layer* layer = list.getLayerAt(1 + pick(std::max(count, 1))); layer && count > 0) {
                layer->setHue(pick(360));
                layer->setOpacity(50 + pick(51));
            }
            break;
        case 7:
            list.requestRender(ViewLevel::ShadowAndItem);
            break;
        case 8: {
            QImage view(600, 400, QImage::Format_RGB32);
            QPainter painter(&view);
            list.drawView(painter, 600, 400);
            break;
        }
        case 9:
            list.selectAtPoint(pick(600), pick(400));
            break;
        case 10:
            if (BackgroundLayer* background = list.getBackground())
                background->setDisplayFactor(pick(2) ? 0.5 : 0.25);
            break;
        }
        ++edits;
        // Gives the workers room between edits, so that they interleave.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    running = false;
    finalTrigger.join();

    // Let the last composite and the queued refreshes finish before the
    // composition goes away.
    EXPECT_TRUE(waitFor([&] { return render.isIdle() && composites > 0; }, 60s));
    render.setFinalJob(nullptr);
    render.startFinalRender(nullptr, false); // runs after a job in progress has ended
    EXPECT_TRUE(waitFor([&] { return !render.finalBusy(); }, 60s));
    render.waitUntilIdle();

    std::printf("edits %d, composites %d, repaints %d, layers left %d\n", edits, composites.load(),
                notifier.repaints.load(), list.getCount());
    EXPECT_GE(edits, 100);
    EXPECT_GT(composites.load(), 0);
    EXPECT_EQ(receiver.results.load(), composites.load());
    EXPECT_GT(notifier.repaints.load(), 0);
    list.closeAll();
    composition::setRenderRequests(nullptr);
    composition::setViewNotifier(nullptr);
}

TEST(CompositionStress, DisplayRebuildsRunWhileTheSourceIsReplaced) {
    // The user-interface thread recolours a layer (rebuilding its display
    // from the source) while the updater puts new source pictures in place,
    // and changes the background's display factor while the updater
    // rebuilds the background's view.
    CountingNotifier notifier;
    Render render(&notifier);
    composition::setRenderRequests(&render);
    StackLayer layer(40);
    BackgroundLayer background;
    background.setPhoto(solid(400, 300, 3, 90));
    std::atomic<bool> running{true};
    std::atomic<int> replacements{0};
    std::thread updater([&] {
        while (running) {
            render.updateNow(&layer, UpdateKind::ViewState,
                             static_cast<ViewLevel>(2 + replacements % 5), 1.0);
            render.updateNow(&background, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
            ++replacements;
        }
    });
    int edits = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 2s || edits < 200) {
        layer.setHue(edits % 2 ? 30 : 0);
        background.setDisplayFactor(edits % 3 ? 0.5 : 0.25);
        ++edits;
    }
    running = false;
    updater.join();
    std::printf("edits %d, source replacements %d\n", edits, replacements.load());
    EXPECT_GT(replacements.load(), 0);
    // The display shows the last source at the last hue.
    int w = 0, h = 0;
    layer.getSourceSize(w, h);
    EXPECT_EQ(layer.getDisplayImage().getWidth(), w);
    composition::setRenderRequests(nullptr);
}

} // namespace
