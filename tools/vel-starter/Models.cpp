#include "Models.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace starter {
namespace {

// Repeatable value noise in 0..1.
double hash(int x, int y, int z)
{
    unsigned h = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u ^ unsigned(z) * 83492791u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double(h & 0xffff) / 65535.0;
}

double noise(V3 p, double cell)
{
    const double fx = p.x / cell, fy = p.y / cell, fz = p.z / cell;
    const int x = int(std::floor(fx)), y = int(std::floor(fy)), z = int(std::floor(fz));
    const double tx = fx - x, ty = fy - y, tz = fz - z;
    double sum = 0;
    for (int i = 0; i < 8; ++i) {
        const int dx = i & 1, dy = (i >> 1) & 1, dz = (i >> 2) & 1;
        const double w = (dx ? tx : 1 - tx) * (dy ? ty : 1 - ty) * (dz ? tz : 1 - tz);
        sum += w * hash(x + dx, y + dy, z + dz);
    }
    return sum;
}

V3 mix(V3 a, V3 b, double t)
{
    return a * (1 - t) + b * t;
}

Paint wood(V3 light, V3 dark, double grainAlong)
{
    return [=](const V3& p, const V3&) {
        const double grain = 0.5 + 0.5 * std::sin(p.z * 1.7 + p.y * grainAlong + 6 * noise(p, 4.0));
        return mix(dark, light, 0.35 + 0.65 * grain);
    };
}

}  // namespace

Model person(double phase, bool walking)
{
    Model m;
    enum { kSkin, kHair, kShirt, kTrousers, kShoes };
    m.paints = {flat(0.87, 0.68, 0.55), flat(0.23, 0.15, 0.1), flat(0.25, 0.45, 0.68), flat(0.2, 0.22, 0.3),
                flat(0.12, 0.1, 0.09)};
    const double swing = walking ? 0.42 * std::sin(2 * std::numbers::pi * phase) : 0.0;
    Mesh& g = m.mesh;
    for (int side : {-1, 1}) {
        const double a = swing * side;  // legs swing opposite to each other
        const V3 hip{4.0 * side, 0, 34};
        const V3 knee = hip + V3{0, -std::sin(a) * 16, -std::cos(a) * 16};
        const double shin = a > 0 ? a * 0.4 : a * 1.3;  // the trailing leg bends at the knee
        const V3 ankle = knee + V3{0, -std::sin(shin) * 14.5, -std::cos(shin) * 14.5};
        g.limb(hip, knee, 3.0, kTrousers);
        g.limb(knee, ankle, 2.4, kTrousers);
        g.box(ankle + V3{0, -2.2, -1.6}, {3.6, 9.5, 3.2}, kShoes);

        const V3 shoulder{9.5 * side, 0, 54};
        const double arm = -swing * side * 0.8;
        const V3 elbow = shoulder + V3{0.8 * side, -std::sin(arm) * 11.5, -std::cos(arm) * 11.5};
        const V3 wrist = elbow + V3{0.4 * side, -std::sin(arm * 1.3) * 10, -std::cos(arm * 1.3) * 10};
        g.limb(shoulder, elbow, 2.1, kShirt);
        g.limb(elbow, wrist, 1.7, kSkin);
        g.ellipsoid(wrist + V3{0, 0, -2.2}, {1.3, 1.8, 2.4}, 6, 10, kSkin);
    }
    g.ellipsoid({0, 0, 35.5}, {7.8, 4.8, 5.5}, 10, 16, kTrousers);
    g.ellipsoid({0, 0, 46}, {8.0, 5.0, 11.5}, 12, 18, kShirt);
    g.limb({0, 0, 56}, {0, 0, 59.5}, 2.3, kSkin);
    g.ellipsoid({0, -0.4, 63}, {3.9, 4.5, 5.0}, 10, 16, kSkin);
    g.ellipsoid({0, 0.9, 64.4}, {4.4, 4.7, 4.1}, 10, 16, kHair);
    return m;
}

Model tree()
{
    Model m;
    enum { kBark, kLeaves };
    m.paints = {[](const V3& p, const V3&) {
                    const double n = noise(p, 2.0);
                    return mix(V3{0.25, 0.17, 0.1}, V3{0.45, 0.33, 0.22}, n);
                },
                [](const V3& p, const V3& normal) {
                    const double n = 0.6 * noise(p, 3.0) + 0.4 * noise(p, 9.0);
                    const V3 deep{0.12, 0.3, 0.1}, bright{0.42, 0.62, 0.22};
                    return mix(deep, bright, std::clamp(n * 0.8 + 0.25 * normal.z, 0.0, 1.0));
                }};
    Mesh& g = m.mesh;
    g.cylinder({0, 0, 0}, {0, 0, 95}, 7.5, 4.0, 16, kBark);
    for (int i = 0; i < 4; ++i) {
        const double a = i * std::numbers::pi / 2 + 0.4;
        g.cylinder({0, 0, 70.0 + i * 6}, {std::cos(a) * 26, std::sin(a) * 26, 100.0 + i * 5}, 2.6, 1.4, 8, kBark);
    }
    for (int i = 0; i < 16; ++i) {
        const double a = i * 2.39996, r = 12 + 22 * hash(i, 1, 7);
        const V3 c{std::cos(a) * r, std::sin(a) * r, 110 + 45 * hash(i, 3, 1)};
        const double s = 17 + 10 * hash(i, 5, 2);
        g.ellipsoid(c, {s, s, s * 0.85}, 8, 14, kLeaves);
    }
    return m;
}

Model crate()
{
    Model m;
    m.paints = {[](const V3& p, const V3& n) {
        const V3 light{0.72, 0.55, 0.33}, dark{0.5, 0.35, 0.2};
        // Frame boards along the edges, planks across the faces.
        auto nearEdge = [](double v) { return std::abs(std::abs(v) - 12) < 2.6; };
        const int edges = nearEdge(p.x) + nearEdge(p.y) + nearEdge(p.z - 12);
        const double along = std::abs(n.z) > 0.5 ? p.x : p.z;
        const double seam = std::fmod(along + 120, 6.0) < 0.35 ? 0.55 : 1.0;
        const double grain = 0.5 + 0.5 * std::sin(along * 0.6 + 5 * noise(p, 3.0));
        V3 c = mix(dark, light, 0.3 + 0.7 * grain) * seam;
        if (edges >= 2)
            c = mix(V3{0.42, 0.29, 0.16}, V3{0.6, 0.44, 0.27}, grain);
        return c;
    }};
    m.mesh.box({0, 0, 12}, {24, 24, 24}, 0);
    return m;
}

Model bench()
{
    Model m;
    enum { kWood, kIron };
    m.paints = {wood({0.66, 0.45, 0.26}, {0.45, 0.28, 0.15}, 0.15), flat(0.16, 0.18, 0.17)};
    Mesh& g = m.mesh;
    for (int i = 0; i < 3; ++i)
        g.box({0, -6.0 + i * 5.2, 17}, {60, 4.4, 1.4}, kWood);
    for (int i = 0; i < 2; ++i)
        g.box({0, 8.5, 22.5 + i * 6.5}, {60, 1.4, 4.6}, kWood);
    for (int side : {-1, 1}) {
        const double x = 26.0 * side;
        g.box({x, -6.5, 8.2}, {2, 2, 16.4}, kIron);   // front leg
        g.box({x, 8.0, 16.0}, {2, 2, 32}, kIron);     // back leg and backrest post
        g.box({x, 0.8, 15.6}, {2, 17, 1.6}, kIron);   // seat rail
        g.box({x, 0.5, 24.5}, {2.4, 16, 1.6}, kIron); // arm rest
        g.box({x, -6.5, 20.5}, {2, 2, 8}, kIron);     // arm rest post
    }
    return m;
}

Model streetLamp()
{
    Model m;
    enum { kIron, kGlass };
    m.paints = {[](const V3& p, const V3&) { return mix(V3{0.1, 0.16, 0.13}, V3{0.2, 0.27, 0.23}, noise(p, 1.5)); },
                flat(1.0, 0.9, 0.62)};
    Mesh& g = m.mesh;
    g.cylinder({0, 0, 0}, {0, 0, 4}, 8, 7, 20, kIron);
    g.cylinder({0, 0, 4}, {0, 0, 12}, 5.5, 3, 20, kIron);
    g.cylinder({0, 0, 12}, {0, 0, 128}, 2.6, 1.8, 16, kIron);
    g.cylinder({0, 0, 128}, {0, 0, 131}, 4, 5, 16, kIron);
    g.cylinder({0, 0, 131}, {0, 0, 143}, 5.2, 7, 16, kGlass);
    g.cylinder({0, 0, 143}, {0, 0, 146}, 8.5, 8.5, 16, kIron);
    g.cylinder({0, 0, 146}, {0, 0, 150}, 8.5, 1, 16, kIron);
    return m;
}

int bandFor(const V3& normal)
{
    const V3 n = normalized(normal);
    if (n.z > 0.6)
        return 0;
    if (n.z < -0.6)
        return 3;
    return (n.x + n.y * 1.2 < 0) ? 1 : 2;  // faces towards the front left catch the light
}

QImage bandedTexture(const Paint& paint, int size)
{
    const double brightness[4] = {1.0, 0.86, 0.64, 0.45};
    QImage image(size, size * 4, QImage::Format_RGB888);
    for (int band = 0; band < 4; ++band)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // Sample the paint on a plane so wood grain runs along u.
                const V3 c = paint(V3{0, x * 0.25, y * 0.25}, V3{0, 0, 1}) * brightness[band];
                auto byte = [](double v) { return std::clamp(int(std::lround(v * 255)), 0, 255); };
                image.setPixelColor(x, band * size + y, QColor(byte(c.x), byte(c.y), byte(c.z)));
            }
    return image;
}

}  // namespace starter
