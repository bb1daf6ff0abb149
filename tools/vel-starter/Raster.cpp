/*
 * Draws meshes as orthographic, shaded, antialiased RGBA pictures. frameFor projects every corner
 * of every mesh onto each view's camera axes and picks one pixel scale and canvas that fit all the
 * views, so the pictures of one item line up. render rasterizes into a supersampled grid in two
 * passes: a depth test keeps the nearest triangle and its barycentric weights for each sample,
 * then a resolve pass shades and averages the samples of each output pixel. Both take their camera
 * from basis(), so their projections agree.
 */
#include "Raster.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace starter {
namespace {

// Samples per axis, so a pixel holds the square of this: 9 depth samples here, 4 with
// kLargeSamples.
constexpr int kSamples = 3;      // supersampling per axis
constexpr int kLargeSamples = 2; // for pictures 600 pixels high and more

// Camera basis for a viewer at (azimuth, elevation): towards the viewer, right, up.
struct Basis {
    // Unit vectors: a point's screen x is dot(p, right), its height is dot(p, up) and its nearness
    // is dot(p, toViewer).
    V3 toViewer, right, up;
};

Basis basis(ViewAngle a) {
    const double az = a.azimuth * std::numbers::pi / 180, el = a.elevation * std::numbers::pi / 180;
    // Azimuth 0 puts the viewer at -y, giving toViewer (0, -1, 0), and azimuth 90 puts it at -x;
    // elevation tilts it towards +z.
    const V3 toViewer{-std::sin(az) * std::cos(el), -std::cos(az) * std::cos(el), std::sin(el)};
    // Right is the view direction crossed with +z, so it stays horizontal; at azimuth 0 it is +x
    // and up is +z.
    const V3 right = normalized(cross(toViewer * -1.0, V3{0, 0, 1}));
    const V3 up = cross(right, toViewer * -1.0);
    return {toViewer, right, up};
}

} // namespace

Frame frameFor(const std::vector<const Mesh*>& meshes, const std::vector<ViewAngle>& angles,
               int targetHeight) {
    // Extents on each camera's right and up axes across all views, plus the world z range that
    // sets the scale.
    double left = 1e300, right = -1e300, bottom = 1e300, top = -1e300, zMin = 1e300, zMax = -1e300;
    for (const ViewAngle& angle : angles) {
        const Basis b = basis(angle);
        for (const Mesh* mesh : meshes)
            for (const auto& t : mesh->triangles)
                for (const V3& p : t.p) {
                    left = std::min(left, dot(p, b.right));
                    right = std::max(right, dot(p, b.right));
                    bottom = std::min(bottom, dot(p, b.up));
                    top = std::max(top, dot(p, b.up));
                    zMin = std::min(zMin, p.z);
                    zMax = std::max(zMax, p.z);
                }
    }
    Frame f;
    // The scale comes from world height, not projected height, so views from above can come out
    // taller than targetHeight; imageSet rescales for that. For example, 68 inches at a
    // targetHeight of 1024 gives about 15.06 pixels an inch. The 1e-6 floor avoids dividing by
    // zero for a flat item.
    f.pixelsPerInch = targetHeight / std::max(1e-6, zMax - zMin);
    const double margin = 2; // pixels of clear border
    // Symmetric about the item's axis so that the ground point is the middle column.
    const double half = std::max(std::abs(left), std::abs(right));
    // Twice the wider side plus the margins, so column width/2 is the item's axis at every angle.
    f.width = int(std::ceil(2 * half * f.pixelsPerInch + 2 * margin));
    f.height = int(std::ceil((top - bottom) * f.pixelsPerInch + 2 * margin));
    f.originX = f.width / 2.0;
    // Screen y grows downwards: the highest projected point lands on row margin, and up = 0, the
    // ground point, lands on originY.
    f.originY = margin + top * f.pixelsPerInch;
    return f;
}

QImage render(const Mesh& mesh, const std::vector<Paint>& paints, ViewAngle angle,
              const Frame& frame) {
    const Basis b = basis(angle);
    // The sun stands over the viewer's left shoulder whatever the elevation:
    // seen from above, the sides stay lit as from the ground.
    const Basis level = basis(ViewAngle{angle.azimuth, 0});
    // Taken from the elevation-0 basis, the light mixes a part towards the viewer, an upward part
    // and a leftward part.
    const V3 light = normalized(level.toViewer * 0.7 + V3{0, 0, 0.6} - level.right * 0.45);
    // Large pictures need fewer samples a pixel for the same smooth edges.
    const int samples = frame.height >= 600 ? kLargeSamples : kSamples;
    const int w = frame.width * samples, h = frame.height * samples;
    const double scale = frame.pixelsPerInch * samples;
    // First the nearest triangle and where on it each sample falls; then each
    // visible sample is painted once, however many triangles lie behind it.
    std::vector<float> depth(std::size_t(w) * h, -1e30f);
    std::vector<int> nearest(std::size_t(w) * h, -1);
    // Only two weights are stored, because the third is always 1 - w0 - w1.
    std::vector<float> weight0(std::size_t(w) * h), weight1(std::size_t(w) * h);

    for (std::size_t index = 0; index < mesh.triangles.size(); ++index) {
        const Triangle& t = mesh.triangles[index];
        double sx[3], sy[3], sz[3];
        for (int k = 0; k < 3; ++k) {
            sx[k] = frame.originX * samples + dot(t.p[k], b.right) * scale;
            sy[k] = frame.originY * samples - dot(t.p[k], b.up) * scale;
            sz[k] = dot(t.p[k], b.toViewer);
        }
        // Twice the signed area in samples. Dividing the weights by it makes them positive inside
        // for either winding, so no face is culled; triangles seen edge-on or collapsed are
        // skipped.
        const double area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
        if (std::abs(area) < 1e-12)
            continue;
        // The bounding box is clamped to the grid, so a triangle off the picture gives an empty
        // range.
        const int x0 = std::max(0, int(std::floor(std::min({sx[0], sx[1], sx[2]}))));
        const int x1 = std::min(w - 1, int(std::ceil(std::max({sx[0], sx[1], sx[2]}))));
        const int y0 = std::max(0, int(std::floor(std::min({sy[0], sy[1], sy[2]}))));
        const int y1 = std::min(h - 1, int(std::ceil(std::max({sy[0], sy[1], sy[2]}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                // The weight of corner 0 is the area of the sub-triangle facing it over the whole
                // area; at the centroid each weight is 1/3.
                const double w0 =
                    ((sx[1] - px) * (sy[2] - py) - (sx[2] - px) * (sy[1] - py)) / area;
                const double w1 =
                    ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) / area;
                const double w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0)
                    continue;
                const double z = w0 * sz[0] + w1 * sz[1] + w2 * sz[2];
                const std::size_t i = std::size_t(y) * w + x;
                // On equal depth, the triangle drawn first keeps the sample.
                if (z <= depth[i])
                    continue;
                depth[i] = float(z);
                nearest[i] = int(index);
                weight0[i] = float(w0);
                weight1[i] = float(w1);
            }
    }

    auto shadeSample = [&](std::size_t i) {
        const Triangle& t = mesh.triangles[std::size_t(nearest[i])];
        const double w0 = weight0[i], w1 = weight1[i];
        const V3 face = normalized(cross(t.p[1] - t.p[0], t.p[2] - t.p[0]));
        const V3 smooth = t.n[0] * w0 + t.n[1] * w1 + t.n[2] * (1 - w0 - w1);
        // Corners with zero normals interpolate to zero, and the face normal is used instead.
        V3 normal = dot(smooth, smooth) > 1e-6 ? normalized(smooth) : face;
        // Flips only when both the face and the normal turn away, so backs that are in view are
        // shaded like fronts.
        if (dot(face, b.toViewer) < 0 && dot(normal, b.toViewer) < 0)
            normal = normal * -1.0; // shade whichever side faces the viewer
        const double diffuse = std::max(0.0, dot(normal, light));
        // Sky light from above besides the sun, a little less near the ground.
        const V3 point = t.p[0] * w0 + t.p[1] * w1 + t.p[2] * (1 - w0 - w1);
        // Sky term: 0.42 facing up, 0.3 facing sideways, 0.18 facing down.
        const double sky = 0.3 + 0.12 * normal.z;
        // Ground darkening: the factor is 0.88 at z = 0 and rises to 1 at 30 inches and above; at
        // 15 inches it is 0.94.
        const double shade = (sky + 0.58 * diffuse) * (0.88 + 0.12 * std::min(1.0, point.z / 30.0));
        const V3 half = normalized(light + b.toViewer);
        // A Blinn highlight with exponent 24, added as white on top of the paint.
        const double specular = 0.1 * std::pow(std::max(0.0, dot(normal, half)), 24);
        // The triangle's material indexes paints, so every material needs a paint.
        const V3 base = paints[std::size_t(t.material)](point, normal);
        return base * shade + V3{specular, specular, specular};
    };

    QImage image(frame.width, frame.height, QImage::Format_RGBA8888);
    for (int y = 0; y < frame.height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < frame.width; ++x) {
            V3 sum;
            int count = 0;
            const std::size_t first = std::size_t(y * samples) * w + std::size_t(x * samples);
            // True only when every sample of the pixel is covered, and all by one triangle; the
            // loop stops at the first difference.
            bool oneTriangle = nearest[first] >= 0;
            for (int sy = 0; sy < samples && oneTriangle; ++sy)
                for (int sx = 0; sx < samples; ++sx)
                    oneTriangle = oneTriangle &&
                                  nearest[std::size_t(y * samples + sy) * w + (x * samples + sx)] ==
                                      nearest[first];
            if (oneTriangle) {
                // Inside one triangle the paint is smooth: one sample serves the pixel.
                sum = shadeSample(first);
                // Multiplying by the count and then dividing by it below leaves the single shade
                // unchanged.
                count = samples * samples;
                sum = sum * double(count);
            } else {
                for (int sy = 0; sy < samples; ++sy)
                    for (int sx = 0; sx < samples; ++sx) {
                        const std::size_t i =
                            std::size_t(y * samples + sy) * w + (x * samples + sx);
                        // Uncovered samples stay out of the colour average and only lower the
                        // alpha.
                        if (nearest[i] >= 0) {
                            sum = sum + shadeSample(i);
                            ++count;
                        }
                    }
            }
            auto byte = [](double v) {
                return uchar(std::clamp(int(std::lround(v * 255)), 0, 255));
            };
            // Colour is the mean of the covered samples only, which gives straight alpha; a pixel
            // with no coverage is transparent black.
            const V3 c = count ? sum * (1.0 / count) : V3{};
            row[x * 4 + 0] = byte(c.x);
            row[x * 4 + 1] = byte(c.y);
            row[x * 4 + 2] = byte(c.z);
            // Coverage becomes alpha: 3 of 4 samples gives 3 * 255 / 4 = 191.
            row[x * 4 + 3] = uchar(count * 255 / (samples * samples));
        }
    }
    return image;
}

} // namespace starter
