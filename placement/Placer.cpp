/*
 * Computes the photograph's camera from a calibration and maps between pixels and the ground plane
 * with GLU projection calls. calibrateCamera gets the camera height from similar triangles between
 * the object's foot, its top and the horizon row. It gets the pitch from how far the horizon is
 * from the middle row. screenToGround and groundToScreen then work on the stored matrices. Placer
 * holds the current camera as an immutable shared snapshot and swaps the pointer under a mutex, so
 * readers keep whatever snapshot they took.
 */
#include "Placer.h"

#include <ViewMatrices.h>

#include <GL/glu.h>

#include <cmath>

namespace placement {

namespace {

// Checks both matrices and the three derived scalars; NaN and infinity both fail.
bool allFinite(const Camera& c) {
    for (double v : c.modelView)
        if (!std::isfinite(v))
            return false;
    for (double v : c.projection)
        if (!std::isfinite(v))
            return false;
    return std::isfinite(c.view.eye[1]) && std::isfinite(c.pitch) && std::isfinite(c.view.aspect);
}

} // namespace

bool calibrateCamera(Camera& camera, int W, int H, int B, int T, int h, int R) {
    // A view under two rows has no middle row to measure the pitch from; a
    // foot on the horizon gives a camera on the ground; a foot on the top
    // row gives no object at all. Each would hand NaN or infinity on.
    if (W < 1 || H < 2 || h < 1 || B == T || B == R)
        return false;
    Camera c;
    c.imageWidth = W;
    c.imageHeight = H;
    c.objectBaseRow = B;
    c.objectTopRow = T;
    c.objectHeight = h;
    c.horizonRow = R;
    // Overwritten below once the pitch is known.
    c.view.centre[2] = -1.0;
    c.view.aspect = static_cast<double>(W) / H;
    // The product in 64 bits: rows times a height in inches passes 2^31 on
    // large photographs.
    const long long product = static_cast<long long>(B - R) * h;
    // Similar triangles: the object of height h spans B - T rows, so the eye stands (B - R) × h /
    // (B - T) above the ground. Foot at row 500, top at 400, horizon at 300 and h 70 give 200 × 70
    // / 100 = 140. The absolute value keeps the height positive.
    c.view.eye[1] = std::fabs(static_cast<double>(product) / (B - T));
    const int half = H / 2;
    // The pitch is the horizon's distance from the middle row as a share of half the height, times
    // half the field of view. With H 600 and R 150 that is 150 / 300 × 17.5 = 8.75 degrees.
    c.pitch = (std::abs(R - half) / static_cast<double>(half)) * c.view.fovy * 0.5;
    // A horizon above the middle row (H - R more than half) makes the pitch negative, looking
    // down, so the example becomes -8.75.
    if (H - R > half)
        c.pitch = -c.pitch;
    const double rad = c.pitch * kDegreesToRadians;
    c.view.centre[0] = 0.0;
    // The centre is one unit from the eye along the pitched view direction.
    c.view.centre[1] = c.view.eye[1] + std::sin(rad);
    c.view.centre[2] = -std::cos(rad);
    c.view.eye[0] = 0.0;
    c.view.eye[2] = 0.0;
    const render::Matrix4 projection =
        render::perspectiveMatrix(c.view.fovy, c.view.aspect, c.view.zNear, c.view.zFar);
    const render::Matrix4 modelView = render::lookAtMatrix(
        c.view.eye[0], c.view.eye[1], c.view.eye[2], c.view.centre[0], c.view.centre[1],
        c.view.centre[2], c.view.up[0], c.view.up[1], c.view.up[2]);
    std::copy(projection.begin(), projection.end(), c.projection.begin());
    std::copy(modelView.begin(), modelView.end(), c.modelView.begin());
    c.viewport = {0, 0, W, H};
    c.calibrated = true;
    // The caller's camera is assigned only after every check passes, so a failure leaves it
    // unchanged.
    if (!allFinite(c))
        return false;
    camera = c;
    return true;
}

int intersectGround(const Camera& camera, const double p[3], double& x, double& y, double& z) {
    const GroundPlane& g = camera.ground;
    const double d[3] = {camera.view.eye[0] - p[0], camera.view.eye[1] - p[1],
                         camera.view.eye[2] - p[2]};
    // The line is p + t·d, with d pointing from p toward the eye. The denominator is d along the
    // normal, and the numerator is p's negated signed distance from the plane.
    const double denominator = d[0] * g.normalX + d[1] * g.normalY + d[2] * g.normalZ;
    const double numerator = -(p[0] * g.normalX + (p[1] - g.height) * g.normalY + p[2] * g.normalZ);
    // Below 1e-16 the line counts as parallel, and a distance of exactly zero means it lies in the
    // plane.
    if (std::fabs(denominator) < 1e-16)
        return numerator == 0.0 ? kInPlane : kParallelOff;
    const double t = numerator / denominator;
    x = p[0] + t * d[0];
    y = p[1] + t * d[1];
    z = p[2] + t * d[2];
    return kIntersects;
}

bool screenToGround(const Camera& camera, int column, int row, double& x, double& y, double& z) {
    if (!camera.calibrated)
        return false;
    double p[3] = {0, 0, 0};
    // Rows count from the top in the photograph but from the bottom in GL window coordinates.
    // Depth 0 gives the near-plane point under the pixel.
    if (gluUnProject(column, camera.imageHeight - row, 0.0, camera.modelView.data(),
                     camera.projection.data(), camera.viewport.data(), &p[0], &p[1],
                     &p[2]) != GL_TRUE)
        return false;
    double gx = 0, gy = 0, gz = 0;
    if (intersectGround(camera, p, gx, gy, gz) != kIntersects)
        return false;
    // The line meets the ground behind the camera for pixels at or above the
    // horizon: no item can stand there. In front means along the view ray
    // from the eye through the near-plane point.
    const double ray[3] = {p[0] - camera.view.eye[0], p[1] - camera.view.eye[1],
                           p[2] - camera.view.eye[2]};
    const double along = (gx - camera.view.eye[0]) * ray[0] + (gy - camera.view.eye[1]) * ray[1] +
                         (gz - camera.view.eye[2]) * ray[2];
    // The negated comparison also rejects a NaN projection.
    if (!(along > 0.0) || !std::isfinite(gx) || !std::isfinite(gz))
        return false;
    x = gx;
    y = gy;
    z = gz;
    return true;
}

bool groundToScreen(const Camera& camera, double x, double y, double z, double& column,
                    double& row) {
    if (!camera.calibrated)
        return false;
    double wx = 0, wy = 0, wz = 0;
    if (gluProject(x, y, z, camera.modelView.data(), camera.projection.data(),
                   camera.viewport.data(), &wx, &wy, &wz) != GL_TRUE)
        return false;
    // Behind the camera the homogeneous w is negative: depth leaves [0, 1].
    if (wz < 0.0 || wz > 1.0)
        return false;
    column = wx;
    // Converts back to rows counted from the top.
    row = camera.imageHeight - wy;
    return true;
}

} // namespace placement

Placer::Placer() : camera_(std::make_shared<const placement::Camera>()) {
}

bool Placer::calibrate(int imageWidth, int imageHeight, int baseRow, int topRow, int objectHeight,
                       int horizonRow) {
    // Computed into a fresh camera outside the lock, so a failure leaves the current snapshot in
    // place.
    auto next = std::make_shared<placement::Camera>();
    if (!placement::calibrateCamera(*next, imageWidth, imageHeight, baseRow, topRow, objectHeight,
                                    horizonRow))
        return false;
    std::lock_guard<std::mutex> guard(mutex_);
    camera_ = std::move(next);
    return true;
}

std::shared_ptr<const placement::Camera> Placer::camera() const {
    std::lock_guard<std::mutex> guard(mutex_);
    // The pointer is copied under the lock, and the caller's copy keeps that snapshot alive after
    // a later swap.
    return camera_;
}

void Placer::clear() {
    // An uncalibrated default camera makes the free functions return false until the next
    // successful calibrate.
    auto empty = std::make_shared<const placement::Camera>();
    std::lock_guard<std::mutex> guard(mutex_);
    camera_ = std::move(empty);
}

bool Placer::screenToGround(int column, int row, double& x, double& y, double& z) const {
    // One snapshot serves the whole call.
    return placement::screenToGround(*camera(), column, row, x, y, z);
}

int Placer::intersectGround(double px, double py, double pz, double& x, double& y,
                            double& z) const {
    const double p[3] = {px, py, pz};
    return placement::intersectGround(*camera(), p, x, y, z);
}
