#pragma once

#include <array>
#include <cmath>

// The perspective and look-at matrices of the published GLU definitions, as
// plain arithmetic. The renderer loads them into GL; the placement model
// unprojects with them, so both sides of a placement use the same numbers.
namespace render {

// Column-major 4x4 matrices as glMultMatrixd takes them.
using Matrix4 = std::array<double, 16>;

// The matrix of the published gluPerspective definition (fovy in degrees).
inline Matrix4 perspectiveMatrix(double fovy, double aspect, double zNear, double zFar) {
    // Same degenerate-input behaviour as the reference: leave the matrix alone.
    const double radians = fovy / 2.0 * M_PI / 180.0;
    const double deltaZ = zFar - zNear;
    const double sine = std::sin(radians);
    Matrix4 m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (deltaZ == 0.0 || sine == 0.0 || aspect == 0.0)
        return m;
    const double cotangent = std::cos(radians) / sine;
    m = {};
    m[0] = cotangent / aspect;
    m[5] = cotangent;
    m[10] = -(zFar + zNear) / deltaZ;
    m[11] = -1.0;
    m[14] = -2.0 * zNear * zFar / deltaZ;
    return m;
}

// The matrix of the published gluLookAt definition, its translation by -eye included.
inline Matrix4 lookAtMatrix(double eyeX, double eyeY, double eyeZ, double centerX, double centerY,
                            double centerZ, double upX, double upY, double upZ) {
    double forward[3] = {centerX - eyeX, centerY - eyeY, centerZ - eyeZ};
    const double up[3] = {upX, upY, upZ};
    auto normalise = [](double* v) {
        const double r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (r != 0.0) {
            v[0] /= r;
            v[1] /= r;
            v[2] /= r;
        }
    };
    auto cross = [](const double* a, const double* b, double* out) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    normalise(forward);
    double side[3];
    cross(forward, up, side);
    normalise(side);
    double newUp[3];
    cross(side, forward, newUp);

    Matrix4 m{side[0], newUp[0], -forward[0], 0, side[1], newUp[1], -forward[1], 0,
              side[2], newUp[2], -forward[2], 0, 0,       0,        0,           1};
    // Fold in the translation by -eye (what glTranslated would multiply on).
    for (int row = 0; row < 3; ++row)
        m[12 + row] = -(m[row] * eyeX + m[4 + row] * eyeY + m[8 + row] * eyeZ);
    return m;
}

} // namespace render
