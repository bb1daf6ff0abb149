/*
 * Tests render::Mesh normal calculation on hand-built triangles: unit length, winding direction,
 * averaging over shared vertices, finite results on bad input, and deep copies.
 */
#include "Mesh.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

using render::Mesh;

namespace {

// setCounts and initialize must come before the vertex and face arrays are written. Normals are
// left for each test to compute.
Mesh makeMesh(std::initializer_list<std::array<double, 3>> positions,
              std::initializer_list<std::array<int, 3>> faces) {
    Mesh mesh;
    mesh.setCounts(int(faces.size()), int(positions.size()));
    EXPECT_TRUE(mesh.initialize());
    int i = 0;
    for (const auto& p : positions) {
        for (int k = 0; k < 3; ++k)
            mesh.getVertices()[i].position[k] = p[size_t(k)];
        ++i;
    }
    i = 0;
    for (const auto& f : faces) {
        for (int k = 0; k < 3; ++k)
            mesh.getFaces()[i].v[k] = f[size_t(k)];
        ++i;
    }
    return mesh;
}

void expectVector(const double* got, double x, double y, double z) {
    EXPECT_NEAR(got[0], x, 1e-12);
    EXPECT_NEAR(got[1], y, 1e-12);
    EXPECT_NEAR(got[2], z, 1e-12);
}

} // namespace

TEST(Mesh, SingleTriangleHasUnitNormalOnFaceAndVertices) {
    // (2, 0, 0) x (0, 3, 0) = (0, 0, 6), normalised to (0, 0, 1).
    Mesh mesh = makeMesh({{0, 0, 0}, {2, 0, 0}, {0, 3, 0}}, {{0, 1, 2}});
    mesh.calculateVertexNormals();
    expectVector(mesh.getFaces()[0].normal, 0, 0, 1);
    for (int v = 0; v < 3; ++v)
        expectVector(mesh.getVertices()[v].normal, 0, 0, 1);
}

TEST(Mesh, WindingDecidesTheNormalsDirection) {
    // Swapping the last two indices reverses the winding, so the cross product points along -z.
    Mesh mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 2, 1}});
    mesh.calculateFaceNormals();
    expectVector(mesh.getFaces()[0].normal, 0, 0, -1);
}

TEST(Mesh, SharedVertexGetsTheMeanOfItsFaces) {
    // Face 0 lies in z = 0 (normal +z), face 1 in y = 0 facing +y; vertices 0 and 1 are shared.
    Mesh mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {{0, 1, 2}, {0, 1, 3}});
    mesh.calculateVertexNormals();
    expectVector(mesh.getFaces()[1].normal, 0, 1, 0);
    const double h = std::sqrt(0.5);
    expectVector(mesh.getVertices()[0].normal, 0, h, h);
    expectVector(mesh.getVertices()[1].normal, 0, h, h);
    expectVector(mesh.getVertices()[2].normal, 0, 0, 1);
    expectVector(mesh.getVertices()[3].normal, 0, 1, 0);
}

TEST(Mesh, DegenerateFacesAndUnusedVerticesStayFinite) {
    // Face 0's points lie on one line and so have no area, face 1 names an index past the vertex
    // count, and vertex 3 belongs to no face. All normals must still be finite.
    Mesh mesh = makeMesh({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {5, 5, 5}}, {{0, 1, 2}, {0, 1, 7}});
    mesh.calculateVertexNormals();
    for (int v = 0; v < 4; ++v)
        for (double c : mesh.getVertices()[v].normal)
            EXPECT_TRUE(std::isfinite(c));
}

TEST(Mesh, CopiesOwnTheirArrays) {
    auto original =
        std::make_unique<Mesh>(makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    Mesh copy(*original);
    Mesh assigned;
    assigned = *original;
    EXPECT_NE(copy.getVertices(), original->getVertices());
    EXPECT_NE(assigned.getFaces(), original->getFaces());
    // Changing and then freeing the original must leave both copies' own data unchanged, and the
    // assigned copy still computes its normal from that data.
    original->getVertices()[1].position[0] = 5.0;
    original.reset(); // freeing the original must leave the copies intact
    EXPECT_EQ(copy.getVertices()[1].position[0], 1.0);
    assigned.calculateFaceNormals();
    expectVector(assigned.getFaces()[0].normal, 0, 0, 1);
}
