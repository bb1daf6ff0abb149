#pragma once

#include "RendererExport.h"

#include <memory>

namespace render {

// A plain block of pixels (1 to 4 bytes a pixel, rows in memory order) that the
// tile renderer assembles its final image in and that can write itself as PPM.
// Allocation failure leaves the bitmap empty (no data, all counts 0) instead of
// throwing: callers check getBufferPointer() for null.
class RENDERER_API RenderBitmap {
public:
    RenderBitmap();
    RenderBitmap(int width, int height, int components, const unsigned char* source);
    RenderBitmap(const RenderBitmap& other);
    RenderBitmap& operator=(const RenderBitmap& other);
    virtual ~RenderBitmap();

    // Frees the old data and allocates width x height x components bytes (contents undefined).
    void initialize(int width, int height, int components);
    // Same size, new component count; the old pixels are gone.
    void setComponentTotal(int components);

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getCompTotal() const { return components; }
    int getSize() const { return size; }

    // A new copy of the pixels, freed by the caller with delete[]; null when empty or out of
    // memory.
    [[nodiscard]] unsigned char* getBuffer() const;
    unsigned char* getBufferPointer() { return data.get(); }
    const unsigned char* getBufferPointer() const { return data.get(); }
    void setBuffer(const unsigned char* source);

    void setbPixel(int row, int column, const int* values);
    void setbPixel(int offset, int value);
    void getbPixel(int row, int column, int* values) const;

    // Nearest-sample resampling in place.
    void linearResize(int newHeight, int newWidth);
    // Copies source into this bitmap with its top-left at (row, column), clipped to this
    // bitmap; a 4-component source over a 3-component bitmap is blended by its alpha.
    void insertRegion(int row, int column, int width, int height, RenderBitmap source);

    // Binary PPM: colour as P6, alpha as P5. A file that cannot be opened writes nothing.
    void saveRGB(const char* fileName) const;
    void saveAlpha(const char* fileName) const;

protected:
    void init();
    void del();

private:
    std::unique_ptr<unsigned char[]> data;
    int components = 0;
    int width = 0;
    int height = 0;
    int size = 0;
};

} // namespace render
