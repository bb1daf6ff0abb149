// Content files made to hurt the reader (they are shared between people) and
// content that shares its data between many primitives and pictures: every
// case is a small file made here that once crashed the library, read outside
// its buffers, pulled in another file or multiplied its memory.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ContentData.h"
#include "ContentFile.h"
#include "OpenedLibrary.h"
#include "PictureStore.h"

namespace {

// A binary glTF file holding the given JSON and binary chunk.
std::string glb(std::string json, const std::string& binary = {}) {
    // glTF chunks must be 4-byte aligned, so the JSON is padded with spaces and the binary chunk
    // with zero bytes. For example, a 10-byte JSON becomes 12 bytes.
    while (json.size() % 4)
        json += ' ';
    std::string bin = binary;
    while (bin.size() % 4)
        bin += '\0';
    // Writes the value as the 4 raw bytes of a uint32 in host byte order.
    auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    // A 12-byte file header plus an 8-byte header for each chunk; with no binary data the BIN
    // chunk is left out entirely. A 12-byte JSON alone gives 12 + 8 + 12 = 32.
    const std::size_t total = 12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size());
    std::string out = "glTF" + u32(2) + u32(std::uint32_t(total)) +
                      u32(std::uint32_t(json.size())) + "JSON" + json;
    if (!bin.empty())
        out += u32(std::uint32_t(bin.size())) + std::string("BIN\0", 4) + bin;
    return out;
}

// Opens the top-level object and ends in a comma, so it only becomes valid JSON once the rest of a
// document is appended, as triangleJson does.
const std::string kHeader3DPlus =
    R"({"asset":{"version":"2.0","extras":{"velapi":{"type":5,"realHeight":5}}},)";

// Three vertices and one triangle: 36 bytes of positions, 12 of indices.
const std::string kTriangle = [] {
    const float v[9] = {0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::uint32_t i[3] = {0, 1, 2};
    return std::string(reinterpret_cast<const char*>(v), sizeof v) +
           std::string(reinterpret_cast<const char*>(i), sizeof i);
}();

// The triangle file with the accessors, buffer views and nodes given.
std::string
triangleJson(const std::string& accessors,
             const std::string& views =
                 R"([{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":12}])",
             const std::string& tail = R"("scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}])") {
    // The buffer is 48 bytes, exactly the size of kTriangle. View 0 covers the 36 position bytes
    // and view 1 the 12 index bytes starting at offset 36.
    return kHeader3DPlus + R"("buffers":[{"byteLength":48}],"bufferViews":)" + views + "," + tail +
           R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],"accessors":)" +
           accessors + "}";
}

// Accessor 0 reads three VEC3 positions from view 0, and accessor 1 reads three scalar indices
// from view 1. Together they make a triangle file that loads.
const std::string kGoodAccessors =
    R"([{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},
        {"bufferView":1,"componentType":5125,"count":3,"type":"SCALAR"}])";

// An image-set file of one view whose picture is a small PNG.
std::string imageSetJson(const std::string& view, std::size_t pngSize) {
    // The views go under the velapi extras. The single buffer, buffer view and image each span
    // exactly pngSize bytes, so the binary chunk must be that PNG.
    return R"({"asset":{"version":"2.0","extras":{"velapi":{"type":2,"realHeight":5,"views":[)" +
           view + R"(]}}},"buffers":[{"byteLength":)" + std::to_string(pngSize) +
           R"(}],"bufferViews":[{"buffer":0,"byteLength":)" + std::to_string(pngSize) +
           R"(}],"images":[{"bufferView":0,"mimeType":"image/png"}]})";
}

std::string smallPng() {
    // An 8 x 8 picture with every byte set to 255, so it is fully opaque.
    std::vector<unsigned char> rgba(8 * 8 * 4, 255);
    const auto bytes = vel::encodePng(rgba.data(), 8, 8, true);
    return std::string(bytes.begin(), bytes.end());
}

class HostileContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(openedLibrary(), nullptr);
        ASSERT_TRUE(folder_.isValid());
    }
    // Writes the bytes into the temporary folder, which is removed together with the fixture, and
    // returns the full path.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = folder_.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // createObject returns a base pointer; the dynamic_cast yields null if the object is not an
    // Instance.
    static Held<VELapi::Instance> newInstance() {
        return Held<VELapi::Instance>(
            dynamic_cast<VELapi::Instance*>(openedLibrary()->createObject(VELapi::kInstance)));
    }
    static Held<VELapi::Vector> vector(double x, double y, double z) {
        Held<VELapi::Vector> v(
            dynamic_cast<VELapi::Vector*>(openedLibrary()->createObject(VELapi::kVector)));
        v->set(x, y, z);
        return v;
    }
    QTemporaryDir folder_;
};

struct HostileCase {
    const char* label;
    std::string json;
    std::string binary;
};

// Lets gtest print a case by its label instead of dumping its JSON and bytes.
void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.label;
}

class RefusedFile : public HostileContentTest, public ::testing::WithParamInterface<HostileCase> {};

// Each case must fail to load and leave the instance's status invalid, and the status message must
// contain the file name.
TEST_P(RefusedFile, IsRefusedWithAReason) {
    const std::string path = write("hostile.vel", glb(GetParam().json, GetParam().binary));
    auto instance = newInstance();
    EXPECT_FALSE(instance->loadContent(path.c_str()));
    Held<VELapi::Status> status(instance->status());
    EXPECT_FALSE(status->isValid());
    EXPECT_NE(std::string(status->message().c_str()).find("hostile.vel"), std::string::npos)
        << status->message().c_str();
}

// Many nodes, each drawing the same mesh of 5000 vertices in its own place:
// 10 million vertices.
std::string manyInstances() {
    std::string nodes;
    // 2000 nodes each place the 5000-vertex mesh once, and no scene is given. Expanding every
    // instance would make 2000 x 5000 = 10 million vertices from a 60 000-byte buffer (5000 x 12).
    for (int i = 0; i < 2000; ++i)
        nodes += std::string(i ? "," : "") + R"({"mesh":0,"translation":[)" + std::to_string(i) +
                 ",0,0]}";
    return kHeader3DPlus +
           R"("buffers":[{"byteLength":60000}],"bufferViews":[{"buffer":0,"byteLength":60000}],
        "nodes":[)" +
           nodes + R"(],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
        "accessors":[{"bufferView":0,"componentType":5126,"count":5000,"type":"VEC3"}]})";
}

std::string deeplyNested() {
    // 20000 opening brackets followed by 20000 closing ones form valid JSON nested 20000 arrays
    // deep, placed inside the asset's extras.
    return R"({"asset":{"version":"2.0","extras":{"deep":)" + std::string(20000, '[') +
           std::string(20000, ']') + "}}}";
}

// The large offsets sit just under 2^64: 18446744073709551600 is 2^64 - 16 and
// 18446744073709551608 is 2^64 - 8. Adding a length therefore wraps, for example 2^64 - 8 + 44
// becomes 36. 1537228672809129302 vertices at 12 bytes each is 2^64 + 8, which wraps to 8. Type,
// frame and picture use 1e30 or -1e30, far outside any int. The two nested scales multiply to
// 1e600, beyond the range of a double.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFile,
    ::testing::Values(
        HostileCase{
            "accessor_offset_wraps",
            triangleJson(
                R"([{"bufferView":0,"byteOffset":18446744073709551600,"componentType":5126,"count":3,"type":"VEC3"},
                                     {"bufferView":1,"componentType":5125,"count":3,"type":"SCALAR"}])"),
            kTriangle},
        HostileCase{
            "accessor_count_times_stride_wraps",
            triangleJson(
                R"([{"bufferView":0,"componentType":5126,"count":1537228672809129302,"type":"VEC3"},
                                     {"bufferView":1,"componentType":5125,"count":3,"type":"SCALAR"}])"),
            kTriangle},
        HostileCase{"view_offset_wraps",
                    triangleJson(kGoodAccessors,
                                 R"([{"buffer":0,"byteOffset":18446744073709551608,"byteLength":44},
                                     {"buffer":0,"byteOffset":36,"byteLength":12}])"),
                    kTriangle},
        HostileCase{"negative_signed_index",
                    triangleJson(R"([{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},
                                     {"bufferView":1,"componentType":5122,"count":3,"type":"SCALAR"}])"),
                    [] {
                        // Starts from the valid triangle. Bytes 36 and 37 are the first index, so
                        // only that index changes and the other two stay in range.
                        std::string bytes = kTriangle;
                        bytes[36] = bytes[37] = char(0xff); // -1 as a signed short
                        return bytes;
                    }()},
        HostileCase{
            "type_far_out_of_range",
            R"({"asset":{"version":"2.0","extras":{"velapi":{"type":1e30,"realHeight":5}}}})", ""},
        HostileCase{
            "frame_far_out_of_range",
            imageSetJson(R"({"picture":0,"inchesPerPixel":1,"frame":-1e30})", smallPng().size()),
            smallPng()},
        HostileCase{"picture_far_out_of_range",
                    imageSetJson(R"({"picture":1e30,"inchesPerPixel":1})", smallPng().size()),
                    smallPng()},
        HostileCase{"vertices_multiplied_by_nodes", manyInstances(), std::string(60000, '\0')},
        HostileCase{"deeply_nested_json", deeplyNested(), ""},
        HostileCase{
            "transform_overflows",
            triangleJson(
                kGoodAccessors,
                R"([{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":12}])",
                R"("scenes":[{"nodes":[0]}],"nodes":[{"scale":[1e300,1e300,1e300],"children":[1]},
                                    {"mesh":0,"scale":[1e300,1e300,1e300]}])"),
            kTriangle}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(HostileContentTest, ABinaryChunkLongerThanTheFileIsRefused) {
    // The chunk's length counts its own 8-byte header: it reaches 8 bytes
    // past the end of the file.
    std::string bytes = glb(triangleJson(kGoodAccessors), kTriangle);
    // kTriangle is 48 bytes, already a multiple of 4, so no padding follows it. The BIN chunk's
    // 8-byte header therefore starts just before it, and its first 4 bytes are the chunk length.
    const std::size_t binHeader = bytes.size() - kTriangle.size() - 8;
    // 48 + 8 = 56, where the true length is 48.
    const std::uint32_t length = std::uint32_t(kTriangle.size() + 8);
    std::memcpy(&bytes[binHeader], &length, 4);
    const std::string path = write("long-chunk.vel", bytes);
    auto instance = newInstance();
    EXPECT_FALSE(instance->loadContent(path.c_str()));
    // The control: the same file with its true length loads.
    const std::string good = write("good.vel", glb(triangleJson(kGoodAccessors), kTriangle));
    // The same instance loads this file after the refusal, so a refused file leaves the instance
    // usable.
    EXPECT_TRUE(instance->loadContent(good.c_str()));
}

TEST_F(HostileContentTest, AnExternalBufferIsNotReadEvenWhenTheFileExists) {
    // The referenced file exists and holds valid triangle bytes, so only a refusal to follow the
    // path can make the load fail.
    write("outside.bin", kTriangle);
    std::string json = triangleJson(kGoodAccessors);
    // 17 is the length of {"byteLength":48}, the buffer's entry. The entry gains an absolute uri
    // pointing at the outside file.
    json.replace(json.find(R"({"byteLength":48})"), 17,
                 R"({"byteLength":48,"uri":")" + folder_.filePath("outside.bin").toStdString() +
                     R"("})");
    // No binary chunk is given, so the uri is the buffer's only source of bytes.
    const std::string path = write("reaches-out.vel", glb(json));
    auto instance = newInstance();
    EXPECT_FALSE(instance->loadContent(path.c_str()));
    // A data: URI carries its bytes inside the file and is read.
    std::string inside = triangleJson(kGoodAccessors);
    // A base64 data URI in the same place loads, so the refusal above is about outside paths, not
    // about the uri field itself.
    inside.replace(
        inside.find(R"({"byteLength":48})"), 17,
        R"({"byteLength":48,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAAAAAAIA/AAAAAAEAAAACAAAA"})");
    const std::string embedded = write("data-uri.vel", glb(inside));
    EXPECT_TRUE(instance->loadContent(embedded.c_str()));
}

TEST_F(HostileContentTest, ADeviceIsNotReadAsAContentFile) {
    // A project may name any path; /dev/zero never ends.
    auto instance = newInstance();
    // Must fail without reading forever, and the status message must give the reason.
    EXPECT_FALSE(instance->loadContent("/dev/zero"));
    Held<VELapi::Status> status(instance->status());
    EXPECT_NE(std::string(status->message().c_str()).find("not a regular file"), std::string::npos)
        << status->message().c_str();
}

TEST_F(HostileContentTest, HugeViewAnglesStillChooseAView) {
    // 1e308 degrees: the direction of such an angle cannot be computed.
    for (const char* view :
         {R"({"picture":0,"inchesPerPixel":1,"azimuth":1e308})",
          R"({"picture":0,"inchesPerPixel":1,"azimuth":-1e308,"elevation":1e308})"}) {
        const std::string png = smallPng();
        const std::string path = write("angles.vel", glb(imageSetJson(view, png.size()), png));
        auto instance = newInstance();
        // The file must still load despite the angles.
        ASSERT_TRUE(instance->loadContent(path.c_str())) << view;
        // Three directions: one along -y, one mostly along x with some z, and one along z. Each
        // must still yield a mesh and an image.
        for (const auto& direction : {vector(0, -1, 0), vector(1, 0, 0.3), vector(0, 0, 1)}) {
            Held<VELapi::GeometryMesh> mesh(instance->geometryMesh(0, direction.get()));
            ASSERT_TRUE(mesh);
            // The single view comes back as a 4-vertex mesh, even though no angle comparison
            // against 1e308 degrees is meaningful.
            EXPECT_EQ(mesh->vertexCount(), 4);
            Held<VELapi::Image> image(instance->viewImage(direction.get()));
            EXPECT_TRUE(image);
        }
    }
}

TEST_F(HostileContentTest, WithoutASceneOnlyNodesWithoutAParentAreRoots) {
    // Node 0 draws the triangle and has node 1 as its child, which draws it too.
    const std::string path = write(
        "no-scene.vel",
        glb(triangleJson(
                kGoodAccessors,
                R"([{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":12}])",
                R"("nodes":[{"mesh":0,"children":[1]},{"mesh":0,"translation":[0,0,1]}])"),
            kTriangle));
    auto instance = newInstance();
    ASSERT_TRUE(instance->loadContent(path.c_str()));
    Held<VELapi::GeometryMesh> mesh(instance->geometryMesh(0, nullptr));
    ASSERT_TRUE(mesh);
    // Node 0 is the only root. It draws one triangle and its child node 1 draws another, which
    // gives 2. Treating node 1 as a root as well would draw it twice, giving 3.
    EXPECT_EQ(mesh->faceCount(), 2);
}

// A model of many materials, written as vel-pack writes it: one vertex list
// shared by every material's primitive.
vel::ContentData manyMaterials(int materials, int vertices) {
    vel::ContentData data;
    data.kind = vel::ContentKind::k3DPlus;
    data.name = "many";
    data.realHeight = 10;
    for (int m = 0; m < materials; ++m) {
        // A 2 x 2 opaque picture for each material, with red set to m x 5 (up to 245 for 50
        // materials) so the pictures differ.
        const unsigned char rgba[16] = {static_cast<unsigned char>(m * 5), 100, 100, 255,
                                        static_cast<unsigned char>(m * 5), 100, 100, 255,
                                        static_cast<unsigned char>(m * 5), 100, 100, 255,
                                        static_cast<unsigned char>(m * 5), 100, 100, 255};
        vel::EncodedPicture picture;
        picture.bytes = vel::encodePng(rgba, 2, 2, false);
        picture.hasAlpha = false;
        data.pictures.push_back(picture);
    }
    for (int v = 0; v < vertices; ++v) {
        // Positions lie on a grid 100 vertices wide with z = v % 7. Each triangle below uses its
        // own three vertices, so no triangles share a vertex.
        data.mesh.vertices.insert(data.mesh.vertices.end(),
                                  {double(v % 100), double(v / 100), double(v % 7)});
        data.mesh.texCoords.insert(data.mesh.texCoords.end(), {0.0, 0.0});
        // The red colour channel is v cut to a byte, as checked below; 2999 becomes 2999 - 11 x
        // 256 = 183.
        data.mesh.colours.insert(data.mesh.colours.end(),
                                 {static_cast<unsigned char>(v), 128, 255});
    }
    // Triangle t/3 uses vertices t..t+2 and material (t/3) % materials. With 3000 vertices that
    // makes 1000 triangles, 20 for each of 50 materials.
    for (int t = 0; t + 2 < vertices; t += 3) {
        data.mesh.triangles.insert(data.mesh.triangles.end(), {t, t + 1, t + 2});
        data.mesh.trianglePicture.push_back((t / 3) % materials);
    }
    return data;
}

TEST_F(HostileContentTest, PrimitivesSharingOneVertexListLoadItOnce) {
    const vel::ContentData data = manyMaterials(50, 3000);
    const std::string path = folder_.filePath("many.vel").toStdString();
    std::string error;
    ASSERT_TRUE(vel::writeContentFile(data, path, error)) << error;
    auto instance = newInstance();
    ASSERT_TRUE(instance->loadContent(path.c_str()));
    Held<VELapi::GeometryMesh> mesh(instance->geometryMesh(0, nullptr));
    ASSERT_TRUE(mesh);
    // 3000 vertices rather than 50 copies of the list: the vertex data shared by 50 primitives is
    // loaded once.
    EXPECT_EQ(mesh->vertexCount(), 3000);
    EXPECT_EQ(mesh->faceCount(), 1000);
    // Every face still names its own corners and its own material's picture
    // (faces come grouped by material).
    for (int f = 0; f < mesh->faceCount(); ++f) {
        // Faces are 6 ints each. Entries 0..2 are the corners and entry 3 is the picture, which
        // must match manyMaterials' (t/3) % 50.
        const int* face = mesh->faces() + f * 6;
        ASSERT_EQ(face[0] % 3, 0);
        ASSERT_EQ(face[1], face[0] + 1);
        ASSERT_EQ(face[3], (face[0] / 3) % 50);
    }
    // The vertex colours travel with the vertices.
    ASSERT_NE(mesh->vertexColours(), nullptr);
    for (int v : {0, 1, 77, 2999})
        EXPECT_EQ(mesh->vertexColours()[v * 3], static_cast<unsigned char>(v));
}

TEST(PictureStore, KeepsFullDecodesWithinItsBudget) {
    // Three 100 x 100 pictures (40 000 bytes decoded each) under a budget of two.
    std::vector<vel::EncodedPicture> pictures;
    for (int p = 0; p < 3; ++p) {
        std::vector<unsigned char> rgba(100 * 100 * 4, static_cast<unsigned char>(60 * p));
        pictures.push_back({vel::encodePng(rgba.data(), 100, 100, true)});
    }
    // The budget holds exactly two decoded pictures. The store is given the encoded pictures and
    // the byte limit.
    vel::PictureStore store(pictures, 2 * 40000);
    // Reading pictures 0, 1 and 2 twice with room for only two forces pictures to be dropped and
    // decoded again. The limit must hold after every read.
    for (int round = 0; round < 2; ++round)
        for (int p = 0; p < 3; ++p) {
            // Every byte of picture p is 60 x p, so the first pixel of the returned plane tells
            // which picture came back.
            const auto plane = store.channel(p, 0, 0, 0);
            ASSERT_TRUE(plane);
            EXPECT_EQ(plane->pixels[0], 60 * p); // dropped pictures are decoded again
            EXPECT_LE(store.decodedBytes(), std::size_t(2 * 40000));
        }
    // At the end exactly two pictures are held, so the store keeps its budget full rather than
    // emptying it.
    EXPECT_EQ(store.decodedBytes(), std::size_t(2 * 40000));
}

} // namespace
