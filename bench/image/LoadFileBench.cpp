// Time to load a 24-megapixel JPEG photograph into a RawImage, against
// libjpeg-turbo's own decode of the same file to RGB in the same run
// ("x_libjpeg": the program's load over the bare decode).
#include "ImageFile.h"
#include "RawImage.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const std::string& photographFile() {
    // The static directory lives until the program exits, so the file stays on disk for every run.
    // The path lambda runs only once.
    static QTemporaryDir dir;
    static const std::string path = [] {
        RawImage image(kWidth, kHeight, 3, nullptr);
        std::mt19937 noise(7);
        uint8_t* p = image.getData();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x, p += 3) {
                const double v = 128 + 60 * std::sin(x * 0.003) * std::cos(y * 0.004) +
                                 30 * std::sin((x + y) * 0.02);
                // noise() % 7 - 3 gives a value from -3 to 3 per pixel. The same value is added to
                // all three channels.
                const int n = static_cast<int>(noise() % 7) - 3;
                p[0] = static_cast<uint8_t>(std::clamp(v + n, 0.0, 255.0));
                p[1] = static_cast<uint8_t>(std::clamp(v * 0.8 + n + 20, 0.0, 255.0));
                p[2] = static_cast<uint8_t>(std::clamp(255 - v + n, 0.0, 255.0));
            }
        const std::string name = dir.filePath("photo.jpg").toStdString();
        // No measurement is possible without the file, so the program stops here.
        if (!image.saveFile(name, kFormatJpeg))
            std::abort();
        return name;
    }();
    return path;
}

// The error manager must be the first member: libjpeg hands back only its address, which the
// handler casts to ErrorExit to reach the jump buffer.
struct ErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg-turbo's decode of the whole file, already in memory, to RGB rows
// in a buffer of its own.
bool decodeWithLibjpeg(const std::vector<unsigned char>& file,
                       std::unique_ptr<unsigned char[]>& rgb) {
    jpeg_decompress_struct info;
    ErrorExit error;
    info.err = jpeg_std_error(&error.manager);
    // Replaces libjpeg's default error_exit, which ends the process, with a jump back to the
    // setjmp below.
    error.manager.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<ErrorExit*>(c->err)->jump, 1);
    };
    // setjmp returns nonzero only when error_exit jumps here. The decompressor is then destroyed
    // and failure reported.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    // The colour space must be set after the header is read and before decompression starts.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const size_t row = size_t(info.output_width) * 3;
    // Leaves the buffer uninitialised, so the bare decode spends no time zeroing memory.
    rgb = std::make_unique_for_overwrite<unsigned char[]>(row * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW line = rgb.get() + row * info.output_scanline;
        // One row per call. output_scanline advances after each call and ends the loop at
        // output_height.
        jpeg_read_scanlines(&info, &line, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

void BM_LoadJpeg(benchmark::State& state) {
    const std::string& name = photographFile();
    QFile file(QString::fromStdString(name));
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    const std::vector<unsigned char> encoded(bytes.begin(), bytes.end());
    // Starts far above any real time, so the first decode's time becomes the minimum.
    double bare = 1e9;
    for (int i = 0; i < 5; ++i) {
        // Into new memory each time, as a load must.
        std::unique_ptr<unsigned char[]> rgb;
        const auto start = std::chrono::steady_clock::now();
        if (!decodeWithLibjpeg(encoded, rgb)) {
            state.SkipWithError("libjpeg failed");
            return;
        }
        benchmark::DoNotOptimize(rgb.get());
        bare = std::min(bare, secondsSince(start));
    }
    double best = 1e9;
    for (auto _ : state) {
        RawImage image;
        const auto start = std::chrono::steady_clock::now();
        // Each iteration loads into a new RawImage, so every load allocates its own pixels, like
        // the bare decode.
        if (!loadImageFile(image, name).ok) {
            state.SkipWithError("load failed");
            return;
        }
        benchmark::DoNotOptimize(image.getData());
        best = std::min(best, secondsSince(start));
    }
    state.counters["load_ms"] = best * 1e3;
    state.counters["libjpeg_ms"] = bare * 1e3;
    // Best load over best bare decode: 300 ms against 250 ms gives 1.20.
    state.counters["x_libjpeg"] = best / bare;
    state.SetLabel("24 MP JPEG, best of the runs");
    // The program's reporter prints its own table; this ratio is printed here.
    std::printf("load of a 24 MP JPEG: %.0f ms, libjpeg-turbo's decode %.0f ms, x_libjpeg %.2f\n",
                best * 1e3, bare * 1e3, best / bare);
}
// Exactly five loads, so "best" is the minimum of five, like the bare decode's five tries.
BENCHMARK(BM_LoadJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
