// The update path of a content layer (queue the request, setViewState(ViewLevel::ShadowAndItem) on
// the updater, the layer's pictures, the repaint notice) against the
// renderer's preview of the same item alone, in one run. A 3D+ sphere of
// 20 000 triangles in a 1000 x 750 view. Run with scripts/bench; the ratio is
// printed at the end (aim: at most 1.3).
#include "../support/SphereContent.h"
#include "BackgroundLayer.h"
#include "ContentData.h"
#include "ContentFile.h"
#include "LayerList.h"
#include "PlacementInstall.h"
#include "Render.h"
#include "Setup.h"
#include "SetupLayer.h"
#include "SharedRenderer.h"
#include "VelClient.h"
#include "VelLayer.h"

#include <QApplication>
#include <QDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {

// Counts repaint notices.
class Notices : public ViewNotifier {
public:
    void repaintView() override {
        std::lock_guard<std::mutex> guard(mutex_);
        // The count rises under the mutex before waiters are woken, so a waiter's predicate always
        // sees the new value.
        ++count_;
        changed_.notify_all();
    }
    void refreshLayerList() override {}
    void backgroundChanged() override {}
    long count() {
        std::lock_guard<std::mutex> guard(mutex_);
        return count_;
    }
    void waitPast(long seen) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate handles spurious wakeups and also returns at once if the notice came
        // before the wait began.
        changed_.wait(lock, [&] { return count_ > seen; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    long count_ = 0;
};

// The composition with one sphere in it, rendered once before measuring.
struct World {
    Notices notices;
    velClient client{velClient::Folders{PHOTOLOOM_PROGRAM_DIR, ""}};
    Render render{&notices};
    LayerList list;
    VelLayer* layer = nullptr;
    int column = 500, row = 745; // near the camera: a large picture

    World() {
        // Render requests are routed to this Render before any layer exists. The destructor clears
        // the routing only after the layers are gone.
        composition::setRenderRequests(&render);
        Setup::instance().setProgramFolder(PHOTOLOOM_PROGRAM_DIR);
        installPlacement(list);
        BackgroundLayer background;
        background.setPhoto(RawImage(1000, 750, 3, nullptr));
        list.setBackground(&background);
        // Waits for work queued by the background change before the placement layer is set up and
        // recalibrated.
        render.waitUntilIdle();
        SetupLayer* post = Setup::instance().ensurePlacementLayer();
        post->Layer::setPosition(500, 700);
        Setup::instance().recalibrate();
        layer = static_cast<VelLayer*>(
            list.addContentLayer(sphereContent("photoloom-bench-sphere.vel"), column, row));
        if (!layer)
            std::abort();
        // A first update at PrepareFirst, completed before measuring, so the timed loop never pays
        // for a first-time preparation.
        render.queueUpdate(layer, UpdateKind::ViewState, ViewLevel::PrepareFirst, 1.0);
        render.waitUntilIdle();
    }
    ~World() {
        // Pending updates finish before the setup state and layers are cleared, then any work the
        // clearing queued also finishes.
        render.waitUntilIdle();
        Setup::instance().resetState();
        list.clearLayers();
        render.waitUntilIdle();
        composition::setRenderRequests(nullptr);
    }
};

World& world() {
    // Built on first use and shared by both benchmarks, so the sphere is loaded and prepared only
    // once.
    static World w;
    return w;
}

void BM_RendererPreviewAlone(benchmark::State& state) {
    World& w = world();
    w.render.waitUntilIdle();
    for (auto _ : state) {
        // The renderer is taken through SharedRenderer::Use anew for every iteration, so that cost
        // is inside the measured time.
        SharedRenderer::Use use(false);
        if (!Setup::instance().setPreviewViewing(*use.get(), w.column, w.row, 1.0, false, 1.0, 0, 0,
                                                 180, false, Renderer::RENDER_OBJECT))
            state.SkipWithError("no viewing parameters");
        int x = 0, y = 0, bw = 0, bh = 0, cw = 0, ch = 0;
        std::unique_ptr<unsigned char[]> buffer(
            use->RenderOffScreenPreview(x, y, bw, bh, cw, ch, true));
        benchmark::DoNotOptimize(buffer.get());
    }
}
BENCHMARK(BM_RendererPreviewAlone)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_LayerUpdatePath(benchmark::State& state) {
    World& w = world();
    w.render.waitUntilIdle();
    for (auto _ : state) {
        // The count is read before queueing. Read afterwards, a fast notice could already be
        // counted, and waitPast would then wait for a notice that never comes.
        const long seen = w.notices.count();
        w.render.queueUpdate(w.layer, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
        w.notices.waitPast(seen);
    }
    // Reports the layer's source picture size with the results.
    state.counters["width"] = w.layer->getSourceImage().getWidth();
    state.counters["height"] = w.layer->getSourceImage().getHeight();
}
BENCHMARK(BM_LayerUpdatePath)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Keeps each benchmark's fastest time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> milliseconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                const std::string name = run.run_name.function_name;
                const auto found = milliseconds.find(name);
                // Keeps the fastest of the three repetitions. function_name is shared by all
                // repetitions, so they compare under one key.
                if (found == milliseconds.end() || run.GetAdjustedRealTime() < found->second)
                    milliseconds[name] = run.GetAdjustedRealTime();
            }
    }
};

} // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is built, so Qt runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // operator[] inserts 0 for a benchmark that did not run. The alone > 0 test keeps the division
    // from running on a missing preview time.
    const double path = reporter.milliseconds["BM_LayerUpdatePath"];
    const double alone = reporter.milliseconds["BM_RendererPreviewAlone"];
    if (alone > 0)
        std::printf("update path %.2f ms / renderer preview alone %.2f ms = %.2f  (aim <= 1.3)\n",
                    path, alone, path / alone);
    benchmark::Shutdown();
    return 0;
}
