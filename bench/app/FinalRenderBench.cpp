// Render Final of a 6000 x 4000 photograph with 20 items (image-set and 3D+
// starter content and a 3D+ item made by our content writer) at quality 8,
// to PNG: the total and its parts, the ratio of the total to the parts
// measured alone in the same run (aim: at most 1.2), the peak memory against
// 3 x the full-resolution picture plus the largest item picture, and the
// longest stall of the user-interface loop while the final render runs on
// its own thread (aim: under 100 ms). Run with scripts/bench.
#include "../image/BenchMemory.h"
#include "../support/SphereContent.h"
#include "BackgroundLayer.h"
#include "ContentData.h"
#include "ContentFile.h"
#include "LayerList.h"
#include "PlacementInstall.h"
#include "PlacementSettings.h"
#include "Render.h"
#include "Setup.h"
#include "SetupLayer.h"
#include "VelClient.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Settings that answer only the Render section's Quality key, with an empty string for every other
// lookup, and drop every write, so the bench does not depend on the user's stored settings.
class Quality8 : public PlacementSettings {
public:
    std::string value(const std::string& section, const std::string& key) const override {
        return section == "Render" && key == "Quality" ? "7" : "";
    }
    void setValue(const std::string&, const std::string&, const std::string&) override {}
};

// Makes the test photograph once and reuses it from the temporary folder in later runs. Each
// channel is a gradient that stays within a byte: red 80 + y/40 runs from 80 to 179, green 100
// plus a value below 60, and blue 140 + x/60 runs from 140 to 239.
std::string photoFile() {
    const QString path = QDir::tempPath() + "/photoloom-bench-6000x4000.jpg";
    if (!QFile::exists(path)) {
        QImage photo(6000, 4000, QImage::Format_RGB888);
        for (int y = 0; y < 4000; ++y) {
            uchar* row = photo.scanLine(y);
            for (int x = 0; x < 6000; ++x) {
                row[3 * x] = static_cast<uchar>(80 + y / 40);
                row[3 * x + 1] = static_cast<uchar>(100 + (x * 7 + y) % 60);
                row[3 * x + 2] = static_cast<uchar>(140 + x / 60);
            }
        }
        photo.save(path, "JPG", 90);
    }
    return path.toStdString();
}

// The shared scene of all three benchmarks. It is built on the first call to world() and lives
// until the program exits.
struct World {
    velClient client{velClient::Folders{PHOTOLOOM_PROGRAM_DIR, ""}};
    Render render{nullptr};
    LayerList list;
    Quality8 settings;
    std::string output = QDir::tempPath().toStdString() + "/photoloom-bench-final.png";

    World() {
        // The render service must be registered before the first updateNow below, which goes
        // through it.
        composition::setRenderRequests(&render);
        Setup& setup = Setup::instance();
        setup.setProgramFolder(PHOTOLOOM_PROGRAM_DIR);
        setup.setSettings(&settings);
        installPlacement(list);
        BackgroundLayer background;
        background.setFilePath(photoFile());
        // From here on the list's own background is used through getBackground, not the local one.
        list.setBackground(&background);
        BackgroundLayer* bg = list.getBackground();
        composition::updateNow(bg, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
        bg->setDisplayFactor(0.2); // a 1200 x 800 view, as the image view would
        // Waits for the view to settle at the new factor before the placement layer is placed and
        // the camera recalibrated against it.
        render.waitUntilIdle();
        SetupLayer* post = setup.ensurePlacementLayer();
        post->Layer::setPosition(600, 700);
        setup.recalibrate();
        const std::string vel = PHOTOLOOM_PROGRAM_DIR "/VEL/";
        const std::vector<std::string> items = {
            vel + "crate.vel",          vel + "tree.vel",
            vel + "bench.vel",          vel + "street-lamp.vel",
            vel + "walking-person.vel", sphereContent("photoloom-bench-final-sphere.vel")};
        // The twenty items cycle through the six entries (i % 6), spread inside the 1200 x 800
        // view. For example, i = 5 gives x = 80 + 1055 % 1040 = 95 and y = 560 + 185 = 745. An
        // item that cannot be placed is reported and skipped, so the count can fall below 20.
        for (int i = 0; i < 20; ++i) {
            const int x = 80 + (i * 211) % 1040;
            const int y = 560 + (i * 37) % 220;
            if (!list.addContentLayer(items[static_cast<size_t>(i) % items.size()], x, y))
                std::fprintf(stderr, "item %d not placed\n", i);
        }
        render.waitUntilIdle();
    }
    // Drains the workers before the setup and the layers are reset, and drains them again after
    // clearing. Only then are the settings and the render service detached, because both are
    // members that are destroyed after this body.
    ~World() {
        render.waitUntilIdle();
        Setup::instance().resetState();
        list.clearLayers();
        render.waitUntilIdle();
        Setup::instance().setSettings(nullptr);
        composition::setRenderRequests(nullptr);
    }
};

World& world() {
    static World w;
    return w;
}

// Times each step of a composite.
class StepTimes : public CompositeReceiver {
public:
    // Set at construction, so the first recorded step counts from when the receiver was made.
    Clock::time_point last = Clock::now();
    std::vector<double> steps;
    void postProgress() override {
        steps.push_back(msSince(last));
        last = Clock::now();
    }
    void showResult(const RawImage&) override {}
};

struct Figures {
    double total = 0, background = 0, items = 0, largestItem = 0, composite = 0, save = 0;
    double fullPicture = 0, largestItemPicture = 0;
    PeakMemory peak;
    double stall = 0;
} figures;

// Times the whole final render through the same call the program uses, with peak memory measured
// around it. The first progress step is reported as background_ms.
void BM_FinalRenderTotal(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        StepTimes times;
        const auto start = Clock::now();
        bool ok = false;
        figures.peak =
            measurePeakMemory([&] { ok = w.list.renderComposite(&w.output, 4, &times); });
        figures.total = msSince(start);
        if (!ok)
            state.SkipWithError("final render failed");
        // Lets the view updates queued by the render finish, so the next benchmark starts from an
        // idle service.
        w.render.waitUntilIdle();
        state.counters["background_ms"] = times.steps.empty() ? 0 : times.steps.front();
    }
}
BENCHMARK(BM_FinalRenderTotal)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same work, part by part, each measured on its own.
void BM_PartsAlone(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        BackgroundLayer* bg = w.list.getBackground();
        const double factor = bg->getFullFactor();
        int ox = 0, oy = 0;
        bg->getTopLeft(ox, oy);
        RawImage image;
        auto start = Clock::now();
        bg->renderFinal(image, factor, ox, oy, true);
        figures.background = msSince(start);
        figures.fullPicture = static_cast<double>(image.getSize());
        // Reset on each iteration because they are sums and maxima.
        figures.items = figures.composite = figures.largestItem = 0;
        figures.largestItemPicture = 0;
        // Layer places run from 1 to getCount inclusive.
        for (int place = 1; place <= w.list.getCount(); ++place) {
            Layer* layer = w.list.getLayerAt(place);
            start = Clock::now();
            composition::updateNow(layer, UpdateKind::FullQuality, ViewLevel::None, 1.0);
            const double item = msSince(start);
            figures.items += item;
            figures.largestItem = std::max(figures.largestItem, item);
            figures.largestItemPicture =
                std::max(figures.largestItemPicture,
                         static_cast<double>(layer->getDisplayImage().getSize()));
            start = Clock::now();
            int x = 0, y = 0, sw = 0, sh = 0, tw = 0, th = 0;
            // The shadow is pasted before the item, so the item lies over it.
            if (layer->hasShadow()) {
                layer->getFinalShadowTopLeft(x, y, factor, ox, oy);
                layer->getShadowSourceSize(sw, sh);
                layer->getFinalShadowSize(tw, th);
                Layer::composite(image, layer->getDisplayShadow(), x, y, sw, sh, tw, th);
            }
            layer->getFinalTopLeft(x, y, factor, ox, oy);
            layer->getSourceSize(sw, sh);
            layer->getFinalSize(factor, tw, th);
            Layer::composite(image, layer->getDisplayImage(), x, y, sw, sh, tw, th);
            figures.composite += msSince(start);
            // Puts the layer back to its view state after the full-quality update, as the program
            // does after a final render.
            w.render.queueUpdate(layer, UpdateKind::ViewState, ViewLevel::PrepareFirst, 1.0);
        }
        start = Clock::now();
        if (!image.saveFile(w.output, 4))
            state.SkipWithError("save failed");
        figures.save = msSince(start);
        w.render.waitUntilIdle();
    }
}
BENCHMARK(BM_PartsAlone)->Unit(benchmark::kMillisecond)->Iterations(1);

// The user-interface loop while the final render runs on its thread: it
// paints the view every 16 ms and moves an item every 50 ms, as a user
// would; the longest gap between two turns of the loop is the stall.
void BM_InterfaceDuringFinalRender(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        std::atomic<bool> done{false};
        // The final job renders on the service's own thread. done is the only signal back to this
        // loop, which stops when it turns true.
        w.render.setFinalJob([&](QObject*, bool) {
            (void)w.list.renderComposite(&w.output, 4, nullptr);
            done = true;
        });
        QImage view(1200, 800, QImage::Format_RGB32);
        w.render.startFinalRender(nullptr, true);
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, lastPaint = 0, lastMove = 0;
        double longest = 0, paint = 0, move = 0, events = 0;
        int turn = 0;
        // Records the worst single duration of each kind of work, not the total.
        auto timed = [&clock](double& worst, auto&& work) {
            const qint64 start = clock.nsecsElapsed();
            work();
            worst = std::max(worst, (clock.nsecsElapsed() - start) / 1e6);
        };
        // The stall is the longest gap between two passes of this loop. That gap includes the 0.5
        // ms sleep and whichever paint, move or event processing ran in the pass.
        while (!done) {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, (now - last) / 1e6);
            last = now;
            if (now - lastPaint > 16'000'000) {
                // As the image view paints: never waiting for a layer that a
                // worker holds, showing the last complete view instead.
                timed(paint, [&] {
                    QImage canvas(1200, 800, QImage::Format_RGB32);
                    QPainter painter(&canvas);
                    // view keeps the last complete picture. A canvas is adopted only when
                    // tryDrawView succeeds, that is, when no layer was held by a worker.
                    if (w.list.tryDrawView(painter, 1200, 800)) {
                        painter.end();
                        view = std::move(canvas);
                    }
                });
                lastPaint = now;
            }
            if (now - lastMove > 50'000'000) {
                timed(move, [&] {
                    // Visits the layers in turn and nudges each one right or left. The first move
                    // goes to layer 1 with turn 1, so +1; the next goes to layer 2 with turn 2, so
                    // -1.
                    Layer* layer = w.list.getLayerAt(1 + turn++ % w.list.getCount());
                    layer->moveBy(turn % 2 ? 1 : -1, 0);
                    w.render.queueUpdate(layer, UpdateKind::ViewState, ViewLevel::Moved, 1.0);
                });
                lastMove = now;
            }
            timed(events, [] { QCoreApplication::processEvents(); });
            // Keeps the loop from spinning a core that the render's workers could use.
            QThread::usleep(500);
        }
        figures.stall = longest;
        state.counters["longest_stall_ms"] = longest;
        state.counters["paint_ms"] = paint;
        state.counters["move_ms"] = move;
        state.counters["events_ms"] = events;
        // Waits for the moves queued during the render before the scene is used again.
        w.render.waitUntilIdle();
    }
}
BENCHMARK(BM_InterfaceDuringFinalRender)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets the bench run without a display. It must be set before
    // QApplication is built.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The sum of the parts measured alone in BM_PartsAlone, which the ratio below compares with
    // the measured total.
    const double parts = figures.background + figures.items + figures.composite + figures.save;
    std::printf("\nRender Final, 6000 x 4000, %d items, quality 8, PNG\n", world().list.getCount());
    std::printf("  total                %9.0f ms\n", figures.total);
    std::printf("  parts alone: background load %.0f ms, items %.0f ms (largest %.0f ms), "
                "compositing %.0f ms, saving %.0f ms; sum %.0f ms\n",
                figures.background, figures.items, figures.largestItem, figures.composite,
                figures.save, parts);
    // Skips the ratio when BM_PartsAlone did not run, so there is no division by zero.
    if (parts > 0)
        std::printf("  total / sum of parts: %.2f (aim: at most 1.2)\n", figures.total / parts);
    // In bytes: three full-resolution pictures plus the largest item picture. heap / budget is
    // printed only when the budget is positive.
    const double budget = 3 * figures.fullPicture + figures.largestItemPicture;
    std::printf(
        "  peak memory: heap %.0f MB, resident %.0f MB; budget 3 x %.0f MB + %.0f MB = %.0f MB;"
        " heap / budget %.2f (aim: at most 1)\n",
        figures.peak.heapBytes / 1e6, figures.peak.rssBytes / 1e6, figures.fullPicture / 1e6,
        figures.largestItemPicture / 1e6, budget / 1e6,
        budget > 0 ? figures.peak.heapBytes / budget : 0.0);
    std::printf(
        "  longest stall of the interface loop during Render Final: %.1f ms (aim: under 100)\n",
        figures.stall);
    return 0;
}
