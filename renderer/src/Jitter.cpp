/*
 * Supplies fixed sub-pixel offset tables, every offset inside the unit pixel, which fill copies
 * into a JitterTables. Also maps a render quality to a number of passes per tile.
 */
#include "Jitter.h"

#include <algorithm>
#include <iterator>

namespace render {
namespace {

constexpr JitterPoint k2[] = {{0.25, 0.75}, {0.75, 0.25}};
constexpr JitterPoint k3[] = {{0.50339, 0.83179}, {0.7806, 0.25044}, {0.22618, 0.41315}};
constexpr JitterPoint k4[] = {{0.375, 0.25}, {0.125, 0.75}, {0.875, 0.25}, {0.625, 0.75}};
constexpr JitterPoint k5[] = {{0.5, 0.5}, {0.3, 0.1}, {0.7, 0.9}, {0.9, 0.3}, {0.1, 0.7}};
constexpr JitterPoint k6[] = {{0.4646, 0.4646}, {0.1313, 0.7979}, {0.5353, 0.8686},
                              {0.8686, 0.5353}, {0.7979, 0.1313}, {0.202, 0.202}};
constexpr JitterPoint k8[] = {{0.5625, 0.4375}, {0.0625, 0.9375}, {0.3125, 0.6875},
                              {0.6875, 0.8125}, {0.8125, 0.1875}, {0.9375, 0.5625},
                              {0.4375, 0.0625}, {0.1875, 0.3125}};
constexpr JitterPoint k16[] = {{0.375, 0.4375}, {0.625, 0.0625}, {0.875, 0.1875}, {0.125, 0.0625},
                               {0.375, 0.6875}, {0.875, 0.4375}, {0.625, 0.5625}, {0.375, 0.9375},
                               {0.625, 0.3125}, {0.125, 0.5625}, {0.125, 0.8125}, {0.375, 0.1875},
                               {0.875, 0.9375}, {0.875, 0.6875}, {0.125, 0.3125}, {0.625, 0.8125}};

} // namespace

// Must run before any table is read: the member arrays have no initialisers of their own.
void JitterTables::fill() {
    std::copy(std::begin(k2), std::end(k2), j2);
    std::copy(std::begin(k3), std::end(k3), j3);
    std::copy(std::begin(k4), std::end(k4), j4);
    std::copy(std::begin(k5), std::end(k5), j5);
    std::copy(std::begin(k6), std::end(k6), j6);
    std::copy(std::begin(k8), std::end(k8), j8);
    std::copy(std::begin(k16), std::end(k16), j16);
    // The 32-sample table is the 16-sample one twice over, so 32 samples visit each of those
    // offsets two times.
    std::copy(std::begin(k16), std::end(k16), j32);
    std::copy(std::begin(k16), std::end(k16), j32 + 16);
}

// The spans view this object's arrays and stay valid only while it lives. Counts with no table,
// such as 1 or 7, give an empty span.
std::span<const JitterPoint> JitterTables::forSamples(int samples) const {
    switch (samples) {
    case 2:
        return j2;
    case 3:
        return j3;
    case 4:
        return j4;
    case 5:
        return j5;
    case 6:
        return j6;
    case 8:
        return j8;
    case 16:
        return j16;
    case 32:
        return j32;
    default:
        return {};
    }
}

int passesForQuality(int quality) {
    // QUALITY_2..QUALITY_6 are 2..6 passes; QUALITY_8 (value 7) is eight.
    if (quality >= 2 && quality <= 6)
        return quality;
    if (quality == 7)
        return 8;
    // Any other value, including 0, 1, negatives and 8 itself, gives one pass.
    return 1;
}

} // namespace render
