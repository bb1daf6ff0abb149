#pragma once

#include <cstdint>
#include <functional>

class QIODevice;

// Writes 8-bit R,G,B rows as a PNG. The rows come from a callback so that no
// full-size copy of the picture is needed: fillRow(y, row) fills width × 3
// bytes for row y (top to bottom).
[[nodiscard]] bool encodePngRgb(int width, int height,
                                const std::function<void(int, uint8_t*)>& fillRow,
                                QIODevice& device);
