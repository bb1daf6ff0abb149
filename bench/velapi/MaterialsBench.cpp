// Loading a model of 50 materials against the same model with one material:
// the materials share one vertex list, so time and memory should hardly grow.
#include "MaterialsBench.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "../image/BenchMemory.h"
#include "ContentData.h"
#include "ContentFile.h"

namespace {

// Both models get these same counts, so only the material split differs between them.
constexpr int kVertices = 19615; // a house model as users bring them
constexpr int kTriangles = 32000;

// The same geometry with its triangles dealt out to `materials` swatches.
std::string writeModel(const QTemporaryDir& folder, int materials) {
    vel::ContentData data;
    data.kind = vel::ContentKind::k3DPlus;
    data.name = "House";
    data.realHeight = 240;
    for (int m = 0; m < materials; ++m) {
        unsigned char rgba[16];
        for (int p = 0; p < 4; ++p) {
            // Colours stay within a byte for m up to 49 (red 40 to 236, blue 200 down to 53), so
            // each of the 50 swatches differs.
            rgba[p * 4] = static_cast<unsigned char>(40 + 4 * m);
            rgba[p * 4 + 1] = 120;
            rgba[p * 4 + 2] = static_cast<unsigned char>(200 - 3 * m);
            rgba[p * 4 + 3] = 255;
        }
        vel::EncodedPicture picture;
        picture.bytes = vel::encodePng(rgba, 2, 2, false);
        picture.hasAlpha = false;
        data.pictures.push_back(picture);
    }
    // Fixed seed, and no draws in the picture loop, so the one- and fifty-material files get
    // identical vertices and triangles; only trianglePicture differs.
    std::mt19937 random{7};
    std::uniform_real_distribution<double> coordinate(0.0, 240.0);
    std::uniform_int_distribution<int> vertex(0, kVertices - 1);
    for (int v = 0; v < kVertices; ++v) {
        data.mesh.vertices.insert(data.mesh.vertices.end(),
                                  {coordinate(random), coordinate(random), coordinate(random)});
        data.mesh.texCoords.insert(data.mesh.texCoords.end(), {0.5, 0.5});
        data.mesh.colours.insert(data.mesh.colours.end(), {200, 200, 200});
    }
    for (int t = 0; t < kTriangles; ++t) {
        data.mesh.triangles.insert(data.mesh.triangles.end(),
                                   {vertex(random), vertex(random), vertex(random)});
        // With 50 materials triangle 49 gets material 49 and triangle 50 wraps to 0, 640 triangles
        // each; with 1 material all get 0.
        data.mesh.trianglePicture.push_back(t % materials);
    }
    // Names differ by material count (house1.vel, house50.vel), so both files share one folder.
    const std::string path =
        folder.filePath("house" + QString::number(materials) + ".vel").toStdString();
    std::string error;
    if (!vel::writeContentFile(data, path, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    return path;
}

// Members initialise in declaration order: folder must come first because both writeModel calls
// put their files in it.
struct Models {
    QTemporaryDir folder;
    std::string one = writeModel(folder, 1);
    std::string fifty = writeModel(folder, 50);
};

// Built on the first call, inside the first of these benchmarks but before its timed loop; the
// files live until the static is destroyed at exit.
Models& models() {
    static Models m;
    return m;
}

// name must match the keys printMaterialsRatios looks up, or its heap line reads 0 and is skipped.
void load(benchmark::State& state, const std::string& path, const char* name) {
    std::string error;
    // The peak memory of one load, measured outside the timed loop.
    const PeakMemory peak = measurePeakMemory([&] {
        auto data = vel::readContentFile(path, error);
        if (!data)
            std::abort();
    });
    // Kept by name for printMaterialsRatios after all benchmarks end; the counter below only shows
    // in this run's report.
    materialsMemory()[name] = double(peak.heapBytes);
    // Bytes to MB by 1 << 20 = 1 048 576.
    state.counters["peak_heap_MB"] = double(peak.heapBytes) / (1 << 20);
    for (auto _ : state) {
        // The timed loop does not check the result; a failed read would have aborted already in
        // the measured load above.
        auto data = vel::readContentFile(path, error);
        benchmark::DoNotOptimize(data.get());
    }
}

void BM_LoadModelOneMaterial(benchmark::State& state) {
    load(state, models().one, "BM_LoadModelOneMaterial");
}

void BM_LoadModelFiftyMaterials(benchmark::State& state) {
    load(state, models().fifty, "BM_LoadModelFiftyMaterials");
}

BENCHMARK(BM_LoadModelOneMaterial)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadModelFiftyMaterials)->Unit(benchmark::kMillisecond);

} // namespace

std::map<std::string, double>& materialsMemory() {
    static std::map<std::string, double> peaks;
    return peaks;
}

// seconds holds per-iteration times keyed by benchmark name; nothing is printed unless both ran
// and the one-material time is positive, which avoids dividing by zero.
void printMaterialsRatios(const std::map<std::string, double>& seconds) {
    const auto one = seconds.find("BM_LoadModelOneMaterial");
    const auto fifty = seconds.find("BM_LoadModelFiftyMaterials");
    if (one == seconds.end() || fifty == seconds.end() || one->second <= 0)
        return;
    // For example 1.1 ms against 1.0 ms prints 1.100.
    std::printf("50 materials / 1 material, load time: %.3f\n", fifty->second / one->second);
    // operator[] yields 0 for a benchmark that did not run, and the heapOne check then drops the
    // memory line.
    const double heapOne = materialsMemory()["BM_LoadModelOneMaterial"];
    const double heapFifty = materialsMemory()["BM_LoadModelFiftyMaterials"];
    if (heapOne > 0)
        std::printf("50 materials / 1 material, peak heap: %.3f (%.1f MB against %.1f MB)\n",
                    heapFifty / heapOne, heapFifty / (1 << 20), heapOne / (1 << 20));
    // Printed whenever both times exist, even if the memory line was skipped.
    std::printf("aim: both at most 1.2\n");
}
