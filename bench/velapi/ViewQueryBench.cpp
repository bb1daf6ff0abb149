/*
 * Times what the renderer asks of a loaded image-set item for one camera direction, against plain
 * Qt decoding of one of its PNG pictures. A lazily built static Fixture writes a content file of
 * 36 views, each a 1024 x 1024 picture, loads it into a VELapi instance and makes one camera
 * vector per view. viewQuery fetches the geometry mesh, texture mesh and full-size alpha and
 * colour, then frees all of them. It is run cold, with decoded pictures dropped before each query,
 * and cached. RatioReporter keeps per-iteration times so main can print the query/decode ratios
 * and the materials benchmark's ratios from the same run.
 */
#include <benchmark/benchmark.h>

#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Api.h"
#include "ContentData.h"
#include "ContentFile.h"
#include "MaterialsBench.h"
#include "PictureStore.h"
#include "velapi/VELapi.h"

namespace {

// 12 azimuths in 30-degree steps (0 to 330) by 3 elevations (0, 30, 60) give 36 pictures and
// views.
constexpr int kSide = 1024;
constexpr int kAzimuths = 12;
constexpr int kElevations = 3;

// A photograph-like cutout: smooth shading with fine noise (so PNG cannot
// shrink it to nothing) inside an antialiased oval.
std::vector<unsigned char> picture(int seed) {
    std::mt19937 random{unsigned(seed)};
    std::uniform_int_distribution<int> grain(-12, 12);
    std::vector<unsigned char> rgba(std::size_t(kSide) * kSide * 4);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            unsigned char* p = &rgba[(std::size_t(y) * kSide + x) * 4];
            // The x radius is 0.3 of the side and the y radius 0.48, so the oval stands taller
            // than wide and r = 1 on its edge.
            const double dx = (x - kSide / 2.0) / (kSide * 0.3),
                         dy = (y - kSide / 2.0) / (kSide * 0.48);
            const double r = std::sqrt(dx * dx + dy * dy);
            p[0] = static_cast<unsigned char>(
                std::clamp(120 + int(80 * std::sin(x * 0.01 + seed)) + grain(random), 0, 255));
            p[1] = static_cast<unsigned char>(
                std::clamp(100 + int(60 * std::cos(y * 0.013)) + grain(random), 0, 255));
            p[2] = static_cast<unsigned char>(std::clamp(90 + seed * 3 + grain(random), 0, 255));
            // Alpha is (1 - r) x 307.2 clamped: 255 inside r of about 0.17, 153 at r = 0.5, 0 from
            // the edge outwards, a soft edge rather than a hard cut.
            p[3] = static_cast<unsigned char>(std::clamp(int((1.0 - r) * kSide * 0.3), 0, 255));
        }
    return rgba;
}

struct Fixture {
    QTemporaryDir folder;
    std::string path;
    std::vector<unsigned char> onePng;
    std::unique_ptr<VELapi> api;
    VELapi::Instance* instance = nullptr;
    std::vector<VELapi::Vector*> views;

    Fixture() {
        vel::ContentData data;
        data.kind = vel::ContentKind::k3D;
        data.name = "Bench item";
        data.realHeight = 40;
        for (int e = 0; e < kElevations; ++e)
            for (int a = 0; a < kAzimuths; ++a) {
                const auto rgba = picture(e * kAzimuths + a);
                vel::EncodedPicture encoded;
                encoded.bytes = vel::encodePng(rgba.data(), kSide, kSide, true);
                // Keeps the first picture's exact encoded bytes, so BM_DecodeOnePngWithQt decodes
                // what the content file holds.
                if (onePng.empty())
                    onePng = encoded.bytes;
                data.pictures.push_back(std::move(encoded));
                vel::ViewInfo view;
                view.azimuth = 30.0 * a;
                view.elevation = 30.0 * e;
                // Index of the picture just pushed, pairing each view with its own picture.
                view.picture = int(data.pictures.size()) - 1;
                // The foot sits at the bottom centre; 40 / 1024 inches per pixel makes the full
                // picture height match realHeight 40.
                view.footX = kSide / 2.0;
                view.footY = kSide;
                view.inchesPerPixel = 40.0 / kSide;
                data.views.push_back(view);
            }
        path = folder.filePath("bench.vel").toStdString();
        std::string error;
        if (!vel::writeContentFile(data, path, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        api.reset(vel::makeApi());
        // A null or wrongly typed object makes the cast null, which aborts below.
        instance = dynamic_cast<VELapi::Instance*>(api->createObject(VELapi::kInstance));
        if (!instance || !instance->loadContent(path.c_str()))
            std::abort();
        for (int e = 0; e < kElevations; ++e)
            for (int a = 0; a < kAzimuths; ++a) {
                auto* v = dynamic_cast<VELapi::Vector*>(api->createObject(VELapi::kVector));
                // The same angles as the views written above, so each vector matches one picture;
                // a = 0, e = 0 gives (0, -300, 0), and a = 3 gives about (-300, 0, 0).
                const double az = 30.0 * a * M_PI / 180, el = 30.0 * e * M_PI / 180;
                v->set(-std::sin(az) * std::cos(el) * 300, -std::cos(az) * std::cos(el) * 300,
                       std::sin(el) * 300);
                views.push_back(v);
            }
    }
};

// Built on first use, before the first benchmark's timed loop, and shared by all three benchmarks.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// What the renderer asks for an image-set item: meshes, then the picture's
// alpha and colour at full size.
void viewQuery(VELapi::Instance& instance, const VELapi::Vector* view) {
    VELapi::GeometryMesh* geometry = instance.geometryMesh(0, view);
    int count = 0;
    VELapi::Image** images = nullptr;
    VELapi::TextureMesh* texture = nullptr;
    // Fills count, images and texture; every query must succeed, or the benchmark aborts.
    if (!instance.textureMesh(view, count, images, texture))
        std::abort();
    unsigned char* alpha = nullptr;
    unsigned char* colour = nullptr;
    int aw = 0, ah = 0, cw = 0, ch = 0;
    if (!images[0]->getImage(alpha, 1, VELapi::kChannelAlpha, 1, aw, ah) ||
        !images[0]->getImage(colour, 1, VELapi::kChannelColour, 1, cw, ch))
        std::abort();
    // Reading one byte from each block keeps the image fetches from being optimised away.
    benchmark::DoNotOptimize(alpha[aw * ah / 2] + colour[cw * ch]);
    // Every block, the image array and both meshes are released each time, so repeated iterations
    // do not build up memory.
    VELapi::freeBlock(alpha);
    VELapi::freeBlock(colour);
    VELapi::freeImageArray(images, count);
    texture->destroy(1);
    geometry->destroy(1);
}

void BM_DecodeOnePngWithQt(benchmark::State& state) {
    const auto& png = fixture().onePng;
    for (auto _ : state) {
        QImage image;
        image.loadFromData(png.data(), int(png.size()), "PNG");
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_ViewQueryCold(benchmark::State& state) {
    Fixture& f = fixture();
    std::size_t i = 0;
    for (auto _ : state) {
        // Dropping the decoded pictures is left out of the timing, so each timed query pays for
        // decoding its picture again.
        state.PauseTiming();
        vel::dropAllDecodedPictures();
        state.ResumeTiming();
        // Cycles through all 36 views in turn.
        viewQuery(*f.instance, f.views[i++ % f.views.size()]);
    }
}

void BM_ViewQueryCached(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto* view : f.views)
        viewQuery(*f.instance, view); // every view decoded once
    std::size_t i = 0;
    for (auto _ : state)
        viewQuery(*f.instance, f.views[i++ % f.views.size()]);
}

BENCHMARK(BM_DecodeOnePngWithQt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewQueryCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewQueryCached)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration so that ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto decode = reporter.seconds.find("BM_DecodeOnePngWithQt");
    // The decode time must be positive to divide by it; for example 0.02 ms cached against 0.8 ms
    // gives 0.025 (2.5%).
    if (decode != reporter.seconds.end() && decode->second > 0) {
        for (const char* name : {"BM_ViewQueryCold", "BM_ViewQueryCached"}) {
            const auto found = reporter.seconds.find(name);
            if (found != reporter.seconds.end())
                std::printf("%s / one PNG decode: %.3f (%.1f%%)\n", name,
                            found->second / decode->second, 100.0 * found->second / decode->second);
        }
        std::printf("aim: cached queries under 5%% of a decode\n");
    }
    // The materials ratios are printed whether or not the decode benchmark ran.
    printMaterialsRatios(reporter.seconds);
    benchmark::Shutdown();
    return 0;
}
