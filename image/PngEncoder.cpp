#include "PngEncoder.h"

#include <QIODevice>

#include <spng.h>
#include <zlib.h>

#include <memory>
#include <vector>

namespace {

int writeToDevice(spng_ctx*, void* user, void* data, size_t length) {
    auto* device = static_cast<QIODevice*>(user);
    const qint64 written =
        device->write(static_cast<const char*>(data), static_cast<qint64>(length));
    return written == static_cast<qint64>(length) ? 0 : SPNG_IO_ERROR;
}

struct ContextFreer {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

} // namespace

bool encodePngRgb(int width, int height, const std::function<void(int, uint8_t*)>& fillRow,
                  QIODevice& device) {
    if (width <= 0 || height <= 0)
        return false;
    std::unique_ptr<spng_ctx, ContextFreer> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context)
        return false;
    spng_ctx* ctx = context.get();
    if (spng_set_png_stream(ctx, writeToDevice, &device) != 0)
        return false;

    spng_ihdr header{};
    header.width = static_cast<uint32_t>(width);
    header.height = static_cast<uint32_t>(height);
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    if (spng_set_ihdr(ctx, &header) != 0)
        return false;
    // The final render is saved while the user waits: the sub filter with zlib
    // level 1 writes 24 MP in under a second, with files about 15% larger than
    // the default adaptive filters at level 6, which take about ten seconds.
    if (spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB) != 0 ||
        spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1) != 0 ||
        spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, Z_DEFAULT_STRATEGY) != 0)
        return false;

    if (spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG,
                          SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) != 0)
        return false;
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> row(rowBytes);
    for (int y = 0; y < height; ++y) {
        fillRow(y, row.data());
        const int result = spng_encode_row(ctx, row.data(), rowBytes);
        // The last row reports the end of the image.
        if (result != 0 && !(result == SPNG_EOI && y == height - 1))
            return false;
    }
    return true;
}
