#pragma once

#include <array>
#include <memory>
#include <mutex>

// The photograph's camera. World lengths are in the unit of the placement
// object's height (inches); the ground is the plane y = 0; the camera stands
// on the vertical axis above the origin and looks along -z.
namespace placement {

// The ground plane: through (0, height, 0) with the given normal. Fixed.
struct GroundPlane {
    double height = 0.0;
    double normalX = 0.0, normalY = 1.0, normalZ = 0.0;
};

// Arguments of a look-at view and a perspective projection.
struct ViewParams {
    double eye[3] = {0.0, 0.0, 0.0}; // only eye y changes: the camera height
    double centre[3] = {0.0, 0.0, 0.0};
    double up[3] = {0.0, 1.0, 0.0};
    double zNear = 1.0;
    double zFar = 5000.0;
    double fovy = 35.0; // vertical field of view in degrees; never changes
    double aspect = 1.0;
};

// One calibration's result. Published as an immutable snapshot, so a worker
// that renders keeps a consistent camera while the user recalibrates.
struct Camera {
    GroundPlane ground;
    ViewParams view;
    std::array<int, 4> viewport{0, 0, 0, 0};
    std::array<double, 16> modelView{};  // column-major
    std::array<double, 16> projection{}; // column-major
    double pitch = 0.0;                  // degrees; negative looks down
    int imageWidth = 0, imageHeight = 0;
    int horizonRow = 0;
    int objectHeight = 0; // whole units
    int objectTopRow = 0, objectBaseRow = 0;
    bool calibrated = false; // false until the first successful calibration
};

// Degrees to radians as the camera has always done it (3.14 / 180): stored
// projects and the camera's pitch rely on the factor.
inline constexpr double kDegreesToRadians = 0.017444444444444446;

// Codes of intersectGround.
enum IntersectResult { kParallelOff = 0, kIntersects = 1, kInPlane = 2 };

// Pure camera arithmetic; no GL context.
// Fills a camera from the six calibration inputs; false (camera untouched)
// when they cannot give a camera: sizes below 2 rows or 1 column, the foot on
// the horizon (height 0), the foot on the top row, an object height below 1,
// or a result that is not finite.
[[nodiscard]] bool calibrateCamera(Camera& camera, int imageWidth, int imageHeight, int baseRow,
                                   int topRow, int objectHeight, int horizonRow);
// The line through the camera's eye and p meets the ground: 1 and the point;
// 0 parallel and off the plane, 2 in the plane (outputs untouched for both).
int intersectGround(const Camera& camera, const double p[3], double& x, double& y, double& z);
// The ground point under a pixel of the photograph (row from the top).
// False, outputs untouched, when the pixel's line does not meet the ground in
// front of the camera (at or above the horizon) or there is no camera.
[[nodiscard]] bool screenToGround(const Camera& camera, int column, int row, double& x, double& y,
                                  double& z);
// The pixel (column, row from the top, as doubles) where a world point is
// seen; false when it lies behind the camera.
[[nodiscard]] bool groundToScreen(const Camera& camera, double x, double y, double z,
                                  double& column, double& row);

} // namespace placement

// Holds the current camera. calibrate runs on the user-interface thread; any
// thread may take a snapshot with camera() and keep using it: a snapshot is
// never changed, a new calibration swaps in a new one under the mutex.
class Placer {
public:
    Placer();
    virtual ~Placer() = default;

    // Recomputes the camera; degenerate inputs keep the previous camera and
    // return false.
    bool calibrate(int imageWidth, int imageHeight, int baseRow, int topRow, int objectHeight,
                   int horizonRow);
    std::shared_ptr<const placement::Camera> camera() const;
    // Back to no camera (a new process state, for tests and a closed project).
    void clear();

    // On the current camera: see placement::screenToGround / intersectGround.
    [[nodiscard]] bool screenToGround(int column, int row, double& x, double& y, double& z) const;
    int intersectGround(double px, double py, double pz, double& x, double& y, double& z) const;

private:
    mutable std::mutex mutex_; // guards camera_ (the pointer, not the camera)
    std::shared_ptr<const placement::Camera> camera_;
};
