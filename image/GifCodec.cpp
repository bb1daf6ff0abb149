#include "GifCodec.h"

#include <QIODevice>
#include <QImage>

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

struct MemoryReader {
    std::string_view bytes;
    size_t position = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* buffer, int length) {
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    const size_t available = reader->bytes.size() - reader->position;
    const size_t count = std::min(available, static_cast<size_t>(std::max(length, 0)));
    std::memcpy(buffer, reader->bytes.data() + reader->position, count);
    reader->position += count;
    return static_cast<int>(count);
}

int writeToDevice(GifFileType* gif, const GifByteType* buffer, int length) {
    auto* device = static_cast<QIODevice*>(gif->UserData);
    const qint64 written = device->write(reinterpret_cast<const char*>(buffer), length);
    return written == length ? length : 0;
}

struct DecoderCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using Decoder = std::unique_ptr<GifFileType, DecoderCloser>;

struct MapFreer {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

std::string gifError(int code) {
    const char* text = GifErrorString(code);
    return text ? text : "unknown GIF error";
}

} // namespace

bool looksLikeGif(std::string_view header) {
    return header.starts_with("GIF87a") || header.starts_with("GIF89a");
}

GifDecodeResult decodeGif(std::string_view bytes, uint64_t byteLimit, GifIndices& out,
                          std::string& reason) {
    MemoryReader reader{bytes};
    int error = 0;
    Decoder gif(DGifOpen(&reader, readFromMemory, &error));
    if (!gif) {
        reason = gifError(error);
        return GifDecodeResult::unreadable;
    }
    // The frame's raster and the screen together are at most twice the screen.
    if (2 * static_cast<uint64_t>(gif->SWidth) * static_cast<uint64_t>(gif->SHeight) > byteLimit)
        return GifDecodeResult::tooLarge;
    // A damaged later frame does not spoil the first one, which is complete once
    // a second frame has been started.
    if (DGifSlurp(gif.get()) != GIF_OK && gif->ImageCount < 2) {
        reason = gifError(gif->Error);
        return GifDecodeResult::unreadable;
    }
    if (gif->ImageCount < 1 || !gif->SavedImages[0].RasterBits) {
        reason = "the GIF holds no picture";
        return GifDecodeResult::unreadable;
    }
    const SavedImage& frame = gif->SavedImages[0];
    const GifImageDesc& desc = frame.ImageDesc;
    // A zero-sized logical screen occurs in the wild; the frame then defines the size.
    const int width = gif->SWidth > 0 ? gif->SWidth : desc.Left + desc.Width;
    const int height = gif->SHeight > 0 ? gif->SHeight : desc.Top + desc.Height;
    if (width <= 0 || height <= 0) {
        reason = "the GIF has no pixels";
        return GifDecodeResult::unreadable;
    }
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > byteLimit)
        return GifDecodeResult::tooLarge;
    try {
        out.indices.assign(static_cast<size_t>(width) * static_cast<size_t>(height),
                           static_cast<uint8_t>(gif->SBackGroundColor));
    } catch (const std::bad_alloc&) {
        return GifDecodeResult::tooLarge;
    }
    out.width = width;
    out.height = height;
    for (int y = 0; y < desc.Height; ++y) {
        const int row = desc.Top + y;
        if (row < 0 || row >= height)
            continue;
        const int left = std::max(desc.Left, 0);
        const int right = std::min(desc.Left + desc.Width, width);
        if (left >= right)
            continue;
        const GifByteType* source =
            frame.RasterBits + static_cast<size_t>(y) * desc.Width + (left - desc.Left);
        std::memcpy(out.indices.data() + static_cast<size_t>(row) * width + left, source,
                    static_cast<size_t>(right - left));
    }
    return GifDecodeResult::ok;
}

bool encodeGif(const QImage& indexed, QIODevice& device) {
    if (indexed.format() != QImage::Format_Indexed8 || indexed.isNull())
        return false;
    // The format stores sizes in 16 bits.
    if (indexed.width() > 65535 || indexed.height() > 65535)
        return false;
    const QList<QRgb> table = indexed.colorTable();
    // GIF palettes have a power-of-two size between 2 and 256 entries.
    int mapSize = 2;
    while (mapSize < table.size() && mapSize < 256)
        mapSize *= 2;
    std::unique_ptr<ColorMapObject, MapFreer> map(GifMakeMapObject(mapSize, nullptr));
    if (!map)
        return false;
    for (int i = 0; i < mapSize; ++i) {
        const QRgb colour = i < table.size() ? table[i] : qRgb(0, 0, 0);
        map->Colors[i] = GifColorType{static_cast<GifByteType>(qRed(colour)),
                                      static_cast<GifByteType>(qGreen(colour)),
                                      static_cast<GifByteType>(qBlue(colour))};
    }

    int error = 0;
    GifFileType* gif = EGifOpen(&device, writeToDevice, &error);
    if (!gif)
        return false;
    bool ok =
        EGifPutScreenDesc(gif, indexed.width(), indexed.height(), 8, 0, map.get()) == GIF_OK &&
        EGifPutImageDesc(gif, 0, 0, indexed.width(), indexed.height(), false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < indexed.height(); ++y) {
        // giflib takes a non-const line but does not change it.
        auto* line = const_cast<GifPixelType*>(indexed.constScanLine(y));
        ok = EGifPutLine(gif, line, indexed.width()) == GIF_OK;
    }
    const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
    return ok && closed;
}
