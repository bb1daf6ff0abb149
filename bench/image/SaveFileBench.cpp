// Time to save a 6000 × 4000 final render in each format. Each run also times
// a memcpy of the same bytes, so that "x_memcpy" compares within one run.
#include "ImageFile.h"
#include "RawImage.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Smooth shapes with sensor-like noise of ± noiseLevel: compresses like a photograph,
// not like a flat test card.
RawImage makePhotoLike(int channels, int noiseLevel) {
    RawImage image(kWidth, kHeight, channels, nullptr);
    std::mt19937 noise(7);
    uint8_t* p = image.getData();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x, p += channels) {
            const double v = 128 + 60 * std::sin(x * 0.003) * std::cos(y * 0.004) +
                             30 * std::sin((x + y) * 0.02);
            const int n = static_cast<int>(noise() % (2 * noiseLevel + 1)) - noiseLevel;
            p[0] = static_cast<uint8_t>(std::clamp(v + n, 0.0, 255.0));
            p[1] = static_cast<uint8_t>(std::clamp(v * 0.8 + n + 20, 0.0, 255.0));
            p[2] = static_cast<uint8_t>(std::clamp(255 - v + n, 0.0, 255.0));
            if (channels == 4) // a soft vignette of transparency
                p[3] = static_cast<uint8_t>(
                    255 -
                    std::min(255, (std::abs(x - kWidth / 2) + std::abs(y - kHeight / 2)) / 20));
        }
    return image;
}

const RawImage& photoLike(int channels, int noiseLevel) {
    static const RawImage rgb = makePhotoLike(3, 3);
    static const RawImage rgba = makePhotoLike(4, 3);
    static const RawImage noisy = makePhotoLike(3, 12);
    if (noiseLevel > 3)
        return noisy;
    return channels == 4 ? rgba : rgb;
}

QTemporaryDir& outputDir() {
    static QTemporaryDir dir;
    return dir;
}

const char* formatName(int format) {
    static const char* names[] = {"", "bmp", "gif", "jpeg", "png", "tiff"};
    return names[format];
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Fastest of a few copies of the picture's bytes into a buffer that has
// already been touched.
double memcpySeconds(const RawImage& picture) {
    std::vector<uint8_t> target(picture.getSize(), 1);
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(target.data(), picture.getData(), picture.getSize());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        best = std::min(best, secondsSince(start));
    }
    return best;
}

// Arguments: format code, channels of the picture, noise level (3: a clean
// photograph, 12: a grainy one).
void BM_SaveFile(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    const RawImage& picture =
        photoLike(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    const QString name = outputDir().filePath(QString("render.%1").arg(formatName(format)));
    const double baseline = memcpySeconds(picture);

    double saving = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!picture.saveFile(name.toStdString(), format)) {
            state.SkipWithError("saveFile failed");
            return;
        }
        saving += secondsSince(start);
    }
    const double perSave = saving / static_cast<double>(state.iterations());
    state.counters["file_MB"] = static_cast<double>(QFileInfo(name).size()) / 1e6;
    state.counters["memcpy_ms"] = baseline * 1e3;
    state.counters["x_memcpy"] = perSave / baseline;
    state.SetLabel(std::string(formatName(format)) +
                   (picture.getChannels() == 4 ? " from RGBA" : "") +
                   (state.range(2) > 3 ? " grainy" : ""));
}
BENCHMARK(BM_SaveFile)
    ->ArgsProduct({{kFormatBmp, kFormatGif, kFormatJpeg, kFormatPng, kFormatTiff}, {3}, {3}})
    ->Args({kFormatPng, 4, 3})
    ->Args({kFormatPng, 3, 12})
    ->Args({kFormatJpeg, 3, 12})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
