/*
 * Tests, with GoogleTest, how RawImage saves and loads picture files and how failed loads are
 * reported. Each test runs in the ImageFileTest fixture. The fixture gives it a fresh temporary
 * folder and installs a RecordingReporter, so messages meant for the user are captured and can be
 * counted. Fixture files come from several sources: RawImage writes its own, Qt writes third-party
 * ones, giflib and libtiff build GIF and TIFF files field by field, and some files are patched
 * byte by byte. Loaded results are compared with the original bytes, with Qt's own decoding, or
 * with the expected size and channel count. Failed saves and loads must leave the target image and
 * the folder as they were.
 */
#include "ImageFile.h"
#include "GifCodec.h"
#include "ImageMessages.h"
#include "Palette.h"
#include "RawImage.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// One captured message: the caption and text that would have been shown to the user.
struct Message {
    std::string caption;
    std::string text;
};

// Installed by the fixture in place of the normal reporter. It only appends each error to
// messages, so a test can check how many were raised and with which caption and text.
class RecordingReporter : public ImageMessageReporter {
public:
    void showError(const std::string& caption, const std::string& text) override {
        messages.push_back({caption, text});
    }
    std::vector<Message> messages;
};

// A picture whose samples differ from pixel to pixel and channel to channel.
RawImage patterned(int width, int height, int channels) {
    RawImage image(width, height, channels, nullptr);
    uint8_t* data = image.getData();
    // Every one of the getSize() bytes is set here, so the content does not depend on the
    // constructor. The formula gives 0, 37 and 74 for i = 0, 1 and 2, and (259 + 1) % 251 = 9 for
    // i = 7. Neighbouring samples and channels therefore differ, and a swapped channel, shifted
    // row or lost padding shows up as a byte mismatch.
    for (uint64_t i = 0; i < image.getSize(); ++i)
        data[i] = static_cast<uint8_t>((i * 37 + i / 7) % 251);
    return image;
}

std::vector<uint8_t> bytesOf(const RawImage& image) {
    return std::vector<uint8_t>(image.getData(), image.getData() + image.getSize());
}

// Reads pixel (x, y) assuming rows are packed with no padding, at offset (y × width + x) ×
// channels. The offset is computed in size_t. For a 7-wide three-channel image, pixel (2, 1)
// starts at (1 × 7 + 2) × 3 = 27.
std::vector<uint8_t> pixel(const RawImage& image, int x, int y) {
    const int c = image.getChannels();
    const uint8_t* p = image.getData() + (static_cast<size_t>(y) * image.getWidth() + x) * c;
    return std::vector<uint8_t>(p, p + c);
}

// Writes a Qt picture to a file with Qt's own writer, as a third-party file would be.
void writeWithQt(const QImage& picture, const QString& path, const char* format) {
    // Qt picks the encoder from the format string, not from the suffix of path. A failed ASSERT
    // here returns only from this helper; the calling test carries on, and its later load or
    // comparison then fails.
    ASSERT_TRUE(picture.save(path, format)) << path.toStdString();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Comparing the written count with the size catches a short write. The file is closed when
    // QFile goes out of scope at the end of the helper.
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as an empty QByteArray, so a comparison with expected
    // contents fails instead of crashing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Maps a format code to the suffix the tests put on file names. Codes outside the five formats get
// bin, which none of them uses.
const char* extensionOf(int format) {
    switch (format) {
    case kFormatBmp:
        return "bmp";
    case kFormatGif:
        return "gif";
    case kFormatJpeg:
        return "jpg";
    case kFormatPng:
        return "png";
    case kFormatTiff:
        return "tif";
    default:
        return "bin";
    }
}

// Base fixture for every test here. Each test gets its own QTemporaryDir, which is removed with
// its contents when the fixture is destroyed, and a RecordingReporter for the test's duration.
class ImageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // SetUp keeps the reporter it replaced, and TearDown puts that one back. This way the
        // global reporter does not keep pointing at this fixture's member once the test object is
        // gone.
        previous = setImageMessageReporter(&reporter);
    }
    void TearDown() override { setImageMessageReporter(previous); }

    // path gives an absolute name inside the temporary folder. utf8 gives the same name as a UTF-8
    // std::string, the form saveFile and loadFile take.
    QString path(const QString& name) const { return dir.filePath(name); }
    std::string utf8(const QString& name) const { return path(name).toStdString(); }
    // Hidden files are listed too, so a leftover temporary file whose name starts with a dot still
    // makes the folder checks fail.
    QStringList filesInDir() const {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir dir;
    RecordingReporter reporter;
    ImageMessageReporter* previous = nullptr;
};

// ---- Round trips through the written formats ------------------------------

struct RoundTripCase {
    int format;
    int width;
    int height;
};

// GoogleTest prints parameters through PrintTo, so a failing case is named, for example, bmp 5x3
// instead of being shown as raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << extensionOf(c.format) << " " << c.width << "x" << c.height;
}

// Parameterised over the lossless written formats only. GIF and JPEG are tested separately because
// they may change samples.
class LosslessRoundTrip : public ImageFileTest,
                          public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(LosslessRoundTrip, ColourPictureComesBackExactly) {
    const RoundTripCase c = GetParam();
    const RawImage original = patterned(c.width, c.height, 3);
    const std::string name = utf8(QString("picture.%1").arg(extensionOf(c.format)));
    // Three-channel samples are written and read back. The test expects the same size, three
    // channels and every byte identical, which checks row order and any row padding the format
    // adds.
    ASSERT_TRUE(original.saveFile(name, c.format));

    RawImage loaded;
    ASSERT_TRUE(loaded.loadFile(name));
    EXPECT_EQ(loaded.getWidth(), c.width);
    EXPECT_EQ(loaded.getHeight(), c.height);
    // ASSERT rather than EXPECT: with a different channel count, the byte comparison below would
    // be meaningless.
    ASSERT_EQ(loaded.getChannels(), 3);
    EXPECT_EQ(bytesOf(loaded), bytesOf(original));
}

// Widths 5, 7 and 13 give rows whose byte count is no multiple of 4.
INSTANTIATE_TEST_SUITE_P(
    ImageFile, LosslessRoundTrip,
    ::testing::Values(RoundTripCase{kFormatBmp, 5, 3}, RoundTripCase{kFormatBmp, 13, 7},
                      RoundTripCase{kFormatBmp, 1, 1}, RoundTripCase{kFormatPng, 5, 3},
                      RoundTripCase{kFormatPng, 13, 7}, RoundTripCase{kFormatTiff, 5, 3},
                      RoundTripCase{kFormatTiff, 7, 9}));

// For each code, the filter string decides the suffix and the file's content decides the format. A
// code mapped to the wrong encoder therefore fails even when its suffix looks right.
TEST_F(ImageFileTest, EachCodeWritesTheFormatItsFilterNames) {
    const char* contentFormats[] = {"bmp", "gif", "jpeg", "png", "tiff"};
    const RawImage image = patterned(6, 4, 3);
    // contentFormats[code - 1] is the expected format. This requires kFormatBmp to be 1 and the
    // five codes to run consecutively in the order bmp, gif, jpeg, png, tiff.
    for (int code = kFormatBmp; code <= kFormatTiff; ++code) {
        // "JPEG (*.jpg, *.jpeg)" → "jpg"
        const std::string filter(imageSaveFilter(code));
        const size_t star = filter.find("*.");
        ASSERT_NE(star, std::string::npos) << filter;
        // For "JPEG (*.jpg, *.jpeg)", star is 6, the extension starts at 8 and the first comma is
        // at 11. The length is 11 − 6 − 2 = 3, giving jpg. A filter with a single pattern ends at
        // ")" instead.
        const std::string extension =
            filter.substr(star + 2, filter.find_first_of(",)", star) - star - 2);
        const QString name =
            path(QString("code%1.%2").arg(code).arg(QString::fromStdString(extension)));
        ASSERT_TRUE(image.saveFile(name.toStdString(), code)) << filter;

        // Judge the file by its contents, not its name.
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QImageReader reader(&file);
        EXPECT_EQ(reader.format().toStdString(), contentFormats[code - 1]) << filter;
    }
    // Codes just outside the range give an empty filter. These are the same 0 and 6 that
    // UnknownFormatCodesWriteNothing refuses to write.
    EXPECT_TRUE(imageSaveFilter(0).empty());
    EXPECT_TRUE(imageSaveFilter(6).empty());
}

TEST_F(ImageFileTest, JpegRoundTripStaysClose) {
    // Smooth content, as JPEG is made for.
    RawImage original(48, 32, 3, nullptr);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            // All samples stay inside 0 to 255, so the casts never wrap: red runs from 40 to 228,
            // green from 200 down to 76, and blue from 90 to 168.
            uint8_t* p = original.getData() + (y * 48 + x) * 3;
            p[0] = static_cast<uint8_t>(40 + x * 4);
            p[1] = static_cast<uint8_t>(200 - y * 4);
            p[2] = static_cast<uint8_t>(90 + (x + y));
        }
    const std::string name = utf8("picture.jpg");
    ASSERT_TRUE(original.saveFile(name, kFormatJpeg));
    // The file's content must be JPEG, not only its suffix.
    EXPECT_EQ(QImageReader(QString::fromStdString(name)).format(), "jpeg");

    RawImage loaded;
    ASSERT_TRUE(loaded.loadFile(name));
    ASSERT_EQ(loaded.getChannels(), 3);
    ASSERT_EQ(loaded.getWidth(), 48);
    ASSERT_EQ(loaded.getHeight(), 32);
    // Each sample may differ by at most 12 after the lossy round trip. ASSERT_NEAR stops at the
    // first sample out of range, so a bad file gives one failure rather than thousands.
    for (uint64_t i = 0; i < loaded.getSize(); ++i)
        ASSERT_NEAR(loaded.getData()[i], original.getData()[i], 12) << "sample " << i;
}

TEST_F(ImageFileTest, GifKeepsTheColoursOfAPictureWithFewColours) {
    // Odd width; six colours, so the palette is exact.
    const QRgb colours[] = {qRgb(255, 0, 0),  qRgb(0, 128, 0),     qRgb(0, 0, 255),
                            qRgb(12, 34, 56), qRgb(250, 250, 250), qRgb(0, 0, 0)};
    RawImage original(7, 5, 3, nullptr);
    for (int i = 0; i < 35; ++i) {
        // The colour index (i × 5 + i / 7) % 6 gives colours 0, 5, 4, 3, 2, 1 for i = 0 to 5. For
        // i = 7 it gives (35 + 1) % 6 = 0. All six colours appear and neighbours differ.
        const QRgb colour = colours[(i * 5 + i / 7) % 6];
        uint8_t* p = original.getData() + i * 3;
        p[0] = static_cast<uint8_t>(qRed(colour));
        p[1] = static_cast<uint8_t>(qGreen(colour));
        p[2] = static_cast<uint8_t>(qBlue(colour));
    }
    const QString name = path("picture.gif");
    ASSERT_TRUE(original.saveFile(name.toStdString(), kFormatGif));

    // Qt's own decoder gives the colours back.
    const QImage decoded = QImage(name).convertToFormat(QImage::Format_RGB888);
    ASSERT_FALSE(decoded.isNull());
    ASSERT_EQ(decoded.size(), QSize(7, 5));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const uint8_t* expected = original.getData() + (y * 7 + x) * 3;
            const uchar* actual = decoded.constScanLine(y) + x * 3;
            ASSERT_EQ(std::vector<uint8_t>(actual, actual + 3),
                      std::vector<uint8_t>(expected, expected + 3))
                << "pixel " << x << "," << y;
        }

    // Our loader reads the same file as palette indices: one per colour.
    RawImage indices;
    ASSERT_TRUE(indices.loadFile(name.toStdString()));
    ASSERT_EQ(indices.getChannels(), 1);
    // Indices are checked pairwise over all 35 × 35 pairs, not against fixed values. Two pixels
    // must share an index exactly when they share a colour, whatever order the palette was written
    // in.
    for (int i = 0; i < 35; ++i)
        for (int j = 0; j < 35; ++j) {
            const bool sameColour =
                std::vector<uint8_t>(original.getData() + i * 3, original.getData() + i * 3 + 3) ==
                std::vector<uint8_t>(original.getData() + j * 3, original.getData() + j * 3 + 3);
            ASSERT_EQ(indices.getData()[i] == indices.getData()[j], sameColour) << i << " " << j;
        }
}

// Only checks that a patterned picture with many colours still produces a GIF that Qt decodes at
// the right size.
TEST_F(ImageFileTest, ManyColoursStillMakeAGif) {
    const RawImage original = patterned(64, 48, 3);
    const QString name = path("dithered.gif");
    ASSERT_TRUE(original.saveFile(name.toStdString(), kFormatGif));
    const QImage decoded(name);
    EXPECT_EQ(decoded.size(), QSize(64, 48));
}

// Something like a photograph: smooth light across hues, and grain.
QImage photographLike(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB888);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A linear congruential generator with a fixed seed makes the grain identical on every
            // run. seed >> 28 keeps the top four bits, so grain runs from −8 to 7.
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 28) - 8;
            const double u = double(x) / width, v = double(y) / height;
            // Each channel is a smooth wave plus grain. It is clamped to 0 to 255 before setPixel,
            // since grain can push it past either end.
            const int r = int(255 * (0.5 + 0.4 * std::sin(6 * u + 2 * v))) + grain;
            const int g = int(255 * (0.45 + 0.35 * std::cos(5 * v - u))) + grain;
            const int b = int(255 * (0.3 + 0.3 * u * v)) + grain;
            picture.setPixel(
                x, y, qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)));
        }
    return picture;
}

TEST_F(ImageFileTest, AGifOfAPhotographGetsAPaletteOfItsOwn) {
    const QImage photo = photographLike(320, 240);
    RawImage original(320, 240, 3, nullptr);
    for (int y = 0; y < 240; ++y)
        std::memcpy(original.getData() + y * 320 * 3, photo.constScanLine(y), 320 * 3);
    const QString name = path("photo.gif");
    ASSERT_TRUE(original.saveFile(name.toStdString(), kFormatGif));
    const QImage written(name);
    ASSERT_EQ(written.size(), QSize(320, 240));
    // Both errors are measured against the same photo. The photo's own Indexed8 conversion by Qt
    // is the baseline. The written GIF must reach less than half the baseline's error and stay
    // below 5.0.
    const double ours = meanPaletteError(photo, written.convertToFormat(QImage::Format_Indexed8));
    const double cube = meanPaletteError(photo, photo.convertToFormat(QImage::Format_Indexed8));
    // Printing both numbers shows the margin even when the test passes.
    std::printf("mean error per sample: adaptive palette %.2f, fixed colour cube %.2f\n", ours,
                cube);
    EXPECT_LT(ours, cube / 2);
    EXPECT_LT(ours, 5.0);
}

// ---- What is written: always 24-bit colour --------------------------------

class WrittenPixels : public ImageFileTest, public ::testing::WithParamInterface<int> {};

// A one-channel picture must come back as three equal colour bytes per pixel. Pixel (i % 7, i / 7)
// is sample i of the 7-wide grey source.
TEST_P(WrittenPixels, GreyIsWrittenAsThreeEqualColourBytes) {
    const RawImage grey = patterned(7, 3, 1);
    const std::string name = utf8(QString("grey.%1").arg(extensionOf(GetParam())));
    ASSERT_TRUE(grey.saveFile(name, GetParam()));
    RawImage loaded;
    ASSERT_TRUE(loaded.loadFile(name));
    ASSERT_EQ(loaded.getChannels(), 3);
    ASSERT_EQ(loaded.getSize(), grey.getSize() * 3);
    for (uint64_t i = 0; i < grey.getSize(); ++i)
        ASSERT_EQ(pixel(loaded, static_cast<int>(i % 7), static_cast<int>(i / 7)),
                  std::vector<uint8_t>(3, grey.getData()[i]));
}

TEST_P(WrittenPixels, AlphaIsDroppedAndPixelsBelow100AreBlack) {
    const uint8_t samples[] = {
        10,  20,  30,  99,  // nearly half transparent: black
        40,  50,  60,  100, // shown
        70,  80,  90,  0,   // fully transparent: black
        200, 210, 220, 255, 1, 2, 3, 255,
    };
    const RawImage image(5, 1, 4, samples);
    const std::string name = utf8(QString("alpha.%1").arg(extensionOf(GetParam())));
    ASSERT_TRUE(image.saveFile(name, GetParam()));
    RawImage loaded;
    ASSERT_TRUE(loaded.loadFile(name));
    ASSERT_EQ(loaded.getChannels(), 3);
    // Five pixels become 15 bytes. The first and third are black; the others are exactly their
    // RGB. This shows that a shown colour is not scaled by its alpha and that the alpha byte is
    // not written.
    const std::vector<uint8_t> expected = {0, 0, 0, 40, 50, 60, 0, 0, 0, 200, 210, 220, 1, 2, 3};
    EXPECT_EQ(bytesOf(loaded), expected);
}

INSTANTIATE_TEST_SUITE_P(ImageFile, WrittenPixels,
                         ::testing::Values(kFormatBmp, kFormatPng, kFormatTiff));

TEST_F(ImageFileTest, UnknownFormatCodesWriteNothing) {
    const RawImage image = patterned(4, 4, 3);
    // Codes 0 and 6 sit just outside the valid range, and −1 and 100 further off. None of them may
    // create a file, even with a .png name.
    for (int code : {0, 6, -1, 100}) {
        EXPECT_FALSE(image.saveFile(utf8(QString("code%1.png").arg(code)), code)) << code;
    }
    // An existing file is not touched either.
    const QString existing = path("existing.png");
    writeBytes(existing, "keep me");
    // The existing file must keep its bytes and no other file may appear, so the code has to be
    // rejected before anything is written at that name.
    EXPECT_FALSE(image.saveFile(existing.toStdString(), 6));
    EXPECT_EQ(readBytes(existing), QByteArray("keep me"));
    EXPECT_EQ(filesInDir(), QStringList{"existing.png"});
}

// A default-constructed RawImage has no pixels. Saving it must fail and create nothing.
TEST_F(ImageFileTest, AnEmptyPictureWritesNothing) {
    const RawImage empty;
    EXPECT_FALSE(empty.saveFile(utf8("empty.png"), kFormatPng));
    EXPECT_TRUE(filesInDir().isEmpty());
}

TEST_F(ImageFileTest, UnwritablePlacesReturnFalseAndLeaveNoFile) {
    const RawImage image = patterned(6, 4, 3);
    writeBytes(path("plain-file"), "x");
    ASSERT_TRUE(QDir(dir.path()).mkdir("a-folder"));
    // Three ways a save can fail: the parent folder is missing, the parent is a plain file, or the
    // target itself is a folder. Each is tried with all five formats.
    const QString targets[] = {
        path("missing-folder/picture.png"), // no such folder
        path("plain-file/picture.png"),     // parent is a file
        path("a-folder"),                   // target is a folder
    };
    for (int format = kFormatBmp; format <= kFormatTiff; ++format)
        for (const QString& target : targets)
            EXPECT_FALSE(image.saveFile(target.toStdString(), format))
                << target.toStdString() << " " << format;
    // Afterwards only plain-file remains and a-folder is still empty, so no failed attempt may
    // leave a temporary or partial file behind.
    EXPECT_EQ(filesInDir(), QStringList{"plain-file"});
    EXPECT_TRUE(QDir(path("a-folder"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
}

TEST_F(ImageFileTest, AnEncoderThatGivesUpLeavesNoPartialFile) {
    // Wider than JPEG and GIF can store; the encoders fail after the file was opened.
    const RawImage wide = patterned(70000, 1, 3);
    const QString existing = path("existing.jpg");
    writeBytes(existing, "keep me");
    EXPECT_FALSE(wide.saveFile(utf8("wide.jpg"), kFormatJpeg));
    EXPECT_FALSE(wide.saveFile(utf8("wide.gif"), kFormatGif));
    // Failing onto an existing name must leave its old bytes. The folder must hold no partial
    // wide.jpg or wide.gif afterwards.
    EXPECT_FALSE(wide.saveFile(existing.toStdString(), kFormatJpeg));
    EXPECT_EQ(readBytes(existing), QByteArray("keep me"));
    EXPECT_EQ(filesInDir(), QStringList{"existing.jpg"});
}

// Saving over a file with old contents must succeed. Exactly one file must remain, holding the new
// picture, with no temporary next to it.
TEST_F(ImageFileTest, ReplacingAFileLeavesOnlyTheNewPicture) {
    const QString name = path("picture.png");
    writeBytes(name, "old contents");
    const RawImage image = patterned(9, 5, 3);
    ASSERT_TRUE(image.saveFile(name.toStdString(), kFormatPng));
    RawImage loaded;
    ASSERT_TRUE(loaded.loadFile(name.toStdString()));
    EXPECT_EQ(bytesOf(loaded), bytesOf(image));
    EXPECT_EQ(filesInDir(), QStringList{"picture.png"});
}

TEST_F(ImageFileTest, NamesLongerThan260CharactersInUtf8) {
    // Each folder name stays below the file system's limit per name; the
    // whole name does not.
    QString folder = dir.path();
    for (int i = 0; i < 3; ++i) {
        // Each folder name is 80 ü plus a digit, 161 bytes in UTF-8. The file name is 50
        // characters of 3 bytes each plus .png, 154 bytes. Beyond the temporary folder's path, the
        // whole name is 301 UTF-16 units and 641 UTF-8 bytes.
        folder += "/" + QString(80, QChar(0x00FC)) + QString::number(i); // ü
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    const QString name = folder + "/" + QString(50, QChar(0x6F22)) + ".png"; // 漢
    ASSERT_GT(name.size(), 260);
    const RawImage image = patterned(5, 4, 3);
    // toStdString yields UTF-8, so saveFile and loadFile must accept UTF-8 names. QFile::exists
    // confirms that the file landed under the same name.
    ASSERT_TRUE(image.saveFile(name.toStdString(), kFormatPng));
    ASSERT_TRUE(QFile::exists(name));
    RawImage loaded;
    ASSERT_TRUE(loaded.loadFile(name.toStdString()));
    EXPECT_EQ(bytesOf(loaded), bytesOf(image));
}

// ---- Decoding: the channel rules -----------------------------------------

TEST_F(ImageFileTest, TwentyFourBitBmpLoadsAsRgbRedFirst) {
    QImage picture(5, 2, QImage::Format_RGB888);
    picture.fill(Qt::black);
    picture.setPixel(0, 0, qRgb(255, 0, 0));
    picture.setPixel(1, 0, qRgb(0, 255, 0));
    picture.setPixel(4, 1, qRgb(10, 20, 30));
    const QString name = path("rgb.bmp");
    writeWithQt(picture, name, "bmp");
    // Byte 28 of a BMP is the bits-per-pixel field of its info header. A value of 24 confirms Qt
    // wrote a 24-bit file, which stores blue first, so the loader must reorder to red first.
    ASSERT_EQ(static_cast<uint8_t>(readBytes(name).at(28)), 24) << "fixture is not a 24-bit BMP";

    RawImage loaded;
    ASSERT_TRUE(loaded.loadFile(name.toStdString()));
    ASSERT_EQ(loaded.getChannels(), 3);
    ASSERT_EQ(loaded.getWidth(), 5);
    ASSERT_EQ(loaded.getHeight(), 2);
    EXPECT_EQ(pixel(loaded, 0, 0), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(pixel(loaded, 1, 0), (std::vector<uint8_t>{0, 255, 0}));
    EXPECT_EQ(pixel(loaded, 4, 1), (std::vector<uint8_t>{10, 20, 30}));
    // Pixel (2, 1) was only filled black, so it must come back as three zeros.
    EXPECT_EQ(pixel(loaded, 2, 1), (std::vector<uint8_t>{0, 0, 0}));
}

TEST_F(ImageFileTest, PngWithTransparencyLoadsStraightAlpha) {
    QImage picture(3, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(200, 100, 50, 128));
    picture.setPixel(1, 0, qRgba(1, 2, 3, 0));
    picture.setPixel(2, 0, qRgba(9, 8, 7, 255));
    const QString name = path("alpha.png");
    writeWithQt(picture, name, "png");

    RawImage loaded;
    ASSERT_TRUE(loaded.loadFile(name.toStdString()));
    // Four channels because the file has alpha. Straight alpha means colour is not multiplied by
    // alpha, so 200, 100, 50 at alpha 128 must not come back roughly halved.
    ASSERT_EQ(loaded.getChannels(), 4);
    // Qt keeps the colour of a fully transparent pixel unspecified; check alpha there.
    EXPECT_EQ(pixel(loaded, 0, 0), (std::vector<uint8_t>{200, 100, 50, 128}));
    EXPECT_EQ(pixel(loaded, 1, 0)[3], 0);
    EXPECT_EQ(pixel(loaded, 2, 0), (std::vector<uint8_t>{9, 8, 7, 255}));
}

TEST_F(ImageFileTest, PaletteGifLoadsAsIndices) {
    // Index i is a colour that has nothing to do with i.
    QImage indexed(5, 3, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(255, 255, 0), qRgb(0, 0, 255), qRgb(9, 200, 9), qRgb(255, 0, 0)});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            indexed.setPixel(x, y, static_cast<uint>((x + 2 * y) % 4));
    QFile file(path("palette.gif"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(encodeGif(indexed, file));
    file.close();
    // Pixel (3, 0) has index (3 + 0) % 4 = 3, which is red in the table. Qt reading red there
    // confirms the file kept the index order before the loader is judged.
    ASSERT_EQ(QImage(file.fileName()).pixel(3, 0), qRgb(255, 0, 0)) << "fixture palette";

    RawImage loaded;
    ASSERT_TRUE(loaded.loadFile(file.fileName().toStdString()));
    ASSERT_EQ(loaded.getChannels(), 1);
    ASSERT_EQ(loaded.getWidth(), 5);
    ASSERT_EQ(loaded.getHeight(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(loaded.getData()[y * 5 + x], (x + 2 * y) % 4) << x << "," << y;
}

// Output callback for giflib. UserData holds the QByteArray given to EGifOpen, and returning
// length tells giflib that every byte was taken.
int appendToByteArray(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

// A GIF with a 6 × 12 screen (background index 2) and one interlaced 3 × 10
// frame at (2, 1) whose pixel (x, y) is index (x + y) % 2.
QByteArray gifWithOffsetInterlacedFrame() {
    QByteArray bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, appendToByteArray, &error);
    ColorMapObject* map = GifMakeMapObject(4, nullptr);
    for (int i = 0; i < 4; ++i)
        map->Colors[i] = GifColorType{static_cast<GifByteType>(i * 60), 0, 0};
    // Background index 2 is what the loader must put in the margin outside the frame.
    EGifPutScreenDesc(gif, 6, 12, 8, 2, map);
    EGifPutImageDesc(gif, 2, 1, 3, 10, true, nullptr);
    // Interlaced rows go out in four passes.
    for (int row : {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}) {
        GifPixelType line[3];
        for (int x = 0; x < 3; ++x)
            line[x] = static_cast<GifPixelType>((x + row) % 2);
        EGifPutLine(gif, line, 3);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return bytes;
}

TEST_F(ImageFileTest, GifFrameIsPlacedOnItsScreen) {
    const QString name = path("screen.gif");
    writeBytes(name, gifWithOffsetInterlacedFrame());
    RawImage loaded;
    ASSERT_TRUE(loaded.loadFile(name.toStdString()));
    ASSERT_EQ(loaded.getChannels(), 1);
    // The screen is cut to the frame's extent; the margin above and to the left stays.
    ASSERT_EQ(loaded.getWidth(), 5);
    ASSERT_EQ(loaded.getHeight(), 11);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 5; ++x) {
            // Inside the frame, pixel (x, y) holds ((x − 2) + (y − 1)) % 2; for example, (3, 2)
            // gives 0. Everything else is background 2.
            const bool inFrame = x >= 2 && x < 5 && y >= 1 && y < 11;
            const int expected = inFrame ? ((x - 2) + (y - 1)) % 2 : 2;
            ASSERT_EQ(loaded.getData()[y * 5 + x], expected) << x << "," << y;
        }
}

struct GifFrame {
    int left, top, width, height;
};

// A GIF of the given screen whose frames are filled with index 1 (background 0).
QByteArray gifWithFrames(int screenW, int screenH, std::initializer_list<GifFrame> frames) {
    QByteArray bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, appendToByteArray, &error);
    ColorMapObject* map = GifMakeMapObject(2, nullptr);
    // Colour resolution 1 and background index 0, so background pixels differ from the frames'
    // index 1.
    EGifPutScreenDesc(gif, screenW, screenH, 1, 0, map);
    for (const GifFrame& f : frames) {
        // Frames are not interlaced and have no local map. Every row is the same line of index 1.
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr);
        std::vector<GifPixelType> line(static_cast<size_t>(f.width), 1);
        for (int y = 0; y < f.height; ++y)
            EGifPutLine(gif, line.data(), f.width);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return bytes;
}

// name also becomes the test's name through the generator passed to INSTANTIATE_TEST_SUITE_P.
struct GifExtentCase {
    const char* name;
    QByteArray bytes;
    int width, height;
};

void PrintTo(const GifExtentCase& c, std::ostream* os) {
    *os << c.name;
}

class GifExtent : public ImageFileTest, public ::testing::WithParamInterface<GifExtentCase> {};

// Only the size is checked, and no message may be raised. A large screen around small frames is
// not a memory problem when the picture is cut to the frames.
TEST_P(GifExtent, TheScreenIsCutToTheFrames) {
    const GifExtentCase c = GetParam();
    writeBytes(path("extent.gif"), c.bytes);
    RawImage loaded;
    ASSERT_TRUE(loaded.loadFile(utf8("extent.gif")));
    EXPECT_EQ(loaded.getWidth(), c.width);
    EXPECT_EQ(loaded.getHeight(), c.height);
    EXPECT_TRUE(reporter.messages.empty());
}

// Expected sizes are the frames' furthest right and bottom edges. A 2 × 2 frame at (3, 2) gives 5
// × 4. A second 9 × 1 frame at the origin widens that to 9 × 4. An 8 × 8 frame on a 4 × 3 screen
// is cut to 4 × 3. A 0 × 0 screen does not cut, so a 2 × 3 frame at (1, 1) gives 3 × 4.
INSTANTIATE_TEST_SUITE_P(
    ImageFile, GifExtent,
    ::testing::Values(
        // 4 gigapixels of screen around a 2 x 2 frame: once a 4 GB allocation.
        GifExtentCase{"huge_screen", gifWithFrames(65535, 65535, {{3, 2, 2, 2}}), 5, 4},
        GifExtentCase{"later_frame_widens",
                      gifWithFrames(65535, 65535, {{3, 2, 2, 2}, {0, 0, 9, 1}}), 9, 4},
        GifExtentCase{"frame_beyond_screen", gifWithFrames(4, 3, {{0, 0, 8, 8}}), 4, 3},
        GifExtentCase{"zero_screen", gifWithFrames(0, 0, {{1, 1, 2, 3}}), 3, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// A GIF whose first frame claims 65535 x 65535 pixels; its data is one pixel.
QByteArray gifWithHugeFrame() {
    QByteArray bytes("GIF89a");
    const char screen[] = {1, 0, 1, 0, '\x80', 0, 0, 0, 0, 0, '\xff', '\xff', '\xff'};
    bytes.append(screen, sizeof screen);
    const char frame[] = {',',    0, 0, 0, 0,    '\xff', '\xff', '\xff',
                          '\xff', 0, 2, 2, 0x44, 0x01,   0,      ';'};
    bytes.append(frame, sizeof frame);
    return bytes;
}

TEST_F(ImageFileTest, ADeviceIsNotReadAsAPicture) {
    RawImage image;
    // /dev/zero opens like a file but yields zero bytes without end. The load must stop with a
    // reason containing "is not a picture".
    const ImageLoadStatus status = loadImageFile(image, "/dev/zero");
    EXPECT_FALSE(status.ok);
    EXPECT_NE(status.reason.find("is not a picture"), std::string::npos) << status.reason;
}

TEST_F(ImageFileTest, AGifFrameBeyondTheBudgetIsRefusedBeforeDecoding) {
    writeBytes(path("frame.gif"), gifWithHugeFrame());
    RawImage image = patterned(2, 2, 3);
    // The frame's claimed size alone must be enough to refuse. The image keeps its 2 × 2 size,
    // and, unlike an unreadable file, this raises exactly one memory message to the reporter.
    EXPECT_FALSE(image.loadFile(utf8("frame.gif")));
    EXPECT_EQ(image.getWidth(), 2);
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].text, kMemoryErrorText);
}

struct PaletteCase {
    const char* format;
    QImage::Format qtFormat;
};

void PrintTo(const PaletteCase& c, std::ostream* os) {
    *os << c.format << (c.qtFormat == QImage::Format_Mono ? " two colours" : " indexed");
}

// Palette pictures written by Qt as PNG, BMP and TIFF, plus two-colour PNG and BMP. Each must load
// as one channel of indices.
class PaletteFiles : public ImageFileTest, public ::testing::WithParamInterface<PaletteCase> {};

TEST_P(PaletteFiles, LoadAsOneChannelOfIndices) {
    const PaletteCase c = GetParam();
    const bool mono = c.qtFormat == QImage::Format_Mono;
    QImage indexed(11, 3, c.qtFormat);
    if (mono)
        indexed.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)}); // index 0 is white
    else
        indexed.setColorTable(
            {qRgb(255, 255, 0), qRgb(0, 0, 255), qRgb(9, 200, 9), qRgb(255, 0, 0)});
    const int count = mono ? 2 : 4;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 11; ++x)
            indexed.setPixel(x, y, static_cast<uint>((x * 3 + y) % count));
    const QString name = path(QString("palette.%1").arg(c.format));
    writeWithQt(indexed, name, c.format);
    const QImage::Format stored = QImageReader(name).imageFormat();
    // Checking the stored format first means a writer that expanded the picture to full colour
    // fails the fixture, not the loader.
    ASSERT_TRUE(stored == QImage::Format_Indexed8 || stored == QImage::Format_Mono ||
                stored == QImage::Format_MonoLSB)
        << "fixture is not a palette picture: " << stored;

    RawImage loaded;
    ASSERT_TRUE(loaded.loadFile(name.toStdString()));
    ASSERT_EQ(loaded.getChannels(), 1);
    ASSERT_EQ(loaded.getWidth(), 11);
    // The file's own palette, as Qt reads it, turns each index back into the
    // pixel's colour (a writer may reorder a two-colour palette).
    const QImage reread(name);
    ASSERT_GT(reread.colorCount(), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 11; ++x) {
            const int index = loaded.getData()[y * 11 + x];
            // ASSERT_LT comes first, so color(index) is never asked for an index past the table.
            ASSERT_LT(index, reread.colorCount());
            ASSERT_EQ(reread.color(index), indexed.pixel(x, y)) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(ImageFile, PaletteFiles,
                         ::testing::Values(PaletteCase{"png", QImage::Format_Indexed8},
                                           PaletteCase{"bmp", QImage::Format_Indexed8},
                                           PaletteCase{"tif", QImage::Format_Indexed8},
                                           PaletteCase{"png", QImage::Format_Mono},
                                           PaletteCase{"bmp", QImage::Format_Mono}));

struct DeepCase {
    QImage::Format qtFormat;
    int channels;
};

void PrintTo(const DeepCase& c, std::ostream* os) {
    *os << c.channels << (c.channels == 1 ? " channel" : " channels");
}

class SixteenBitFiles : public ImageFileTest, public ::testing::WithParamInterface<DeepCase> {};

TEST_P(SixteenBitFiles, BecomeEightBit) {
    const DeepCase c = GetParam();
    QImage picture(4, 2, c.qtFormat);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            // 16-bit values v × 257 are exactly the 8-bit value v.
            const auto v = [&](int k) {
                // Multiplying by 257 repeats the byte in both halves. For example, 230 becomes
                // 59110 = 0xE6E6, so dropping the low byte and dividing by 257 both give 230 back.
                return static_cast<quint16>(((x * 50 + y * 20 + k * 30) % 256) * 257);
            };
            // Grey uses v(0) for all three channels. Only the four-channel case gets a varying
            // alpha; the others are opaque at 65535.
            picture.setPixelColor(x, y,
                                  QColor::fromRgba64(v(0), c.channels == 1 ? v(0) : v(1),
                                                     c.channels == 1 ? v(0) : v(2),
                                                     c.channels == 4 ? v(3) : 65535));
        }
    const QString name = path("deep.png");
    writeWithQt(picture, name, "png");
    // Confirms that Qt kept 16 bits per sample in the PNG, so the loader's conversion is really
    // exercised.
    ASSERT_EQ(QImageReader(name).imageFormat(), c.qtFormat) << "fixture is not 16-bit";

    RawImage loaded;
    ASSERT_TRUE(loaded.loadFile(name.toStdString()));
    ASSERT_EQ(loaded.getChannels(), c.channels);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            std::vector<uint8_t> expected;
            for (int k = 0; k < c.channels; ++k)
                expected.push_back(static_cast<uint8_t>((x * 50 + y * 20 + k * 30) % 256));
            ASSERT_EQ(pixel(loaded, x, y), expected) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(ImageFile, SixteenBitFiles,
                         ::testing::Values(DeepCase{QImage::Format_Grayscale16, 1},
                                           DeepCase{QImage::Format_RGBX64, 3},
                                           DeepCase{QImage::Format_RGBA64, 4}));

// An 8-bit grey PNG must load as one channel with each sample unchanged. x × 40 + y reaches at
// most 5 × 40 + 1 = 201.
TEST_F(ImageFileTest, EightBitGreyLoadsAsOneChannel) {
    QImage grey(6, 2, QImage::Format_Grayscale8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x)
            grey.scanLine(y)[x] = static_cast<uchar>(x * 40 + y);
    const QString name = path("grey.png");
    writeWithQt(grey, name, "png");
    RawImage loaded;
    ASSERT_TRUE(loaded.loadFile(name.toStdString()));
    ASSERT_EQ(loaded.getChannels(), 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(loaded.getData()[y * 6 + x], x * 40 + y);
}

// A JPEG whose Exif block says "rotate 90° clockwise to show" (orientation 6).
QByteArray withOrientation(const QByteArray& jpeg, uint16_t orientation) {
    QByteArray tiff("II*\0\x08\0\0\0", 8); // little-endian TIFF header, first IFD at 8
    tiff += QByteArray("\x01\x00", 2);     // one entry
    tiff += QByteArray("\x12\x01\x03\x00\x01\x00\x00\x00", 8); // tag 0x0112, SHORT, count 1
    tiff += static_cast<char>(orientation & 0xFF);
    tiff += static_cast<char>(orientation >> 8);
    tiff += QByteArray(2, '\0'); // value padding
    tiff += QByteArray(4, '\0'); // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The segment length counts its own two bytes and the payload, but not the FF E1 marker. Six
    // bytes of Exif header plus 26 of TIFF data give 32, so the length is 34.
    const int length = static_cast<int>(payload.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    segment += payload;
    return jpeg.left(2) + segment + jpeg.mid(2); // right after the start-of-image marker
}

TEST_F(ImageFileTest, CameraOrientationIsHonoured) {
    // 32 × 16 stored: left half red, right half blue.
    QImage stored(32, 16, QImage::Format_RGB888);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            stored.setPixel(x, y, x < 16 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(stored.save(&buffer, "jpeg", 95));
    const QString name = path("camera.jpg");
    writeBytes(name, withOrientation(buffer.data(), 6));

    RawImage loaded;
    ASSERT_TRUE(loaded.loadFile(name.toStdString()));
    ASSERT_EQ(loaded.getChannels(), 3);
    // Turned a quarter clockwise: 16 wide, 32 tall, the red half on top.
    ASSERT_EQ(loaded.getWidth(), 16);
    ASSERT_EQ(loaded.getHeight(), 32);
    // JPEG blurs the red-blue edge and shifts colours, so a pixel matches when each channel is
    // within 40. The pixels sampled lie away from the boundary.
    const auto near = [](const std::vector<uint8_t>& actual, std::vector<int> expected) {
        for (int k = 0; k < 3; ++k)
            if (std::abs(actual[k] - expected[k]) > 40)
                return false;
        return true;
    };
    // Rotating clockwise moves the stored left edge to the top. In the 16 × 32 result, (8, 4) lies
    // in the red top half and (8, 27) in the blue bottom half.
    EXPECT_TRUE(near(pixel(loaded, 8, 4), {255, 0, 0}));
    EXPECT_TRUE(near(pixel(loaded, 8, 27), {0, 0, 255}));

    // Orientation 1 leaves the picture as stored.
    writeBytes(name, withOrientation(buffer.data(), 1));
    // The same RawImage is loaded again. The successful load must replace the earlier 16 × 32
    // picture with the stored 32 × 16.
    ASSERT_TRUE(loaded.loadFile(name.toStdString()));
    EXPECT_EQ(loaded.getWidth(), 32);
    EXPECT_TRUE(near(pixel(loaded, 4, 8), {255, 0, 0}));
}

// ---- Failed loads ----------------------------------------------------------

struct BadFileCase {
    const char* name;
    QByteArray bytes;    // empty: the file is not created
    bool folder = false; // a folder of that name instead of a file
};

void PrintTo(const BadFileCase& c, std::ostream* os) {
    *os << c.name;
}

class BadFiles : public ImageFileTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(BadFiles, FailAndLeaveTheImageAsItWas) {
    const BadFileCase c = GetParam();
    // Empty bytes mean no file is written; missing.png and folder.png rely on this.
    if (!c.bytes.isEmpty())
        writeBytes(path(c.name), c.bytes);
    if (c.folder) {
        ASSERT_TRUE(QDir(dir.path()).mkdir(c.name));
    }
    // The image holds a 3 × 2 four-channel picture before the load, so a failed load that changes
    // its size, channels or bytes is caught.
    RawImage image = patterned(3, 2, 4);
    const std::vector<uint8_t> before = bytesOf(image);

    EXPECT_FALSE(image.loadFile(utf8(c.name)));
    EXPECT_EQ(image.getWidth(), 3);
    EXPECT_EQ(image.getHeight(), 2);
    EXPECT_EQ(image.getChannels(), 4);
    EXPECT_EQ(bytesOf(image), before);

    // Both entry points are checked. loadFile gives only a bool; loadImageFile must also give a
    // non-empty reason. Neither may raise a user message for a file that simply cannot be read.
    const ImageLoadStatus status = loadImageFile(image, utf8(c.name));
    EXPECT_FALSE(status.ok);
    EXPECT_FALSE(status.reason.empty());
    EXPECT_TRUE(reporter.messages.empty()) << "an unreadable file is no reason for a message box";
}

// Half of a valid PNG: the header is intact but the image data stops partway.
QByteArray truncatedPng() {
    QImage picture(40, 40, QImage::Format_RGB888);
    picture.fill(Qt::darkCyan);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "png");
    return buffer.data().left(buffer.data().size() / 2);
}

// An RGBA TIFF of 8 bits per sample whose alpha is unassociated (straight),
// written with libtiff as photo tools write it, in strips of 3 rows.
void writeStraightAlphaTiff(const QString& name, int width, int height,
                            const std::vector<uint8_t>& rgba, uint16_t compression) {
    // QFile::encodeName gives the local 8-bit form of the name, which TIFFOpen takes.
    TIFF* tiff = TIFFOpen(QFile::encodeName(name).constData(), "w");
    ASSERT_NE(tiff, nullptr);
    // EXTRASAMPLE_UNASSALPHA marks the fourth sample as unassociated alpha. Colour values are then
    // stored as they are, not multiplied by alpha.
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    // Three rows per strip gives several strips; 11 rows make strips of 3, 3, 3 and 2, so a reader
    // must handle a short last strip.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(3));
    // TIFFWriteScanline takes a non-const buffer, hence the const_cast. Rows are written from the
    // top in order.
    for (int y = 0; y < height; ++y)
        TIFFWriteScanline(tiff, const_cast<uint8_t*>(rgba.data()) + size_t(y) * width * 4,
                          uint32_t(y));
    TIFFClose(tiff);
}

TEST_F(ImageFileTest, StraightAlphaTiffKeepsItsColoursExactly) {
    // Every colour under alpha 0 and 153 (where premultiplying and dividing
    // back lost colour), and the other alphas too.
    const int width = 64, height = 11;
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (int i = 0; i < width * height; ++i) {
        rgba[size_t(i) * 4 + 0] = uint8_t(i * 7);
        rgba[size_t(i) * 4 + 1] = uint8_t(255 - i * 3);
        rgba[size_t(i) * 4 + 2] = uint8_t(i * 13 + 5);
        // Alpha follows i % 3. For i = 4 the pixel is 28, 243, 57 under alpha 153, and for i = 5
        // the alpha is 5.
        rgba[size_t(i) * 4 + 3] = i % 3 == 0 ? 0 : i % 3 == 1 ? 153 : uint8_t(i);
    }
    for (uint16_t compression : {uint16_t(COMPRESSION_NONE), uint16_t(COMPRESSION_LZW)}) {
        writeStraightAlphaTiff(path("straight.tif"), width, height, rgba, compression);
        RawImage loaded;
        const ImageLoadStatus status = loadImageFile(loaded, utf8("straight.tif"));
        ASSERT_TRUE(status.ok) << status.reason;
        ASSERT_EQ(loaded.getChannels(), 4);
        ASSERT_EQ(loaded.getWidth(), width);
        ASSERT_EQ(loaded.getHeight(), height);
        // Comparing with == inside EXPECT_TRUE prints only the compression code on failure, not
        // the 2816 bytes of each vector.
        EXPECT_TRUE(bytesOf(loaded) == rgba) << "compression " << compression;
    }
}

TEST_F(ImageFileTest, ADamagedStraightAlphaTiffIsRefusedWithItsReason) {
    std::vector<uint8_t> rgba(size_t(40) * 30 * 4, 77);
    writeStraightAlphaTiff(path("damaged.tif"), 40, 30, rgba, COMPRESSION_LZW);
    QFile file(path("damaged.tif"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Scramble the compressed strips (they follow the 8-byte header).
    for (int i = 8; i < 200 && i < bytes.size(); ++i)
        bytes[i] = char(0xA5 ^ i);
    // The modified bytes are written back over the same file from its start, so its length is
    // unchanged.
    file.seek(0);
    file.write(bytes);
    file.close();
    RawImage image = patterned(2, 2, 3);
    EXPECT_FALSE(loadImageFile(image, utf8("damaged.tif")).ok);
    // The failed load must leave the 2 × 2 image as it was.
    EXPECT_EQ(image.getWidth(), 2);
}

// A 64 × 48 picture of gradients, written baseline or progressive as asked, so the trailer and
// truncation tests cover both kinds of JPEG.
QByteArray jpegBytes(bool progressive) {
    QImage picture(64, 48, QImage::Format_RGB888);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            picture.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(picture);
    return buffer.data();
}

QByteArray truncatedBmp() {
    QImage picture(40, 40, QImage::Format_RGB888);
    picture.fill(Qt::darkCyan);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "bmp");
    // Dropping the last 100 bytes cuts into the pixel data. 40 rows of 120 bytes hold 4800 bytes,
    // while the header still states the full size.
    return buffer.data().left(buffer.data().size() - 100);
}

QByteArray truncatedJpeg(bool progressive) {
    const QByteArray whole = jpegBytes(progressive);
    // Keeps two thirds of the bytes, so part of the scan data and the end of the file are missing.
    return whole.left(whole.size() * 2 / 3);
}

TEST_F(ImageFileTest, WholeJpegsLoadAlsoWithBytesAfterTheirEnd) {
    // Each kind of JPEG is tried with nothing and with extra bytes after its end. The load must
    // succeed and give the 64-pixel width either way.
    for (bool progressive : {false, true})
        for (const QByteArray& tail : {QByteArray(), QByteArray("camera maker's trailer")}) {
            writeBytes(path("whole.jpg"), jpegBytes(progressive) + tail);
            RawImage image;
            const ImageLoadStatus status = loadImageFile(image, utf8("whole.jpg"));
            EXPECT_TRUE(status.ok) << status.reason;
            EXPECT_EQ(image.getWidth(), 64);
        }
}

TEST_F(ImageFileTest, JpegsDecodeAsQtDecodesThem) {
    // Colour and grey photographs go straight to libjpeg-turbo; the pixels
    // are the ones Qt's reader gives.
    for (const bool grey : {false, true}) {
        // The source is itself a decoded JPEG. In the grey pass it is converted to Grayscale8
        // before Qt writes it again.
        QImage picture = QImage::fromData(jpegBytes(false));
        if (grey)
            picture = picture.convertToFormat(QImage::Format_Grayscale8);
        writeWithQt(picture, path("photo.jpg"), "jpeg");
        RawImage loaded;
        ASSERT_TRUE(loadImageFile(loaded, utf8("photo.jpg")).ok);
        const QImage reference =
            QImage(path("photo.jpg"))
                .convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
        ASSERT_EQ(loaded.getChannels(), grey ? 1 : 3);
        ASSERT_EQ(loaded.getWidth(), reference.width());
        // Rows are compared one at a time because QImage scan lines can be padded. rowBytes is 64
        // × 3 = 192 for colour and 64 for grey.
        const int rowBytes = reference.width() * loaded.getChannels();
        for (int y = 0; y < reference.height(); ++y)
            ASSERT_EQ(std::memcmp(loaded.getData() + y * rowBytes, reference.constScanLine(y),
                                  size_t(rowBytes)),
                      0)
                << (grey ? "grey" : "colour") << ", row " << y;
    }
}

TEST_F(ImageFileTest, ATruncatedJpegIsRefusedWithItsReason) {
    for (bool progressive : {false, true}) {
        writeBytes(path("cut.jpg"), truncatedJpeg(progressive));
        RawImage image;
        const ImageLoadStatus status = loadImageFile(image, utf8("cut.jpg"));
        EXPECT_FALSE(status.ok);
        // Both the baseline and progressive files, cut to two thirds, must fail with a reason
        // saying the file ends early.
        EXPECT_NE(status.reason.find("ends before the picture does"), std::string::npos)
            << status.reason;
    }
}

// Each case is loaded over an existing picture. The cases are a missing file, a folder, junk under
// a picture suffix, a GIF signature followed by junk, text with no suffix, and truncated PNG, JPEG
// and BMP files.
INSTANTIATE_TEST_SUITE_P(
    ImageFile, BadFiles,
    ::testing::Values(
        BadFileCase{"missing.png", {}}, BadFileCase{"folder.png", {}, true},
        BadFileCase{"garbage.png", QByteArray(300, 'q')},
        BadFileCase{"garbage.gif", QByteArray("GIF89a") + QByteArray(30, '\x7f')},
        BadFileCase{"no-suffix", QByteArray("hello, this is text\n")},
        BadFileCase{"half.png", truncatedPng()}, BadFileCase{"cut.jpg", truncatedJpeg(false)},
        BadFileCase{"cut.bmp", truncatedBmp()},
        // 38 bytes whose frame claims 17993 x 14648 pixels (found by fuzzing)
        BadFileCase{"huge-frame.gif",
                    QByteArray::fromHex("4749463839610900260c0000002c050024474946383961"
                                        "00400200ff2c98eb00d79ac202003b")},
        // 58 bytes whose header claims 7 x 8388613 pixels (found by fuzzing)
        BadFileCase{"tall.bmp",
                    QByteArray::fromHex("424dae000000000000003600000028000000070000000500"
                                        "80000100180000000000780000006"
                                        "10f0000610f000000000000008600005ac80000")}));

// Only the fields set below carry values; every other byte of the 108-byte header record is zero.
QByteArray emfHeader() {
    QByteArray bytes(108, '\0');
    bytes[0] = 1;    // record type: header
    bytes[4] = 108;  // record size
    bytes[40] = ' '; // signature " EMF"
    bytes[41] = 'E';
    bytes[42] = 'M';
    bytes[43] = 'F';
    return bytes;
}

// A 40-byte buffer with a four-byte key at its start and zeros after it.
QByteArray placeableWmfHeader() {
    QByteArray bytes(40, '\0');
    const char key[] = {'\xD7', '\xCD', '\xC6', '\x9A'};
    bytes.replace(0, 4, QByteArray(key, 4));
    return bytes;
}

// A 40-byte buffer whose first six bytes are set and whose rest is zero.
QByteArray plainWmfHeader() {
    QByteArray bytes(40, '\0');
    const char header[] = {1, 0, 9, 0, 0, 3};
    bytes.replace(0, 6, QByteArray(header, 6));
    return bytes;
}

TEST_F(ImageFileTest, MetafilesFailWithAClearReason) {
    const std::pair<const char*, QByteArray> files[] = {
        {"drawing.emf", emfHeader()},          {"drawing-without-suffix", emfHeader()},
        {"drawing.wmf", placeableWmfHeader()}, {"other.wmf", plainWmfHeader()},
        {"broken.emf", QByteArray(20, 'z')},
    };
    // Every file, with or without a suffix and even the junk .emf, must fail with a reason naming
    // EMF or WMF, and the image must stay empty. The suffixless EMF can only be told apart by its
    // content.
    for (const auto& [name, bytes] : files) {
        writeBytes(path(name), bytes);
        RawImage image;
        const ImageLoadStatus status = loadImageFile(image, utf8(name));
        EXPECT_FALSE(status.ok) << name;
        EXPECT_NE(status.reason.find("EMF or WMF"), std::string::npos)
            << name << ": " << status.reason;
        EXPECT_TRUE(image.isEmpty());
    }
}

// Writes value most significant byte first, as PNG stores numbers. For example, 20000 = 0x4E20
// becomes 00 00 4E 20.
void putBigEndian(QByteArray& bytes, int offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>(value >> (24 - 8 * i));
}

// 900000 squared is 8.1 × 10^11 pixels, beyond the 32-bit range, while 20000 squared, 4 × 10^8,
// fits inside it. Together they cover both an overflowing and a plain oversized count.
TEST_F(ImageFileTest, APictureBeyondThePixelBudgetIsRefusedWithTheMemoryMessage) {
    // Valid PNGs whose headers claim more pixels than the budget, whatever
    // memory this machine has: 20000 x 20000 is 400 megapixels.
    for (const uint32_t side : {900000u, 20000u}) {
        QImage small(2, 2, QImage::Format_RGB888);
        small.fill(Qt::red);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(small.save(&buffer, "png"));
        QByteArray png = buffer.data();
        // A PNG starts with an 8-byte signature and the 4-byte IHDR length. The chunk type is
        // therefore at 12, the width at 16, the height at 20, and the CRC, after 13 data bytes, at
        // 29.
        ASSERT_EQ(png.mid(12, 4), QByteArray("IHDR"));
        putBigEndian(png, 16, side);
        putBigEndian(png, 20, side);
        // The CRC is recomputed over bytes 12 to 28. Otherwise the file would be refused as
        // damaged rather than as too big.
        const uint32_t crc = static_cast<uint32_t>(crc32(
            0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17)); // type + 13 data bytes
        putBigEndian(png, 29, crc);
        const QString name = path("huge.png");
        writeBytes(name, png);

        // Cleared on each pass, so exactly one memory message is counted per file.
        reporter.messages.clear();
        RawImage image = patterned(2, 2, 3);
        EXPECT_FALSE(image.loadFile(name.toStdString())) << side;
        EXPECT_EQ(image.getWidth(), 2);
        ASSERT_EQ(reporter.messages.size(), 1u);
        EXPECT_EQ(reporter.messages[0].caption, kMemoryErrorCaption);
        EXPECT_EQ(reporter.messages[0].text, kMemoryErrorText);
    }
}

// ---- Resources --------------------------------------------------------------

TEST_F(ImageFileTest, BitmapResourcesAreFoundByNumber) {
    RawImage image;
    // Resource 7 must hold a 3 × 2 picture in RGB order. Its top row is red, green, blue and its
    // bottom row white, black, grey.
    ASSERT_TRUE(image.loadResource(7));
    ASSERT_EQ(image.getWidth(), 3);
    ASSERT_EQ(image.getHeight(), 2);
    ASSERT_EQ(image.getChannels(), 3);
    const std::vector<uint8_t> expected = {255, 0,   0,   0, 255, 0, 0,   0,   255,
                                           255, 255, 255, 0, 0,   0, 128, 128, 128};
    EXPECT_EQ(bytesOf(image), expected);

    RawImage missing = patterned(2, 1, 3);
    const ImageLoadStatus status = loadImageResource(missing, 8);
    EXPECT_FALSE(status.ok);
    // The reason must contain the number asked for, and the failed load must leave the 2 × 1
    // picture as it was.
    EXPECT_NE(status.reason.find("8"), std::string::npos);
    EXPECT_EQ(missing.getWidth(), 2);
}

} // namespace
