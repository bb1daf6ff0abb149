/*
 * Converts a model file that Assimp can read into 3D+ content: a triangle mesh with texture
 * coordinates, per-vertex colours with a sky light baked in, and one picture per material.
 * packModel checks its arguments and runs the importer while a scoped logger collects its
 * warnings. It then checks the triangle and vertex counts against the limits and walks each
 * triangle mesh. Each material's picture is made once, through materialPicture, loadTexture,
 * findTexture, encodeTexture and encodeImage, and its index is stored per triangle. Vertices are
 * remapped through an AxisMap and face indices are rebased onto the shared vertex array. Finally
 * the mesh is scaled to the requested height, centred in x and y, and set on z = 0, with failures
 * reported as one sentence in error and repairs through warn.
 */
#include <assimp/DefaultLogger.hpp>
#include <assimp/Importer.hpp>
#include <assimp/LogStream.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <stb_image.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <new>
#include <set>

#include "ContentFile.h"
#include "Packer.h"

namespace velpack {
namespace {

// Copies the RGBA8888 rows into one packed buffer and tests alpha at the same time, so PNG
// encoding and hasAlpha agree; an empty result from vel::encodePng counts as failure.
bool encodeImage(const QImage& source, const std::string& what, vel::EncodedPicture& picture,
                 std::string& error) {
    // Starts from a default picture so that no mimeType, size or bytes already held by picture
    // survive into this result.
    picture = vel::EncodedPicture{};
    QImage image = source.convertToFormat(QImage::Format_RGBA8888);
    bool translucent = false;
    std::vector<unsigned char> rgba(std::size_t(image.width()) * image.height() * 4);
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        std::copy_n(row, image.width() * 4, rgba.data() + std::size_t(y) * image.width() * 4);
        // The alpha test stops at the first pixel that is not fully opaque; a single alpha of 254
        // anywhere makes the whole picture translucent.
        for (int x = 0; x < image.width() && !translucent; ++x)
            translucent = row[x * 4 + 3] != 255;
    }
    picture.bytes = vel::encodePng(rgba.data(), image.width(), image.height(), translucent);
    if (picture.bytes.empty()) {
        error = "cannot encode " + what + " as PNG";
        return false;
    }
    picture.hasAlpha = translucent;
    picture.width = image.width();
    picture.height = image.height();
    return true;
}

// Rejects any size QSize reports as invalid and any side over kMaxPictureSide; 8192 by 8192
// passes, while 8193 by 10 fails.
bool checkSize(const QSize& size, const std::string& what, std::string& error) {
    if (!size.isValid() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide) {
        error = what + " is too large or has no size (the limit is " +
                std::to_string(kMaxPictureSide) + " pixels a side)";
        return false;
    }
    return true;
}

// A texture's picture as stored: an opaque JPEG keeps its own bytes (a PNG of
// a photograph is several times larger); everything else becomes PNG.
bool encodeTexture(const QByteArray& bytes, const std::string& what, vel::EncodedPicture& out,
                   std::string& error) {
    // The size comes from the image header before any decoding, so an oversized picture is refused
    // before its pixels are allocated.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    const QSize size = reader.size();
    // An invalid size, or a decode that yields a null image, falls through to stb_image below
    // instead of failing.
    if (size.isValid()) {
        if (!checkSize(size, what, error))
            return false;
        const QImage image = reader.read();
        if (!image.isNull()) {
            // Only a JPEG with no alpha channel keeps its original bytes; a JPEG reported with
            // alpha and every other format are re-encoded as PNG.
            if (format == "jpeg" && !image.hasAlphaChannel()) {
                out.bytes.assign(bytes.begin(), bytes.end());
                out.mimeType = "image/jpeg";
                out.hasAlpha = false;
                out.width = image.width();
                out.height = image.height();
                return true;
            }
            return encodeImage(image, what, out, error);
        }
    }
    // Formats Qt has no reader for here (TGA variants, PSD, HDR, ...).
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.constData());
    // stb_image takes an int length, so the byte count is capped at INT32_MAX.
    const int length = int(std::min<qsizetype>(bytes.size(), INT32_MAX));
    int width = 0, height = 0, channels = 0;
    // Reads only the header first, so checkSize can refuse the picture before the full decode
    // allocates pixels.
    if (!stbi_info_from_memory(data, length, &width, &height, &channels)) {
        error = "cannot read " + what + ": " + stbi_failure_reason();
        return false;
    }
    if (!checkSize(QSize(width, height), what, error))
        return false;
    // Requests 4 channels so the buffer is always RGBA whatever the file holds; channels only
    // receives the original count.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(data, length, &width, &height, &channels, 4), stbi_image_free);
    if (!pixels) {
        error = "cannot read " + what + ": " + stbi_failure_reason();
        return false;
    }
    // The QImage borrows the stb buffer without copying it, and pixels keeps that buffer alive
    // until encodeImage has returned.
    return encodeImage(QImage(pixels.get(), width, height, width * 4, QImage::Format_RGBA8888),
                       what, out, error);
}

// The file a texture reference names: as given (relative to the model),
// then the same path matched without regard to case, then its file name
// beside the model (textures often travel there). Empty when none is a file.
QString findTexture(const QDir& folder, const QString& reference) {
    // Backslash separators are turned into '/' so that paths written on Windows resolve on every
    // platform.
    QString path = reference;
    path.replace('\\', '/');
    if (path.trimmed().isEmpty())
        return {};
    // An absolute path is tried as it is; a relative one is tried under the model's folder.
    const QFileInfo direct(QDir::isAbsolutePath(path) ? path : folder.filePath(path));
    if (direct.isFile())
        return direct.filePath();
    // Returns the first directory entry equal to name without regard to case, in the order the
    // listing gives; it returns an empty string when nothing matches.
    auto matchIn = [](const QDir& dir, const QString& name) -> QString {
        for (const QString& entry :
             dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            if (entry.compare(name, Qt::CaseInsensitive) == 0)
                return dir.filePath(entry);
        return {};
    };
    // Resolves one component at a time, so "Tex/Wood.PNG" finds "tex/wood.png" under the model's
    // folder; a missing component empties current and ends the walk.
    if (!QDir::isAbsolutePath(path)) {
        QString current = folder.path();
        const QStringList parts = path.split('/', Qt::SkipEmptyParts);
        for (const QString& part : parts) {
            if (part == ".")
                continue;
            current = part == ".." ? QDir(current).filePath("..") : matchIn(QDir(current), part);
            if (current.isEmpty())
                break;
        }
        if (!current.isEmpty() && QFileInfo(current).isFile())
            return current;
    }
    // Last resort: only the file name, so "C:\art\wood.png" can match "WOOD.png" beside the model.
    const QString byName = matchIn(folder, QFileInfo(path).fileName());
    return !byName.isEmpty() && QFileInfo(byName).isFile() ? byName : QString();
}

// The picture of a texture reference: embedded ("*N" or by name) or a file
// beside the model. found is false (and no error) when the reference names
// no file at all: procedural, dummy and empty names.
bool loadTexture(const aiScene& scene, const QDir& folder, const std::string& reference,
                 vel::EncodedPicture& out, bool& found, std::string& error) {
    // found becomes false only when no file is found; every error return leaves it true.
    found = true;
    if (const aiTexture* embedded = scene.GetEmbeddedTexture(reference.c_str())) {
        const std::string what = "the embedded texture " + reference;
        // In this compressed case mWidth holds the byte length of pcData, not a width in pixels.
        if (embedded->mHeight == 0) { // compressed bytes (PNG, JPEG, ...)
            const QByteArray bytes(reinterpret_cast<const char*>(embedded->pcData),
                                   qsizetype(embedded->mWidth));
            return encodeTexture(bytes, what, out, error);
        }
        // The size is checked before the QImage is allocated, so a huge embedded texture fails
        // here instead of running out of memory.
        if (!checkSize(QSize(int(embedded->mWidth), int(embedded->mHeight)), what, error))
            return false;
        // Uncompressed texels are stored row by row as aiTexel values and are copied one pixel at
        // a time.
        QImage image(int(embedded->mWidth), int(embedded->mHeight), QImage::Format_RGBA8888);
        for (unsigned y = 0; y < embedded->mHeight; ++y)
            for (unsigned x = 0; x < embedded->mWidth; ++x) {
                const aiTexel& t = embedded->pcData[y * embedded->mWidth + x];
                image.setPixelColor(int(x), int(y), QColor(t.r, t.g, t.b, t.a));
            }
        return encodeImage(image, what, out, error);
    }
    const QString file = findTexture(folder, QString::fromStdString(reference));
    // A reference that names no file is not an error: the caller falls back to the material's
    // colour.
    if (file.isEmpty()) {
        found = false;
        return true;
    }
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        error = "cannot read texture " + reference + ": " + input.errorString().toStdString();
        return false;
    }
    // Files over 1 GiB are refused before readAll loads them into memory.
    if (input.size() > qint64(1) << 30) {
        error = "texture " + reference + " is too large";
        return false;
    }
    return encodeTexture(input.readAll(), "texture " + reference, out, error);
}

// The picture for a material: its base colour texture, or a swatch of its colour.
bool materialPicture(const aiScene& scene, unsigned index, const QDir& folder,
                     vel::ContentData& out, const Warn& warn, std::string& error) {
    // An out-of-range material index gives no material; it is then named by its number and still
    // gets the default grey swatch.
    const aiMaterial* material = index < scene.mNumMaterials ? scene.mMaterials[index] : nullptr;
    const std::string materialName = material && material->GetName().length > 0
                                         ? material->GetName().C_Str()
                                         : std::to_string(index);
    aiString texture;
    // The PBR base colour texture is preferred and the diffuse texture is used otherwise; only the
    // first texture of each type is looked at.
    if (material && (material->GetTexture(aiTextureType_BASE_COLOR, 0, &texture) == AI_SUCCESS ||
                     material->GetTexture(aiTextureType_DIFFUSE, 0, &texture) == AI_SUCCESS)) {
        vel::EncodedPicture picture;
        bool found = false;
        if (!loadTexture(scene, folder, texture.C_Str(), picture, found, error))
            return false;
        if (found) {
            out.pictures.push_back(std::move(picture));
            return true;
        }
        if (warn)
            warn("texture \"" + std::string(texture.C_Str()) + "\" of material " + materialName +
                 " is not a file; its colour is used");
    }
    // A grey of 0.8 is used when there is no material or it sets neither colour key.
    aiColor4D colour(0.8f, 0.8f, 0.8f, 1.0f);
    if (material && material->Get(AI_MATKEY_BASE_COLOR, colour) != AI_SUCCESS)
        material->Get(AI_MATKEY_COLOR_DIFFUSE, colour);
    float opacity = 1.0f;
    if (material && material->Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS) {
        if (!(opacity > 0.0f)) {
            // Many exporters write 0 where they mean "not set"; an invisible
            // material is never what the model shows.
            if (warn)
                warn("material " + materialName + " has opacity 0; it is drawn opaque");
            opacity = 1.0f;
        }
        // Opacity scales alpha; an alpha of 1 with opacity 0.5 gives 0.5, which the channel lambda
        // turns into 128.
        colour.a *= opacity;
    }
    // An alpha of zero or NaN, from the colour itself, is made opaque as well.
    if (!(colour.a > 0.0f))
        colour.a = 1.0f;
    // Non-finite values become 0.8 before clamping to 0..1 and rounding; 0.8 gives lround(204) =
    // 204.
    auto channel = [](float v) {
        return int(std::lround(std::clamp(std::isfinite(v) ? v : 0.8f, 0.0f, 1.0f) * 255));
    };
    // A 2 by 2 swatch of the one colour stands in for a texture, so every triangle of the material
    // samples the same value.
    QImage swatch(2, 2, QImage::Format_RGBA8888);
    swatch.fill(QColor(channel(colour.r), channel(colour.g), channel(colour.b), channel(colour.a)));
    // On success exactly one picture is added here, as on the texture path, which packModel relies
    // on when it records the last index.
    out.pictures.emplace_back();
    return encodeImage(swatch, "the colour of material " + materialName, out.pictures.back(),
                       error);
}

// The model's axes as content axes (z up, the front towards -y): for each
// content axis, the model axis it takes and its sign.
struct AxisMap {
    // from[i] is the index (0 to 2) of the model coordinate that becomes content axis i, and
    // sign[i] multiplies it.
    int from[3];
    double sign[3];
    // For the y-up map, from {0,2,1} with sign {1,-1,1}, the point (x, y, z) becomes (x, -z, y):
    // up goes to +z and the model's +z front goes to -y.
    std::array<double, 3> apply(double x, double y, double z) const {
        const double p[3] = {x, y, z};
        return {sign[0] * p[from[0]], sign[1] * p[from[1]], sign[2] * p[from[2]]};
    }
};

// Accepts exactly these nine spellings; any other text, including upper case or spaces, fails. As
// an example, "-x" maps (x, y, z) to (y, -z, -x).
bool axisMapFor(const std::string& up, AxisMap& out) {
    // A y-up model's front is +z; a z-up model's front is already -y.
    static const std::map<std::string, AxisMap> maps = {
        {"y", {{0, 2, 1}, {1, -1, 1}}},    {"+y", {{0, 2, 1}, {1, -1, 1}}},
        {"-y", {{0, 2, 1}, {-1, -1, -1}}}, {"z", {{0, 1, 2}, {1, 1, 1}}},
        {"+z", {{0, 1, 2}, {1, 1, 1}}},    {"-z", {{0, 1, 2}, {-1, 1, -1}}},
        {"x", {{1, 2, 0}, {-1, -1, 1}}},   {"+x", {{1, 2, 0}, {-1, -1, 1}}},
        {"-x", {{1, 2, 0}, {1, -1, -1}}}};
    const auto found = maps.find(up);
    if (found == maps.end())
        return false;
    out = found->second;
    return true;
}

// Collects the importer's warnings about what it dropped or repaired.
class WarningStream final : public Assimp::LogStream {
public:
    // Holds a reference to the vector; ImporterWarnings owns both the vector and the logger the
    // stream is attached to.
    explicit WarningStream(std::vector<std::string>& into) : into_(into) {}
    // Trailing newlines and spaces are trimmed, and a prefix ending in ": " within the first 16
    // characters is removed. "Warn,  T0: Face index out of range\n" is stored as "Face index out
    // of range", and duplicates are kept once.
    void write(const char* message) override {
        std::string text = message ? message : "";
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        // The logger prefixes "Warn,  T0: ".
        if (const auto colon = text.find(": "); colon != std::string::npos && colon < 16)
            text.erase(0, colon + 2);
        if (!text.empty() && std::find(into_.begin(), into_.end(), text) == into_.end())
            into_.push_back(text);
    }

private:
    std::vector<std::string>& into_;
};

// The importer's logger for one read; removed again on every way out.
class ImporterWarnings {
public:
    // Assimp's DefaultLogger is a single global logger, created here with no log file and with
    // only warnings and errors passed to the stream.
    ImporterWarnings() {
        Assimp::DefaultLogger::create("", Assimp::Logger::NORMAL, 0);
        Assimp::DefaultLogger::get()->attachStream(new WarningStream(messages),
                                                   Assimp::Logger::Warn | Assimp::Logger::Err);
    }
    // Kills the global logger when the object leaves scope, on normal return and on exception
    // alike.
    ~ImporterWarnings() { Assimp::DefaultLogger::kill(); }
    ImporterWarnings(const ImporterWarnings&) = delete;
    ImporterWarnings& operator=(const ImporterWarnings&) = delete;
    std::vector<std::string> messages;
};

// The importer's warnings that say part of the model was damaged and left
// out or repaired; the rest is chatter about how it read the file.
bool reportsDamage(const std::string& message) {
    // A case-insensitive substring test; "Skipping face 12" matches "skip", and any message
    // containing "index" counts as damage.
    QString text = QString::fromStdString(message).toLower();
    for (const char* word : {"out of range", "invalid", "index", "indices", "drop", "skip",
                             "removed", "degenerate", "corrupt", "broken", "truncat"})
        if (text.contains(QLatin1String(word)))
            return true;
    return false;
}

// Recognises a memory failure from the importer's error text alone.
bool isMemoryError(const std::string& reason) {
    return reason.find("bad_alloc") != std::string::npos ||
           reason.find("bad_array_new_length") != std::string::npos ||
           reason.find("out of memory") != std::string::npos;
}

// A soft sky light fixed in the content: light from the whole sky, brightest
// straight up, and a broad key from the front left and above, so that top,
// front and sides of a plain box differ as they do out of doors.
double skyLight(double nx, double ny, double nz) {
    // A zero-length or non-finite normal gets 0.75, the same light as a vertex without normals.
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(length > 1e-12) || !std::isfinite(length))
        return 0.75;
    nx /= length, ny /= length, nz /= length;
    constexpr double kx = -0.5, ky = -0.7, kz = 0.5; // about unit length
    // The sky term runs from 0.35 facing down to 0.85 facing up. The key adds at most about 0.25:
    // straight up gives 0.85 + 0.125 = 0.975, the front (0,-1,0) gives 0.6 + 0.175 = 0.775, and +x
    // gives 0.6.
    const double sky = 0.6 + 0.25 * nz;
    const double key = 0.25 * std::max(0.0, nx * kx + ny * ky + nz * kz);
    return std::clamp(sky + key, 0.0, 1.0);
}

} // namespace

bool packModel(const std::string& path, const std::string& name, double height,
               const std::string& upAxis, vel::ContentData& out, std::string& error,
               const Progress& progress, const Warn& warn) {
    // Height, axis and file are checked before the importer runs; on any failure up to the reset
    // further on, out is left untouched.
    if (!validHeight(height)) {
        error = "the height must be a positive number of inches";
        return false;
    }
    AxisMap axes{};
    if (!axisMapFor(upAxis, axes)) {
        error = "the up axis must be x, y or z with an optional sign (+y, -z, ...)";
        return false;
    }
    if (!QFileInfo(QString::fromStdString(path)).isFile()) {
        error = "model not found: " + path;
        return false;
    }
    try {
        // Constructed before the importer, so the logger exists during ReadFile; it is destroyed
        // after the importer, in reverse order.
        ImporterWarnings importerWarnings;
        Assimp::Importer importer;
        // Together with aiProcess_SortByPType, this removes point and line primitives so only
        // polygons remain.
        importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                                    aiPrimitiveType_POINT | aiPrimitiveType_LINE);
        // Hard edges keep their own normals so that the baked light shows them.
        importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, 50.0f);
        // PreTransformVertices bakes the node transforms into the vertices, so meshes are used
        // directly without walking the node tree; FlipUVs flips the v coordinate.
        const aiScene* scene = importer.ReadFile(
            path, aiProcess_Triangulate | aiProcess_PreTransformVertices |
                      aiProcess_GenSmoothNormals | aiProcess_JoinIdenticalVertices |
                      aiProcess_SortByPType | aiProcess_FlipUVs | aiProcess_ValidateDataStructure);
        // A scene counts as read only if it exists, is not flagged incomplete and has a root node.
        const bool read = scene && !(scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) && scene->mRootNode;
        // What the importer dropped or repaired (faces with indices out of
        // range, say); a refusal gives its own reason instead.
        if (read && warn)
            for (const std::string& message : importerWarnings.messages)
                if (reportsDamage(message))
                    warn(message);
        if (!read) {
            // The reason is trimmed so it ends the error sentence cleanly.
            std::string reason = importer.GetErrorString();
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
                reason.pop_back();
            if (isMemoryError(reason)) {
                error = "model " + path + " is too large (it needs more memory than allowed)";
                return false;
            }
            // Skeletons, point clouds and line drawings: nothing is left once
            // points and lines are removed.
            if ((scene && scene->mNumMeshes == 0) ||
                reason.find("mNumMeshes is 0") != std::string::npos ||
                reason.find("No meshes remaining") != std::string::npos) {
                error = "model " + path + " has no surfaces (no triangles or polygons)";
                return false;
            }
            error = "cannot read model " + path + (reason.empty() ? std::string() : ": " + reason);
            return false;
        }
        // The counts are summed in long long and cover only meshes flagged as triangles, the same
        // meshes the loop below converts.
        long long triangles = 0, vertices = 0;
        for (unsigned m = 0; m < scene->mNumMeshes; ++m)
            if (scene->mMeshes[m]->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) {
                triangles += scene->mMeshes[m]->mNumFaces;
                vertices += scene->mMeshes[m]->mNumVertices;
            }
        if (triangles == 0) {
            // Skeletons, point clouds and line drawings have nothing to show.
            error = "model " + path + " has no surfaces (no triangles or polygons)";
            return false;
        }
        if (triangles > kMaxTriangles) {
            error = "model " + path + " has " + std::to_string(triangles) +
                    " triangles; the limit is " + std::to_string(kMaxTriangles);
            return false;
        }
        if (vertices > kMaxVertices) {
            error = "model " + path + " has " + std::to_string(vertices) +
                    " vertices; the limit is " + std::to_string(kMaxVertices);
            return false;
        }

        // out is reset only now, after every check on the scene has passed; a later failure leaves
        // partly filled content.
        out = vel::ContentData{};
        out.kind = vel::ContentKind::k3DPlus;
        out.name = name;
        out.realHeight = height;
        const QDir folder = QFileInfo(QString::fromStdString(path)).absoluteDir();
        // Each material index is encoded once, however many meshes share it; its picture is the
        // one materialPicture just appended.
        std::map<unsigned, int> pictureOf; // material index -> picture
        auto& mesh = out.mesh;
        for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
            const aiMesh* source = scene->mMeshes[m];
            if (!(source->mPrimitiveTypes & aiPrimitiveType_TRIANGLE))
                continue;
            if (!pictureOf.count(source->mMaterialIndex)) {
                if (!materialPicture(*scene, source->mMaterialIndex, folder, out, warn, error))
                    return false;
                pictureOf[source->mMaterialIndex] = int(out.pictures.size()) - 1;
            }
            const int picture = pictureOf[source->mMaterialIndex];
            // vertices is flat x, y, z, so dividing by 3 gives this mesh's first vertex number,
            // which its face indices are offset by.
            const std::size_t base = mesh.vertices.size() / 3;
            for (unsigned v = 0; v < source->mNumVertices; ++v) {
                const aiVector3D& p = source->mVertices[v];
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
                    error = "model " + path + " has a vertex that is not a finite number";
                    return false;
                }
                const auto position = axes.apply(p.x, p.y, p.z);
                mesh.vertices.insert(mesh.vertices.end(), position.begin(), position.end());
                // w holds the second texture coordinate because v is the loop counter; missing or
                // non-finite coordinates become (0, 0).
                double u = 0, w = 0;
                if (source->HasTextureCoords(0)) {
                    u = source->mTextureCoords[0][v].x;
                    w = source->mTextureCoords[0][v].y;
                    if (!std::isfinite(u) || !std::isfinite(w))
                        u = w = 0;
                }
                // Two entries are added for every vertex, so texCoords stays in step with vertices
                // even without texture coordinates.
                mesh.texCoords.insert(mesh.texCoords.end(), {u, w});
                // The model's own vertex colour times the baked sky light.
                double light = 0.75;
                if (source->HasNormals()) {
                    const aiVector3D& n = source->mNormals[v];
                    const auto normal = axes.apply(n.x, n.y, n.z);
                    light = skyLight(normal[0], normal[1], normal[2]);
                }
                std::array<double, 3> colour{1.0, 1.0, 1.0};
                if (source->HasVertexColors(0)) {
                    const aiColor4D& c = source->mColors[0][v];
                    colour = {c.r, c.g, c.b};
                }
                // Each byte is clamp(c) times light times 255; white under the front light of
                // 0.775 gives lround(197.625) = 198.
                for (double c : colour)
                    mesh.colours.push_back(static_cast<unsigned char>(std::lround(
                        std::clamp(std::isfinite(c) ? c : 1.0, 0.0, 1.0) * light * 255.0)));
            }
            for (unsigned f = 0; f < source->mNumFaces; ++f) {
                const aiFace& face = source->mFaces[f];
                // Faces without exactly three indices are skipped, and every index is checked
                // against this mesh's vertex count.
                if (face.mNumIndices != 3)
                    continue;
                for (unsigned k = 0; k < 3; ++k) {
                    if (face.mIndices[k] >= source->mNumVertices) {
                        error = "model " + path + " has a triangle index out of range";
                        return false;
                    }
                    mesh.triangles.push_back(int(base + face.mIndices[k]));
                }
                // One picture index is added per triangle, in the same order as the triples in
                // triangles.
                mesh.trianglePicture.push_back(picture);
            }
            // done counts meshes, including the non-triangle meshes skipped above, so it reaches
            // the full total.
            if (progress)
                progress(int(m + 1), int(scene->mNumMeshes));
        }
        // Every face may have been skipped even though the count above was not zero.
        if (mesh.triangles.empty()) {
            error = "model " + path + " has no surfaces (no triangles or polygons)";
            return false;
        }

        // Scale to the real height and stand the model on the ground, centred.
        std::array<double, 3> lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
        // Finds the bounding box of the axis-mapped vertices; the content's height is taken along
        // z.
        for (std::size_t i = 0; i < mesh.vertices.size(); i += 3)
            for (std::size_t c = 0; c < 3; ++c) {
                lo[c] = std::min(lo[c], mesh.vertices[i + c]);
                hi[c] = std::max(hi[c], mesh.vertices[i + c]);
            }
        const double modelHeight = hi[2] - lo[2];
        // A zero, NaN or infinite extent in z cannot be scaled to a height.
        if (!(modelHeight > 1e-12) || !std::isfinite(modelHeight)) {
            error = "model " + path + " is flat: it has no height to scale";
            return false;
        }
        // A model spanning z from 0 to 2 with height 6 gives scale 3; x and y are centred on 0 and
        // the lowest point lands on z = 0.
        const double scale = height / modelHeight;
        const double cx = (lo[0] + hi[0]) / 2, cy = (lo[1] + hi[1]) / 2;
        for (std::size_t i = 0; i < mesh.vertices.size(); i += 3) {
            mesh.vertices[i] = (mesh.vertices[i] - cx) * scale;
            mesh.vertices[i + 1] = (mesh.vertices[i + 1] - cy) * scale;
            mesh.vertices[i + 2] = (mesh.vertices[i + 2] - lo[2]) * scale;
            for (std::size_t c = 0; c < 3; ++c)
                if (!std::isfinite(mesh.vertices[i + c])) {
                    error = "model " + path + " is too large to scale";
                    return false;
                }
        }
        return true;
    } catch (const std::bad_alloc&) {
        // Partly built content is discarded so that a failure never leaves half a mesh in out.
        out = vel::ContentData{};
        error = "model " + path + " is too large (it needs more memory than allowed)";
        return false;
    }
}

} // namespace velpack
