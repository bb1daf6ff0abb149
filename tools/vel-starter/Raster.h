#pragma once

#include <QImage>
#include <vector>

#include "Shapes.h"

namespace starter {

// Where a rendered view's pixels lie: the ground point under the item is at
// (originX, originY) and every pixel is inchesPerPixel wide.
struct Frame {
    int width = 0;
    int height = 0;
    double originX = 0;
    double originY = 0;
    double pixelsPerInch = 1;
};

struct ViewAngle {
    double azimuth = 0;
    double elevation = 0;
};

// One frame that holds the item seen from every one of the angles, with the
// item's height spanning about targetHeight pixels.
[[nodiscard]] Frame frameFor(const std::vector<const Mesh*>& meshes,
                             const std::vector<ViewAngle>& angles, int targetHeight);

// Orthographic picture of the mesh from the given angle: shaded with a light
// over the viewer's left shoulder and the sky, edges antialiased by 3 x 3
// supersampling (2 x 2 for pictures 600 pixels high and more), straight alpha.
// Thread-safe: views may be rendered at the same time.
[[nodiscard]] QImage render(const Mesh& mesh, const std::vector<Paint>& paints, ViewAngle angle,
                            const Frame& frame);

} // namespace starter
