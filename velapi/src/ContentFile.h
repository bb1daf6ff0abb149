#pragma once

#include <memory>
#include <string>

#include "ContentData.h"

namespace vel {

// Reads a content file (.vel: binary glTF with our data in the asset's
// extras). Null and a one-line reason in error when the file is missing or
// damaged; never throws.
[[nodiscard]] std::shared_ptr<const ContentData> readContentFile(const std::string& path,
                                                                 std::string& error);

// The same, but shares one loaded copy per path while any instance uses it
// (reloaded when the file changes on disk). Thread-safe.
[[nodiscard]] std::shared_ptr<const ContentData> loadContentShared(const std::string& path,
                                                                   std::string& error);

// Writes a content file: to a temporary file beside path, renamed over path
// only when complete, so a failure never leaves a half-written file.
[[nodiscard]] bool writeContentFile(const ContentData& data, const std::string& path,
                                    std::string& error);

// Encodes an RGBA picture (straight alpha, rows top to bottom) as PNG. Empty
// when it cannot be encoded (no pixels, no size, out of memory, or the PNG
// writer refuses it): never the partial bytes of a failed write.
[[nodiscard]] std::vector<unsigned char> encodePng(const unsigned char* rgba, int width, int height,
                                                   bool keepAlpha);

} // namespace vel
