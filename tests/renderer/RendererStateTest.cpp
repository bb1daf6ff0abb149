/*
 * Tests the Renderer's stored state through a fake library API, with RendererTestAccess reading
 * the private fields that the public calls set. Each test builds a Renderer on the shared fake
 * api. It drives the Renderer through public calls such as the preview or final viewing
 * parameters, setVELInstance, mesh caching, buffer hand-out and copying, then checks the results.
 * The last three tests run in death-test child processes, because SetExceptionHandler and
 * UnsetExceptionHandler change process-wide signal handlers that must not leak into the other
 * tests.
 */
#include "FakeContent.h"
#include "RendererAccess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

// Every Renderer in this file is built on this one fake API object; the tests do not reset it
// between runs.
fake::Api api;

// The preview call with everything but the few arguments a test varies.
void preview(Renderer& r, const char* rotationOrder, double tz, double shadowA, double shadowB,
             double rotY = 0.0) {
    // The order string is copied into a writable 8-byte buffer, which holds up to 7 characters, so
    // "xyzx" still arrives whole and can be rejected.
    char text[8];
    std::snprintf(text, sizeof text, "%s", rotationOrder);
    // Only rotY, the order, tz and the two shadow values vary. The expectations below tie 90 and
    // 2.0 to a frustum top of 2, and 150 by 100 to the window resolution.
    r.setPreviewObjectViewingParameters(0, rotY, 0, text, 0, 0, tz, 1, true, 0.3, shadowA, shadowB,
                                        90, 0, 0, 10, 0, 0, 0, 0, 1, 0, 2.0, 100, 100, 150, false,
                                        Renderer::RENDER_OBJECT);
}

} // namespace

// A shadow direction of (1, 0) puts the light at x = 1000, as in the matching ViewMath light case.
// With tz 5 and no rotation, the view vector is (0, -5, -1), as in the "straight ahead" placement
// there.
TEST(RendererState, PreviewCallStoresFrustumLightAndViewVector) {
    Renderer r(&api);
    RendererTestAccess access(r);
    preview(r, "zyx", 5, 1, 0);
    EXPECT_STREQ(access.rotationOrder(), "zyx");
    EXPECT_EQ(r.getRenderQuality(), Renderer::QUALITY_PREVIEW);
    EXPECT_EQ(r.getWindowResolutionX(), 150);
    EXPECT_EQ(r.getWindowResolutionY(), 100);
    EXPECT_NEAR(access.frustumTop(), 2.0, 1e-6);   // tan(45 degrees) x near
    // 3.0 is the top of 2.0 times the aspect 1.5.
    EXPECT_NEAR(access.frustumRight(), 3.0, 1e-6); // aspect 150 / 100
    EXPECT_NEAR(access.light()[0], 1000.0f, 0.1);
    EXPECT_NEAR(access.light()[1], 0.0f, 0.1);
    ASSERT_NE(access.viewVector(), nullptr);
    EXPECT_NEAR(access.viewVector()->y(), -5.0, 1e-9);
    EXPECT_NEAR(access.viewVector()->z(), -1.0, 1e-9);
}

// An invalid order rejects the whole call: tz 7, rotY 45 and the (1, 0) shadow are dropped. The
// light stays straight overhead (y = 1000) from the first call's (0, 0) shadow. "XYZ" fails on
// case, "xy" on length and "xyzx" on extra characters.
TEST(RendererState, UnknownRotationOrderLeavesEverythingAsItWas) {
    Renderer r(&api);
    RendererTestAccess access(r);
    preview(r, "xyz", 5, 0, 0);
    for (const char* bad : {"XYZ", "xy", "xyzx"}) {
        preview(r, bad, 7, 1, 0, 45);
        EXPECT_STREQ(access.rotationOrder(), "xyz");
        EXPECT_EQ(access.translationZ(), 5.0);
        EXPECT_EQ(access.rotationY(), 0.0);
        EXPECT_NEAR(access.light()[1], 1000.0f, 0.1);
    }
    // Called directly, a null order string is reported as false instead of being stored.
    EXPECT_FALSE(r.setRotationOrderString(nullptr));
}

// A depth of 0 is stored as exactly 0.00001, so an exact comparison holds here.
TEST(RendererState, ZeroDepthBecomesATinyOne) {
    Renderer r(&api);
    RendererTestAccess access(r);
    preview(r, "xyz", 0.0, 0, 0);
    EXPECT_EQ(access.translationZ(), 0.00001);
}

// With no valid instance set, the final call changes nothing: the preview depth, the order and
// QUALITY_PREVIEW all survive.
TEST(RendererState, FinalCallDoesNothingWithoutAValidInstance) {
    Renderer r(&api);
    RendererTestAccess access(r);
    preview(r, "xyz", 5, 0, 0);
    char text[] = "yzx";
    r.setFinalObjectViewingParameters(0, 0, 0, text, 0, 0, 9, 1, true, 0.2, 0, 0, 35, 0, 0, 10, 0,
                                      0, 0, 0, 1, 0, 1, 50, 300, 400, 600, 800, false,
                                      Renderer::RENDER_SHADOW);
    EXPECT_EQ(access.translationZ(), 5.0);
    EXPECT_STREQ(access.rotationOrder(), "xyz");
    EXPECT_EQ(r.getRenderQuality(), Renderer::QUALITY_PREVIEW);
}

// The fake instance is built with its third argument false, so initializeRenderState returns
// false. No window is created and the resolution keeps its 512 default. The outputs start at 5, so
// a sum of 0 shows the call wrote them.
TEST(RendererState, InvalidInstanceIsRefusedWithoutAWindow) {
    Renderer r(&api);
    RendererTestAccess access(r);
    std::unique_ptr<fake::Instance> invalid(new fake::Instance({0, 0, 0}, {}, false));
    EXPECT_FALSE(r.initializeRenderState(invalid.get(), 0, 0, 0, 64, 64, Renderer::RENDER_OBJECT));
    EXPECT_EQ(access.renderWindow(), 0);
    EXPECT_EQ(r.getWindowResolutionX(), 512);
    int x = 5, y = 5, w = 5, h = 5;
    r.getPreviewBoundingRegion(x, y, w, h);
    EXPECT_EQ(x + y + w + h, 0);
}

// Box content counts as 3D-plus: it triggers one geometry request and gives one image. The other
// instance is not 3D-plus, and its geometry is never requested.
TEST(RendererState, ContentTypeDecidesThreeDPlus) {
    Renderer r(&api);
    RendererTestAccess access(r);
    std::unique_ptr<fake::Instance> plus(fake::box(1.0));
    r.setVELInstance(plus.get());
    EXPECT_TRUE(access.is3DPlus());
    EXPECT_EQ(plus->geometryRequests, 1);
    EXPECT_EQ(access.imageCount(), 1);
    std::unique_ptr<fake::Instance> imageSet(new fake::Instance({0, 0, 0}, {}, true, 3));
    r.setVELInstance(imageSet.get());
    EXPECT_FALSE(access.is3DPlus());
    EXPECT_EQ(imageSet->geometryRequests, 0);
}

// The centre is computed when the geometry loads. It is the midpoint of each axis over the
// vertices (0, 0, 0) and (2, 4, 6), which gives (1, 2, 3).
TEST(RendererState, CentreOfVolumeComesWithTheGeometry) {
    Renderer r(&api);
    std::unique_ptr<fake::Instance> item(new fake::Instance({0, 0, 0, 2, 4, 6}, {0, 1, 0}));
    r.setVELInstance(item.get());
    ASSERT_NE(r.getCenterOfVolume(), nullptr);
    EXPECT_EQ(r.getCenterOfVolume()->x(), 1.0);
    EXPECT_EQ(r.getCenterOfVolume()->y(), 2.0);
    EXPECT_EQ(r.getCenterOfVolume()->z(), 3.0);
}

// With caching on, the second setVELInstance reuses the mesh, so the texture count stays at 1.
// With caching off, the third call asks again and the count becomes 2. cleanALL must release every
// image object.
TEST(RendererState, TextureMeshIsKeptOnlyWhenCached) {
    Renderer r(&api);
    std::unique_ptr<fake::Instance> item(fake::box(1.0));
    r.setVELInstance(item.get());
    r.cacheTexMesh(true);
    r.setVELInstance(item.get());
    EXPECT_EQ(item->textureRequests, 1);
    r.cacheTexMesh(false);
    r.setVELInstance(item.get());
    EXPECT_EQ(item->textureRequests, 2);
    r.cleanALL();
    EXPECT_EQ(*item->liveImages, 0); // every image object went back to the library
}

// The alpha buffer stays the caller's: ReturnBuffer hands out the same pointer each time and del
// leaves it alive. The RGB, RGBA and out-of-range channel 7 give null.
TEST(RendererState, HandedOutAlphaBufferIsTheCallersAndNeverFreedByTheRenderer) {
    Renderer r(&api);
    RendererTestAccess access(r);
    auto* alpha = new unsigned char[4]{1, 2, 3, 4};
    access.setAlphaBuffer(alpha);
    EXPECT_EQ(r.ReturnBuffer(Renderer::CHANNEL_ALPHA), alpha);
    EXPECT_EQ(r.ReturnBuffer(Renderer::CHANNEL_ALPHA), alpha);
    access.del(); // must not free it: the caller does, below (a sanitizer build catches a double
                  // free)
    EXPECT_EQ(alpha[3], 4);
    delete[] alpha;
    EXPECT_EQ(r.ReturnBuffer(Renderer::CHANNEL_RGB), nullptr);
    EXPECT_EQ(r.ReturnBuffer(Renderer::CHANNEL_RGBA), nullptr);
    EXPECT_EQ(r.ReturnBuffer(Renderer::CHANNEL(7)), nullptr);
}

// A refused texture mesh prints one line to stdout, and the geometry is still requested once.
TEST(RendererState, RefusedTextureMeshIsReportedAndTheGeometryStillLoads) {
    Renderer r(&api);
    std::unique_ptr<fake::Instance> item(fake::box(1.0));
    item->refuseTextureMesh = true;
    testing::internal::CaptureStdout();
    r.setVELInstance(item.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "unsuccessful texture mesh loading\n");
    EXPECT_EQ(item->geometryRequests, 1);
}

// The copy gets its own view vector with the same value and the same rotation order, but no alpha
// buffer.
TEST(RendererState, CopiesShareNoBuffers) {
    Renderer r(&api);
    preview(r, "yxz", 3, 0, 0);
    Renderer copy(r);
    RendererTestAccess a(r), b(copy);
    EXPECT_STREQ(b.rotationOrder(), "yxz");
    EXPECT_NE(a.viewVector(), b.viewVector());
    EXPECT_EQ(b.viewVector()->y(), a.viewVector()->y());
    EXPECT_EQ(b.alphaBuffer(), nullptr);
}

namespace {

// Only write and _exit are used, because both may be called inside a signal handler. sizeof text -
// 1 leaves out the terminator, and exit code 3 marks this handler.
void ownCrashReport(int) {
    const char text[] = "own crash report\n";
    (void)!write(2, text, sizeof text - 1);
    _exit(3);
}

} // namespace

// The renderer's handler is installed over ownCrashReport and must call it, so the child exits
// with 3 and writes the message to stderr.
TEST(ExceptionHandlerDeathTest, PassesFatalSignalsToThePreviousHandler) {
    EXPECT_EXIT(
        {
            std::signal(SIGSEGV, ownCrashReport);
            Renderer::SetExceptionHandler();
            std::raise(SIGSEGV);
        },
        testing::ExitedWithCode(3), "own crash report");
}

// When the previous handler is SIG_DFL, the signal must still kill the child with SIGFPE instead
// of being swallowed.
TEST(ExceptionHandlerDeathTest, WithoutAPreviousHandlerTheSignalEndsTheProcess) {
    EXPECT_EXIT(
        {
            std::signal(SIGFPE, SIG_DFL);
            Renderer::SetExceptionHandler();
            std::raise(SIGFPE);
        },
        testing::KilledBySignal(SIGFPE), "");
}

// Exit 4 means the renderer's handler never replaced ownCrashReport. Exit 5 means Unset restored
// ownCrashReport, and exit 6 means it restored something else.
TEST(ExceptionHandlerDeathTest, UnsetPutsThePreviousHandlerBack) {
    EXPECT_EXIT(
        {
            std::signal(SIGBUS, ownCrashReport);
            Renderer::SetExceptionHandler();
            struct sigaction during {};
            sigaction(SIGBUS, nullptr, &during);
            if (during.sa_handler == ownCrashReport)
                _exit(4); // the chain was not installed
            Renderer::UnsetExceptionHandler();
            struct sigaction after {};
            sigaction(SIGBUS, nullptr, &after);
            _exit(after.sa_handler == ownCrashReport ? 5 : 6);
        },
        testing::ExitedWithCode(5), "");
}
