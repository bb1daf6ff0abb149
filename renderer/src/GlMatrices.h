#pragma once

#include "ViewMatrices.h"

namespace render {

// Multiply the current GL matrix by these, through the loader.
void glPerspective(double fovyDegrees, double aspect, double zNear, double zFar);
void glLookAt(double eyeX, double eyeY, double eyeZ, double centerX, double centerY, double centerZ,
              double upX, double upY, double upZ);

} // namespace render
