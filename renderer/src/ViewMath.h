#pragma once

// The camera arithmetic of the renderer as plain functions, so that it can be
// checked without GL or content.
namespace render {

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct LightPosition {
    float v[4];
};

struct Frustum {
    double left;
    double right;
    double bottom;
    double top;
};

// Where a unit light direction is put as a light position.
inline constexpr int kVeryHigh = 1000;

// Light position (VERY_HIGH x unit direction, w = 1) from the shadow direction
// (a, b) and the item's y rotation in degrees. Single precision throughout, as
// stored scenes were lit with it.
LightPosition lightFromShadowDirection(double a, double b, double rotationY);

// The camera position in the item's own frame, from the item's rotations
// (degrees), its translation and its centre of volume (content coordinates).
Vec3 itemLocalViewVector(double rotX, double rotY, double rotZ, double tx, double ty, double tz,
                         const Vec3& centre);

// The near-plane frustum for a vertical field of view in degrees.
Frustum frustumFor(double fovDegrees, double zNear, double aspect);

// "xyz", "xzy", "yxz", "yzx", "zxy" or "zyx", compared in full.
bool isRotationOrder(const char* order);

// VIEW_TEST_ERROR for the window-depth range of an item.
int depthRangeTest(double minDepth, double maxDepth);

// A window coordinate rounded as the drawn extent records it.
int roundWindowCoordinate(double value);

// The eight corners of the bounding box of raw content vertices (x, y, z
// triples) in drawing coordinates (-x, z, y), and its diagonal.
struct BoundingBox {
    double corners[8][3];
    double diagonal;
};
// False (box untouched) when there are no vertices.
bool boundingBoxOf(const double* vertices, int vertexCount, BoundingBox& box);

// The middle of each raw axis's range.
Vec3 centreOfVolume(const double* vertices, int vertexCount);

// The largest extent of the raw vertices along x, y, z; the axis named by
// `axis` on entry does not count. Writes the winning axis to `axis`.
double meshMaxLength(const double* vertices, int vertexCount, int& axis);

} // namespace render
