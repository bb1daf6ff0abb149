/*
 * Picks which prerendered view of an item best matches a viewing direction, and builds a quad
 * standing on the ground that shows that view's picture. viewDirection() turns a view's azimuth
 * and elevation into a unit vector. nearestView() compares those vectors with the requested
 * direction by dot product. standingQuad() places the chosen picture so its foot point sits at the
 * origin.
 */
#include "ViewChoice.h"

#include <cmath>
#include <numbers>

namespace vel {

void viewDirection(double azimuth, double elevation, double& x, double& y, double& z) {
    const double a = azimuth * std::numbers::pi / 180.0, e = elevation * std::numbers::pi / 180.0;
    // Azimuth 0 gives (0, -1, 0) and azimuth 90 gives (-1, 0, 0) at elevation 0; cos(e) shrinks
    // the ground part as the viewer rises, so the result stays unit length.
    x = -std::sin(a) * std::cos(e);
    y = -std::cos(a) * std::cos(e);
    z = std::sin(e);
}

int nearestView(const ContentData& data, double x, double y, double z, int frame) {
    double length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 1e-12) || !std::isfinite(length)) {
        x = 0, y = -1, z = 0; // no direction: the front view
        length = 1;
    }
    x /= length, y /= length, z /= length;
    // The requested frame filters the views only if at least one view has it; otherwise every view
    // is a candidate.
    bool frameExists = false;
    for (const auto& v : data.views)
        frameExists = frameExists || v.frame == frame;
    int best = -1;
    // Starts below the lowest possible dot of -1 and below the -1.5 given to bad directions, so
    // some view is picked whenever there is one.
    double bestDot = -2.0;
    for (std::size_t i = 0; i < data.views.size(); ++i) {
        const ViewInfo& v = data.views[i];
        if (frameExists && v.frame != frame)
            continue;
        double vx, vy, vz;
        viewDirection(v.azimuth, v.elevation, vx, vy, vz);
        double dot = vx * x + vy * y + vz * z;
        if (!std::isfinite(dot))
            dot = -1.5; // a direction that cannot be computed still counts, last
        // A later view must beat the best by more than 1e-12, so ties keep the earliest index.
        if (dot > bestDot + 1e-12) {
            bestDot = dot;
            best = int(i);
        }
    }
    return best;
}

Quad standingQuad(const ViewInfo& view, const EncodedPicture& picture, double scale, double x,
                  double y) {
    double dx = x, dy = y;
    double length = std::hypot(dx, dy);
    if (!(length > 1e-9) || !std::isfinite(length)) {
        // Seen from straight above or below: face the way the picture was taken.
        double dz;
        viewDirection(view.azimuth, 0.0, dx, dy, dz);
        length = std::hypot(dx, dy);
    }
    dx /= length, dy /= length;
    // The viewer's right hand, looking at the item from (dx, dy).
    const double rx = -dy, ry = dx;
    // With inchesPerPixel 0.5 and scale 2 a pixel is one unit, so a picture 100 pixels wide with
    // footX 50 spans -50 to 50. footY counts down from the top, so the foot row lands at height 0.
    const double step = view.inchesPerPixel * scale;
    const double left = -view.footX * step, right = (picture.width - view.footX) * step;
    const double top = view.footY * step, bottom = (view.footY - picture.height) * step;
    Quad q{};
    const double corners[4][2] = {{left, bottom}, {right, bottom}, {right, top}, {left, top}};
    const double uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        q.vertices[i * 3 + 0] = rx * corners[i][0];
        q.vertices[i * 3 + 1] = ry * corners[i][0];
        q.vertices[i * 3 + 2] = corners[i][1];
        q.texCoords[i * 2 + 0] = uv[i][0];
        q.texCoords[i * 2 + 1] = uv[i][1];
    }
    // Both triangles wind counter-clockwise as the viewer sees them.
    const int triangles[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        q.triangles[i] = triangles[i];
    return q;
}

} // namespace vel
