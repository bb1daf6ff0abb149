/*
 * Builds primitive solids as triangle lists appended to Mesh::triangles, so one Mesh collects many
 * parts and nothing clears it. Each triangle carries corner u and v in 0..1, its material index
 * and, on curved sides, corner normals. Flat faces leave the normals zero, so render falls back to
 * the face normal. Corners are ordered so the winding normal points outwards.
 */
#include "Shapes.h"

#include <numbers>

namespace starter {

// Splits along the a–c diagonal into abc and acd, mapping a, b, c and d to UV (0,1), (1,1), (1,0)
// and (0,0). The corners must run anticlockwise as seen from outside.
void Mesh::quad(V3 a, V3 b, V3 c, V3 d, int material) {
    Triangle t1{{a, b, c}, {0, 1, 1}, {1, 1, 0}, material, {}};
    Triangle t2{{a, c, d}, {0, 1, 0}, {1, 0, 0}, material, {}};
    triangles.push_back(t1);
    triangles.push_back(t2);
}

void Mesh::box(V3 c, V3 s, int material) {
    // c is the centre and s the full size: centre (0,0,5) with size (2,2,10) spans z 0 to 10.
    const double x0 = c.x - s.x / 2, x1 = c.x + s.x / 2, y0 = c.y - s.y / 2, y1 = c.y + s.y / 2;
    const double z0 = c.z - s.z / 2, z1 = c.z + s.z / 2;
    quad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, material); // front (-y)
    quad({x1, y1, z0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, material); // back
    quad({x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, material); // right
    quad({x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, material); // left
    quad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, material); // top
    quad({x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {x0, y0, z0}, material); // bottom
}

void Mesh::cylinder(V3 a, V3 b, double ra, double rb, int segments, int material) {
    const V3 axis = normalized(b - a);
    // A helper far from parallel to the axis keeps the cross product from vanishing, so e1 and e2
    // are unit vectors across the axis.
    const V3 helper = std::abs(axis.z) < 0.9 ? V3{0, 0, 1} : V3{1, 0, 0};
    const V3 e1 = normalized(cross(axis, helper)), e2 = cross(axis, e1);
    for (int i = 0; i < segments; ++i) {
        const double t0 = 2 * std::numbers::pi * i / segments,
                     t1 = 2 * std::numbers::pi * (i + 1) / segments;
        const V3 d0 = e1 * std::cos(t0) + e2 * std::sin(t0),
                 d1 = e1 * std::cos(t1) + e2 * std::sin(t1);
        // u runs 0..1 around the axis; with 12 segments each step is 30 degrees and 1/12 in u.
        const double u0 = double(i) / segments, u1 = double(i + 1) / segments;
        // Two side triangles per segment, with radial corner normals; v is 1 at a and 0 at b.
        triangles.push_back({{a + d0 * ra, a + d1 * ra, b + d1 * rb},
                             {u0, u1, u1},
                             {1, 1, 0},
                             material,
                             {d0, d1, d1}});
        triangles.push_back({{a + d0 * ra, b + d1 * rb, b + d0 * rb},
                             {u0, u1, u0},
                             {1, 0, 0},
                             material,
                             {d0, d1, d0}});
        // One flat fan triangle on each cap. The two caps wind oppositely, so each faces away from
        // the other end. A call adds 4 * segments triangles.
        triangles.push_back(
            {{a, a + d1 * ra, a + d0 * ra}, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, material, {}});
        triangles.push_back(
            {{b, b + d0 * rb, b + d1 * rb}, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, material, {}});
    }
}

void Mesh::ellipsoid(V3 c, V3 r, int rings, int segments, int material) {
    auto at = [&](int ring, int seg) {
        // phi runs from 0 at the +z pole to pi at the -z pole, and theta runs around the axis.
        const double phi = std::numbers::pi * ring / rings,
                     theta = 2 * std::numbers::pi * seg / segments;
        return V3{c.x + r.x * std::sin(phi) * std::cos(theta),
                  c.y + r.y * std::sin(phi) * std::sin(theta), c.z + r.z * std::cos(phi)};
    };
    // The gradient of the ellipsoid's equation: the surface normal.
    auto normal = [&](int ring, int seg) {
        const V3 p = at(ring, seg) - c;
        // For a sphere this is the radial direction; for r = (2,1,1), the point (2,0,0) gives
        // (0.5,0,0), which normalizes to (1,0,0).
        return normalized(V3{p.x / (r.x * r.x), p.y / (r.y * r.y), p.z / (r.z * r.z)});
    };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const double u0 = double(j) / segments, u1 = double(j + 1) / segments;
            const double v0 = double(i) / rings, v1 = double(i + 1) / rings;
            // In the first and last rings, one triangle of each pair has both pole corners at a
            // single point, so it has zero area and render skips it.
            triangles.push_back({{at(i, j), at(i + 1, j), at(i + 1, j + 1)},
                                 {u0, u0, u1},
                                 {v0, v1, v1},
                                 material,
                                 {normal(i, j), normal(i + 1, j), normal(i + 1, j + 1)}});
            triangles.push_back({{at(i, j), at(i + 1, j + 1), at(i, j + 1)},
                                 {u0, u1, u1},
                                 {v0, v1, v0},
                                 material,
                                 {normal(i, j), normal(i + 1, j + 1), normal(i, j + 1)}});
        }
}

void Mesh::limb(V3 a, V3 b, double radius, int material) {
    // 12 segments around and 6 rings give 48 + 2 * 144 = 336 triangles; the balls reach into the
    // cylinder, where the depth test hides them.
    cylinder(a, b, radius, radius, 12, material);
    ellipsoid(a, {radius, radius, radius}, 6, 12, material);
    ellipsoid(b, {radius, radius, radius}, 6, 12, material);
}

} // namespace starter
