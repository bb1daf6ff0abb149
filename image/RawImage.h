#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QImage;
class QPainter;
class QRect;
class QSize;

// The header of a 24-bit device-independent bitmap, field for field as the
// classic BITMAPINFOHEADER lays it out (40 bytes, little-endian on disk).
struct DibHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0; // BI_RGB
    uint32_t imageSize = 0;
    int32_t xPelsPerMeter = 2952;
    int32_t yPelsPerMeter = 2952;
    uint32_t colorsUsed = 0;
    uint32_t colorsImportant = 0;
};

// Format codes of saveFile, in the order of the save dialog's filter list.
enum ImageFormat : int {
    kFormatBmp = 1,
    kFormatGif = 2,
    kFormatJpeg = 3,
    kFormatPng = 4,
    kFormatTiff = 5,
};

// The one in-memory picture: width × height pixels of 1, 3 or 4 unsigned
// 8-bit samples (grey; R,G,B; R,G,B,A straight alpha), rows top to bottom,
// no row padding. Every operation returns a new picture owned by the caller
// and leaves the receiver unchanged. Used by one thread at a time.
class RawImage {
public:
    RawImage();
    RawImage(const RawImage& other);
    RawImage(RawImage&& other) noexcept;
    // Copies channels × height × width bytes from source (which may be null
    // to get zeroed samples).
    RawImage(int width, int height, int channels, const uint8_t* source);
    // An empty image followed by loadFile; the name is UTF-8.
    explicit RawImage(const std::string& fileName);
    RawImage& operator=(const RawImage& other);
    RawImage& operator=(RawImage&& other) noexcept;
    virtual ~RawImage();

    virtual uint8_t* getData();
    virtual const uint8_t* getData() const;
    // channels × height × width bytes, as a 64-bit count.
    virtual uint64_t getSize() const;
    virtual int getWidth() const;
    virtual int getHeight() const;
    virtual int getChannels() const;
    bool isEmpty() const { return data_ == nullptr; }

    // The colour picture and the inverted-alpha mask as 24-bit screen images.
    virtual QImage createBitmap() const;
    virtual QImage createMaskBitmap() const;

    // Decodes the program's own bitmap resource with this number.
    virtual bool loadResource(int resourceId);
    [[nodiscard]] virtual bool loadFile(const std::string& fileName);
    [[nodiscard]] virtual bool saveFile(const std::string& fileName, int format) const;

    [[nodiscard]] virtual std::unique_ptr<RawImage> resize(int newWidth, int newHeight) const;
    [[nodiscard]] virtual std::unique_ptr<RawImage> scale(double factor) const;
    [[nodiscard]] virtual std::unique_ptr<RawImage> reduce(double factor) const;
    [[nodiscard]] virtual std::unique_ptr<RawImage> mirror() const;
    [[nodiscard]] virtual std::unique_ptr<RawImage>
    adjustHSV(double hueShift, double saturationShift, double valueShift) const;
    [[nodiscard]] virtual std::unique_ptr<RawImage> scaleAlpha(double factor) const;
    // The size scale(factor) gives; false when it has no int size.
    [[nodiscard]] bool scaledDimensions(double factor, int& width, int& height) const;
    // The rectangle (x, y, w, h) of what scale(factor) gives, byte for byte,
    // without making the rest of it; empty when the rectangle is not inside.
    [[nodiscard]] std::unique_ptr<RawImage> scaledPart(double factor, int x, int y, int w,
                                                       int h) const;

    // Stretch-draws source rectangle (sx, sy, sw, sh) onto destination
    // rectangle (dx, dy, dw, dh) with mask-and-paint transparency; a source
    // width or height below 0 stands for the full image.
    virtual void draw(QPainter& painter, int dx, int dy, int dw, int dh, int sx, int sy, int sw,
                      int sh) const;

    // Forgets the pixel block without freeing it (for constructors only).
    virtual void clear();
    [[nodiscard]] virtual std::unique_ptr<RawImage> toGray() const;
    // Fills header and replaces block with a bottom-up, row-padded 24-bit
    // DIB of the picture; on allocation failure the block becomes null.
    virtual void makeDIB(DibHeader& header, std::unique_ptr<uint8_t[]>& block, bool colour) const;

    [[nodiscard]] std::unique_ptr<RawImage> combineAlpha(const RawImage& mask) const;
    [[nodiscard]] std::unique_ptr<RawImage> dropAlpha() const;
    [[nodiscard]] std::unique_ptr<RawImage> grayToRGB() const;

    // True when the block exists; otherwise reports the image memory error.
    static bool checkImageMemory(const void* block);

private:
    // A new image of that size whose block is not yet filled; an empty image
    // (after the memory message) when the block cannot be had.
    static std::unique_ptr<RawImage> allocated(int width, int height, int channels);
    // The screen picture of `area` of the DIB that makeDIB(colour) would
    // build, sampled to `size` (empty: the area's own size).
    QImage screenImage(bool colour, const QRect& area, const QSize& size) const;
    // `area` of a colour-and-alpha picture as a straight-alpha screen image,
    // sampled to `size` (empty: the area's own size).
    QImage blendImage(const QRect& area, const QSize& size) const;
    // Bicubic resampling without the same-size shortcut of resize.
    std::unique_ptr<RawImage> resample(int newWidth, int newHeight) const;

    int width_ = 0;
    int height_ = 0;
    int channels_ = 0;
    uint8_t* data_ = nullptr;
};
