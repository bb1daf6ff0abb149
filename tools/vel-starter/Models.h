#pragma once

#include <QImage>
#include <vector>

#include "Shapes.h"

// The starter items, modelled in code: z up, inches, front towards -y.
namespace starter {

struct Model {
    Mesh mesh;
    std::vector<Paint> paints; // by material index
};

// A person 68 inches tall with an adult's proportions, standing in a jacket
// and trousers; walking, in a coat and jeans, phase (0..1) runs through one
// step from mid-stride (phase 0: the legs furthest apart).
[[nodiscard]] Model person(double phase, bool walking);
[[nodiscard]] Model tree();
[[nodiscard]] Model crate();
[[nodiscard]] Model bench();
[[nodiscard]] Model streetLamp();

// A texture for a material of a textured model: four bands lit from above,
// from the front left, from the back right and from below, so that the
// model shows shading without lights at draw time.
[[nodiscard]] QImage bandedTexture(const Paint& paint, int size);
// Which band a face with this normal uses (0 top .. 3 below).
[[nodiscard]] int bandFor(const V3& normal);

} // namespace starter
