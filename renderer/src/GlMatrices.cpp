/*
 * Multiplies the active GL matrix by the column-major arrays, so the result depends on what that
 * matrix already holds.
 */
#include "GlMatrices.h"

#include "Gl.h"

namespace render {

void glPerspective(double fovy, double aspect, double zNear, double zFar) {
    const Matrix4 m = perspectiveMatrix(fovy, aspect, zNear, zFar);
    glMultMatrixd(m.data());
}

void glLookAt(double eyeX, double eyeY, double eyeZ, double centerX, double centerY, double centerZ,
              double upX, double upY, double upZ) {
    const Matrix4 m = lookAtMatrix(eyeX, eyeY, eyeZ, centerX, centerY, centerZ, upX, upY, upZ);
    glMultMatrixd(m.data());
}

} // namespace render
