/*
 * Exercises RawImage through gtest by checking copy, move and self-assignment, quiet refusal of
 * invalid shapes, a single memory report with an empty result for sizes that cannot be allocated,
 * point-sampled reduction against tables of expected source rows and columns, per-pixel operations
 * at small and larger sizes, channel conversions, and HSV adjustment against known colours. Inputs
 * come from the deterministic generators so every expected sample can be computed independently,
 * and a RecordingReporter is installed wherever a test checks what was or was not reported.
 */
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// ---- Ownership ----

TEST(RawImage, CopiesOwnTheirBlockAndSelfAssignmentKeepsTheImage) {
    RawImage image = noiseImage(5, 4, 3);
    const std::vector<uint8_t> before = bytesOf(image);

    // The differing pointer and the untouched original after flipping the copy's first byte show
    // that the copy holds a separate block.
    RawImage copy(image);
    ASSERT_NE(copy.getData(), image.getData());
    copy.getData()[0] ^= 0xFF;
    EXPECT_EQ(bytesOf(image), before);

    // Going through a reference makes the self-assignment explicit; it must not release the block
    // before copying from it.
    RawImage& alias = image;
    image = alias;
    EXPECT_EQ(bytesOf(image), before);
    EXPECT_EQ(image.getWidth(), 5);
    // 5 × 4 × 3 = 60 samples.
    EXPECT_EQ(image.getSize(), 60u);

    RawImage assigned;
    assigned = image;
    EXPECT_EQ(bytesOf(assigned), before);
    // A moved-from image must be left empty with zero width rather than sharing the block.
    RawImage moved(std::move(assigned));
    EXPECT_TRUE(assigned.isEmpty());
    EXPECT_EQ(assigned.getWidth(), 0);
    EXPECT_EQ(bytesOf(moved), before);
}

TEST(RawImage, ConstructorRefusesMeaninglessShapesQuietly) {
    RecordingReporter reporter;
    // The cases are zero width, negative height, two channels, zero channels and five channels.
    // Each yields an empty image, and the check after the loop shows that such shapes are refused
    // without any message, unlike memory failures.
    for (auto [w, h, c] : {std::tuple{0, 5, 3}, {5, -1, 3}, {5, 5, 2}, {5, 5, 0}, {4, 4, 5}}) {
        const RawImage image(w, h, c, nullptr);
        EXPECT_TRUE(image.isEmpty());
        EXPECT_EQ(image.getSize(), 0u);
    }
    EXPECT_TRUE(reporter.messages.empty());
}

// ---- Memory refusal ----

using Operation = std::function<std::unique_ptr<RawImage>()>;

// Each case returns a unique_ptr so the constructor and the methods that return new images fit one
// shape.
struct RefusalCase {
    const char* name;
    Operation run;
};

// gtest finds this through argument-dependent lookup and prints the case name instead of a byte
// dump.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class MemoryRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MemoryRefusal, ReportsOnceAndGivesAnEmptyImage) {
    RecordingReporter reporter;
    const std::unique_ptr<RawImage> result = GetParam().run();
    // Running out of memory still produces an object, just an empty one.
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->isEmpty());
    EXPECT_EQ(result->getWidth(), 0);
    EXPECT_EQ(result->getHeight(), 0);
    EXPECT_EQ(result->getChannels(), 0);
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].first, "Photoloom Memory Error");
    EXPECT_EQ(reporter.messages[0].second,
              "Photoloom was unable to obtain enough image memory to continue.\n"
              "You may need to try a smaller background image.\n\n"
              "You will need to save your project and exit to continue.");
}

// Built once on first use and shared by every refusal case, since the methods only read it.
const RawImage& smallImage() {
    static const RawImage image = noiseImage(8, 6, 4);
    return image;
}

// For reduceLarge, 8 × 2e8 = 1.6e9 columns still fit an int and 6 × 2e8 = 1.2e9 rows, so 1.6e9 ×
// 1.2e9 × 4 ≈ 7.7e18 stays within signed 64 bits, yet the block cannot be allocated. For
// construct, 1e9 × 1e9 × 4 = 4e18, while resizeHuge reaches 1.6e19.
INSTANTIATE_TEST_SUITE_P(
    AbsurdSizes, MemoryRefusal,
    ::testing::Values(
        // more than any address space can hold, but a 64-bit product
        RefusalCase{"construct",
                    [] { return std::make_unique<RawImage>(1000000000, 1000000000, 4, nullptr); }},
        RefusalCase{"resize", [] { return smallImage().resize(1000000000, 1000000000); }},
        // width × height × channels past 64 bits' signed range
        RefusalCase{"resizeHuge", [] { return smallImage().resize(2000000000, 2000000000); }},
        // the new width itself does not fit an int
        RefusalCase{"scale", [] { return smallImage().scale(1e12); }},
        RefusalCase{"reduce", [] { return smallImage().reduce(1e12); }},
        RefusalCase{"reduceLarge", [] { return smallImage().reduce(2e8); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Point-sampled reduction ----

// A 3-channel picture whose pixel (x, y) holds (y, x, 7).
RawImage coordinateImage(int width, int height) {
    // Each sampled pixel reveals which source row and column it came from, as long as coordinates
    // stay below 256 and fit a byte.
    RawImage image(width, height, 3, nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.getData() + (static_cast<size_t>(y) * width + x) * 3;
            p[0] = static_cast<uint8_t>(y);
            p[1] = static_cast<uint8_t>(x);
            p[2] = 7;
        }
    return image;
}

// columns and rows list, in result order, the source indices the reduced picture is expected to
// sample. Their lengths give its width and height.
struct ReduceCase {
    int width, height;
    double factor;
    std::vector<int> columns, rows;
};

void PrintTo(const ReduceCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << " by " << c.factor;
}

class Reduce : public ::testing::TestWithParam<ReduceCase> {};

TEST_P(Reduce, SamplesTheExpectedRowsAndColumns) {
    const ReduceCase& test = GetParam();
    const auto result = coordinateImage(test.width, test.height).reduce(test.factor);
    ASSERT_EQ(result->getWidth(), static_cast<int>(test.columns.size()));
    ASSERT_EQ(result->getHeight(), static_cast<int>(test.rows.size()));
    for (size_t k = 0; k < test.rows.size(); ++k)
        for (size_t l = 0; l < test.columns.size(); ++l)
            ASSERT_EQ(pixelAt(*result, static_cast<int>(l), static_cast<int>(k)),
                      (std::vector<uint8_t>{static_cast<uint8_t>(test.rows[k]),
                                            static_cast<uint8_t>(test.columns[l]), 7}))
                << "row " << k << " column " << l;
}

// oddNumbersTo(99) gives 1, 3, …, 99, which is 50 values.
std::vector<int> oddNumbersTo(int last) {
    std::vector<int> values;
    for (int v = 1; v <= last; v += 2)
        values.push_back(v);
    return values;
}

// Halving 100 keeps the odd indices, and 0.3 of 10 keeps 3, 6 and 9. A factor of 2.0 repeats every
// index twice, turning 3 × 2 into 6 × 4, and 0.1 of 5 leaves nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, Reduce,
    ::testing::Values(ReduceCase{100, 100, 0.5, oddNumbersTo(99), oddNumbersTo(99)},
                      ReduceCase{10, 10, 0.3, {3, 6, 9}, {3, 6, 9}},
                      ReduceCase{10, 4, 0.5, {1, 3, 5, 7, 9}, {1, 3}},
                      // the width's step also walks the rows; row 4 does not exist
                      ReduceCase{9, 4, 0.5, {2, 4, 6, 8}, {2}},
                      ReduceCase{3, 2, 2.0, {0, 0, 1, 1, 2, 2}, {0, 0, 1, 1}},
                      ReduceCase{5, 5, 0.1, {}, {}}));

// With one and four channels, the 3 × 3 result must copy whole pixels from (2l+1, 2k+1), not
// samples shifted across channel boundaries.
TEST(Reduce, KeepsWholePixelsOfEveryChannelCount) {
    for (int channels : {1, 4}) {
        const RawImage source = noiseImage(6, 6, channels);
        const auto result = source.reduce(0.5);
        ASSERT_EQ(result->getWidth(), 3);
        ASSERT_EQ(result->getChannels(), channels);
        for (int k = 0; k < 3; ++k)
            for (int l = 0; l < 3; ++l)
                EXPECT_EQ(pixelAt(*result, l, k), pixelAt(source, 2 * l + 1, 2 * k + 1));
    }
    // An empty source and a negative factor both give an empty image rather than null, because the
    // result is dereferenced.
    EXPECT_TRUE(RawImage().reduce(0.5)->isEmpty());
    EXPECT_TRUE(noiseImage(4, 4, 3).reduce(-1.0)->isEmpty());
}

// ---- Per-pixel operations, small and large enough to be split over threads ----

class PixelOperations : public ::testing::TestWithParam<std::tuple<int, int>> {};

// Heights are size / 2 + 1, so 3 rows for 5 and 351 rows for 700. Every seventh row is checked
// against the reversed source row.
TEST_P(PixelOperations, MirrorReversesEachRow) {
    const auto [size, channels] = GetParam();
    const RawImage source = noiseImage(size, size / 2 + 1, channels);
    const auto result = source.mirror();
    ASSERT_EQ(result->getWidth(), source.getWidth());
    for (int y = 0; y < source.getHeight(); y += 7)
        for (int x = 0; x < source.getWidth(); ++x)
            ASSERT_EQ(pixelAt(*result, x, y), pixelAt(source, source.getWidth() - 1 - x, y));
}

TEST_P(PixelOperations, ScaleAlphaScalesOnlyTheLastSample) {
    const auto [size, channels] = GetParam();
    const RawImage source = noiseImage(size, size / 2 + 1, channels);
    const auto result = source.scaleAlpha(0.5);
    ASSERT_EQ(result->getSize(), source.getSize());
    for (uint64_t i = 0; i < source.getSize(); ++i) {
        // A one-channel picture counts its only sample as the last, so it is halved too. Three
        // channels have no alpha and stay unchanged, and halving truncates, so 201 becomes 100.
        const bool last = i % channels == static_cast<uint64_t>(channels - 1);
        const int expected = channels == 3 || !last ? source.getData()[i] : source.getData()[i] / 2;
        ASSERT_EQ(result->getData()[i], expected) << "byte " << i;
    }
}

TEST_P(PixelOperations, ToGrayKeepsTheFirstSampleOfEachPixel) {
    const auto [size, channels] = GetParam();
    const RawImage source = noiseImage(size, size / 2 + 1, channels);
    // Gray output is the first sample of each pixel, not a weighted mix of the colour samples.
    const auto result = source.toGray();
    ASSERT_EQ(result->getChannels(), 1);
    ASSERT_EQ(result->getWidth(), source.getWidth());
    for (int y = 0; y < source.getHeight(); y += 5)
        for (int x = 0; x < source.getWidth(); ++x)
            ASSERT_EQ(pixelAt(*result, x, y)[0], pixelAt(source, x, y)[0]);
}

// Two sizes by three channel counts make six cases for each of the three tests.
INSTANTIATE_TEST_SUITE_P(SmallAndLarge, PixelOperations,
                         ::testing::Combine(::testing::Values(5, 700), ::testing::Values(1, 3, 4)));

TEST(ScaleAlpha, FactorsOutsideTheUnitRangeStayWithinSamples) {
    // Alpha 200 scaled by 2.0 clamps to 255 and by -1.0 to 0, while 0.999 × 200 = 199.8 truncates
    // to 199. The colour samples never change.
    const RawImage source = solidImage(3, 2, {10, 20, 30, 200});
    EXPECT_EQ(pixelAt(*source.scaleAlpha(2.0), 1, 1), (std::vector<uint8_t>{10, 20, 30, 255}));
    EXPECT_EQ(pixelAt(*source.scaleAlpha(-1.0), 1, 1), (std::vector<uint8_t>{10, 20, 30, 0}));
    EXPECT_EQ(pixelAt(*source.scaleAlpha(0.0), 2, 0), (std::vector<uint8_t>{10, 20, 30, 0}));
    EXPECT_EQ(pixelAt(*source.scaleAlpha(0.999), 2, 0), (std::vector<uint8_t>{10, 20, 30, 199}));
}

// ---- Channel conversions ----

TEST(ChannelConversions, CombineAlphaTakesTheMasksFirstSample) {
    // Seeds 1 and 2 keep the mask's samples different from the colour's, so a mixed-up source
    // would show.
    const RawImage colour = noiseImage(4, 3, 3, 1);
    for (int maskChannels : {1, 3, 4}) {
        const RawImage mask = noiseImage(4, 3, maskChannels, 2);
        const auto result = colour.combineAlpha(mask);
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(result->getChannels(), 4);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                std::vector<uint8_t> expected = pixelAt(colour, x, y);
                expected.push_back(pixelAt(mask, x, y)[0]);
                EXPECT_EQ(pixelAt(*result, x, y), expected);
            }
    }
    // A mask whose height or width differs gives null, not an empty image.
    EXPECT_EQ(colour.combineAlpha(noiseImage(4, 4, 1)), nullptr);
    EXPECT_EQ(colour.combineAlpha(noiseImage(3, 3, 1)), nullptr);
}

TEST(ChannelConversions, CombineAlphaOfAGreyPictureGivesGreyColours) {
    // The single grey sample is repeated into three colour samples before the mask's sample is
    // appended.
    const auto result = solidImage(2, 2, {90}).combineAlpha(solidImage(2, 2, {33}));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(pixelAt(*result, 1, 1), (std::vector<uint8_t>{90, 90, 90, 33}));
}

TEST(ChannelConversions, DropAlphaAndGrayToRgbAcceptOnlyTheirChannelCount) {
    const RawImage rgba = noiseImage(3, 2, 4);
    const auto rgb = rgba.dropAlpha();
    ASSERT_NE(rgb, nullptr);
    ASSERT_EQ(rgb->getChannels(), 3);
    for (int x = 0; x < 3; ++x) {
        std::vector<uint8_t> expected = pixelAt(rgba, x, 1);
        expected.pop_back();
        EXPECT_EQ(pixelAt(*rgb, x, 1), expected);
    }
    const auto grey = solidImage(3, 2, {77}).grayToRGB();
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(pixelAt(*grey, 2, 1), (std::vector<uint8_t>{77, 77, 77}));

    // dropAlpha accepts only four channels and grayToRGB only one, and any other count gives null.
    EXPECT_EQ(noiseImage(3, 2, 3).dropAlpha(), nullptr);
    EXPECT_EQ(noiseImage(3, 2, 1).dropAlpha(), nullptr);
    EXPECT_EQ(noiseImage(3, 2, 3).grayToRGB(), nullptr);
    EXPECT_EQ(noiseImage(3, 2, 4).grayToRGB(), nullptr);
}

// ---- HSV adjustment ----

struct HsvCase {
    // The hue shift is in degrees, since 120 turns red into green. Saturation and value shifts are
    // clamped, so -2 on value still gives black, and any fourth sample passes through unchanged.
    std::vector<uint8_t> in;
    double dh, ds, dv;
    std::vector<uint8_t> out;
};

void PrintTo(const HsvCase& c, std::ostream* os) {
    *os << "colour";
    for (const uint8_t sample : c.in)
        *os << " " << static_cast<int>(sample);
    *os << ", shift " << c.dh << " " << c.ds << " " << c.dv;
}

class AdjustHsv : public ::testing::TestWithParam<HsvCase> {};

TEST_P(AdjustHsv, KnownColours) {
    const HsvCase& test = GetParam();
    // The test reads pixel (1, 0) so that the second pixel, not just the first, must be converted.
    const auto result = solidImage(2, 1, test.in).adjustHSV(test.dh, test.ds, test.dv);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(pixelAt(*result, 1, 0), test.out);
}

// Green's hue of 120 plus 600 gives 720, which wraps to red, and red shifted by -120 lands on 240,
// blue. White raised to full saturation takes hue 0 and becomes red.
INSTANTIATE_TEST_SUITE_P(Table, AdjustHsv,
                         ::testing::Values(HsvCase{{255, 0, 0}, 120, 0, 0, {0, 255, 0}},
                                           HsvCase{{255, 0, 0}, 240, 0, 0, {0, 0, 255}},
                                           HsvCase{{255, 0, 0}, -120, 0, 0, {0, 0, 255}},
                                           HsvCase{{0, 255, 0}, 600, 0, 0, {255, 0, 0}},
                                           HsvCase{{0, 0, 255}, 60, 0, 0, {255, 0, 255}},
                                           // hue lands on exactly 360: red, not magenta
                                           HsvCase{{255, 0, 255}, 60, 0, 0, {255, 0, 0}},
                                           HsvCase{{255, 0, 0}, 360, 0, 0, {255, 0, 0}},
                                           HsvCase{{255, 0, 0}, 0, -1, 0, {255, 255, 255}},
                                           HsvCase{{255, 0, 0}, 0, 0, -1, {0, 0, 0}},
                                           HsvCase{{255, 255, 0, 42}, 0, 0, -2, {0, 0, 0, 42}},
                                           HsvCase{{0, 0, 0}, 0, 0, 1, {255, 255, 255}},
                                           // grey keeps no hue of its own and stays grey
                                           HsvCase{{255, 255, 255}, 77, 0, 0, {255, 255, 255}},
                                           HsvCase{{255, 255, 255, 9}, 0, 1, 0, {255, 0, 0, 9}}));

// The test uses a picture large enough for a threaded run. The round trip through HSV may truncate
// each colour sample down by one, while every fourth sample, the alpha, must come back exactly.
TEST(AdjustHsv, NoShiftChangesASampleByAtMostTheTruncatedUnit) {
    const RawImage source = noiseImage(600, 300, 4);
    const auto result = source.adjustHSV(0.0, 0.0, 0.0);
    ASSERT_EQ(result->getSize(), source.getSize());
    for (uint64_t i = 0; i < source.getSize(); ++i) {
        const int in = source.getData()[i];
        const int out = result->getData()[i];
        if (i % 4 == 3)
            ASSERT_EQ(out, in);
        else
            ASSERT_TRUE(out == in || out == in - 1) << "byte " << i << ": " << in << " -> " << out;
    }
}

TEST(AdjustHsv, GreyPicturesGiveNull) {
    // Single-channel input has no hue to adjust and gives null.
    EXPECT_EQ(noiseImage(3, 3, 1).adjustHSV(10, 0, 0), nullptr);
}

} // namespace
