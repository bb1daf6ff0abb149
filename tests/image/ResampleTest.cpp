/*
 * Checks the bicubic resampler byte for byte against a slow reference that is defined in this
 * file. The reference uses a cubic B-spline kernel written as truncated cubes. It pads each plane
 * by two edge-replicated pixels and takes a 4×4 weighted sum per output pixel, truncated to a
 * byte. referenceResize splits any 1-, 3- or 4-channel image into 3-byte planes so that one plane
 * resampler serves them all. Parameterised tests run resize, scale, every available instruction
 * set and windows of an enlargement against that reference. Further tests cover the kernel values,
 * window refusal, scaledPart, uniform colour, identity copies and empty results.
 */
#include "Resample.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace {

// ---- The plain definition of the resampler, kept here as the reference ----

float positivePart(float u) {
    // Truncated power base: negative arguments contribute nothing, so each cube term below
    // switches on only past its knot.
    return u > 0.0f ? u : 0.0f;
}

// Sum of truncated cubes over 6. Tracing t = 0 gives a=2, b=1, giving (8−4)/6 = 4/6; t = 1 gives
// a=3, b=2, c=1, giving (27−32+6)/6 = 1/6. Here it is only evaluated on (−2, 2], where it equals
// the cubic B-spline.
float referenceKernel(float t) {
    const float a = positivePart(t + 2.0f);
    const float b = positivePart(t + 1.0f);
    const float c = positivePart(t);
    const float d = positivePart(t - 1.0f);
    return (a * a * a - 4.0f * (b * b * b) + 6.0f * (c * c * c) - 4.0f * (d * d * d)) / 6.0f;
}

// A (width + 2·border) × (height + 2·border) plane of 3-byte pixels whose
// border repeats the nearest edge pixel.
std::vector<uint8_t> padBorder(const std::vector<uint8_t>& plane, int width, int height,
                               int border) {
    const int paddedWidth = width + 2 * border;
    const int paddedHeight = height + 2 * border;
    std::vector<uint8_t> padded(static_cast<size_t>(paddedWidth) * paddedHeight * 3);
    for (int y = 0; y < paddedHeight; ++y) {
        // Border rows map to the nearest edge row, e.g. with border 2, padded row 0 reads source
        // row clamp(−2) = 0 and the last padded row reads height − 1.
        const int sy = std::clamp(y - border, 0, height - 1);
        for (int x = 0; x < paddedWidth; ++x) {
            const int sx = std::clamp(x - border, 0, width - 1);
            for (int c = 0; c < 3; ++c)
                padded[(static_cast<size_t>(y) * paddedWidth + x) * 3 + c] =
                    plane[(static_cast<size_t>(sy) * width + sx) * 3 + c];
        }
    }
    return padded;
}

// Output sizes come height first, then width, the same order bicubicResample takes them.
std::vector<uint8_t> referenceResample(const std::vector<uint8_t>& plane, int width, int height,
                                       int newHeight, int newWidth) {
    // Source pixels per output pixel, kept in this exact float form because results are compared
    // bit for bit; for 7 → 17 columns it is 1/(17/7) ≈ 0.4118.
    const float sx = 1.0f / (static_cast<float>(newWidth) / static_cast<float>(width));
    const float sy = 1.0f / (static_cast<float>(newHeight) / static_cast<float>(height));
    // A border of 2 covers the taps from ix−1 to ix+2, so indexing adds 2 to shift into the padded
    // plane; the largest ix, width−1, reaches padded column width+3, the last one.
    const std::vector<uint8_t> padded = padBorder(plane, width, height, 2);
    const int paddedWidth = width + 4;
    std::vector<uint8_t> out(static_cast<size_t>(newWidth) * newHeight * 3);
    for (int i = 0; i < newHeight; ++i) {
        for (int j = 0; j < newWidth; ++j) {
            // No half-pixel offset: output pixel 0 samples source pixel 0 exactly, and dy is the
            // fraction in [0, 1).
            const float y = static_cast<float>(i) * sy;
            const int iy = static_cast<int>(y);
            const float dy = y - static_cast<float>(iy);
            const float x = static_cast<float>(j) * sx;
            const int ix = static_cast<int>(x);
            const float dx = x - static_cast<float>(ix);
            float sum[3] = {0.0f, 0.0f, 0.0f};
            for (int m = -1; m <= 2; ++m) {
                for (int n = -1; n <= 2; ++n) {
                    const uint8_t* p =
                        &padded[(static_cast<size_t>(iy + 2 + m) * paddedWidth + ix + 2 + n) * 3];
                    // Kernel arguments lie in (−2, 2], and for each axis the four weights sum to
                    // 1, so a flat plane keeps its value up to float error.
                    const float w = referenceKernel(static_cast<float>(m) - dy) *
                                    referenceKernel(dx - static_cast<float>(n));
                    for (int c = 0; c < 3; ++c)
                        sum[c] += static_cast<float>(p[c]) * w;
                }
            }
            // The int cast truncates rather than rounds, so a sum of 199.9999 becomes 199; the
            // uniform-colour test allows that one-less result.
            for (int c = 0; c < 3; ++c)
                out[(static_cast<size_t>(i) * newWidth + j) * 3 + c] =
                    static_cast<uint8_t>(static_cast<int>(sum[c]));
        }
    }
    return out;
}

// Splits into 3-byte planes (colour; alpha or grey repeated three times),
// resamples each and joins them again.
std::vector<uint8_t> referenceResize(const RawImage& image, int newWidth, int newHeight) {
    const int w = image.getWidth();
    const int h = image.getHeight();
    const int channels = image.getChannels();
    const size_t pixels = static_cast<size_t>(w) * h;
    const size_t newPixels = static_cast<size_t>(newWidth) * newHeight;
    const uint8_t* data = image.getData();
    std::vector<uint8_t> colour(pixels * 3);
    std::vector<uint8_t> second(pixels * 3);
    for (size_t p = 0; p < pixels; ++p) {
        for (int c = 0; c < 3; ++c) {
            // Grey repeats byte 0 three times; colour reads the first three bytes at the image's
            // stride, which skips alpha for 4 channels.
            colour[p * 3 + c] = data[p * channels + (channels == 1 ? 0 : c)];
            // Only RGBA fills the second plane, with alpha repeated three times; it is left zero
            // and unused otherwise.
            if (channels == 4)
                second[p * 3 + c] = data[p * 4 + 3];
        }
    }
    const std::vector<uint8_t> colourOut = referenceResample(colour, w, h, newHeight, newWidth);
    std::vector<uint8_t> out(newPixels * channels);
    // Three channels already have the plane's layout; the out buffer goes unused.
    if (channels == 3)
        return colourOut;
    if (channels == 1) {
        // All three grey copies resample identically, so the first of each triple is the grey
        // value.
        for (size_t p = 0; p < newPixels; ++p)
            out[p] = colourOut[p * 3];
        return out;
    }
    // Alpha is resampled on its own plane, not premultiplied into colour, and its first copy
    // becomes byte 3.
    const std::vector<uint8_t> alphaOut = referenceResample(second, w, h, newHeight, newWidth);
    for (size_t p = 0; p < newPixels; ++p) {
        for (int c = 0; c < 3; ++c)
            out[p * 4 + c] = colourOut[p * 3 + c];
        out[p * 4 + 3] = alphaOut[p * 3];
    }
    return out;
}

// ---- Tests ----

TEST(BicubicKernel, MatchesTheWrittenFormulaAndIsAPartitionOfUnity) {
    // Offsets d − n for n = −1..2 are the horizontal kernel arguments the reference uses, so
    // equality, non-negativity and sum 1 are checked exactly where they matter.
    for (float d : {0.0f, 0.125f, 0.3f, 0.5f, 0.77f, 0.999f}) {
        float total = 0.0f;
        for (int n = -1; n <= 2; ++n) {
            const float t = d - static_cast<float>(n);
            EXPECT_EQ(bicubicKernel(t), referenceKernel(t)) << "t = " << t;
            EXPECT_GE(bicubicKernel(t), -1e-6f);
            total += bicubicKernel(t);
        }
        EXPECT_NEAR(total, 1.0f, 1e-5f);
    }
    EXPECT_FLOAT_EQ(bicubicKernel(0.0f), 4.0f / 6.0f);
    EXPECT_FLOAT_EQ(bicubicKernel(1.0f), 1.0f / 6.0f);
    // t = 2 is the support's edge and −2.5 lies outside it; both must give exactly zero.
    EXPECT_EQ(bicubicKernel(2.0f), 0.0f);
    EXPECT_EQ(bicubicKernel(-2.5f), 0.0f);
}

struct ResizeCase {
    int width, height, newWidth, newHeight;
};

// Lets gtest print a case as "7x5 -> 17x13" in test names and failures.
void PrintTo(const ResizeCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << " -> " << c.newWidth << "x" << c.newHeight;
}

class ResizeMatchesReference : public ::testing::TestWithParam<std::tuple<ResizeCase, int>> {};

TEST_P(ResizeMatchesReference, BitForBit) {
    const auto [size, channels] = GetParam();
    const RawImage source = noiseImage(size.width, size.height, channels, 7);
    const auto result = source.resize(size.newWidth, size.newHeight);
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->getWidth(), size.newWidth);
    ASSERT_EQ(result->getHeight(), size.newHeight);
    ASSERT_EQ(result->getChannels(), channels);
    const std::vector<uint8_t> expected = referenceResize(source, size.newWidth, size.newHeight);
    const std::vector<uint8_t> actual = bytesOf(*result);
    ASSERT_EQ(actual.size(), expected.size());
    // The size stands for "no difference"; the loop stops at the first mismatching byte. The
    // streamed message is built only on failure, so it never reads past the end.
    size_t firstDifference = actual.size();
    for (size_t i = 0; i < actual.size() && firstDifference == actual.size(); ++i)
        if (actual[i] != expected[i])
            firstDifference = i;
    EXPECT_EQ(firstDifference, actual.size())
        << "byte " << firstDifference << ": " << int(actual[firstDifference]) << " instead of "
        << int(expected[firstDifference]);
}

// Combines each size with 1, 3 and 4 channels. The sizes cover 1×1 sources, single-row results and
// very uneven ratios in both directions.
INSTANTIATE_TEST_SUITE_P(
    OddSizesUpAndDown, ResizeMatchesReference,
    ::testing::Combine(::testing::Values(ResizeCase{7, 5, 17, 13}, ResizeCase{17, 13, 7, 5},
                                         ResizeCase{1, 1, 5, 3}, ResizeCase{1, 9, 4, 2},
                                         ResizeCase{33, 21, 100, 3}, ResizeCase{9, 9, 2, 1},
                                         // several column tiles and threads
                                         ResizeCase{611, 37, 1301, 83},
                                         ResizeCase{1301, 83, 517, 29},
                                         ResizeCase{250, 250, 251, 249}),
                       ::testing::Values(1, 3, 4)));

class ScaleMatchesReference : public ::testing::TestWithParam<std::tuple<double, int>> {};

TEST_P(ScaleMatchesReference, BitForBit) {
    const auto [factor, channels] = GetParam();
    const RawImage source = noiseImage(123, 77, channels, 3);
    const auto result = source.scale(factor);
    ASSERT_NE(result, nullptr);
    // Expected dimensions truncate, e.g. 123 × 0.37 = 45.51 → 45 and 77 × 3.3 = 254.1 → 254.
    const int newWidth = static_cast<int>(123 * factor);
    const int newHeight = static_cast<int>(77 * factor);
    ASSERT_EQ(result->getWidth(), newWidth);
    ASSERT_EQ(result->getHeight(), newHeight);
    EXPECT_TRUE(bytesOf(*result) == referenceResize(source, newWidth, newHeight));
}

INSTANTIATE_TEST_SUITE_P(Factors, ScaleMatchesReference,
                         ::testing::Combine(::testing::Values(0.5, 2.0, 0.37, 3.3, 1.01),
                                            ::testing::Values(1, 3, 4)));

// Every instruction set the processor has gives the reference bytes, for
// shapes that take each of the gathering and kernel variants.
TEST(BicubicResample, EveryInstructionSetMatchesTheReference) {
    // Shapes cover doubling, halving, odd ratios up and down, a large enlargement of a small
    // image, and 5×5 → 3×9, which shrinks one axis while enlarging the other.
    const ResizeCase shapes[] = {{300, 41, 600, 82}, {300, 41, 150, 20}, {211, 19, 377, 40},
                                 {211, 19, 61, 11},  {40, 7, 200, 33},   {5, 5, 3, 9}};
    for (ResampleIsa isa : {ResampleIsa::Plain, ResampleIsa::Avx2, ResampleIsa::Avx512}) {
        // Relies on the enumerators being ordered Plain < Avx2 < Avx512; sets above the
        // processor's best are skipped, not failed.
        if (isa > bestResampleIsa())
            continue;
        for (const ResizeCase& shape : shapes) {
            for (int channels : {1, 3, 4}) {
                const RawImage source = noiseImage(shape.width, shape.height, channels, 11);
                std::vector<uint8_t> out(static_cast<size_t>(shape.newWidth) * shape.newHeight *
                                         channels);
                // Output height precedes width here, as in referenceResample.
                ASSERT_TRUE(bicubicResample(source.getData(), shape.width, shape.height, channels,
                                            shape.newHeight, shape.newWidth, out.data(), isa));
                EXPECT_TRUE(out == referenceResize(source, shape.newWidth, shape.newHeight))
                    << "instruction set " << static_cast<int>(isa) << ", " << channels
                    << " channels, " << shape.width << "x" << shape.height << " -> "
                    << shape.newWidth << "x" << shape.newHeight;
            }
        }
    }
}

// The window of an enlargement is the same bytes as that part of the whole
// enlargement, on every instruction set, wherever the window lies (edges,
// middle, one pixel, tiles of the resampler crossed).
TEST(BicubicResampleWindow, IsThatPartOfTheWholeResultByteForByte) {
    struct Window {
        int x, y, w, h;
    };
    // Windows inside the 600×82 result: the whole of it, the first and last pixel, interior
    // blocks, and blocks reaching the right edge (500+100) or the bottom (40+42).
    const Window windows[] = {{0, 0, 600, 82},   {0, 0, 1, 1},      {599, 81, 1, 1},
                              {37, 5, 200, 30},  {120, 40, 17, 42}, {500, 0, 100, 3},
                              {255, 60, 129, 22}};
    for (ResampleIsa isa : {ResampleIsa::Plain, ResampleIsa::Avx2, ResampleIsa::Avx512}) {
        if (isa > bestResampleIsa())
            continue;
        for (int channels : {1, 3, 4}) {
            const RawImage source = noiseImage(61, 9, channels, 5);
            // The expected whole comes from the reference, so each window is checked against the
            // definition, not against another run of the resampler.
            const std::vector<uint8_t> whole = referenceResize(source, 600, 82);
            for (const Window& w : windows) {
                std::vector<uint8_t> out(static_cast<size_t>(w.w) * w.h * channels);
                ASSERT_TRUE(bicubicResampleWindow(source.getData(), 61, 9, channels, 82, 600,
                                                  ResampleWindow{w.x, w.y, w.w, w.h}, out.data(),
                                                  isa));
                for (int row = 0; row < w.h; ++row) {
                    const auto* expected =
                        whole.data() + (static_cast<size_t>(w.y + row) * 600 + w.x) * channels;
                    ASSERT_TRUE(
                        std::equal(expected, expected + static_cast<size_t>(w.w) * channels,
                                   out.begin() + static_cast<std::ptrdiff_t>(row) * w.w * channels))
                        << "instruction set " << static_cast<int>(isa) << ", " << channels
                        << " channels, window " << w.x << "," << w.y << " " << w.w << "x" << w.h
                        << ", row " << row;
                }
            }
        }
    }
}

TEST(BicubicResampleWindow, RefusesAWindowOutsideTheResult) {
    const RawImage source = noiseImage(10, 10, 3, 5);
    std::vector<uint8_t> out(20 * 20 * 3);
    // Refused windows are a negative x, x or y of 16 with size 5 past the 20-pixel result, and y
    // at the int maximum, where y + h passes the int range.
    for (const ResampleWindow w :
         {ResampleWindow{-1, 0, 5, 5}, ResampleWindow{16, 0, 5, 5}, ResampleWindow{0, 16, 5, 5},
          ResampleWindow{0, 2147483647, 5, 5}})
        EXPECT_FALSE(bicubicResampleWindow(source.getData(), 10, 10, 3, 20, 20, w, out.data()));
}

// For factor 2.5 the result is compared at offset (w/3, h/4) with size w/2 × h/2, which stays
// inside the scaled image for every factor listed.
TEST(ScaledPart, IsThatPartOfScale) {
    for (double factor : {1.0, 2.5, 9.0, 0.5}) {
        const RawImage source = noiseImage(40, 30, 4, 8);
        const auto whole = source.scale(factor);
        int w = 0, h = 0;
        ASSERT_TRUE(source.scaledDimensions(factor, w, h));
        ASSERT_EQ(w, whole->getWidth());
        ASSERT_EQ(h, whole->getHeight());
        const auto part = source.scaledPart(factor, w / 3, h / 4, w / 2, h / 2);
        ASSERT_EQ(part->getWidth(), w / 2);
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x)
                ASSERT_EQ(pixelAt(*part, x, y), pixelAt(*whole, x + w / 3, y + h / 4))
                    << factor << " at " << x << "," << y;
        // Starting at the last column with width 2 passes the right edge, so an empty image is
        // expected rather than a clipped one.
        EXPECT_TRUE(source.scaledPart(factor, w - 1, 0, 2, 1)->isEmpty());
    }
}

TEST(Resize, UniformColourStaysUniformUpToTheCorners) {
    for (double factor : {1.7, 2.0, 3.3, 8.0}) {
        // Includes 255 so any sum past the byte range would show as a wrong value.
        const std::vector<uint8_t> colour = {200, 17, 255, 99};
        const auto result = solidImage(9, 6, colour).scale(factor);
        ASSERT_FALSE(result->isEmpty());
        for (int y = 0; y < result->getHeight(); ++y) {
            for (int x = 0; x < result->getWidth(); ++x) {
                const std::vector<uint8_t> p = pixelAt(*result, x, y);
                for (int c = 0; c < 4; ++c)
                    ASSERT_TRUE(p[c] == colour[c] || p[c] + 1 == colour[c])
                        << "factor " << factor << " at " << x << "," << y << " channel " << c
                        << " = " << int(p[c]);
            }
        }
    }
}

TEST(Resize, FactorOneAndSameSizeGiveAnEqualCopy) {
    const RawImage source = noiseImage(13, 11, 4);
    const auto scaled = source.scale(1.0);
    const auto resized = source.resize(13, 11);
    EXPECT_EQ(bytesOf(*scaled), bytesOf(source));
    EXPECT_EQ(bytesOf(*resized), bytesOf(source));
    // Equal bytes alone would allow shared storage; distinct data pointers show a copy.
    EXPECT_NE(scaled->getData(), source.getData());
}

TEST(Resize, NonPositiveSizesGiveAnEmptyImageWithoutMessage) {
    RecordingReporter reporter;
    const RawImage source = noiseImage(10, 10, 3);
    std::vector<std::unique_ptr<RawImage>> results;
    results.push_back(source.scale(0.0));
    results.push_back(source.scale(-2.0));
    // 10 × 0.05 = 0.5 truncates to a width of 0, so this is treated like any other non-positive
    // size.
    results.push_back(source.scale(0.05));
    results.push_back(source.scale(std::nan("")));
    results.push_back(source.resize(0, 5));
    results.push_back(source.resize(5, -3));
    results.push_back(RawImage().scale(2.0));
    for (const auto& result : results) {
        ASSERT_NE(result, nullptr);
        EXPECT_TRUE(result->isEmpty());
        EXPECT_EQ(result->getWidth(), 0);
        EXPECT_EQ(result->getChannels(), 0);
    }
    // The reporter records messages sent during the test; none are expected for these inputs.
    EXPECT_TRUE(reporter.messages.empty());
}

} // namespace
