#pragma once

#include "RawImage.h"

#include <string>
#include <vector>

class LayerList;

// One layer of a layered file: a picture (1, 3 or 4 channels, straight
// alpha) with its top-left corner on the canvas.
struct LayeredFileLayer {
    std::string name;
    RawImage picture;
    int x = 0;
    int y = 0;
};

// Writes an OpenRaster file (.ora) that image editors open with its layers:
// "mimetype" first and stored, stack.xml, one PNG per layer, the merged
// image and a thumbnail. layers are bottom first; pictures reaching past the
// canvas are cut to it (readers disagree about layers outside the canvas).
// The file appears whole or not at all. False with error set on failure.
[[nodiscard]] bool writeOpenRaster(const std::string& path, const RawImage& merged,
                                   const std::vector<LayeredFileLayer>& layers,
                                   std::string* error = nullptr);

// The composition as layers for an image editor: the background photograph
// at the bottom, then for every item its shadow (when shown) and the item
// itself, all rendered at full resolution and quality, with the final
// render as the merged image. Runs the renders on the calling thread.
[[nodiscard]] bool exportLayersOpenRaster(LayerList& list, const std::string& path,
                                          std::string* error = nullptr);
