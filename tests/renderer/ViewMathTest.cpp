/*
 * Checks the free view-geometry functions with plain numbers, needing no renderer or GL. The light
 * and view-vector suites are parameterised, and each case type has a PrintTo so failures name the
 * case instead of dumping bytes. The other tests loop over small case tables and stream their
 * inputs on failure. The expected values are traced by hand from drawing coordinates, stored
 * degree factors and rounding rules.
 */
#include "ViewMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace render;

namespace {

// a and b give the shadow direction, rotationY is the item's turn, and x, y, z are the expected
// light position.
struct LightCase {
    double a, b, rotationY;
    double x, y, z;
};

// googletest finds this PrintTo by argument-dependent lookup, because it sits in the same
// namespace as LightCase.
void PrintTo(const LightCase& c, std::ostream* os) {
    *os << "a " << c.a << ", b " << c.b << ", turned " << c.rotationY;
}

class LightDirection : public testing::TestWithParam<LightCase> {};

struct ViewCase {
    const char* what;
    double rotX, rotY, rotZ, tx, ty, tz;
    Vec3 centre;
    Vec3 expected;
};

void PrintTo(const ViewCase& c, std::ostream* os) {
    *os << c.what;
}

class ViewVector : public testing::TestWithParam<ViewCase> {};

} // namespace

// The position must be 1000 times the unit light direction, within 0.1, with w set to 1.
TEST_P(LightDirection, IsVeryHighTimesTheUnitDirection) {
    const LightCase& c = GetParam();
    const LightPosition light = lightFromShadowDirection(c.a, c.b, c.rotationY);
    EXPECT_NEAR(light.v[0], c.x, 0.1);
    EXPECT_NEAR(light.v[1], c.y, 0.1);
    EXPECT_NEAR(light.v[2], c.z, 0.1);
    EXPECT_EQ(light.v[3], 1.0f);
}

// In the last case, a tilt of 45 degrees gives 1000 × √2 / 2 ≈ 707.107 on both x and y.
INSTANTIATE_TEST_SUITE_P(
    ShadowDirections, LightDirection,
    testing::Values(LightCase{0, 0, 0, 0, 1000, 0},   // straight overhead
                    LightCase{0, 0, 75, 0, 1000, 0},  // the turn does not move an overhead light
                    LightCase{1, 0, 0, 1000, 0, 0},   // azimuth 90, tilt 90
                    LightCase{-1, 0, 0, -1000, 0, 0}, // a < 0: azimuth 270
                    LightCase{0, 1, 0, 0, 0, -1000},  // a = 0, g < 0: azimuth 180
                    LightCase{0, -1, 0, 0, 0, 1000},  // azimuth 0
                    LightCase{1, 0, 90, 0, 0, 1000},  // the item's turn is taken off the azimuth
                    LightCase{0.5, 0, 0, 707.107, 707.107, 0})); // tilt 45

TEST_P(ViewVector, IsTheCameraInTheItemsFrame) {
    const ViewCase& c = GetParam();
    const Vec3 v = itemLocalViewVector(c.rotX, c.rotY, c.rotZ, c.tx, c.ty, c.tz, c.centre);
    EXPECT_NEAR(v.x, c.expected.x, 1e-6) << c.what;
    EXPECT_NEAR(v.y, c.expected.y, 1e-6) << c.what;
    EXPECT_NEAR(v.z, c.expected.z, 1e-6) << c.what;
}

// With no rotation and no centre, tz 5 gives (0, -5, -1). A NaN rotation must give the zero vector
// instead of spreading NaN.
INSTANTIATE_TEST_SUITE_P(
    Placements, ViewVector,
    testing::Values(ViewCase{"straight ahead", 0, 0, 0, 0, 0, 5, {}, {0, -5, -1}},
                    ViewCase{"centre of volume", 0, 0, 0, 0, 1, 5, {0, 2, 3}, {0, -3, 3}},
                    ViewCase{"turned 90 about y", 0, 90, 0, 0, 0, 5, {}, {-5, 0, -1}},
                    ViewCase{"tilted 90 about x", 90, 0, 0, 0, 0, 5, {}, {0, -1, 5}},
                    ViewCase{"turned 90 about z", 0, 0, 90, 0, 0, 5, {}, {1, -5, 0}},
                    // translation z of 0 divides by 1e-8 instead, so 0 / 0 never happens
                    ViewCase{"zero depth", 0, 0, 0, 0, 0, 0, {0, 2, 0}, {0, 2, -1}},
                    ViewCase{"zero depth, side offset", 0, 0, 0, 1, 0, 0, {0, 2, 0}, {-2, 0, -1}},
                    ViewCase{"not a number",
                             0,
                             std::numeric_limits<double>::quiet_NaN(),
                             0,
                             0,
                             0,
                             5,
                             {},
                             {0, 0, 0}}));

TEST(ViewVectorFactor, UsesTheStoredDegreeFactorNotPiOver180) {
    // 1e9 degrees magnifies the difference between -0.0174532925199 and -pi/180.
    const Vec3 v = itemLocalViewVector(0, 1e9, 0, 0, 0, 5, {});
    // The expected angle is built from the same factor the code stores, so only a change to that
    // factor fails here.
    const double phi = 1e9 * -0.0174532925199;
    EXPECT_NEAR(v.x, -(std::sin(phi) * -5.0), 1e-9);
    // Guards against the test passing by chance: pi/180 would land more than 1e-5 away.
    EXPECT_GT(std::fabs(v.x - (-(std::sin(1e9 * -M_PI / 180.0) * -5.0))), 1e-5);
}

TEST(Frustum, FollowsFieldOfViewNearAndAspect) {
    const Frustum f = frustumFor(90.0, 2.0, 1.5);
    EXPECT_NEAR(f.top, 2.0, 1e-6);
    EXPECT_DOUBLE_EQ(f.bottom, -f.top);
    EXPECT_NEAR(f.right, 3.0, 1e-6);
    EXPECT_DOUBLE_EQ(f.left, -f.right);
    const Frustum narrow = frustumFor(35.0, 0.1, 1.0);
    // The tolerance of 1e-15 checks the stored half-degree factor itself, not just an approximate
    // angle.
    EXPECT_NEAR(narrow.top, std::tan(35.0 * 0.008726646250000001) * 0.1, 1e-15);
}

// Only three-letter lower-case orders of x, y and z, each used once, are accepted. Null is
// rejected.
TEST(RotationOrder, AcceptsExactlyTheSixLowerCaseOrders) {
    for (const char* good : {"xyz", "xzy", "yxz", "yzx", "zxy", "zyx"})
        EXPECT_TRUE(isRotationOrder(good)) << good;
    for (const char* bad : {"XYZ", "xy", "xyzz", "", "xxy", "xyz "})
        EXPECT_FALSE(isRotationOrder(bad)) << bad;
    EXPECT_FALSE(isRotationOrder(nullptr));
}

// Results: 6 when max is over 1, 5 when max is under 0.8, 4 when min is over 0.2, otherwise 0.
// (0.3, 0.7) breaks both the near and far limits and gives 5, so far is checked first.
TEST(DepthRange, ChecksFarBeforeNear) {
    struct Case {
        double min, max;
        int expected;
    };
    for (const Case& c :
         {Case{0.2, 0.8, 0}, Case{0.0, 1.0, 0}, Case{0.1, 1.01, 6}, Case{0.5, 1.5, 6},
          Case{0.1, 0.79, 5}, Case{0.3, 0.7, 5}, Case{0.21, 0.9, 4}})
        EXPECT_EQ(depthRangeTest(c.min, c.max), c.expected) << c.min << " " << c.max;
}

// 3.5 rounds down to 3 but 3.51 rounds up to 4. Negatives round toward zero: -2.7 gives -2 and
// -0.4 gives 0.
TEST(WindowCoordinate, RoundsHalfDownAndTowardZeroForNegatives) {
    struct Case {
        double in;
        int out;
    };
    for (const Case& c : {Case{3.0, 3}, Case{3.5, 3}, Case{3.51, 4}, Case{-2.7, -2}, Case{-0.4, 0}})
        EXPECT_EQ(roundWindowCoordinate(c.in), c.out) << c.in;
}

// After mapping, (1, 2, 3) becomes (-1, 3, 2) and (-4, 5, -6) becomes (4, -6, 5), so the ranges
// are x -1..4, y -6..3 and z 2..5. The corners keep x in blocks of four and cycle y and z through
// min-min, min-max, max-max, max-min. The diagonal is √(5² + 9² + 3²).
TEST(BoundingBox, UsesDrawingCoordinatesAndTheCornerOrder) {
    // Content (x, y, z) is drawn at (-x, z, y).
    const double vertices[] = {1, 2, 3, -4, 5, -6};
    BoundingBox box{};
    ASSERT_TRUE(boundingBoxOf(vertices, 2, box));
    const double expected[8][3] = {{-1, -6, 2}, {-1, -6, 5}, {-1, 3, 5}, {-1, 3, 2},
                                   {4, -6, 2},  {4, -6, 5},  {4, 3, 5},  {4, 3, 2}};
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(box.corners[i][k], expected[i][k]) << i << "," << k;
    EXPECT_NEAR(box.diagonal, std::sqrt(25.0 + 81.0 + 9.0), 1e-12);

    BoundingBox untouched{};
    untouched.diagonal = 7.0;
    // With zero vertices it returns false and leaves the box untouched.
    EXPECT_FALSE(boundingBoxOf(vertices, 0, untouched));
    EXPECT_EQ(untouched.diagonal, 7.0);
}

// No remapping here: x spans -4..1 and gives -1.5, y spans 0..5 and gives 2.5, z spans -6..10 and
// gives 2.
TEST(CentreOfVolume, IsTheMiddleOfEachRawAxis) {
    const double vertices[] = {1, 2, 3, -4, 5, -6, 0, 0, 10};
    const Vec3 c = centreOfVolume(vertices, 3);
    EXPECT_DOUBLE_EQ(c.x, -1.5);
    EXPECT_DOUBLE_EQ(c.y, 2.5);
    EXPECT_DOUBLE_EQ(c.z, 2.0);
}

// Spans are x 4, y 4 and z 2. On input, axis names the axis to skip, with -1 skipping none; on
// output it holds the winner. Ties go to the earlier axis.
TEST(MeshMaxLength, SkipsTheNamedAxisAndPrefersEarlierAxesOnTies) {
    const double vertices[] = {0, 0, 0, 4, 4, 2};
    int axis = -1;
    EXPECT_EQ(meshMaxLength(vertices, 2, axis), 4.0);
    EXPECT_EQ(axis, 0); // y ties with x and does not win
    axis = 0;
    EXPECT_EQ(meshMaxLength(vertices, 2, axis), 4.0);
    EXPECT_EQ(axis, 1);
    axis = 1;
    EXPECT_EQ(meshMaxLength(vertices, 2, axis), 4.0);
    EXPECT_EQ(axis, 0);
}
