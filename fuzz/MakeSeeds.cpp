// Makes the seed corpora and dictionaries of the fuzz targets at build time,
// from the program's own writers, so that no binary seeds are kept in the
// repository: make_fuzz_seeds OUTPUT_FOLDER writes OUTPUT_FOLDER/<target>/
// and OUTPUT_FOLDER/<target>.dict for every target.
#include "ContentData.h"
#include "ContentFile.h"
#include "GifCodec.h"
#include "HostPackets.h"
#include "Layer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <gif_lib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path gOut;

// Creates the target's folder on demand and writes one seed file in binary mode, replacing any
// file of that name; write errors are not reported.
void put(const std::string& target, const std::string& name, const std::string& bytes) {
    fs::create_directories(gOut / target);
    std::ofstream(gOut / target / name, std::ios::binary) << bytes;
}

// Writes one quoted entry per line in the dictionary format that libFuzzer reads. The file sits
// beside the target's folder, not inside it.
void dictionary(const std::string& target, const std::vector<std::string>& words) {
    std::ofstream out(gOut / (target + ".dict"));
    for (const std::string& word : words) {
        out << '"';
        for (unsigned char c : word) {
            // Quotes, backslashes, control bytes and bytes above 126 become \xHH escapes, so NUL
            // and high bytes survive a text file; a double quote, for instance, is written as
            // \x22.
            if (c == '"' || c == '\\' || c < 32 || c > 126) {
                // Four characters of escape plus the terminating NUL.
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out << hex;
            } else {
                out << c;
            }
        }
        out << "\"\n";
    }
}

// Builds a solid-colour PNG of width by height pixels from 0xRRGGBB and one alpha; an alpha other
// than 255 makes the PNG carry an alpha channel and marks the picture as having alpha.
vel::EncodedPicture picture(int width, int height, unsigned rgb, int alpha = 255) {
    std::vector<unsigned char> rgba(size_t(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = static_cast<unsigned char>(rgb >> 16);
        rgba[i + 1] = static_cast<unsigned char>(rgb >> 8);
        // Blue is the low byte of rgb plus the byte offset, truncated, so the picture is not
        // uniform: for 0x3366CC at i = 4 it is 0xCC + 4 = 0xD0.
        rgba[i + 2] = static_cast<unsigned char>(rgb + i);
        rgba[i + 3] = static_cast<unsigned char>(alpha);
    }
    vel::EncodedPicture p;
    p.bytes = vel::encodePng(rgba.data(), width, height, alpha != 255);
    p.hasAlpha = alpha != 255;
    return p;
}

// Adds a 6 by 10 picture with alpha 200 and a view that points at it, with the foot at the bottom
// middle of the picture.
void addView(vel::ContentData& data, double azimuth, double elevation, int frame) {
    data.pictures.push_back(picture(6, 10, 0x3366CC, 200));
    vel::ViewInfo v;
    v.azimuth = azimuth;
    v.elevation = elevation;
    v.frame = frame;
    // The picture just pushed, so its index is the last one.
    v.picture = int(data.pictures.size()) - 1;
    v.footX = 3;
    v.footY = 10;
    // The picture is 10 pixels tall, so a realHeight of 60 gives 6 inches per pixel.
    v.inchesPerPixel = data.realHeight / 10;
    data.views.push_back(v);
}

// Reads the whole file as bytes, so the seed is exactly what the writer put on disk.
std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Content files of every kind, written as vel-pack writes them. Returns the
// path of one of them (for the projects to name).
std::string contentSeeds() {
    // The written files stay under content-files, where the project seeds can name them by path.
    const fs::path folder = gOut / "content-files";
    fs::create_directories(folder);
    std::vector<std::pair<std::string, vel::ContentData>> items;
    {
        vel::ContentData d;
        d.kind = vel::ContentKind::k2D;
        d.name = "flat";
        d.realHeight = 60;
        addView(d, 0, 0, 0);
        d.params.push_back({"Height", true, 60, 1, 1000, 1});
        items.emplace_back("flat", d);
    }
    {
        vel::ContentData d;
        d.kind = vel::ContentKind::k35D;
        d.name = "turning";
        d.realHeight = 40;
        // Two frames by four azimuths (0, 90, 180, 270) give eight views, each with a picture of
        // its own; only azimuth 90 has an elevation, of 30.
        d.frameCount = 2;
        for (int frame = 0; frame < 2; ++frame)
            for (int a = 0; a < 360; a += 90)
                addView(d, a, a == 90 ? 30 : 0, frame);
        items.emplace_back("turning", d);
    }
    {
        vel::ContentData d;
        d.kind = vel::ContentKind::k3DPlus;
        d.name = "box";
        d.realHeight = 20;
        // Two pictures: an opaque 4 by 4 one and a 2 by 2 one at alpha 128, which the triangles
        // share.
        d.pictures.push_back(picture(4, 4, 0xCC2200));
        d.pictures.push_back(picture(2, 2, 0x00CC22, 128));
        // Corners of a 1 by 1 by 2 box; each vertex takes its x and y as texture coordinates and
        // one fixed colour.
        const double corners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                      {0, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2}};
        for (const auto& c : corners) {
            d.mesh.vertices.insert(d.mesh.vertices.end(), {c[0], c[1], c[2]});
            d.mesh.texCoords.insert(d.mesh.texCoords.end(), {c[0], c[1]});
            d.mesh.colours.insert(d.mesh.colours.end(), {200, 100, 50});
        }
        // Three sides of the box, two triangles each: the y = 0 face, the x = 1 face and the top
        // at z = 2.
        const int faces[][3] = {{0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5}, {4, 5, 6}, {4, 6, 7}};
        for (int f = 0; f < 6; ++f) {
            d.mesh.triangles.insert(d.mesh.triangles.end(),
                                    {faces[f][0], faces[f][1], faces[f][2]});
            // Alternates pictures 0 and 1 from one triangle to the next.
            d.mesh.trianglePicture.push_back(f % 2);
        }
        items.emplace_back("box", d);
    }
    std::string first;
    for (const auto& [name, data] : items) {
        const fs::path path = folder / (name + ".vel");
        std::string error;
        // Any failure to write stops the whole run with status 1, so no partial corpus goes
        // unnoticed.
        if (!vel::writeContentFile(data, path.string(), error)) {
            std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
            std::exit(1);
        }
        put("content", name + ".vel", fileBytes(path));
        // Keeps the path of the first item, "flat", which projectSeeds then names as an existing
        // content file.
        if (first.empty())
            first = path.string();
    }
    // Container and JSON tokens, numbers at the limits of integer and floating types, and the PNG
    // signature and chunk names. Entries holding NUL are built with an explicit length, because a
    // plain string literal would stop at the NUL.
    dictionary("content", {"glTF",
                           "JSON",
                           std::string("BIN\0", 4),
                           "\"velapi\"",
                           "\"type\"",
                           "\"realHeight\"",
                           "\"frameCount\"",
                           "\"views\"",
                           "\"azimuth\"",
                           "\"elevation\"",
                           "\"frame\"",
                           "\"picture\"",
                           "\"pictures\"",
                           "\"inchesPerPixel\"",
                           "\"footX\"",
                           "\"footY\"",
                           "\"params\"",
                           "\"accessors\"",
                           "\"bufferView\"",
                           "\"bufferViews\"",
                           "\"buffers\"",
                           "\"byteOffset\"",
                           "\"byteLength\"",
                           "\"byteStride\"",
                           "\"componentType\"",
                           "\"count\"",
                           "\"VEC2\"",
                           "\"VEC3\"",
                           "\"VEC4\"",
                           "\"SCALAR\"",
                           "\"meshes\"",
                           "\"primitives\"",
                           "\"attributes\"",
                           "\"POSITION\"",
                           "\"TEXCOORD_0\"",
                           "\"COLOR_0\"",
                           "\"indices\"",
                           "\"nodes\"",
                           "\"scenes\"",
                           "\"scene\"",
                           "\"children\"",
                           "\"matrix\"",
                           "\"translation\"",
                           "\"rotation\"",
                           "\"scale\"",
                           "\"materials\"",
                           "\"images\"",
                           "\"mimeType\"",
                           "\"image/png\"",
                           "\"uri\"",
                           "\"data:application/octet-stream;base64,\"",
                           "\"mesh\"",
                           "\"sparse\"",
                           "5126",
                           "5125",
                           "5123",
                           "5121",
                           "5122",
                           "5120",
                           "1e308",
                           "-1",
                           "4294967295",
                           "18446744073709551615",
                           "\x89PNG\r\n\x1a\n",
                           "IHDR",
                           "IDAT",
                           "IEND"});
    return first;
}

// One layer record as Layer writes it; besides name, position and scale, every record carries the
// same rotation, shadow offset, opacity and brightness.
std::string layerRecord(const std::string& name, double x, double y, double scale) {
    Layer layer;
    layer.setRelativePosition(x, y);
    layer.setScale(scale);
    layer.setRotation(180);
    layer.setShadowOffset(3, -4);
    layer.setOpacity(80);
    layer.setBrightness(-20);
    layer.setName(name);
    std::ostringstream out;
    layer.writeRecord(out);
    return out.str();
}

std::string instanceRecord(const std::string& path) {
    // The path is preceded by its length in bytes, then a fixed tail with the word Height and the
    // number 72.
    return "1\n" + std::to_string(path.size()) + "\n" + path + "\n1\n6\nHeight\n72\n";
}

void projectSeeds(const std::string& contentPath) {
    // A path that does not exist, so the background's photograph fails to load.
    const std::string photo = "/no/photo.jpg";
    const std::string background = layerRecord("Background Layer", 0, 0, 1) + "1\n" +
                                   std::to_string(photo.size()) + "\n" + photo;
    const std::string setup =
        "2\n0.45\n1\n0.25\n-0.5\n3\n1\n" + layerRecord("Setup", 0.5, 0.8, 1.5) + "1\n4\n2.5\n";
    const std::string layer =
        layerRecord("Item_001", 0.3, 0.9, 0.75) + "1\n4\n" + instanceRecord(contentPath);
    // An instance naming a content file that does not exist, next to one that does.
    const std::string missing =
        layerRecord("Gone_002", 0.6, 0.7, 1) + "1\n0\n" + instanceRecord("/no/such/content.vel");
    // A project file: its version, then the composition's record.
    put("project", "empty", "2\n2\n0\n2\n0.5\n0\n0\n0\n0\n0\n0\n");
    put("project", "background-only", "2\n2\n1\n" + background + "2\n0.5\n0\n0\n0\n0\n0\n0\n");
    put("project", "whole", "2\n2\n1\n" + background + setup + "2\n" + layer + missing);
    // The same records as the project file writes them at list version 1.
    put("project", "list-version-one", "2\n1\n0\n1\n" + layer);
    put("project", "file-version-one", "1\n" + setup + "1\n0\n1\n" + layer);
    // Textual numbers at the edges of their ranges, words and paths that appear in the records,
    // and /dev/zero, which the picture loader refuses to read because it is not a regular file.
    dictionary("project", {"\n", "0\n", "1\n", "2\n", "-1\n", "nan\n", "inf\n", "1e300\n",
                           "2147483647\n", "-2147483648\n", "9223372036854775807\n", "Height\n",
                           "Cast Shadows\n", "/dev/zero", "/no/photo.jpg", contentPath});
}

void hostPacketSeeds() {
    ExternalImageData image;
    image.width = 3;
    image.height = 2;
    image.channels = 3;
    image.dataSize = 18;
    image.data.assign(18, 7);
    // The first write, with a null buffer, returns only the size; the second fills a string of
    // that size.
    std::string bytes(image.write(nullptr), '\0');
    (void)image.write(reinterpret_cast<uint8_t*>(bytes.data()));
    put("hostpacket", "image", bytes);
    LayerData layer;
    layer.setName("Item_001");
    layer.pictureWidth = 2;
    layer.pictureHeight = 2;
    layer.pictureChannels = 4;
    layer.picture.assign(16, 9);
    layer.shadowWidth = 1;
    layer.shadowHeight = 1;
    layer.shadowChannels = 4;
    layer.shadow.assign(4, 1);
    size_t size = 0;
    // Returns the packet's buffer and sets size to its length.
    const auto packet = layer.write(size);
    put("hostpacket", "layer", std::string(reinterpret_cast<const char*>(packet.get()), size));
    // Built with explicit lengths so that the zero bytes stay in each four-byte word.
    dictionary("hostpacket", {std::string("\x01\0\0\0", 4), std::string("\x18\0\0\0", 4),
                              std::string("\x40\0\0\0", 4), std::string("\xff\xff\xff\xff", 4),
                              std::string("\0\0\0\x80", 4)});
}

// giflib's output callback: appends each block to the string kept in UserData and reports every
// byte as written.
int appendBytes(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)
        ->append(reinterpret_cast<const char*>(data), size_t(length));
    return length;
}

std::string gifOf(int screenW, int screenH, const std::vector<std::array<int, 4>>& frames,
                  bool interlace) {
    std::string bytes;
    int error = 0;
    // The GIF is written into bytes through appendBytes.
    GifFileType* gif = EGifOpen(&bytes, appendBytes, &error);
    // A map of four colours, enough for the indices 0 to 3 that the frames use.
    ColorMapObject* map = GifMakeMapObject(4, nullptr);
    for (int i = 0; i < 4; ++i)
        map->Colors[i] = GifColorType{GifByteType(i * 60), GifByteType(255 - i * 60), 9};
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, screenW, screenH, 2, 1, map);
    // Graphics control extension written once, before the first frame.
    const unsigned char control[4] = {0, 10, 0, 0};
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
    for (const auto& f : frames) {
        // Each frame is an array of left, top, width and height on the screen.
        EGifPutImageDesc(gif, f[0], f[1], f[2], f[3], interlace, nullptr);
        std::vector<GifPixelType> line(static_cast<size_t>(f[2]));
        for (int y = 0; y < f[3]; ++y) {
            for (int x = 0; x < f[2]; ++x)
                line[size_t(x)] = GifPixelType((x + y) % 4);
            EGifPutLine(gif, line.data(), f[2]);
        }
    }
    // Closing flushes the last blocks into bytes, so it must come before bytes is returned.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return bytes;
}

void gifSeeds() {
    put("gif", "plain", gifOf(8, 6, {{0, 0, 8, 6}}, false));
    // A 5 by 10 frame at (2, 1) inside a 9 by 12 screen, read through the four interlace passes.
    put("gif", "interlaced-offset", gifOf(9, 12, {{2, 1, 5, 10}}, true));
    // The second frame runs to 3 + 7 = 10 on both axes, reaching the screen's edge, while the
    // first covers only 4 by 4.
    put("gif", "two-frames", gifOf(10, 10, {{0, 0, 4, 4}, {3, 3, 7, 7}}, false));
    // 38 bytes whose frame claims 17993 x 14648 pixels (found by fuzzing:
    // it allocated 263 MB before finding its data missing).
    put("gif", "huge-frame-few-bytes",
        std::string("GIF39a\x09\x00\x26\x0c\x00\x00\x00\x2c\x05\x00\x24\x47\x49\x46\x38\x39"
                    "\x61\x00\x40\x02\x00\xff\x2c\x98\xeb\x00\xd7\x9a\xc2\x02\x00\x3b",
                    38));
    dictionary("gif", {"GIF89a", "GIF87a", "NETSCAPE2.0", std::string("\x21\xf9\x04", 3),
                       std::string("\x2c\0\0\0\0", 5), ";", std::string("\xff\xff", 2)});
}

void pictureSeeds() {
    // Colour and alpha vary across the picture: alpha runs from 100 at x = 0 to 220 at x = 6.
    QImage colour(7, 5, QImage::Format_ARGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            colour.setPixel(x, y, qRgba(x * 30, y * 50, 90, 100 + x * 20));
    QImage grey = colour.convertToFormat(QImage::Format_Grayscale8);
    QImage indexed = colour.convertToFormat(QImage::Format_Indexed8);
    const std::pair<const char*, QImage> saves[] = {
        {"png", colour},
        {"bmp", colour.convertToFormat(QImage::Format_RGB888)},
        {"jpeg", colour.convertToFormat(QImage::Format_RGB888)},
        {"tiff", colour},
        {"png", grey},
        {"bmp", indexed},
        {"tiff", indexed}};
    int n = 0;
    for (const auto& [format, image] : saves) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // A format whose image plugin is missing is skipped, and n counts only saved files, so the
        // names stay consecutive.
        if (image.save(&buffer, format))
            put("picture", std::to_string(n++) + "." + format, buffer.data().toStdString());
    }
    // Written by giflib, because the loader reads GIFs through giflib rather than Qt.
    put("picture", "gif", gifOf(8, 6, {{0, 0, 8, 6}}, false));
    // Found by fuzzing: 58 bytes of BMP that claimed 7 x 8388613 pixels.
    put("picture", "tall-bmp",
        QByteArray::fromHex("424dae000000000000003600000028000000070000000500800001001800000000"
                            "0078000000610f0000610f000000000000008600005ac80000")
            .toStdString());
    // The smallest header that ImageFile's metafile check recognises: record type 1, size 108 and
    // the signature " EMF" at byte 40, so the loader refuses it as a metafile.
    put("picture", "emf", [] {
        std::string emf(108, '\0');
        emf[0] = 1;
        emf[4] = 108;
        emf.replace(40, 4, " EMF");
        return emf;
    }());
    // Signatures and markers of the formats the loader tells apart by their first bytes.
    dictionary("picture",
               {"\x89PNG\r\n\x1a\n", "IHDR", "IDAT", "IEND", "BM", std::string("\xff\xd8\xff", 3),
                std::string("\xff\xd9", 2), std::string("\xff\xc0", 2), std::string("\xff\xda", 2),
                "Exif", std::string("II*\0", 4), std::string("MM\0*", 4), "GIF89a",
                std::string("\xd7\xcd\xc6\x9a", 4)});
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds OUTPUT_FOLDER\n");
        // Status 2 for a wrong call, apart from the status 1 of a failed content write.
        return 2;
    }
    QCoreApplication app(argc, argv); // the image plugins are found through it
    gOut = argv[1];
    fs::create_directories(gOut);
    // Content seeds come first because the project seeds name one of their files.
    projectSeeds(contentSeeds());
    hostPacketSeeds();
    gifSeeds();
    pictureSeeds();
    return 0;
}
