/*
 * Turns stored view settings into camera quantities: a light position from a 2D shadow direction,
 * the camera position in an item's frame, the near-plane frustum, and the bounds, centre and
 * longest extent of raw vertex triples. Each function is pure and takes plain numbers or an array
 * of count x, y, z triples, so none depends on call order or shared state.
 */
#include "ViewMath.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace render {

// The offset (da, -db) gives the light's compass angle, and its length gives the tilt from
// straight up at 90 degrees per unit length. Example: da = 0, db = -1, rotationY = 0 gives azimuth
// 0, tilt 90 degrees and p = 0, so d is about (0, 0, 1) and the light sits at (0, ~0, 1000, 1). A
// zero offset puts it straight above, at (0, 1000, 0, 1).
LightPosition lightFromShadowDirection(double da, double db, double rotationY) {
    const float a = float(da);
    const float g = -float(db);
    const float length = std::sqrt(a * a + g * g);
    float azimuth = 0.0f;
    // A zero offset would divide by zero inside acos, so its azimuth stays 0.
    if (!(a == 0.0f && g == 0.0f)) {
        azimuth = float(std::acos(g / length) * 57.29577951308);
        // acos only covers 0 to 180 degrees, so a negative a mirrors the angle into the other half
        // of the circle.
        if (a < 0.0f || (a == 0.0f && g < 0.0f))
            azimuth = 360.0f - azimuth;
    }
    const float tilt = float(length * 90.0f * 0.0174532925199433);
    const float p = float((azimuth - rotationY) * -0.0174532925199433);
    const float d[3] = {-std::sin(tilt) * std::sin(p), std::cos(tilt),
                        std::sin(tilt) * std::cos(p)};
    return LightPosition{
        {float(kVeryHigh * d[0]), float(kVeryHigh * d[1]), float(kVeryHigh * d[2]), 1.0f}};
}

// With all rotations, translations and the centre at zero, a = 1, b = 0, q = 1e-8 and phi = alpha
// = beta = 0. That gives e1 = 1 and e2 = 0, so the result is (0, 0, -1).
Vec3 itemLocalViewVector(double rotX, double rotY, double rotZ, double tx, double ty, double tz,
                         const Vec3& c) {
    // Not quite -pi/180: stored views were chosen with this factor.
    constexpr double k = -0.0174532925199;
    const double a = 1.0 - (ty + c.z);
    const double b = -(tz - c.y);
    // A tz of zero is replaced by a tiny value, so tx / q stays finite and atan gives a steep
    // angle instead of dividing by zero.
    const double q = tz == 0.0 ? 1e-8 : tz;
    const double phi = std::atan(tx / q) + rotY * k;
    const double alpha = rotX * k;
    const double beta = rotZ * k;
    const double e1 = std::cos(alpha) * a - std::sin(alpha) * b;
    const double e2 = std::cos(alpha) * b + std::sin(alpha) * a;
    const double f = -(std::sin(phi) * e2);
    Vec3 out{std::cos(beta) * f - std::sin(beta) * e1, e2 * std::cos(phi),
             -(std::cos(beta) * e1 + std::sin(beta) * f)};
    // Each component that came out NaN is reported as 0, so callers never receive NaN.
    if (std::isnan(out.x))
        out.x = 0.0;
    if (std::isnan(out.y))
        out.y = 0.0;
    if (std::isnan(out.z))
        out.z = 0.0;
    return out;
}

// Example: fovDegrees 90, zNear 1 and aspect 2 give top = tan(45 degrees) = 1 and right = 2, so
// the result is {-2, 2, -1, 1}. The frustum is symmetric about the view axis.
Frustum frustumFor(double fovDegrees, double zNear, double aspect) {
    // Half of a degrees-to-radians factor, as the stored pictures were made with.
    const double top = std::tan(fovDegrees * 0.008726646250000001) * zNear;
    const double right = aspect * top;
    return Frustum{-right, right, -top, top};
}

bool isRotationOrder(const char* order) {
    if (!order)
        return false;
    // strcmp needs an exact match, so upper case, prefixes such as "xy" and longer strings such as
    // "xyzx" are refused.
    for (const char* known : {"xyz", "xzy", "yxz", "yzx", "zxy", "zyx"})
        if (std::strcmp(order, known) == 0)
            return true;
    return false;
}

// The checks run in order and the first that fails decides the code. maxDepth 1.2 gives 6 whatever
// minDepth is, minDepth 0.3 with maxDepth 0.9 gives 4, and 0 means the range passed.
int depthRangeTest(double minDepth, double maxDepth) {
    if (maxDepth > 1.0)
        return 6;
    if (maxDepth < 0.8)
        return 5;
    if (minDepth > 0.2)
        return 4;
    return 0;
}

int roundWindowCoordinate(double value) {
    // int() truncates toward zero, and only a fractional part strictly above 0.5 rounds up. So 2.6
    // gives 3, 2.5 gives 2, and a negative value such as -2.6 gives -2.
    int rounded = int(value);
    if (value - rounded > 0.5)
        ++rounded;
    return rounded;
}

bool boundingBoxOf(const double* v, int count, BoundingBox& box) {
    if (!v || count <= 0)
        return false;
    // Seeding from the first vertex keeps the range exact; the loop then visits that vertex again,
    // which changes nothing.
    double lo[3] = {-v[0], v[2], v[1]};
    double hi[3] = {lo[0], lo[1], lo[2]};
    for (int i = 0; i < count; ++i) {
        // Each raw (x, y, z) becomes (-x, z, y).
        const double p[3] = {-v[3 * i], v[3 * i + 2], v[3 * i + 1]};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::fmin(lo[k], p[k]);
            hi[k] = std::fmax(hi[k], p[k]);
        }
    }
    // Corners 0 to 3 lie on the low x face and corners 4 to 7 on the high x face, each going round
    // its face in the same order. memcpy fills four rows of three doubles at a time.
    for (int side = 0; side < 2; ++side) {
        const double x = side == 0 ? lo[0] : hi[0];
        const double corners[4][3] = {
            {x, lo[1], lo[2]}, {x, lo[1], hi[2]}, {x, hi[1], hi[2]}, {x, hi[1], lo[2]}};
        std::memcpy(box.corners[side * 4], corners, sizeof corners);
    }
    // Example: raw vertices (0, 0, 0) and (1, 2, 2) map to (0, 0, 0) and (-1, 2, 2). That gives
    // extents 1, 2 and 2, and a diagonal of 3.
    const double dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    box.diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
    return true;
}

// Unlike boundingBoxOf, this works on the raw axes without remapping, and no vertices give (0, 0,
// 0). Example: (0, 0, 0) and (4, 2, -2) give (2, 1, -1).
Vec3 centreOfVolume(const double* v, int count) {
    if (!v || count <= 0)
        return {};
    double lo[3] = {v[0], v[1], v[2]};
    double hi[3] = {v[0], v[1], v[2]};
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::fmin(lo[k], v[3 * i + k]);
            hi[k] = std::fmax(hi[k], v[3 * i + k]);
        }
    return Vec3{(lo[0] + hi[0]) / 2.0, (lo[1] + hi[1]) / 2.0, (lo[2] + hi[2]) / 2.0};
}

double meshMaxLength(const double* v, int count, int& axis) {
    // Any vertex coordinate inside these sentinel bounds replaces them.
    double lo[3] = {99999.0, 99999.0, 99999.0};
    double hi[3] = {-99999.0, -99999.0, -99999.0};
    for (int i = 0; v && i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            if (v[3 * i + k] < lo[k])
                lo[k] = v[3 * i + k];
            if (v[3 * i + k] > hi[k])
                hi[k] = v[3 * i + k];
        }
    double extent[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    // With vertices present, every real extent is at least 0, so -9999 keeps the excluded axis
    // from winning. An axis outside 0 to 2 excludes nothing.
    if (axis >= 0 && axis <= 2)
        extent[axis] = -9999.0;
    // Strict comparisons keep the lower axis on a tie. Example: extents (3, 5, 5) with axis 1 on
    // entry turn extent 1 into -9999, axis 2 then beats axis 0, and the call returns 5 with axis
    // set to 2.
    int best = 0;
    if (extent[1] > extent[best])
        best = 1;
    if (extent[2] > extent[best])
        best = 2;
    axis = best;
    return extent[best];
}

} // namespace render
