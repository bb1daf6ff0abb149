/*
 * Reads and writes content files as binary glTF. The content description sits in the asset extras
 * under kExtrasKey, pictures are images kept encoded in buffer views, and 3D+ content is a
 * triangle mesh. Reading checks the raw container with checkContainer, loads it with tinygltf
 * while refusing outside files and leaving images undecoded, then has buildContent collect
 * pictures, readExtras the description and readMeshes the flattened node hierarchy before finish()
 * completes the data. loadContentShared caches loaded content by absolute path, modification time
 * and size. Writing builds one buffer, one node and one scene and saves them through QSaveFile,
 * and every failure is reported in the error string.
 */
#include "ContentFile.h"

#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <tuple>

#include "PictureStore.h"

namespace vel {
namespace {

using nlohmann::json;
using Mat4 = std::array<double, 16>; // column-major, as glTF stores it

// The asset extras key under which writeExtras stores the description and from which buildContent
// takes it back.
constexpr const char* kExtrasKey = "velapi";
// Written into every description as formatVersion.
constexpr int kFormatVersion = 1;
// A cap on the triangles of all primitives together, checked by appendPrimitive before any indices
// are pushed.
constexpr std::size_t kMaxTriangles = 20'000'000;
// Vertices after every node's copy of its meshes; a few hundred megabytes.
constexpr std::size_t kMaxVertices = 8'000'000;
// Content files hold a few pictures and meshes; far below this.
constexpr qint64 kMaxFileBytes = qint64(1) << 30;
// Our files nest a handful of levels; the JSON parser recurses per level.
constexpr int kMaxJsonDepth = 64;

// A count or an index from the file within [0, limit], else false.
bool checkedIndex(double value, double limit, std::size_t& out) {
    // The negated comparisons also reject NaN, which fails every comparison. For example, 2.5, -1
    // and limit + 1 fail, while limit itself passes.
    if (!(value >= 0.0) || !(value <= limit) || value != std::floor(value))
        return false;
    out = std::size_t(value);
    return true;
}

// An integer field of our description: missing means fallback; anything but
// a whole number within int's range is an error.
bool intField(const nlohmann::json& j, const char* key, int fallback, int& out) {
    const auto found = j.find(key);
    if (found == j.end()) {
        out = fallback;
        return true;
    }
    if (!found->is_number())
        return false;
    const double value = found->get<double>();
    // NaN fails here as well; 3e9 is out of range and 7.5 is not whole.
    if (!(value >= double(INT32_MIN) && value <= double(INT32_MAX)) || value != std::floor(value))
        return false;
    out = int(value);
    return true;
}

// An angle in degrees reduced to (-360, 360): directions computed from huge
// angles lose every digit and come out as NaN.
double reducedAngle(double degrees) {
    // fmod keeps the sign: -450 gives -90, and 720 gives 0.
    return std::fmod(degrees, 360.0);
}

// Converts JSON to a tinygltf value recursively. Integers outside int's range become doubles,
// because the value holds an int; null and anything else become an empty value.
tinygltf::Value toValue(const json& j) {
    if (j.is_boolean())
        return tinygltf::Value(j.get<bool>());
    if (j.is_number_integer() && j.get<long long>() >= INT32_MIN && j.get<long long>() <= INT32_MAX)
        return tinygltf::Value(j.get<int>());
    if (j.is_number())
        return tinygltf::Value(j.get<double>());
    if (j.is_string())
        return tinygltf::Value(j.get<std::string>());
    if (j.is_array()) {
        tinygltf::Value::Array a;
        for (const auto& e : j)
            a.push_back(toValue(e));
        return tinygltf::Value(std::move(a));
    }
    if (j.is_object()) {
        tinygltf::Value::Object o;
        for (auto it = j.begin(); it != j.end(); ++it)
            o[it.key()] = toValue(it.value());
        return tinygltf::Value(std::move(o));
    }
    return tinygltf::Value();
}

// The inverse of toValue; an empty value becomes JSON null, which readExtras rejects as no
// description.
json toJson(const tinygltf::Value& v) {
    if (v.IsBool())
        return v.Get<bool>();
    if (v.IsInt())
        return v.Get<int>();
    if (v.IsReal())
        return v.Get<double>();
    if (v.IsString())
        return v.Get<std::string>();
    if (v.IsArray()) {
        json a = json::array();
        for (std::size_t i = 0; i < v.ArrayLen(); ++i)
            a.push_back(toJson(v.Get(int(i))));
        return a;
    }
    if (v.IsObject()) {
        json o = json::object();
        for (const auto& key : v.Keys())
            o[key] = toJson(v.Get(key));
        return o;
    }
    return nullptr;
}

// Custom loader: leave pictures encoded (we read them from their buffer views).
bool keepEncoded(tinygltf::Image*, const int, std::string*, std::string*, int, int,
                 const unsigned char*, int, void*) {
    // Reports success without decoding; buildContent later takes each picture's bytes straight
    // from its buffer view.
    return true;
}

Mat4 identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// With column-major storage, element (row, column) sits at column * 4 + row. The result is a times
// b, so in multiply(parent, local) the local transform is applied first.
Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[std::size_t(k * 4 + row)] * b[std::size_t(c * 4 + k)];
            r[std::size_t(c * 4 + row)] = s;
        }
    return r;
}

// An explicit matrix wins; otherwise translation, rotation quaternion (x, y, z, w) and scale each
// default to identity when absent.
Mat4 nodeMatrix(const tinygltf::Node& node) {
    if (node.matrix.size() == 16) {
        Mat4 m{};
        std::copy(node.matrix.begin(), node.matrix.end(), m.begin());
        return m;
    }
    Mat4 t = identity(), r = identity(), s = identity();
    if (node.translation.size() == 3) {
        t[12] = node.translation[0];
        t[13] = node.translation[1];
        t[14] = node.translation[2];
    }
    if (node.rotation.size() == 4) {
        const double x = node.rotation[0], y = node.rotation[1], z = node.rotation[2],
                     w = node.rotation[3];
        // The standard rotation matrix of a unit quaternion, written one column after another.
        r = {1 - 2 * (y * y + z * z),
             2 * (x * y + z * w),
             2 * (x * z - y * w),
             0,
             2 * (x * y - z * w),
             1 - 2 * (x * x + z * z),
             2 * (y * z + x * w),
             0,
             2 * (x * z + y * w),
             2 * (y * z - x * w),
             1 - 2 * (x * x + y * y),
             0,
             0,
             0,
             0,
             1};
    }
    if (node.scale.size() == 3) {
        s[0] = node.scale[0];
        s[5] = node.scale[1];
        s[10] = node.scale[2];
    }
    // T * (R * S): points are scaled first, then rotated, then translated.
    return multiply(t, multiply(r, s));
}

// Bounds-checked view of an accessor's elements.
struct AccessorView {
    // Points into the model's buffer, so it is valid only while the model lives.
    const unsigned char* data = nullptr;
    std::size_t count = 0;
    // Bytes from the start of one element to the start of the next.
    std::size_t stride = 0;
    int componentType = 0;
    int components = 0;
};

// Bytes per component; 0 for unknown types, which viewAccessor rejects.
int componentSize(int type) {
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        return 4;
    default:
        return 0;
    }
}

// Checks the whole index chain, accessor to buffer view to buffer, and then that every element
// lies inside the view and the buffer. Only then does it fill out, which lets readComponent skip
// bounds checks.
bool viewAccessor(const tinygltf::Model& model, int index, AccessorView& out, std::string& error) {
    if (index < 0 || std::size_t(index) >= model.accessors.size()) {
        error = "an accessor index is out of range";
        return false;
    }
    const auto& accessor = model.accessors[std::size_t(index)];
    if (accessor.sparse.isSparse) {
        error = "sparse accessors are not supported";
        return false;
    }
    if (accessor.bufferView < 0 || std::size_t(accessor.bufferView) >= model.bufferViews.size()) {
        error = "an accessor names a missing buffer view";
        return false;
    }
    const auto& view = model.bufferViews[std::size_t(accessor.bufferView)];
    if (view.buffer < 0 || std::size_t(view.buffer) >= model.buffers.size()) {
        error = "a buffer view names a missing buffer";
        return false;
    }
    const auto& buffer = model.buffers[std::size_t(view.buffer)];
    const int size = componentSize(accessor.componentType);
    const int components = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type));
    if (size == 0 || components <= 0) {
        error = "an accessor has an unknown element type";
        return false;
    }
    const std::size_t element = std::size_t(size) * std::size_t(components);
    // A byte stride of 0 means tightly packed elements.
    const std::size_t stride = view.byteStride ? view.byteStride : element;
    // Every comparison below is arranged so that no sum or product can wrap.
    const std::size_t bufferSize = buffer.data.size();
    // Compared against the remainder rather than offset + length, so a huge offset cannot wrap the
    // sum.
    const bool viewFits =
        view.byteOffset <= bufferSize && view.byteLength <= bufferSize - view.byteOffset;
    const std::size_t viewLength = view.byteLength;
    bool fits = viewFits && stride >= element && accessor.byteOffset <= viewLength;
    if (fits && accessor.count > 0) {
        const std::size_t room =
            viewLength - accessor.byteOffset; // bytes after the first element's start
        // The last element starts at (count - 1) * stride and needs element bytes. For example,
        // with 100 bytes of room, element 12 and stride 16, (100 - 12) / 16 = 5, so at most 6
        // elements fit: the sixth ends at 92 and a seventh would end at 108.
        fits = element <= room && accessor.count - 1 <= (room - element) / stride;
    }
    if (!fits) {
        error = "an accessor reaches past the end of its buffer";
        return false;
    }
    const std::size_t start = view.byteOffset + accessor.byteOffset;
    out.data = buffer.data.data() + start;
    out.count = accessor.count;
    out.stride = stride;
    out.componentType = accessor.componentType;
    out.components = components;
    return true;
}

// Reads component c of element i as a double. memcpy allows unaligned data. Normalised integer
// types come back unscaled; colourByte scales them.
double readComponent(const AccessorView& v, std::size_t i, int c) {
    const unsigned char* p = v.data + v.stride * i;
    switch (v.componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float f;
        std::memcpy(&f, p + 4 * c, 4);
        return f;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        std::uint32_t u;
        std::memcpy(&u, p + 4 * c, 4);
        return u;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        std::uint16_t u;
        std::memcpy(&u, p + 2 * c, 2);
        return u;
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        std::int16_t s;
        std::memcpy(&s, p + 2 * c, 2);
        return s;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return p[c];
    case TINYGLTF_COMPONENT_TYPE_BYTE:
        return static_cast<signed char>(p[c]);
    default:
        return 0;
    }
}

// Copies the bytes of a buffer view, for pictures, after the same overflow-free range check that
// viewAccessor uses.
bool bufferViewBytes(const tinygltf::Model& model, int index, std::vector<unsigned char>& out,
                     std::string& error) {
    if (index < 0 || std::size_t(index) >= model.bufferViews.size()) {
        error = "a picture names a missing buffer view";
        return false;
    }
    const auto& view = model.bufferViews[std::size_t(index)];
    if (view.buffer < 0 || std::size_t(view.buffer) >= model.buffers.size()) {
        error = "a picture reaches past the end of its buffer";
        return false;
    }
    const std::size_t bufferSize = model.buffers[std::size_t(view.buffer)].data.size();
    if (view.byteOffset > bufferSize || view.byteLength > bufferSize - view.byteOffset) {
        error = "a picture reaches past the end of its buffer";
        return false;
    }
    const auto& data = model.buffers[std::size_t(view.buffer)].data;
    out.assign(data.begin() + std::ptrdiff_t(view.byteOffset),
               data.begin() + std::ptrdiff_t(view.byteOffset + view.byteLength));
    return true;
}

// Vertices already copied into the mesh, by the accessors and the transform
// they were made with: primitives that share one vertex list (as our writer
// makes them) share one copy, and their indices are offset into it.
using VertexKey = std::tuple<int, int, int, Mat4>;
using VertexBases = std::map<VertexKey, std::size_t>;

// The accessor index of the named attribute, or -1 when the primitive lacks it.
int attribute(const tinygltf::Primitive& primitive, const char* name) {
    const auto found = primitive.attributes.find(name);
    return found == primitive.attributes.end() ? -1 : found->second;
}

// A colour component as a byte: normalised integers or floats in [0, 1].
unsigned char colourByte(const AccessorView& v, std::size_t i, int c) {
    // For example, byte 128 gives 128 / 255 and then 128; short 65535 gives 255; float 0.5 gives
    // lround(127.5) = 128; NaN becomes 1 and so 255. appendVertices admits only float, unsigned
    // byte and unsigned short.
    double value = readComponent(v, i, c);
    if (v.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE)
        value /= 255.0;
    else if (v.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT)
        value /= 65535.0;
    if (!std::isfinite(value))
        value = 1.0;
    return static_cast<unsigned char>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

// Copies one primitive's vertices (unless an earlier primitive copied the
// same ones) and returns the index of its first vertex in the mesh.
bool appendVertices(const tinygltf::Model& model, const tinygltf::Primitive& primitive,
                    const Mat4& world, MeshData& mesh, VertexBases& bases, std::size_t& base,
                    std::size_t& count, std::string& error) {
    const int positionIndex = attribute(primitive, "POSITION");
    if (positionIndex < 0) {
        error = "a mesh has no vertex positions";
        return false;
    }
    AccessorView pos;
    if (!viewAccessor(model, positionIndex, pos, error))
        return false;
    if (pos.components != 3 || pos.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT) {
        error = "vertex positions are not three floats";
        return false;
    }
    // count is set before the cache lookup, so even a reused copy lets appendPrimitive check
    // indices against this primitive's vertex count.
    count = pos.count;
    const int uvIndex = attribute(primitive, "TEXCOORD_0");
    const int colourIndex = attribute(primitive, "COLOR_0");
    const VertexKey key{positionIndex, uvIndex, colourIndex, world};
    // Same accessors under the same transform: the earlier copy is reused, and the texture
    // coordinate and colour checks below are not repeated.
    if (const auto found = bases.find(key); found != bases.end()) {
        base = found->second;
        return true;
    }
    AccessorView uv;
    if (uvIndex >= 0) {
        if (!viewAccessor(model, uvIndex, uv, error))
            return false;
        if (uv.components != 2 || uv.count != pos.count) {
            error = "texture coordinates do not match the vertices";
            return false;
        }
    }
    AccessorView colour;
    if (colourIndex >= 0) {
        if (!viewAccessor(model, colourIndex, colour, error))
            return false;
        const bool knownType = colour.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT ||
                               colour.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                               colour.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
        if ((colour.components != 3 && colour.components != 4) || !knownType ||
            colour.count != pos.count) {
            error = "vertex colours do not match the vertices";
            return false;
        }
    }
    // base is the vertex count before this append. The subtraction form of the limit cannot wrap,
    // because every earlier append kept the total at or below kMaxVertices.
    base = mesh.vertices.size() / 3;
    if (pos.count > kMaxVertices - base) {
        error = "the mesh has too many vertices";
        return false;
    }
    // Colours are all or nothing: vertices without them are white.
    if (colourIndex >= 0 && mesh.colours.empty())
        mesh.colours.assign(base * 3, 255);
    for (std::size_t i = 0; i < pos.count; ++i) {
        const double x = readComponent(pos, i, 0), y = readComponent(pos, i, 1),
                     z = readComponent(pos, i, 2);
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
            error = "a vertex position is not a finite number";
            return false;
        }
        // An affine transform, with the column-major entries world[12..14] as the translation.
        mesh.vertices.push_back(world[0] * x + world[4] * y + world[8] * z + world[12]);
        mesh.vertices.push_back(world[1] * x + world[5] * y + world[9] * z + world[13]);
        mesh.vertices.push_back(world[2] * x + world[6] * y + world[10] * z + world[14]);
        double u = uvIndex >= 0 ? readComponent(uv, i, 0) : 0.0;
        double v = uvIndex >= 0 ? readComponent(uv, i, 1) : 0.0;
        // Non-finite texture coordinates are replaced with (0, 0) instead of failing the file.
        if (!std::isfinite(u) || !std::isfinite(v))
            u = v = 0.0;
        mesh.texCoords.push_back(u);
        mesh.texCoords.push_back(v);
        // Only red, green and blue are kept; a fourth (alpha) component is dropped.
        if (colourIndex >= 0)
            for (int c = 0; c < 3; ++c)
                mesh.colours.push_back(colourByte(colour, i, c));
        else if (!mesh.colours.empty())
            mesh.colours.insert(mesh.colours.end(), {255, 255, 255});
    }
    bases.emplace(key, base);
    return true;
}

// Appends one primitive's triangles, transformed by world, to mesh.
bool appendPrimitive(const tinygltf::Model& model, const tinygltf::Primitive& primitive,
                     const Mat4& world, int picture, MeshData& mesh, VertexBases& bases,
                     std::string& error) {
    // Mode -1 means unset and is read as triangles.
    if (primitive.mode != -1 && primitive.mode != TINYGLTF_MODE_TRIANGLES)
        return true; // points and lines have no surface to show
    std::size_t base = 0, count = 0;
    if (!appendVertices(model, primitive, world, mesh, bases, base, count, error))
        return false;
    const std::size_t triangles = mesh.triangles.size() / 3;
    // Checks that the new triangles fit under kMaxTriangles, using subtraction so nothing wraps.
    auto addTriangles = [&](std::size_t indexCount) {
        if (indexCount / 3 > kMaxTriangles - triangles) {
            error = "the mesh has too many triangles";
            return false;
        }
        return true;
    };
    if (primitive.indices < 0) {
        if (!addTriangles(count))
            return false;
        // Consecutive vertex triples form triangles; leftover vertices are dropped, so 7 vertices
        // give 2 triangles.
        for (std::size_t i = 0; i + 2 < count; i += 3) {
            for (std::size_t k = 0; k < 3; ++k)
                mesh.triangles.push_back(int(base + i + k));
            mesh.trianglePicture.push_back(picture);
        }
        return true;
    }
    AccessorView idx;
    if (!viewAccessor(model, primitive.indices, idx, error))
        return false;
    const bool unsignedType = idx.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                              idx.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
                              idx.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    if (idx.components != 1 || !unsignedType) {
        error = "triangle indices are not unsigned integers";
        return false;
    }
    if (!addTriangles(idx.count))
        return false;
    for (std::size_t i = 0; i + 2 < idx.count; i += 3) {
        for (std::size_t k = 0; k < 3; ++k) {
            std::size_t index = 0;
            // Each index must lie within this primitive's own vertices; with count 0 the limit is
            // -1, so every index fails.
            if (!checkedIndex(readComponent(idx, i + k, 0), double(count) - 1.0, index)) {
                error = "a triangle index is out of range";
                return false;
            }
            // Offset by base into the shared vertex list.
            mesh.triangles.push_back(int(base + index));
        }
        mesh.trianglePicture.push_back(picture);
    }
    return true;
}

// Walks the node hierarchy from the scene roots, turning each mesh primitive into triangles under
// its node's world transform, with one picture per material. Vertices are shared through bases,
// and a walk that never ends is stopped as a cycle.
bool readMeshes(const tinygltf::Model& model, ContentData& data, std::string& error) {
    // One picture per material: its base colour texture, or a plain swatch of its colour.
    std::map<int, int> materialPicture;
    // Memoised by material index, including -1 for primitives without a material, which get an
    // opaque, double-sided grey swatch.
    auto pictureFor = [&](int material) -> int {
        if (auto found = materialPicture.find(material); found != materialPicture.end())
            return found->second;
        int picture = -1;
        std::array<double, 4> colour{0.8, 0.8, 0.8, 1.0};
        bool doubleSided = true;
        bool blend = false;
        if (material >= 0 && std::size_t(material) < model.materials.size()) {
            const auto& m = model.materials[std::size_t(material)];
            doubleSided = m.doubleSided;
            // Any mode other than OPAQUE, such as BLEND or MASK, counts as blending.
            blend = m.alphaMode != "OPAQUE";
            const auto& pbr = m.pbrMetallicRoughness;
            if (pbr.baseColorFactor.size() == 4)
                std::copy(pbr.baseColorFactor.begin(), pbr.baseColorFactor.end(), colour.begin());
            const int texture = pbr.baseColorTexture.index;
            if (texture >= 0 && std::size_t(texture) < model.textures.size()) {
                const int source = model.textures[std::size_t(texture)].source;
                if (source >= 0 && std::size_t(source) < data.pictures.size())
                    picture = source;
            }
        }
        if (picture < 0) {
            // A 2 by 2 RGBA picture whose four pixels share the colour; a component of 0.8 gives
            // lround(204) = 204.
            std::array<unsigned char, 16> swatch{};
            for (int i = 0; i < 4; ++i)
                for (int c = 0; c < 4; ++c)
                    swatch[std::size_t(i * 4 + c)] = static_cast<unsigned char>(
                        std::lround(std::clamp(colour[std::size_t(c)], 0.0, 1.0) * 255));
            EncodedPicture p;
            p.bytes = encodePng(swatch.data(), 2, 2, blend);
            // -1 makes the caller report that the colour cannot be encoded.
            if (p.bytes.empty())
                return -1;
            p.hasAlpha = blend;
            p.oneSided = !doubleSided;
            data.pictures.push_back(std::move(p));
            picture = int(data.pictures.size()) - 1;
        } else {
            // A picture shared by several materials takes oneSided from the last of them
            // processed, and hasAlpha can only be cleared, never set.
            data.pictures[std::size_t(picture)].oneSided = !doubleSided;
            data.pictures[std::size_t(picture)].hasAlpha =
                data.pictures[std::size_t(picture)].hasAlpha && blend;
        }
        materialPicture[material] = picture;
        return picture;
    };

    // An explicit stack of (node, parent transform) pairs walks depth first without recursion, so
    // a deep hierarchy does not grow the call stack.
    std::vector<std::pair<int, Mat4>> stack;
    if (!model.scenes.empty()) {
        // The default scene when it is valid, otherwise the first scene.
        const int scene =
            model.defaultScene >= 0 && std::size_t(model.defaultScene) < model.scenes.size()
                ? model.defaultScene
                : 0;
        for (int node : model.scenes[std::size_t(scene)].nodes)
            stack.emplace_back(node, identity());
    } else {
        // Without a scene the roots are the nodes no other node names as a
        // child; the children are drawn once, through their parents.
        std::vector<bool> isChild(model.nodes.size(), false);
        for (const auto& node : model.nodes)
            for (int child : node.children)
                if (child >= 0 && std::size_t(child) < isChild.size())
                    isChild[std::size_t(child)] = true;
        for (std::size_t i = 0; i < model.nodes.size(); ++i)
            if (!isChild[i])
                stack.emplace_back(int(i), identity());
    }
    VertexBases bases;
    std::size_t visits = 0;
    while (!stack.empty()) {
        auto [index, parent] = stack.back();
        stack.pop_back();
        if (index < 0 || std::size_t(index) >= model.nodes.size()) {
            error = "a node index is out of range";
            return false;
        }
        // A cycle would push nodes for ever, so visits are capped at four per node plus 16; 10
        // nodes allow 56 visits.
        if (++visits > model.nodes.size() * 4 + 16) {
            error = "the node hierarchy has a cycle";
            return false;
        }
        const auto& node = model.nodes[std::size_t(index)];
        // Parent times local, so the node's own transform applies first.
        const Mat4 world = multiply(parent, nodeMatrix(node));
        // Huge transforms multiplied together overflow; the vertex lists are
        // shared by transform, which must be a number to be compared.
        if (!std::all_of(world.begin(), world.end(), [](double v) { return std::isfinite(v); })) {
            error = "a node's transform is not a finite number";
            return false;
        }
        if (node.mesh >= 0) {
            if (std::size_t(node.mesh) >= model.meshes.size()) {
                error = "a node names a missing mesh";
                return false;
            }
            for (const auto& primitive : model.meshes[std::size_t(node.mesh)].primitives) {
                const int picture = pictureFor(primitive.material);
                if (picture < 0) {
                    error = "a material's colour cannot be encoded";
                    return false;
                }
                if (!appendPrimitive(model, primitive, world, picture, data.mesh, bases, error))
                    return false;
            }
        }
        // Children inherit this node's world transform as their parent.
        for (int child : node.children)
            stack.emplace_back(child, world);
    }
    // 3D+ content needs at least one triangle.
    if (data.mesh.triangles.empty()) {
        error = "the model has no triangles";
        return false;
    }
    return true;
}

// Fills the kind, name, real height, frame count, parameters, picture flags and, for image sets,
// the views from the description. The value() calls throw when a key holds the wrong type, and
// readContentFile catches that. Malformed parameter entries are skipped, while bad views fail the
// file.
bool readExtras(const json& j, ContentData& data, std::string& error) {
    if (!j.is_object()) {
        error = "the file carries no content description";
        return false;
    }
    int type = 0;
    // Must be 1 to 5, matching ContentKind's values.
    if (!intField(j, "type", 0, type) || type < 1 || type > 5) {
        error = "the content type is unknown";
        return false;
    }
    data.kind = static_cast<ContentKind>(type);
    data.name = j.value("name", std::string());
    // A missing real height reads as 0, which is rejected.
    data.realHeight = j.value("realHeight", 0.0);
    if (!std::isfinite(data.realHeight) || data.realHeight <= 0.0 || data.realHeight > 1e6) {
        error = "the real height is not a positive number";
        return false;
    }
    int frameCount = 1;
    if (!intField(j, "frameCount", 1, frameCount)) {
        error = "the frame count is not a whole number";
        return false;
    }
    // Frame counts below 1 become 1; finish() sets the count again from the views.
    data.frameCount = std::max(1, frameCount);
    if (j.contains("params") && j["params"].is_array()) {
        for (const auto& p : j["params"]) {
            // Entries without a string name are skipped, as are those failing the checks below.
            if (!p.is_object() || !p.contains("name") || !p["name"].is_string())
                continue;
            ParamDecl decl;
            decl.name = p["name"].get<std::string>();
            decl.isDouble = p.value("double", false);
            decl.value = p.value("value", 0.0);
            decl.minimum = p.value("min", 0.0);
            decl.maximum = p.value("max", 1.0);
            if (!intField(p, "unit", 0, decl.unit))
                continue;
            // A value outside [min, max] is kept here; finish() clamps it.
            if (!std::isfinite(decl.value) || !std::isfinite(decl.minimum) ||
                !std::isfinite(decl.maximum) || decl.minimum > decl.maximum)
                continue;
            data.params.push_back(decl);
        }
    }
    if (j.contains("pictures") && j["pictures"].is_array()) {
        const auto& pictures = j["pictures"];
        // Matched by index to the pictures already taken from the images; extra entries are
        // ignored.
        for (std::size_t i = 0; i < pictures.size() && i < data.pictures.size(); ++i) {
            if (!pictures[i].is_object())
                continue;
            // readMeshes runs after this for 3D+ content, so material flags can override these
            // values.
            data.pictures[i].hasAlpha = pictures[i].value("alpha", true);
            data.pictures[i].oneSided = pictures[i].value("oneSided", false);
        }
    }
    if (data.isImageSet()) {
        if (!j.contains("views") || !j["views"].is_array() || j["views"].empty()) {
            error = "the content has no views";
            return false;
        }
        for (const auto& v : j["views"]) {
            if (!v.is_object())
                continue;
            ViewInfo view;
            view.azimuth = v.value("azimuth", 0.0);
            view.elevation = v.value("elevation", 0.0);
            // picture defaults to -1, so a view without one fails the range check below.
            if (!intField(v, "frame", 0, view.frame) || !intField(v, "picture", -1, view.picture)) {
                error = "a view has a frame or picture that is not a whole number";
                return false;
            }
            view.inchesPerPixel = v.value("inchesPerPixel", 0.0);
            view.footX = v.value("footX", 0.0);
            view.footY = v.value("footY", 0.0);
            if (view.frame < 0 || view.frame > 100000) {
                error = "a view has a frame number out of range";
                return false;
            }
            if (view.picture < 0 || std::size_t(view.picture) >= data.pictures.size()) {
                error = "a view names a missing picture";
                return false;
            }
            if (!std::isfinite(view.azimuth) || !std::isfinite(view.elevation) ||
                !std::isfinite(view.footX) || !std::isfinite(view.footY) ||
                !std::isfinite(view.inchesPerPixel) || view.inchesPerPixel <= 0) {
                error = "a view has a value that is not a finite number";
                return false;
            }
            // Reduced only after the finiteness check, so fmod never sees infinity.
            view.azimuth = reducedAngle(view.azimuth);
            view.elevation = reducedAngle(view.elevation);
            data.views.push_back(view);
        }
        // Every entry may have been a non-object and skipped.
        if (data.views.empty()) {
            error = "the content has no views";
            return false;
        }
    }
    return true;
}

// The inverse of readExtras, plus formatVersion, up and unit, which readExtras does not read back.
json writeExtras(const ContentData& data) {
    json j;
    j["formatVersion"] = kFormatVersion;
    j["up"] = "z";
    j["unit"] = "inch";
    j["type"] = static_cast<int>(data.kind);
    j["name"] = data.name;
    j["realHeight"] = data.realHeight;
    j["frameCount"] = data.frameCount;
    json params = json::array();
    for (const auto& p : data.params)
        params.push_back({{"name", p.name},
                          {"double", p.isDouble},
                          {"value", p.value},
                          {"min", p.minimum},
                          {"max", p.maximum},
                          {"unit", p.unit}});
    if (!params.empty()) // the glTF writer turns empty arrays into null
        j["params"] = params;
    json pictures = json::array();
    for (const auto& p : data.pictures)
        pictures.push_back({{"alpha", p.hasAlpha}, {"oneSided", p.oneSided}});
    j["pictures"] = pictures;
    json views = json::array();
    for (const auto& v : data.views)
        views.push_back({{"azimuth", v.azimuth},
                         {"elevation", v.elevation},
                         {"frame", v.frame},
                         {"picture", v.picture},
                         {"inchesPerPixel", v.inchesPerPixel},
                         {"footX", v.footX},
                         {"footY", v.footY}});
    // Views are left out when empty, as for 3D+ content, which has none.
    if (!views.empty())
        j["views"] = views;
    return j;
}

// Appends bytes to buffer 0, padded so each view starts on a four-byte boundary, and returns the
// new view's index. Buffer 0 must already exist, which writeContentFile ensures.
int addView(tinygltf::Model& model, const void* bytes, std::size_t size, int target) {
    auto& buffer = model.buffers[0].data;
    while (buffer.size() % 4)
        buffer.push_back(0);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = buffer.size();
    view.byteLength = size;
    view.target = target;
    const auto* p = static_cast<const unsigned char*>(bytes);
    buffer.insert(buffer.end(), p, p + size);
    model.bufferViews.push_back(view);
    return int(model.bufferViews.size()) - 1;
}

// Returns the new accessor's index; it starts at its view's first byte.
int addAccessor(tinygltf::Model& model, int view, int componentType, int type, std::size_t count) {
    tinygltf::Accessor accessor;
    accessor.bufferView = view;
    accessor.componentType = componentType;
    accessor.type = type;
    accessor.count = count;
    model.accessors.push_back(accessor);
    return int(model.accessors.size()) - 1;
}

void writeMesh(const ContentData& data, tinygltf::Model& model) {
    tinygltf::Mesh mesh;
    const auto& m = data.mesh;
    // Positions and texture coordinates are narrowed from double to float for the file.
    std::vector<float> positions(m.vertices.begin(), m.vertices.end());
    std::vector<float> uvs(m.texCoords.begin(), m.texCoords.end());
    const std::size_t vertexCount = positions.size() / 3;
    const int posAccessor = addAccessor(
        model, addView(model, positions.data(), positions.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER),
        TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, vertexCount);
    // glTF requires min and max on POSITION accessors. The start values are passed by any finite
    // position, and they stay as they are when there are no vertices.
    std::vector<double> lo(3, 1e300), hi(3, -1e300);
    for (std::size_t i = 0; i < vertexCount; ++i)
        for (std::size_t c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], double(positions[i * 3 + c]));
            hi[c] = std::max(hi[c], double(positions[i * 3 + c]));
        }
    model.accessors[std::size_t(posAccessor)].minValues = lo;
    model.accessors[std::size_t(posAccessor)].maxValues = hi;
    const int uvAccessor =
        addAccessor(model, addView(model, uvs.data(), uvs.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER),
                    TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, vertexCount);
    int colourAccessor = -1;
    // Written only when there are exactly three colour bytes per vertex, with alpha filled in as
    // 255.
    if (!m.colours.empty() && m.colours.size() == vertexCount * 3) {
        // Four bytes a vertex: vertex attributes are aligned to four bytes.
        std::vector<unsigned char> rgba(vertexCount * 4, 255);
        for (std::size_t i = 0; i < vertexCount; ++i)
            std::copy_n(m.colours.begin() + std::ptrdiff_t(i * 3), 3,
                        rgba.begin() + std::ptrdiff_t(i * 4));
        colourAccessor = addAccessor(
            model, addView(model, rgba.data(), rgba.size(), TINYGLTF_TARGET_ARRAY_BUFFER),
            TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, vertexCount);
        model.accessors[std::size_t(colourAccessor)].normalized = true;
    }
    // One primitive (and material) per picture.
    std::map<int, std::vector<std::uint32_t>> groups;
    // std::map keeps the groups, and so the primitives and materials, ordered by picture index.
    for (std::size_t t = 0; t < m.trianglePicture.size(); ++t)
        for (int k = 0; k < 3; ++k)
            groups[m.trianglePicture[t]].push_back(
                std::uint32_t(m.triangles[t * 3 + std::size_t(k)]));
    for (const auto& [picture, indices] : groups) {
        tinygltf::Primitive primitive;
        primitive.mode = TINYGLTF_MODE_TRIANGLES;
        primitive.attributes["POSITION"] = posAccessor;
        primitive.attributes["TEXCOORD_0"] = uvAccessor;
        if (colourAccessor >= 0)
            primitive.attributes["COLOR_0"] = colourAccessor;
        primitive.indices =
            addAccessor(model,
                        addView(model, indices.data(), indices.size() * 4,
                                TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER),
                        TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, indices.size());
        tinygltf::Material material;
        material.name = "material " + std::to_string(picture);
        // Texture i names image i, as writeContentFile makes them, so readMeshes resolves this
        // texture back to the same picture.
        material.pbrMetallicRoughness.baseColorTexture.index = picture; // one texture per picture
        // The material carries the picture's flags; on reading, pictureFor turns doubleSided back
        // into oneSided and keeps hasAlpha only for non-OPAQUE modes.
        material.doubleSided = !data.pictures[std::size_t(picture)].oneSided;
        material.alphaMode = data.pictures[std::size_t(picture)].hasAlpha ? "BLEND" : "OPAQUE";
        model.materials.push_back(material);
        primitive.material = int(model.materials.size()) - 1;
        mesh.primitives.push_back(primitive);
    }
    model.meshes.push_back(mesh);
}

} // namespace

// Returns PNG bytes, or an empty vector on any failure, which callers treat as failure. The width
// limit keeps the row length width * 4 within int.
std::vector<unsigned char> encodePng(const unsigned char* rgba, int width, int height,
                                     bool keepAlpha) {
    if (!rgba || width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() / 4)
        return {};
    // This QImage constructor wraps rgba without copying it, so rgba must stay valid until the
    // save.
    QImage image(rgba, width, height, width * 4, QImage::Format_RGBA8888);
    // Converting to RGB888 drops the alpha channel.
    if (!keepAlpha)
        image = image.convertToFormat(QImage::Format_RGB888);
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // Whatever a failed write left in the buffer is no picture.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return {};
    return {bytes.begin(), bytes.end()};
}

namespace {

// Header and chunk fields of binary glTF are little-endian.
std::uint32_t littleEndian32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The deepest nesting of arrays and objects in JSON text (strings skipped).
int jsonDepth(const unsigned char* text, std::size_t size) {
    // Counts brackets outside strings; a backslash skips the next character, so \" does not end a
    // string. For example, {"a":[1]} gives 2.
    int depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// Checks the binary container before the glTF reader sees it: the declared
// length and every chunk within the file, and the JSON not nested so deeply
// that parsing it would exhaust the stack.
bool checkContainer(const unsigned char* bytes, std::size_t size, std::string& error) {
    // The 12-byte header plus one 8-byte chunk header make 20 bytes at least.
    if (size < 20 || std::memcmp(bytes, "glTF", 4) != 0) {
        error = "not a binary glTF file";
        return false;
    }
    // The total length follows the 4-byte magic and the 4-byte version.
    const std::uint32_t total = littleEndian32(bytes + 8);
    if (total > size || total < 20) {
        error = "the file is shorter than it says";
        return false;
    }
    std::size_t offset = 12;
    int chunk = 0;
    // Trailing bytes past total are not examined.
    while (offset < total) {
        if (total - offset < 8) {
            error = "a chunk header is cut off";
            return false;
        }
        const std::uint32_t length = littleEndian32(bytes + offset);
        // The subtraction form cannot wrap, and it keeps offset at or below total after each step.
        if (length > total - offset - 8) {
            error = "a chunk reaches past the end of the file";
            return false;
        }
        // The first chunk of binary glTF is the JSON chunk.
        if (chunk == 0 && jsonDepth(bytes + offset + 8, length) > kMaxJsonDepth) {
            error = "the description is nested too deeply";
            return false;
        }
        offset += 8 + std::size_t(length);
        ++chunk;
    }
    return true;
}

// Content files carry everything inside them: a buffer that names another
// file (of this machine, say) is refused, only data: URIs are decoded.
bool noFileExists(const std::string&, void*) {
    // Reports every outside file as missing.
    return false;
}
// Leaves paths as given.
std::string samePath(const std::string& path, void*) {
    return path;
}
// Fails every read of an outside file, naming the path in the error.
bool refuseExternalFile(std::vector<unsigned char>*, std::string* error, const std::string& path,
                        void*) {
    if (error)
        *error += "a buffer refers to the outside file " + path + ", which is not allowed";
    return false;
}
// Fails every write attempt.
bool refuseWrite(std::string* error, const std::string&, const std::vector<unsigned char>&, void*) {
    if (error)
        *error += "writing files is not allowed here";
    return false;
}

} // namespace

// Defined after readContentFile, which calls it.
static std::shared_ptr<const ContentData> buildContent(const tinygltf::Model& model,
                                                       const std::string& path, std::string& error);

// Loads one content file from disk, without caching, and returns null with error set on failure.
// The file's size, container and JSON depth are checked before tinygltf parses it, and exceptions
// from the parser or from buildContent are turned into errors.
std::shared_ptr<const ContentData> readContentFile(const std::string& path, std::string& error) {
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(keepEncoded, nullptr);
    loader.SetFsCallbacks(
        tinygltf::FsCallbacks{noFileExists, samePath, refuseExternalFile, refuseWrite, nullptr});
    tinygltf::Model model;
    std::string err, warn;
    bool ok = false;
    {
        // A project names its content files: a device or a pipe named there
        // (/dev/zero) would be read for ever.
        const QFileInfo info(QString::fromStdString(path));
        // A missing path passes here and fails at open below.
        if (info.exists() && (!info.isFile() || info.size() > kMaxFileBytes)) {
            error = path + " is not a content file: " +
                    (info.isFile() ? "it is too large" : "it is not a regular file");
            return nullptr;
        }
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly)) {
            error = "cannot open " + path;
            return nullptr;
        }
        const QByteArray bytes = file.readAll();
        if (!checkContainer(reinterpret_cast<const unsigned char*>(bytes.constData()),
                            std::size_t(bytes.size()), err)) {
            error = path + " is not a content file: " + err;
            return nullptr;
        }
        try {
            // The size fits unsigned because of the kMaxFileBytes check. The empty base directory
            // is enough, since outside files are refused.
            ok = loader.LoadBinaryFromMemory(
                &model, &err, &warn, reinterpret_cast<const unsigned char*>(bytes.constData()),
                unsigned(bytes.size()), "");
        } catch (const std::exception& e) {
            err = e.what();
            ok = false;
        }
    }
    if (!ok) {
        error = path + " is not a content file" + (err.empty() ? std::string() : ": " + err);
        // Trailing line breaks from tinygltf's messages are removed.
        while (!error.empty() && (error.back() == '\n' || error.back() == '\r'))
            error.pop_back();
        return nullptr;
    }
    // Our own checks below report damage as errors; the JSON library's
    // exceptions (a value of the wrong type) must not leave this function.
    try {
        return buildContent(model, path, error);
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
        return nullptr;
    }
}

// Turns a loaded model into content. Images become pictures in their own order, so picture indices
// match image indices for textures and views. The description is read next, then the meshes for
// 3D+ content, and finish() completes the data.
static std::shared_ptr<const ContentData>
buildContent(const tinygltf::Model& model, const std::string& path, std::string& error) {
    auto data = std::make_shared<ContentData>();
    for (const auto& image : model.images) {
        EncodedPicture picture;
        if (!bufferViewBytes(model, image.bufferView, picture.bytes, error)) {
            error = path + ": " + error;
            return nullptr;
        }
        picture.mimeType = image.mimeType;
        data->pictures.push_back(std::move(picture));
    }
    json extras;
    // Without extras the description stays null, and readExtras reports that it is missing.
    if (model.asset.extras.IsObject() && model.asset.extras.Has(kExtrasKey))
        extras = toJson(model.asset.extras.Get(kExtrasKey));
    if (!readExtras(extras, *data, error)) {
        error = path + ": " + error;
        return nullptr;
    }
    if (data->kind == ContentKind::k3DPlus && !readMeshes(model, *data, error)) {
        error = path + ": " + error;
        return nullptr;
    }
    data->finish();
    return data;
}

// Loads through a process-wide cache keyed by absolute path. An entry holds a weak pointer, so it
// never keeps content alive by itself, and it is reused only while that content is still alive and
// the file's modification time and size are unchanged.
std::shared_ptr<const ContentData> loadContentShared(const std::string& path, std::string& error) {
    struct Entry {
        std::weak_ptr<const ContentData> data;
        qint64 modified = 0;
        qint64 size = 0;
    };
    static std::mutex mutex;
    static std::map<std::string, Entry> cache;
    const QFileInfo info(QString::fromStdString(path));
    const std::string key = info.absoluteFilePath().toStdString();
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    {
        std::lock_guard lock(mutex);
        if (auto found = cache.find(key); found != cache.end()) {
            if (auto data = found->second.data.lock();
                data && found->second.modified == modified && found->second.size == info.size())
                return data;
        }
    }
    // The lock is not held while reading, so two callers may both read the same file; the later
    // one's entry replaces the earlier.
    auto data = readContentFile(path, error);
    if (data) {
        std::lock_guard lock(mutex);
        // The time and size stored are those taken before the read.
        cache[key] = Entry{data, modified, info.size()};
    }
    return data;
}

// Writes content as a binary glTF file with pictures embedded. For 3D+ content it adds the mesh,
// and it stores the description in the asset extras. The save replaces the file only after every
// byte is written.
bool writeContentFile(const ContentData& data, const std::string& path, std::string& error) {
    tinygltf::Model model;
    model.asset.version = "2.0";
    model.asset.generator = "vel-pack";
    // One buffer holds every view; addView needs buffers[0].
    model.buffers.resize(1);
    for (const auto& picture : data.pictures) {
        if (picture.bytes.empty()) {
            error = "a picture of the content was not encoded";
            return false;
        }
        tinygltf::Image image;
        image.mimeType = picture.mimeType;
        // Target 0 leaves picture views without a vertex or index target.
        image.bufferView = addView(model, picture.bytes.data(), picture.bytes.size(), 0);
        model.images.push_back(image);
        tinygltf::Texture texture;
        // One texture per image with the same index, which writeMesh relies on when it names
        // textures by picture index.
        texture.source = int(model.images.size()) - 1;
        model.textures.push_back(texture);
    }
    tinygltf::Node node;
    node.name = data.name;
    if (data.kind == ContentKind::k3DPlus) {
        writeMesh(data, model);
        // writeMesh adds the model's only mesh, so its index is 0.
        node.mesh = 0;
    }
    model.nodes.push_back(node);
    tinygltf::Scene scene;
    // A single root node with no transform, so readMeshes reads the vertices back unchanged.
    scene.nodes.push_back(0);
    model.scenes.push_back(scene);
    model.defaultScene = 0;
    tinygltf::Value::Object extras;
    extras[kExtrasKey] = toValue(writeExtras(data));
    model.asset.extras = tinygltf::Value(std::move(extras));

    std::stringstream stream;
    tinygltf::TinyGLTF writer;
    try {
        // Compact, not pretty-printed JSON in a binary container.
        if (!writer.WriteGltfSceneToStream(&model, stream, false, true)) {
            error = "cannot encode the content file";
            return false;
        }
    } catch (const std::exception& e) {
        error = std::string("cannot encode the content file: ") + e.what();
        return false;
    }
    const std::string bytes = stream.str();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any existing file as it was.
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) {
        error = "cannot write " + path + ": " + file.errorString().toStdString();
        return false;
    }
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.commit()) {
        error = "cannot write " + path + ": " + file.errorString().toStdString();
        return false;
    }
    return true;
}

} // namespace vel
