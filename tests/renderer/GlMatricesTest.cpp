/*
 * Checks the perspective and look-at builders against hand-worked matrices. The matrices are
 * treated as column-major arrays of 16, with the translation in elements 12 to 14.
 */
#include "GlMatrices.h"

#include <gtest/gtest.h>

#include <array>

using render::Matrix4;

namespace {

// Applies m to the point (x, y, z, 1) and drops the w result. This is enough for lookAt, which has
// no projective row.
std::array<double, 3> transform(const Matrix4& m, double x, double y, double z) {
    return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
            m[2] * x + m[6] * y + m[10] * z + m[14]};
}

} // namespace

TEST(GlMatrices, PerspectiveFollowsThePublishedDefinition) {
    // With fov 90 and aspect 2: f = 1, so m[0] = 0.5. With near 1 and far 3: (3 + 1) / (1 - 3) =
    // -2, and 2 * 3 * 1 / (1 - 3) = -3.
    const Matrix4 m = render::perspectiveMatrix(90.0, 2.0, 1.0, 3.0);
    const Matrix4 expected = {0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0};
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], expected[i], 1e-12) << i;
}

TEST(GlMatrices, DegeneratePerspectiveChangesNothing) {
    const Matrix4 identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Zero aspect, near equal to far, and zero field of view each give back the identity.
    EXPECT_EQ(render::perspectiveMatrix(35.0, 0.0, 1.0, 3.0), identity);
    EXPECT_EQ(render::perspectiveMatrix(35.0, 1.0, 2.0, 2.0), identity);
    EXPECT_EQ(render::perspectiveMatrix(0.0, 1.0, 1.0, 3.0), identity);
}

TEST(GlMatrices, LookAtPutsTheTargetStraightAheadOfTheEye) {
    // Eye on the +x axis looking at the origin, y up.
    const Matrix4 m = render::lookAtMatrix(10, 0, 0, 0, 0, 0, 0, 1, 0);
    const auto target = transform(m, 0, 0, 0);
    EXPECT_NEAR(target[0], 0, 1e-12);
    EXPECT_NEAR(target[1], 0, 1e-12);
    EXPECT_NEAR(target[2], -10, 1e-12);
    const auto right = transform(m, 0, 0, -1); // seen from +x, -z is to the right
    EXPECT_NEAR(right[0], 1, 1e-12);
    const auto up = transform(m, 0, 1, 0);
    EXPECT_NEAR(up[1], 1, 1e-12);
    const auto eye = transform(m, 10, 0, 0);
    // The eye itself maps to the origin of view space.
    EXPECT_NEAR(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2], 0, 1e-20);
}
