// Rendering with a real GL context, in whichever backend PHOTOLOOM_GL selects.
// The program links Qt Gui and libGLU and runs a QGuiApplication, as the
// photoloom process does.
#include "FakeContent.h"
#include "Gl.h"
#include "GlContext.h"
#include "RendererAccess.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <dlfcn.h>

// Last: Xlib's macros (Status, None, ...) would clash with the headers above.
#include <GL/glx.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using render::gl::Contexts;

namespace {

fake::Api api;
std::string expectedBackend; // from --expect-backend=NAME

constexpr int kWidth = 200;
constexpr int kHeight = 150;
constexpr unsigned kTileMode = render::gl::kModeDouble | render::gl::kModeAccum |
                               render::gl::kModeAlpha | render::gl::kModeStencil;

// Camera at (0, 0, 10) looking at the origin, 35 degrees, near 1, far 100.
void preview(Renderer& r) {
    char order[] = "xyz";
    r.setPreviewObjectViewingParameters(0, 0, 0, order, 0, 0, 0, 1, true, 0.2, 0, 0, 35, 0, 0, 10,
                                        0, 0, 0, 0, 1, 0, 1.0, 100.0, kHeight, kWidth, false,
                                        Renderer::RENDER_OBJECT);
}

void finalView(Renderer& r, double zNear, double zFar) {
    char order[] = "xyz";
    r.setFinalObjectViewingParameters(0, 0, 0, order, 0, 0, 0, 1, true, 0.2, 0, 0, 35, 0, 0, 10, 0,
                                      0, 0, 0, 1, 0, zNear, zFar, kHeight, kWidth, kHeight, kWidth,
                                      false, Renderer::RENDER_OBJECT);
}

// A quad larger than the view whose colour runs smoothly in x (red) and y (green).
void drawGradient() {
    glBegin(GL_QUADS);
    glColor3f(0, 0, 0);
    glVertex3d(-10, -10, 0);
    glColor3f(1, 0, 0);
    glVertex3d(10, -10, 0);
    glColor3f(1, 1, 0);
    glVertex3d(10, 10, 0);
    glColor3f(0, 1, 0);
    glVertex3d(-10, 10, 0);
    glEnd();
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
    const unsigned char* at(int row, int column) const {
        return &rgba[size_t((row * width + column) * 4)];
    }
};

// Draws a kWidth x kHeight picture through the renderer's tile loop with
// tiles of the given size, at the given quality.
Picture renderTiles(int tileWidth, int tileHeight, Renderer::RENDER_QUALITY quality,
                    const std::function<void()>& draw) {
    Renderer r(&api);
    RendererTestAccess access(r);
    preview(r);
    r.setRenderQuality(quality);
    access.initJitter();
    access.tiles() = Renderer::TileRender(tileWidth, tileHeight);
    access.setFrustumFromRenderer(kWidth, kHeight, 4);
    Picture picture;
    const int window =
        Contexts::instance().createWindow("test tiles", tileWidth, tileHeight + 1, kTileMode);
    if (window == 0) {
        ADD_FAILURE() << "no GL window from the " << Contexts::instance().backendName()
                      << " backend";
        return picture;
    }
    glClearColor(1, 1, 1, 1);
    glClearAccum(0, 0, 0, 0);
    access.accumulateTiles(draw);
    const Renderer::RenderBitmap& image = access.tiles().getFinalBitmap();
    picture.width = image.getWidth();
    picture.height = image.getHeight();
    picture.rgba.assign(image.getBufferPointer(), image.getBufferPointer() + image.getSize());
    Contexts::instance().destroyWindow(window);
    Contexts::instance().release();
    return picture;
}

int maxDifference(const Picture& a, const Picture& b) {
    int worst = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
    return worst;
}

} // namespace

TEST(TileLoop, SixtyFourPixelTilesWithJitterEqualOneTile) {
    const Picture tiled = renderTiles(64, 64, Renderer::QUALITY_4, drawGradient);
    const Picture whole = renderTiles(256, 256, Renderer::QUALITY_4, drawGradient);
    ASSERT_EQ(tiled.width, kWidth);
    ASSERT_EQ(tiled.height, kHeight);
    ASSERT_EQ(whole.rgba.size(), tiled.rgba.size());
    // The extra viewport row stretches each tile by a row's fraction, so the
    // gradient may differ by a level or two; a misplaced tile differs by tens.
    EXPECT_LE(maxDifference(tiled, whole), 3);
    // The first row is the top of the picture: green (y) is highest there.
    EXPECT_GT(tiled.at(0, 100)[1], tiled.at(kHeight - 1, 100)[1] + 40);
    EXPECT_GT(tiled.at(75, kWidth - 1)[0], tiled.at(75, 0)[0] + 40);
}

namespace {

class Accumulation : public testing::TestWithParam<Renderer::RENDER_QUALITY> {};

} // namespace

TEST_P(Accumulation, AveragesTheJitteredPasses) {
    const int passes = GetParam() == Renderer::QUALITY_8 ? 8 : int(GetParam());
    int drawn = 0;
    // Pass i paints the whole view grey i / (passes - 1): the passes average to one half.
    const Picture picture = renderTiles(128, 128, GetParam(), [&] {
        const int pass = drawn++ % passes;
        const float grey = float(pass) / float(passes - 1);
        glColor3f(grey, grey, grey);
        glBegin(GL_QUADS);
        glVertex3d(-10, -10, 0);
        glVertex3d(10, -10, 0);
        glVertex3d(10, 10, 0);
        glVertex3d(-10, 10, 0);
        glEnd();
    });
    ASSERT_EQ(picture.width, kWidth);
    EXPECT_EQ(drawn, passes * 4); // 2 x 2 tiles
    for (const auto& [row, column] : {std::pair{0, 0}, {149, 199}, {75, 130}, {10, 190}})
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(picture.at(row, column)[k], 127.5, 1.6) << row << "," << column;
}

INSTANTIATE_TEST_SUITE_P(Qualities, Accumulation,
                         testing::Values(Renderer::QUALITY_2, Renderer::QUALITY_3,
                                         Renderer::QUALITY_5, Renderer::QUALITY_8));

TEST(Jitter, SoftensAnEdgeThatOnePassLeavesHard) {
    // Black left of x = 0.04, white right of it: the edge lies about half a pixel
    // from the centre of pixel 101, so the jittered samples fall on both sides.
    auto edge = [] {
        glColor3f(0, 0, 0);
        glBegin(GL_QUADS);
        glVertex3d(-10, -10, 0);
        glVertex3d(10, -10, 0);
        glVertex3d(10, 10, 0);
        glVertex3d(-10, 10, 0);
        glEnd();
        glColor3f(1, 1, 1);
        glBegin(GL_QUADS);
        glVertex3d(0.04, -10, 0.01);
        glVertex3d(10, -10, 0.01);
        glVertex3d(10, 10, 0.01);
        glVertex3d(0.04, 10, 0.01);
        glEnd();
    };
    auto partlyCovered = [](const Picture& p) {
        int count = 0;
        for (int column = 0; column < p.width; ++column)
            count += p.at(75, column)[0] > 20 && p.at(75, column)[0] < 235;
        return count;
    };
    EXPECT_EQ(partlyCovered(renderTiles(256, 256, Renderer::QUALITY_1, edge)), 0);
    EXPECT_GE(partlyCovered(renderTiles(256, 256, Renderer::QUALITY_8, edge)), 1);
}

namespace {

struct ClipCase {
    const char* name;
    double zNear, zFar;
    double expectedNear, expectedFar;
};

void PrintTo(const ClipCase& c, std::ostream* os) {
    *os << c.name;
}

class ClippingPlanes : public testing::TestWithParam<ClipCase> {};

} // namespace

TEST_P(ClippingPlanes, FitTheBoxInWindowDepth) {
    // A box 2 units deep, 9 to 11 units in front of the camera.
    std::unique_ptr<fake::Instance> item(fake::box(1.0));
    Renderer r(&api);
    RendererTestAccess access(r);
    ASSERT_TRUE(
        r.initializeRenderState(item.get(), 0, 0, 0, kWidth, kHeight, Renderer::RENDER_OBJECT));
    finalView(r, GetParam().zNear, GetParam().zFar);
    {
        render::gl::ScopedWindow window(access.renderWindow());
        ASSERT_TRUE(window.ok());
        access.adjustClippingPlanes();
    }
    EXPECT_NEAR(access.nearDistance(), GetParam().expectedNear, 1e-9);
    EXPECT_NEAR(access.farDistance(), GetParam().expectedFar, 1e-9);
    EXPECT_NEAR(access.frustumTop(), std::tan(35 * 0.008726646250000001) * GetParam().expectedNear,
                1e-9);
}

INSTANTIATE_TEST_SUITE_P(Boxes, ClippingPlanes,
                         testing::Values(ClipCase{"AlreadyFits", 8.6, 11.5, 8.6, 11.5},
                                         ClipCase{"FarClips", 8.6, 10.5, 8.6, 11.5},
                                         ClipCase{"FarTooDistant", 8.6, 14.5, 8.6, 11.5},
                                         ClipCase{"NearTooClose", 6.6, 11.5, 8.6, 11.5}),
                         [](const testing::TestParamInfo<ClipCase>& info) {
                             return std::string(info.param.name);
                         });

namespace {

struct Covered {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Covered&) const = default;
};

Covered regionOf(Renderer& r) {
    Covered region;
    r.getPreviewBoundingRegion(region.x, region.y, region.width, region.height);
    return region;
}

// The item drawn in tiles in a window of its own, as a final render does.
Picture renderItem(Renderer& r) {
    RendererTestAccess access(r);
    Picture picture;
    access.tiles() = Renderer::TileRender(64, 64);
    access.setFrustumFromRenderer(kWidth, kHeight, 4);
    const int window = Contexts::instance().createWindow("VEL Image Renderer", 64, 65, kTileMode);
    if (window == 0)
        return picture;
    access.init();
    access.initializeOpenGL();
    access.accumulateTiles([&] { access.drawAllObjects(); });
    const Renderer::RenderBitmap& image = access.tiles().getFinalBitmap();
    picture.width = image.getWidth();
    picture.height = image.getHeight();
    picture.rgba.assign(image.getBufferPointer(), image.getBufferPointer() + image.getSize());
    Contexts::instance().destroyWindow(window);
    Contexts::instance().release();
    return picture;
}

void expectBoxPicture(const Picture& picture) {
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    const unsigned char* centre = picture.at(75, 100);
    EXPECT_NEAR(centre[0], 200, 1);
    EXPECT_NEAR(centre[1], 40, 1);
    EXPECT_NEAR(centre[2], 40, 1);
    const unsigned char* corner = picture.at(5, 5);
    EXPECT_EQ(corner[0], 255);
    EXPECT_EQ(corner[1], 255);
    EXPECT_EQ(corner[2], 255);
}

} // namespace

TEST(Threads, OneRendererDrivenFromOneThreadThenAnother) {
    std::unique_ptr<fake::Instance> item(fake::box(1.0));
    Renderer r(&api);
    Covered first, second, third;
    Picture fromSecond;
    std::thread updater([&] {
        ASSERT_TRUE(
            r.initializeRenderState(item.get(), 0, 0, 0, kWidth, kHeight, Renderer::RENDER_OBJECT));
        finalView(r, 1.0, 100.0);
        first = regionOf(r);
    });
    updater.join();
    std::thread finalRender([&] {
        second = regionOf(r); // the window made by the other thread
        fromSecond = renderItem(r);
        ASSERT_TRUE(
            r.initializeRenderState(item.get(), 0, 0, 0, kWidth, kHeight, Renderer::RENDER_OBJECT));
        finalView(r, 1.0, 100.0);
        third = regionOf(r);
    });
    finalRender.join();
    // The front face, 9 units away, is about 53 pixels across around the centre.
    EXPECT_NEAR(first.x + first.width / 2.0, 100, 2);
    EXPECT_NEAR(first.y + first.height / 2.0, 75, 2);
    EXPECT_NEAR(first.width, 53, 4);
    EXPECT_EQ(second, first);
    EXPECT_EQ(third, first);
    expectBoxPicture(fromSecond);
    EXPECT_EQ(Contexts::instance().currentWindow(), 0);
}

TEST(Caching, KeptPixelsSurviveCleanAndAreUploadedIntoTheNextWindow) {
    std::unique_ptr<fake::Instance> item(fake::box(1.0));
    Renderer r(&api);
    RendererTestAccess access(r);
    r.cacheImgData(true);
    ASSERT_TRUE(
        r.initializeRenderState(item.get(), 0, 0, 0, kWidth, kHeight, Renderer::RENDER_OBJECT));
    EXPECT_EQ(access.heldPixelImages(), 1u);
    r.clean();
    EXPECT_EQ(access.heldPixelImages(), 1u);
    // The kept pixels go into the new window's textures; the picture is the same.
    item->colour[0] = 10; // a fetch from the library would show this colour
    ASSERT_TRUE(
        r.initializeRenderState(item.get(), 0, 0, 0, kWidth, kHeight, Renderer::RENDER_OBJECT));
    finalView(r, 1.0, 100.0);
    expectBoxPicture(renderItem(r));
    r.cleanALL();
    EXPECT_EQ(access.heldPixelImages(), 0u);
}

TEST(FinalTiles, CropCoversTheItemsRegionScaledToTheFinalImage) {
    std::unique_ptr<fake::Instance> item(fake::box(1.0));
    Renderer r(&api);
    RendererTestAccess access(r);
    ASSERT_TRUE(
        r.initializeRenderState(item.get(), 0, 0, 0, kWidth, kHeight, Renderer::RENDER_OBJECT));
    char order[] = "xyz";
    // The final image is three times the window.
    r.setFinalObjectViewingParameters(0, 0, 0, order, 0, 0, 0, 1, true, 0.2, 0, 0, 35, 0, 0, 10, 0,
                                      0, 0, 0, 1, 0, 8.6, 11.5, kHeight, kWidth, 3 * kHeight,
                                      3 * kWidth, false, Renderer::RENDER_OBJECT);
    const Covered region = regionOf(r);
    ASSERT_GT(region.width, 0);
    r.initializeFinalTileRenderParams(true);
    const Renderer::TileRender& tiles = access.tiles();
    // A window pixel more on every side.
    EXPECT_EQ(tiles.getSubImageLeftX(), 3 * (region.x - 1));
    EXPECT_EQ(tiles.getSubImageBottomY(), 3 * (region.y - 1));
    EXPECT_EQ(tiles.getSubImageWidth(), 3 * (region.width + 2));
    EXPECT_EQ(tiles.getSubImageHeight(), 3 * (region.height + 2));
    r.initializeFinalTileRenderParams(false);
    EXPECT_EQ(tiles.getSubImageLeftX(), 0);
    EXPECT_EQ(tiles.getSubImageWidth(), 3 * kWidth);
    EXPECT_EQ(tiles.getSubImageHeight(), 3 * kHeight);
    EXPECT_EQ(access.nearDistance(), 8.6); // the box already fits
    EXPECT_EQ(Contexts::instance().currentWindow(), 0);
}

TEST(ImageSet, RegionFollowsTheMeshAndThePicturesAspect) {
    std::unique_ptr<fake::Instance> item(fake::uprightPicture(8, 4));
    Renderer r(&api);
    ASSERT_TRUE(
        r.initializeRenderState(item.get(), 0, 0, 0, kWidth, kHeight, Renderer::RENDER_OBJECT));
    finalView(r, 1.0, 100.0); // full-size pictures
    const Covered region = regionOf(r);
    // The picture stands from the centre row up, 2 units high at 10 units: about 48 pixels.
    EXPECT_NEAR(region.height, 48, 1);
    EXPECT_EQ(region.width, 2 * region.height); // the picture is twice as wide as high
    EXPECT_NEAR(region.x, 76, 1);
    EXPECT_EQ(region.y, 75); // counted from the top: the window height less the bottom row
}

TEST(Windows, GlutRenderWindowsAreNeverShown) {
    if (std::string(Contexts::instance().backendName()) != "glut")
        GTEST_SKIP() << "the offscreen backend has no windows";
    const int window = Contexts::instance().createWindow("VEL Image Renderer", 32, 33, kTileMode);
    ASSERT_NE(window, 0);
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(glXGetCurrentDisplay(), glXGetCurrentDrawable(), &attributes),
              0);
    EXPECT_EQ(attributes.map_state, IsUnmapped);
    Contexts::instance().destroyWindow(window);
    Contexts::instance().release();
}

TEST(Backend, IsTheOneTheRunAskedFor) {
    if (expectedBackend.empty())
        GTEST_SKIP() << "run without --expect-backend";
    EXPECT_EQ(std::string(Contexts::instance().backendName()), expectedBackend);
}

TEST(Process, RendersRealPixelsWithQtGuiAndGluLoaded) {
    ASSERT_NE(QGuiApplication::instance(), nullptr);
    void* glu = dlopen("libGLU.so.1", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(glu, nullptr) << "libGLU is not loaded in this process";
    dlclose(glu);
    std::unique_ptr<fake::Instance> item(fake::box(1.0));
    Renderer r(&api);
    ASSERT_TRUE(
        r.initializeRenderState(item.get(), 0, 0, 0, kWidth, kHeight, Renderer::RENDER_OBJECT));
    finalView(r, 1.0, 100.0);
    expectBoxPicture(renderItem(r));
}

int main(int argc, char** argv) {
    // No window system is needed for the Qt side (test listing runs without one).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Keeps libGLU in the process whatever the linker would otherwise drop.
    std::printf("GL backend: %s (%s)\n", Contexts::instance().backendName(),
                reinterpret_cast<const char*>(gluErrorString(GLU_INVALID_ENUM)));
    testing::InitGoogleTest(&argc, argv);
    const std::string flag = "--expect-backend=";
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind(flag, 0) == 0)
            expectedBackend = std::string(argv[i]).substr(flag.size());
    return RUN_ALL_TESTS();
}
