#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class RawImage;

// The outcome of a load: on failure, a sentence the user can be shown.
struct [[nodiscard]] ImageLoadStatus {
    bool ok = false;
    std::string reason;
    explicit operator bool() const { return ok; }
};

// The most pixels a loaded picture may have (16384 × 16384), whatever the
// machine: larger pictures are refused with the image memory error before
// they are decoded, so a small damaged file cannot claim gigabytes.
inline constexpr uint64_t kMaxPicturePixels = uint64_t(1) << 28;

// Decodes a picture file (UTF-8 name) into image. Palette pictures become one
// channel of palette indices, grey one channel, colour three (R,G,B) or four
// (R,G,B,A straight alpha) 8-bit channels; the camera's orientation tag is
// applied. On failure image is left as it was.
ImageLoadStatus loadImageFile(RawImage& image, const std::string& fileName);

// Decodes the program's bitmap resource with this number, as loadImageFile:
// resource n is the Qt resource ":/bitmaps/n.png", or else ":/bitmaps/n.bmp".
ImageLoadStatus loadImageResource(RawImage& image, int resourceId);

// Writes image as a 24-bit picture (alpha dropped, pixels with alpha below
// 100 black, one channel as grey) in the ImageFormat given by code. Returns
// false, leaving no file behind, when the code is unknown or nothing could be
// written.
[[nodiscard]] bool saveImageFile(const RawImage& image, const std::string& fileName, int format);

// The save dialog's filter list; entry i belongs to format code i + 1.
inline constexpr std::array<std::string_view, 5> kImageSaveFilters = {
    "BMP (*.bmp)", "GIF (*.gif)", "JPEG (*.jpg, *.jpeg)", "PNG (*.png)", "TIFF (*.tif, *.tiff)",
};

// The filter text of a format code, empty for an unknown code.
std::string_view imageSaveFilter(int format);

inline constexpr const char* kImageErrorCaption = "Quorvane Photoloom Error";
// %d is replaced by the error code.
inline constexpr const char* kImageLockErrorText =
    "Error loading image.  You may need to try a smaller image.\n\nThe error code is %d";
