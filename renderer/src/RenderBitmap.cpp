/*
 * Holds a picture as one owned block of width*height*components bytes, stored row by row with the
 * components of each pixel side by side. The class offers copies, per-pixel access, nearest-sample
 * resizing, pasting of regions and Netpbm output. initialize is the only place that allocates: the
 * constructors, assignment and setComponentTotal all go through it. It releases the old block
 * first, so a rejected or failed size leaves an empty bitmap with every size field at zero. A
 * pixel starts at byte ((row*width)+column)*components, and size always equals
 * width*height*components.
 */
#include "RenderBitmap.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace render {
namespace {

// 1/255 as the stored pictures were blended with it.
constexpr double kInv255 = 0.00392156862745098;

// Writes the text header of a Netpbm file: the magic line, two comment lines, the width and
// height, and a maximum sample of 255, so the raw bytes that follow are 8-bit samples.
void writeHeader(std::FILE* file, const char* magic, int width, int height) {
    const std::string header = std::string(magic) + "\n#QUORVANE VEL IMAGE PPM\n#Number_Polys=0\n" +
                               std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::fwrite(header.data(), 1, header.size(), file);
}

} // namespace

RenderBitmap::RenderBitmap() = default;

// Allocates a w x h x c block and copies size bytes from source only when both exist; with a null
// source the new pixels are left uninitialised.
RenderBitmap::RenderBitmap(int w, int h, int c, const unsigned char* source) {
    initialize(w, h, c);
    if (data && source)
        std::memcpy(data.get(), source, size_t(size));
}

// Copy construction goes through the same path, so the copy owns its own block, and copying an
// empty bitmap gives an empty one.
RenderBitmap::RenderBitmap(const RenderBitmap& other)
    : RenderBitmap(other.width, other.height, other.components, other.data.get()) {
}

// The self check is needed because initialize frees this block first; without it the memcpy would
// read from the block that was just released.
RenderBitmap& RenderBitmap::operator=(const RenderBitmap& other) {
    if (this != &other) {
        initialize(other.width, other.height, other.components);
        if (data && other.data)
            std::memcpy(data.get(), other.data.get(), size_t(size));
    }
    return *this;
}

RenderBitmap::~RenderBitmap() {
    del();
}

// Releases the block and zeroes every size field; del does exactly this as well.
void RenderBitmap::init() {
    data.reset();
    components = width = height = size = 0;
}

void RenderBitmap::del() {
    init();
}

// Rejects negative sizes and any total that does not fit the int size, leaving the bitmap empty:
// 50000 x 50000 x 1 is 2.5e9 bytes and is refused. A zero total, such as 0 x 10 x 3, records the
// dimensions with no block. The nothrow allocation means running out of memory also leaves an
// empty bitmap instead of throwing.
void RenderBitmap::initialize(int w, int h, int c) {
    del();
    if (w < 0 || h < 0 || c < 0)
        return;
    const long long bytes = (long long)w * h * c;
    if (bytes > 0x7fffffffLL)
        return;
    if (bytes > 0) {
        data.reset(new (std::nothrow) unsigned char[size_t(bytes)]);
        if (!data)
            return;
    }
    width = w;
    height = h;
    components = c;
    size = int(bytes);
}

// Changes the component count by reallocating, so the old pixels are discarded and the new block
// is uninitialised.
void RenderBitmap::setComponentTotal(int c) {
    initialize(width, height, c);
}

// Returns a fresh new[] copy that the caller owns and must delete[]; it is null when the bitmap is
// empty or memory runs out.
unsigned char* RenderBitmap::getBuffer() const {
    if (!data || size <= 0)
        return nullptr;
    auto* copy = new (std::nothrow) unsigned char[size_t(size)];
    if (copy)
        std::memcpy(copy, data.get(), size_t(size));
    return copy;
}

// Copies size bytes from source into the existing block, so source must hold at least that many.
void RenderBitmap::setBuffer(const unsigned char* source) {
    if (data && source)
        std::memcpy(data.get(), source, size_t(size));
}

// Writes components values and keeps the low byte of each, so 300 is stored as 44. Only the
// starting offset is range-checked, and values must hold components ints.
void RenderBitmap::setbPixel(int row, int column, const int* values) {
    const long long offset = ((long long)row * width + column) * components;
    if (offset < 0 || offset >= size || components <= 0)
        return;
    for (int i = 0; i < components; ++i)
        data[offset + i] = (unsigned char)(values[i] & 0xff);
}

void RenderBitmap::setbPixel(int offset, int value) {
    if (offset < 0 || offset >= size)
        return;
    data[offset] = (unsigned char)(value & 0xff);
}

// Reads one pixel into values with no bounds check, so callers must keep row and column inside the
// picture and give room for components ints.
void RenderBitmap::getbPixel(int row, int column, int* values) const {
    const long long offset = ((long long)row * width + column) * components;
    for (int i = 0; i < components; ++i)
        values[i] = data[offset + i];
}

// Output pixel (i, j) takes source pixel (int(i*height/newHeight), int(j*width/newWidth)), built
// by adding the step each time. Going from 4 rows to 2 gives rowStep 2, so rows 0 and 2 are kept.
// The values array holds four ints.
void RenderBitmap::linearResize(int newHeight, int newWidth) {
    if (newHeight <= 0 || newWidth <= 0 || !data)
        return;
    RenderBitmap resized;
    resized.initialize(newWidth, newHeight, components);
    if (!resized.data)
        return; // out of memory: keep the picture as it is
    const double rowStep = double(height) / newHeight;
    const double columnStep = double(width) / newWidth;
    int values[4] = {0, 0, 0, 0};
    double sourceRow = 0.0;
    for (int i = 0; i < newHeight; ++i, sourceRow += rowStep) {
        double sourceColumn = 0.0;
        for (int j = 0; j < newWidth; ++j, sourceColumn += columnStep) {
            getbPixel(int(sourceRow), int(sourceColumn), values);
            resized.setbPixel(i, j, values);
        }
    }
    *this = resized;
}

// Pastes source with its top-left corner at (row, column), clipped to this picture on every side;
// a negative row or column cuts off the top or left of the source. Equal component counts copy
// whole row spans. Otherwise pixels are copied one at a time, and a 4-component source over a
// 3-component target is blended by its alpha. source is taken by value, so each call copies it.
void RenderBitmap::insertRegion(int row, int column, int regionWidth, int regionHeight,
                                RenderBitmap source) {
    if (!data || !source.data || row >= height || column >= width)
        return;
    // Never read past the source, whatever size the caller claims for it.
    if (regionWidth > source.width)
        regionWidth = source.width;
    if (regionHeight > source.height)
        regionHeight = source.height;
    const int firstColumn = column < 0 ? 0 : column;
    const int endColumn = column + regionWidth < width ? column + regionWidth : width;
    const int endRow = row + regionHeight < height ? row + regionHeight : height;
    // Blend example: a source alpha of 128 with colour 0 over an underlying 200 gives int(0.502*0
    // + 0.498*200) = 99.
    const bool blend = source.components == 4 && components == 3;
    if (source.components == components) {
        // Same layout: whole spans at a time.
        if (endColumn <= firstColumn)
            return;
        // The span covers only the clipped columns, and the source offset skips the firstColumn -
        // column columns cut off on the left.
        const size_t span = size_t(endColumn - firstColumn) * size_t(components);
        for (int r = row < 0 ? 0 : row; r < endRow; ++r)
            std::memcpy(
                data.get() + (size_t(r) * size_t(width) + size_t(firstColumn)) * size_t(components),
                source.data.get() +
                    (size_t(r - row) * size_t(source.width) + size_t(firstColumn - column)) *
                        size_t(components),
                span);
        return;
    }
    int values[4] = {0, 0, 0, 0};
    int under[4] = {0, 0, 0, 0};
    for (int r = row < 0 ? 0 : row; r < endRow; ++r) {
        for (int c = firstColumn; c < endColumn; ++c) {
            source.getbPixel(r - row, c - column, values);
            if (blend) {
                getbPixel(r, c, under);
                const double a = values[3] * kInv255;
                for (int k = 0; k < 3; ++k)
                    values[k] = int(a * values[k] + (1.0 - a) * under[k]);
            }
            setbPixel(r, c, values);
        }
    }
}

// Writes a binary P6 file. A 4-component picture drops the alpha byte of each pixel, and any other
// component count writes only the header.
void RenderBitmap::saveRGB(const char* fileName) const {
    std::FILE* file = fileName ? std::fopen(fileName, "wb") : nullptr;
    if (!file)
        return;
    writeHeader(file, "P6", width, height);
    if (data && components == 3) {
        std::fwrite(data.get(), 1, size_t(size), file);
    } else if (data && components == 4) {
        for (int p = 0; p < width * height; ++p)
            std::fwrite(data.get() + p * 4, 1, 3, file);
    }
    std::fclose(file);
}

// Writes a binary P5 grey file, taken from a single-component picture or from the fourth byte of
// each RGBA pixel.
void RenderBitmap::saveAlpha(const char* fileName) const {
    std::FILE* file = fileName ? std::fopen(fileName, "wb") : nullptr;
    if (!file)
        return;
    writeHeader(file, "P5", width, height);
    if (data && components == 1) {
        std::fwrite(data.get(), 1, size_t(size), file);
    } else if (data && components == 4) {
        for (int p = 0; p < width * height; ++p)
            std::fputc(data[p * 4 + 3], file);
    }
    std::fclose(file);
}

} // namespace render
