#pragma once

#include <array>

namespace render {

// Column-major 4x4 matrices as glMultMatrixd takes them.
using Matrix4 = std::array<double, 16>;

// The matrix of the published gluPerspective definition (fovy in degrees).
Matrix4 perspectiveMatrix(double fovyDegrees, double aspect, double zNear, double zFar);
// The matrix of the published gluLookAt definition, its translation by -eye included.
Matrix4 lookAtMatrix(double eyeX, double eyeY, double eyeZ, double centerX, double centerY, double centerZ,
                     double upX, double upY, double upZ);

// Multiply the current GL matrix by these, through the loader.
void glPerspective(double fovyDegrees, double aspect, double zNear, double zFar);
void glLookAt(double eyeX, double eyeY, double eyeZ, double centerX, double centerY, double centerZ, double upX,
              double upY, double upZ);

} // namespace render
