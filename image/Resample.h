#pragma once

#include <cstdint>

// The cubic B-spline kernel in single precision, evaluated term by term so that
// every caller gets the same float for the same argument.
float bicubicKernel(float t);

// Resamples a picture of width × height pixels with `channels` interleaved bytes
// each into newWidth × newHeight pixels at `out` (which must hold that many).
// Top-left aligned, 4 × 4 cubic B-spline taps with edge pixels repeated beyond
// the border, single-precision weights and sums, truncated to bytes. Each channel
// is resampled on its own, so the result does not depend on how channels are
// grouped. Rows are shared out over the hardware threads; blocks until done.
// False when the working tables cannot be allocated (out is then incomplete).
[[nodiscard]] bool bicubicResample(const uint8_t* plane, int width, int height, int channels,
                                   int newHeight, int newWidth, uint8_t* out);

// The vector instructions the resampler can use; every choice gives the same
// bytes. The best one the processor has is used unless one is asked for.
enum class ResampleIsa { Plain, Avx2, Avx512 };
ResampleIsa bestResampleIsa();
[[nodiscard]] bool bicubicResample(const uint8_t* plane, int width, int height, int channels,
                                   int newHeight, int newWidth, uint8_t* out, ResampleIsa isa);

// A rectangle of the resampled picture, in its pixels.
struct ResampleWindow {
    int x = 0, y = 0, width = 0, height = 0;
};

// Only the window of the picture that bicubicResample would make at
// newWidth × newHeight, byte for byte the same, into out (window.width ×
// window.height pixels): a large enlargement of which little is seen costs
// only what is seen. False also for a window outside the resampled picture.
[[nodiscard]] bool bicubicResampleWindow(const uint8_t* plane, int width, int height, int channels,
                                         int newHeight, int newWidth, ResampleWindow window,
                                         uint8_t* out);
[[nodiscard]] bool bicubicResampleWindow(const uint8_t* plane, int width, int height, int channels,
                                         int newHeight, int newWidth, ResampleWindow window,
                                         uint8_t* out, ResampleIsa isa);
