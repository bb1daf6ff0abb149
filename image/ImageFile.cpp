#include "ImageFile.h"

#include "GifCodec.h"
#include "ImageMessages.h"
#include "Palette.h"
#include "PngEncoder.h"
#include "RawImage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QString>

#include <jpeglib.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

namespace {

// Conversions of decoded pictures fail only when memory runs out.
constexpr int kOutOfMemoryCode = 3;

ImageLoadStatus failure(std::string reason) {
    return ImageLoadStatus{false, std::move(reason)};
}

ImageLoadStatus failure(const char* reason) {
    return failure(std::string(reason));
}

ImageLoadStatus failure(const QString& reason) {
    return failure(reason.toStdString());
}

uint64_t pixelCount(int width, int height) {
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
}

ImageLoadStatus memoryFailure() {
    // Reports the image memory error to the user.
    (void)RawImage::checkImageMemory(nullptr);
    return failure(kMemoryErrorText);
}

// A conversion of the decoded picture returned nothing.
ImageLoadStatus conversionFailure() {
    char text[160];
    std::snprintf(text, sizeof text, kImageLockErrorText, kOutOfMemoryCode);
    reportImageError(kImageErrorCaption, text);
    return failure(text);
}

// A new picture of the given layout; sizes that cannot fit are refused with
// the image memory error.
ImageLoadStatus allocate(RawImage& target, int width, int height, int channels) {
    if (channels <= 0 || pixelCount(width, height) > kMaxPicturePixels)
        return memoryFailure();
    target = RawImage(width, height, channels, nullptr);
    if (target.isEmpty())
        return failure(kMemoryErrorText); // the constructor has told the user
    return ImageLoadStatus{true, {}};
}

// Copies rows of rowBytes from a picture with padded lines into target.
void copyRows(const QImage& picture, size_t rowBytes, RawImage& target) {
    uint8_t* out = target.getData();
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(out + static_cast<size_t>(y) * rowBytes, picture.constScanLine(y), rowBytes);
}

ImageLoadStatus adoptMono(const QImage& picture, RawImage& image) {
    RawImage decoded;
    if (ImageLoadStatus status = allocate(decoded, picture.width(), picture.height(), 1); !status)
        return status;
    const bool lsbFirst = picture.format() == QImage::Format_MonoLSB;
    uint8_t* out = decoded.getData();
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* line = picture.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            const int shift = lsbFirst ? (x & 7) : 7 - (x & 7);
            *out++ = static_cast<uint8_t>((line[x >> 3] >> shift) & 1);
        }
    }
    image = std::move(decoded);
    return ImageLoadStatus{true, {}};
}

ImageLoadStatus adoptGrey(const QImage& picture, RawImage& image) {
    const QImage grey =
        picture.format() == QImage::Format_Indexed8 || picture.format() == QImage::Format_Grayscale8
            ? picture
            : picture.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        return conversionFailure();
    RawImage decoded;
    if (ImageLoadStatus status = allocate(decoded, grey.width(), grey.height(), 1); !status)
        return status;
    copyRows(grey, static_cast<size_t>(grey.width()), decoded);
    image = std::move(decoded);
    return ImageLoadStatus{true, {}};
}

// 32-bit 0xAARRGGBB pixels (straight alpha) to R,G,B or R,G,B,A bytes,
// without an intermediate full-size copy.
void unpackArgb32(const QImage& picture, int channels, RawImage& target) {
    uint8_t* out = target.getData();
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = line[x];
            *out++ = static_cast<uint8_t>(qRed(pixel));
            *out++ = static_cast<uint8_t>(qGreen(pixel));
            *out++ = static_cast<uint8_t>(qBlue(pixel));
            if (channels == 4)
                *out++ = static_cast<uint8_t>(qAlpha(pixel));
        }
    }
}

ImageLoadStatus adoptColour(const QImage& picture, RawImage& image) {
    const int channels = picture.hasAlphaChannel() ? 4 : 3;
    const QImage::Format packed = channels == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    const bool direct = picture.format() == QImage::Format_RGB32 ||
                        picture.format() == QImage::Format_ARGB32 || picture.format() == packed;
    const QImage source = direct ? picture : picture.convertToFormat(packed);
    if (source.isNull())
        return conversionFailure();
    RawImage decoded;
    if (ImageLoadStatus status = allocate(decoded, source.width(), source.height(), channels);
        !status)
        return status;
    if (source.format() == packed)
        copyRows(source, static_cast<size_t>(source.width()) * channels, decoded);
    else
        unpackArgb32(source, channels, decoded);
    image = std::move(decoded);
    return ImageLoadStatus{true, {}};
}

// Palette pictures keep their indices, grey stays one channel, 16-bit samples
// become 8-bit, colour becomes R,G,B or R,G,B,A.
ImageLoadStatus adoptPicture(const QImage& picture, RawImage& image) {
    switch (picture.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return adoptMono(picture, image);
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        return adoptGrey(picture, image);
    default:
        return adoptColour(picture, image);
    }
}

bool hasMetafileSuffix(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == "emf" || suffix == "wmf";
}

uint32_t littleEndian32(const QByteArray& bytes, int offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
    return value;
}

// Enhanced metafiles start with a header record (type 1) that carries the
// signature " EMF" at byte 40; the older kind starts either with the
// placeable key or with a header of type 1 or 2 and a size of 9 words.
bool looksLikeMetafile(const QByteArray& head) {
    if (head.size() >= 44 && littleEndian32(head, 0) == 1 && littleEndian32(head, 40) == 0x464D4520)
        return true;
    if (head.size() >= 4 && littleEndian32(head, 0) == 0x9AC6CDD7)
        return true;
    if (head.size() >= 6) {
        const uint32_t typeAndSize = littleEndian32(head, 0);
        const uint16_t version = static_cast<uint16_t>(static_cast<uint8_t>(head[4]) |
                                                       static_cast<uint8_t>(head[5]) << 8);
        return (typeAndSize == 0x00090001 || typeAndSize == 0x00090002) &&
               (version == 0x0100 || version == 0x0300);
    }
    return false;
}

ImageLoadStatus metafileFailure(const QString& path) {
    return failure(
        QStringLiteral("The picture \"%1\" is a metafile (EMF or WMF), which this system "
                       "cannot read. Please save it as BMP, GIF, JPEG, PNG or TIFF and "
                       "open that file instead.")
            .arg(path));
}

// libtiff's complaints go to the reason, not to standard error.
int tiffMessage(TIFF*, void* user, const char*, const char* format, va_list args) {
    auto* last = static_cast<std::string*>(user);
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    *last = text;
    return 1; // handled
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// RGB with one unassociated (straight) alpha, 8 bits, in strips: read here
// because Qt hands such pictures back premultiplied, and dividing again
// loses colour (all of it where alpha is 0). nullopt: not such a file, Qt
// reads it.
std::optional<ImageLoadStatus> decodeStraightAlphaTiff(const QString& path, RawImage& image) {
    std::string message;
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                         TIFFOpenOptionsFree);
    if (!options)
        return std::nullopt;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiffMessage, &message);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiffMessage, &message);
    const std::unique_ptr<TIFF, TiffCloser> tiff(
        TIFFOpenExt(QFile::encodeName(path).constData(), "r", options.get()));
    if (!tiff)
        return std::nullopt;
    uint32_t width = 0, height = 0;
    uint16_t samples = 0, bits = 0, photometric = 0, planar = 0, orientation = 0, format = 0;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    const bool straight =
        TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) &&
        TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) &&
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples) && samples == 4 &&
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits) && bits == 8 &&
        TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric) &&
        photometric == PHOTOMETRIC_RGB &&
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar) &&
        planar == PLANARCONFIG_CONTIG &&
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation) &&
        orientation == ORIENTATION_TOPLEFT &&
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &format) &&
        format == SAMPLEFORMAT_UINT &&
        TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount == 1 &&
        extra && extra[0] == EXTRASAMPLE_UNASSALPHA && !TIFFIsTiled(tiff.get());
    if (!straight)
        return std::nullopt;
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return failure(
            QStringLiteral("The picture \"%1\" could not be read: it has no pixels.").arg(path));
    if (pixelCount(static_cast<int>(width), static_cast<int>(height)) > kMaxPicturePixels)
        return memoryFailure();
    if (TIFFScanlineSize64(tiff.get()) != static_cast<int64_t>(width) * 4)
        return std::nullopt;
    RawImage decoded;
    if (ImageLoadStatus status =
            allocate(decoded, static_cast<int>(width), static_cast<int>(height), 4);
        !status)
        return status;
    for (uint32_t row = 0; row < height; ++row)
        if (TIFFReadScanline(tiff.get(), decoded.getData() + static_cast<size_t>(row) * width * 4,
                             row) < 0)
            return failure(QStringLiteral("The picture \"%1\" could not be read: %2.")
                               .arg(path, QString::fromStdString(message)));
    image = std::move(decoded);
    return ImageLoadStatus{true, {}};
}

// Whether an uncompressed BMP holds fewer bytes than its header says its
// rows take: Qt fills the missing rows and calls it a success, and a file of
// 58 bytes then claimed 176 MB.
bool bmpIsShort(const QByteArray& head, qint64 fileSize) {
    auto u16 = [&](int at) {
        return uint32_t(uint8_t(head[at])) | uint32_t(uint8_t(head[at + 1])) << 8;
    };
    if (head.size() < 30 || !head.startsWith("BM"))
        return false;
    const uint64_t offset = littleEndian32(head, 10);
    const uint32_t headerSize = littleEndian32(head, 14);
    int64_t width = 0, height = 0;
    uint32_t bits = 0, compression = 0;
    if (headerSize == 12) {
        width = u16(18);
        height = u16(20);
        bits = u16(24);
    } else if (headerSize >= 40 && head.size() >= 34) {
        width = int32_t(littleEndian32(head, 18));
        height = int32_t(littleEndian32(head, 22));
        bits = u16(28);
        compression = littleEndian32(head, 30);
    } else {
        return false;
    }
    if ((compression != 0 && compression != 3) || width <= 0 || bits == 0 || bits > 32)
        return false; // compressed or strange: the decoder judges
    const uint64_t rowBytes = (uint64_t(width) * bits + 31) / 32 * 4;
    const uint64_t rows = uint64_t(height < 0 ? -height : height);
    return offset + rowBytes * rows > uint64_t(fileSize);
}

enum class JpegEnd { complete, truncated, unknown };

// Walks the JPEG's markers and entropy-coded scans to its end-of-image
// marker. The decoder fills a cut-off picture with grey and calls it a
// success; a file that ends inside a segment or a scan is truncated.
// Anything it does not understand is left for the decoder to judge.
JpegEnd jpegEnd(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    const size_t n = static_cast<size_t>(bytes.size());
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return JpegEnd::unknown;
    size_t i = 2;
    while (i < n) {
        if (p[i] != 0xFF)
            return JpegEnd::unknown;
        while (i < n && p[i] == 0xFF) // fill bytes
            ++i;
        if (i >= n)
            return JpegEnd::truncated;
        const uint8_t marker = p[i++];
        if (marker == 0xD9)
            return JpegEnd::complete;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue; // markers without a length
        if (n - i < 2)
            return JpegEnd::truncated;
        const size_t length = static_cast<size_t>(p[i]) << 8 | p[i + 1];
        if (length < 2)
            return JpegEnd::unknown;
        if (length > n - i)
            return JpegEnd::truncated;
        i += length;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data up to the next marker that is not a stuffed
        // 0xFF 0x00 or a restart marker.
        while (i + 1 < n) {
            const auto* ff = static_cast<const uint8_t*>(std::memchr(p + i, 0xFF, n - 1 - i));
            if (!ff) {
                i = n;
                break;
            }
            i = static_cast<size_t>(ff - p);
            if (p[i + 1] != 0x00 && !(p[i + 1] >= 0xD0 && p[i + 1] <= 0xD7))
                break;
            ++i;
        }
        if (i + 1 >= n)
            return JpegEnd::truncated;
    }
    return JpegEnd::truncated;
}

struct JpegErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

// libjpeg reports errors by jumping back to a setjmp; these two hold the
// calls that may jump, and nothing with a destructor, so that the jump
// skips no destructor and clobbers nothing of the caller's.
bool readJpegHeader(jpeg_decompress_struct& info, JpegErrorExit& error, const QByteArray& bytes) {
    if (setjmp(error.jump))
        return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    return true;
}

bool readJpegRows(jpeg_decompress_struct& info, JpegErrorExit& error, uint8_t* out,
                  size_t rowBytes) {
    if (setjmp(error.jump))
        return false;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[16];
        const JDIMENSION first = info.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(16, info.output_height - first);
        for (JDIMENSION r = 0; r < count; ++r)
            rows[r] = out + rowBytes * (first + r);
        jpeg_read_scanlines(&info, rows, count);
    }
    jpeg_finish_decompress(&info);
    return true;
}

// Photographs in the common layout (grey or YCbCr colour, upright) are
// decoded by libjpeg-turbo straight into the picture's rows: through Qt they
// went to 32-bit pixels first and were repacked, at three times the decode's
// own time. nullopt: another layout, which Qt reads.
std::optional<ImageLoadStatus> decodeJpegDirect(const QByteArray& bytes, const QString& path,
                                                RawImage& image) {
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "jpeg");
        if (reader.transformation() != QImageIOHandler::TransformationNone)
            return std::nullopt; // the camera's orientation: Qt turns the picture
    }
    jpeg_decompress_struct info{};
    JpegErrorExit error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = [](j_common_ptr common) {
        auto* exit = reinterpret_cast<JpegErrorExit*>(common->err);
        common->err->format_message(common, exit->message);
        std::longjmp(exit->jump, 1);
    };
    error.manager.output_message = [](j_common_ptr) {}; // warnings: the decoder carries on
    auto libraryFailure = [&] {
        jpeg_destroy_decompress(&info);
        return failure(QStringLiteral("The picture \"%1\" could not be read: %2.")
                           .arg(path, QString::fromLocal8Bit(error.message)));
    };
    if (!readJpegHeader(info, error, bytes))
        return libraryFailure();
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE && info.num_components == 1;
    const bool colour = info.jpeg_color_space == JCS_YCbCr && info.num_components == 3;
    if (!grey && !colour) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    if (pixelCount(static_cast<int>(info.image_width), static_cast<int>(info.image_height)) >
        kMaxPicturePixels) {
        jpeg_destroy_decompress(&info);
        return memoryFailure();
    }
    info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    const int channels = grey ? 1 : 3;
    RawImage decoded;
    if (ImageLoadStatus status = allocate(decoded, static_cast<int>(info.image_width),
                                          static_cast<int>(info.image_height), channels);
        !status) {
        jpeg_destroy_decompress(&info);
        return status;
    }
    if (!readJpegRows(info, error, decoded.getData(),
                      static_cast<size_t>(info.image_width) * channels))
        return libraryFailure();
    jpeg_destroy_decompress(&info);
    image = std::move(decoded);
    return ImageLoadStatus{true, {}};
}

ImageLoadStatus decodeGifFile(QFile& file, RawImage& image) {
    const QByteArray bytes = file.readAll();
    GifIndices gif;
    std::string reason;
    switch (decodeGif(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                      kMaxPicturePixels, gif, reason)) {
    case GifDecodeResult::tooLarge:
        return memoryFailure();
    case GifDecodeResult::unreadable:
        return failure(QStringLiteral("The picture \"%1\" could not be read: %2.")
                           .arg(file.fileName(), QString::fromStdString(reason)));
    case GifDecodeResult::ok:
        break;
    }
    RawImage decoded;
    if (ImageLoadStatus status = allocate(decoded, gif.width, gif.height, 1); !status)
        return status;
    std::memcpy(decoded.getData(), gif.indices.data(), gif.indices.size());
    image = std::move(decoded);
    return ImageLoadStatus{true, {}};
}

ImageLoadStatus decodePath(const QString& path, RawImage& image) {
    QFile file(path);
    if (!file.exists())
        return failure(QStringLiteral("The file \"%1\" does not exist.").arg(path));
    // A device or a pipe (a project may name /dev/zero) would be read for ever.
    if (!QFileInfo(path).isFile())
        return failure(QStringLiteral("The file \"%1\" is not a picture in a format this "
                                      "program reads (BMP, GIF, JPEG, PNG, TIFF).")
                           .arg(path));
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("The file \"%1\" could not be opened: %2.")
                           .arg(path, file.errorString()));
    const QByteArray head = file.peek(64);
    if (looksLikeMetafile(head))
        return metafileFailure(path);
    // Qt decodes GIFs to colour; the palette indices need giflib.
    if (looksLikeGif(std::string_view(head.constData(), static_cast<size_t>(head.size()))))
        return decodeGifFile(file, image);

    if (head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)))
        if (std::optional<ImageLoadStatus> status = decodeStraightAlphaTiff(path, image))
            return *status;
    if (bmpIsShort(head, file.size()))
        return failure(QStringLiteral("The picture \"%1\" could not be read: the file ends "
                                      "before the picture does.")
                           .arg(path));
    // JPEG is read whole first, to see that it is all there.
    QByteArray jpegBytes;
    QBuffer jpegBuffer(&jpegBytes);
    QIODevice* device = &file;
    if (head.startsWith("\xFF\xD8\xFF")) {
        jpegBytes = file.readAll();
        if (jpegEnd(jpegBytes) == JpegEnd::truncated)
            return failure(QStringLiteral("The picture \"%1\" could not be read: the file ends "
                                          "before the picture does.")
                               .arg(path));
        if (std::optional<ImageLoadStatus> status = decodeJpegDirect(jpegBytes, path, image))
            return *status;
        jpegBuffer.open(QIODevice::ReadOnly);
        device = &jpegBuffer;
    }
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // Our budget replaces Qt's default limit, which refuses ordinary large
    // photographs; Qt's own limit stays as a backstop for readers that do
    // not tell their size beforehand (at most 8 bytes a pixel, in MiB).
    reader.setAllocationLimit(static_cast<int>(kMaxPicturePixels * 8 >> 20));
    const QSize size = reader.size();
    // Checked before decoding: a damaged header of a few hundred bytes can
    // claim gigabytes.
    if (size.isValid() && pixelCount(size.width(), size.height()) > kMaxPicturePixels)
        return memoryFailure();
    const QImage picture = reader.read();
    if (picture.isNull()) {
        if (hasMetafileSuffix(path))
            return metafileFailure(path);
        if (reader.error() == QImageReader::UnsupportedFormatError)
            return failure(QStringLiteral("The file \"%1\" is not a picture in a format this "
                                          "program reads (BMP, GIF, JPEG, PNG, TIFF).")
                               .arg(path));
        return failure(QStringLiteral("The picture \"%1\" could not be read: %2.")
                           .arg(path, reader.errorString()));
    }
    return adoptPicture(picture, image);
}

// One pixel row as it is written: R,G,B, a grey sample repeated, and pixels
// whose alpha is below 100 black.
void colourRow(const RawImage& image, int y, uint8_t* row) {
    const int width = image.getWidth();
    const int channels = image.getChannels();
    const uint8_t* in = image.getData() + static_cast<size_t>(y) * width * channels;
    switch (channels) {
    case 1:
        for (int x = 0; x < width; ++x, row += 3)
            row[0] = row[1] = row[2] = in[x];
        break;
    case 3:
        std::memcpy(row, in, static_cast<size_t>(width) * 3);
        break;
    default:
        for (int x = 0; x < width; ++x, in += 4, row += 3) {
            const bool shown = in[3] >= 100;
            row[0] = shown ? in[0] : 0;
            row[1] = shown ? in[1] : 0;
            row[2] = shown ? in[2] : 0;
        }
        break;
    }
}

QImage colourImage(const RawImage& image) {
    QImage picture(image.getWidth(), image.getHeight(), QImage::Format_RGB888);
    if (picture.isNull()) {
        (void)RawImage::checkImageMemory(nullptr);
        return picture;
    }
    for (int y = 0; y < image.getHeight(); ++y)
        colourRow(image, y, picture.scanLine(y));
    return picture;
}

bool writeWithQt(const RawImage& image, const char* format, QIODevice& device) {
    const QImage picture = colourImage(image);
    if (picture.isNull())
        return false;
    // TIFF stays uncompressed (Qt's default): LZW took eight times as long
    // for 24 MP and made files of noisy photographs larger, not smaller.
    QImageWriter writer(&device, format);
    return writer.write(picture);
}

bool writeGif(const RawImage& image, QIODevice& device) {
    const QImage picture = colourImage(image);
    if (picture.isNull())
        return false;
    // Pictures of at most 256 colours keep them exactly; others get a
    // palette of their own (a fixed colour cube was three times as far off
    // on photographs).
    const QImage indexed = adaptivePalettePicture(picture);
    if (indexed.isNull()) {
        (void)RawImage::checkImageMemory(nullptr);
        return false;
    }
    return encodeGif(indexed, device);
}

bool writePicture(const RawImage& image, int format, QIODevice& device) {
    switch (format) {
    case kFormatBmp:
        return writeWithQt(image, "bmp", device);
    case kFormatGif:
        return writeGif(image, device);
    case kFormatJpeg:
        return writeWithQt(image, "jpeg", device);
    case kFormatPng:
        return encodePngRgb(
            image.getWidth(), image.getHeight(),
            [&image](int y, uint8_t* row) { colourRow(image, y, row); }, device);
    case kFormatTiff:
        return writeWithQt(image, "tiff", device);
    default:
        return false;
    }
}

} // namespace

ImageLoadStatus loadImageFile(RawImage& image, const std::string& fileName) {
    return decodePath(QString::fromUtf8(fileName.data(), static_cast<qsizetype>(fileName.size())),
                      image);
}

// Bitmap resource n is the Qt resource ":/bitmaps/n.png" or else ":/bitmaps/n.bmp".
ImageLoadStatus loadImageResource(RawImage& image, int resourceId) {
    for (const char* suffix : {".png", ".bmp"}) {
        const QString path =
            QStringLiteral(":/bitmaps/%1%2").arg(resourceId).arg(QLatin1String(suffix));
        if (QFile::exists(path))
            return decodePath(path, image);
    }
    return failure(QStringLiteral("There is no bitmap resource %1.").arg(resourceId));
}

bool saveImageFile(const RawImage& image, const std::string& fileName, int format) {
    if (format < kFormatBmp || format > kFormatTiff)
        return false;
    const int channels = image.getChannels();
    if (image.isEmpty() || image.getWidth() <= 0 || image.getHeight() <= 0 ||
        (channels != 1 && channels != 3 && channels != 4))
        return false;
    // The picture goes to a temporary file beside the target, which replaces
    // the target only when everything was written.
    QSaveFile file(QString::fromUtf8(fileName.data(), static_cast<qsizetype>(fileName.size())));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!writePicture(image, format, file)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::string_view imageSaveFilter(int format) {
    if (format < kFormatBmp || format > kFormatTiff)
        return {};
    return kImageSaveFilters[static_cast<size_t>(format - kFormatBmp)];
}

bool RawImage::loadFile(const std::string& fileName) {
    return loadImageFile(*this, fileName).ok;
}

bool RawImage::loadResource(int resourceId) {
    return loadImageResource(*this, resourceId).ok;
}

bool RawImage::saveFile(const std::string& fileName, int format) const {
    return saveImageFile(*this, fileName, format);
}
