#include "Raster.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace starter {
namespace {

constexpr int kSamples = 3;  // supersampling per axis

// Camera basis for a viewer at (azimuth, elevation): towards the viewer, right, up.
struct Basis {
    V3 toViewer, right, up;
};

Basis basis(ViewAngle a)
{
    const double az = a.azimuth * std::numbers::pi / 180, el = a.elevation * std::numbers::pi / 180;
    const V3 toViewer{-std::sin(az) * std::cos(el), -std::cos(az) * std::cos(el), std::sin(el)};
    const V3 right = normalized(cross(toViewer * -1.0, V3{0, 0, 1}));
    const V3 up = cross(right, toViewer * -1.0);
    return {toViewer, right, up};
}

}  // namespace

Frame frameFor(const std::vector<const Mesh*>& meshes, const std::vector<ViewAngle>& angles, int targetHeight)
{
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
    f.pixelsPerInch = targetHeight / std::max(1e-6, zMax - zMin);
    const double margin = 2;  // pixels of clear border
    // Symmetric about the item's axis so that the ground point is the middle column.
    const double half = std::max(std::abs(left), std::abs(right));
    f.width = int(std::ceil(2 * half * f.pixelsPerInch + 2 * margin));
    f.height = int(std::ceil((top - bottom) * f.pixelsPerInch + 2 * margin));
    f.originX = f.width / 2.0;
    f.originY = margin + top * f.pixelsPerInch;
    return f;
}

QImage render(const Mesh& mesh, const std::vector<Paint>& paints, ViewAngle angle, const Frame& frame)
{
    const Basis b = basis(angle);
    const V3 light = normalized(b.toViewer * 0.7 + b.up * 0.6 - b.right * 0.45);
    const int w = frame.width * kSamples, h = frame.height * kSamples;
    const double scale = frame.pixelsPerInch * kSamples;
    std::vector<float> depth(std::size_t(w) * h, -1e30f);
    std::vector<V3> colour(std::size_t(w) * h);
    std::vector<unsigned char> covered(std::size_t(w) * h, 0);

    for (const Triangle& t : mesh.triangles) {
        double sx[3], sy[3], sz[3];
        for (int k = 0; k < 3; ++k) {
            sx[k] = frame.originX * kSamples + dot(t.p[k], b.right) * scale;
            sy[k] = frame.originY * kSamples - dot(t.p[k], b.up) * scale;
            sz[k] = dot(t.p[k], b.toViewer);
        }
        const double area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
        if (std::abs(area) < 1e-12)
            continue;
        V3 normal = normalized(cross(t.p[1] - t.p[0], t.p[2] - t.p[0]));
        if (dot(normal, b.toViewer) < 0)
            normal = normal * -1.0;  // shade whichever side faces the viewer
        const double diffuse = std::max(0.0, dot(normal, light));
        const double shade = 0.38 + 0.62 * diffuse;
        const V3 half = normalized(light + b.toViewer);
        const double specular = 0.12 * std::pow(std::max(0.0, dot(normal, half)), 24);
        const int x0 = std::max(0, int(std::floor(std::min({sx[0], sx[1], sx[2]}))));
        const int x1 = std::min(w - 1, int(std::ceil(std::max({sx[0], sx[1], sx[2]}))));
        const int y0 = std::max(0, int(std::floor(std::min({sy[0], sy[1], sy[2]}))));
        const int y1 = std::min(h - 1, int(std::ceil(std::max({sy[0], sy[1], sy[2]}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const double w0 = ((sx[1] - px) * (sy[2] - py) - (sx[2] - px) * (sy[1] - py)) / area;
                const double w1 = ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) / area;
                const double w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0)
                    continue;
                const double z = w0 * sz[0] + w1 * sz[1] + w2 * sz[2];
                const std::size_t i = std::size_t(y) * w + x;
                if (z <= depth[i])
                    continue;
                depth[i] = float(z);
                const V3 point = t.p[0] * w0 + t.p[1] * w1 + t.p[2] * w2;
                const V3 base = paints[std::size_t(t.material)](point, normal);
                colour[i] = base * shade + V3{specular, specular, specular};
                covered[i] = 1;
            }
    }

    QImage image(frame.width, frame.height, QImage::Format_RGBA8888);
    for (int y = 0; y < frame.height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < frame.width; ++x) {
            V3 sum;
            int count = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    const std::size_t i = std::size_t(y * kSamples + sy) * w + (x * kSamples + sx);
                    if (covered[i]) {
                        sum = sum + colour[i];
                        ++count;
                    }
                }
            auto byte = [](double v) { return uchar(std::clamp(int(std::lround(v * 255)), 0, 255)); };
            const V3 c = count ? sum * (1.0 / count) : V3{};
            row[x * 4 + 0] = byte(c.x);
            row[x * 4 + 1] = byte(c.y);
            row[x * 4 + 2] = byte(c.z);
            row[x * 4 + 3] = uchar(count * 255 / (kSamples * kSamples));
        }
    }
    return image;
}

}  // namespace starter
