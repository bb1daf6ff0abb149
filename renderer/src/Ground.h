#pragma once

namespace render {

// The ground square drop shadows fall on, in drawing coordinates (y up),
// always handed to the shadow drawers in the order A, B, C, D.
inline constexpr double kGroundA[3] = {-5000.0, 0.0, -5000.0};
inline constexpr double kGroundB[3] = {-5000.0, 0.0, 5000.0};
inline constexpr double kGroundC[3] = {5000.0, 0.0, -5000.0};
inline constexpr double kGroundD[3] = {5000.0, 0.0, 5000.0};

} // namespace render
