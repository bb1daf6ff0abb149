// The PNG encoder that every content writer goes through: what it encodes
// decodes to the same pixels, and a picture it cannot encode comes back empty
// and is refused by the content-file writer instead of being shipped broken.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "ContentData.h"
#include "ContentFile.h"

namespace {

// Width x height pixels whose bytes differ from pixel to pixel.
std::vector<unsigned char> ramp(int width, int height) {
    std::vector<unsigned char> rgba(std::size_t(width) * std::size_t(height) * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<unsigned char>(i * 7 + i / 4);
    return rgba;
}

QImage decoded(const std::vector<unsigned char>& bytes) {
    return QImage::fromData(bytes.data(), int(bytes.size()), "PNG");
}

} // namespace

TEST(PngEncoder, KeepsEveryByteWithAlpha) {
    const std::vector<unsigned char> rgba = ramp(5, 3);
    const std::vector<unsigned char> png = vel::encodePng(rgba.data(), 5, 3, true);
    ASSERT_FALSE(png.empty());
    const QImage image = decoded(png).convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(image.size(), QSize(5, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(image.constScanLine(y)[x * 4 + k], rgba[std::size_t((y * 5 + x) * 4 + k)])
                    << x << "," << y << " byte " << k;
}

TEST(PngEncoder, DropsTheAlphaWhenAsked) {
    const std::vector<unsigned char> rgba = ramp(4, 4);
    const std::vector<unsigned char> png = vel::encodePng(rgba.data(), 4, 4, false);
    ASSERT_FALSE(png.empty());
    const QImage image = decoded(png);
    ASSERT_EQ(image.size(), QSize(4, 4));
    EXPECT_FALSE(image.hasAlphaChannel());
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(rgb.constScanLine(3)[3 * 3 + k], rgba[std::size_t((3 * 4 + 3) * 4 + k)]);
}

struct Refused {
    const char* name;
    bool pixels;
    int width;
    int height;
};

class PngEncoderRefuses : public testing::TestWithParam<Refused> {};

TEST_P(PngEncoderRefuses, WithNothingToHandOut) {
    const Refused& c = GetParam();
    const std::vector<unsigned char> rgba = ramp(2, 2);
    EXPECT_TRUE(vel::encodePng(c.pixels ? rgba.data() : nullptr, c.width, c.height, true).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PngEncoderRefuses,
                         testing::Values(Refused{"NoPixels", false, 2, 2},
                                         Refused{"NoWidth", true, 0, 2},
                                         Refused{"NegativeHeight", true, 2, -1},
                                         Refused{"RowTooLongToAddress", true, 1 << 30, 1}),
                         [](const testing::TestParamInfo<Refused>& info) {
                             return info.param.name;
                         });

// The PNG writer refuses a row longer than a million pixels; what it wrote
// before giving up must not pass for a picture.
TEST(PngEncoder, ReportsAPictureTheWriterRefuses) {
    const int width = 1'000'001;
    const std::vector<unsigned char> rgba(std::size_t(width) * 4, 128);
    EXPECT_TRUE(vel::encodePng(rgba.data(), width, 1, true).empty());
    EXPECT_TRUE(vel::encodePng(rgba.data(), width, 1, false).empty());
}

TEST(PngEncoder, ContentWithAnUnencodedPictureIsNotWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("broken.vel").toStdString();
    vel::ContentData data;
    data.kind = vel::ContentKind::k2D;
    data.name = "broken";
    data.realHeight = 10;
    vel::EncodedPicture picture;
    picture.width = picture.height = 2;
    data.pictures.push_back(picture);
    vel::ViewInfo view;
    view.picture = 0;
    data.views.push_back(view);
    std::string error;
    EXPECT_FALSE(vel::writeContentFile(data, path, error));
    EXPECT_EQ(error, "a picture of the content was not encoded");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
}
