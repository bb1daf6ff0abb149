// The final composite of a 6000 × 4000 photograph with 20 RGBA layers of
// 800 × 1200, to a buffer without saving, against a memcpy of the same bytes
// (the photograph and the layer pictures) in the same run. Also reports the
// peak memory the composite adds, against the size of the full picture.

#include "BackgroundLayer.h"
#include "Layer.h"
#include "LayerList.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kLayers = 20;
constexpr int kLayerWidth = 800;
constexpr int kLayerHeight = 1200;
constexpr double kDisplayFactor = 0.25;

// A cut-out: an opaque ellipse with a soft rim on a transparent ground.
RawImage cutout(uint8_t shade) {
    std::vector<uint8_t> data(static_cast<size_t>(kLayerWidth) * kLayerHeight * 4);
    const double cx = kLayerWidth / 2.0, cy = kLayerHeight / 2.0;
    for (int y = 0; y < kLayerHeight; ++y) {
        for (int x = 0; x < kLayerWidth; ++x) {
            const double dx = (x - cx) / cx, dy = (y - cy) / cy;
            const double r = std::sqrt(dx * dx + dy * dy);
            const double edge = std::clamp((1.0 - r) * 40.0, 0.0, 1.0);
            uint8_t* p = &data[(static_cast<size_t>(y) * kLayerWidth + x) * 4];
            p[0] = shade;
            p[1] = static_cast<uint8_t>(x);
            p[2] = static_cast<uint8_t>(y);
            p[3] = static_cast<uint8_t>(edge * 255);
        }
    }
    return RawImage(kLayerWidth, kLayerHeight, 4, data.data());
}

// Placed at full resolution by the view factor, as content layers are.
class BenchLayer : public Layer {
public:
    void getFinalTopLeft(int& x, int& y, double factor, int offsetX, int offsetY) const override {
        int ax = 0, ay = 0, w = 0, h = 0;
        getPosition(ax, ay);
        getFinalSize(factor, w, h);
        x = static_cast<int>((ax - offsetX) * factor) - w / 2;
        y = static_cast<int>((ay - offsetY) * factor) - h;
    }
};

long statusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, n, key) == 0)
            return std::stol(line.substr(n + 1));
    }
    return 0;
}

// Lets VmHWM start again from the current resident size.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_RenderComposite(benchmark::State& state) {
    LayerList list;
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(i * 7);
        BackgroundLayer photo;
        photo.presetDisplayFactor(kDisplayFactor);
        photo.setPhoto(RawImage(kWidth, kHeight, 3, pixels.data()));
        list.setBackground(&photo);
    }
    list.getBackground()->setViewState(ViewLevel::ShadowAndItem);
    for (int i = 0; i < kLayers; ++i) {
        auto layer = std::make_unique<BenchLayer>();
        layer->setSourceImage(cutout(static_cast<uint8_t>(i * 12)));
        layer->setScale(kDisplayFactor); // drawn 1:1 at full resolution
        layer->rebuildDisplay();
        layer->setView(&list);
        layer->setPosition(100 + (i % 5) * 280, 300 + (i / 5) * 200);
        list.addLayer(std::move(layer));
    }

    const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 3 +
                         static_cast<size_t>(kLayers) * kLayerWidth * kLayerHeight * 4;
    std::vector<uint8_t> from(bytes, 1), to(bytes, 2);

    double compositeSeconds = 0, copySeconds = 0, freshCopySeconds = 0;
    long peakKiB = 0;
    for (auto _ : state) {
        // Two baselines: a copy into memory already in use, and a copy into
        // a newly allocated block, which pays for fresh pages as the
        // composite's new picture does.
        auto t0 = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        auto t1 = std::chrono::steady_clock::now();
        copySeconds += std::chrono::duration<double>(t1 - t0).count();

        t0 = std::chrono::steady_clock::now();
        {
            std::unique_ptr<uint8_t[]> fresh(new uint8_t[bytes]);
            std::memcpy(fresh.get(), from.data(), bytes);
            benchmark::DoNotOptimize(fresh.get());
        }
        t1 = std::chrono::steady_clock::now();
        freshCopySeconds += std::chrono::duration<double>(t1 - t0).count();

        resetPeak();
        const long before = statusKiB("VmRSS:");
        t0 = std::chrono::steady_clock::now();
        const bool ok = list.renderComposite(nullptr, 0, nullptr);
        t1 = std::chrono::steady_clock::now();
        peakKiB = std::max(peakKiB, statusKiB("VmHWM:") - before);
        if (!ok)
            state.SkipWithError("composite failed");
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        compositeSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    const double picture = static_cast<double>(kWidth) * kHeight * 3;
    const double n = static_cast<double>(state.iterations());
    state.counters["memcpy_ms"] = copySeconds * 1000 / n;
    state.counters["memcpy_fresh_ms"] = freshCopySeconds * 1000 / n;
    state.counters["ratio_to_memcpy"] = compositeSeconds / copySeconds;
    state.counters["ratio_to_memcpy_fresh"] = compositeSeconds / freshCopySeconds;
    state.counters["peak_extra_MB"] = peakKiB / 1024.0;
    state.counters["peak_per_picture"] = peakKiB * 1024.0 / picture;
    std::printf("composite %.1f ms; memcpy of the same %.0f MB: %.1f ms into used memory "
                "(ratio %.2f), %.1f ms into new memory (ratio %.2f); peak extra memory "
                "%.0f MB = %.2f x the %.0f MB picture\n",
                compositeSeconds * 1000 / n, bytes / 1e6, copySeconds * 1000 / n,
                compositeSeconds / copySeconds, freshCopySeconds * 1000 / n,
                compositeSeconds / freshCopySeconds, peakKiB / 1024.0, peakKiB * 1024.0 / picture,
                picture / 1e6);
}

BENCHMARK(BM_RenderComposite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
