/*
 * Writes OpenRaster archives. writeOpenRaster first encodes everything into memory: each layer cut
 * to the canvas as a PNG, the merged image as RGB, a thumbnail and stack.xml. Only then does it
 * open a libzip archive, add the entries in order and close it, which commits the file.
 * exportLayersOpenRaster gathers its input from a LayerList: it runs the final render to get the
 * merged picture, renders the background photograph as the bottom layer, then adds each item's
 * shadow and picture from the packets the list exports.
 */
#include "LayeredFile.h"

#include "BackgroundLayer.h"
#include "CompositionHooks.h"
#include "HostPackets.h"
#include "LayerList.h"
#include "PngEncoder.h"

#include <QBuffer>
#include <QImage>
#include <QXmlStreamWriter>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

namespace {

constexpr int kThumbnailSize = 256;

void setError(std::string* error, const std::string& text) {
    if (error)
        *error = text;
}

// Any channel count other than 1, 3 or 4 gives Format_Invalid, which makes onCanvas return a null
// image, so the layer is left out.
QImage::Format formatOf(int channels) {
    switch (channels) {
    case 1:
        return QImage::Format_Grayscale8;
    case 3:
        return QImage::Format_RGB888;
    case 4:
        return QImage::Format_RGBA8888; // straight alpha, as the file wants
    default:
        return QImage::Format_Invalid;
    }
}

// A view of the part of picture that lies on a width × height canvas, with
// its new top-left; a null image when nothing of it does.
QImage onCanvas(const RawImage& picture, int& x, int& y, int width, int height) {
    const QImage::Format format = formatOf(picture.getChannels());
    if (picture.isEmpty() || format == QImage::Format_Invalid)
        return {};
    // Wraps the picture's own bytes without copying, with rows packed at width × channels bytes;
    // the copy below gives the result data of its own.
    const QImage whole(picture.getData(), picture.getWidth(), picture.getHeight(),
                       static_cast<qsizetype>(picture.getWidth()) * picture.getChannels(), format);
    // Example: a 100×50 picture at (-20, 10) on an 80×40 canvas gives visible (0, 10, 80×30);
    // translated by (20, -10) it cuts picture columns 20 to 99 and rows 0 to 29, and the corner
    // becomes (0, 10).
    const QRect visible =
        QRect(x, y, picture.getWidth(), picture.getHeight()) & QRect(0, 0, width, height);
    if (visible.isEmpty())
        return {};
    const QImage part = whole.copy(visible.translated(-x, -y));
    x = visible.x();
    y = visible.y();
    return part;
}

QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Compression level 1: layers are large and mostly clear.
    image.save(&buffer, "PNG", 90);
    return bytes;
}

QByteArray mergedPng(const RawImage& merged, bool& ok) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const int w = merged.getWidth();
    const int channels = merged.getChannels();
    const uint8_t* data = merged.getData();
    ok = encodePngRgb(
        w, merged.getHeight(),
        [&](int y, uint8_t* row) {
            // Source rows are packed at w × channels bytes and each output pixel takes three
            // bytes, so 1-, 3- and 4-channel input all come out as RGB.
            const uint8_t* in = data + static_cast<size_t>(y) * w * channels;
            for (int x = 0; x < w; ++x, in += channels, row += 3) {
                // Grey repeats into all three; alpha is dropped (the merged image is opaque).
                row[0] = in[0];
                row[1] = channels >= 3 ? in[1] : in[0];
                row[2] = channels >= 3 ? in[2] : in[0];
            }
        },
        buffer);
    return bytes;
}

// Adds bytes (kept alive by the caller until the archive is closed).
bool addEntry(zip_t* archive, const char* name, const QByteArray& bytes, bool stored) {
    // The source only points at the bytes and does not free them; when adding fails it still
    // belongs here and is freed. ZIP_FL_OVERWRITE replaces an entry of the same name.
    zip_source_t* source =
        zip_source_buffer(archive, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
    if (!source)
        return false;
    const zip_int64_t index =
        zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    // Stored entries skip deflate, which for PNG data gains little, since PNG is already
    // compressed.
    return !stored || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                               ZIP_CM_STORE, 0) == 0;
}

// Picks up the final render's picture.
class MergedReceiver : public CompositeReceiver {
public:
    void postProgress() override {}
    void showResult(const RawImage& image) override { merged = image; }
    RawImage merged;
};

RawImage fromPacket(uint32_t w, uint32_t h, uint32_t channels, const std::vector<uint8_t>& pixels) {
    // The size is checked in 64 bits, so a large width × height × channels cannot wrap; a 2×3
    // picture with 4 channels needs exactly 24 bytes, and any other count yields an empty image
    // that the caller skips.
    if (w == 0 || h == 0 || static_cast<uint64_t>(w) * h * channels != pixels.size())
        return {};
    return RawImage(static_cast<int>(w), static_cast<int>(h), static_cast<int>(channels),
                    pixels.data());
}

} // namespace

bool writeOpenRaster(const std::string& path, const RawImage& merged,
                     const std::vector<LayeredFileLayer>& layers, std::string* error) {
    if (merged.isEmpty()) {
        setError(error, "there is no picture to write");
        return false;
    }
    const int width = merged.getWidth();
    const int height = merged.getHeight();

    // Everything is encoded first; the buffers live until the archive is closed.
    std::deque<QByteArray> buffers;
    struct Entry {
        std::string name;
        int x, y;
        std::string src;
    };
    // entries and buffers are pushed together, so entries[i] goes with buffers[i]; a deque leaves
    // earlier elements in place as it grows.
    std::vector<Entry> entries;
    for (size_t i = 0; i < layers.size(); ++i) {
        int x = layers[i].x, y = layers[i].y;
        const QImage part = onCanvas(layers[i].picture, x, y, width, height);
        if (part.isNull())
            continue;
        // The name keeps the index into layers, so a layer skipped for lying off the canvas leaves
        // a gap: keeping layers 0 and 2 gives layer0.png and layer2.png.
        const std::string src = "data/layer" + std::to_string(i) + ".png";
        buffers.push_back(pngOf(part));
        entries.push_back({layers[i].name, x, y, src});
    }
    bool mergedOk = false;
    const QByteArray mergedBytes = mergedPng(merged, mergedOk);
    if (!mergedOk) {
        setError(error, "the merged image could not be encoded");
        return false;
    }
    const QImage mergedView(merged.getData(), width, height,
                            static_cast<qsizetype>(width) * merged.getChannels(),
                            formatOf(merged.getChannels()));
    // Only ever shrinks: a 1000×500 picture fits 256×256 as 256×128 with its aspect kept, while a
    // 200×100 one keeps its size.
    const QByteArray thumbnail =
        pngOf(mergedView.scaled(std::min(width, kThumbnailSize), std::min(height, kThumbnailSize),
                                Qt::KeepAspectRatio, Qt::SmoothTransformation));

    QByteArray stack;
    {
        QXmlStreamWriter xml(&stack);
        xml.setAutoFormatting(true);
        xml.writeStartDocument();
        xml.writeStartElement("image");
        xml.writeAttribute("version", "0.0.1");
        xml.writeAttribute("w", QString::number(width));
        xml.writeAttribute("h", QString::number(height));
        xml.writeStartElement("stack");
        // The file lists the top layer first.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            xml.writeEmptyElement("layer");
            xml.writeAttribute("name", QString::fromStdString(it->name));
            xml.writeAttribute("src", QString::fromStdString(it->src));
            xml.writeAttribute("x", QString::number(it->x));
            xml.writeAttribute("y", QString::number(it->y));
            // Every layer is written fully opaque, visible and with normal blending; any
            // transparency lies in the pictures' own alpha.
            xml.writeAttribute("opacity", "1.000");
            xml.writeAttribute("visibility", "visible");
            xml.writeAttribute("composite-op", "svg:src-over");
        }
        xml.writeEndElement();
        xml.writeEndElement();
        xml.writeEndDocument();
    }

    int code = 0;
    // libzip writes to a temporary file beside path and renames it on close.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    // Turns libzip's open error code into text for the message.
    if (!archive) {
        zip_error_t zerror;
        zip_error_init_with_code(&zerror, code);
        setError(error, std::string("cannot create ") + path + ": " + zip_error_strerror(&zerror));
        zip_error_fini(&zerror);
        return false;
    }
    // Added first, mimetype gets index 0 and so comes first in the archive, stored without
    // compression.
    static const QByteArray mimetype("image/openraster");
    bool ok = addEntry(archive, "mimetype", mimetype, true) &&
              addEntry(archive, "stack.xml", stack, false);
    // The loop stops at the first entry that fails to be added.
    for (size_t i = 0; ok && i < entries.size(); ++i)
        ok = addEntry(archive, entries[i].src.c_str(), buffers[i], true);
    ok = ok && addEntry(archive, "mergedimage.png", mergedBytes, true) &&
         addEntry(archive, "Thumbnails/thumbnail.png", thumbnail, true);
    // zip_discard drops the archive without writing it, so no file appears at path.
    if (!ok) {
        setError(error, std::string("cannot write ") + path + ": " + zip_strerror(archive));
        zip_discard(archive);
        return false;
    }
    if (zip_close(archive) != 0) {
        setError(error, std::string("cannot write ") + path + ": " + zip_strerror(archive));
        zip_discard(archive);
        return false;
    }
    return true;
}

bool exportLayersOpenRaster(LayerList& list, const std::string& path, std::string* error) {
    BackgroundLayer* background = list.getBackground();
    if (!background) {
        setError(error, "there is no photograph");
        return false;
    }
    MergedReceiver receiver;
    // The final render's picture reaches the receiver through showResult; a failed or empty render
    // stops here, before any file is opened.
    if (!list.renderComposite(nullptr, 0, &receiver) || receiver.merged.isEmpty()) {
        setError(error, "the final render failed");
        return false;
    }
    std::vector<LayeredFileLayer> layers;
    LayeredFileLayer photo;
    photo.name = background->getName();
    // The photograph as the final render starts from it.
    background->renderFinal(photo.picture, background->getFullFactor(), 0, 0, false);
    layers.push_back(std::move(photo));
    // Places run from 1 to getCount, and a place whose export fails is skipped. Each item's shadow
    // is pushed before the item, so it lies below the item in the bottom-first list, named after
    // it with " Shadow" added.
    for (int place = 1; place <= list.getCount(); ++place) {
        LayerData packet;
        if (!list.exportLayer(place, &packet))
            continue;
        const std::string name = packet.nameText();
        RawImage shadow = fromPacket(packet.shadowWidth, packet.shadowHeight, packet.shadowChannels,
                                     packet.shadow);
        // An empty shadow, or one whose packet sizes don't match its pixels, adds no layer; the
        // same holds for the picture below.
        if (!shadow.isEmpty())
            layers.push_back({name + " Shadow", std::move(shadow),
                              static_cast<int32_t>(packet.shadowX),
                              static_cast<int32_t>(packet.shadowY)});
        RawImage picture = fromPacket(packet.pictureWidth, packet.pictureHeight,
                                      packet.pictureChannels, packet.picture);
        if (!picture.isEmpty())
            layers.push_back({name, std::move(picture), static_cast<int32_t>(packet.pictureX),
                              static_cast<int32_t>(packet.pictureY)});
    }
    return writeOpenRaster(path, receiver.merged, layers, error);
}
