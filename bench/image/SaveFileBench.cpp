// Time to save a 6000 × 4000 final render in each format, against a memcpy
// of the same bytes measured in the same run.
#include "ImageFile.h"
#include "RawImage.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Smooth shapes with a little sensor-like noise: compresses like a photograph,
// not like a flat test card.
const RawImage& photoLike() {
    static const RawImage picture = [] {
        RawImage image(kWidth, kHeight, 3, nullptr);
        std::mt19937 noise(7);
        uint8_t* p = image.getData();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x, p += 3) {
                const double v = 128 + 60 * std::sin(x * 0.003) * std::cos(y * 0.004) +
                                 30 * std::sin((x + y) * 0.02);
                const int n = static_cast<int>(noise() % 7) - 3;
                p[0] = static_cast<uint8_t>(std::clamp(v + n, 0.0, 255.0));
                p[1] = static_cast<uint8_t>(std::clamp(v * 0.8 + n + 20, 0.0, 255.0));
                p[2] = static_cast<uint8_t>(std::clamp(255 - v + n, 0.0, 255.0));
            }
        return image;
    }();
    return picture;
}

QTemporaryDir& outputDir() {
    static QTemporaryDir dir;
    return dir;
}

const char* formatName(int format) {
    static const char* names[] = {"", "bmp", "gif", "jpeg", "png", "tiff"};
    return names[format];
}

void BM_MemcpyBaseline(benchmark::State& state) {
    const RawImage& picture = photoLike();
    std::vector<uint8_t> target(picture.getSize());
    for (auto _ : state) {
        std::memcpy(target.data(), picture.getData(), picture.getSize());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SaveFile(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    const RawImage& picture = photoLike();
    const std::string name =
        outputDir().filePath(QString("render.%1").arg(formatName(format))).toStdString();
    for (auto _ : state) {
        if (!picture.saveFile(name, format)) {
            state.SkipWithError("saveFile failed");
            return;
        }
    }
    state.counters["file_MB"] =
        static_cast<double>(QFileInfo(QString::fromStdString(name)).size()) / 1e6;
    state.SetLabel(formatName(format));
}
BENCHMARK(BM_SaveFile)
    ->DenseRange(kFormatBmp, kFormatTiff)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Keeps each run's time so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_name.function_name == "BM_MemcpyBaseline") {
                baselineSeconds = run.GetAdjustedRealTime() / 1e3;
                continue;
            }
            Result& result = results[run.benchmark_name()];
            result.seconds = run.GetAdjustedRealTime() / 1e3; // reported in milliseconds
            result.label = run.report_label;
            const auto size = run.counters.find("file_MB");
            result.megabytes = size == run.counters.end() ? 0 : size->second.value;
        }
    }

    void printRatios() const {
        if (baselineSeconds <= 0)
            return;
        std::printf("\nSaving %d x %d x 3 (%.0f MB); memcpy of the same bytes: %.1f ms\n", kWidth,
                    kHeight, kWidth * kHeight * 3 / 1e6, baselineSeconds * 1e3);
        std::printf("%-6s %10s %10s %14s\n", "format", "time (s)", "file (MB)", "x memcpy");
        for (const auto& [name, result] : results)
            std::printf("%-6s %10.3f %10.1f %14.0f\n", result.label.c_str(), result.seconds,
                        result.megabytes, result.seconds / baselineSeconds);
    }

private:
    struct Result {
        double seconds = 0;
        double megabytes = 0;
        std::string label;
    };
    std::map<std::string, Result> results;
    double baselineSeconds = 0;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
