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

namespace {

// Reads past the data blocks of an extension or of a frame we do not keep.
bool skipExtension(GifFileType* gif, GifByteType* block) {
    while (block)
        if (DGifGetExtensionNext(gif, &block) != GIF_OK)
            return false;
    return true;
}

bool skipFrame(GifFileType* gif) {
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) != GIF_OK)
        return false;
    while (block)
        if (DGifGetCodeNext(gif, &block) != GIF_OK)
            return false;
    return true;
}

// The current frame's rows, de-interlaced, into raster (width × height).
bool readFrame(GifFileType* gif, int width, int height, bool interlaced, GifByteType* raster) {
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            if (DGifGetLine(gif, raster + static_cast<size_t>(y) * width, width) != GIF_OK)
                return false;
        return true;
    }
    constexpr int kStart[] = {0, 4, 2, 1};
    constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass])
            if (DGifGetLine(gif, raster + static_cast<size_t>(y) * width, width) != GIF_OK)
                return false;
    return true;
}

} // namespace

GifDecodeResult decodeGif(std::string_view bytes, uint64_t pixelLimit, GifIndices& out,
                          std::string& reason) {
    MemoryReader reader{bytes};
    int error = 0;
    Decoder gif(DGifOpen(&reader, readFromMemory, &error));
    if (!gif) {
        reason = gifError(error);
        return GifDecodeResult::unreadable;
    }
    // Records are walked one by one rather than slurped, so that every size
    // is checked before anything of that size is allocated. Only the first
    // frame is decoded; the others only widen the extent.
    std::vector<GifByteType> first;
    GifImageDesc firstDesc{};
    int frames = 0;
    int extentW = 0, extentH = 0;
    bool done = false;
    while (!done) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK)
            break;
        switch (type) {
        case IMAGE_DESC_RECORD_TYPE: {
            if (DGifGetImageDesc(gif.get()) != GIF_OK)
                break;
            const GifImageDesc desc = gif->Image;
            extentW = std::max(extentW, desc.Left + desc.Width);
            extentH = std::max(extentH, desc.Top + desc.Height);
            if (frames++ > 0) {
                if (!skipFrame(gif.get()))
                    done = true;
                continue;
            }
            if (desc.Width <= 0 || desc.Height <= 0) {
                reason = "the GIF has no pixels";
                return GifDecodeResult::unreadable;
            }
            const uint64_t pixels =
                static_cast<uint64_t>(desc.Width) * static_cast<uint64_t>(desc.Height);
            if (pixels > pixelLimit)
                return GifDecodeResult::tooLarge;
            // An LZW code takes at least two bits and stands for at most 4096
            // pixels: a frame larger than the bytes left could hold is cut
            // off, and is refused before its pixels are allocated.
            if (pixels > static_cast<uint64_t>(bytes.size() - reader.position) * 4 * 4096) {
                reason = gifError(D_GIF_ERR_READ_FAILED);
                return GifDecodeResult::unreadable;
            }
            first.resize(static_cast<size_t>(desc.Width) * static_cast<size_t>(desc.Height));
            if (!readFrame(gif.get(), desc.Width, desc.Height, desc.Interlace, first.data())) {
                reason = gifError(gif->Error);
                return GifDecodeResult::unreadable;
            }
            firstDesc = desc;
            continue;
        }
        case EXTENSION_RECORD_TYPE: {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_OK &&
                skipExtension(gif.get(), block))
                continue;
            break;
        }
        case TERMINATE_RECORD_TYPE:
            done = true;
            continue;
        default:
            break;
        }
        // A damaged record: what came before it (a complete first frame) stands.
        if (frames == 0) {
            reason = gifError(gif->Error);
            return GifDecodeResult::unreadable;
        }
        done = true;
    }
    if (frames == 0) {
        reason = "the GIF holds no picture";
        return GifDecodeResult::unreadable;
    }
    // The logical screen is cut to what the frames cover: a screen of
    // 65535 × 65535 around one small frame holds nothing but background.
    // A zero-sized screen occurs in the wild; the frames then define the size.
    const int width = gif->SWidth > 0 ? std::min(gif->SWidth, extentW) : extentW;
    const int height = gif->SHeight > 0 ? std::min(gif->SHeight, extentH) : extentH;
    if (width <= 0 || height <= 0) {
        reason = "the GIF has no pixels";
        return GifDecodeResult::unreadable;
    }
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > pixelLimit)
        return GifDecodeResult::tooLarge;
    try {
        out.indices.assign(static_cast<size_t>(width) * static_cast<size_t>(height),
                           static_cast<uint8_t>(gif->SBackGroundColor));
    } catch (const std::bad_alloc&) {
        return GifDecodeResult::tooLarge;
    }
    out.width = width;
    out.height = height;
    const GifImageDesc& desc = firstDesc;
    for (int y = 0; y < desc.Height; ++y) {
        const int row = desc.Top + y;
        if (row < 0 || row >= height)
            continue;
        const int left = std::max(desc.Left, 0);
        const int right = std::min(desc.Left + desc.Width, width);
        if (left >= right)
            continue;
        const GifByteType* source =
            first.data() + static_cast<size_t>(y) * desc.Width + (left - desc.Left);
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
