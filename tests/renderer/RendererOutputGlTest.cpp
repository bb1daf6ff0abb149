// Final renders and previews as the program receives them: where the item
// lands, its edges, its shadow, the green key, image-set pictures. Every
// picture a test checks is also written as a PNG under the build folder.
#include "FakeContent.h"
#include "GlContext.h"
#include "RendererAccess.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drives the Renderer end to end through a GL context and checks the RGBA buffers it returns:
// final renders through RenderOffScreen and previews through RenderOffScreenPreview. Every test
// calls initializeRenderState first, then a set...ViewingParameters call, then renders. Most tests
// use fake content served by this shared fake API. The RealItem and PackedModel tests load content
// through the library opened with dlopen, some of it packed on the spot from OBJ text by an
// external packing tool. Helpers predict where a unit box lands from the field of view, measure
// the opaque extent of a buffer, and save each checked buffer as a PNG named after the backend and
// the test.
fake::Api contentApi;

// Window size in pixels that every Renderer here is initialised with; final renders scale both
// sides by an integer factor.
constexpr int kWindowWidth = 200;
constexpr int kWindowHeight = 150;
// Vertical field of view in degrees. boxInWindow and pictureView use it as tan(kFov / 2).
constexpr double kFov = 35.0;

// A returned buffer with its rectangle.
struct Result {
    // Owns the buffer the renderer returns: four bytes per pixel in RGBA order, row 0 at the top
    // as at() and savePng read it. Null when the renderer returns nothing.
    std::unique_ptr<unsigned char[]> rgba;
    // The buffer's rectangle, in window pixels for previews and final-image pixels for final
    // renders. renderFinal presets x and y to ask for a whole or cropped image, and the renderer
    // writes all four back.
    int x = 0, y = 0, width = 0, height = 0;
    // Filled only by previews: the window pixels the buffer covers. This can differ from the
    // buffer's own size, for example half resolution for 3D+ items or the picture's own resolution
    // for image sets.
    int coveredWidth = 0, coveredHeight = 0;
    // No bounds check, so callers keep row below height and column below width. In a 100-wide
    // buffer, row 2 column 3 starts at byte (2 * 100 + 3) * 4 = 812.
    const unsigned char* at(int row, int column) const {
        return &rgba[size_t((row * width + column) * 4)];
    }
};

// The extent of the pixels whose alpha is above a threshold, in buffer pixels.
struct Extent {
    // Starts inverted so the first pixel counted sets all four sides. right stays -1 when no pixel
    // passes, which is what empty() tests.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

// Grows the extent over every pixel whose alpha is strictly above the threshold. The default 0
// counts any nonzero alpha, while 128 leaves out soft antialiased edges. The sides are inclusive
// buffer indices, so the width is right - left + 1.
Extent opaqueExtent(const Result& r, int threshold = 0) {
    Extent e;
    for (int row = 0; row < r.height; ++row)
        for (int column = 0; column < r.width; ++column)
            if (r.at(row, column)[3] > threshold) {
                e.left = std::min(e.left, column);
                e.right = std::max(e.right, column);
                e.top = std::min(e.top, row);
                e.bottom = std::max(e.bottom, row);
            }
    return e;
}

// Name of the backend the shared context singleton runs on, which keeps the saved results of
// different backends apart.
std::string backend() {
    return render::gl::Contexts::instance().backendName();
}

// Writes the buffer as build/renderer-results/<backend>-<name>.png.
void savePng(const Result& r, const std::string& name) {
    // Null or empty buffers are skipped, so a failed render writes no file instead of also failing
    // the save.
    if (!r.rgba || r.width <= 0 || r.height <= 0)
        return;
    QDir().mkpath(PHOTOLOOM_RESULT_DIR);
    // This QImage constructor wraps the buffer without copying it, with a stride of four bytes per
    // pixel per row, so the image must not outlive r.
    const QImage image(r.rgba.get(), r.width, r.height, r.width * 4, QImage::Format_RGBA8888);
    const std::string path =
        std::string(PHOTOLOOM_RESULT_DIR) + "/" + backend() + "-" + name + ".png";
    // A failed save is a nonfatal failure that reports the path.
    EXPECT_TRUE(image.save(QString::fromStdString(path))) << path;
}

// Suite name, a dash, then the test name. Parameterised suites carry slashes such as
// "Sizes/FinalBox" and ".../Times1Whole", which become dashes so the result is a single file name.
std::string testName() {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    name += std::string("-") + testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

// Camera settings the helpers forward. The defaults put the eye 10 units in front of the origin,
// level with it, looking at height 0.
struct View {
    double eyeY = 0.0, eyeZ = 10.0, targetY = 0.0;
    // Goes into the argument slot that the Shadow test sets to plus or minus 0.5 to move the light
    // sideways. Every View built here leaves it at 0.
    double shadowA = 0.0;
    bool mirror = false;
};

// Sets up a final render of the unrotated item with the View's camera. The final image is factor
// times the window on each side, with height given before width as for the window. order is a
// writable array rather than a string literal and is passed as the rotation order.
void finalView(Renderer& r, int factor, Renderer::RENDER_TYPE type, const View& v = {}) {
    char order[] = "xyz";
    r.setFinalObjectViewingParameters(0, 0, 0, order, 0, 0, 0, 1, true, 0.2, v.shadowA, 0, kFov, 0,
                                      v.eyeY, v.eyeZ, 0, v.targetY, 0, 0, 1, 0, 1.0, 100.0,
                                      kWindowHeight, kWindowWidth, factor * kWindowHeight,
                                      factor * kWindowWidth, v.mirror, type);
}

// The preview counterpart of finalView. It takes only the window size; mirror and render type
// carry over.
void previewView(Renderer& r, Renderer::RENDER_TYPE type, const View& v = {}) {
    char order[] = "xyz";
    r.setPreviewObjectViewingParameters(0, 0, 0, order, 0, 0, 0, 1, true, 0.2, v.shadowA, 0, kFov,
                                        0, v.eyeY, v.eyeZ, 0, v.targetY, 0, 0, 1, 0, 1.0, 100.0,
                                        kWindowHeight, kWindowWidth, v.mirror, type);
}

// Presetting x and y to -1 asks for the whole final image, and 0 asks for the region cropped
// around the item, as FinalBox checks. The renderer then overwrites the rectangle.
Result renderFinal(Renderer& r, bool wholeImage = false) {
    Result result;
    result.x = result.y = wholeImage ? -1 : 0;
    result.rgba.reset(r.RenderOffScreen(result.x, result.y, result.width, result.height));
    return result;
}

// Every preview here passes true as the last argument. The renderer fills the covered size
// alongside the rectangle.
Result renderPreview(Renderer& r) {
    Result result;
    result.rgba.reset(r.RenderOffScreenPreview(result.x, result.y, result.width, result.height,
                                               result.coveredWidth, result.coveredHeight, true));
    return result;
}

// Where the unit box (half-size 1, camera 10 units in front) lands, in window
// pixels counted from the top-left: its front face, 9 units from the eye.
struct Predicted {
    // Edges as fractional pixels from the window's top-left. Tests compare them with a tolerance
    // of a pixel or more.
    double left, right, top, bottom;
};

// Perspective projection of the front face at depth 9. f = 1 / tan(17.5 degrees) is about 3.17, so
// at factor 1 the half-height is 3.17 / 9 * 75, about 26.4 pixels. This gives left about 73.6,
// right 126.4, top 48.6 and bottom 101.4.
Predicted boxInWindow(int factor) {
    const double f = 1.0 / std::tan(kFov / 2.0 * M_PI / 180.0);
    const double width = factor * kWindowWidth, height = factor * kWindowHeight;
    const double aspect = width / height;
    // width / aspect equals height, so halfX equals halfY and the square face projects to a square
    // in pixels.
    const double halfX = (1.0 / 9.0) * f / aspect * width / 2.0;
    const double halfY = (1.0 / 9.0) * f * height / 2.0;
    return {width / 2.0 - halfX, width / 2.0 + halfX, height / 2.0 - halfY, height / 2.0 + halfY};
}

} // namespace

// Parameters are the final-image factor and whether the whole image is asked for.
class FinalBox : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(FinalBox, LandsWhereTheCameraProjectsIt) {
    const auto [factor, wholeImage] = GetParam();
    std::unique_ptr<fake::Instance> item(fake::box(1.0));
    Renderer r(&contentApi);
    ASSERT_TRUE(r.initializeRenderState(item.get(), 0, 0, 0, kWindowWidth, kWindowHeight,
                                        Renderer::RENDER_OBJECT));
    finalView(r, factor, Renderer::RENDER_OBJECT);
    const Result result = renderFinal(r, wholeImage);
    ASSERT_NE(result.rgba, nullptr);
    savePng(result, testName());
    // Once RenderOffScreen returns, the context's current window must be 0 again.
    EXPECT_EQ(render::gl::Contexts::instance().currentWindow(),
              0); // the thread is handed back free
    // Asked for the whole image, the buffer is the full final size at the origin.
    if (wholeImage) {
        EXPECT_EQ(result.x, 0);
        EXPECT_EQ(result.y, 0);
        EXPECT_EQ(result.width, factor * kWindowWidth);
        EXPECT_EQ(result.height, factor * kWindowHeight);
    } else {
        // Cropped, the buffer is narrower than half the image. The box is about 53 pixels wide per
        // factor, against 100 per factor for half the image.
        EXPECT_LT(result.width, factor * kWindowWidth / 2);
    }
    const Extent e = opaqueExtent(result);
    ASSERT_FALSE(e.empty());
    const Predicted p = boxInWindow(factor);
    // Pixels whose centres lie inside the projected face.
    EXPECT_NEAR(result.x + e.left, p.left, 1.0);
    // Adding 1 turns the inclusive right index into the edge just past the last pixel, which is
    // what the projected edge measures.
    EXPECT_NEAR(result.x + e.right + 1, p.right, 1.0);
    EXPECT_NEAR(result.y + e.top, p.top, 1.0);
    EXPECT_NEAR(result.y + e.bottom + 1, p.bottom, 1.0);
    // The face's own colour, fully opaque, in the middle.
    const unsigned char* middle = result.at((e.top + e.bottom) / 2, (e.left + e.right) / 2);
    EXPECT_NEAR(middle[0], 200, 1);
    EXPECT_NEAR(middle[1], 40, 1);
    EXPECT_EQ(middle[3], 255);
}

// Six cases, factors 1 to 3 each whole and cropped, named for example Times2Cropped.
INSTANTIATE_TEST_SUITE_P(Sizes, FinalBox,
                         testing::Combine(testing::Values(1, 2, 3), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<int, bool>>& info) {
                             return "Times" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "Whole" : "Cropped");
                         });

TEST(PreviewBox, LandsWhereTheCameraProjectsIt) {
    std::unique_ptr<fake::Instance> item(fake::box(1.0));
    Renderer r(&contentApi);
    ASSERT_TRUE(r.initializeRenderState(item.get(), 0, 0, 0, kWindowWidth, kWindowHeight,
                                        Renderer::RENDER_OBJECT));
    previewView(r, Renderer::RENDER_OBJECT);
    const Result result = renderPreview(r);
    ASSERT_NE(result.rgba, nullptr);
    savePng(result, testName());
    const Predicted p = boxInWindow(1);
    // The preview rectangle is in window pixels at factor 1, so its four edges must match the
    // projected face directly.
    EXPECT_NEAR(result.x, p.left, 1.0);
    EXPECT_NEAR(result.y, p.top, 1.0);
    EXPECT_NEAR(result.x + result.coveredWidth, p.right, 1.0);
    EXPECT_NEAR(result.y + result.coveredHeight, p.bottom, 1.0);
    // Half resolution: a buffer pixel for two window pixels each way.
    EXPECT_EQ(result.width, result.coveredWidth / 2 + 1);
    EXPECT_EQ(result.height, result.coveredHeight / 2 + 1);
    // The drawn pixels sit where the rectangle says, to within a buffer pixel.
    const Extent e = opaqueExtent(result);
    ASSERT_FALSE(e.empty());
    // Each buffer pixel spans two window pixels, so indices are doubled and the tolerance is two.
    EXPECT_NEAR(result.x + 2 * e.left, p.left, 2.0);
    EXPECT_NEAR(result.x + 2 * (e.right + 1), p.right, 2.0);
    EXPECT_NEAR(result.y + 2 * e.top, p.top, 2.0);
    EXPECT_NEAR(result.y + 2 * (e.bottom + 1), p.bottom, 2.0);
    const unsigned char* middle = result.at(result.height / 2, result.width / 2);
    EXPECT_EQ(middle[0], 200);
    EXPECT_EQ(middle[3], 255);

    // The normalized box is expected as window fractions from the same top-left origin as
    // result.y. bottom holds y / height, and right and top hold the last covered pixel rather than
    // the edge past it. For example, x 74 and coveredWidth 53 give right = 126 / 200 = 0.63.
    RendererTestAccess access(r);
    double right = 0, top = 0, left = 0, bottom = 0;
    access.normalizedBoundingBox(right, top, left, bottom);
    EXPECT_DOUBLE_EQ(left, double(result.x) / kWindowWidth);
    EXPECT_DOUBLE_EQ(bottom, double(result.y) / kWindowHeight);
    EXPECT_DOUBLE_EQ(right, double(result.x + result.coveredWidth - 1) / kWindowWidth);
    EXPECT_DOUBLE_EQ(top, double(result.y + result.coveredHeight - 1) / kWindowHeight);
}

TEST(Antialiasing, QualityOneIsHardQualityEightSoftWithTheSameCoverage) {
    std::unique_ptr<fake::Instance> item(fake::box(1.0));
    Renderer r(&contentApi);
    // partial counts pixels with alpha strictly between 0 and 255. coverage sums alpha as
    // fractions of a whole pixel.
    struct Measure {
        int partial = 0;
        double coverage = 0;
    };
    std::vector<Measure> measures;
    for (Renderer::RENDER_QUALITY quality : {Renderer::QUALITY_1, Renderer::QUALITY_8}) {
        // Each pass initialises again, then sets view and quality, so both renders go through the
        // same call order.
        ASSERT_TRUE(r.initializeRenderState(item.get(), 0, 0, 0, kWindowWidth, kWindowHeight,
                                            Renderer::RENDER_OBJECT));
        // Turned so that its edges are slanted.
        char order[] = "xyz";
        r.setFinalObjectViewingParameters(10, 30, 20, order, 0, 0, 0, 1, true, 0.2, 0, 0, kFov, 0,
                                          0, 10, 0, 0, 0, 0, 1, 0, 1.0, 100.0, kWindowHeight,
                                          kWindowWidth, kWindowHeight, kWindowWidth, false,
                                          Renderer::RENDER_OBJECT);
        r.setRenderQuality(quality);
        const Result result = renderFinal(r, true);
        ASSERT_NE(result.rgba, nullptr);
        // The quality enum value, cast to int, forms the file name suffix.
        savePng(result, testName() + "-quality" + std::to_string(int(quality)));
        Measure m;
        for (int p = 0; p < result.width * result.height; ++p) {
            const int a = result.rgba[size_t(p) * 4 + 3];
            m.partial += a > 0 && a < 255;
            m.coverage += a / 255.0;
        }
        measures.push_back(m);
    }
    // Quality one must leave no partial alpha at all. Quality eight must soften the edges while
    // keeping total coverage within 2% of the hard render.
    EXPECT_EQ(measures[0].partial, 0);
    EXPECT_GT(measures[1].partial, 100); // the outline is some 200 pixels long
    EXPECT_GT(measures[0].coverage, 1000);
    EXPECT_NEAR(measures[1].coverage, measures[0].coverage, measures[0].coverage * 0.02);
}

namespace {

// Chooses the sideways and frontal shadow arguments in the Shadow test.
enum class Light { FromTheRight, FromTheLeft, FromTheFront };

// imageSet selects a 4 by 4 picture instead of a box. preview selects RenderOffScreenPreview over
// a whole final render.
struct ShadowCase {
    const char* name;
    bool imageSet;
    bool preview;
    Light light;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const ShadowCase& c, std::ostream* os) {
    *os << c.name;
}

class Shadow : public testing::TestWithParam<ShadowCase> {};

} // namespace

TEST_P(Shadow, FallsAwayFromTheLightBlackAtTheShadowOpacity) {
    const ShadowCase& c = GetParam();
    std::unique_ptr<fake::Instance> item(c.imageSet ? fake::uprightPicture(4, 4)
                                                    : fake::box(1.0, 1.0));
    Renderer r(&contentApi);
    RendererTestAccess access(r);
    ASSERT_TRUE(r.initializeRenderState(item.get(), 0, 0, 0, kWindowWidth, kWindowHeight,
                                        Renderer::RENDER_SHADOW));
    // Camera above and in front looking down at the item's foot, which lands
    // in the middle of the window.
    char order[] = "xyz";
    // a of +0.5 puts the light to the right and -0.5 to the left, while b of -0.5 brings it in
    // front. The switch after the viewing call checks this against the renderer's light vector.
    const double a = c.light == Light::FromTheRight  ? 0.5
                     : c.light == Light::FromTheLeft ? -0.5
                                                     : 0.0;
    const double b = c.light == Light::FromTheFront ? -0.5 : 0.0;
    if (c.preview)
        r.setPreviewObjectViewingParameters(0, 0, 0, order, 0, 0, 0, 1, true, 0.2, a, b, kFov, 0, 8,
                                            12, 0, 0, 0, 0, 1, 0, 1.0, 100.0, kWindowHeight,
                                            kWindowWidth, false, Renderer::RENDER_SHADOW);
    else
        r.setFinalObjectViewingParameters(0, 0, 0, order, 0, 0, 0, 1, true, 0.2, a, b, kFov, 0, 8,
                                          12, 0, 0, 0, 0, 1, 0, 1.0, 100.0, kWindowHeight,
                                          kWindowWidth, kWindowHeight, kWindowWidth, false,
                                          Renderer::RENDER_SHADOW);
    // The light must lie more than 100 units out along x, or along z towards the camera, not
    // merely point that way as a unit direction.
    switch (c.light) {
    case Light::FromTheRight:
        ASSERT_GT(access.light()[0], 100.0f);
        break;
    case Light::FromTheLeft:
        ASSERT_LT(access.light()[0], -100.0f);
        break;
    case Light::FromTheFront:
        ASSERT_GT(access.light()[2], 100.0f); // towards the camera
        break;
    }
    if (!c.preview && c.light != Light::FromTheFront) {
        // The region the item covers, before anything is drawn, lies on the shadow's side.
        int x = 0, y = 0, width = 0, height = 0;
        // The region is read before any render call, straight after the viewing parameters are
        // set.
        r.getPreviewBoundingRegion(x, y, width, height);
        ASSERT_GT(width, 10);
        // Lit from the right, the region's centre must sit more than 10 pixels left of the window
        // centre at 100, and lit from the left, more than 10 pixels right of it.
        if (c.light == Light::FromTheRight)
            EXPECT_LT(x + width / 2.0, kWindowWidth / 2.0 - 10);
        else
            EXPECT_GT(x + width / 2.0, kWindowWidth / 2.0 + 10);
    }
    const Result result = c.preview ? renderPreview(r) : renderFinal(r, true);
    ASSERT_NE(result.rgba, nullptr);
    savePng(result, testName());
    int maxAlpha = 0, shadowed = 0;
    double sumX = 0, sumY = 0;
    const int scale = c.preview && !c.imageSet ? 2 : 1; // 3D+ previews are at half resolution
    for (int row = 0; row < result.height; ++row)
        for (int column = 0; column < result.width; ++column) {
            const unsigned char* p = result.at(row, column);
            // Every pixel, shadowed or not, must be pure black: the shadow carries only alpha.
            ASSERT_EQ(p[0] | p[1] | p[2], 0) << "at " << row << ", " << column;
            maxAlpha = std::max(maxAlpha, int(p[3]));
            if (p[3] > 0) {
                ++shadowed;
                // Positions are summed in window pixels, with buffer indices scaled for half-size
                // previews, so the means can be compared with the window centre.
                sumX += result.x + scale * column;
                sumY += result.y + scale * row;
            }
        }
    // The fake picture does not turn to the light as real content does: lit
    // from the side it stands edge-on and its shadow has no area, only a region.
    if (c.imageSet && c.light != Light::FromTheFront)
        return;
    EXPECT_EQ(maxAlpha, 51); // 0.2 x 255
    // Requiring more than 50 shadowed pixels keeps the mean position from resting on a handful of
    // pixels.
    ASSERT_GT(shadowed, 50);
    switch (c.light) {
    case Light::FromTheRight:
        EXPECT_LT(sumX / shadowed, kWindowWidth / 2.0 - 10); // to its left
        break;
    case Light::FromTheLeft:
        EXPECT_GT(sumX / shadowed, kWindowWidth / 2.0 + 10); // to its right
        break;
    case Light::FromTheFront:
        EXPECT_LT(sumY / shadowed, kWindowHeight / 2.0 - 5); // behind the item: higher up
        break;
    }
}

// Nine cases. Image-set pictures lit from the side reach the colour check but return before the
// alpha, area and position checks.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Shadow,
    testing::Values(
        ShadowCase{"ThreeDPlusFinalLitFromTheRight", false, false, Light::FromTheRight},
        ShadowCase{"ThreeDPlusFinalLitFromTheLeft", false, false, Light::FromTheLeft},
        ShadowCase{"ThreeDPlusPreviewLitFromTheRight", false, true, Light::FromTheRight},
        ShadowCase{"ThreeDPlusFinalLitFromTheFront", false, false, Light::FromTheFront},
        ShadowCase{"ThreeDPlusPreviewLitFromTheFront", false, true, Light::FromTheFront},
        ShadowCase{"ImageSetFinalLitFromTheRight", true, false, Light::FromTheRight},
        ShadowCase{"ImageSetFinalLitFromTheLeft", true, false, Light::FromTheLeft},
        ShadowCase{"ImageSetFinalLitFromTheFront", true, false, Light::FromTheFront},
        ShadowCase{"ImageSetPreviewLitFromTheFront", true, true, Light::FromTheFront}),
    [](const testing::TestParamInfo<ShadowCase>& info) { return std::string(info.param.name); });

TEST(GreenKey, PureGreenIsEmptyInAPreviewAndOpaqueInAFinalRender) {
    std::unique_ptr<fake::Instance> item(fake::box(1.0));
    // Pure green, (0, 255, 0), is the colour the preview keys out.
    item->colour[0] = 0;
    item->colour[1] = 255;
    item->colour[2] = 0;
    Renderer r(&contentApi);
    ASSERT_TRUE(r.initializeRenderState(item.get(), 0, 0, 0, kWindowWidth, kWindowHeight,
                                        Renderer::RENDER_OBJECT));
    previewView(r, Renderer::RENDER_OBJECT);
    const Result preview = renderPreview(r);
    ASSERT_NE(preview.rgba, nullptr);
    savePng(preview, testName() + "-preview");
    // The preview still reports a rectangle more than 40 pixels wide, yet no pixel in it has any
    // alpha.
    EXPECT_GT(preview.coveredWidth, 40);
    EXPECT_TRUE(opaqueExtent(preview).empty());

    // Initialised again before the final view, so the preview leaves no state behind for the final
    // render.
    ASSERT_TRUE(r.initializeRenderState(item.get(), 0, 0, 0, kWindowWidth, kWindowHeight,
                                        Renderer::RENDER_OBJECT));
    finalView(r, 1, Renderer::RENDER_OBJECT);
    const Result final = renderFinal(r);
    ASSERT_NE(final.rgba, nullptr);
    savePng(final, testName() + "-final");
    const unsigned char* middle = final.at(final.height / 2, final.width / 2);
    // In the final render the same green stays fully opaque.
    EXPECT_EQ(middle[1], 255);
    EXPECT_EQ(middle[3], 255);
}

namespace {

// A 200 x 400 picture on a square quad whose height spans 100 window pixels:
// the quad (2 units high) is seen from 1.5 / tan(17.5 degrees) units.
std::unique_ptr<fake::Instance> tallPicture() {
    // 200 columns by 400 rows. The preview later returns this at 100 by 200.
    std::unique_ptr<fake::Instance> item(fake::uprightPicture(200, 400));
    // Makes red rise across the columns from 0 to 255, which the mirror checks read.
    item->redRamp = true;
    return item;
}

View pictureView(bool mirror) {
    // At 1.5 / tan(17.5 degrees), about 4.76 units, half the 150-pixel window spans 1.5 units,
    // which is 50 pixels per unit. The 2-unit quad therefore spans 100 pixels. Eye and aim sit at
    // height 1, the quad's middle.
    const double distance = 1.5 / std::tan(kFov / 2.0 * M_PI / 180.0);
    return View{1.0, distance, 1.0, 0.0, mirror};
}

} // namespace

class ImageSetPicture : public testing::TestWithParam<bool> {};

TEST_P(ImageSetPicture, PreviewTakesThePicturesAspectAndMirrors) {
    const bool mirror = GetParam();
    auto item = tallPicture();
    Renderer r(&contentApi);
    ASSERT_TRUE(r.initializeRenderState(item.get(), 0, 0, 0, kWindowWidth, kWindowHeight,
                                        Renderer::RENDER_OBJECT));
    previewView(r, Renderer::RENDER_OBJECT, pictureView(mirror));
    const Result result = renderPreview(r);
    ASSERT_NE(result.rgba, nullptr);
    savePng(result, testName());
    // 100 rows at 50 pixels per unit. The 1:2 picture covers 50 of the square quad's 100 columns,
    // and y = 75 - 50 = 25.
    EXPECT_EQ(result.coveredHeight, 100);
    EXPECT_EQ(result.coveredWidth, 50);
    EXPECT_EQ(result.y, 25);
    EXPECT_NEAR(result.x, 50, 1); // the picture starts at the quad's left edge
    // The picture itself, at its own (preview) resolution.
    ASSERT_EQ(result.width, 100);
    ASSERT_EQ(result.height, 200);
    // Checks three rows. Each column's red is column * 255 / 99 by integer division, reversed when
    // mirrored: column 50 gives 128, or 126 when mirrored.
    for (int row : {0, 100, 199}) {
        EXPECT_EQ(result.at(row, 0)[0], mirror ? 255 : 0);
        EXPECT_EQ(result.at(row, 99)[0], mirror ? 0 : 255);
        for (int column = 0; column < 100; ++column) {
            const int expected = (mirror ? 99 - column : column) * 255 / 99;
            ASSERT_EQ(result.at(row, column)[0], expected) << row << ", " << column;
        }
    }
}

TEST_P(ImageSetPicture, FinalRenderIsThePictureAtTheFinalSize) {
    const bool mirror = GetParam();
    auto item = tallPicture();
    Renderer r(&contentApi);
    ASSERT_TRUE(r.initializeRenderState(item.get(), 0, 0, 0, kWindowWidth, kWindowHeight,
                                        Renderer::RENDER_OBJECT));
    finalView(r, 2, Renderer::RENDER_OBJECT, pictureView(mirror));
    const Result result = renderFinal(r);
    ASSERT_NE(result.rgba, nullptr);
    savePng(result, testName());
    // Twice the window's 50 x 100 (and the region's one extra window pixel).
    EXPECT_NEAR(result.width, 100, 2);
    EXPECT_NEAR(result.height, 200, 2);
    // y is the top edge counted from the top of the final image.
    EXPECT_NEAR(result.y, 50, 2);
    // Double the preview's x of 50.
    EXPECT_NEAR(result.x, 100, 2);
    // Sampled two pixels in from each side, away from the resampled edges.
    const unsigned char* left = result.at(result.height / 2, 2);
    const unsigned char* right = result.at(result.height / 2, result.width - 3);
    EXPECT_GE(left[3], 254); // the resampler truncates
    // A red difference above 200 shows which way the ramp runs across the image.
    if (mirror)
        EXPECT_GT(left[0], right[0] + 200);
    else
        EXPECT_LT(left[0] + 200, right[0]);
}

TEST(ImageSetPictureAtTheTopEdge, IsCutToTheVisiblePartInPreviewAndFinalRender) {
    // Aimed lower: the quad's top 15 window pixels lie above the window.
    auto item = tallPicture();
    View view = pictureView(false);
    // Lowering eye and aim by 0.8 units moves the view 40 pixels, so the quad's top goes from 25
    // to -15.
    view.eyeY = view.targetY = 0.2;
    Renderer r(&contentApi);
    ASSERT_TRUE(r.initializeRenderState(item.get(), 0, 0, 0, kWindowWidth, kWindowHeight,
                                        Renderer::RENDER_OBJECT));
    previewView(r, Renderer::RENDER_OBJECT, view);
    const Result preview = renderPreview(r);
    ASSERT_NE(preview.rgba, nullptr);
    savePng(preview, testName() + "-preview");
    // The cut preview starts at the window's top row.
    EXPECT_EQ(preview.y, 0);
    EXPECT_NEAR(preview.coveredHeight, 85, 1);
    EXPECT_EQ(preview.coveredWidth, 50);
    // The bottom 85 of the picture's 100 window rows: 170 of its 200 rows.
    EXPECT_NEAR(preview.height, 170, 2);
    EXPECT_EQ(preview.width, 100);

    // The final view reuses the renderer straight after the preview, without initialising it
    // again.
    finalView(r, 2, Renderer::RENDER_OBJECT, view);
    const Result final = renderFinal(r);
    ASSERT_NE(final.rgba, nullptr);
    savePng(final, testName() + "-final");
    EXPECT_EQ(final.y, 0);
    // Twice the preview's 85 visible rows, within three pixels.
    EXPECT_NEAR(final.height, 170, 3);
    EXPECT_NEAR(final.width, 100, 3);
}

// Cases named AsGiven and Mirrored.
INSTANTIATE_TEST_SUITE_P(Mirror, ImageSetPicture, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Mirrored" : "AsGiven");
                         });

TEST(ImageSetWithoutAlpha, CastsNoShadowAndHasNoPicture) {
    // Image-set pictures need both channels; without them the item is empty.
    std::unique_ptr<fake::Instance> item(fake::uprightPicture(4, 4));
    item->picturesHaveAlpha = false;
    // Both render types, each with a fresh Renderer. The View puts the eye 8 up and 12 back, aimed
    // at the origin.
    for (auto type : {Renderer::RENDER_SHADOW, Renderer::RENDER_OBJECT}) {
        Renderer r(&contentApi);
        ASSERT_TRUE(
            r.initializeRenderState(item.get(), 0, 0, 0, kWindowWidth, kWindowHeight, type));
        View view{8.0, 12.0, 0.0, 0.0, false};
        previewView(r, type, view);
        const Result preview = renderPreview(r);
        finalView(r, 1, type, view);
        const Result final = renderFinal(r, true);
        for (const Result* result : {&preview, &final}) {
            if (!result->rgba)
                continue; // null is an empty result too
            // Any pixel with alpha fails, for both the preview and the whole final image.
            for (int p = 0; p < result->width * result->height; ++p)
                ASSERT_EQ(result->rgba[size_t(p) * 4 + 3], 0) << "type " << type << ", pixel " << p;
        }
    }
}

TEST(InvalidInstance, GivesNullAndZerosEverywhere) {
    // Built directly from the constructor instead of a fake helper, and initializeRenderState must
    // refuse it.
    std::unique_ptr<fake::Instance> item(new fake::Instance({0, 0, 0}, {}, false));
    Renderer r(&contentApi);
    EXPECT_FALSE(r.initializeRenderState(item.get(), 0, 0, 0, kWindowWidth, kWindowHeight,
                                         Renderer::RENDER_OBJECT));
    // The outputs start at 7 so the test sees each one reset to zero, not merely left alone.
    int x = 7, y = 7, width = 7, height = 7, coveredWidth = 7, coveredHeight = 7;
    EXPECT_EQ(r.RenderOffScreen(x, y, width, height), nullptr);
    // The OR of the outputs is zero only when every one of them is zero.
    EXPECT_EQ(x | y | width | height, 0);
    x = y = width = height = 7;
    EXPECT_EQ(r.RenderOffScreenPreview(x, y, width, height, coveredWidth, coveredHeight, true),
              nullptr);
    EXPECT_EQ(x | y | width | height | coveredWidth | coveredHeight, 0);
}

TEST(ColourPass, RefusesImageSetContentWithItsMessage) {
    std::unique_ptr<fake::Instance> item(fake::uprightPicture(4, 4));
    Renderer r(&contentApi);
    RendererTestAccess access(r);
    ASSERT_TRUE(r.initializeRenderState(item.get(), 0, 0, 0, kWindowWidth, kWindowHeight,
                                        Renderer::RENDER_OBJECT));
    // renderRgb is called directly, so the test makes its own window first, then destroys it and
    // releases the context at the end.
    const int window = render::gl::Contexts::instance().createWindow("colour pass", 64, 65, 38);
    ASSERT_NE(window, 0);
    int x = 0, y = 0, width = 0, height = 0;
    // stdout is captured so the message can be compared exactly, newline included.
    testing::internal::CaptureStdout();
    unsigned char* result = access.renderRgb(x, y, width, height);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(out, "ERROR: Should never enter render_rgb function when NOT 3dPlus Content\n");
    render::gl::Contexts::instance().destroyWindow(window);
    render::gl::Contexts::instance().release();
}

namespace {

// Real content through our content library, opened at run time as the program does.
class ContentLibrary {
public:
    // Leaves api null when the library or its VELgetAPI entry cannot be found. Tests assert on api
    // before using it.
    ContentLibrary() {
        // Kept loaded, as the program keeps it: its process-wide state must
        // outlive the objects it handed out.
        handle = dlopen(PHOTOLOOM_VELAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!handle)
            return;
        auto entry = reinterpret_cast<VELgetAPIFunction>(dlsym(handle, "VELgetAPI"));
        if (entry)
            api.reset(entry(0));
    }
    // The API object is destroyed before dlclose, because destroying it runs code from the
    // library. With RTLD_NODELETE the library stays mapped after dlclose as well.
    ~ContentLibrary() {
        api.reset();
        if (handle)
            dlclose(handle);
    }
    ContentLibrary(const ContentLibrary&) = delete;
    ContentLibrary& operator=(const ContentLibrary&) = delete;

    // Returns null when there is no API, when the created object is not an Instance, or when
    // loadContent fails on the path.
    render::ContentPtr<VELapi::Instance> load(const std::string& path) const {
        render::ContentPtr<VELapi::Instance> item(
            api ? dynamic_cast<VELapi::Instance*>(api->createObject(VELapi::kInstance)) : nullptr);
        if (!item || !item->loadContent(path.c_str()))
            return nullptr;
        return item;
    }
    void* handle = nullptr;
    // Made by VELgetAPI(0) and reset first in the destructor.
    std::unique_ptr<VELapi> api;
};

// Reads the double at "/metadata/real height". It returns 0 when there is no metadata, no such
// parameter, or the parameter is not a double, and callers treat 0 as failure.
double realHeightOf(const VELapi::Instance& item) {
    render::ContentPtr<VELapi::Metadata> metadata(item.metadata());
    if (!metadata)
        return 0.0;
    render::ContentPtr<VELapi::Param> param(metadata->getParam("/metadata/real height", 1));
    const auto* height = dynamic_cast<const VELapi::PrimP<double>*>(param.get());
    return height ? height->value() : 0.0;
}

// A box model 1 wide, 2 high and 0.5 deep packed as 3D+ content by vel-pack.
std::string packedBox() {
    // Writes under a content subfolder of the result folder and reuses the same file names on
    // every call.
    const std::string folder = std::string(PHOTOLOOM_RESULT_DIR) + "/content";
    QDir().mkpath(QString::fromStdString(folder));
    const std::string model = folder + "/box.obj";
    if (FILE* f = std::fopen(model.c_str(), "w")) {
        // Eight corners spanning x -0.5 to 0.5, y 0 to 2 and z -0.25 to 0.25, then six quad faces
        // given by 1-based vertex indices.
        std::fputs("v -0.5 0 -0.25\nv 0.5 0 -0.25\nv 0.5 2 -0.25\nv -0.5 2 -0.25\n"
                   "v -0.5 0 0.25\nv 0.5 0 0.25\nv 0.5 2 0.25\nv -0.5 2 0.25\n"
                   "f 1 4 3 2\nf 5 6 7 8\nf 1 5 8 4\nf 2 3 7 6\nf 4 8 7 3\nf 1 2 6 5\n",
                   f);
        std::fclose(f);
    }
    const std::string packed = folder + "/box.vel";
    // The packer runs through the shell with its standard output discarded. A nonzero exit status
    // gives an empty path.
    const std::string command = std::string(PHOTOLOOM_VEL_PACK) + " model " + model + " " + packed +
                                " --height 72 > /dev/null";
    return std::system(command.c_str()) == 0 ? packed : std::string();
}

struct RealCase {
    const char* name;
    const char* file; // in the starter folder; empty: the packed box
    // The content must load as an image set, not 3D+, which is3DPlus checks.
    bool imageSet;
};

void PrintTo(const RealCase& c, std::ostream* os) {
    *os << c.name;
}

class RealItem : public testing::TestWithParam<RealCase> {};

} // namespace

TEST_P(RealItem, StandsInTheMiddleWherePreviewAndFinalRenderAgree) {
    const RealCase& c = GetParam();
    // An empty file name selects the box packed here. Other names are read from the content
    // folder.
    const std::string path =
        *c.file ? std::string(PHOTOLOOM_CONTENT_DIR) + "/" + c.file : packedBox();
    ASSERT_FALSE(path.empty()) << "vel-pack failed";
    ContentLibrary library;
    // dlerror says why the library or its entry could not be loaded.
    ASSERT_NE(library.api, nullptr) << dlerror();
    {
        // Kept inside this block so the item and the Renderer are gone before library destroys its
        // API.
        auto item = library.load(path);
        ASSERT_NE(item, nullptr) << path;
        const double h = realHeightOf(*item);
        ASSERT_GT(h, 0.0);
        Renderer r(library.api.get());
        RendererTestAccess access(r);
        char order[] = "xyz";
        // Seen from the front, four heights away, aimed at its middle.
        ASSERT_TRUE(r.initializeRenderState(item.get(), 0, 0, 0, kWindowWidth, kWindowHeight,
                                            Renderer::RENDER_OBJECT));
        EXPECT_EQ(access.is3DPlus(), !c.imageSet);
        // Eye at height h/2 and 4h in front, aimed at h/2. Every distance is scaled by the item's
        // height, so items of any size fill a similar part of the window.
        r.setPreviewObjectViewingParameters(
            0, 0, 0, order, 0, 0, 0, 1, true, 0.2, 0, 0, kFov, 0, h / 2, 4 * h, 0, h / 2, 0, 0, 1,
            0, h / 2, 100 * h, kWindowHeight, kWindowWidth, false, Renderer::RENDER_OBJECT);
        const Result preview = renderPreview(r);
        ASSERT_NE(preview.rgba, nullptr);
        savePng(preview, testName() + "-preview");
        EXPECT_GT(preview.coveredWidth, 5);
        EXPECT_GT(preview.coveredHeight, 20);
        // The preview's centre must lie within 30 pixels of the window centre.
        EXPECT_NEAR(preview.x + preview.coveredWidth / 2.0, kWindowWidth / 2.0, 30);
        // Initialised again before the final view, as in GreenKey.
        ASSERT_TRUE(r.initializeRenderState(item.get(), 0, 0, 0, kWindowWidth, kWindowHeight,
                                            Renderer::RENDER_OBJECT));
        r.setFinalObjectViewingParameters(0, 0, 0, order, 0, 0, 0, 1, true, 0.2, 0, 0, kFov, 0,
                                          h / 2, 4 * h, 0, h / 2, 0, 0, 1, 0, h / 2, 100 * h,
                                          kWindowHeight, kWindowWidth, 2 * kWindowHeight,
                                          2 * kWindowWidth, false, Renderer::RENDER_OBJECT);
        r.setRenderQuality(Renderer::QUALITY_4);
        const Result final = renderFinal(r);
        ASSERT_NE(final.rgba, nullptr);
        savePng(final, testName() + "-final");
        // Only 3D+ items must draw more than 100 pixels. Image-set pictures are checked through
        // their rectangle below.
        if (!c.imageSet) {
            int drawn = 0;
            for (int p = 0; p < final.width * final.height; ++p)
                drawn += final.rgba[size_t(p) * 4 + 3] > 0;
            EXPECT_GT(drawn, 100);
        }

        // The final image is twice the window: the item sits where the
        // preview put it, twice as far and twice as large. An image-set
        // picture fills its rectangle; 3D+ items are measured by their pixels.
        Extent e = opaqueExtent(final, 128);
        ASSERT_FALSE(e.empty());
        if (c.imageSet)
            e = Extent{0, 0, final.width - 1, final.height - 1};
        // Final rectangle offset plus extent, compared with doubled preview values. A preview x of
        // 80, for example, expects the final left edge near 160, within 4.
        EXPECT_NEAR(final.x + e.left, 2 * preview.x, 4);
        EXPECT_NEAR(final.y + e.top, 2 * preview.y, 4);
        EXPECT_NEAR(e.right - e.left + 1, 2 * preview.coveredWidth, 5);
        EXPECT_NEAR(e.bottom - e.top + 1, 2 * preview.coveredHeight, 5);
        // Only the packed box has a known shape to check.
        if (!*c.file) {
            // Front-on, the box shows its 1 x 2 front face.
            EXPECT_NEAR(double(e.right - e.left + 1) / (e.bottom - e.top + 1), 0.5, 0.03);
        }
    }
}

// The box packed here, plus two starter files, of which only the tree is an image set.
INSTANTIATE_TEST_SUITE_P(Content, RealItem,
                         testing::Values(RealCase{"PackedBox", "", false},
                                         RealCase{"StarterBench", "bench.vel", false},
                                         RealCase{"StarterTree", "tree.vel", true}),
                         [](const testing::TestParamInfo<RealCase>& info) {
                             return std::string(info.param.name);
                         });

namespace {

// A pixel of the renderer's result laid over a plain photograph colour the
// way the layers blend it: straight colour, alpha as coverage.
int over(const unsigned char* pixel, int channel, int photograph) {
    // Integer blend, rounded to the nearest value by the +127. A channel of 200 at alpha 128 over
    // 220 gives (25600 + 27940 + 127) / 255 = 210.
    return (pixel[channel] * pixel[3] + photograph * (255 - pixel[3]) + 127) / 255;
}

struct FringeCase {
    const char* name;
    // imageSet selects a bordered 40 by 40 picture enlarged three times instead of an antialiased
    // box.
    bool imageSet;
};

void PrintTo(const FringeCase& c, std::ostream* os) {
    *os << c.name;
}

class Fringe : public testing::TestWithParam<FringeCase> {};

} // namespace

TEST_P(Fringe, NoEdgePixelIsDarkerThanBothTheItemAndThePhotograph) {
    // The item colour and a light grey photograph value of 220. A dark fringe would blend to below
    // both.
    const unsigned char item[3] = {200, 40, 40};
    const int photograph = 220;
    std::unique_ptr<fake::Instance> content(GetParam().imageSet ? fake::uprightPicture(40, 40)
                                                                : fake::box(1.0));
    // Copies the item colour into the fake content, whether it is a box or a picture.
    std::copy(item, item + 3, content->colour);
    if (GetParam().imageSet)
        content->pictureBorder = 4; // empty pixels are transparent black
    Renderer r(&contentApi);
    ASSERT_TRUE(r.initializeRenderState(content.get(), 0, 0, 0, kWindowWidth, kWindowHeight,
                                        Renderer::RENDER_OBJECT));
    char order[] = "xyz";
    Result result;
    if (GetParam().imageSet) {
        // Enlarged three times: the resampler blends the edge over several pixels.
        finalView(r, 3, Renderer::RENDER_OBJECT, pictureView(false));
        result = renderFinal(r);
    } else {
        // The same slanted turn and quality as the Antialiasing test, rendered as the whole image.
        r.setFinalObjectViewingParameters(10, 30, 20, order, 0, 0, 0, 1, true, 0.2, 0, 0, kFov, 0,
                                          0, 10, 0, 0, 0, 0, 1, 0, 1.0, 100.0, kWindowHeight,
                                          kWindowWidth, kWindowHeight, kWindowWidth, false,
                                          Renderer::RENDER_OBJECT);
        r.setRenderQuality(Renderer::QUALITY_8);
        result = renderFinal(r, true);
    }
    ASSERT_NE(result.rgba, nullptr);
    savePng(result, testName());
    int edge = 0;
    for (int row = 0; row < result.height; ++row)
        for (int column = 0; column < result.width; ++column) {
            const unsigned char* p = result.at(row, column);
            // Only partly covered pixels are checked; transparent or opaque ones cannot form a
            // fringe.
            if (p[3] == 0 || p[3] == 255)
                continue;
            ++edge;
            for (int k = 0; k < 3; ++k)
                ASSERT_GE(over(p, k, photograph), std::min<int>(item[k], photograph) - 2)
                    << "channel " << k << " at " << row << ", " << column << ": (" << int(p[0])
                    << ", " << int(p[1]) << ", " << int(p[2]) << ", " << int(p[3]) << ")";
        }
    // More than 50 edge pixels ensure an edge was actually checked.
    EXPECT_GT(edge, 50);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Fringe,
                         testing::Values(FringeCase{"ThreeDPlusAntialiased", false},
                                         FringeCase{"ImageSetEnlarged", true}),
                         [](const testing::TestParamInfo<FringeCase>& info) {
                             return std::string(info.param.name);
                         });

namespace {

enum class Tint { Green, Blue, Other };

// Green when every channel is within 3 of (40, 170, 50), blue when within 3 of (40, 60, 220),
// otherwise Other.
Tint tintOf(const unsigned char* p) {
    auto near = [&](int r, int g, int b) {
        return std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3;
    };
    return near(40, 170, 50) ? Tint::Green : near(40, 60, 220) ? Tint::Blue : Tint::Other;
}

// The card seen front-on from eight units.
const View kCardView{1.0, 8.0, 1.0, 0.0, false};

} // namespace

TEST(CutOutTexture, HolesShowWhatIsBehindThemInFinalRendersAndPreviews) {
    std::unique_ptr<fake::Instance> card(fake::cutOutCard(true));
    Renderer r(&contentApi);
    // Two final qualities and then a preview on one Renderer, initialised again before each
    // render.
    for (Renderer::RENDER_QUALITY quality :
         {Renderer::QUALITY_1, Renderer::QUALITY_8, Renderer::QUALITY_PREVIEW}) {
        ASSERT_TRUE(r.initializeRenderState(card.get(), 0, 0, 0, kWindowWidth, kWindowHeight,
                                            Renderer::RENDER_OBJECT));
        Result result;
        if (quality == Renderer::QUALITY_PREVIEW) {
            previewView(r, Renderer::RENDER_OBJECT, kCardView);
            result = renderPreview(r);
        } else {
            finalView(r, 1, Renderer::RENDER_OBJECT, kCardView);
            r.setRenderQuality(quality);
            result = renderFinal(r);
        }
        ASSERT_NE(result.rgba, nullptr);
        savePng(result, testName() + "-quality" + std::to_string(int(quality)));
        int green = 0, blue = 0, opaque = 0;
        for (int row = 0; row < result.height; ++row)
            for (int column = 0; column < result.width; ++column) {
                const unsigned char* p = result.at(row, column);
                // Pixels less than a quarter opaque are skipped. Every other pixel must have some
                // channel at 40 or more.
                if (p[3] < 64)
                    continue;
                // Never the black of the holes' texels.
                ASSERT_GE(std::max({p[0], p[1], p[2]}), 40)
                    << "quality " << quality << " at " << row << ", " << column;
                if (p[3] < 255)
                    continue;
                ++opaque;
                const Tint tint = tintOf(p);
                green += tint == Tint::Green;
                blue += tint == Tint::Blue;
            }
        const int scale = quality == Renderer::QUALITY_PREVIEW ? 4 : 1; // previews are half size
        EXPECT_GT(green * scale, 1000) << "quality " << quality;
        EXPECT_GT(blue * scale, 1000) << "quality " << quality;
        // QUALITY_8 is exempt from the rule that more than 95% of opaque pixels are green or blue.
        if (quality != Renderer::QUALITY_8) {
            EXPECT_GT(green + blue, opaque * 95 / 100) << "quality " << quality;
        }
    }
}

TEST(CutOutTexture, CastsAShadowWithHoles) {
    std::vector<int> shadowed;
    // The same card without holes and then with four, with the count set on its first picture
    // after creation.
    for (int holes : {0, 4}) {
        std::unique_ptr<fake::Instance> card(fake::cutOutCard(false));
        card->pictures[0].holes = holes;
        Renderer r(&contentApi);
        ASSERT_TRUE(r.initializeRenderState(card.get(), 0, 0, 0, kWindowWidth, kWindowHeight,
                                            Renderer::RENDER_SHADOW));
        // Lit from the front and a little from the side, seen from above.
        char order[] = "xyz";
        // a of 0.3 and b of -0.6 put the light a little to the right and in front, in the same
        // slots the Shadow test uses.
        r.setFinalObjectViewingParameters(0, 0, 0, order, 0, 0, 0, 1, true, 0.2, 0.3, -0.6, kFov, 0,
                                          8, 12, 0, 0, 0, 0, 1, 0, 1.0, 100.0, kWindowHeight,
                                          kWindowWidth, kWindowHeight, kWindowWidth, false,
                                          Renderer::RENDER_SHADOW);
        const Result result = renderFinal(r, true);
        ASSERT_NE(result.rgba, nullptr);
        savePng(result, testName() + "-holes" + std::to_string(holes));
        int count = 0;
        for (int p = 0; p < result.width * result.height; ++p)
            count += result.rgba[size_t(p) * 4 + 3] > 0;
        shadowed.push_back(count);
    }
    // With holes, the shadow must keep between 30% and 70% of the solid card's pixel count, using
    // integer percentages.
    ASSERT_GT(shadowed[0], 500);
    EXPECT_GT(shadowed[1], shadowed[0] * 3 / 10);
    EXPECT_LT(shadowed[1], shadowed[0] * 7 / 10);
}

namespace {

// Packs an OBJ model (with its material file and a texture, when given)
// with vel-pack; the content file's path, or empty when packing failed.
std::string packModel(const std::string& name, const std::string& obj, const std::string& mtl = {},
                      const QImage& texture = {}) {
    const std::string folder = std::string(PHOTOLOOM_RESULT_DIR) + "/content";
    QDir().mkpath(QString::fromStdString(folder));
    // A file that cannot be opened is skipped without any error.
    auto write = [&](const std::string& file, const std::string& text) {
        if (FILE* f = std::fopen((folder + "/" + file).c_str(), "w")) {
            std::fputs(text.c_str(), f);
            std::fclose(f);
        }
    };
    write(name + ".obj", obj);
    if (!mtl.empty())
        write(name + ".mtl", mtl);
    // The texture is saved as the model name with .png, the name the leaf material refers to.
    if (!texture.isNull())
        texture.save(QString::fromStdString(folder + "/" + name + ".png"));
    const std::string packed = folder + "/" + name + ".vel";
    // Unlike packedBox, standard error is discarded too, and the height passed is 24.
    const std::string command = std::string(PHOTOLOOM_VEL_PACK) + " model " + folder + "/" + name +
                                ".obj " + packed + " --height 24 > /dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? packed : std::string();
}

// A final render of real content from the given eye, aimed at its middle.
Result renderReal(const ContentLibrary& library, const std::string& path, double eyeX, double eyeY,
                  double eyeZ, const std::string& name) {
    // Returns an empty Result, with null rgba, when loading or initialising fails, so the caller's
    // null check covers both.
    auto item = library.load(path);
    if (!item)
        return {};
    const double h = realHeightOf(*item);
    Renderer r(library.api.get());
    if (!r.initializeRenderState(item.get(), 0, 0, 0, kWindowWidth, kWindowHeight,
                                 Renderer::RENDER_OBJECT))
        return {};
    char order[] = "xyz";
    // The eye is given in multiples of the item's height h and aims at h/2. A height of 0 from
    // realHeightOf puts the eye at the origin.
    r.setFinalObjectViewingParameters(0, 0, 0, order, 0, 0, 0, 1, true, 0.2, 0, 0, kFov, eyeX * h,
                                      eyeY * h, eyeZ * h, 0, h / 2, 0, 0, 1, 0, h / 4, 100 * h,
                                      kWindowHeight, kWindowWidth, 2 * kWindowHeight,
                                      2 * kWindowWidth, false, Renderer::RENDER_OBJECT);
    r.setRenderQuality(Renderer::QUALITY_4);
    // The whole image at twice the window size and quality 4, saved under the given name.
    Result result = renderFinal(r, true);
    savePng(result, name);
    return result;
}

} // namespace

TEST(PackedModel, APlainCubeShowsTopAndSidesInDifferentBrightnesses) {
    const std::string path =
        packModel("cube", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                          "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n");
    ASSERT_FALSE(path.empty()) << "vel-pack failed";
    ContentLibrary library;
    ASSERT_NE(library.api, nullptr);
    // Seen from above and to one side: the top and two sides show.
    const Result result = renderReal(library, path, 1.6, 2.2, 2.4, testName());
    ASSERT_NE(result.rgba, nullptr);
    // Histogram of red over fully opaque pixels only.
    std::vector<int> histogram(256, 0);
    int opaque = 0;
    for (int p = 0; p < result.width * result.height; ++p)
        if (result.rgba[size_t(p) * 4 + 3] == 255) {
            ++histogram[result.rgba[size_t(p) * 4]];
            ++opaque;
        }
    ASSERT_GT(opaque, 2000);
    // Brightness levels that cover at least a twentieth of the cube each.
    std::vector<int> levels;
    // A level counts when the five bins around it hold more than a twentieth of the opaque pixels
    // and it lies more than 8 above the last level found. This keeps one broad face from counting
    // twice.
    for (int v = 0; v < 256; ++v) {
        int around = 0;
        for (int d = -2; d <= 2; ++d)
            around += v + d >= 0 && v + d < 256 ? histogram[size_t(v + d)] : 0;
        if (around > opaque / 20 && (levels.empty() || v - levels.back() > 8))
            levels.push_back(v);
    }
    EXPECT_GE(levels.size(), 3u) << "levels found: " << levels.size();
}

TEST(PackedModel, ALeafCardKeepsItsTextureAndItsHoles) {
    // A leaf-green texture with a checkerboard of transparent squares.
    QImage leaf(64, 64, QImage::Format_RGBA8888);
    // 16-pixel squares alternate: where x / 16 + y / 16 is odd the texel is transparent, otherwise
    // it is opaque green (60, 150, 40).
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            leaf.setPixelColor(
                x, y, (x / 16 + y / 16) % 2 ? QColor(0, 0, 0, 0) : QColor(60, 150, 40, 255));
    // A quad spanning x -1 to 1 and y 0 to 2, with texture corners on its corners. The material
    // names the texture saved as leaf.png.
    const std::string path = packModel(
        "leaf",
        "mtllib leaf.mtl\nv -1 0 0\nv 1 0 0\nv 1 2 0\nv -1 2 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
        "usemtl leaf\nf 1/1 2/2 3/3 4/4\n",
        "newmtl leaf\nKd 1 1 1\nmap_Kd leaf.png\n", leaf);
    ASSERT_FALSE(path.empty()) << "vel-pack failed";
    ContentLibrary library;
    ASSERT_NE(library.api, nullptr);
    // Square on to the card, from either side (it is seen from both).
    for (double side : {-1.0, 1.0}) {
        const Result result = renderReal(library, path, 0.0, 0.5, 3.0 * side,
                                         testName() + (side < 0 ? "-front" : "-back"));
        ASSERT_NE(result.rgba, nullptr);
        // Only pixels inside the box of pixels more than half opaque are counted.
        const Extent e = opaqueExtent(result, 128);
        ASSERT_FALSE(e.empty());
        int green = 0, holes = 0, box = 0;
        for (int row = e.top; row <= e.bottom; ++row)
            for (int column = e.left; column <= e.right; ++column) {
                const unsigned char* p = result.at(row, column);
                ++box;
                holes += p[3] == 0;
                if (p[3] == 255) {
                    // The texture's own colour, shaded: green well above red and blue.
                    EXPECT_GT(p[1], p[0] + 40) << row << ", " << column;
                    EXPECT_GT(p[1], p[2] + 40) << row << ", " << column;
                    ++green;
                }
            }
        // A quarter of that box must be fully transparent holes, and a quarter must be fully
        // opaque green.
        EXPECT_GT(holes, box / 4);
        EXPECT_GT(green, box / 4);
    }
}
