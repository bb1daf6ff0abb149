/*
 * Completes a ContentData after loading. It adds the standard parameters and clamps every
 * parameter value into its range. It sets the frame count from the views and fills in missing
 * picture sizes, from PNG or JPEG header bytes where it can and otherwise from Qt's image reader.
 * Last, it builds the picture store, so the pictures and views must be complete before finish() is
 * called.
 */
#include "ContentData.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <cstdint>

#include "PictureStore.h"

namespace vel {

void addStandardParams(ContentData& data) {
    // Appends a parameter only when none of that name exists, so a file's own declaration keeps
    // its values and its place, and the missing standard ones follow it in this order.
    auto add = [&](const char* name, bool isDouble, double value, double minimum, double maximum,
                   int unit) {
        const bool present = std::any_of(data.params.begin(), data.params.end(),
                                         [&](const ParamDecl& p) { return p.name == name; });
        if (!present)
            data.params.push_back(ParamDecl{name, isDouble, value, minimum, maximum, unit});
    };
    add("Cast Shadows", false, 1, 0, 1, 0);
    add("Cast Only Shadows", false, 0, 0, 1, 0);
    add("Jitter", false, 0, 0, 1, 0);
    add("Eye Level Viewing", false, 0, 0, 1, 0);
    // Height defaults to the content's real height, within 0.01 to 100000, with unit 1.
    add("Height", true, data.realHeight, 0.01, 100000.0, 1);
}

namespace {

// Reads bytes most significant first; for example, the bytes 0x01 0x2C give 300.
std::uint32_t bigEndian(const unsigned char* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

// The size written in a PNG or JPEG header, read without an image reader
// (models bring dozens of small pictures). False for anything else.
bool headerSize(const std::vector<unsigned char>& b, int& width, int& height) {
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (b.size() >= 24 && std::equal(png, png + 8, b.begin()) &&
        std::equal(b.begin() + 12, b.begin() + 16, "IHDR")) {
        // PNG dimensions are unsigned 32-bit numbers; clamping them to INT32_MAX keeps the int
        // conversion from going negative.
        width = int(std::min<std::uint32_t>(bigEndian(&b[16], 4), INT32_MAX));
        height = int(std::min<std::uint32_t>(bigEndian(&b[20], 4), INT32_MAX));
        return true;
    }
    if (b.size() < 4 || b[0] != 0xff || b[1] != 0xd8)
        return false;
    // JPEG: walk the markers to the first start of frame.
    std::size_t i = 2;
    // The bound keeps every byte read at this position, up to i + 8, inside the buffer.
    while (i + 9 < b.size()) {
        if (b[i] != 0xff)
            return false;
        const unsigned marker = b[i + 1];
        // Fill bytes of 0xff before a marker are skipped one at a time.
        if (marker == 0xff) {
            ++i;
            continue;
        }
        const std::size_t length = bigEndian(&b[i + 2], 2);
        // Start-of-frame markers are 0xc0 to 0xcf, except 0xc4, 0xc8 and 0xcc, which the JPEG
        // standard gives to other segments.
        const bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            // The frame header holds its length (2 bytes), precision (1), height (2) and width
            // (2), so height starts at i + 5 and width at i + 7.
            height = int(bigEndian(&b[i + 5], 2));
            width = int(bigEndian(&b[i + 7], 2));
            return true;
        }
        // A length below 2 would not move past this segment.
        if (length < 2)
            return false;
        // The length counts its own two bytes but not the marker; for example, a segment at 2 with
        // length 16 puts the next marker at 20.
        i += 2 + length;
    }
    return false;
}

} // namespace

void ContentData::finish() {
    // Added before the clamp, so Height is clamped too; a real height of 500000 gives a Height of
    // 100000.
    addStandardParams(*this);
    for (auto& p : params)
        p.value = std::clamp(p.value, p.minimum, p.maximum);
    // Replaces any earlier frame count: one more than the highest view frame, so views in frames 0
    // and 2 give 3.
    frameCount = 1;
    for (const auto& v : views)
        frameCount = std::max(frameCount, v.frame + 1);
    for (auto& picture : pictures) {
        if (picture.width > 0 && picture.height > 0)
            continue;
        if (headerSize(picture.bytes, picture.width, picture.height))
            continue;
        QByteArray bytes = QByteArray::fromRawData(
            reinterpret_cast<const char*>(picture.bytes.data()), qsizetype(picture.bytes.size()));
        // fromRawData does not copy, so picture.bytes must outlive the buffer and the reader.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const QSize size = QImageReader(&buffer).size(); // reads the header only
        // A size the reader cannot tell is stored as 0 rather than as a negative number.
        picture.width = std::max(0, size.width());
        picture.height = std::max(0, size.height());
    }
    // Made last, from the pictures with their sizes filled in.
    store = std::make_shared<PictureStore>(pictures);
}

} // namespace vel
