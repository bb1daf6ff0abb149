#pragma once

#include "ContentData.h"

namespace vel {

// Direction from the item towards a viewer at the given azimuth and elevation
// (degrees): azimuth 0 looks from -y, 90 from -x; elevation up from the ground.
void viewDirection(double azimuth, double elevation, double& x, double& y, double& z);

// The view of the given animation frame whose direction is nearest the
// direction of (x, y, z) from the item; views of other frames only when that
// frame has none. -1 when the content has no views.
[[nodiscard]] int nearestView(const ContentData& data, double x, double y, double z, int frame);

// A quad standing on the ground at the origin, turned towards (x, y) seen from
// above, carrying the view's picture: 4 vertices (bottom left, bottom right,
// top right, top left as the viewer sees them), texture coordinates with
// v = 0 at the top, and two triangles. scale multiplies every length.
struct Quad {
    double vertices[12];
    double texCoords[8];
    int triangles[6];
};
[[nodiscard]] Quad standingQuad(const ViewInfo& view, const EncodedPicture& picture, double scale, double x, double y);

}  // namespace vel
