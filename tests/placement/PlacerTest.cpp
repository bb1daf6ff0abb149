/*
 * Checks the placement camera model: calibrateCamera turns a placement object's foot and top rows,
 * its height and the horizon row into an eye height and a pitch. Placer keeps the last good camera
 * when a calibration is refused. screenToGround and intersectGround map pixels and rays to ground
 * points. Ground points are checked by projecting them back with the renderer's own perspective
 * and look-at matrices, so model and renderer must agree to the pixel. Failing calls leave their
 * output arguments untouched.
 */
#include "Placer.h"

#include <ViewMatrices.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using placement::Camera;

// The expected eye height is |foot - horizon| x objectHeight / (foot - top), and the pitch is
// (horizon - height/2) / (height/2) x 17.5 degrees. In the first case that gives 100 x 6 / 200 =
// 3, and 100 / 300 x 17.5 = 5.83.
struct CalibrationCase {
    const char* name;
    int width, height, base, top, objectHeight, horizon;
    double eyeHeight;
    double pitch;
};

class Calibration : public testing::TestWithParam<CalibrationCase> {};

// The centre is checked at height eye + sin(pitch) and depth -cos(pitch), a unit step along the
// line of sight.
TEST_P(Calibration, CameraHeightAndPitch) {
    const CalibrationCase& c = GetParam();
    Camera camera;
    ASSERT_TRUE(placement::calibrateCamera(camera, c.width, c.height, c.base, c.top, c.objectHeight,
                                           c.horizon));
    EXPECT_NEAR(camera.view.eye[1], c.eyeHeight, 1e-12);
    EXPECT_NEAR(camera.pitch, c.pitch, 1e-12);
    // This is the same factor that PitchExampleAndTheDegreeFactor checks kDegreesToRadians
    // against: 17.5 times it gives 0.30527777.
    const double rad = c.pitch * 0.017444444444444446;
    EXPECT_NEAR(camera.view.centre[1], c.eyeHeight + std::sin(rad), 1e-12);
    EXPECT_NEAR(camera.view.centre[2], -std::cos(rad), 1e-12);
    EXPECT_DOUBLE_EQ(camera.view.aspect, double(c.width) / c.height);
    EXPECT_EQ(camera.viewport, (std::array<int, 4>{0, 0, c.width, c.height}));
}

// LooksDown: 350 x 6 / 200 = 10.5. FootAboveTheHorizon: |100 - 300| x 10 / 50 = 40, with its
// horizon on the middle row, so the pitch is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Calibration,
    testing::Values(CalibrationCase{"ObjectAcrossTheHorizon", 800, 600, 500, 300, 6, 400, 3.0,
                                    35.0 * 100 / 300 * 0.5},
                    CalibrationCase{"LevelOnTheMiddleRow", 800, 600, 500, 300, 6, 300, 6.0, 0.0},
                    // Horizon above the middle: looks down, -(150/300 x 17.5).
                    CalibrationCase{"LooksDown", 800, 600, 500, 300, 6, 150, 10.5, -8.75},
                    // The foot above the horizon: the absolute value.
                    CalibrationCase{"FootAboveTheHorizon", 800, 600, 100, 50, 10, 300, 40.0, 0.0},
                    // (B - R) x h passes 2^31: computed in 64 bits.
                    CalibrationCase{"LargeProduct", 60000, 60000, 59999, 0, 100000, 30000,
                                    29999.0 * 100000 / 59999, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Horizon row 150 on 600 rows gives a pitch of -8.75 degrees, about -0.1526 radians. Its sine and
// cosine give the expected centre offset -0.15205 and depth -0.98837.
TEST(Calibration, PitchExampleAndTheDegreeFactor) {
    Camera camera;
    ASSERT_TRUE(placement::calibrateCamera(camera, 800, 600, 500, 300, 6, 150));
    EXPECT_NEAR(camera.view.centre[1] - camera.view.eye[1], -0.15204686, 1e-8);
    EXPECT_NEAR(camera.view.centre[2], -0.98837328, 1e-8);
    EXPECT_NEAR(17.5 * placement::kDegreesToRadians, 0.30527777, 1e-8);
}

struct DegenerateCase {
    const char* name;
    int width, height, base, top, objectHeight, horizon;
};

class Degenerate : public testing::TestWithParam<DegenerateCase> {};

// A valid calibration is made first. Each case is then refused without touching it: foot on the
// horizon row, foot and top on one row, a one-row image, no image size, zero object height. Row
// 550, below the kept horizon 400, must still meet the ground at finite coordinates.
TEST_P(Degenerate, KeepsThePreviousCameraAndNeverYieldsNaN) {
    const DegenerateCase& c = GetParam();
    Placer placer;
    ASSERT_TRUE(placer.calibrate(800, 600, 500, 300, 6, 400));
    const auto before = placer.camera();
    EXPECT_FALSE(placer.calibrate(c.width, c.height, c.base, c.top, c.objectHeight, c.horizon));
    EXPECT_EQ(placer.camera(), before);
    double x = 0, y = 0, z = 0;
    ASSERT_TRUE(placer.screenToGround(400, 550, x, y, z));
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(z));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Degenerate,
    testing::Values(DegenerateCase{"FootOnTheHorizon", 800, 600, 400, 300, 6, 400},
                    DegenerateCase{"FootOnTheTop", 800, 600, 500, 500, 6, 400},
                    DegenerateCase{"OneRowHigh", 800, 1, 500, 300, 6, 0},
                    DegenerateCase{"NoViewYet", 0, 0, 500, 300, 6, 0},
                    DegenerateCase{"NoObjectHeight", 800, 600, 500, 300, 0, 400}),
    [](const auto& info) { return std::string(info.param.name); });

// Before any calibration the placer has no camera, so screenToGround fails and x keeps its
// sentinel value.
TEST(Placer, NoCameraBeforeTheFirstCalibration) {
    Placer placer;
    double x = 1, y = 2, z = 3;
    EXPECT_FALSE(placer.screenToGround(10, 10, x, y, z));
    EXPECT_EQ(x, 1);
}

// Projecting the ground point with the renderer's own matrices gives the
// pixel back: the foot of an item stands where it was put.
TEST(Placer, FootRoundTripThroughTheRenderersMatrices) {
    // These horizons sit above, at and below the middle row 375, covering a camera looking down,
    // level and looking up.
    for (int horizon : {375, 300, 200, 420}) {
        Camera camera;
        ASSERT_TRUE(placement::calibrateCamera(camera, 1000, 750, 700, 500, 72, horizon));
        const auto& v = camera.view;
        const render::Matrix4 projection =
            render::perspectiveMatrix(v.fovy, v.aspect, v.zNear, v.zFar);
        const render::Matrix4 view =
            render::lookAtMatrix(v.eye[0], v.eye[1], v.eye[2], v.centre[0], v.centre[1],
                                 v.centre[2], v.up[0], v.up[1], v.up[2]);
        // Rows start five below the horizon so each sampled pixel looks at the ground; the step of
        // 37 spreads the samples down to the last row.
        for (int row = horizon + 5; row < 750; row += 37) {
            for (int column : {0, 123, 500, 999}) {
                // w = 1 makes the ground point homogeneous for the 4x4 products.
                double p[4] = {0, 0, 0, 1};
                ASSERT_TRUE(placement::screenToGround(camera, column, row, p[0], p[1], p[2]));
                EXPECT_NEAR(p[1], 0.0, 1e-9);
                double eyeSpace[4] = {}, clip[4] = {};
                // The matrices are column-major: the element in row i, column k sits at k * 4 + i.
                for (int i = 0; i < 4; ++i)
                    for (int k = 0; k < 4; ++k)
                        eyeSpace[i] += view[k * 4 + i] * p[k];
                for (int i = 0; i < 4; ++i)
                    for (int k = 0; k < 4; ++k)
                        clip[i] += projection[k * 4 + i] * eyeSpace[k];
                // Perspective divide, then the viewport map from [-1, 1] to pixels. Window y
                // counts up from the bottom, hence 750 - row.
                const double windowX = (clip[0] / clip[3] + 1) * 0.5 * 1000;
                const double windowY = (clip[1] / clip[3] + 1) * 0.5 * 750;
                EXPECT_NEAR(windowX, column, 1e-6) << "horizon " << horizon << " row " << row;
                EXPECT_NEAR(windowY, 750 - row, 1e-6) << "horizon " << horizon << " row " << row;
            }
        }
    }
}

TEST(Placer, PixelsAtOrAboveTheHorizonAreNotOnTheGround) {
    for (int horizon : {375, 200, 500}) {
        Camera camera;
        ASSERT_TRUE(placement::calibrateCamera(camera, 1000, 750, 700, 500, 72, horizon));
        double x = 7, y = 7, z = 7;
        // The model's horizon for a pitched camera lies near, not on, the
        // horizon row; every row up to it and a little beyond is refused.
        for (int row = 0; row <= horizon - 40; row += 10)
            EXPECT_FALSE(placement::screenToGround(camera, 500, row, x, y, z))
                << horizon << " " << row;
        // Refused pixels leave the outputs as they were.
        EXPECT_EQ(x, 7);
        // The bottom row lies below every tested horizon, and its ground point lies ahead of the
        // camera, which looks along negative z.
        EXPECT_TRUE(placement::screenToGround(camera, 500, 749, x, y, z));
        EXPECT_LT(z, 0.0);
    }
}

TEST(Placer, IntersectGroundCodes) {
    Camera camera;
    ASSERT_TRUE(placement::calibrateCamera(camera, 800, 600, 500, 300, 6, 400)); // eye at y = 3
    double x = 9, y = 9, z = 9;
    // The second argument is a further point on the ray from the eye. This one is at eye height 3,
    // so the ray runs level and never meets the ground.
    const double parallel[3] = {5, 3, -5};
    EXPECT_EQ(placement::intersectGround(camera, parallel, x, y, z), placement::kParallelOff);
    EXPECT_EQ(x, 9);
    // From the eye three units up, the ray through (0, 2, -1) drops one unit per unit of -z, so it
    // meets the ground at z = -3.
    const double down[3] = {0, 2, -1};
    EXPECT_EQ(placement::intersectGround(camera, down, x, y, z), placement::kIntersects);
    EXPECT_NEAR(y, 0.0, 1e-12);
    EXPECT_NEAR(z, -3.0, 1e-12);

    // With both the eye and the point on the ground, the whole ray lies in the plane; the result
    // is kInPlane and z keeps 9.
    Camera onGround = camera;
    onGround.view.eye[1] = 0.0;
    const double inPlane[3] = {4, 0, -4};
    x = y = z = 9;
    EXPECT_EQ(placement::intersectGround(onGround, inPlane, x, y, z), placement::kInPlane);
    EXPECT_EQ(z, 9);
}

} // namespace
