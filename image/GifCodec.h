#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;
class QImage;

// The first frame of a GIF as palette indices on its logical screen, cut to
// the extent of the file's frames (filled with the background index where the
// first frame does not reach).
struct GifIndices {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices; // width × height, rows top to bottom
};

enum class GifDecodeResult { ok, unreadable, tooLarge };

// Decodes the first frame of the GIF in bytes. A frame or a picture of more
// than pixelLimit pixels is refused before it is allocated. When unreadable,
// reason says why in words.
[[nodiscard]] GifDecodeResult decodeGif(std::string_view bytes, uint64_t pixelLimit,
                                        GifIndices& out, std::string& reason);

// True when bytes start with a GIF signature.
bool looksLikeGif(std::string_view header);

// Writes an 8-bit palette picture (QImage::Format_Indexed8) as a GIF to device.
[[nodiscard]] bool encodeGif(const QImage& indexed, QIODevice& device);
