#pragma once

#include <QImage>

// An 8-bit palette picture of an RGB888 picture: its own colours exactly when
// it has at most 256, else 256 colours chosen for this picture (median cut
// of its colour histogram), each pixel taking the nearest. Null when memory
// runs out.
QImage adaptivePalettePicture(const QImage& rgb888);

// The mean absolute difference per colour sample between a picture and what
// its palette picture shows; for measuring palettes.
double meanPaletteError(const QImage& rgb888, const QImage& indexed);
