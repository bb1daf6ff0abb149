// Responsiveness of the interface while the updater renders a 3D+ item
// without pause: a 1 ms timer on the user-interface thread records how late
// each of its ticks comes; a tick later than 1 ms is a stall of the event
// loop. The baseline is the same window with the updater idle, measured in
// the same run. Prints the longest and the 99th-percentile stall of both
// (aim: the longest under 50 ms while rendering).

#include "BackgroundLayer.h"
#include "MainWindow.h"
#include "ProgramPaths.h"
#include "Render.h"
#include "Setup.h"
#include "SetupLayer.h"
#include "VelClient.h"
#include "VelLayer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string programFolder() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "./";
    std::string exe(path, size_t(n));
    return exe.substr(0, exe.find_last_of('/') + 1);
}

struct Stalls {
    double longest = -1;
    double p99 = -1;
    int renders = 0;
};
Stalls results[2];

// The window with a photograph, a calibrated camera and one 3D+ starter item.
struct Scene {
    QTemporaryDir folder;
    std::unique_ptr<MainWindow> window;
    VelLayer* item = nullptr;

    bool make() {
        window = std::make_unique<MainWindow>(ProgramPaths(folder.path()), false);
        window->resize(1000, 760);
        window->show();
        RawImage photo(800, 600, 3, nullptr);
        uint8_t* p = photo.getData();
        for (int i = 0; i < 800 * 600; ++i, p += 3) {
            p[0] = uint8_t(i / 800 < 240 ? 160 : 90);
            p[1] = uint8_t(i / 800 < 240 ? 190 : 110);
            p[2] = uint8_t(i / 800 < 240 ? 235 : 70);
        }
        BackgroundLayer background;
        background.setPhoto(photo);
        LayerList& list = window->getLayerList();
        list.setBackground(&background);
        window->relayoutView();
        Setup& setup = Setup::instance();
        setup.resetSetup();
        if (!setup.recalibrate())
            return false;
        const QDir content(QString::fromStdString(programFolder() + "VEL"));
        for (const QString& name : content.entryList({"*.vel"}, QDir::Files, QDir::Name)) {
            auto layer = std::make_unique<VelLayer>();
            if (!layer->loadContent(content.filePath(name).toStdString()) ||
                layer->contentType() != 5) {
                composition::retireLayer(std::move(layer));
                continue;
            }
            layer->setView(&list);
            int w = 0, h = 0;
            list.getViewSize(w, h);
            layer->setPosition(w / 2, h * 9 / 10);
            item = static_cast<VelLayer*>(list.addLayer(std::move(layer)));
            std::fprintf(stderr, "rendering %s\n", qPrintable(name));
            break;
        }
        window->getRender().waitUntilIdle();
        return item != nullptr;
    }
    ~Scene() {
        if (window)
            window->getRender().waitUntilIdle();
        window.reset();
        Setup::instance().resetState();
    }
};

// Runs the event loop for the given time with a 1 ms probe; with render,
// the item is turned and queued again whenever the updater has finished (the
// updater asks for a repaint after each request, as in the program).
Stalls measure(Scene& scene, int milliseconds, bool render) {
    Render& service = scene.window->getRender();
    std::vector<double> late;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    Stalls stalls;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        late.push_back(std::max(0.0, (now - last) / 1e6 - 1.0));
        last = now;
        if (render && service.isIdle()) {
            scene.item->addRotation(7);
            service.queueUpdate(scene.item, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
            ++stalls.renders;
        }
    });
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    probe.start();
    loop.exec();
    probe.stop();
    service.waitUntilIdle();
    std::sort(late.begin(), late.end());
    if (!late.empty()) {
        stalls.longest = late.back();
        stalls.p99 = late[std::size_t(late.size() * 0.99)];
    }
    return stalls;
}

void run(benchmark::State& state, bool render, int slot) {
    Scene scene;
    if (!scene.make()) {
        state.SkipWithError("no 3D+ starter item or no camera");
        return;
    }
    for (auto _ : state) {
        results[slot] = measure(scene, 4000, render);
        state.SetIterationTime(4.0);
    }
    state.counters["longest_stall_ms"] = results[slot].longest;
    state.counters["p99_stall_ms"] = results[slot].p99;
    state.counters["renders"] = results[slot].renders;
}

void BM_EventLoopIdle(benchmark::State& state) {
    run(state, false, 0);
}

void BM_EventLoopWhileRendering3DPlus(benchmark::State& state) {
    run(state, true, 1);
}

BENCHMARK(BM_EventLoopIdle)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventLoopWhileRendering3DPlus)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    velClient content(velClient::Folders{programFolder(), ""});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (results[0].longest >= 0 && results[1].longest >= 0)
        std::printf("event-loop stalls: while rendering 3D+ (%d renders) longest %.1f ms, 99th "
                    "percentile %.1f ms; "
                    "idle longest %.1f ms, 99th percentile %.1f ms; ratio of the longest %.2f "
                    "(aim: under 50 ms)\n",
                    results[1].renders, results[1].longest, results[1].p99, results[0].longest,
                    results[0].p99, results[1].longest / std::max(results[0].longest, 0.001));
    return 0;
}
