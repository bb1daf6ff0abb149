#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "OpenedLibrary.h"

namespace {


VELapi* api() { return openedLibrary(); }

struct PackRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

PackRun velPack(const QStringList& arguments) {
    QProcess process;
    process.start(VEL_PACK, arguments);
    process.waitForFinished(120000);
    return PackRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                   process.readAllStandardOutput().toStdString(),
                   process.readAllStandardError().toStdString()};
}

// A figure-like cutout: an antialiased ellipse on a transparent ground, tinted.
QImage cutout(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(width * 0.25, height * 0.1, width * 0.5, height * 0.9));
    return image;
}

void writeText(const QString& path, const std::string& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), qint64(text.size()));
}

// A PNG whose header claims a size without the pixels to go with it.
QByteArray pngHeaderOnly(quint32 width, quint32 height) {
    auto crc32 = [](const QByteArray& data) {
        quint32 crc = 0xffffffffu;
        for (char ch : data) {
            crc ^= quint8(ch);
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    auto be = [](quint32 v) {
        QByteArray b(4, 0);
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (24 - 8 * i)) & 0xff);
        return b;
    };
    QByteArray chunk = "IHDR" + be(width) + be(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
    const QByteArray data = "IDAT", end = "IEND";
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be(13) + chunk + be(crc32(chunk)) + be(0) + data +
           be(crc32(data)) + be(0) + end + be(crc32(end));
}

const char* const kCubeObj = R"(mtllib cube.mtl
v -1 0 -1
v 1 0 -1
v 1 0 1
v -1 0 1
v -1 2 -1
v 1 2 -1
v 1 2 1
v -1 2 1
vt 0 0
vt 1 0
vt 1 1
vt 0 1
usemtl painted
f 1/1 2/2 3/3 4/4
f 5/1 8/2 7/3 6/4
f 1/1 5/2 6/3 2/4
f 2/1 6/2 7/3 3/4
f 3/1 7/2 8/3 4/4
f 4/1 8/2 5/3 1/4
)";

const char* const kTriangleGltf = R"({
 "asset": {"version": "2.0"},
 "scenes": [{"nodes": [0]}], "scene": 0,
 "nodes": [{"mesh": 0}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "material": 0}]}],
 "materials": [{"pbrMetallicRoughness": {"baseColorFactor": [1.0, 0.0, 0.0, 1.0]}}],
 "buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}],
 "bufferViews": [{"buffer": 0, "byteLength": 36}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                "min": [0, 0, 0], "max": [1, 1, 0]}]
})";

const char* const kTriangleDae = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
 <asset><unit meter="1"/><up_axis>Y_UP</up_axis></asset>
 <library_geometries>
  <geometry id="tri"><mesh>
   <source id="pos"><float_array id="pos-a" count="9">0 0 0 1 0 0 0 3 0</float_array>
    <technique_common><accessor source="#pos-a" count="3" stride="3">
     <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
    </accessor></technique_common></source>
   <vertices id="verts"><input semantic="POSITION" source="#pos"/></vertices>
   <triangles count="1"><input semantic="VERTEX" source="#verts" offset="0"/><p>0 1 2</p></triangles>
  </mesh></geometry>
 </library_geometries>
 <library_visual_scenes><visual_scene id="scene"><node id="n"><instance_geometry url="#tri"/></node></visual_scene></library_visual_scenes>
 <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";

class VelPackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(api(), nullptr);
        ASSERT_TRUE(folder_.isValid());
    }
    QString path(const QString& name) const { return folder_.filePath(name); }

    Held<VELapi::Instance> load(const QString& file) {
        Held<VELapi::Instance> instance(
            dynamic_cast<VELapi::Instance*>(api()->createObject(VELapi::kInstance)));
        EXPECT_TRUE(instance->loadContent(file.toUtf8().constData())) << file.toStdString();
        return instance;
    }

    static int contentType(VELapi::Instance& instance) {
        Held<VELapi::Metadata> metadata(instance.metadata());
        Held<VELapi::Param> param(metadata ? metadata->getParam("/metadata/content type", 1)
                                           : nullptr);
        auto* type = dynamic_cast<VELapi::PrimP<int>*>(param.get());
        return type ? type->value() : -1;
    }

    // Lowest and highest z of the geometry seen from the front.
    static std::pair<double, double> heightRange(VELapi::Instance& instance) {
        Held<VELapi::Vector> view(
            dynamic_cast<VELapi::Vector*>(api()->createObject(VELapi::kVector)));
        view->set(0, -100, 10);
        Held<VELapi::GeometryMesh> mesh(instance.geometryMesh(0, view.get()));
        double lo = 1e9, hi = -1e9;
        for (int i = 0; mesh && i < mesh->vertexCount(); ++i) {
            lo = std::min(lo, mesh->vertices()[i * 3 + 2]);
            hi = std::max(hi, mesh->vertices()[i * 3 + 2]);
        }
        return {lo, hi};
    }

    QTemporaryDir folder_;
};

TEST_F(VelPackTest, HelpDescribesTheCommands) {
    const PackRun run = velPack({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* word : {"picture", "views", "model", "--height", "--name"})
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
}

TEST_F(VelPackTest, CutoutBecomesTwoDContentOfTheGivenHeight) {
    ASSERT_TRUE(cutout(60, 120, QColor(200, 80, 40)).save(path("person.png")));
    const PackRun run = velPack(
        {"picture", "--name", "Someone", "--height", "68", path("person.png"), path("p.vel")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto instance = load(path("p.vel"));
    EXPECT_EQ(contentType(*instance), 1);
    EXPECT_STREQ(instance->description().c_str(), "Someone");
    const auto [lo, hi] = heightRange(*instance);
    EXPECT_NEAR(lo, 0.0, 68.0 / 100); // within a pixel of the ground
    EXPECT_NEAR(hi, 68.0, 68.0 / 100);
    Held<VELapi::Image> image(instance->viewImage(nullptr));
    ASSERT_TRUE(image->hasChannel(VELapi::kChannelAlpha));
}

struct FolderCase {
    const char* label;
    std::vector<std::array<int, 3>> views; // azimuth, elevation, frame
    int type;
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.label;
}

class FolderTest : public VelPackTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderTest, PictureFolderBecomesImageSetContent) {
    QDir(folder_.path()).mkdir("views");
    for (const auto& v : GetParam().views) {
        const QString name =
            QString("views/az%1_el%2_f%3.png").arg(v[0], 3, 10, QChar('0')).arg(v[1]).arg(v[2]);
        ASSERT_TRUE(cutout(40, 80, QColor(v[0] % 256, 100 + v[1], 50 * v[2])).save(path(name)));
    }
    const PackRun run = velPack({"views", "--height", "30", path("views"), path("set.vel")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("reading pictures 4/4"), std::string::npos) << run.err;  // the progress line
    auto instance = load(path("set.vel"));
    EXPECT_EQ(contentType(*instance), GetParam().type);
    const auto [lo, hi] = heightRange(*instance);
    EXPECT_NEAR(lo, 0.0, 0.5); // the lowest visible row stands on the ground
    EXPECT_NEAR(hi, 30.0, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FolderTest,
    ::testing::Values(FolderCase{"turntable", {{0, 0, 0}, {90, 0, 0}, {180, 0, 0}, {270, 0, 0}}, 2},
                      FolderCase{
                          "elevations", {{0, 0, 0}, {180, 0, 0}, {0, 45, 0}, {180, 45, 0}}, 3},
                      FolderCase{"frames", {{0, 0, 0}, {180, 0, 0}, {0, 0, 1}, {180, 0, 1}}, 4}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(VelPackTest, ListFileNamesTheViews) {
    ASSERT_TRUE(cutout(40, 80, Qt::red).save(path("front.png")));
    ASSERT_TRUE(cutout(40, 80, Qt::blue).save(path("back.png")));
    writeText(path("views.txt"), "# picture azimuth\nfront.png 0\nback.png 180\n");
    const PackRun run =
        velPack({"views", "--height", "20", "--list", path("views.txt"), path("list.vel")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto instance = load(path("list.vel"));
    EXPECT_EQ(contentType(*instance), 2);
}

struct ModelCase {
    const char* label;
    const char* file;
    double height;
};

void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.label;
}

class ModelTest : public VelPackTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ModelTest, ModelBecomesThreeDPlusStandingOnTheGround) {
    QImage texture(8, 8, QImage::Format_RGB888);
    texture.fill(QColor(10, 200, 30));
    ASSERT_TRUE(texture.save(path("paint.png")));
    writeText(path("cube.obj"), kCubeObj);
    writeText(path("cube.mtl"), "newmtl painted\nKd 1 1 1\nmap_Kd paint.png\n");
    writeText(path("triangle.gltf"), kTriangleGltf);
    writeText(path("triangle.dae"), kTriangleDae);
    writeText(path("wedge.stl"),
              "solid w\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
              "vertex 0 1 0\nendloop\nendfacet\nendsolid w\n");

    const ModelCase& c = GetParam();
    const PackRun run =
        velPack({"model", "--height", QString::number(c.height), path(c.file), path("model.vel")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto instance = load(path("model.vel"));
    EXPECT_EQ(contentType(*instance), 5);
    const auto [lo, hi] = heightRange(*instance);
    EXPECT_NEAR(lo, 0.0, 1e-4);
    EXPECT_NEAR(hi, c.height, 1e-3 * c.height);

    int count = 0;
    VELapi::Image** images = nullptr;
    VELapi::TextureMesh* mesh = nullptr;
    ASSERT_TRUE(instance->textureMesh(nullptr, count, images, mesh));
    Held<VELapi::TextureMesh> held(mesh);
    ASSERT_GE(count, 1);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(images[0]->getImage(pixels, 1, VELapi::kChannelColour, 1, w, h));
    const std::array<int, 3> first{pixels[0], pixels[1], pixels[2]};
    if (std::string(c.label) == "obj") { // the model's own texture travelled with it
        EXPECT_EQ(first, (std::array<int, 3>{10, 200, 30}));
    } else if (std::string(c.label) == "gltf") { // an untextured material keeps its colour
        EXPECT_EQ(first, (std::array<int, 3>{255, 0, 0}));
    }
    VELapi::freeBlock(pixels);
    VELapi::freeImageArray(images, count);
}

INSTANTIATE_TEST_SUITE_P(Formats, ModelTest,
                         ::testing::Values(ModelCase{"obj", "cube.obj", 36},
                                           ModelCase{"gltf", "triangle.gltf", 12},
                                           ModelCase{"dae", "triangle.dae", 90},
                                           ModelCase{"stl", "wedge.stl", 5}),
                         [](const auto& info) { return std::string(info.param.label); });

struct DamageCase {
    const char* label;
    QStringList (*setUp)(VelPackTest& test, const QTemporaryDir& dir);
    const char* message; // part of the one error line
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.label;
}

class DamageTest : public VelPackTest, public ::testing::WithParamInterface<DamageCase> {
public:
    const QTemporaryDir& dir() const { return folder_; }
};

TEST_P(DamageTest, GivesOneClearErrorAndLeavesTheOutputAlone) {
    const DamageCase& c = GetParam();
    writeText(path("out.vel"), "previous");
    QStringList arguments = c.setUp(*this, dir());
    arguments << path("out.vel");
    const PackRun run = velPack(arguments);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.exitCode, -1) << "crashed";
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // One error line; besides it only the usage hint and progress lines.
    int errors = 0;
    for (const QString& line : QString::fromStdString(run.err).split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("vel-pack: error: "))
            ++errors;
        else
            EXPECT_TRUE(line.startsWith("Try 'vel-pack") || line.contains("reading "))
                << line.toStdString();
    }
    EXPECT_EQ(errors, 1) << run.err;
    QFile out(path("out.vel"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), QByteArray("previous"));
    EXPECT_EQ(QDir(folder_.path()).entryList({"out.vel*"}, QDir::Files | QDir::Hidden).size(), 1);
}

QString at(const QTemporaryDir& dir, const char* name) {
    return dir.filePath(name);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DamageTest,
    ::testing::Values(
        DamageCase{"no_alpha",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       QImage image(10, 10, QImage::Format_RGB888);
                       image.fill(Qt::white);
                       image.save(at(d, "flat.png"));
                       return QStringList{"picture", "--height", "10", at(d, "flat.png")};
                   },
                   "has no alpha channel"},
        DamageCase{"transparent",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       QImage image(10, 10, QImage::Format_RGBA8888);
                       image.fill(Qt::transparent);
                       image.save(at(d, "empty.png"));
                       return QStringList{"picture", "--height", "10", at(d, "empty.png")};
                   },
                   "fully transparent"},
        DamageCase{"huge",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       QFile f(at(d, "huge.png"));
                       f.open(QIODevice::WriteOnly);
                       f.write(pngHeaderOnly(90000, 90000));
                       f.close();
                       return QStringList{"picture", "--height", "10", at(d, "huge.png")};
                   },
                   "too large"},
        DamageCase{"not_a_picture",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       writeText(at(d, "junk.png"), "this is not a picture");
                       return QStringList{"picture", "--height", "10", at(d, "junk.png")};
                   },
                   "cannot read picture"},
        DamageCase{"missing_picture",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       return QStringList{"picture", "--height", "10", at(d, "nowhere.png")};
                   },
                   "not found"},
        DamageCase{"empty_folder",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       QDir(d.path()).mkdir("nothing");
                       return QStringList{"views", "--height", "10", at(d, "nothing")};
                   },
                   "holds no pictures"},
        DamageCase{"unnamed_views",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       QDir(d.path()).mkdir("odd");
                       cutout(10, 20, Qt::red).save(at(d, "odd/holiday.png"));
                       return QStringList{"views", "--height", "10", at(d, "odd")};
                   },
                   "cannot tell the azimuth"},
        DamageCase{"bad_height",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       cutout(10, 20, Qt::red).save(at(d, "ok.png"));
                       return QStringList{"picture", "--height", "-4", at(d, "ok.png")};
                   },
                   "positive number"},
        DamageCase{"index_out_of_range",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       writeText(at(d, "bad.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n");
                       return QStringList{"model", "--height", "10", at(d, "bad.obj")};
                   },
                   "bad.obj"},
        DamageCase{
            "non_finite_vertex",
            [](VelPackTest&, const QTemporaryDir& d) {
                writeText(
                    at(d, "nan.gltf"),
                    R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
 "meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
 "buffers":[{"byteLength":36,"uri":"data:application/octet-stream;base64,AADAfwAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}],
 "bufferViews":[{"buffer":0,"byteLength":36}],
 "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}]})");
                return QStringList{"model", "--height", "10", at(d, "nan.gltf")};
            },
            "nan.gltf"},
        DamageCase{
            "missing_buffer",
            [](VelPackTest&, const QTemporaryDir& d) {
                writeText(
                    at(d, "lost.gltf"),
                    R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
 "meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
 "buffers":[{"byteLength":36,"uri":"lost.bin"}],
 "bufferViews":[{"buffer":0,"byteLength":36}],
 "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}]})");
                return QStringList{"model", "--height", "10", at(d, "lost.gltf")};
            },
            "cannot read model"},
        DamageCase{"missing_texture",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       writeText(at(d, "cube.obj"), kCubeObj);
                       writeText(at(d, "cube.mtl"), "newmtl painted\nmap_Kd gone.png\n");
                       return QStringList{"model", "--height", "10", at(d, "cube.obj")};
                   },
                   "texture not found: gone.png"},
        DamageCase{"flat_model",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       writeText(at(d, "flat.obj"), "v 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n");
                       return QStringList{"model", "--height", "10", at(d, "flat.obj")};
                   },
                   "flat"},
        DamageCase{"not_a_model",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       writeText(at(d, "junk.dae"), "<COLLADA><broken");
                       return QStringList{"model", "--height", "10", at(d, "junk.dae")};
                   },
                   "cannot read model"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
