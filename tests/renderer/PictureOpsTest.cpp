// The image-set resampler and the cut of a picture to the window it covers.
#include "PictureOps.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using render::RenderBitmap;
using render::WindowRect;

namespace {

// A picture whose pixel (row, column) holds row * 16 + column in every component.
RenderBitmap numbered(int width, int height, int components) {
    RenderBitmap bitmap(width, height, components, nullptr);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            for (int k = 0; k < components; ++k)
                bitmap.getBufferPointer()[(r * width + c) * components + k] =
                    static_cast<unsigned char>(r * 16 + c);
    return bitmap;
}

int at(const RenderBitmap& bitmap, int row, int column, int component = 0) {
    return bitmap
        .getBufferPointer()[(row * bitmap.getWidth() + column) * bitmap.getCompTotal() + component];
}

} // namespace

TEST(BSpline, KeepsAFlatPictureFlatAtAnySize) {
    for (int components : {1, 3, 4}) {
        RenderBitmap flat(7, 5, components, nullptr);
        for (int i = 0; i < flat.getSize(); ++i)
            flat.getBufferPointer()[i] = 180;
        const RenderBitmap bigger = render::bsplineResized(flat, 23, 31);
        ASSERT_EQ(bigger.getWidth(), 31);
        ASSERT_EQ(bigger.getHeight(), 23);
        ASSERT_EQ(bigger.getCompTotal(), components);
        // Weights sum to one; truncation may lose one level, never more. Only
        // pixels near a corner reach the padding's corner squares.
        for (int i = 0; i < 23; ++i)
            for (int j = 0; j < 31; ++j) {
                const int b = i * 5 / 23, d = j * 7 / 31;
                if ((b < 1 || b > 2) && (d < 1 || d > 4))
                    continue;
                for (int k = 0; k < components; ++k)
                    ASSERT_NEAR(at(bigger, i, j, k), 180, 1)
                        << components << " components at " << i << ", " << j;
            }
    }
}

TEST(BSpline, CornerSquaresOfThePaddingKeepTheFillValue) {
    RenderBitmap flat(4, 4, 3, nullptr);
    for (int i = 0; i < flat.getSize(); ++i)
        flat.getBufferPointer()[i] = 180;
    const RenderBitmap same = render::bsplineResized(flat, 4, 4);
    // The top-left pixel takes 1/36 of the corner's (0, 255, 0).
    EXPECT_NEAR(at(same, 0, 0, 0), 175, 1);
    EXPECT_NEAR(at(same, 0, 0, 1), 182, 1);
    EXPECT_NEAR(at(same, 1, 1, 0), 180, 1);
}

TEST(BSpline, SmoothsAnEdgeAndKeepsItsPlace) {
    // Left half 0, right half 240; doubled in width. Row 3 is far from the corners.
    RenderBitmap edge(8, 8, 1, nullptr);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            edge.getBufferPointer()[r * 8 + c] = c < 4 ? 0 : 240;
    const RenderBitmap wide = render::bsplineResized(edge, 8, 16);
    ASSERT_EQ(wide.getWidth(), 16);
    EXPECT_EQ(at(wide, 3, 0), 0);
    EXPECT_NEAR(at(wide, 3, 15), 240, 1);
    // Source column 3 (position 6) takes a sixth of its right neighbour.
    EXPECT_NEAR(at(wide, 3, 6), 40, 1);
    EXPECT_NEAR(at(wide, 3, 8), 200, 1);
    for (int c = 1; c < 16; ++c)
        EXPECT_GE(at(wide, 3, c), at(wide, 3, c - 1)) << "column " << c;
}

TEST(BSpline, EmptyInputOrSizeGivesAnEmptyPicture) {
    EXPECT_EQ(render::bsplineResized(RenderBitmap(), 4, 4).getBufferPointer(), nullptr);
    EXPECT_EQ(render::bsplineResized(numbered(4, 4, 1), 0, 4).getBufferPointer(), nullptr);
}

namespace {

struct CutCase {
    const char* name;
    WindowRect rect;           // over a 100 x 80 window; the picture is 10 x 8
    WindowRect covered;        // expected visible part
    int width, height;         // expected picture size
    int firstRow, firstColumn; // expected source of the picture's first pixel
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class CutToWindow : public testing::TestWithParam<CutCase> {};

} // namespace

TEST_P(CutToWindow, KeepsTheVisiblePart) {
    const CutCase& c = GetParam();
    const RenderBitmap picture = numbered(10, 8, 3);
    const render::CutResult cut = render::cutToWindow(picture, c.rect, 100, 80);
    EXPECT_EQ(cut.covered.x, c.covered.x);
    EXPECT_EQ(cut.covered.bottom, c.covered.bottom);
    EXPECT_EQ(cut.covered.width, c.covered.width);
    EXPECT_EQ(cut.covered.height, c.covered.height);
    ASSERT_EQ(cut.picture.getWidth(), c.width);
    ASSERT_EQ(cut.picture.getHeight(), c.height);
    EXPECT_EQ(at(cut.picture, 0, 0, 2), c.firstRow * 16 + c.firstColumn);
}

// The picture covers 20 x 16 window pixels: two window pixels a picture pixel.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, CutToWindow,
    testing::Values(
        CutCase{"Inside", {30, 50, 20, 16}, {30, 50, 20, 16}, 10, 8, 0, 0},
        CutCase{"PastTheLeftEdge", {-6, 50, 20, 16}, {0, 50, 14, 16}, 7, 8, 0, 3},
        CutCase{"PastTheTopEdge", {30, 10, 20, 16}, {30, 10, 20, 10}, 10, 5, 3, 0},
        CutCase{"PastTheBottomEdge", {30, 86, 20, 16}, {30, 79, 20, 10}, 10, 5, 0, 0},
        CutCase{"PastTheRightEdge", {90, 50, 20, 16}, {90, 50, 9, 16}, 4, 8, 0, 0},
        CutCase{"WiderThanTheWindowOnBothSides", {-10, 50, 200, 16}, {0, 50, 99, 16}, 4, 8, 0, 0},
        CutCase{"AboveTheWindow", {30, -4, 20, 16}, {30, 0, 1, 1}, 1, 1, 7, 0}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST(CutToWindowBounds, NeverReadsPastThePicture) {
    // Far wider than the window on both sides: the kept columns stay inside the picture.
    const RenderBitmap picture = numbered(10, 8, 1);
    const render::CutResult cut =
        render::cutToWindow(picture, WindowRect{-500, 40, 1000, 16}, 100, 80);
    EXPECT_LE(cut.picture.getWidth(), 10);
    EXPECT_GE(cut.picture.getWidth(), 1);
    EXPECT_EQ(at(cut.picture, 0, 0), 5); // column 10 * 500 / 1000
}

TEST(Premultiplied, RoundTripsThroughUnpremultiplyWithinRounding) {
    // Colour weighted by alpha and back: exact for opaque pixels, within
    // the rounding of the weighted value elsewhere, black where empty.
    struct Case {
        unsigned char colour[3];
        unsigned char alpha;
    };
    const Case cases[] = {
        {{200, 40, 7}, 255}, {{200, 40, 7}, 128}, {{255, 255, 255}, 3}, {{90, 0, 255}, 0}};
    for (const Case& c : cases) {
        RenderBitmap colour(1, 1, 3, c.colour);
        RenderBitmap alpha(1, 1, 1, &c.alpha);
        const RenderBitmap weighted = render::premultiplied(colour, alpha);
        ASSERT_NE(weighted.getBufferPointer(), nullptr);
        unsigned char rgba[4] = {weighted.getBufferPointer()[0], weighted.getBufferPointer()[1],
                                 weighted.getBufferPointer()[2], c.alpha};
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(rgba[k], c.colour[k] * c.alpha / 255.0, 0.5);
        render::unpremultiply(rgba, 1);
        for (int k = 0; k < 3; ++k) {
            if (c.alpha == 0)
                EXPECT_EQ(rgba[k], 0);
            else
                EXPECT_NEAR(rgba[k], c.colour[k], 255.0 / c.alpha) << int(c.alpha);
        }
        EXPECT_EQ(rgba[3], c.alpha);
    }
    // Blocks of different sizes have no weighted form.
    EXPECT_EQ(render::premultiplied(RenderBitmap(2, 1, 3, nullptr), RenderBitmap(1, 1, 1, nullptr))
                  .getBufferPointer(),
              nullptr);
}

TEST(InterleaveColourAlpha, PutsTheAlphaByteAfterEachColour) {
    const unsigned char colour[] = {1, 2, 3, 4, 5, 6};
    const unsigned char alpha[] = {70, 80};
    unsigned char rgba[8] = {};
    render::interleaveColourAlpha(colour, alpha, 2, rgba);
    EXPECT_EQ(std::vector<unsigned char>(rgba, rgba + 8),
              (std::vector<unsigned char>{1, 2, 3, 70, 4, 5, 6, 80}));
    render::interleaveColourAlpha(colour, nullptr, 2, rgba);
    EXPECT_EQ(std::vector<unsigned char>(rgba, rgba + 8),
              (std::vector<unsigned char>{1, 2, 3, 255, 4, 5, 6, 255}));
}

TEST(ShadowFromIntensity, IsBlackWithTheFirstByteScaledByTheOpacity) {
    // Two pixels of two bytes: only the first byte of each counts.
    const unsigned char grey[] = {255, 9, 101, 9};
    const std::unique_ptr<unsigned char[]> rgba = render::shadowFromIntensity(grey, 2, 2, 0.5);
    // 0.5 x 101 = 50.5 is truncated.
    EXPECT_EQ(std::vector<unsigned char>(rgba.get(), rgba.get() + 8),
              (std::vector<unsigned char>{0, 0, 0, 127, 0, 0, 0, 50}));
}
