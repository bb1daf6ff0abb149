/*
 * Tests a single layer on its own: relative positions against a FixedView, geometry and hit
 * distance with arithmetic that saturates, scale limits, and display rebuilds for colour, opacity
 * and view states. Copying, locking, the static compositing routine, final and separate rendering
 * and drawing onto a QPainter are covered as well. The record tests write a layer as text, read it
 * back and feed in damaged forms that must fail without changing the layer. Each test builds its
 * own view and layer; only the lock backoff counter and its sleep unit are static, and one test
 * changes the unit for a moment.
 */
#include "TestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

// x / w * w can land a hair below x; the position read back is the one set.
TEST(LayerPosition, ThePositionSetIsThePositionReadBack) {
    // Steps of max(1, w / 97) give about a hundred positions for each width. y runs the other way,
    // down from w, so both axes are covered.
    for (int w = 1; w <= 1200; ++w) {
        FixedView view(w, w);
        TestLayer layer;
        layer.setView(&view);
        for (int x = 0; x <= w; x += std::max(1, w / 97)) {
            layer.setPosition(x, w - x);
            int gx = 0, gy = 0;
            layer.getPosition(gx, gy);
            ASSERT_EQ(gx, x) << "view " << w;
            ASSERT_EQ(gy, w - x) << "view " << w;
        }
    }
}

// The position is stored as fractions of the view, so (200, 150) in 400 × 300 is (0.5, 0.5). After
// the view grows to 800 × 600 the same fractions give (400, 300), and moveBy then shifts the layer
// in view pixels.
TEST(LayerPosition, KeepsItsPlaceAsTheViewGrows) {
    FixedView view(400, 300);
    TestLayer layer;
    layer.setView(&view);
    layer.setPosition(200, 150);
    double rx = 0, ry = 0;
    layer.getRelativePosition(rx, ry);
    EXPECT_DOUBLE_EQ(rx, 0.5);
    EXPECT_DOUBLE_EQ(ry, 0.5);
    int x = 0, y = 0;
    layer.getPosition(x, y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 150);
    view.resize(800, 600);
    layer.getPosition(x, y);
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 300);
    layer.moveBy(-10, 5);
    layer.getPosition(x, y);
    EXPECT_EQ(x, 390);
    EXPECT_EQ(y, 305);
}

// With no view, the position reads back as (0, 0) whatever was set.
TEST(LayerPosition, WithoutViewStaysFinite) {
    TestLayer layer;
    layer.setPosition(50, 60);
    int x = -1, y = -1;
    layer.getPosition(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

// A new layer is anchored at (0, 0) by its bottom centre: 41 / 2 gives 20 in integer division, and
// the height of 20 sits above the anchor.
TEST(LayerGeometry, NewLayerLiesAboveAndLeftOfTheViewOrigin) {
    FixedView view(400, 300);
    TestLayer layer(41, 20);
    layer.setView(&view);
    int x = 0, y = 0, w = 0, h = 0;
    layer.getTopLeft(x, y);
    layer.getDisplaySize(w, h);
    EXPECT_EQ(x, -20); // the halving rounds towards zero
    EXPECT_EQ(y, -20);
    EXPECT_EQ(w, 41);
    EXPECT_EQ(h, 20);
}

// expected is the hit distance, or -1 for a miss.
struct HitCase {
    int x, y, expected;
};

void PrintTo(const HitCase& c, std::ostream* os) {
    *os << "at " << c.x << ", " << c.y;
}

class LayerHitTest : public ::testing::TestWithParam<HitCase> {};

// A 40 × 20 picture anchored at (100, 100): top-left (80, 80), bottom-right (120, 100).
TEST_P(LayerHitTest, AnswersDistanceToTopLeftInsideTheBoundsIncluded) {
    FixedView view(400, 300);
    TestLayer layer(40, 20);
    layer.setView(&view);
    layer.setPosition(100, 100);
    EXPECT_EQ(layer.hitTest(GetParam().x, GetParam().y), GetParam().expected);
}

// The distance is measured from the top-left and truncated: (83, 84) gives √(9 + 16) = 5, and
// (120, 100) gives trunc(√(1600 + 400)) = 44. One pixel past any edge misses.
INSTANTIATE_TEST_SUITE_P(Cases, LayerHitTest,
                         ::testing::Values(HitCase{80, 80, 0}, HitCase{83, 84, 5},
                                           HitCase{120, 100, 44}, // right-bottom edge included
                                           HitCase{121, 100, -1}, HitCase{120, 101, -1},
                                           HitCase{79, 90, -1}, HitCase{90, 79, -1}));

TEST(LayerHitTest, HugeDistancesDoNotOverflow) {
    // 40 x 20 at scale 100000: 4 000 000 x 2 000 000 view pixels, whose
    // squared distances pass 2^31 many times over.
    FixedView view(400, 300);
    TestLayer layer(40, 20);
    layer.setView(&view);
    layer.setPosition(100, 100);
    layer.setScale(100000);
    int x0 = 0, y0 = 0;
    layer.getTopLeft(x0, y0);
    // At scale 100000 the picture is 4 000 000 × 2 000 000, so its top-left lies half the width to
    // the left of the anchor and the full height above it.
    EXPECT_EQ(x0, 100 - 2000000);
    EXPECT_EQ(y0, 100 - 2000000);
    EXPECT_EQ(layer.hitTest(100 + 2000000, 100), 4472135); // trunc(sqrt(4e6^2 + 2e6^2))
    EXPECT_EQ(layer.hitTest(100 + 2000001, 100), -1);
}

// Subtracting the x offset would carry past INT_MAX, so the result is clamped at INT_MAX. The y
// result still fits and is exact.
TEST(LayerGeometry, ShadowPositionsSaturateInsteadOfWrapping) {
    FixedView view(400, 300);
    TestLayer layer(40, 20);
    layer.setView(&view);
    layer.setPosition(100, 100);
    layer.setShadowOffset(-2147483647, 2147483647);
    int x = 0, y = 0;
    layer.getShadowTopLeft(x, y);
    EXPECT_EQ(x, 2147483647);
    EXPECT_EQ(y, 100 - 2147483647);
}

// add chooses addScale instead of setScale; argument is the value passed and expected is the scale
// afterwards.
struct ScaleCase {
    double start;
    bool add;
    double argument;
    double expected;
};

void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << c.start << (c.add ? " add " : " set ") << c.argument;
}

class LayerScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(LayerScale, SetIgnoresNonPositiveAndAddClamps) {
    TestLayer layer;
    layer.setScale(GetParam().start);
    if (GetParam().add)
        layer.addScale(GetParam().argument);
    else
        layer.setScale(GetParam().argument);
    EXPECT_DOUBLE_EQ(layer.getScale(), GetParam().expected);
}

// Adding −10 or −1 to 1 clamps at 0.0001, and adding 0.5 gives 1.5. Setting 0 or −3 is ignored and
// the scale stays 2, while 0.25 is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerScale,
    ::testing::Values(ScaleCase{1.0, true, -10.0, 0.0001}, ScaleCase{1.0, true, -1.0, 0.0001},
                      ScaleCase{1.0, true, 0.5, 1.5}, ScaleCase{2.0, false, 0.0, 2.0},
                      ScaleCase{2.0, false, -3.0, 2.0}, ScaleCase{2.0, false, 0.25, 0.25}));

TEST(LayerScale, DisplayAndFinalSizesTruncate) {
    TestLayer layer(33, 21);
    layer.setScale(0.5);
    int w = 0, h = 0;
    layer.getDisplaySize(w, h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 10);
    layer.getFinalSize(3.0, w, h);
    EXPECT_EQ(w, 49);
    EXPECT_EQ(h, 31);
}

// Hue, brightness and saturation 0 and opacity 100 are the values the new layer already holds, so
// setting them rebuilds nothing. Each real change, hue 30 and then opacity 50, rebuilds once.
TEST(LayerDisplay, SettingTheStoredValueAgainDoesNotRebuild) {
    TestLayer layer(4, 4);
    layer.rebuilds = 0;
    layer.setHue(0);
    layer.setBrightness(0);
    layer.setSaturation(0);
    layer.setOpacity(100);
    EXPECT_EQ(layer.rebuilds, 0);
    layer.setHue(30);
    layer.setOpacity(50);
    EXPECT_EQ(layer.rebuilds, 2);
}

// Opacity 50 halves the display alpha from 200 to 100 while the source alpha stays 200. At opacity
// 100 the display alpha is 200 again.
TEST(LayerDisplay, OpacityScalesTheDisplayAlphaButNotTheSource) {
    TestLayer layer(2, 2, {10, 20, 30, 200});
    layer.setOpacity(50);
    EXPECT_EQ(layer.getDisplayImage().getData()[3], 100);
    EXPECT_EQ(layer.getSourceImage().getData()[3], 200);
    layer.setOpacity(100);
    EXPECT_EQ(layer.getDisplayImage().getData()[3], 200);
}

// Silhouette makes the colour samples white but keeps alpha 77 and the brightness and saturation
// settings. It also records the position the layer was at.
TEST(LayerViewState, SilhouetteModeShowsWhiteAndKeepsTheSettings) {
    FixedView view(100, 100);
    TestLayer layer(2, 2, {10, 120, 30, 77});
    layer.setView(&view);
    layer.setPosition(40, 60);
    layer.setBrightness(-20);
    layer.setSaturation(15);
    layer.setViewState(ViewLevel::Silhouette);
    const uint8_t* p = layer.getDisplayImage().getData();
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[3], 77);
    EXPECT_EQ(layer.getBrightness(), -20);
    EXPECT_EQ(layer.getSaturation(), 15);
    int sx = 0, sy = 0;
    layer.getViewStatePosition(sx, sy);
    EXPECT_EQ(sx, 40);
    EXPECT_EQ(sy, 60);
}

// A new layer's view-state position is (−500, −500). Of the levels tried, only ShadowAndItem
// rebuilds, and only once.
TEST(LayerViewState, StartsAtMinus500AndOtherModesRebuildNothing) {
    TestLayer layer(2, 2);
    int sx = 0, sy = 0;
    layer.getViewStatePosition(sx, sy);
    EXPECT_EQ(sx, -500);
    EXPECT_EQ(sy, -500);
    layer.rebuilds = 0;
    for (ViewLevel level : {ViewLevel::Moved, ViewLevel::Scaled, ViewLevel::Turned,
                            ViewLevel::PrepareFirst, ViewLevel::ShadowOnly})
        layer.setViewState(level);
    EXPECT_EQ(layer.rebuilds, 0);
    layer.setViewState(ViewLevel::ShadowAndItem);
    EXPECT_EQ(layer.rebuilds, 1);
}

// The copy takes the recorded state and rebuilds its display pictures. It starts unlocked and not
// rendering, with its view-state position back at −500. Opacity 40 gives 255 × 0.4 = 102, and
// shadow opacity 50 gives 128 × 0.5 = 64.
TEST(LayerCopy, CopiesTheRecordedStateAndStartsUnlocked) {
    FixedView view(200, 100);
    TestLayer layer(6, 4, {1, 2, 3, 255});
    layer.setView(&view);
    layer.setPosition(50, 25);
    layer.setScale(2.5);
    layer.setRotation(12.5);
    layer.setTilt1(-3);
    layer.setTilt2(4);
    layer.setOpacity(40);
    layer.setShadowOffset(3, -4);
    layer.setShadowOn(true);
    layer.setShadowSource(solidImage(3, 2, 4, {0, 0, 0, 128}));
    layer.setShadowOpacity(50);
    layer.setName("Chair");
    layer.setRendering(true);
    layer.setViewState(ViewLevel::ShadowAndItem);
    ASSERT_TRUE(layer.tryLock());

    Layer copy(layer);
    EXPECT_TRUE(copy.tryLock()); // busy starts clear
    EXPECT_FALSE(copy.isRendering());
    int sx = 0, sy = 0;
    copy.getViewStatePosition(sx, sy);
    EXPECT_EQ(sx, -500);
    EXPECT_EQ(copy.getName(), "Chair");
    EXPECT_DOUBLE_EQ(copy.getScale(), 2.5);
    EXPECT_DOUBLE_EQ(copy.getRotation(), 12.5);
    int x = 0, y = 0;
    copy.getPosition(x, y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 25);
    ASSERT_FALSE(copy.getDisplayImage().isEmpty());
    EXPECT_EQ(copy.getDisplayImage().getData()[3], 102); // opacity rebuilt
    EXPECT_EQ(copy.getDisplayShadow().getData()[3], 64);
    // Copying leaves the original's lock held: unlock succeeds once and then reports false.
    EXPECT_TRUE(layer.unlock());
    EXPECT_FALSE(layer.unlock());
}

// The lock is not reentrant: a second tryLock on a held lock fails after backing off at least one
// step. The sleep unit is cut to 1 µs for that attempt and then set to 10 ms. The backoff reads 0
// after a tryLock that succeeds.
TEST(LayerLock, IsNotReentrantAndUnlockReportsState) {
    TestLayer layer;
    EXPECT_FALSE(layer.unlock());
    ASSERT_TRUE(layer.tryLock());
    BackoffCounter::setSleepUnit(std::chrono::microseconds(1));
    EXPECT_FALSE(layer.tryLock());
    EXPECT_GE(Layer::lockBackoff().value(), 1);
    BackoffCounter::setSleepUnit(std::chrono::milliseconds(10));
    EXPECT_TRUE(layer.unlock());
    EXPECT_TRUE(layer.tryLock());
    EXPECT_EQ(Layer::lockBackoff().value(), 0);
    EXPECT_TRUE(layer.unlock());
}

// ---- compositing ----

struct CompositeCase {
    const char* name;
    std::vector<uint8_t> pixel; // 3 or 4 samples
    std::vector<uint8_t> expected;
};

void PrintTo(const CompositeCase& c, std::ostream* os) {
    *os << c.name;
}

class LayerComposite : public ::testing::TestWithParam<CompositeCase> {};

// dest is a 3 × 3 RGB image filled with (100, 50, 200). One source pixel is blended at (1, 1) with
// no stretch, so only the centre may change.
TEST_P(LayerComposite, BlendsStraightAlphaWithTruncation) {
    RawImage dest = solidImage(3, 3, 3, {100, 50, 200});
    const auto& c = GetParam();
    const RawImage src = solidImage(1, 1, static_cast<int>(c.pixel.size()), c.pixel);
    Layer::composite(dest, src, 1, 1, 1, 1, 1, 1);
    const uint8_t* centre = dest.getData() + (1 * 3 + 1) * 3;
    EXPECT_EQ(std::vector<uint8_t>(centre, centre + 3), c.expected) << c.name;
    EXPECT_EQ(dest.getData()[0], 100) << "outside pixels unchanged";
}

// In the half case, alpha 128 blends green to 50 · (1 − 128/255) = 24.9, which truncates to 24,
// and blue to 255 · a + 200 · (1 − a) = 227.6, which truncates to 227.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerComposite,
    ::testing::Values(CompositeCase{"opaque", {1, 2, 3, 255}, {1, 2, 3}},
                      CompositeCase{"transparent", {1, 2, 3, 0}, {100, 50, 200}},
                      CompositeCase{"rgb", {9, 8, 7}, {9, 8, 7}},
                      // 250·(128/255) + 100·(1 − 128/255) = 175.29… → 175
                      CompositeCase{"half", {250, 0, 255, 128}, {175, 24, 227}}),
    [](const auto& info) { return info.param.name; });

TEST(LayerComposite, AnEnlargementBlendsTheSameAsScalingTheWholePicture) {
    // Only the part of the enlargement inside dest is made now; the result
    // must be what blending the whole enlargement gave.
    RawImage source(40, 30, 4, nullptr);
    // The fill gives neighbouring bytes varied values, so any misplaced source pixel would change
    // the result.
    for (size_t i = 0; i < size_t(40) * 30 * 4; ++i)
        source.getData()[i] = static_cast<uint8_t>(i * 7919 % 251);
    // The offsets put the 360 × 270 enlargement partly inside, covering, at the corner of and
    // mostly outside the 50 × 40 destination.
    for (const auto& [x, y] : {std::pair{-100, -37}, std::pair{0, 0}, std::pair{30, 20},
                               std::pair{-355, -265}, std::pair{50, 0}}) {
        RawImage dest = solidImage(50, 40, 3, {10, 20, 30});
        RawImage expected = dest;
        Layer::composite(dest, source, x, y, 40, 30, 360, 270);
        const auto whole = source.scale(9.0);
        Layer::composite(expected, *whole, x, y, 360, 270, 360, 270);
        EXPECT_TRUE(std::equal(dest.getData(), dest.getData() + 50 * 40 * 3, expected.getData()))
            << "at " << x << ", " << y;
    }
}

// A 3 × 3 white square at (−1, 2) covers x −1..1 and y 2..4; only x 0..1, y 2..3 lies inside the 4
// × 4 destination, and every other pixel stays black.
TEST(LayerComposite, ClipsAnImagePartlyOutsideTheDestination) {
    RawImage dest = solidImage(4, 4, 3, {0, 0, 0});
    const RawImage src = solidImage(3, 3, 4, {255, 255, 255, 255});
    Layer::composite(dest, src, -1, 2, 3, 3, 3, 3);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool covered = x <= 1 && y >= 2;
            EXPECT_EQ(dest.getData()[(y * 4 + x) * 3], covered ? 255 : 0) << x << "," << y;
        }
    }
}

// A 2 × 2 white square stretched to 4 × 4 at (1, 1) must whiten exactly 16 pixels; only the red
// samples are counted.
TEST(LayerComposite, StretchesToTheTargetSize) {
    RawImage dest = solidImage(10, 10, 3, {0, 0, 0});
    const RawImage src = solidImage(2, 2, 4, {255, 255, 255, 255});
    Layer::composite(dest, src, 1, 1, 2, 2, 4, 4);
    int white = 0;
    for (uint64_t i = 0; i < dest.getSize(); i += 3)
        white += dest.getData()[i] >= 250; // sums truncate: 253 or more
    EXPECT_EQ(white, 16);
}

// The 2 × 2 picture anchored at (10, 10) lies at x 9..10, y 8..9, and the shadow lies 4 pixels to
// its left. After rendering, one full-quality request has run at once and one PrepareFirst
// view-state rebuild is queued.
TEST(LayerRenderFinal, BlendsShadowThenPictureAndQueuesTheViewRebuild) {
    RecordingRequests requests;
    HookScope hooks(nullptr, &requests);
    FixedView view(20, 20);
    TestLayer layer(2, 2, {255, 0, 0, 255});
    layer.setView(&view);
    layer.setPosition(10, 10);
    layer.setShadowOn(true);
    layer.setShadowSource(solidImage(2, 2, 4, {0, 0, 255, 255}));
    layer.rebuildShadowDisplay();
    layer.setShadowOffset(4, 0); // shadow drawn 4 px left of the picture
    RawImage dest = solidImage(20, 20, 3, {0, 0, 0});
    layer.renderFinal(dest, 1.0, 0, 0, true);
    auto at = [&](int x, int y) { return dest.getData() + (y * 20 + x) * 3; };
    EXPECT_EQ(at(9, 8)[0], 255); // picture
    EXPECT_EQ(at(5, 8)[2], 255); // shadow
    EXPECT_EQ(at(12, 8)[0], 0);
    ASSERT_EQ(requests.immediate.size(), 1u);
    EXPECT_EQ(requests.immediate[0].kind, UpdateKind::FullQuality);
    ASSERT_EQ(requests.queued.size(), 1u);
    EXPECT_EQ(requests.queued[0].kind, UpdateKind::ViewState);
    EXPECT_EQ(requests.queued[0].level, ViewLevel::PrepareFirst);
}

// At factor 2 with origin (10, 20), the 4 × 2 picture becomes 8 × 4 and its anchor maps to ((50 −
// 10) · 2, (50 − 20) · 2) = (80, 60), so the top-left is (76, 56). With the shadow off, the passed
// shadow pointer is reset and its position zeroed.
TEST(LayerRenderSeparate, GivesScaledPicturesAndNoShadowWhenOff) {
    FixedView view(100, 100);
    TestLayer layer(4, 2);
    layer.setView(&view);
    layer.setPosition(50, 50);
    std::unique_ptr<RawImage> image;
    auto shadow = std::make_unique<RawImage>(solidImage(1, 1, 3, {0, 0, 0}));
    int x = 0, y = 0, sx = 9, sy = 9;
    layer.renderSeparate(image, x, y, shadow, sx, sy, 2.0, true, 10, 20);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getWidth(), 8);
    EXPECT_EQ(image->getHeight(), 4);
    EXPECT_EQ(x, (50 - 10) * 2 - 4);
    EXPECT_EQ(y, (50 - 20) * 2 - 4);
    EXPECT_EQ(shadow, nullptr);
    EXPECT_EQ(sx, 0);
    EXPECT_EQ(sy, 0);
}

// At scale 2 the 2 × 2 picture becomes 4 × 4 with its top-left at (10 − 2, 10 − 4) = (8, 6), so it
// covers x 8..11, y 6..9. (12, 9) and (8, 10) lie just outside it.
TEST(LayerDraw, DrawsTheDisplayPictureStretchedAtItsTopLeft) {
    FixedView view(20, 20);
    TestLayer layer(2, 2, {255, 0, 0, 255});
    layer.setView(&view);
    layer.setPosition(10, 10);
    layer.setScale(2.0);
    QImage canvas(20, 20, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        layer.draw(painter, false);
    }
    EXPECT_EQ(canvas.pixel(8, 6), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(11, 9), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(12, 9), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.pixel(8, 10), qRgb(0, 0, 0));
}

// ---- the record ----

std::string recordOf(const Layer& layer) {
    std::ostringstream out;
    layer.writeRecord(out);
    return out.str();
}

// Holds one value for each field the record carries, all set through the public setters; name may
// contain spaces and line breaks.
struct RecordCase {
    double relX, relY, scale, tilt1, tilt2, rotation;
    int sdx, sdy, hue, brightness, saturation, opacity, shadowOpacity;
    bool manual, mirrored, shadowOn;
    std::string name;
};

void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << "at " << c.relX << ", " << c.relY << ", scale " << c.scale << ", name of "
        << c.name.size() << " characters";
}

class LayerRecord : public ::testing::TestWithParam<RecordCase> {};

// Integers and the name must return exactly. Doubles are compared to a relative 1e-5, matching the
// six significant digits of default stream output, plus a tiny absolute term so that zero matches
// zero. The 42 appended after the record shows the reader stops right after the name's bytes.
TEST_P(LayerRecord, RoundTripsIntegersExactlyAndDoublesToSixDigits) {
    const RecordCase& c = GetParam();
    TestLayer layer;
    layer.setRelativePosition(c.relX, c.relY);
    layer.setScale(c.scale);
    layer.setTilt1(c.tilt1);
    layer.setTilt2(c.tilt2);
    layer.setRotation(c.rotation);
    layer.setShadowOffset(c.sdx, c.sdy);
    layer.setHue(c.hue);
    layer.setBrightness(c.brightness);
    layer.setSaturation(c.saturation);
    layer.setOpacity(c.opacity);
    layer.setShadowOpacity(c.shadowOpacity);
    layer.setManualOrder(c.manual);
    if (c.mirrored)
        layer.toggleMirror();
    layer.setShadowOn(c.shadowOn);
    layer.setName(c.name);

    std::istringstream in(recordOf(layer) + "\n42");
    TestLayer back;
    ASSERT_EQ(back.readRecord(in), 0);
    auto near6 = [](double a, double b) { return std::abs(a - b) <= std::abs(b) * 1e-5 + 1e-300; };
    double rx = 0, ry = 0;
    back.getRelativePosition(rx, ry);
    EXPECT_TRUE(near6(rx, c.relX)) << rx;
    EXPECT_TRUE(near6(ry, c.relY)) << ry;
    EXPECT_TRUE(near6(back.getScale(), c.scale));
    EXPECT_TRUE(near6(back.getTilt1(), c.tilt1));
    EXPECT_TRUE(near6(back.getTilt2(), c.tilt2));
    EXPECT_TRUE(near6(back.getRotation(), c.rotation));
    int sdx = 0, sdy = 0;
    back.getShadowOffset(sdx, sdy);
    EXPECT_EQ(sdx, c.sdx);
    EXPECT_EQ(sdy, c.sdy);
    EXPECT_EQ(back.getHue(), c.hue);
    EXPECT_EQ(back.getBrightness(), c.brightness);
    EXPECT_EQ(back.getSaturation(), c.saturation);
    EXPECT_EQ(back.getOpacity(), c.opacity);
    EXPECT_EQ(back.getShadowOpacity(), c.shadowOpacity);
    EXPECT_EQ(back.isManualOrder(), c.manual);
    EXPECT_EQ(back.isMirrored(), c.mirrored);
    EXPECT_EQ(back.hasShadow(), c.shadowOn);
    EXPECT_EQ(back.getName(), c.name);
    int next = 0;
    EXPECT_TRUE(in >> next);
    EXPECT_EQ(next, 42) << "the reader stops right after the name";
}

// The cases span defaults, extreme integers, tiny and large doubles, and a name with spaces at
// both ends and a line break.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerRecord,
    ::testing::Values(RecordCase{0.123456789, 0.987654321, 1.0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 100,
                                 false, false, false, ""},
                      RecordCase{0.5, 1.25, 0.000123456, -17.25, 359.999, 1234567.0, -2147483647,
                                 2147483647, -180, -100, 100, 0, 37, true, true, true, "Tree 002"},
                      RecordCase{-0.333333, 2e-7, 12345.678, 1e8, -1e-20, 3.14159265, 5, -5, 359,
                                 55, -55, 99, 1, false, true, false, "  two\nlines "}));

// A default layer's record starts with version 2 and ends with name length 0 and its line break,
// with no name bytes after it.
TEST(LayerRecord, EmptyNameWritesLengthZeroAndNothingAfter) {
    TestLayer layer;
    const std::string record = recordOf(layer);
    EXPECT_EQ(record.substr(record.size() - 3), "\n0\n");
    EXPECT_EQ(record.substr(0, 2), "2\n");
}

// Version 1 holds the position in pixels, converted with the current view: 200 and 75 in a 400 ×
// 300 view become (0.5, 0.25).
TEST(LayerRecord, VersionOneConvertsPixelsWithTheCurrentView) {
    FixedView view(400, 300);
    TestLayer layer;
    layer.setView(&view);
    std::istringstream in("1\n200\n75\n0\n0\n1\n0\n0\n0\n0\n0\n0\n0\n0\n100\n100\n0\n3\nabc");
    ASSERT_EQ(layer.readRecord(in), 0);
    double rx = 0, ry = 0;
    layer.getRelativePosition(rx, ry);
    EXPECT_DOUBLE_EQ(rx, 0.5);
    EXPECT_DOUBLE_EQ(ry, 0.25);
    EXPECT_EQ(layer.getName(), "abc");
}

struct DamagedCase {
    const char* name;
    std::string text;
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.name;
}

class LayerDamagedRecord : public ::testing::TestWithParam<DamagedCase> {};

// A failed read returns -1, and the layer then writes the same record as before, so no field was
// half applied.
TEST_P(LayerDamagedRecord, FailsAndLeavesTheLayerAsItWas) {
    TestLayer layer;
    layer.setRelativePosition(0.25, 0.75);
    layer.setHue(12);
    layer.setName("Keep");
    const std::string before = recordOf(layer);
    std::istringstream in(GetParam().text);
    EXPECT_EQ(layer.readRecord(in), -1);
    EXPECT_EQ(recordOf(layer), before);
}

// A complete version 2 record up to, but not including, the name length.
const std::string kGoodPrefix = "2\n0.5\n0.5\n0\n0\n1\n0\n0\n0\n0\n0\n0\n0\n0\n100\n100\n0\n";

// A good record with its line `line` (0 is the version) replaced by text.
std::string withField(int line, const std::string& text) {
    // Adding name length 3 and abc completes the record. A line break is restored after every line
    // but the last, so the output ends the way the input did.
    std::istringstream in(kGoodPrefix + "3\nabc");
    std::string out, field;
    for (int i = 0; std::getline(in, field); ++i)
        out += (i == line ? text : field) + (in.eof() ? "" : "\n");
    return out;
}

TEST(LayerRecord, TheFieldEditorKeepsAGoodRecordGood) {
    TestLayer layer;
    std::istringstream in(withField(5, "2.5"));
    ASSERT_EQ(layer.readRecord(in), 0);
    EXPECT_EQ(layer.getScale(), 2.5);
    EXPECT_EQ(layer.getName(), "abc");
}

// name_one_short promises 4 name bytes where only 3 follow. The withField cases put non-finite,
// zero, negative or huge values into the position, scale, tilt and rotation lines. They put
// out-of-range numbers into hue, brightness, saturation, opacity and shadow opacity.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerDamagedRecord,
    ::testing::Values(DamagedCase{"unknown_version", "3\n0.5\n"}, DamagedCase{"empty", ""},
                      DamagedCase{"truncated_fields", "2\n0.5\n0.5\n0\n0\n1\n0\n"},
                      DamagedCase{"name_beyond_stream", kGoodPrefix + "1000000000\nabc"},
                      DamagedCase{"name_one_short", kGoodPrefix + "4\nabc"},
                      DamagedCase{"negative_name_length", kGoodPrefix + "-5\nabc"},
                      DamagedCase{"huge_name_length", kGoodPrefix + "9223372036854775807\nx"},
                      DamagedCase{"garbage_number", "2\n0.5\nzebra\n"},
                      // Values outside what a project may hold: each once reached
                      // undefined behaviour or an unbounded allocation.
                      DamagedCase{"position_not_a_number", withField(1, "nan")},
                      DamagedCase{"position_far_away", withField(2, "1e300")},
                      DamagedCase{"scale_infinite", withField(5, "inf")},
                      DamagedCase{"scale_zero", withField(5, "0")},
                      DamagedCase{"scale_negative", withField(5, "-2")},
                      DamagedCase{"scale_huge", withField(5, "1e300")},
                      DamagedCase{"tilt_not_a_number", withField(6, "nan")},
                      DamagedCase{"rotation_huge", withField(8, "1e300")},
                      DamagedCase{"hue_beyond_a_turn", withField(11, "1000")},
                      DamagedCase{"hue_most_negative_int", withField(11, "-2147483648")},
                      DamagedCase{"brightness_below", withField(12, "-101")},
                      DamagedCase{"saturation_above", withField(13, "101")},
                      DamagedCase{"opacity_above", withField(14, "101")},
                      DamagedCase{"shadow_opacity_negative", withField(15, "-1")}),
    [](const auto& info) { return info.param.name; });

} // namespace

namespace {

TEST(LayerComposite, LargeBlendMatchesThePerPixelFormulaEverywhere) {
    // Large enough to be split into bands across threads, with every alpha.
    const int dw = 700, dh = 500, iw = 640, ih = 480, x = 100, y = -37;
    std::vector<uint8_t> d(static_cast<size_t>(dw) * dh * 3), s(static_cast<size_t>(iw) * ih * 4);
    uint32_t seed = 12345;
    // Each call advances the seed and returns bits 16 to 23, so the data is the same on every run.
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    for (auto& v : d)
        v = next();
    // Every third source pixel gets alpha 0 or 255 in turn, so both extreme alphas occur alongside
    // the random ones.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = (i % 4 == 3 && (i / 4) % 3 == 0) ? (i / 4 % 2 ? 255 : 0) : next();
    RawImage dest(dw, dh, 3, d.data());
    const RawImage src(iw, ih, 4, s.data());
    Layer::composite(dest, src, x, y, iw, ih, iw, ih);

    // The reference blends each covered pixel as a · src + (1 − a) · dest in double and truncates
    // the result; the composite must agree on every byte.
    std::vector<uint8_t> expected = d;
    for (int row = 0; row < dh; ++row) {
        for (int col = 0; col < dw; ++col) {
            const int sx = col - x, sy = row - y;
            if (sx < 0 || sy < 0 || sx >= iw || sy >= ih)
                continue;
            const uint8_t* p = &s[(static_cast<size_t>(sy) * iw + sx) * 4];
            const double a = p[3] / 255.0;
            for (int c = 0; c < 3; ++c) {
                uint8_t& out = expected[(static_cast<size_t>(row) * dw + col) * 3 + c];
                out = static_cast<uint8_t>(p[c] * a + out * (1 - a));
            }
        }
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dest.getData()));
}

} // namespace
