// Picture operations on the CPU: the image-set final render's resampler and
// the cut of a picture to the part of a window it covers.
#include "PictureOps.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace render {

namespace {

// Zero for t <= 0, so the kernel below is a sum of truncated cubes.
double cubedPositive(double t) {
    return t > 0.0 ? t * t * t : 0.0;
}

// The cubic B-spline kernel.
double bspline(double t) {
    // The four taps use arguments m - fy. At fy = 0 these are -1, 0, 1 and 2, giving weights 1/6,
    // 4/6, 1/6 and 0, which sum to 1. So a destination pixel that lands exactly on a source pixel
    // is still blended with its neighbours.
    return (cubedPositive(t + 2.0) - 4.0 * cubedPositive(t + 1.0) + 6.0 * cubedPositive(t) -
            4.0 * cubedPositive(t - 1.0)) /
           6.0;
}

} // namespace

// The size arguments come height first, while RenderBitmap is built width first. A missing buffer
// or any non-positive size gives an empty bitmap.
RenderBitmap bsplineResized(const RenderBitmap& source, int newHeight, int newWidth) {
    const int rows = source.getHeight();
    const int columns = source.getWidth();
    const int c = source.getCompTotal();
    const unsigned char* in = source.getBufferPointer();
    if (!in || rows <= 0 || columns <= 0 || c <= 0 || newHeight <= 0 || newWidth <= 0)
        return {};
    // Padded copy, two pixels on every side.
    const int paddedRows = rows + 4;
    const int paddedColumns = columns + 4;
    // The border lets every 4 by 4 tap block be read without bounds checks. Cells beside an edge
    // repeat the nearest edge pixel.
    std::vector<unsigned char> padded(size_t(paddedRows) * size_t(paddedColumns) * size_t(c), 0);
    for (int r = 0; r < paddedRows; ++r) {
        const bool rowInside = r >= 2 && r < rows + 2;
        for (int col = 0; col < paddedColumns; ++col) {
            const bool columnInside = col >= 2 && col < columns + 2;
            unsigned char* out =
                &padded[(size_t(r) * size_t(paddedColumns) + size_t(col)) * size_t(c)];
            // Corner cells copy nothing: they stay zero, except the second component, which is set
            // to 255 when there are at least two.
            if (!rowInside && !columnInside) {
                if (c >= 2)
                    out[1] = 255;
                continue;
            }
            const int sr = std::clamp(r - 2, 0, rows - 1);
            const int sc = std::clamp(col - 2, 0, columns - 1);
            const unsigned char* from =
                in + (size_t(sr) * size_t(columns) + size_t(sc)) * size_t(c);
            std::copy(from, from + c, out);
        }
    }
    RenderBitmap result(newWidth, newHeight, c, nullptr);
    unsigned char* out = result.getBufferPointer();
    if (!out)
        return {};
    std::vector<double> sum(static_cast<size_t>(c));
    for (int i = 0; i < newHeight; ++i) {
        // Destination row i maps to source position i x rows / newHeight. For 4 rows shrunk to 2,
        // row 1 lands at 2.0, so b = 2 and fy = 0. b never exceeds rows - 1, so the taps stop at
        // padded row rows + 3, the last one.
        const double sy = double(i) * rows / newHeight;
        const int b = int(sy);
        const double fy = sy - b;
        double wy[4];
        for (int m = -1; m <= 2; ++m)
            wy[m + 1] = bspline(m - fy);
        for (int j = 0; j < newWidth; ++j) {
            const double sx = double(j) * columns / newWidth;
            const int d = int(sx);
            const double fx = sx - d;
            double wx[4];
            for (int n = -1; n <= 2; ++n)
                wx[n + 1] = bspline(n - fx);
            std::fill(sum.begin(), sum.end(), 0.0);
            for (int m = 0; m < 4; ++m) {
                // Source row b + m - 1 sits at padded row b + m + 1.
                const unsigned char* line =
                    &padded[size_t(b + m + 1) * size_t(paddedColumns) * size_t(c)];
                for (int n = 0; n < 4; ++n) {
                    const double w = wy[m] * wx[n];
                    const unsigned char* p = line + size_t(d + n + 1) * size_t(c);
                    for (int k = 0; k < c; ++k)
                        sum[size_t(k)] += w * p[k];
                }
            }
            unsigned char* pixel = out + (size_t(i) * size_t(newWidth) + size_t(j)) * size_t(c);
            // Each sum is truncated toward zero before clamping, so 127.9 gives 127.
            for (int k = 0; k < c; ++k)
                pixel[k] = static_cast<unsigned char>(std::clamp(int(sum[size_t(k)]), 0, 255));
        }
    }
    return result;
}

// Clips in window pixels first, then scales the cut amounts to picture pixels. bottom is the lower
// edge, so bottom - h is the top. For rect x = -10 and width 100, the left 10 are cut and 90 stay
// visible from x = 0.
CutResult cutToWindow(const RenderBitmap& picture, const WindowRect& rect, int windowWidth,
                      int windowHeight) {
    CutResult result;
    const int w = rect.width;
    const int h = rect.height;
    int x = rect.x;
    int cutLeft = 0;
    int visibleWidth = w;
    if (x < 0) {
        cutLeft = -x;
        visibleWidth = std::max(x + w, 1);
        x = 0;
    }
    // The right edge: measured from where the visible part starts, so a
    // picture wider than the window on both sides never exceeds it.
    if (rect.x + w >= windowWidth)
        visibleWidth = std::max(windowWidth - x - 1, 1);

    int visibleHeight = h;
    int bottom = rect.bottom;
    if (rect.bottom < 0) {
        visibleHeight = 1;
        bottom = 0;
    } else if (rect.bottom > windowHeight) {
        // A picture hanging below the window keeps its top part. With h 50 and bottom 120 in a
        // window 100 high, 30 rows are left, ending at row 99.
        visibleHeight = std::max(h + windowHeight - rect.bottom, 1);
        bottom = windowHeight - 1;
    }
    int cutTop = 0;
    if (visibleHeight > windowHeight) {
        cutTop = visibleHeight - windowHeight;
        visibleHeight = windowHeight - 1;
    } else if (rect.bottom - h < 0) {
        // A picture reaching above the window keeps its lower part: the visible height is the
        // bottom coordinate, and the rest counts as cut from the top.
        visibleHeight = std::max(rect.bottom, 1);
        cutTop = h - visibleHeight;
    }

    // Nothing was clipped, so the picture and rect are returned as they came.
    if (x == rect.x && bottom == rect.bottom && visibleWidth == w && visibleHeight == h) {
        result.picture = picture;
        result.covered = rect;
        return result;
    }
    // A span that collapsed to one pixel in either direction makes the whole covered area a single
    // pixel.
    if (visibleWidth == 1 || visibleHeight == 1)
        visibleWidth = visibleHeight = 1;
    result.covered = WindowRect{x, bottom, visibleWidth, visibleHeight};

    const int pw = picture.getWidth();
    const int ph = picture.getHeight();
    const int c = picture.getCompTotal();
    const unsigned char* in = picture.getBufferPointer();
    if (!in || pw <= 0 || ph <= 0 || w <= 0 || h <= 0)
        return result;
    // Kept within the picture: at least one pixel, never past its edges.
    const int firstRow = std::clamp(int(double(ph) * cutTop / h), 0, ph - 1);
    // Window cuts scale to picture pixels by ph / h. With ph 200, h 50 and cutTop 10, the copy
    // starts at row 40, and 40 visible rows keep 160.
    const int keptRows = std::clamp(int(double(ph) * visibleHeight / h), 1, ph - firstRow);
    const int firstColumn = std::clamp(int(double(pw) * cutLeft / w), 0, pw - 1);
    const int keptColumns = std::clamp(int(double(pw) * visibleWidth / w), 1, pw - firstColumn);
    result.picture = RenderBitmap(keptColumns, keptRows, c, nullptr);
    unsigned char* out = result.picture.getBufferPointer();
    if (!out)
        return result;
    for (int r = 0; r < keptRows; ++r) {
        const unsigned char* from =
            in + (size_t(firstRow + r) * size_t(pw) + size_t(firstColumn)) * size_t(c);
        std::copy(from, from + size_t(keptColumns) * size_t(c),
                  out + size_t(r) * size_t(keptColumns) * size_t(c));
    }
    return result;
}

void unpremultiply(unsigned char* rgba, size_t pixelCount) {
    for (size_t p = 0; p < pixelCount; ++p) {
        unsigned char* pixel = rgba + 4 * p;
        const unsigned a = pixel[3];
        // Opaque pixels are left as they are; fully transparent ones become black.
        if (a == 255)
            continue;
        // Rounded division, capped at 255: colour 64 at alpha 128 gives (64 x 255 + 64) / 128 =
        // 128.
        for (int k = 0; k < 3; ++k)
            pixel[k] =
                a == 0 ? 0
                       : static_cast<unsigned char>(std::min(255u, (pixel[k] * 255u + a / 2) / a));
    }
}

RenderBitmap premultiplied(const RenderBitmap& colour, const RenderBitmap& alpha) {
    const unsigned char* c = colour.getBufferPointer();
    const unsigned char* a = alpha.getBufferPointer();
    // Returns an empty bitmap unless colour has three components, alpha has one, and both are the
    // same size.
    if (!c || !a || colour.getCompTotal() != 3 || alpha.getCompTotal() != 1 ||
        colour.getWidth() != alpha.getWidth() || colour.getHeight() != alpha.getHeight())
        return {};
    RenderBitmap result(colour.getWidth(), colour.getHeight(), 3, nullptr);
    unsigned char* out = result.getBufferPointer();
    if (!out)
        return {};
    const size_t count = size_t(colour.getWidth()) * size_t(colour.getHeight());
    // Rounded division by 255: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
    for (size_t p = 0; p < count; ++p)
        for (int k = 0; k < 3; ++k)
            out[3 * p + size_t(k)] =
                static_cast<unsigned char>((c[3 * p + size_t(k)] * unsigned(a[p]) + 127u) / 255u);
    return result;
}

void interleaveColourAlpha(const unsigned char* colour, const unsigned char* alpha, size_t count,
                           unsigned char* rgba) {
    for (size_t p = 0; p < count; ++p) {
        std::copy(colour + 3 * p, colour + 3 * p + 3, rgba + 4 * p);
        // A null alpha makes every pixel opaque. colour holds 3 x count bytes and rgba takes 4 x
        // count.
        rgba[4 * p + 3] = alpha ? alpha[p] : 255;
    }
}

std::unique_ptr<unsigned char[]> shadowFromIntensity(const unsigned char* pixels, size_t count,
                                                     int components, double opacity) {
    // All four bytes of every pixel are written below, so the buffer needs no zeroing first.
    auto rgba = std::make_unique_for_overwrite<unsigned char[]>(count * 4);
    for (size_t p = 0; p < count; ++p) {
        rgba[4 * p] = rgba[4 * p + 1] = rgba[4 * p + 2] = 0;
        // Only the first component of each pixel is read. Opacity 0.5 turns intensity 200 into
        // alpha 100, truncated.
        rgba[4 * p + 3] = static_cast<unsigned char>(int(opacity * pixels[p * size_t(components)]));
    }
    return rgba;
}

} // namespace render
