// Speed and peak memory of the picture operations on a 6000 × 4000 picture,
// against a memcpy and (when it is installed) the library resize with cubic
// interpolation on the same picture, all measured in the same run.
#include "BenchMemory.h"
#include "RawImage.h"

#include <benchmark/benchmark.h>

#ifdef PHOTOLOOM_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
// 6000 × 4000 / 1e6 = 24 megapixels, the source size used for every rate regardless of the output
// size.
constexpr double kSourceMegapixels = kWidth * kHeight / 1e6;

// A smooth picture with a little noise; the operations' speed does not
// depend on the content, only on its size.
const RawImage& picture(int channels) {
    // Holds one picture per channel count, built on first request. std::map nodes do not move, so
    // references returned earlier stay valid after later emplaces.
    static std::map<int, RawImage> pictures;
    auto found = pictures.find(channels);
    if (found != pictures.end())
        return found->second;
    RawImage image(kWidth, kHeight, channels, nullptr);
    // One row of wave values per x and channel, computed once and shared by every row. Each row
    // scales it by a cosine of y.
    std::vector<double> across(static_cast<size_t>(kWidth) * channels);
    for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < channels; ++c)
            across[static_cast<size_t>(x) * channels + c] = std::sin(x * 0.002 + c);
    uint8_t* p = image.getData();
    uint32_t noise = 1;
    for (int y = 0; y < kHeight; ++y) {
        const double down = 90 * std::cos(y * 0.003);
        for (double wave : across) {
            // A linear congruential step. Its top three bits (noise >> 29) add 0 to 7. With |wave|
            // ≤ 1 and |down| ≤ 90, each byte stays within 38 to 225, which fits uint8_t.
            noise = noise * 1664525u + 1013904223u;
            *p++ = static_cast<uint8_t>(128 + wave * down + (noise >> 29));
        }
    }
    // The freshly built image is moved into the map, and the returned reference points at the
    // map's copy.
    return pictures.emplace(channels, std::move(image)).first->second;
}

const char* channelName(int channels) {
    // Any count other than 3 or 4 is labelled grey.
    return channels == 4 ? "RGBA" : channels == 3 ? "RGB" : "grey";
}

// One measured operation; `baseline` names the comparison library's run of
// the same work, if there is one.
struct Operation {
    std::string name;
    std::string baseline;
    uint64_t outputBytes = 0;
    std::function<void()> run;
};

std::deque<Operation>& operations() {
    static std::deque<Operation> list; // stable addresses: benchmarks keep references
    return list;
}

void addOperation(Operation operation) {
    // The lambda captures the deque element by reference, and the benchmark name points at
    // added.name's buffer. Both rely on the element never moving.
    Operation& added = operations().emplace_back(std::move(operation));
    benchmark::RegisterBenchmark(added.name.c_str(),
                                 [&added](benchmark::State& state) {
                                     for (auto _ : state)
                                         added.run();
                                     // kIsRate divides the total by elapsed time: 24e6 source
                                     // pixels per iteration, divided by seconds.
                                     state.counters["source_MP/s"] = benchmark::Counter(
                                         kSourceMegapixels * 1e6 * state.iterations(),
                                         benchmark::Counter::kIsRate);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1.0);
}

// The memcpy baseline: the bytes of the RGBA picture into a ready buffer.
void BM_MemcpyBaseline(benchmark::State& state) {
    const RawImage& source = picture(4);
    std::vector<uint8_t> target(source.getSize());
    for (auto _ : state) {
        std::memcpy(target.data(), source.getData(), source.getSize());
        // Without these calls the compiler could drop the copy, since target is never read.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(source.getSize()) * state.iterations());
}

void registerOperations() {
    for (int channels : {3, 4}) {
        for (double factor : {0.5, 2.0}) {
            // std::to_string(0.5) gives "0.500000", and the first three characters give "0.5". For
            // 2.0 the result is "2.0", so names read like "scale 0.5 RGB".
            const std::string what =
                std::to_string(factor).substr(0, 3) + " " + channelName(channels);
            // Output size in bytes: for 0.5 on RGB, 3000 × 2000 × 3 = 18 000 000.
            const uint64_t out = static_cast<uint64_t>(kWidth * factor) *
                                 static_cast<uint64_t>(kHeight * factor) * channels;
            // The baseline name equals the name of the cv::resize operation registered just below.
            // When OpenCV is absent, the lookup finds no time and the summary shows "-".
            addOperation({"scale " + what, "cv::resize cubic " + what, out, [channels, factor] {
                              auto result = picture(channels).scale(factor);
                              benchmark::DoNotOptimize(result->getData());
                          }});
#ifdef PHOTOLOOM_HAVE_OPENCV
            addOperation({"cv::resize cubic " + what, "", out, [channels, factor] {
                              const RawImage& source = picture(channels);
                              // This cv::Mat wraps the picture's bytes without copying them: rows
                              // are the height and columns the width. Mat takes a non-const
                              // pointer, hence the cast.
                              const cv::Mat in(kHeight, kWidth, CV_8UC(channels),
                                               const_cast<uint8_t*>(source.getData()));
                              cv::Mat result;
                              // An empty cv::Size tells resize to derive the output size from the
                              // two factors.
                              cv::resize(in, result, cv::Size(), factor, factor, cv::INTER_CUBIC);
                              benchmark::DoNotOptimize(result.data);
                          }});
#endif
        }
    }
    const uint64_t rgb = static_cast<uint64_t>(kWidth) * kHeight * 3;
    const uint64_t rgba = static_cast<uint64_t>(kWidth) * kHeight * 4;
    // Halving both sides leaves a quarter of the bytes: 18 000 000 for the RGB source.
    addOperation({"reduce 0.5 RGB", "", rgb / 4, [] {
                      auto result = picture(3).reduce(0.5);
                      benchmark::DoNotOptimize(result->getData());
                  }});
    addOperation({"adjustHSV RGB", "", rgb, [] {
                      auto result = picture(3).adjustHSV(25.0, 0.1, -0.05);
                      benchmark::DoNotOptimize(result->getData());
                  }});
    addOperation({"scaleAlpha RGBA", "", rgba, [] {
                      auto result = picture(4).scaleAlpha(0.5);
                      benchmark::DoNotOptimize(result->getData());
                  }});
}

// Keeps each run's time so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                seconds_[run.run_name.function_name] = run.GetAdjustedRealTime() / 1e3;
    }

    double seconds(const std::string& name) const {
        const auto found = seconds_.find(name);
        // Returns 0 for a name never run, for example a filtered-out benchmark or cv::resize
        // without OpenCV. Callers treat 0 as absent.
        return found == seconds_.end() ? 0.0 : found->second;
    }

private:
    std::map<std::string, double> seconds_;
};

void printSummary(const RatioReporter& reporter) {
    const double memcpySeconds = reporter.seconds("BM_MemcpyBaseline");
    const double memcpyBytesPerSecond =
        memcpySeconds > 0 ? static_cast<double>(picture(4).getSize()) / memcpySeconds : 0.0;
    std::printf("\nPicture %d x %d (%.0f MP). memcpy: %.2f GB/s; \"x memcpy\" = time / time to "
                "memcpy the result's bytes at that rate.\n",
                kWidth, kHeight, kSourceMegapixels, memcpyBytesPerSecond / 1e9);
#ifndef PHOTOLOOM_HAVE_OPENCV
    std::printf("OpenCV not found: the comparison with cv::resize is skipped.\n");
#endif
    std::printf("Peak memory: heap = most bytes held through operator new during one call "
                "(our code only); RSS = rise of VmHWM over VmRSS (everything).\n\n");
    std::printf("%-26s %9s %12s %10s %14s %11s %10s\n", "operation", "time ms", "source MP/s",
                "x memcpy", "vs cv::resize", "heap MB", "RSS MB");
    for (const Operation& operation : operations()) {
        const double seconds = reporter.seconds(operation.name);
        // Skips operations that were filtered out of the run, so that no memory measurement is
        // taken for them.
        if (seconds <= 0)
            continue;
        // Runs the operation once more, outside the timed loop, to measure its peak memory.
        const PeakMemory peak = measurePeakMemory(operation.run);
        const double memcpyRatio =
            memcpyBytesPerSecond > 0
                ? seconds / (static_cast<double>(operation.outputBytes) / memcpyBytesPerSecond)
                : 0.0;
        const double baseline =
            operation.baseline.empty() ? 0.0 : reporter.seconds(operation.baseline);
        char versus[32] = "-";
        if (baseline > 0)
            std::snprintf(versus, sizeof versus, "%.2fx faster", baseline / seconds);
        std::printf("%-26s %9.1f %12.1f %10.1f %14s %11.1f %10.1f\n", operation.name.c_str(),
                    seconds * 1e3, kSourceMegapixels / seconds, memcpyRatio, versus,
                    peak.heapBytes / 1e6, peak.rssBytes / 1e6);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RegisterBenchmark("BM_MemcpyBaseline", BM_MemcpyBaseline)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    registerOperations();
    for (int channels : {3, 4})
        picture(channels); // made before any timing starts
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow RunSpecifiedBenchmarks, because every figure comes from the times the reporter
    // collected.
    printSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
