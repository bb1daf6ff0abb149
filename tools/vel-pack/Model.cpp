#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "ContentFile.h"
#include "Packer.h"

namespace velpack {
namespace {

vel::EncodedPicture encodeImage(const QImage& source)
{
    QImage image = source.convertToFormat(QImage::Format_RGBA8888);
    bool translucent = false;
    std::vector<unsigned char> rgba(std::size_t(image.width()) * image.height() * 4);
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        std::copy_n(row, image.width() * 4, rgba.data() + std::size_t(y) * image.width() * 4);
        for (int x = 0; x < image.width() && !translucent; ++x)
            translucent = row[x * 4 + 3] != 255;
    }
    vel::EncodedPicture picture;
    picture.bytes = vel::encodePng(rgba.data(), image.width(), image.height(), translucent);
    picture.hasAlpha = translucent;
    picture.width = image.width();
    picture.height = image.height();
    return picture;
}

bool checkSize(const QSize& size, const std::string& what, std::string& error)
{
    if (!size.isValid() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide) {
        error = what + " is too large or has no size (the limit is " + std::to_string(kMaxPictureSide) +
                " pixels a side)";
        return false;
    }
    return true;
}

// The picture of a texture reference: embedded ("*N" or by name) or a file
// beside the model.
bool loadTexture(const aiScene& scene, const QDir& folder, const std::string& reference, QImage& out,
                 std::string& error)
{
    if (const aiTexture* embedded = scene.GetEmbeddedTexture(reference.c_str())) {
        if (embedded->mHeight == 0) {  // compressed bytes (PNG, JPEG, ...)
            const QByteArray bytes(reinterpret_cast<const char*>(embedded->pcData), qsizetype(embedded->mWidth));
            if (!out.loadFromData(bytes)) {
                error = "the embedded texture " + reference + " cannot be decoded";
                return false;
            }
            return checkSize(out.size(), "the embedded texture " + reference, error);
        }
        if (!checkSize(QSize(int(embedded->mWidth), int(embedded->mHeight)), "the embedded texture " + reference, error))
            return false;
        out = QImage(int(embedded->mWidth), int(embedded->mHeight), QImage::Format_RGBA8888);
        for (unsigned y = 0; y < embedded->mHeight; ++y)
            for (unsigned x = 0; x < embedded->mWidth; ++x) {
                const aiTexel& t = embedded->pcData[y * embedded->mWidth + x];
                out.setPixelColor(int(x), int(y), QColor(t.r, t.g, t.b, t.a));
            }
        return true;
    }
    QString path = QString::fromStdString(reference);
    path.replace('\\', '/');
    QFileInfo info(QDir::isAbsolutePath(path) ? path : folder.filePath(path));
    if (!info.isFile())
        info = QFileInfo(folder.filePath(QFileInfo(path).fileName()));  // textures often travel beside the model
    if (!info.isFile()) {
        error = "texture not found: " + reference;
        return false;
    }
    QImageReader reader(info.filePath());
    if (!checkSize(reader.size(), "texture " + reference, error))
        return false;
    out = reader.read();
    if (out.isNull()) {
        error = "cannot read texture " + reference + ": " + reader.errorString().toStdString();
        return false;
    }
    return true;
}

// The picture for a material: its base colour texture, or a swatch of its colour.
bool materialPicture(const aiScene& scene, unsigned index, const QDir& folder, vel::ContentData& out,
                     std::string& error)
{
    const aiMaterial* material = index < scene.mNumMaterials ? scene.mMaterials[index] : nullptr;
    aiString texture;
    if (material && (material->GetTexture(aiTextureType_BASE_COLOR, 0, &texture) == AI_SUCCESS ||
                     material->GetTexture(aiTextureType_DIFFUSE, 0, &texture) == AI_SUCCESS)) {
        QImage image;
        if (!loadTexture(scene, folder, texture.C_Str(), image, error))
            return false;
        out.pictures.push_back(encodeImage(image));
        return true;
    }
    aiColor4D colour(0.8f, 0.8f, 0.8f, 1.0f);
    if (material && material->Get(AI_MATKEY_BASE_COLOR, colour) != AI_SUCCESS)
        material->Get(AI_MATKEY_COLOR_DIFFUSE, colour);
    float opacity = 1.0f;
    if (material && material->Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS)
        colour.a *= opacity;
    auto channel = [](float v) { return int(std::lround(std::clamp(std::isfinite(v) ? v : 0.8f, 0.0f, 1.0f) * 255)); };
    QImage swatch(2, 2, QImage::Format_RGBA8888);
    swatch.fill(QColor(channel(colour.r), channel(colour.g), channel(colour.b), channel(colour.a)));
    out.pictures.push_back(encodeImage(swatch));
    return true;
}

}  // namespace

bool packModel(const std::string& path, const std::string& name, double height, char upAxis, vel::ContentData& out,
               std::string& error, const Progress& progress)
{
    if (!validHeight(height)) {
        error = "the height must be a positive number of inches";
        return false;
    }
    if (upAxis != 'y' && upAxis != 'z') {
        error = "the up axis must be y or z";
        return false;
    }
    if (!QFileInfo(QString::fromStdString(path)).isFile()) {
        error = "model not found: " + path;
        return false;
    }
    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene* scene = importer.ReadFile(
        path, aiProcess_Triangulate | aiProcess_PreTransformVertices | aiProcess_JoinIdenticalVertices |
                  aiProcess_SortByPType | aiProcess_FlipUVs | aiProcess_ValidateDataStructure);
    if (!scene || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || !scene->mRootNode) {
        std::string reason = importer.GetErrorString();
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
            reason.pop_back();
        error = "cannot read model " + path + (reason.empty() ? std::string() : ": " + reason);
        return false;
    }
    long long triangles = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
        triangles += scene->mMeshes[m]->mNumFaces;
    if (triangles == 0) {
        error = "model " + path + " has no triangles";
        return false;
    }
    if (triangles > kMaxTriangles) {
        error = "model " + path + " has " + std::to_string(triangles) + " triangles; the limit is " +
                std::to_string(kMaxTriangles);
        return false;
    }

    out = vel::ContentData{};
    out.kind = vel::ContentKind::k3DPlus;
    out.name = name;
    out.realHeight = height;
    const QDir folder = QFileInfo(QString::fromStdString(path)).absoluteDir();
    std::map<unsigned, int> pictureOf;  // material index -> picture
    auto& mesh = out.mesh;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* source = scene->mMeshes[m];
        if (!(source->mPrimitiveTypes & aiPrimitiveType_TRIANGLE))
            continue;
        if (!pictureOf.count(source->mMaterialIndex)) {
            if (!materialPicture(*scene, source->mMaterialIndex, folder, out, error))
                return false;
            pictureOf[source->mMaterialIndex] = int(out.pictures.size()) - 1;
        }
        const int picture = pictureOf[source->mMaterialIndex];
        const std::size_t base = mesh.vertices.size() / 3;
        for (unsigned v = 0; v < source->mNumVertices; ++v) {
            const aiVector3D& p = source->mVertices[v];
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
                error = "model " + path + " has a vertex that is not a finite number";
                return false;
            }
            // Content is z-up: a y-up model turns about x so that its front (+z) faces -y.
            if (upAxis == 'y')
                mesh.vertices.insert(mesh.vertices.end(), {double(p.x), double(-p.z), double(p.y)});
            else
                mesh.vertices.insert(mesh.vertices.end(), {double(p.x), double(p.y), double(p.z)});
            double u = 0, w = 0;
            if (source->HasTextureCoords(0)) {
                u = source->mTextureCoords[0][v].x;
                w = source->mTextureCoords[0][v].y;
                if (!std::isfinite(u) || !std::isfinite(w))
                    u = w = 0;
            }
            mesh.texCoords.insert(mesh.texCoords.end(), {u, w});
        }
        for (unsigned f = 0; f < source->mNumFaces; ++f) {
            const aiFace& face = source->mFaces[f];
            if (face.mNumIndices != 3)
                continue;
            for (unsigned k = 0; k < 3; ++k) {
                if (face.mIndices[k] >= source->mNumVertices) {
                    error = "model " + path + " has a triangle index out of range";
                    return false;
                }
                mesh.triangles.push_back(int(base + face.mIndices[k]));
            }
            mesh.trianglePicture.push_back(picture);
        }
        if (progress)
            progress(int(m + 1), int(scene->mNumMeshes));
    }
    if (mesh.triangles.empty()) {
        error = "model " + path + " has no triangles";
        return false;
    }

    // Scale to the real height and stand the model on the ground, centred.
    std::array<double, 3> lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (std::size_t i = 0; i < mesh.vertices.size(); i += 3)
        for (std::size_t c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], mesh.vertices[i + c]);
            hi[c] = std::max(hi[c], mesh.vertices[i + c]);
        }
    const double modelHeight = hi[2] - lo[2];
    if (!(modelHeight > 1e-12) || !std::isfinite(modelHeight)) {
        error = "model " + path + " is flat: it has no height to scale";
        return false;
    }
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
}

}  // namespace velpack
