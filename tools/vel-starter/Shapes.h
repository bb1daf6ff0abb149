#pragma once

#include <cmath>
#include <functional>
#include <vector>

// Small procedural meshes for the starter content: z up, inches.
namespace starter {

struct V3 {
    double x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator*(V3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline double dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline V3 normalized(V3 a) {
    const double l = std::sqrt(dot(a, a));
    return l > 0 ? a * (1.0 / l) : V3{0, 0, 1};
}

// Surface colour (linear 0..1 RGB) at a point with a normal.
using Paint = std::function<V3(const V3& point, const V3& normal)>;

inline Paint flat(double r, double g, double b) {
    return [=](const V3&, const V3&) { return V3{r, g, b}; };
}

struct Triangle {
    V3 p[3];
    double u[3] = {0, 0, 0};
    double v[3] = {0, 0, 0};
    int material = 0;
    // Normals of a smooth surface at the corners; zero: the face is flat.
    V3 n[3] = {};
};

class Mesh {
public:
    std::vector<Triangle> triangles;

    // An axis-aligned box (UVs 0..1 on every face).
    void box(V3 centre, V3 size, int material);
    // A cylinder from a to b (closed ends), segments around.
    void cylinder(V3 a, V3 b, double radiusA, double radiusB, int segments, int material);
    // An ellipsoid with the given radii, rings x segments.
    void ellipsoid(V3 centre, V3 radii, int rings, int segments, int material);
    // A capsule-like limb: cylinder with ball ends.
    void limb(V3 a, V3 b, double radius, int material);

    void quad(V3 a, V3 b, V3 c, V3 d, int material);
};

} // namespace starter
