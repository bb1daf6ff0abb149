// Render times of the renderer against bare GL work on the same context
// backend: a preview against one draw of the mesh plus a read-back of the
// same window area, a final render against the same draw repeated for every
// tile and pass. Run with scripts/bench; the ratios are printed at the end.
#include "FakeContent.h"
#include "Gl.h"
#include "GlContext.h"
#include "Renderer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using render::gl::Contexts;

constexpr int kPreviewWidth = 1000;
constexpr int kPreviewHeight = 750;
constexpr int kFinalWidth = 6000;
constexpr int kFinalHeight = 4000;
constexpr int kStacks = 100;
constexpr int kSlices = 100; // 2 x 100 x 100 = 20 000 triangles
constexpr double kCameraDistance = 4.0;

// One fake API shared by every Renderer built in this file.
fake::Api api;

// A unit sphere standing on the ground, in content coordinates (z up).
fake::Instance* sphere() {
    std::vector<double> vertices;
    // kStacks + 1 rings of kSlices vertices, from the top pole to the bottom one; the pole rings
    // repeat one point. z = 1 + cos(theta) runs from 2 down to 0, so the sphere rests on z = 0.
    for (int i = 0; i <= kStacks; ++i) {
        const double theta = M_PI * i / kStacks;
        for (int j = 0; j < kSlices; ++j) {
            const double phi = 2 * M_PI * j / kSlices;
            vertices.insert(vertices.end(), {std::sin(theta) * std::cos(phi),
                                             std::sin(theta) * std::sin(phi), 1 + std::cos(theta)});
        }
    }
    std::vector<int> triangles;
    for (int i = 0; i < kStacks; ++i)
        for (int j = 0; j < kSlices; ++j) {
            // The modulo joins the last slice back to the first, closing each ring.
            const int a = i * kSlices + j, b = i * kSlices + (j + 1) % kSlices;
            const int c = a + kSlices, d = b + kSlices;
            // Two triangles per quad, giving 100 × 100 × 2 = 20 000 triangles.
            triangles.insert(triangles.end(), {a, c, b, b, c, d});
        }
    auto* item = new fake::Instance(vertices, triangles);
    item->pictureWidth = item->pictureHeight = 512;
    return item;
}

// The sphere's triangles in drawing coordinates, for the bare draws.
std::vector<double> drawingTriangles(const fake::Instance& item) {
    std::unique_ptr<VELapi::GeometryMesh> mesh(
        const_cast<fake::Instance&>(item).geometryMesh(0, nullptr));
    std::vector<double> out;
    const double* v = mesh->vertices();
    for (int f = 0; f < mesh->faceCount(); ++f)
        for (int k = 0; k < 3; ++k) {
            const int i = mesh->faces()[f * 6 + k];
            // Content (x, y, z) becomes drawing (-x, z, y): content z-up turns into GL y-up, with
            // x mirrored.
            out.insert(out.end(), {-v[i * 3], v[i * 3 + 2], v[i * 3 + 1]});
        }
    return out;
}

void previewParameters(Renderer& r, Renderer::RENDER_TYPE type) {
    char order[] = "xyz";
    r.setPreviewObjectViewingParameters(0, 0, 0, order, 0, 0, 0, 1, true, 0.2, 0.3, 0.2, 35, 0, 1,
                                        kCameraDistance, 0, 1, 0, 0, 1, 0, 1.0, 100.0,
                                        kPreviewHeight, kPreviewWidth, false, type);
}

void finalParameters(Renderer& r, Renderer::RENDER_QUALITY quality) {
    char order[] = "xyz";
    r.setFinalObjectViewingParameters(0, 0, 0, order, 0, 0, 0, 1, true, 0.2, 0.3, 0.2, 35, 0, 1,
                                      kCameraDistance, 0, 1, 0, 0, 1, 0, 1.0, 100.0, kPreviewHeight,
                                      kPreviewWidth, kFinalHeight, kFinalWidth, false,
                                      Renderer::RENDER_OBJECT);
    // Quality is set after the viewing parameters for each final render.
    r.setRenderQuality(quality);
}

// The floor's GL work: the camera of the renders and one textured draw of every triangle.
class BareDraw {
public:
    BareDraw(int width, int height, const std::vector<double>& triangles) : triangles(triangles) {
        window = Contexts::instance().createWindow(
            "bench", width, height, render::gl::kModeDouble | render::gl::kModeStencil);
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // 35π/360 is half of 35 degrees in radians, so tan(17.5°) ≈ 0.315 is the half-height at
        // the near plane. The half-width scales by the aspect: 0.315 × 1000/750 ≈ 0.42.
        const double top = std::tan(35 * M_PI / 360);
        glFrustum(-top * width / height, top * width / height, -top, top, 1.0, 100.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // The sphere's centre lies at drawing y = 1 after the mapping above. Shifting down by 1
        // and back by kCameraDistance puts it on the view axis, 4 units away.
        glTranslated(0, -1, -kCameraDistance);
        glEnable(GL_DEPTH_TEST);
        // A uniform 512 × 512 texture, the same size as the sphere's picture.
        std::vector<unsigned char> texels(512 * 512 * 4, 200);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 512, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     texels.data());
        // GL_DECAL makes the texture colour replace the fragment colour.
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLfloat(GL_DECAL));
    }
    // Destroys this benchmark's window and releases the context, so the next benchmark creates a
    // fresh one.
    ~BareDraw() {
        Contexts::instance().destroyWindow(window);
        Contexts::instance().release();
    }
    void draw() const {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        glBegin(GL_TRIANGLES);
        for (size_t i = 0; i < triangles.size(); i += 3) {
            // Every vertex uses texture coordinate (0, 0), so texturing is enabled but samples a
            // single texel.
            glTexCoord2d(0.0, 0.0);
            glVertex3d(triangles[i], triangles[i + 1], triangles[i + 2]);
        }
        glEnd();
        glDisable(GL_TEXTURE_2D);
    }

private:
    // A reference, not a copy: the vector passed to the constructor must outlive this object. That
    // holds for the static item's triangles and for a local quad in the same scope.
    const std::vector<double>& triangles;
    int window = 0;
    GLuint texture = 0;
};

struct Item {
    std::unique_ptr<fake::Instance> instance{sphere()};
    // Members initialise in declaration order, so instance exists before drawingTriangles reads
    // it.
    std::vector<double> triangles = drawingTriangles(*instance);
};

Item& item() {
    static Item shared;
    return shared;
}

void BM_FloorPreview(benchmark::State& state) {
    BareDraw bare(kPreviewWidth, kPreviewHeight, item().triangles);
    // The area a preview reads back: the sphere's half-resolution picture.
    std::vector<unsigned char> pixels(size_t(kPreviewWidth) * kPreviewHeight * 4);
    // Side of the square read back each iteration, 300 for the registered argument.
    const int side = int(state.range(0));
    for (auto _ : state) {
        bare.draw();
        // glFinish waits for the draw to complete, so its GPU time falls inside this iteration and
        // not the next.
        glFinish();
        glReadPixels(0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        benchmark::DoNotOptimize(pixels[0]);
    }
}

void BM_Preview3DPlus(benchmark::State& state) {
    Renderer r(&api);
    r.initializeRenderState(item().instance.get(), 0, 0, 0, kPreviewWidth, kPreviewHeight,
                            Renderer::RENDER_OBJECT);
    previewParameters(r, Renderer::RENDER_OBJECT);
    int width = 0, height = 0;
    for (auto _ : state) {
        int x = 0, y = 0, coveredWidth = 0, coveredHeight = 0;
        // The returned buffer is freed at once with delete[], so allocation and release stay
        // inside the timed loop.
        delete[] r.RenderOffScreenPreview(x, y, width, height, coveredWidth, coveredHeight, true);
    }
    // Reports the buffer width from the last preview rendered.
    state.counters["buffer_side"] = width;
}

void BM_PreviewImageSet(benchmark::State& state) {
    std::unique_ptr<fake::Instance> picture(fake::uprightPicture(1024, 2048));
    Renderer r(&api);
    r.initializeRenderState(picture.get(), 0, 0, 0, kPreviewWidth, kPreviewHeight,
                            Renderer::RENDER_OBJECT);
    previewParameters(r, Renderer::RENDER_OBJECT);
    for (auto _ : state) {
        int x = 0, y = 0, width = 0, height = 0, coveredWidth = 0, coveredHeight = 0;
        delete[] r.RenderOffScreenPreview(x, y, width, height, coveredWidth, coveredHeight, true);
    }
}

void BM_FloorImageSetPreview(benchmark::State& state) {
    // One draw of the picture's two triangles plus a read-back of its window area.
    const std::vector<double> quad = {1, 0, 0, -1, 0, 0, -1, 2, 0, 1, 0, 0, -1, 2, 0, 1, 2, 0};
    BareDraw bare(kPreviewWidth, kPreviewHeight, quad);
    std::vector<unsigned char> pixels(size_t(kPreviewWidth) * kPreviewHeight * 4);
    for (auto _ : state) {
        bare.draw();
        glFinish();
        glReadPixels(0, 0, 160, 320, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        benchmark::DoNotOptimize(pixels[0]);
    }
}

// Tiles of the whole 6000 x 4000 image.
int finalTiles() {
    Renderer::TileRender tiles;
    // (size + tile) / tile rounds up and adds one more tile when the size is an exact multiple. A
    // 1000-wide tile gives (6000 + 1000) / 1000 = 7 columns.
    return ((kFinalWidth + tiles.getTileWidth()) / tiles.getTileWidth()) *
           ((kFinalHeight + tiles.getTileHeight()) / tiles.getTileHeight());
}

int passesFor(Renderer::RENDER_QUALITY quality) {
    // QUALITY_8 counts as 8 passes, and any other value as its own integer value.
    return quality == Renderer::QUALITY_8 ? 8 : int(quality);
}

void BM_Final3DPlus(benchmark::State& state) {
    const auto quality = Renderer::RENDER_QUALITY(state.range(0));
    Renderer r(&api);
    for (auto _ : state) {
        // Render state is set up inside the loop, so each final render includes its own
        // initialisation.
        r.initializeRenderState(item().instance.get(), 0, 0, 0, kPreviewWidth, kPreviewHeight,
                                Renderer::RENDER_OBJECT);
        finalParameters(r, quality);
        int x = -1, y = -1, width = 0, height = 0;
        delete[] r.RenderOffScreen(x, y, width, height);
    }
}

void BM_FloorFinal(benchmark::State& state) {
    const auto quality = Renderer::RENDER_QUALITY(state.range(0));
    Renderer::TileRender tiles;
    BareDraw bare(tiles.getTileWidth(), tiles.getTileHeight() + 1, item().triangles);
    // A colour and an alpha pass, each drawing the mesh once per jitter pass.
    const int draws = 2 * finalTiles() * passesFor(quality);
    for (auto _ : state) {
        for (int i = 0; i < draws; ++i)
            bare.draw();
        // A single glFinish after all the draws makes the measured time include their completion.
        glFinish();
    }
}

BENCHMARK(BM_FloorPreview)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Preview3DPlus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorImageSetPreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewImageSet)->Unit(benchmark::kMillisecond);
// Final renders take seconds: a few single runs each, the fastest counts
// (the machine is shared, and a slow run says more about the neighbours).
BENCHMARK(BM_FloorFinal)
    ->Arg(Renderer::QUALITY_1)
    ->Arg(Renderer::QUALITY_8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
// One render per run, repeated three times. The reporter keeps the fastest of the three.
BENCHMARK(BM_Final3DPlus)
    ->Arg(Renderer::QUALITY_1)
    ->Arg(Renderer::QUALITY_8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

// Keeps each benchmark's fastest time per iteration so that ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> milliseconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                // str() includes the argument and the run settings, such as "BM_FloorPreview/300"
                // or "BM_Final3DPlus/1/iterations:1/repeats:3". Each argument therefore gets its
                // own entry, and main must use these exact names.
                const std::string name = run.run_name.str();
                const auto found = milliseconds.find(name);
                // Keeps the fastest repetition, which is the figure that counts for the slow final
                // renders.
                if (found == milliseconds.end() || run.GetAdjustedRealTime() < found->second)
                    milliseconds[name] = run.GetAdjustedRealTime();
            }
    }
    void ratio(const std::string& name, const std::string& floor, const char* aim) {
        const auto a = milliseconds.find(name), b = milliseconds.find(floor);
        // Prints nothing when either benchmark is missing, for example when filtered out, or when
        // the floor time is not positive.
        if (a == milliseconds.end() || b == milliseconds.end() || b->second <= 0)
            return;
        std::printf("%-28s %9.1f ms / floor %-26s %9.1f ms = %5.2f  (aim %s)\n", name.c_str(),
                    a->second, floor.c_str(), b->second, a->second / b->second, aim);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Printed first, so the ratios below can be read against the GL backend in use.
    std::printf("GL backend: %s\n", Contexts::instance().backendName());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("BM_Preview3DPlus", "BM_FloorPreview/300", "<= 2, under 50 ms");
    reporter.ratio("BM_PreviewImageSet", "BM_FloorImageSetPreview", "<= 2");
    reporter.ratio("BM_Final3DPlus/1/iterations:1/repeats:3",
                   "BM_FloorFinal/1/iterations:1/repeats:3", "<= 1.5");
    reporter.ratio("BM_Final3DPlus/7/iterations:1/repeats:3",
                   "BM_FloorFinal/7/iterations:1/repeats:3", "<= 1.5");
    benchmark::Shutdown();
    return 0;
}
