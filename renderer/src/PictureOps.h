#pragma once

#include "RenderBitmap.h"

#include <cstddef>
#include <memory>

namespace render {

// Bicubic B-spline resampling of a block of any component count to a new
// size. The source is padded by two pixels that repeat its edges (the corner
// squares keep the fill value (0, 255, 0, ...), 0 for one component).
// An empty result when the block or the new size is empty or out of memory.
[[nodiscard]] RenderBitmap bsplineResized(const RenderBitmap& source, int newHeight, int newWidth);

// A picture's place in a window: left x, bottom edge counted from the top
// (one past its lowest row), width and height in window pixels.
struct WindowRect {
    int x = 0;
    int bottom = 0;
    int width = 0;
    int height = 0;
};

// The rows and columns of a picture (drawn over `rect`) that fall inside a
// window of windowWidth x windowHeight, sampled nearest. On return `rect` is
// the visible part. The picture is kept whole when all of it is visible.
struct CutResult {
    RenderBitmap picture;
    WindowRect covered;
};
[[nodiscard]] CutResult cutToWindow(const RenderBitmap& picture, const WindowRect& rect,
                                    int windowWidth, int windowHeight);

// Colour weighted by coverage (what averaging passes over black gives, or
// what premultiply makes) back to the straight colour that goes with the
// alpha: c * 255 / a, rounded. Pixels of alpha 0 become black.
void unpremultiply(unsigned char* rgba, size_t pixelCount);

// A colour block (3 bytes a pixel) weighted by an alpha block of the same
// size, so that resampling does not mix in the colour of empty pixels.
// Empty when the sizes differ.
[[nodiscard]] RenderBitmap premultiplied(const RenderBitmap& colour, const RenderBitmap& alpha);

// Writes count RGBA pixels from a colour block (3 bytes a pixel) and an
// alpha block (1 byte a pixel); a null alpha makes every pixel opaque.
void interleaveColourAlpha(const unsigned char* colour, const unsigned char* alpha, size_t count,
                           unsigned char* rgba);

// A shadow from a grey picture of count pixels of `components` bytes: count
// RGBA pixels, black, with the alpha of the first byte times opacity
// (truncated), so white casts the full opacity and black nothing.
[[nodiscard]] std::unique_ptr<unsigned char[]>
shadowFromIntensity(const unsigned char* pixels, size_t count, int components, double opacity);

} // namespace render
