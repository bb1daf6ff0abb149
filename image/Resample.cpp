#include "Resample.h"

#include "ParallelRows.h"

// GCC 12 reports its own AVX-512 intrinsics as possibly uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

// Every float operation here happens in the same order, on the same operands,
// as the plain per-pixel definition (16 taps, rows outer, columns inner, one
// running sum per byte); only the loops are arranged so that 8 or 16 adjacent
// output columns go through the vector unit together, and products with a
// weight of exactly zero are left out (adding zero changes no sum). Results
// are therefore bit-identical to the scalar definition. This file must be
// compiled without -ffast-math and without contracting multiply-adds.
//
// Work layout: output rows are split into one band per thread; a band is swept
// in strips of kStripRows rows, each strip tile by tile (kTile columns). For a
// tile, each source row is "expanded" once: its four taps per output column
// are gathered and converted to float, tap-major, so the kernel only does
// contiguous vector loads. Four expanded rows (iy − 1 … iy + 2) are cached.

namespace {

// Output columns handled per pass: the four expanded source rows of a tile
// stay in the core's first-level cache however wide the picture is.
constexpr int kTile = 128;
// The widest vector used (16 floats); tables are padded to whole vectors.
constexpr int kMaxLanes = 16;
static_assert(kTile % kMaxLanes == 0);
// Output rows per strip (see resampleBand).
constexpr int kStripRows = 32;

template <int N> struct Vectors {
    typedef float Float __attribute__((vector_size(N * sizeof(float))));
    typedef int32_t Int __attribute__((vector_size(N * sizeof(int32_t))));
};

inline float cubed(float u) {
    return u > 0.0f ? u * u * u : 0.0f;
}

// For each output column: its first source column ix (before clamping), the
// byte offset of each of its four taps (clamped to the picture) and each
// tap's weight, stored tap by tap so that adjacent columns are adjacent in
// memory. Padded to whole vectors by repeating the last column with zero weights.
struct ColumnTaps {
    int stride = 0;
    std::vector<int> column;
    std::vector<int> offset;
    std::vector<float> weight;
    // Whether every run of 16 columns starting at a multiple of 16 reads at
    // most 32 adjacent source columns, so that its taps can be gathered with
    // one two-register permutation.
    bool narrowBlocks = true;
    // The most source columns the taps of one tile read.
    int widestTile = 0;
    // Per tile: whether the last tap's weight is exactly zero in every column.
    std::vector<bool> lastTapZero;
};

// The taps of output columns colStart … colStart + newWidth − 1 of a picture
// resampled to fullWidth columns.
ColumnTaps makeColumnTaps(int width, int fullWidth, int colStart, int newWidth, int channels) {
    ColumnTaps taps;
    taps.stride = (newWidth + kMaxLanes - 1) / kMaxLanes * kMaxLanes;
    taps.column.assign(static_cast<size_t>(taps.stride), 0);
    taps.offset.assign(static_cast<size_t>(taps.stride) * 4, 0);
    taps.weight.assign(static_cast<size_t>(taps.stride) * 4, 0.0f);
    const float sx = 1.0f / (static_cast<float>(fullWidth) / static_cast<float>(width));
    for (int j = 0; j < taps.stride; ++j) {
        const bool real = j < newWidth;
        const float x = static_cast<float>(colStart + (real ? j : newWidth - 1)) * sx;
        const int ix = static_cast<int>(x);
        const float dx = x - static_cast<float>(ix);
        taps.column[j] = ix;
        for (int n = -1; n <= 2; ++n) {
            const size_t at = static_cast<size_t>(n + 1) * taps.stride + j;
            taps.offset[at] = std::clamp(ix + n, 0, width - 1) * channels;
            taps.weight[at] = real ? bicubicKernel(dx - static_cast<float>(n)) : 0.0f;
        }
    }
    for (int j = 0; j < taps.stride; j += kMaxLanes)
        if (taps.column[j + kMaxLanes - 1] - taps.column[j] + 3 > 31)
            taps.narrowBlocks = false;
    for (int j = 0; j < newWidth; j += kTile) {
        const int last = std::min(j + kTile, newWidth) - 1;
        taps.widestTile = std::max(taps.widestTile, taps.column[last] - taps.column[j] + 4);
        const float* lastTap = taps.weight.data() + static_cast<size_t>(3) * taps.stride;
        taps.lastTapZero.push_back(
            std::all_of(lastTap + j, lastTap + last + 1, [](float w) { return w == 0.0f; }));
    }
    return taps;
}

// The float value of every byte, so that gathering taps is a plain load.
struct ByteToFloat {
    float value[256];
    constexpr ByteToFloat() : value() {
        for (int v = 0; v < 256; ++v)
            value[v] = static_cast<float>(v);
    }
};
constexpr ByteToFloat kByteToFloat;

// Gathers the four taps of every column of a tile from one source row and
// converts them to float: expanded[(tap * C + c) * kTile + column].
template <int C>
void expandRow(const uint8_t* sourceRow, const int* offset, int stride, int count,
               float* expanded) {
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

// The same result as expandRow when the tile's columns are narrow blocks:
// the source span of the tile is converted to planar floats once, and each
// block of 16 columns takes its taps from that span with a permutation.
// `segment` holds at least C × (span + 48) floats.
template <int C>
[[gnu::target("avx512f")]] void expandRowAvx512(const uint8_t* sourceRow, int width,
                                                const int* column, int count, float* segment,
                                                float* expanded) {
    const float* toFloat = kByteToFloat.value;
    const int first = column[0] - 1;
    const int span = column[count - 1] + 2 - first + 1;
    const int segmentStride = span + 48;
    for (int x = 0; x < segmentStride; ++x) {
        const uint8_t* pixel =
            sourceRow + static_cast<size_t>(std::clamp(first + x, 0, width - 1)) * C;
        for (int c = 0; c < C; ++c)
            segment[c * segmentStride + x] = toFloat[pixel[c]];
    }
    for (int jj = 0; jj < count; jj += 16) {
        const __m512i columns = _mm512_loadu_si512(column + jj);
        const __m512i relative = _mm512_sub_epi32(columns, _mm512_set1_epi32(column[jj]));
        const int base = column[jj] - 1 - first;
        for (int c = 0; c < C; ++c) {
            const float* from = segment + c * segmentStride + base;
            const __m512 low = _mm512_loadu_ps(from);
            const __m512 high = _mm512_loadu_ps(from + 16);
            for (int k = 0; k < 4; ++k) {
                const __m512i index = _mm512_add_epi32(relative, _mm512_set1_epi32(k));
                _mm512_storeu_ps(expanded + (k * C + c) * kTile + jj,
                                 _mm512_permutex2var_ps(low, index, high));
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

template <int N>
[[gnu::always_inline]] inline void loadVec(typename Vectors<N>::Float& v, const float* p) {
    std::memcpy(&v, p, sizeof v);
}

// Rows and Taps (3 or 4) leave out a last source row or column whose weight
// is exactly zero: adding a product of zero leaves a sum unchanged.
template <int C, int N, typename Store, int Rows, int Taps>
[[gnu::always_inline]] inline void resampleTileRow(const RowArgs& a) {
    using Float = typename Vectors<N>::Float;
    for (int jj = 0; jj < a.count; jj += N) {
        Float sum[C];
        for (int c = 0; c < C; ++c)
            sum[c] = Float{};
        for (int m = 0; m < Rows; ++m) {
            const float* row = a.rows[m] + jj;
            for (int k = 0; k < Taps; ++k) {
                Float w;
                loadVec<N>(w, a.colWeight + static_cast<size_t>(k) * a.stride + jj);
                w = a.rowWeight[m] * w;
                for (int c = 0; c < C; ++c) {
                    Float sample;
                    loadVec<N>(sample, row + (k * C + c) * kTile);
                    sum[c] = sum[c] + sample * w;
                }
            }
        }
        uint8_t* out = a.out + static_cast<size_t>(jj) * C;
        Store::template block<C>(sum, out, std::min(N, a.count - jj));
    }
}

// Truncates N sums per channel, keeps them within a byte and interleaves the
// channels again; writes `lanes` pixels.
template <int N> struct PlainStore {
    template <int C>
    [[gnu::always_inline]] static void block(const typename Vectors<N>::Float* sum, uint8_t* out,
                                             int lanes) {
        using Int = typename Vectors<N>::Int;
        int32_t samples[C][N];
        for (int c = 0; c < C; ++c) {
            Int truncated = __builtin_convertvector(sum[c], Int);
            truncated = truncated < 0 ? 0 : truncated;
            truncated = truncated > 255 ? 255 : truncated;
            std::memcpy(samples[c], &truncated, sizeof truncated);
        }
        for (int l = 0; l < lanes; ++l)
            for (int c = 0; c < C; ++c)
                out[l * C + c] = static_cast<uint8_t>(samples[c][l]);
    }
};

// Byte shuffles that interleave three 16-byte channel vectors into 48 bytes:
// output byte b takes channel b % 3 of pixel b / 3 (−1 picks zero).
struct Interleave3 {
    alignas(16) int8_t pick[3][3][16];
    constexpr Interleave3() : pick() {
        for (int part = 0; part < 3; ++part)
            for (int c = 0; c < 3; ++c)
                for (int b = 0; b < 16; ++b) {
                    const int at = part * 16 + b;
                    pick[part][c][b] = at % 3 == c ? static_cast<int8_t>(at / 3) : int8_t{-1};
                }
    }
};
constexpr Interleave3 kInterleave3;

// The same for 16 lanes with byte narrowing and shuffles.
struct Avx512Store {
    template <int C>
    [[gnu::target("avx512f,avx512bw")]] static void block(const Vectors<16>::Float* sum,
                                                          uint8_t* out, int lanes) {
        __m128i bytes[C];
        for (int c = 0; c < C; ++c) {
            __m512i v = _mm512_cvttps_epi32(reinterpret_cast<__m512>(sum[c]));
            v = _mm512_max_epi32(_mm512_min_epi32(v, _mm512_set1_epi32(255)),
                                 _mm512_setzero_si512());
            bytes[c] = _mm512_cvtepi32_epi8(v);
        }
        alignas(64) uint8_t packed[16 * C];
        if constexpr (C == 1) {
            _mm_store_si128(reinterpret_cast<__m128i*>(packed), bytes[0]);
        } else if constexpr (C == 4) {
            const __m128i rgLow = _mm_unpacklo_epi8(bytes[0], bytes[1]);
            const __m128i rgHigh = _mm_unpackhi_epi8(bytes[0], bytes[1]);
            const __m128i baLow = _mm_unpacklo_epi8(bytes[2], bytes[3]);
            const __m128i baHigh = _mm_unpackhi_epi8(bytes[2], bytes[3]);
            __m128i* to = reinterpret_cast<__m128i*>(packed);
            _mm_store_si128(to + 0, _mm_unpacklo_epi16(rgLow, baLow));
            _mm_store_si128(to + 1, _mm_unpackhi_epi16(rgLow, baLow));
            _mm_store_si128(to + 2, _mm_unpacklo_epi16(rgHigh, baHigh));
            _mm_store_si128(to + 3, _mm_unpackhi_epi16(rgHigh, baHigh));
        } else {
            static_assert(C == 3);
            __m128i* to = reinterpret_cast<__m128i*>(packed);
            for (int part = 0; part < 3; ++part) {
                const __m128i* pick = reinterpret_cast<const __m128i*>(kInterleave3.pick[part]);
                __m128i result = _mm_shuffle_epi8(bytes[0], _mm_load_si128(pick + 0));
                result = _mm_or_si128(result, _mm_shuffle_epi8(bytes[1], _mm_load_si128(pick + 1)));
                result = _mm_or_si128(result, _mm_shuffle_epi8(bytes[2], _mm_load_si128(pick + 2)));
                _mm_store_si128(to + part, result);
            }
        }
        std::memcpy(out, packed, static_cast<size_t>(lanes) * C);
    }
};

template <int C, int Rows, int Taps>
[[gnu::target("avx512f,avx512bw")]] void resampleTileRowAvx512(const RowArgs& a) {
    resampleTileRow<C, 16, Avx512Store, Rows, Taps>(a);
}

template <int C, int Rows, int Taps>
[[gnu::target("avx2")]] void resampleTileRowAvx2(const RowArgs& a) {
    resampleTileRow<C, 8, PlainStore<8>, Rows, Taps>(a);
}

template <int C, int Rows, int Taps> void resampleTileRowPlain(const RowArgs& a) {
    resampleTileRow<C, 8, PlainStore<8>, Rows, Taps>(a);
}

using TileRowFunction = void (*)(const RowArgs&);

// The kernels of one channel count and instruction set, by [rows − 3][taps − 3].
struct KernelSet {
    TileRowFunction byShape[2][2];
};

template <int C, int Rows, int Taps> struct Avx512Kernel {
    static constexpr TileRowFunction function = resampleTileRowAvx512<C, Rows, Taps>;
};
template <int C, int Rows, int Taps> struct Avx2Kernel {
    static constexpr TileRowFunction function = resampleTileRowAvx2<C, Rows, Taps>;
};
template <int C, int Rows, int Taps> struct PlainKernel {
    static constexpr TileRowFunction function = resampleTileRowPlain<C, Rows, Taps>;
};

template <int C, template <int, int, int> class Kernel> KernelSet kernelSet() {
    return {{{Kernel<C, 3, 3>::function, Kernel<C, 3, 4>::function},
             {Kernel<C, 4, 3>::function, Kernel<C, 4, 4>::function}}};
}

using Isa = ResampleIsa;

template <int C>
void resampleBand(const uint8_t* plane, int width, int height, int newWidth, float sy,
                  const ColumnTaps& taps, uint8_t* out, int rowStart, int firstRow, int lastRow,
                  Isa isa) {
    const KernelSet kernels = isa == Isa::Avx512 ? kernelSet<C, Avx512Kernel>()
                              : isa == Isa::Avx2 ? kernelSet<C, Avx2Kernel>()
                                                 : kernelSet<C, PlainKernel>();
    const bool permute = isa == Isa::Avx512 && taps.narrowBlocks;

    const size_t slotFloats = static_cast<size_t>(4) * C * kTile;
    // Zeroed once so that lanes past a narrow tile's end hold harmless numbers.
    std::vector<float> slots(slotFloats * 4, 0.0f);
    std::vector<float> segment(permute ? static_cast<size_t>(C) * (taps.widestTile + 48) : 0);
    const size_t sourceRowBytes = static_cast<size_t>(width) * C;

    // Strips of output rows, each swept across all tiles: the source rows of
    // a strip stay in cache while the tiles take their narrow slices of them.
    for (int stripStart = firstRow; stripStart < lastRow; stripStart += kStripRows) {
        const int stripEnd = std::min(lastRow, stripStart + kStripRows);
        for (int j0 = 0; j0 < newWidth; j0 += kTile) {
            const int count = std::min(kTile, newWidth - j0);
            // Expanded rows are cached by unclamped source row, slot = row mod 4:
            // the four rows a output row needs are consecutive, so never collide.
            int slotRow[4] = {INT_MIN, INT_MIN, INT_MIN, INT_MIN};
            const size_t firstByte = static_cast<size_t>(taps.offset[j0]);
            const size_t lastByte =
                static_cast<size_t>(
                    taps.offset[3 * static_cast<size_t>(taps.stride) + j0 + count - 1]) +
                C;
            RowArgs args{};
            args.colWeight = taps.weight.data() + j0;
            args.stride = taps.stride;
            args.count = count;
            const int tapsUsed = taps.lastTapZero[static_cast<size_t>(j0 / kTile)] ? 3 : 4;
            for (int i = stripStart; i < stripEnd; ++i) {
                const float y = static_cast<float>(i) * sy;
                const int iy = static_cast<int>(y);
                const float dy = y - static_cast<float>(iy);
                for (int m = -1; m <= 2; ++m)
                    args.rowWeight[m + 1] = bicubicKernel(static_cast<float>(m) - dy);
                const int rowsUsed = args.rowWeight[3] == 0.0f ? 3 : 4;
                for (int m = -1; m < rowsUsed - 1; ++m) {
                    const int r = iy + m;
                    const int slot = r & 3;
                    float* expanded = slots.data() + slotFloats * slot;
                    if (slotRow[slot] != r) {
                        const uint8_t* sourceRow =
                            plane + sourceRowBytes * std::clamp(r, 0, height - 1);
                        if (permute)
                            expandRowAvx512<C>(sourceRow, width, taps.column.data() + j0, count,
                                               segment.data(), expanded);
                        else
                            expandRow<C>(sourceRow, taps.offset.data() + j0, taps.stride, count,
                                         expanded);
                        slotRow[slot] = r;
                        // The next source row of this tile is wanted soon; its
                        // few cache lines are too far apart for the prefetcher.
                        const uint8_t* next =
                            plane + sourceRowBytes * std::clamp(r + 1, 0, height - 1);
                        for (size_t at = firstByte; at < lastByte; at += 64)
                            __builtin_prefetch(next + at);
                    }
                    args.rows[m + 1] = expanded;
                }
                args.out = out + (static_cast<size_t>(i - rowStart) * newWidth + j0) * C;
                kernels.byShape[rowsUsed - 3][tapsUsed - 3](args);
            }
        }
    }
}

} // namespace

float bicubicKernel(float t) {
    return (cubed(t + 2.0f) - 4.0f * cubed(t + 1.0f) + 6.0f * cubed(t) - 4.0f * cubed(t - 1.0f)) /
           6.0f;
}

ResampleIsa bestResampleIsa() {
    static const ResampleIsa best = [] {
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
            return ResampleIsa::Avx512;
        if (__builtin_cpu_supports("avx2"))
            return ResampleIsa::Avx2;
        return ResampleIsa::Plain;
    }();
    return best;
}

bool bicubicResample(const uint8_t* plane, int width, int height, int channels, int newHeight,
                     int newWidth, uint8_t* out) {
    return bicubicResample(plane, width, height, channels, newHeight, newWidth, out,
                           bestResampleIsa());
}

bool bicubicResample(const uint8_t* plane, int width, int height, int channels, int newHeight,
                     int newWidth, uint8_t* out, ResampleIsa isa) {
    return bicubicResampleWindow(plane, width, height, channels, newHeight, newWidth,
                                 ResampleWindow{0, 0, newWidth, newHeight}, out, isa);
}

bool bicubicResampleWindow(const uint8_t* plane, int width, int height, int channels, int newHeight,
                           int newWidth, ResampleWindow window, uint8_t* out) {
    return bicubicResampleWindow(plane, width, height, channels, newHeight, newWidth, window, out,
                                 bestResampleIsa());
}

bool bicubicResampleWindow(const uint8_t* plane, int width, int height, int channels, int newHeight,
                           int newWidth, ResampleWindow window, uint8_t* out, ResampleIsa isa) {
    // Never more than the processor has.
    isa = std::min(isa, bestResampleIsa());
    if (width <= 0 || height <= 0 || newWidth <= 0 || newHeight <= 0 || window.width <= 0 ||
        window.height <= 0)
        return true;
    if (window.x < 0 || window.y < 0 || window.x > newWidth - window.width ||
        window.y > newHeight - window.height)
        return false;
    // The tables and per-thread buffers are small next to the result, but a
    // failure to get them must not escape as an exception (least of all from
    // a worker thread).
    ColumnTaps taps;
    try {
        taps = makeColumnTaps(width, newWidth, window.x, window.width, channels);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const float sy = 1.0f / (static_cast<float>(newHeight) / static_cast<float>(height));
    const uint64_t work = static_cast<uint64_t>(window.width) * channels * 16;
    const int rowStart = window.y;
    const int outWidth = window.width;
    std::atomic<bool> failed{false};
    parallelRows(window.height, work, [&](int first, int last) {
        first += rowStart;
        last += rowStart;
        try {
            switch (channels) {
            case 1:
                resampleBand<1>(plane, width, height, outWidth, sy, taps, out, rowStart, first,
                                last, isa);
                break;
            case 3:
                resampleBand<3>(plane, width, height, outWidth, sy, taps, out, rowStart, first,
                                last, isa);
                break;
            case 4:
                resampleBand<4>(plane, width, height, outWidth, sy, taps, out, rowStart, first,
                                last, isa);
                break;
            default:
                break;
            }
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    });
    return !failed;
}
