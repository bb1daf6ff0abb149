#pragma once

#include "RenderBitmap.h"

#include <cstddef>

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
[[nodiscard]] CutResult cutToWindow(const RenderBitmap& picture, const WindowRect& rect, int windowWidth,
                                    int windowHeight);

// Colour weighted by coverage (what averaging passes over black gives, or
// what premultiply makes) back to the straight colour that goes with the
// alpha: c * 255 / a, rounded. Pixels of alpha 0 become black.
void unpremultiply(unsigned char* rgba, size_t pixelCount);

// A colour block (3 bytes a pixel) weighted by an alpha block of the same
// size, so that resampling does not mix in the colour of empty pixels.
// Empty when the sizes differ.
[[nodiscard]] RenderBitmap premultiplied(const RenderBitmap& colour, const RenderBitmap& alpha);

} // namespace render
