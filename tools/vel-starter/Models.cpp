#include "Models.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace starter {
namespace {

// Repeatable value noise in 0..1.
double hash(int x, int y, int z) {
    unsigned h = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u ^ unsigned(z) * 83492791u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double(h & 0xffff) / 65535.0;
}

double noise(V3 p, double cell) {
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

V3 mix(V3 a, V3 b, double t) {
    return a * (1 - t) + b * t;
}

Paint wood(V3 light, V3 dark, double grainAlong) {
    return [=](const V3& p, const V3&) {
        const double grain = 0.5 + 0.5 * std::sin(p.z * 1.7 + p.y * grainAlong + 6 * noise(p, 4.0));
        return mix(dark, light, 0.35 + 0.65 * grain);
    };
}

} // namespace

Model person(double phase, bool walking) {
    Model m;
    enum { kSkin, kHair, kTop, kLegs, kShoes, kBelt };
    // A standing figure in a dark teal jacket and grey trousers; the walker in
    // a rust coat, dark jeans and light shoes. Cloth carries a faint weave.
    auto cloth = [](V3 base, double cell) -> Paint {
        return [=](const V3& p, const V3&) { return base * (0.92 + 0.16 * noise(p, cell)); };
    };
    if (walking)
        m.paints = {flat(0.80, 0.60, 0.48),         flat(0.12, 0.09, 0.07),
                    cloth({0.55, 0.26, 0.14}, 0.8), cloth({0.16, 0.2, 0.3}, 0.6),
                    flat(0.82, 0.8, 0.76),          flat(0.1, 0.08, 0.07)};
    else
        m.paints = {flat(0.86, 0.66, 0.54),        flat(0.3, 0.19, 0.11),
                    cloth({0.12, 0.3, 0.33}, 0.8), cloth({0.42, 0.42, 0.4}, 0.6),
                    flat(0.2, 0.12, 0.08),         flat(0.12, 0.1, 0.09)};
    // Proportions of an adult 68 inches tall: the head an eighth of the
    // height, legs half of it, shoulders about a quarter wide.
    const double swing = walking ? std::sin(2 * std::numbers::pi * (phase + 0.25)) : 0.0;
    const double stride = 0.38 * swing; // hip swing in radians, the walk starts mid-stride
    const double bob = walking ? -0.8 * std::abs(swing) : 0.0; // lower with the legs apart
    Mesh& g = m.mesh;
    for (int side : {-1, 1}) {
        const double a = stride * side; // positive: the leg swings forwards (-y)
        const V3 hip{3.7 * side, 0, 33.5 + bob};
        const V3 knee = hip + V3{0.3 * side, -std::sin(a) * 15.2, -std::cos(a) * 15.2};
        // The trailing leg bends at the knee, the leading one stays nearly straight.
        const double shinAngle = a >= 0 ? a * 0.3 : a * 1.6;
        const V3 ankle =
            knee + V3{0.2 * side, -std::sin(shinAngle) * 14.8, -std::cos(shinAngle) * 14.8};
        g.cylinder(hip, knee, 3.5, 2.5, 14, kLegs);
        g.ellipsoid(knee, {2.5, 2.5, 2.5}, 6, 12, kLegs);
        g.cylinder(knee, ankle, 2.45, 1.7, 14, kLegs);
        // A shoe: heel under the ankle, toe ahead of it, tipped with the shin.
        const double tip = walking ? -shinAngle * 0.5 : 0.0;
        const V3 toe = ankle + V3{0, -7.8 * std::cos(tip), -2.4 + 7.8 * std::sin(tip) * -0.3};
        g.ellipsoid((ankle + toe) * 0.5 + V3{0, 0, -0.4}, {1.9, 5.4, 1.7}, 8, 14, kShoes);
        g.ellipsoid(ankle + V3{0, 0.8, -1.6}, {1.8, 2.2, 1.6}, 6, 10, kShoes);

        const double arm = -stride * side * 0.9; // arms swing against the legs
        const V3 shoulder{6.4 * side, 0.3, 54.0 + bob};
        const V3 elbow = shoulder + V3{0.9 * side, -std::sin(arm) * 11.8, -std::cos(arm) * 11.8};
        const double fore = arm + 0.25 + (walking ? 0.2 : 0.0); // elbows slightly bent
        const V3 wrist = elbow + V3{0.2 * side, -std::sin(fore) * 10.2, -std::cos(fore) * 10.2};
        g.ellipsoid(shoulder, {2.1, 2.3, 2.2}, 8, 12, kTop);
        g.cylinder(shoulder, elbow, 2.1, 1.75, 12, kTop);
        g.ellipsoid(elbow, {1.75, 1.75, 1.75}, 6, 10, kTop);
        g.cylinder(elbow, wrist, 1.7, 1.45, 12, kTop); // sleeve
        const V3 hand = wrist + V3{0, -std::sin(fore) * 3.0, -std::cos(fore) * 3.0};
        g.limb(wrist, wrist + (hand - wrist) * 0.3, 1.05, kSkin);
        g.ellipsoid(hand, {0.9, 1.7, 2.9}, 8, 10, kSkin);
    }
    // Torso: hips, waist and a chest wider at the shoulders, jacket over it.
    g.ellipsoid({0, 0.2, 34.5 + bob}, {6.7, 4.3, 4.6}, 10, 18, kLegs);
    g.cylinder({0, 0.2, 36.5 + bob}, {0, 0.2, 38.5 + bob}, 6.2, 6.0, 18, kBelt);
    g.ellipsoid({0, 0.2, 42.0 + bob}, {6.5, 4.3, 6.5}, 12, 22, kTop);
    g.ellipsoid({0, 0.1, 49.0 + bob}, {7.2, 4.6, 7.2}, 14, 24, kTop);
    // Neck and head: the face a little forward, hair over the crown and back.
    g.cylinder({0, 0.3, 54.0 + bob}, {0, 0.0, 59.5 + bob}, 2.3, 2.1, 14, kSkin);
    g.ellipsoid({0, -0.3, 63.3 + bob}, {3.2, 3.8, 4.5}, 14, 20, kSkin);
    g.ellipsoid({0, -2.7, 62.6 + bob}, {0.6, 1.0, 1.0}, 4, 8, kSkin); // nose
    for (int side : {-1, 1})
        g.ellipsoid({3.0 * side, 0.1, 63.0 + bob}, {0.5, 0.9, 1.3}, 4, 8, kSkin); // ears
    g.ellipsoid({0, 0.6, 64.6 + bob}, {3.3, 3.8, 3.5}, 12, 18, kHair);
    return m;
}

Model tree() {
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
        g.cylinder({0, 0, 70.0 + i * 6}, {std::cos(a) * 26, std::sin(a) * 26, 100.0 + i * 5}, 2.6,
                   1.4, 8, kBark);
    }
    for (int i = 0; i < 16; ++i) {
        const double a = i * 2.39996, r = 12 + 22 * hash(i, 1, 7);
        const V3 c{std::cos(a) * r, std::sin(a) * r, 110 + 45 * hash(i, 3, 1)};
        const double s = 17 + 10 * hash(i, 5, 2);
        g.ellipsoid(c, {s, s, s * 0.85}, 8, 14, kLeaves);
    }
    return m;
}

Model crate() {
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

Model bench() {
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

Model streetLamp() {
    Model m;
    enum { kIron, kGlass };
    m.paints = {[](const V3& p, const V3&) {
                    return mix(V3{0.1, 0.16, 0.13}, V3{0.2, 0.27, 0.23}, noise(p, 1.5));
                },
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

int bandFor(const V3& normal) {
    const V3 n = normalized(normal);
    if (n.z > 0.6)
        return 0;
    if (n.z < -0.6)
        return 3;
    return (n.x + n.y * 1.2 < 0) ? 1 : 2; // faces towards the front left catch the light
}

QImage bandedTexture(const Paint& paint, int size) {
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

} // namespace starter
