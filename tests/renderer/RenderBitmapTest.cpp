/*
 * Exercises RenderBitmap, a width by height buffer of interleaved byte components, through region
 * insertion with alpha blending and edge clipping, per-pixel writes that ignore out-of-range
 * targets, deep copies, nearest-sample resizing, PPM and PGM output and a size too large to
 * allocate. Small helpers build uniformly filled bitmaps, read one pixel back as ints and read a
 * written file back whole, so every result is compared as an exact vector or byte string.
 */
#include "RenderBitmap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using render::RenderBitmap;

namespace {

// Builds a bitmap whose every component byte equals value, from a temporary vector of width *
// height * components bytes.
RenderBitmap filled(int width, int height, int components, unsigned char value) {
    std::vector<unsigned char> bytes(size_t(width * height * components), value);
    return RenderBitmap(width, height, components, bytes.data());
}

// Returns the getCompTotal() components of one pixel as ints, so EXPECT_EQ compares against int
// vectors and prints readable numbers on failure.
std::vector<int> pixel(const RenderBitmap& bitmap, int row, int column) {
    std::vector<int> values(size_t(bitmap.getCompTotal()));
    bitmap.getbPixel(row, column, values.data());
    return values;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Binary mode keeps newlines and byte values exactly as written; a file that cannot be opened
    // yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct BlendCase {
    int alpha;
    std::vector<int> expected; // over a destination of (100, 100, 100)
};

// Names each parameterised case by its alpha in failure messages.
void PrintTo(const BlendCase& c, std::ostream* os) {
    *os << "alpha " << c.alpha;
}

class InsertBlend : public testing::TestWithParam<BlendCase> {};

} // namespace

// Only destination pixel (1, 1) receives the blended source; pixel (0, 0) must keep its 100s,
// which shows the insert touches nothing outside the one-pixel region.
TEST_P(InsertBlend, FourComponentsOverThreeBlendByAlpha) {
    RenderBitmap destination = filled(2, 2, 3, 100);
    const unsigned char source[4] = {200, 0, 50, (unsigned char)GetParam().alpha};
    destination.insertRegion(1, 1, 1, 1, RenderBitmap(1, 1, 4, source));
    EXPECT_EQ(pixel(destination, 1, 1), GetParam().expected);
    EXPECT_EQ(pixel(destination, 0, 0), (std::vector<int>{100, 100, 100}));
}

// Alpha 0 must leave the destination untouched and alpha 255 must replace it with the source
// colour exactly.
INSTANTIATE_TEST_SUITE_P(
    Alphas, InsertBlend,
    testing::Values(BlendCase{0, {100, 100, 100}}, BlendCase{255, {200, 0, 50}},
                    // a = 51/255 = 0.2: 0.2*200 + 0.8*100 = 120, 80, 0.2*50+80 = 90
                    BlendCase{51, {120, 80, 90}},
                    // colours are truncated, not rounded: 49.8 gives 49
                    BlendCase{128, {150, 49, 74}}));

// The first two insertRegion arguments act as destination row then column: at (-1, -2) source rows
// 1..2 of column 2 land on destination rows 0..1 of column 0, giving 6 and 9, and at (2, 3) only
// source (0, 0), the 1, fits in the bottom-right corner.
TEST(RenderBitmap, InsertCopiesSameComponentsAndClipsAtEveryEdge) {
    RenderBitmap destination = filled(4, 3, 1, 0);
    // A 3x3 source numbered 1..9 row by row.
    const unsigned char numbers[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const RenderBitmap source(3, 3, 1, numbers);

    destination.insertRegion(-1, -2, 3, 3, source); // only source (1..2, 2) is visible
    destination.insertRegion(2, 3, 3, 3, source);   // only source (0, 0) is visible
    const unsigned char* d = destination.getBufferPointer();
    const std::vector<int> got(d, d + destination.getSize());
    EXPECT_EQ(got, (std::vector<int>{6, 0, 0, 0, //
                                     9, 0, 0, 0, //
                                     0, 0, 0, 1}));
}

// A 4 x 4 region is requested but the source is only 2 x 2, so only the top-left 2 x 2 takes 9 and
// pixel (2, 2) keeps 7.
TEST(RenderBitmap, InsertNeverReadsPastASmallerSource) {
    RenderBitmap destination = filled(4, 4, 1, 7);
    destination.insertRegion(0, 0, 4, 4, filled(2, 2, 1, 9));
    EXPECT_EQ(pixel(destination, 1, 1), std::vector<int>{9});
    EXPECT_EQ(pixel(destination, 2, 2), std::vector<int>{7});
}

// Row 2 and column 2 are each just past the 2 x 2 destination, so both inserts fall wholly
// outside.
TEST(RenderBitmap, InsertOutsideChangesNothing) {
    RenderBitmap destination = filled(2, 2, 1, 7);
    destination.insertRegion(2, 0, 1, 1, filled(1, 1, 1, 9));
    destination.insertRegion(0, 2, 1, 1, filled(1, 1, 1, 9));
    const unsigned char* d = destination.getBufferPointer();
    EXPECT_EQ(std::vector<int>(d, d + 4), std::vector<int>(4, 7));
}

// Going from 4 components to 1 keeps 5 x 3, so getSize counts 5 * 3 * 1 = 15 bytes.
TEST(RenderBitmap, SetComponentTotalKeepsSizeAndDropsPixels) {
    RenderBitmap bitmap = filled(5, 3, 4, 1);
    bitmap.setComponentTotal(1);
    EXPECT_EQ(bitmap.getWidth(), 5);
    EXPECT_EQ(bitmap.getHeight(), 3);
    EXPECT_EQ(bitmap.getSize(), 15);
}

// The array form stores only the low byte of each value, so 0x1ff becomes 0xff at pixel (1, 1).
// The two-argument form writes one byte at a flat index: index 8 lies past the 8-byte buffer and
// is ignored, while index 0 takes 5. Rows 2 and -1 lie outside the 2-row bitmap.
TEST(RenderBitmap, PixelWritesOutsideAreIgnored) {
    RenderBitmap bitmap = filled(2, 2, 2, 0);
    const int values[2] = {0x1ff, 3};
    bitmap.setbPixel(1, 1, values);
    bitmap.setbPixel(2, 0, values);
    bitmap.setbPixel(-1, 0, values);
    bitmap.setbPixel(8, 5);
    bitmap.setbPixel(0, 5);
    const unsigned char* d = bitmap.getBufferPointer();
    EXPECT_EQ(std::vector<int>(d, d + 8), (std::vector<int>{5, 0, 0, 0, 0, 0, 0xff, 3}));
}

// Copy construction and assignment must each own a separate buffer, self-assignment must keep the
// contents, and getBuffer returns a fresh new[] copy that the caller deletes.
TEST(RenderBitmap, CopiesAreDeep) {
    RenderBitmap a = filled(2, 1, 1, 4);
    RenderBitmap b(a);
    RenderBitmap c;
    c = a;
    a.setbPixel(0, 9);
    EXPECT_EQ(b.getBufferPointer()[0], 4);
    EXPECT_EQ(c.getBufferPointer()[0], 4);
    EXPECT_NE(b.getBufferPointer(), a.getBufferPointer());
    c = c;
    EXPECT_EQ(c.getBufferPointer()[1], 4);
    unsigned char* copy = a.getBuffer();
    EXPECT_NE(copy, a.getBufferPointer());
    EXPECT_EQ(copy[0], 9);
    delete[] copy;
}

// Arguments run height then width. Growing 3 x 2 to 6 x 4 maps each destination column and row to
// half its index in the source, so every sample repeats twice in both directions.
TEST(RenderBitmap, LinearResizeSameSizeReproducesAndScalesByNearestSample) {
    const unsigned char numbers[6] = {1, 2, 3, 4, 5, 6}; // 3 wide, 2 high
    RenderBitmap same(3, 2, 1, numbers);
    same.linearResize(2, 3);
    EXPECT_EQ(std::vector<int>(same.getBufferPointer(), same.getBufferPointer() + 6),
              (std::vector<int>{1, 2, 3, 4, 5, 6}));

    RenderBitmap grown(3, 2, 1, numbers);
    grown.linearResize(4, 6);
    ASSERT_EQ(grown.getWidth(), 6);
    ASSERT_EQ(grown.getHeight(), 4);
    EXPECT_EQ(
        std::vector<int>(grown.getBufferPointer(), grown.getBufferPointer() + 24),
        (std::vector<int>{1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 4, 4, 5, 5, 6, 6}));

    RenderBitmap shrunk(3, 2, 1, numbers);
    shrunk.linearResize(1, 2); // columns 0 and 1.5 -> 1
    EXPECT_EQ(std::vector<int>(shrunk.getBufferPointer(), shrunk.getBufferPointer() + 2),
              (std::vector<int>{1, 2}));
}

// saveRGB writes a P6 header and then the first three components of each pixel, skipping alpha.
// saveAlpha writes a P5 header and then only the fourth component. A 3-component bitmap gets a
// header with no pixel data, and a 1-component bitmap writes its single component.
TEST(RenderBitmap, PpmWritersProduceTheExactBytes) {
    const unsigned char rgba[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    const RenderBitmap bitmap(2, 1, 4, rgba);
    const std::string base = testing::TempDir() + "render_bitmap_ppm";
    bitmap.saveRGB((base + ".ppm").c_str());
    bitmap.saveAlpha((base + ".pgm").c_str());
    const std::string header = "\n#QUORVANE VEL IMAGE PPM\n#Number_Polys=0\n2 1\n255\n";
    EXPECT_EQ(readFile(base + ".ppm"), "P6" + header + std::string("\x0a\x14\x1e\x32\x3c\x46", 6));
    EXPECT_EQ(readFile(base + ".pgm"), "P5" + header + std::string("\x28\x50", 2));

    const unsigned char rgb[3] = {1, 2, 3};
    RenderBitmap(1, 1, 3, rgb).saveRGB((base + "3.ppm").c_str());
    EXPECT_EQ(readFile(base + "3.ppm"),
              "P6\n#QUORVANE VEL IMAGE PPM\n#Number_Polys=0\n1 1\n255\n" + std::string("\1\2\3"));
    RenderBitmap(1, 1, 3, rgb).saveAlpha((base + "3.pgm").c_str()); // no alpha: header only
    EXPECT_EQ(readFile(base + "3.pgm"), "P5\n#QUORVANE VEL IMAGE PPM\n#Number_Polys=0\n1 1\n255\n");
    const unsigned char grey[2] = {9, 8};
    RenderBitmap(2, 1, 1, grey).saveAlpha((base + "1.pgm").c_str());
    EXPECT_EQ(readFile(base + "1.pgm"), "P5" + header + std::string("\x09\x08", 2));
    for (const char* suffix : {".ppm", ".pgm", "3.ppm", "3.pgm", "1.pgm"})
        std::remove((base + suffix).c_str());
}

// 100000 * 100000 * 4 is 40,000,000,000 bytes. The bitmap must then report a null buffer and size
// 0, and inserting into it or from it must leave the other bitmap's pixels unchanged.
TEST(RenderBitmap, SizeBeyondMemoryLeavesAnEmptyBitmapInsteadOfCrashing) {
    RenderBitmap huge;
    huge.initialize(100000, 100000, 4);
    EXPECT_EQ(huge.getBufferPointer(), nullptr);
    EXPECT_EQ(huge.getSize(), 0);
    EXPECT_EQ(huge.getBuffer(), nullptr);
    huge.insertRegion(0, 0, 1, 1, filled(1, 1, 4, 1));
    RenderBitmap target = filled(2, 2, 4, 3);
    target.insertRegion(0, 0, 2, 2, huge);
    EXPECT_EQ(target.getBufferPointer()[0], 3);
}
