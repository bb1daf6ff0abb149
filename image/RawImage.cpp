#include "RawImage.h"

#include "ImageMessages.h"
#include "ParallelRows.h"
#include "Resample.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Blocks beyond this cannot be addressed anyway; refusing them early keeps
// absurd sizes away from the allocator.
constexpr uint64_t kLargestBlock = static_cast<uint64_t>(PTRDIFF_MAX) / 2;

bool validChannels(int channels) {
    return channels == 1 || channels == 3 || channels == 4;
}

uint64_t blockSize(int width, int height, int channels) {
    return static_cast<uint64_t>(channels) * static_cast<uint64_t>(height) *
           static_cast<uint64_t>(width);
}

// A pixel block of `bytes` bytes, or null (and the memory message shown) when
// it cannot be had.
uint8_t* allocateBlock(uint64_t bytes) {
    uint8_t* block = bytes <= kLargestBlock ? new (std::nothrow) uint8_t[bytes] : nullptr;
    return RawImage::checkImageMemory(block) ? block : nullptr;
}

// A size computed as trunc(size × factor); false when it does not fit an int.
bool scaledSize(int size, double factor, int& result) {
    const double scaled = std::trunc(static_cast<double>(size) * factor);
    if (!(scaled < static_cast<double>(INT_MAX) + 1.0))
        return false;
    result = scaled > 0.0 ? static_cast<int>(scaled) : 0;
    return true;
}

// trunc(value) kept within the range of a sample.
uint8_t toSample(double value) {
    if (!(value > 0.0))
        return 0;
    return value >= 255.0 ? 255 : static_cast<uint8_t>(value);
}

// Row bytes of a 24-bit DIB row: width × 3 plus width mod 4 bytes of padding,
// which is what rounds width × 3 up to a multiple of 4.
uint64_t dibStride(int width) {
    return static_cast<uint64_t>(width) * 3 + static_cast<uint64_t>(width % 4);
}

// Hue in degrees [0, 360) (or −1 for black), saturation and value in 0 … 1.
struct Hsv {
    float h;
    float s;
    float v;
};

Hsv rgbToHsv(float r, float g, float b) {
    const float v = std::max({r, g, b});
    const float delta = v - std::min({r, g, b});
    if (v == 0.0f)
        return {-1.0f, 0.0f, v};
    const float s = delta / v;
    if (delta == 0.0f)
        return {0.0f, s, v}; // grey: the hue is undefined, red is as good as any
    float h;
    if (r == v)
        h = (g - b) / delta;
    else if (g == v)
        h = 2.0f + (b - r) / delta;
    else
        h = 4.0f + (r - g) / delta;
    h *= 60.0f;
    if (h < 0.0f)
        h += 360.0f;
    return {h, s, v};
}

void hsvToRgb(const Hsv& hsv, float& r, float& g, float& b) {
    const float v = hsv.v;
    const float s = hsv.s;
    if (s == 0.0f) {
        r = g = b = v;
        return;
    }
    const float sector = hsv.h / 60.0f;
    const int i = static_cast<int>(std::floor(sector));
    const float f = sector - static_cast<float>(i);
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    switch (i) {
    case 0:
        r = v, g = t, b = p;
        break;
    case 1:
        r = q, g = v, b = p;
        break;
    case 2:
        r = p, g = v, b = t;
        break;
    case 3:
        r = p, g = q, b = v;
        break;
    case 4:
        r = t, g = p, b = v;
        break;
    default:
        r = v, g = p, b = q;
        break;
    }
}

// Wraps a shifted hue into [0, 360). A hue of exactly 360 must become 0:
// left alone it would fall into the last sector and turn red into magenta.
float wrapHue(double hue) {
    double wrapped = hue;
    if (wrapped < 0.0)
        wrapped += 360.0;
    else if (wrapped >= 360.0)
        wrapped -= 360.0;
    if (wrapped >= 0.0 && wrapped < 360.0) {
        const float h = static_cast<float>(wrapped);
        return h >= 360.0f ? 0.0f : h;
    }
    // Shifts of more than a full turn.
    if (!std::isfinite(hue))
        return 0.0f;
    wrapped = std::fmod(hue, 360.0);
    if (wrapped < 0.0)
        wrapped += 360.0;
    float h = static_cast<float>(wrapped);
    if (h >= 360.0f)
        h -= 360.0f;
    return h;
}

float clampUnit(double value) {
    if (!(value > 0.0))
        return 0.0f;
    return value >= 1.0 ? 1.0f : static_cast<float>(value);
}

// The three bytes that a 24-bit DIB of the picture holds for one pixel, in
// the DIB's order: with the colour flag, blue-green-red and black where alpha
// is below 100; without it, the inverted alpha (grey and colour pictures keep
// their bytes unswapped).
inline void dibBytes(const uint8_t* in, int channels, bool colour, uint8_t* out) {
    uint8_t r, g, b;
    if (channels == 1) {
        r = g = b = in[0];
    } else if (channels == 3) {
        r = in[0], g = in[1], b = in[2];
    } else if (colour) {
        const bool shown = in[3] >= 100;
        r = shown ? in[0] : 0;
        g = shown ? in[1] : 0;
        b = shown ? in[2] : 0;
    } else {
        r = g = b = static_cast<uint8_t>(255 - in[3]);
    }
    if (colour)
        std::swap(r, b);
    out[0] = r;
    out[1] = g;
    out[2] = b;
}

// `area` of a picture of `width` pixels a row sampled to `size` (empty: the
// area's own size), each pixel made by `pixel` from the source pixel's bytes.
template <class Pixel>
QImage sampledImage(const uint8_t* data, int width, int channels, const QRect& area, QSize size,
                    QImage::Format format, Pixel pixel) {
    if (!data || area.isEmpty())
        return {};
    if (size.isEmpty())
        size = area.size();
    QImage image(size, format);
    if (image.isNull()) {
        RawImage::checkImageMemory(nullptr);
        return {};
    }
    // Each pixel shows the source pixel under its centre, as a plain stretch
    // blit picks whole pixels; at the area's own size this is a copy.
    std::vector<int> columns(static_cast<size_t>(size.width()));
    for (int x = 0; x < size.width(); ++x)
        columns[static_cast<size_t>(x)] =
            area.left() +
            static_cast<int>((2 * static_cast<int64_t>(x) + 1) * area.width() / (2 * size.width()));
    const int c = channels;
    parallelRows(size.height(), static_cast<uint64_t>(size.width()) * 4, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const int sy = area.top() + static_cast<int>((2 * static_cast<int64_t>(y) + 1) *
                                                         area.height() / (2 * size.height()));
            const uint8_t* row = data + static_cast<uint64_t>(sy) * width * c;
            QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x)
                out[x] = pixel(row + static_cast<uint64_t>(columns[static_cast<size_t>(x)]) * c);
        }
    });
    return image;
}

} // namespace

RawImage::RawImage() = default;

RawImage::RawImage(const RawImage& other)
    : RawImage(other.width_, other.height_, other.channels_, other.data_) {
}

RawImage::RawImage(RawImage&& other) noexcept
    : width_(other.width_), height_(other.height_), channels_(other.channels_), data_(other.data_) {
    other.clear();
}

RawImage::RawImage(int width, int height, int channels, const uint8_t* source) {
    if (width <= 0 || height <= 0 || !validChannels(channels))
        return;
    const uint64_t bytes = blockSize(width, height, channels);
    uint8_t* block = allocateBlock(bytes);
    if (!block)
        return;
    if (source)
        std::memcpy(block, source, bytes);
    else
        std::memset(block, 0, bytes);
    width_ = width;
    height_ = height;
    channels_ = channels;
    data_ = block;
}

RawImage::RawImage(const std::string& fileName) {
    // A failed load leaves the image empty, which is how callers see it.
    [[maybe_unused]] const bool loaded = loadFile(fileName);
}

RawImage& RawImage::operator=(const RawImage& other) {
    if (this == &other)
        return *this;
    delete[] data_;
    clear();
    RawImage copy(other);
    *this = std::move(copy);
    return *this;
}

RawImage& RawImage::operator=(RawImage&& other) noexcept {
    if (this == &other)
        return *this;
    delete[] data_;
    width_ = other.width_;
    height_ = other.height_;
    channels_ = other.channels_;
    data_ = other.data_;
    other.clear();
    return *this;
}

RawImage::~RawImage() {
    delete[] data_;
    clear();
}

uint8_t* RawImage::getData() {
    return data_;
}

const uint8_t* RawImage::getData() const {
    return data_;
}

uint64_t RawImage::getSize() const {
    return blockSize(width_, height_, channels_);
}

int RawImage::getWidth() const {
    return width_;
}

int RawImage::getHeight() const {
    return height_;
}

int RawImage::getChannels() const {
    return channels_;
}

void RawImage::clear() {
    width_ = 0;
    height_ = 0;
    channels_ = 0;
    data_ = nullptr;
}

bool RawImage::checkImageMemory(const void* block) {
    if (block)
        return true;
    reportImageError(kMemoryErrorCaption, kMemoryErrorText);
    return false;
}

std::unique_ptr<RawImage> RawImage::allocated(int width, int height, int channels) {
    auto image = std::make_unique<RawImage>();
    if (width <= 0 || height <= 0 || !validChannels(channels))
        return image;
    uint8_t* block = allocateBlock(blockSize(width, height, channels));
    if (!block)
        return image;
    image->width_ = width;
    image->height_ = height;
    image->channels_ = channels;
    image->data_ = block;
    return image;
}

std::unique_ptr<RawImage> RawImage::resample(int newWidth, int newHeight) const {
    if (isEmpty() || newWidth <= 0 || newHeight <= 0)
        return std::make_unique<RawImage>();
    auto result = allocated(newWidth, newHeight, channels_);
    if (result->isEmpty())
        return result;
    // Each channel is resampled on its own, so an alpha channel comes out the
    // same as it would from a plane of its own.
    if (!bicubicResample(data_, width_, height_, channels_, newHeight, newWidth, result->data_)) {
        checkImageMemory(nullptr);
        return std::make_unique<RawImage>();
    }
    return result;
}

std::unique_ptr<RawImage> RawImage::resize(int newWidth, int newHeight) const {
    if (newWidth == width_ && newHeight == height_)
        return std::make_unique<RawImage>(*this);
    return resample(newWidth, newHeight);
}

std::unique_ptr<RawImage> RawImage::scale(double factor) const {
    if (factor == 1.0)
        return std::make_unique<RawImage>(*this);
    if (isEmpty() || !(factor > 0.0))
        return std::make_unique<RawImage>();
    int newWidth = 0;
    int newHeight = 0;
    if (!scaledSize(width_, factor, newWidth) || !scaledSize(height_, factor, newHeight)) {
        checkImageMemory(nullptr);
        return std::make_unique<RawImage>();
    }
    return resample(newWidth, newHeight);
}

bool RawImage::scaledDimensions(double factor, int& width, int& height) const {
    if (isEmpty() || !(factor > 0.0))
        return false;
    if (factor == 1.0) {
        width = width_;
        height = height_;
        return true;
    }
    return scaledSize(width_, factor, width) && scaledSize(height_, factor, height);
}

std::unique_ptr<RawImage> RawImage::scaledPart(double factor, int x, int y, int w, int h) const {
    int fullWidth = 0, fullHeight = 0;
    if (!scaledDimensions(factor, fullWidth, fullHeight) || w <= 0 || h <= 0 || x < 0 || y < 0 ||
        x > fullWidth - w || y > fullHeight - h)
        return std::make_unique<RawImage>();
    if (factor == 1.0) {
        auto copy = allocated(w, h, channels_);
        if (copy->isEmpty())
            return copy;
        const size_t rowBytes = static_cast<size_t>(w) * channels_;
        for (int row = 0; row < h; ++row)
            std::memcpy(copy->data_ + row * rowBytes,
                        data_ + (static_cast<size_t>(y + row) * width_ + x) * channels_, rowBytes);
        return copy;
    }
    auto result = allocated(w, h, channels_);
    if (result->isEmpty())
        return result;
    if (!bicubicResampleWindow(data_, width_, height_, channels_, fullHeight, fullWidth,
                               ResampleWindow{x, y, w, h}, result->data_)) {
        checkImageMemory(nullptr);
        return std::make_unique<RawImage>();
    }
    return result;
}

std::unique_ptr<RawImage> RawImage::reduce(double factor) const {
    int targetWidth = 0;
    int targetHeight = 0;
    if (isEmpty() || !(factor > 0.0))
        return std::make_unique<RawImage>();
    if (!scaledSize(width_, factor, targetWidth) || !scaledSize(height_, factor, targetHeight)) {
        checkImageMemory(nullptr);
        return std::make_unique<RawImage>();
    }
    if (targetWidth == 0 || targetHeight == 0)
        return std::make_unique<RawImage>();

    const double ratioX = static_cast<double>(width_) / targetWidth;
    const double ratioY = static_cast<double>(height_) / targetHeight;
    const bool alongX = ratioY <= ratioX;
    const double step = alongX ? ratioX : ratioY;
    const int size = alongX ? width_ : height_;
    const int target = alongX ? targetWidth : targetHeight;
    const double start =
        size % target == 0 ? static_cast<double>(size / target) : std::trunc(step + 1.0);
    auto sampled = [&](int k) { return static_cast<int64_t>(k * step + start) - 1; };
    // Sampled indices never decrease with k, so the count of those that exist
    // is found by bisection rather than by walking every k.
    auto countSampled = [&](int limit, int available) {
        int low = 0;
        int high = limit;
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (sampled(middle) < available)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };
    const int columns = countSampled(targetWidth, width_);
    const int rows = countSampled(targetHeight, height_);

    auto result = allocated(columns, rows, channels_);
    if (result->isEmpty())
        return result;
    std::unique_ptr<int[]> sourceColumn(new (std::nothrow) int[static_cast<size_t>(columns)]);
    if (!checkImageMemory(sourceColumn.get()))
        return std::make_unique<RawImage>();
    for (int k = 0; k < columns; ++k)
        sourceColumn[k] = static_cast<int>(sampled(k));
    const int c = channels_;
    const uint64_t rowBytes = static_cast<uint64_t>(width_) * c;
    uint8_t* out = result->data_;
    parallelRows(rows, static_cast<uint64_t>(columns) * c, [&](int first, int last) {
        for (int k = first; k < last; ++k) {
            const uint8_t* in = data_ + rowBytes * static_cast<uint64_t>(sampled(k));
            uint8_t* dst = out + static_cast<uint64_t>(k) * columns * c;
            for (int x = 0; x < columns; ++x, dst += c)
                std::memcpy(dst, in + static_cast<size_t>(sourceColumn[x]) * c, c);
        }
    });
    return result;
}

std::unique_ptr<RawImage> RawImage::mirror() const {
    auto result = allocated(width_, height_, channels_);
    if (result->isEmpty())
        return result;
    const int c = channels_;
    const uint64_t rowBytes = static_cast<uint64_t>(width_) * c;
    parallelRows(height_, rowBytes, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uint8_t* in = data_ + rowBytes * y;
            uint8_t* out = result->data_ + rowBytes * y;
            for (int x = width_ - 1; x >= 0; --x, out += c)
                std::memcpy(out, in + static_cast<size_t>(x) * c, c);
        }
    });
    return result;
}

std::unique_ptr<RawImage> RawImage::adjustHSV(double hueShift, double saturationShift,
                                              double valueShift) const {
    if (channels_ != 3 && channels_ != 4)
        return nullptr;
    auto result = allocated(width_, height_, channels_);
    if (result->isEmpty())
        return result;
    const int c = channels_;
    const uint64_t rowBytes = static_cast<uint64_t>(width_) * c;
    parallelRows(height_, rowBytes * 8, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uint8_t* in = data_ + rowBytes * y;
            uint8_t* out = result->data_ + rowBytes * y;
            for (int x = 0; x < width_; ++x, in += c, out += c) {
                Hsv hsv = rgbToHsv(static_cast<float>(in[0]) * 0.003921569f,
                                   static_cast<float>(in[1]) * 0.003921569f,
                                   static_cast<float>(in[2]) * 0.003921569f);
                hsv.h = wrapHue(hsv.h + hueShift);
                hsv.s = clampUnit(hsv.s + saturationShift);
                hsv.v = clampUnit(hsv.v + valueShift);
                float r, g, b;
                hsvToRgb(hsv, r, g, b);
                out[0] = toSample(r * 255.0);
                out[1] = toSample(g * 255.0);
                out[2] = toSample(b * 255.0);
                if (c == 4)
                    out[3] = in[3];
            }
        }
    });
    return result;
}

std::unique_ptr<RawImage> RawImage::scaleAlpha(double factor) const {
    if (channels_ == 3)
        return std::make_unique<RawImage>(*this);
    auto result = allocated(width_, height_, channels_);
    if (result->isEmpty())
        return result;
    // The factor is meant to lie in 0 … 1; one outside keeps samples in range.
    uint8_t table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = toSample(v * factor);
    const int c = channels_;
    const uint64_t rowBytes = static_cast<uint64_t>(width_) * c;
    parallelRows(height_, rowBytes, [&](int first, int last) {
        const uint64_t begin = rowBytes * first;
        const uint64_t end = rowBytes * last;
        std::memcpy(result->data_ + begin, data_ + begin, end - begin);
        for (uint64_t at = begin + c - 1; at < end; at += c)
            result->data_[at] = table[data_[at]];
    });
    return result;
}

std::unique_ptr<RawImage> RawImage::toGray() const {
    auto result = allocated(width_, height_, 1);
    if (result->isEmpty())
        return result;
    // The first sample of each pixel, stepping by the real pixel size so that
    // 1- and 4-channel pictures are read correctly too.
    const int c = channels_;
    parallelRows(height_, static_cast<uint64_t>(width_) * c, [&](int first, int last) {
        const uint64_t begin = static_cast<uint64_t>(width_) * first;
        const uint64_t end = static_cast<uint64_t>(width_) * last;
        for (uint64_t p = begin; p < end; ++p)
            result->data_[p] = data_[p * c];
    });
    return result;
}

std::unique_ptr<RawImage> RawImage::combineAlpha(const RawImage& mask) const {
    if (mask.width_ != width_ || mask.height_ != height_)
        return nullptr;
    auto result = allocated(width_, height_, 4);
    if (result->isEmpty())
        return result;
    // Colours and mask are read by their own pixel sizes; a grey receiver
    // gives grey colours.
    const int c = channels_;
    const int mc = mask.channels_;
    parallelRows(height_, static_cast<uint64_t>(width_) * 4, [&](int first, int last) {
        const uint64_t begin = static_cast<uint64_t>(width_) * first;
        const uint64_t end = static_cast<uint64_t>(width_) * last;
        for (uint64_t p = begin; p < end; ++p) {
            const uint8_t* in = data_ + p * c;
            uint8_t* out = result->data_ + p * 4;
            out[0] = in[0];
            out[1] = in[c == 1 ? 0 : 1];
            out[2] = in[c == 1 ? 0 : 2];
            out[3] = mask.data_[p * mc];
        }
    });
    return result;
}

std::unique_ptr<RawImage> RawImage::dropAlpha() const {
    if (channels_ != 4)
        return nullptr;
    auto result = allocated(width_, height_, 3);
    if (result->isEmpty())
        return result;
    parallelRows(height_, static_cast<uint64_t>(width_) * 4, [&](int first, int last) {
        const uint64_t begin = static_cast<uint64_t>(width_) * first;
        const uint64_t end = static_cast<uint64_t>(width_) * last;
        for (uint64_t p = begin; p < end; ++p)
            std::memcpy(result->data_ + p * 3, data_ + p * 4, 3);
    });
    return result;
}

std::unique_ptr<RawImage> RawImage::grayToRGB() const {
    if (channels_ != 1)
        return nullptr;
    auto result = allocated(width_, height_, 3);
    if (result->isEmpty())
        return result;
    parallelRows(height_, static_cast<uint64_t>(width_) * 3, [&](int first, int last) {
        const uint64_t begin = static_cast<uint64_t>(width_) * first;
        const uint64_t end = static_cast<uint64_t>(width_) * last;
        for (uint64_t p = begin; p < end; ++p)
            std::memset(result->data_ + p * 3, data_[p], 3);
    });
    return result;
}

void RawImage::makeDIB(DibHeader& header, std::unique_ptr<uint8_t[]>& block, bool colour) const {
    header = DibHeader{};
    block.reset();
    if (isEmpty())
        return;
    const uint64_t stride = dibStride(width_);
    const uint64_t bytes = stride * static_cast<uint64_t>(height_);
    // The header can only describe blocks whose size fits its 32-bit field.
    uint8_t* raw = bytes <= UINT32_MAX ? allocateBlock(bytes) : nullptr;
    if (!raw) {
        if (bytes > UINT32_MAX)
            checkImageMemory(nullptr);
        return;
    }
    block.reset(raw);
    header.width = width_;
    header.height = height_;
    header.imageSize = static_cast<uint32_t>(bytes);

    const int c = channels_;
    const int width = width_;
    const int height = height_;
    const uint8_t* data = data_;
    parallelRows(height, stride, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uint8_t* in = data + static_cast<uint64_t>(width) * c * y;
            uint8_t* out = raw + stride * static_cast<uint64_t>(height - 1 - y);
            for (int x = 0; x < width; ++x, in += c, out += 3)
                dibBytes(in, c, colour, out);
            std::memset(out, 0, static_cast<size_t>(width % 4));
        }
    });
}

QImage RawImage::screenImage(bool colour, const QRect& area, const QSize& size) const {
    if (isEmpty())
        return {};
    // What a screen shows of the DIB that makeDIB builds, made straight from
    // the pixels so that no DIB block is held besides the image.
    const int c = channels_;
    return sampledImage(data_, width_, c, area, size, QImage::Format_RGB32,
                        [c, colour](const uint8_t* in) {
                            uint8_t bytes[3];
                            dibBytes(in, c, colour, bytes);
                            return qRgb(bytes[2], bytes[1], bytes[0]);
                        });
}

QImage RawImage::createBitmap() const {
    return screenImage(true, QRect(0, 0, width_, height_), QSize());
}

QImage RawImage::createMaskBitmap() const {
    return screenImage(false, QRect(0, 0, width_, height_), QSize());
}

QImage RawImage::blendImage(const QRect& area, const QSize& size) const {
    if (isEmpty() || channels_ != 4)
        return {};
    return sampledImage(data_, width_, 4, area, size, QImage::Format_ARGB32,
                        [](const uint8_t* in) { return qRgba(in[0], in[1], in[2], in[3]); });
}

void RawImage::draw(QPainter& painter, int dx, int dy, int dw, int dh, int sx, int sy, int sw,
                    int sh) const {
    if (isEmpty())
        return;
    if (sw < 0)
        sw = width_;
    if (sh < 0)
        sh = height_;
    const QRect target(dx, dy, dw, dh);
    QRect source(sx, sy, sw, sh);
    // Only the part that is shown is converted; a source reaching outside the
    // picture is left to the painter to clip.
    const QRect whole(0, 0, width_, height_);
    const QRect area = whole.contains(source) ? source : whole;
    source.translate(-area.topLeft());
    // A picture shown smaller than it is (a full-resolution item during the
    // final render, a large photograph) is sampled straight to the size it
    // takes on the screen (in device pixels, so it stays sharp on a high-DPI
    // screen): converting every pixel first stalled painting.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize shown(static_cast<int>(std::ceil(dw * ratio)),
                      static_cast<int>(std::ceil(dh * ratio)));
    QSize size;
    if (area == QRect(sx, sy, sw, sh) && !shown.isEmpty() &&
        static_cast<int64_t>(shown.width()) * shown.height() < static_cast<int64_t>(sw) * sh &&
        painter.transform().type() <= QTransform::TxTranslate) {
        size = shown;
        source = QRect(QPoint(0, 0), shown);
    }

    painter.save();
    // Stretching picks whole pixels, as a plain stretch blit does.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (channels_ == 3) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(target, screenImage(true, area, size), source);
    } else if (channels_ == 4) {
        // Blended by alpha: a bitwise mask-and-paint mixes the bits of a
        // half-transparent edge with the photograph's into saturated noise,
        // and shows a shadow or a faded item nothing like the final render.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(target, blendImage(area, size), source);
    } else {
        // A grey picture darkens through its inverted value.
        painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        painter.drawImage(target, screenImage(false, area, size), source);
    }
    painter.restore();
}
