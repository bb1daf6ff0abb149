#include "Resample.h"

#include "ParallelRows.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

// Every float operation here happens in the same order, on the same operands,
// as the plain per-pixel definition (16 taps, rows outer, columns inner, one
// running sum per byte); only the loops are arranged so that eight adjacent
// output columns go through the vector unit together. Results are therefore
// bit-identical to the scalar definition. This file must be compiled without
// -ffast-math and without contracting multiply-adds.

namespace {

constexpr int kLanes = 8;
// Output columns handled per pass: four expanded source rows of a tile stay in
// the core's cache however wide the picture is.
constexpr int kTile = 128;
static_assert(kTile % kLanes == 0);

typedef float FloatVec __attribute__((vector_size(kLanes * sizeof(float))));
typedef int32_t IntVec __attribute__((vector_size(kLanes * sizeof(int32_t))));

inline float cubed(float u)
{
    return u > 0.0f ? u * u * u : 0.0f;
}

// For each output column, the byte offset of each of its four source columns
// (clamped to the picture) and each tap's weight, stored tap by tap so that
// adjacent columns are adjacent in memory. Padded with zero weights to whole
// vectors.
struct ColumnTaps {
    int stride = 0;
    std::vector<int> offset;
    std::vector<float> weight;
};

ColumnTaps makeColumnTaps(int width, int newWidth, int channels)
{
    ColumnTaps taps;
    taps.stride = (newWidth + kLanes - 1) / kLanes * kLanes;
    taps.offset.assign(static_cast<size_t>(taps.stride) * 4, 0);
    taps.weight.assign(static_cast<size_t>(taps.stride) * 4, 0.0f);
    const float sx = 1.0f / (static_cast<float>(newWidth) / static_cast<float>(width));
    for (int j = 0; j < newWidth; ++j) {
        const float x = static_cast<float>(j) * sx;
        const int ix = static_cast<int>(x);
        const float dx = x - static_cast<float>(ix);
        for (int n = -1; n <= 2; ++n) {
            const size_t at = static_cast<size_t>(n + 1) * taps.stride + j;
            taps.offset[at] = std::clamp(ix + n, 0, width - 1) * channels;
            taps.weight[at] = bicubicKernel(dx - static_cast<float>(n));
        }
    }
    return taps;
}

// Unaligned load of kLanes floats (written with an out parameter: returning a
// wide vector by value from a function compiled for plain SSE changes the ABI).
[[gnu::always_inline]] inline void loadVec(FloatVec& v, const float* p)
{
    std::memcpy(&v, p, sizeof v);
}

// The float value of every byte, so that gathering taps is a plain load.
struct ByteToFloat {
    float value[256];
    constexpr ByteToFloat() : value()
    {
        for (int v = 0; v < 256; ++v)
            value[v] = static_cast<float>(v);
    }
};
constexpr ByteToFloat kByteToFloat;

// Gathers the four taps of every column of a tile from one source row and
// converts them to float: expanded[(tap * C + c) * kTile + column].
template <int C>
void expandRow(const uint8_t* sourceRow, const int* offset, int stride, int count, float* expanded)
{
    const float* toFloat = kByteToFloat.value;
    const int* first = offset;
    const int* last = offset + static_cast<size_t>(3) * stride;
    for (int jj = 0; jj < count; ++jj) {
        const uint8_t* pixel = sourceRow + first[jj];
        if (last[jj] - first[jj] == 3 * C) {
            // Away from the picture's left and right edge the taps are adjacent.
            for (int k = 0; k < 4; ++k)
                for (int c = 0; c < C; ++c)
                    expanded[(k * C + c) * kTile + jj] = toFloat[pixel[k * C + c]];
        } else {
            for (int k = 0; k < 4; ++k) {
                const uint8_t* tap = sourceRow + offset[static_cast<size_t>(k) * stride + jj];
                for (int c = 0; c < C; ++c)
                    expanded[(k * C + c) * kTile + jj] = toFloat[tap[c]];
            }
        }
    }
}

struct RowArgs {
    const float* rows[4];   // expanded source rows iy - 1 … iy + 2
    float rowWeight[4];     // kernel at m - dy
    const float* colWeight; // tap-major column weights, first column of the tile
    int stride;             // distance between taps in colWeight
    int count;              // columns in the tile
    uint8_t* out;           // first output byte of the tile's row
};

template <int C>
[[gnu::always_inline]] inline void resampleTileRow(const RowArgs& a)
{
    for (int jj = 0; jj < a.count; jj += kLanes) {
        FloatVec sum[C];
        for (int c = 0; c < C; ++c)
            sum[c] = FloatVec{};
        for (int m = 0; m < 4; ++m) {
            const float* row = a.rows[m] + jj;
            for (int k = 0; k < 4; ++k) {
                FloatVec w;
                loadVec(w, a.colWeight + static_cast<size_t>(k) * a.stride + jj);
                w = a.rowWeight[m] * w;
                for (int c = 0; c < C; ++c) {
                    FloatVec sample;
                    loadVec(sample, row + (k * C + c) * kTile);
                    sum[c] = sum[c] + sample * w;
                }
            }
        }
        // Truncate, keep within a byte, and interleave the channels again.
        int32_t samples[C][kLanes];
        for (int c = 0; c < C; ++c) {
            IntVec truncated = __builtin_convertvector(sum[c], IntVec);
            truncated = truncated < 0 ? 0 : truncated;
            truncated = truncated > 255 ? 255 : truncated;
            std::memcpy(samples[c], &truncated, sizeof truncated);
        }
        uint8_t* out = a.out + static_cast<size_t>(jj) * C;
        if (jj + kLanes <= a.count) {
            for (int l = 0; l < kLanes; ++l)
                for (int c = 0; c < C; ++c)
                    out[l * C + c] = static_cast<uint8_t>(samples[c][l]);
        } else {
            for (int l = 0; l < a.count - jj; ++l)
                for (int c = 0; c < C; ++c)
                    out[l * C + c] = static_cast<uint8_t>(samples[c][l]);
        }
    }
}

template <int C>
[[gnu::target("avx2")]] void resampleTileRowAvx2(const RowArgs& a)
{
    resampleTileRow<C>(a);
}

template <int C>
void resampleTileRowPlain(const RowArgs& a)
{
    resampleTileRow<C>(a);
}

template <int C>
void resampleBand(const uint8_t* plane, int width, int height, int newWidth, float sy,
                  const ColumnTaps& taps, uint8_t* out, int firstRow, int lastRow)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    void (*tileRow)(const RowArgs&) = avx2 ? resampleTileRowAvx2<C> : resampleTileRowPlain<C>;

    const size_t slotFloats = static_cast<size_t>(4) * C * kTile;
    // Zeroed once so that lanes past a narrow tile's end hold harmless numbers.
    std::vector<float> slots(slotFloats * 4, 0.0f);
    const size_t sourceRowBytes = static_cast<size_t>(width) * C;

    for (int j0 = 0; j0 < newWidth; j0 += kTile) {
        const int count = std::min(kTile, newWidth - j0);
        // Expanded rows are cached by unclamped source row, slot = row mod 4:
        // the four rows a output row needs are consecutive, so never collide.
        int slotRow[4] = {INT_MIN, INT_MIN, INT_MIN, INT_MIN};
        RowArgs args{};
        args.colWeight = taps.weight.data() + j0;
        args.stride = taps.stride;
        args.count = count;
        for (int i = firstRow; i < lastRow; ++i) {
            const float y = static_cast<float>(i) * sy;
            const int iy = static_cast<int>(y);
            const float dy = y - static_cast<float>(iy);
            for (int m = -1; m <= 2; ++m) {
                const int r = iy + m;
                const int slot = r & 3;
                float* expanded = slots.data() + slotFloats * slot;
                if (slotRow[slot] != r) {
                    const int sourceRow = std::clamp(r, 0, height - 1);
                    expandRow<C>(plane + sourceRowBytes * sourceRow, taps.offset.data() + j0,
                                 taps.stride, count, expanded);
                    slotRow[slot] = r;
                }
                args.rows[m + 1] = expanded;
                args.rowWeight[m + 1] = bicubicKernel(static_cast<float>(m) - dy);
            }
            args.out = out + (static_cast<size_t>(i) * newWidth + j0) * C;
            tileRow(args);
        }
    }
}

} // namespace

float bicubicKernel(float t)
{
    return (cubed(t + 2.0f) - 4.0f * cubed(t + 1.0f) + 6.0f * cubed(t) - 4.0f * cubed(t - 1.0f)) /
           6.0f;
}

void bicubicResample(const uint8_t* plane, int width, int height, int channels, int newHeight,
                     int newWidth, uint8_t* out)
{
    if (width <= 0 || height <= 0 || newWidth <= 0 || newHeight <= 0)
        return;
    const ColumnTaps taps = makeColumnTaps(width, newWidth, channels);
    const float sy = 1.0f / (static_cast<float>(newHeight) / static_cast<float>(height));
    const uint64_t work = static_cast<uint64_t>(newWidth) * channels * 16;
    parallelRows(newHeight, work, [&](int first, int last) {
        switch (channels) {
        case 1:
            resampleBand<1>(plane, width, height, newWidth, sy, taps, out, first, last);
            break;
        case 3:
            resampleBand<3>(plane, width, height, newWidth, sy, taps, out, first, last);
            break;
        case 4:
            resampleBand<4>(plane, width, height, newWidth, sy, taps, out, first, last);
            break;
        default:
            break;
        }
    });
}
