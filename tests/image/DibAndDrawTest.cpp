/*
 * Tests RawImage's conversion to a 24-bit bottom-up DIB, the two QImage bitmaps built from it, and
 * drawing onto a QPainter. The makeDIB cases cross six widths with 1, 3 and 4 channels. They check
 * the header, the pixel bytes in colour and non-colour mode and the zero padding that rounds each
 * row up to a multiple of four bytes. The draw tests paint onto a destination filled with
 * kBackground and compare the result with blended, copied, ANDed or centre-sampled pixels,
 * including on a high-DPI surface. solidImage, noiseImage and pixelAt come from
 * ImageTestSupport.h.
 */
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {

// ---- makeDIB ----

struct DibWidth {
    int width;
    // Width times three rounded up to a multiple of four: 5 pixels give 15, then 16; 4 pixels give
    // exactly 12.
    int rowBytes;
};

// Lets gtest print a readable parameter in failure messages.
void PrintTo(const DibWidth& c, std::ostream* os) {
    *os << "width " << c.width;
}

class MakeDib : public ::testing::TestWithParam<std::tuple<DibWidth, int>> {};

// The three bytes of pixel (x, y) of a bottom-up DIB with the given row length.
std::vector<uint8_t> dibPixel(const uint8_t* block, int rowBytes, int height, int x, int y) {
    // Rows are stored bottom-up: with height 3, picture row 0 starts at 2 × rowBytes.
    const uint8_t* p = block + static_cast<size_t>(height - 1 - y) * rowBytes + x * 3;
    return {p[0], p[1], p[2]};
}

TEST_P(MakeDib, HeaderRowsAndPaddingForEveryWidth) {
    const auto [size, channels] = GetParam();
    const int height = 3;
    const RawImage image = noiseImage(size.width, height, channels, 5);
    for (bool colour : {true, false}) {
        DibHeader header;
        // A 7-byte block is passed in, and later reads of rowBytes × height bytes rely on makeDIB
        // having replaced it.
        auto block = std::make_unique<uint8_t[]>(7);
        image.makeDIB(header, block, colour);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(header.size, 40u);
        EXPECT_EQ(header.width, size.width);
        EXPECT_EQ(header.height, height);
        EXPECT_EQ(header.planes, 1);
        EXPECT_EQ(header.bitCount, 24);
        EXPECT_EQ(header.compression, 0u);
        EXPECT_EQ(header.imageSize, static_cast<uint32_t>(size.rowBytes * height));
        EXPECT_EQ(header.xPelsPerMeter, 2952);
        EXPECT_EQ(header.yPelsPerMeter, 2952);
        EXPECT_EQ(header.colorsUsed, 0u);
        EXPECT_EQ(header.colorsImportant, 0u);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const std::vector<uint8_t> in = pixelAt(image, x, y);
                std::vector<uint8_t> expected;
                // Grey repeats its one value. Three channels swap to blue-green-red only in colour
                // mode. Four channels in colour mode give black below alpha 100, otherwise swapped
                // colour; outside colour mode they give 255 minus alpha as grey, so alpha 99
                // becomes 156.
                if (channels == 1) {
                    expected = {in[0], in[0], in[0]};
                } else if (channels == 3) {
                    expected = colour ? std::vector<uint8_t>{in[2], in[1], in[0]}
                                      : std::vector<uint8_t>{in[0], in[1], in[2]};
                } else if (colour) {
                    expected = in[3] < 100 ? std::vector<uint8_t>{0, 0, 0}
                                           : std::vector<uint8_t>{in[2], in[1], in[0]};
                } else {
                    const uint8_t inverted = static_cast<uint8_t>(255 - in[3]);
                    expected = {inverted, inverted, inverted};
                }
                ASSERT_EQ(dibPixel(block.get(), size.rowBytes, height, x, y), expected)
                    << "pixel " << x << "," << y << " colour " << colour;
            }
            // The bytes after width × 3 in each row must be zero.
            for (int pad = size.width * 3; pad < size.rowBytes; ++pad)
                EXPECT_EQ(block[static_cast<size_t>(y) * size.rowBytes + pad], 0) << "padding";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, MakeDib,
                         ::testing::Combine(::testing::Values(DibWidth{1, 4}, DibWidth{2, 8},
                                                              DibWidth{3, 12}, DibWidth{4, 12},
                                                              DibWidth{5, 16}, DibWidth{7, 24}),
                                            ::testing::Values(1, 3, 4)));

// An empty image resets the block to null and zeroes the sizes, but the bit count stays 24.
TEST(MakeDib, EmptyImageGivesNoBlockAndZeroSizes) {
    DibHeader header;
    auto block = std::make_unique<uint8_t[]>(4);
    RawImage().makeDIB(header, block, true);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(header.width, 0);
    EXPECT_EQ(header.height, 0);
    EXPECT_EQ(header.imageSize, 0u);
    EXPECT_EQ(header.bitCount, 24);
}

// ---- createBitmap / createMaskBitmap ----

TEST(Bitmaps, ColourAndMaskPicturesOfATransparentImage) {
    // The alphas are 255, 99, 100, 0, 180 and 255, which put pixels on both sides of the threshold
    // of 100.
    RawImage image(3, 2, 4, nullptr);
    const uint8_t pixels[] = {200, 10, 30, 255, 1,  2,  3,  99,  40,  50,  60,  100,
                              7,   8,  9,  0,   90, 91, 92, 180, 255, 255, 255, 255};
    std::memcpy(image.getData(), pixels, sizeof pixels);

    const QImage colour = image.createBitmap();
    ASSERT_EQ(colour.size(), QSize(3, 2));
    EXPECT_EQ(colour.pixel(0, 0), qRgb(200, 10, 30));
    // Alpha 99 falls below the threshold and shows black, while alpha 100 at (2, 0) keeps its
    // colour.
    EXPECT_EQ(colour.pixel(1, 0), qRgb(0, 0, 0));
    EXPECT_EQ(colour.pixel(2, 0), qRgb(40, 50, 60));
    EXPECT_EQ(colour.pixel(0, 1), qRgb(0, 0, 0));
    EXPECT_EQ(colour.pixel(1, 1), qRgb(90, 91, 92));

    // Each mask pixel is 255 minus alpha: 255→0, 99→156, 100→155, 0→255, 180→75.
    const QImage mask = image.createMaskBitmap();
    ASSERT_EQ(mask.size(), QSize(3, 2));
    EXPECT_EQ(mask.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(mask.pixel(1, 0), qRgb(156, 156, 156));
    EXPECT_EQ(mask.pixel(2, 0), qRgb(155, 155, 155));
    EXPECT_EQ(mask.pixel(0, 1), qRgb(255, 255, 255));
    EXPECT_EQ(mask.pixel(1, 1), qRgb(75, 75, 75));

    EXPECT_TRUE(RawImage().createBitmap().isNull());
}

TEST(Bitmaps, GreyAndColourPicturesShowTheirDibBytes) {
    const RawImage rgb = solidImage(2, 3, {10, 20, 30});
    EXPECT_EQ(rgb.createBitmap().pixel(1, 2), qRgb(10, 20, 30));
    // Without the colour flag the bytes stay in picture order, which a DIB
    // reads as blue-green-red.
    EXPECT_EQ(rgb.createMaskBitmap().pixel(1, 2), qRgb(30, 20, 10));
    const RawImage grey = solidImage(2, 3, {77});
    EXPECT_EQ(grey.createBitmap().pixel(0, 1), qRgb(77, 77, 77));
    EXPECT_EQ(grey.createMaskBitmap().pixel(0, 1), qRgb(77, 77, 77));
}

// ---- draw ----

constexpr QRgb kBackground = 0xFF5AC399;

// RGB32 filled with one colour, so untouched pixels can be compared exactly with kBackground.
QImage destination(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kBackground);
    return image;
}

// Per-channel bitwise AND, the expected result where a grey picture is drawn.
QRgb andRgb(QRgb a, int mask) {
    return qRgb(qRed(a) & mask, qGreen(a) & mask, qBlue(a) & mask);
}

struct AlphaCase {
    uint8_t alpha;
};

void PrintTo(const AlphaCase& c, std::ostream* os) {
    *os << "alpha " << static_cast<int>(c.alpha);
}

class DrawAlpha : public ::testing::TestWithParam<AlphaCase> {};

TEST_P(DrawAlpha, BlendsByAlpha) {
    const AlphaCase test = GetParam();
    const RawImage image = solidImage(2, 2, {200, 10, 30, test.alpha});
    QImage target = destination(4, 4);
    {
        QPainter painter(&target);
        // The arguments are the target rectangle, then a source rectangle where -1 width and
        // height take the whole picture.
        image.draw(painter, 1, 1, 2, 2, 0, 0, -1, -1);
    }
    // The picture's colour over what was beneath, in proportion to alpha.
    const auto blend = [&](int item, int under) {
        // Alpha 99, item red 200, background red 90: (200·99 + 90·156)/255 ≈ 132.7, so a tolerance
        // of 1 covers rounding.
        return (item * test.alpha + under * (255 - test.alpha)) / 255.0;
    };
    for (const QPoint at : {QPoint(1, 1), QPoint(2, 2)}) {
        const QRgb shown = target.pixel(at);
        EXPECT_NEAR(qRed(shown), blend(200, qRed(kBackground)), 1.0);
        EXPECT_NEAR(qGreen(shown), blend(10, qGreen(kBackground)), 1.0);
        EXPECT_NEAR(qBlue(shown), blend(30, qBlue(kBackground)), 1.0);
    }
    EXPECT_EQ(target.pixel(0, 0), kBackground);
    EXPECT_EQ(target.pixel(3, 3), kBackground);
}

// 99 and 100 straddle the bitmap threshold, yet drawing blends both by their exact alpha.
INSTANTIATE_TEST_SUITE_P(Alphas, DrawAlpha,
                         ::testing::Values(AlphaCase{0}, AlphaCase{99}, AlphaCase{100},
                                           AlphaCase{180}, AlphaCase{255}));

// An item's edge: an opaque bar whose border columns are half transparent
// with straight colour, stretched over a photograph. Every channel of every drawn
// pixel lies between the item's colour and the photograph's there.
TEST(Draw, HalfTransparentEdgesStayWithinItemAndPhotoColours) {
    // The 16×8 item is drawn at 32×16, so each item pixel covers a 2×2 block and y/2, x/2 finds
    // its alpha.
    constexpr int kWidth = 16, kHeight = 8;
    QImage photo(2 * kWidth, 2 * kHeight, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(
                x, y,
                qRgb((x * 37 + y * 11) & 255, (x * 13 + y * 71) & 255, (x * 91 + y * 5) & 255));
    RawImage item(kWidth, kHeight, 4, nullptr);
    std::memset(item.getData(), 0, static_cast<size_t>(kWidth) * kHeight * 4);
    const uint8_t trunk[3] = {109, 73, 46};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 5; x <= 10; ++x) {
            uint8_t* p = item.getData() + (static_cast<size_t>(y) * kWidth + x) * 4;
            std::memcpy(p, trunk, 3);
            // Every alpha from faint to nearly opaque turns up at the edges.
            p[3] = x == 5 || x == 10 ? static_cast<uint8_t>(40 + (y * 29 + x * 3) % 215) : 255;
        }
    QImage target = photo;
    {
        QPainter painter(&target);
        item.draw(painter, 0, 0, 2 * kWidth, 2 * kHeight, 0, 0, -1, -1);
    }
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x) {
            const QRgb under = photo.pixel(x, y), shown = target.pixel(x, y);
            const int channels[3][3] = {{qRed(shown), qRed(under), trunk[0]},
                                        {qGreen(shown), qGreen(under), trunk[1]},
                                        {qBlue(shown), qBlue(under), trunk[2]}};
            // Each channel must lie between the photograph's value and the trunk's, so no dark or
            // light fringe appears at the edges.
            for (const auto& c : channels)
                EXPECT_LE(c[0], std::max(c[1], c[2])) << "at " << x << ", " << y;
            const uint8_t alpha =
                item.getData()[(static_cast<size_t>(y / 2) * kWidth + x / 2) * 4 + 3];
            for (const auto& c : channels)
                EXPECT_GE(c[0], std::min(c[1], c[2])) << "at " << x << ", " << y;
            // Fully opaque item pixels must show exactly the trunk colour.
            if (alpha == 255) {
                EXPECT_EQ(shown & 0xFFFFFF, qRgb(trunk[0], trunk[1], trunk[2]) & 0xFFFFFF)
                    << "at " << x << ", " << y;
            }
        }
}

// Each source pixel covers two columns and both rows. The opaque one shows 200, 10, 30 (0xC80A1E)
// and the fully transparent one leaves the background untouched.
TEST(Draw, OpaqueAndTransparentPixelsStretched) {
    RawImage image(2, 1, 4, nullptr);
    const uint8_t pixels[] = {200, 10, 30, 255, 1, 2, 3, 0};
    std::memcpy(image.getData(), pixels, sizeof pixels);
    QImage target = destination(4, 2);
    {
        QPainter painter(&target);
        image.draw(painter, 0, 0, 4, 2, 0, 0, -1, -1);
    }
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(target.pixel(0, y) & 0xFFFFFF, 0xC80A1Eu);
        EXPECT_EQ(target.pixel(1, y) & 0xFFFFFF, 0xC80A1Eu);
        EXPECT_EQ(target.pixel(2, y), kBackground);
        EXPECT_EQ(target.pixel(3, y), kBackground);
    }
}

// Three channels are copied exactly; one grey value is ANDed into what lies beneath, e.g. 0x5A &
// 0x0F = 0x0A for red.
TEST(Draw, ColourPicturesAreCopiedAndGreyPicturesDarken) {
    const RawImage rgb = solidImage(1, 1, {1, 2, 250});
    const RawImage grey = solidImage(1, 1, {0x0F});
    QImage target = destination(2, 1);
    {
        QPainter painter(&target);
        rgb.draw(painter, 0, 0, 1, 1, 0, 0, -1, -1);
        grey.draw(painter, 1, 0, 1, 1, 0, 0, -1, -1);
    }
    EXPECT_EQ(target.pixel(0, 0) & 0xFFFFFF, 0x0102FAu);
    EXPECT_EQ(target.pixel(1, 0) & 0xFFFFFF, andRgb(kBackground, 0x0F) & 0xFFFFFF);
}

// The source rectangle 1, 1, 1, 1 picks the pixel with red 40 (0x28) and stretches it over all
// nine target pixels.
TEST(Draw, SourceRectangleSelectsPartOfThePicture) {
    RawImage image(2, 2, 3, nullptr);
    const uint8_t pixels[] = {10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0};
    std::memcpy(image.getData(), pixels, sizeof pixels);
    QImage target = destination(3, 3);
    {
        QPainter painter(&target);
        image.draw(painter, 0, 0, 3, 3, 1, 1, 1, 1);
    }
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            ASSERT_EQ(target.pixel(x, y) & 0xFFFFFF, 0x280000u) << x << "," << y;
}

// A picture shown smaller than it is shows, in each screen pixel, the pixel
// under that pixel's centre, exactly as a stretch of the whole picture would,
// for every kind of picture and for odd shrink factors.
TEST(Draw, ShrunkPicturesShowThePixelUnderEachCentre) {
    for (const int channels : {1, 3, 4}) {
        constexpr int kWidth = 97, kHeight = 61;
        RawImage image(kWidth, kHeight, channels, nullptr);
        for (int i = 0; i < kWidth * kHeight * channels; ++i)
            image.getData()[i] = static_cast<uint8_t>(i * 37 + i / 7);
        // Sizes include factors that are not whole numbers, one pixel short on both axes, and a
        // shrink of width alone.
        for (const QSize shown : {QSize(10, 7), QSize(33, 20), QSize(96, 60), QSize(5, 61)}) {
            QImage target = destination(shown.width() + 2, shown.height() + 2);
            QImage expected = target;
            {
                QPainter painter(&target);
                image.draw(painter, 1, 1, shown.width(), shown.height(), 0, 0, -1, -1);
            }
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    // Centre sampling: shown width 10 gives x = 0 → 97/20 = 4 and x = 9 → 19·97/20
                    // = 92.
                    const int sx = (2 * x + 1) * kWidth / (2 * shown.width());
                    const int sy = (2 * y + 1) * kHeight / (2 * shown.height());
                    // The same pixel drawn on its own at that place.
                    RawImage one(1, 1, channels, nullptr);
                    std::memcpy(one.getData(), image.getData() + (sy * kWidth + sx) * channels,
                                static_cast<size_t>(channels));
                    QPainter painter(&expected);
                    one.draw(painter, x + 1, y + 1, 1, 1, 0, 0, -1, -1);
                }
            ASSERT_EQ(target, expected)
                << channels << " channels shown at " << shown.width() << " x " << shown.height();
        }
    }
}

// On a high-DPI surface the picture is sampled to the device pixels it
// covers, not to its logical size, so it stays sharp.
TEST(Draw, ShrunkPicturesKeepEveryDevicePixelOfAHighDpiSurface) {
    constexpr int kWidth = 97, kHeight = 61;
    RawImage image(kWidth, kHeight, 3, nullptr);
    for (int i = 0; i < kWidth * kHeight * 3; ++i)
        image.getData()[i] = static_cast<uint8_t>(i * 37 + i / 7);
    // 40×24 device pixels at ratio 2 are 20×12 logical, the size drawn. Each device pixel samples
    // (2x+1)·97/80 and (2y+1)·61/48.
    QImage target(40, 24, QImage::Format_RGB32);
    target.setDevicePixelRatio(2.0);
    {
        QPainter painter(&target);
        image.draw(painter, 0, 0, 20, 12, 0, 0, -1, -1);
    }
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint8_t* p =
                image.getData() +
                (((2 * y + 1) * kHeight / 48) * kWidth + (2 * x + 1) * kWidth / 80) * 3;
            ASSERT_EQ(target.pixel(x, y) & 0xFFFFFF, qRgb(p[0], p[1], p[2]) & 0xFFFFFF)
                << x << ", " << y;
        }
}

// Whatever draw does internally, the composition mode the caller set must still be in place
// afterwards.
TEST(Draw, LeavesThePainterAsItFoundIt) {
    QImage target = destination(2, 2);
    QPainter painter(&target);
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    solidImage(1, 1, {1, 2, 3, 150}).draw(painter, 0, 0, 2, 2, 0, 0, -1, -1);
    EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_Multiply);
}

} // namespace
