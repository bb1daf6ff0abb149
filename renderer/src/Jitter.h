#pragma once

#include <span>

namespace render {

// A sub-pixel sample offset in pixel units.
struct JitterPoint {
    double x;
    double y;
};

// The jitter tables of 2, 3, 4, 5, 6, 8, 16 and 32 samples.
struct JitterTables {
    JitterPoint j2[2];
    JitterPoint j3[3];
    JitterPoint j4[4];
    JitterPoint j5[5];
    JitterPoint j6[6];
    JitterPoint j8[8];
    JitterPoint j16[16];
    JitterPoint j32[32];

    void fill();
    // The table used for a sample count; empty for counts that have none.
    std::span<const JitterPoint> forSamples(int samples) const;
};

// Passes per tile for a render quality: 1 for the final single pass (and
// previews), 2..6 and 8 for the jittered qualities.
int passesForQuality(int quality);

} // namespace render
