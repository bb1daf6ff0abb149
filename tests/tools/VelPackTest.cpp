/*
 * Runs the vel-pack tool as a child process on inputs that each test writes into its own temporary
 * folder: single pictures, folders and lists of views, models in several formats, and damaged
 * files. Each test checks the exit code and the exact standard output and error text. Packed
 * output is loaded back through the library that openedLibrary returns, and the tests read its
 * content type, vertical extent, first texture colour and vertex colours. The parameterised suites
 * all derive from the VelPackTest fixture and share its folder and helpers. The damage cases also
 * check that a failed run leaves an existing output file as it was.
 */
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
#include <string_view>
#include <vector>

#include "OpenedLibrary.h"

namespace {

// The library handle behind every helper below; the fixture's SetUp fails the test first when it
// is null, so the helpers call through it without checking.
VELapi* api() {
    return openedLibrary();
}

// Result of one run: the exit code, or -1 when the process did not exit normally, plus everything
// written to standard output and standard error.
struct PackRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Starts the binary named by the VEL_PACK build definition and waits at most 120 s; mapping an
// abnormal exit to -1 lets the damage tests tell a crash from a refusal.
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
    // The ellipse covers the middle half of the width and runs from a tenth of the height down to
    // the last row; e.g. 60×120 gives x 15–45 and y 12–120, so the opaque part reaches the bottom
    // edge and the top tenth stays clear.
    painter.drawEllipse(QRectF(width * 0.25, height * 0.1, width * 0.5, height * 0.9));
    return image;
}

// Writes the bytes as given; a failed open ends only this helper through the ASSERT, and the
// current test is marked failed.
void writeText(const QString& path, const std::string& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), qint64(text.size()));
}

// A PNG whose header claims a size without the pixels to go with it.
QByteArray pngHeaderOnly(quint32 width, quint32 height) {
    // CRC-32 in the reflected form with polynomial 0xedb88320, which PNG computes over each
    // chunk's type and data; 0u - (crc & 1u) is all ones when the low bit is set and zero
    // otherwise, so the polynomial is XORed in only in that case.
    auto crc32 = [](const QByteArray& data) {
        quint32 crc = 0xffffffffu;
        for (char ch : data) {
            crc ^= quint8(ch);
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    // Four bytes, most significant first, which is how PNG stores lengths and sizes; e.g. 13
    // becomes 00 00 00 0d.
    auto be = [](quint32 v) {
        QByteArray b(4, 0);
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (24 - 8 * i)) & 0xff);
        return b;
    };
    // The IHDR payload is width, height and five further header bytes: 13 bytes, the length
    // written in front of it.
    QByteArray chunk = "IHDR" + be(width) + be(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
    const QByteArray data = "IDAT", end = "IEND";
    // Each chunk is length, type, data, then the CRC of type and data; the IDAT has length zero,
    // so a reader gets the size from the header but no image data.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be(13) + chunk + be(crc32(chunk)) + be(0) + data +
           be(crc32(data)) + be(0) + end + be(crc32(end));
}

// A box 2 units on each side from y 0 to y 2, with four texture corners and six quad faces under
// material painted; it names cube.mtl, so every test that uses it writes that file beside it.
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

// One triangle whose only material is a red base colour, with its vertex data embedded in the
// buffer's data URI; the accessor bounds run from 0 to 1 in x and y.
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

// One triangle with Y up and corners (0,0,0), (1,0,0) and (0,3,0), and no material.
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

// Gives each test a fresh temporary folder and helpers that load packed output and measure it;
// every parameterised suite below derives from it.
class VelPackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(api(), nullptr);
        ASSERT_TRUE(folder_.isValid());
    }
    QString path(const QString& name) const { return folder_.filePath(name); }

    // Creates an Instance through the library and loads the file into it; a failed load is
    // recorded as a non-fatal failure naming the file, and the instance is still returned.
    Held<VELapi::Instance> load(const QString& file) {
        Held<VELapi::Instance> instance(
            dynamic_cast<VELapi::Instance*>(api()->createObject(VELapi::kInstance)));
        EXPECT_TRUE(instance->loadContent(file.toUtf8().constData())) << file.toStdString();
        return instance;
    }

    // Reads the integer parameter "/metadata/content type"; returns -1 when there is no metadata,
    // no such parameter, or a parameter that is not an int, so a missing tag fails every
    // comparison with a real type code.
    static int contentType(VELapi::Instance& instance) {
        Held<VELapi::Metadata> metadata(instance.metadata());
        Held<VELapi::Param> param(metadata ? metadata->getParam("/metadata/content type", 1)
                                           : nullptr);
        auto* type = dynamic_cast<VELapi::PrimP<int>*>(param.get());
        return type ? type->value() : -1;
    }

    // Lowest and highest z of the geometry seen from the front.
    static std::pair<double, double> heightRange(VELapi::Instance& instance) {
        // The mesh is asked for as seen from a view vector set to (0, -100, 10); only the z of its
        // vertices is used.
        Held<VELapi::Vector> view(
            dynamic_cast<VELapi::Vector*>(api()->createObject(VELapi::kVector)));
        view->set(0, -100, 10);
        Held<VELapi::GeometryMesh> mesh(instance.geometryMesh(0, view.get()));
        // With no mesh the loop never runs and the pair stays (1e9, -1e9), which fails every
        // nearness check that uses it.
        double lo = 1e9, hi = -1e9;
        for (int i = 0; mesh && i < mesh->vertexCount(); ++i) {
            // Vertices are packed xyz triples, so index i*3+2 is the z of vertex i.
            lo = std::min(lo, mesh->vertices()[i * 3 + 2]);
            hi = std::max(hi, mesh->vertices()[i * 3 + 2]);
        }
        return {lo, hi};
    }

    QTemporaryDir folder_;
};

// Help goes to standard output, and it must name every command along with the --height and --name
// options.
TEST_F(VelPackTest, HelpDescribesTheCommands) {
    const PackRun run = velPack({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* word : {"picture", "views", "model", "--height", "--name"})
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
}

// One refused command line: a label that becomes the test name, the arguments, and the expected
// reason.
struct UsageCase {
    const char* label;
    QStringList arguments;
    const char* message; // the one error line, after "vel-pack: error: "
};

// Lets googletest print a case by its label in test output instead of dumping its bytes.
void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.label;
}

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

// A wrong command line is refused with exit code 2, its reason and the hint,
// before any file is read.
TEST_P(UsageTest, IsRefusedWithItsReason) {
    const UsageCase& c = GetParam();
    const PackRun run = velPack(c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    // Standard output must be empty and standard error must match exactly, so an extra line or a
    // change of wording also fails.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vel-pack: error: " + std::string(c.message) + "\nTry 'vel-pack --help'.\n");
}

// The lambda at the end turns each label into the test's name, e.g.
// CommandLines/UsageTest.NoHeight/NoHeight.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageTest,
    ::testing::Values(
        UsageCase{
            "UnknownOption", {"picture", "--bogus", "a.png", "b.vel"}, "unknown option --bogus"},
        UsageCase{
            "MissingValue", {"picture", "a.png", "b.vel", "--height"}, "--height needs a value"},
        UsageCase{"MissingUpValue", {"model", "--up"}, "--up needs a value"},
        UsageCase{"NoCommand", {}, "no command given"},
        UsageCase{"UnknownCommand", {"paint", "--height", "5", "a", "b"}, "unknown command paint"},
        UsageCase{
            "NoOutput", {"picture", "--height", "5", "a.png"}, "expected INPUT and OUTPUT.vel"},
        UsageCase{"ListAndInput",
                  {"views", "--height", "5", "--list", "l.txt", "a", "o.vel"},
                  "expected OUTPUT.vel after --list"},
        UsageCase{"NoHeight", {"picture", "a.png", "b.vel"}, "--height INCHES is required"},
        UsageCase{"HeightNotANumber",
                  {"picture", "--height", "tall", "a.png", "b.vel"},
                  "--height must be a positive number of inches, not tall"},
        // The last of a repeated option counts, and a value may start with a dash.
        UsageCase{"LastHeightCounts",
                  {"picture", "--height", "5", "a.png", "b.vel", "--height", "-1"},
                  "--height must be a positive number of inches, not -1"},
        UsageCase{"UnknownKind",
                  {"views", "--kind", "4d", "--height", "5", "f", "o.vel"},
                  "--kind must be 2.5d, 3d or 3.5d"},
        UsageCase{"UnknownUpAxis",
                  {"model", "a.obj", "--up", "-w", "--height", "5", "b.vel"},
                  "--up must be x, y or z, optionally signed (-y, +z, ...)"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(VelPackTest, ShortHelpOptionShowsTheSameHelp) {
    const PackRun run = velPack({"-h"});
    EXPECT_EQ(run.exitCode, 0);
    // The short form must print byte for byte what --help prints and write nothing to standard
    // error.
    EXPECT_EQ(run.out, velPack({"--help"}).out);
    EXPECT_EQ(run.err, "");
}

// A 60×120 cutout packed at 68 inches must load as content type 1, with the given name as its
// description, geometry standing from 0 to 68 and a view image that keeps an alpha channel.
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
    // The tolerance is one hundredth of the height, 0.68 here.
    EXPECT_NEAR(hi, 68.0, 68.0 / 100);
    Held<VELapi::Image> image(instance->viewImage(nullptr));
    ASSERT_TRUE(image->hasChannel(VELapi::kChannelAlpha));
}

// A picture folder: views as (azimuth, elevation, frame) triples, and the content type code the
// packed result must report.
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
        // The file name carries the view: azimuth padded to three digits, then elevation and
        // frame, e.g. {90, 0, 0} gives views/az090_el0_f0.png.
        const QString name =
            QString("views/az%1_el%2_f%3.png").arg(v[0], 3, 10, QChar('0')).arg(v[1]).arg(v[2]);
        // The tint comes from the triple, so every picture differs; e.g. {0, 45, 0} is (0, 145,
        // 0).
        ASSERT_TRUE(cutout(40, 80, QColor(v[0] % 256, 100 + v[1], 50 * v[2])).save(path(name)));
    }
    // Every case packs four pictures at 30 inches, and standard error must show the progress count
    // reaching 4/4.
    const PackRun run = velPack({"views", "--height", "30", path("views"), path("set.vel")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("reading pictures 4/4"), std::string::npos)
        << run.err; // the progress line
    auto instance = load(path("set.vel"));
    EXPECT_EQ(contentType(*instance), GetParam().type);
    const auto [lo, hi] = heightRange(*instance);
    EXPECT_NEAR(lo, 0.0, 0.5); // the lowest visible row stands on the ground
    EXPECT_NEAR(hi, 30.0, 0.5);
}

// Four views each: one case varies only the azimuth, one varies the elevation too, one varies the
// frame too, and each must report its own type code, 2, 3 or 4.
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
    // The list has a comment line and then picture–azimuth pairs, so the views are named by the
    // list rather than by file names; two azimuths at one elevation report type 2, the same code
    // as the turntable folder.
    writeText(path("views.txt"), "# picture azimuth\nfront.png 0\nback.png 180\n");
    const PackRun run =
        velPack({"views", "--height", "20", "--list", path("views.txt"), path("list.vel")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto instance = load(path("list.vel"));
    EXPECT_EQ(contentType(*instance), 2);
}

// A model file for the packer and the height it must be scaled to.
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
    // Every model file is written for each case, but only the case's own file is packed; the OBJ
    // texture is an 8×8 fill of (10, 200, 30).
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
    // All four formats must give type 5.
    EXPECT_EQ(contentType(*instance), 5);
    const auto [lo, hi] = heightRange(*instance);
    // The base must rest on z 0 within 1e-4, and the top must sit at the requested height within
    // 0.1%, e.g. 90 ± 0.09 for the COLLADA triangle.
    EXPECT_NEAR(lo, 0.0, 1e-4);
    EXPECT_NEAR(hi, c.height, 1e-3 * c.height);

    int count = 0;
    VELapi::Image** images = nullptr;
    VELapi::TextureMesh* mesh = nullptr;
    // Fills count, the image array and the mesh; held takes the mesh, and the pixel block and the
    // array are released at the end with the library's own free functions.
    ASSERT_TRUE(instance->textureMesh(nullptr, count, images, mesh));
    Held<VELapi::TextureMesh> held(mesh);
    ASSERT_GE(count, 1);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(images[0]->getImage(pixels, 1, VELapi::kChannelColour, 1, w, h));
    const std::array<int, 3> first{pixels[0], pixels[1], pixels[2]};
    // Only the OBJ and glTF cases check a colour; the COLLADA and STL cases check only type and
    // height.
    if (std::string(c.label) == "obj") { // the model's own texture travelled with it
        EXPECT_EQ(first, (std::array<int, 3>{10, 200, 30}));
    } else if (std::string(c.label) == "gltf") { // an untextured material keeps its colour
        EXPECT_EQ(first, (std::array<int, 3>{255, 0, 0}));
    }
    VELapi::freeBlock(pixels);
    VELapi::freeImageArray(images, count);
}

// Each format gets a different height, so scaling is checked with a different factor each time.
INSTANTIATE_TEST_SUITE_P(Formats, ModelTest,
                         ::testing::Values(ModelCase{"obj", "cube.obj", 36},
                                           ModelCase{"gltf", "triangle.gltf", 12},
                                           ModelCase{"dae", "triangle.dae", 90},
                                           ModelCase{"stl", "wedge.stl", 5}),
                         [](const auto& info) { return std::string(info.param.label); });

// setUp writes the bad input into the test's folder and returns the arguments without the output
// path, which the test appends.
struct DamageCase {
    const char* label;
    QStringList (*setUp)(VelPackTest& test, const QTemporaryDir& dir);
    const char* message; // part of the one error line
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.label;
}

// Exposes the fixture's folder so that the captureless setUp functions can write into it.
class DamageTest : public VelPackTest, public ::testing::WithParamInterface<DamageCase> {
public:
    const QTemporaryDir& dir() const { return folder_; }
};

TEST_P(DamageTest, GivesOneClearErrorAndLeavesTheOutputAlone) {
    const DamageCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // vel-pack caps a runaway model by its address space, which a sanitizer
    // build cannot have (it reserves terabytes for itself); its allocator
    // aborts instead of failing the allocation.
    if (std::string_view(c.label) == "grows_without_end")
        GTEST_SKIP() << "the address-space cap is off in sanitizer builds";
#endif
    // The output exists beforehand with known content, so the final checks can tell whether the
    // failed run touched it.
    writeText(path("out.vel"), "previous");
    QStringList arguments = c.setUp(*this, dir());
    arguments << path("out.vel");
    const PackRun run = velPack(arguments);
    EXPECT_NE(run.exitCode, 0);
    // -1 is what velPack reports for a process that did not exit normally, so a crash fails even
    // though it is also nonzero.
    EXPECT_NE(run.exitCode, -1) << "crashed";
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // One error line; besides it only the usage hint and progress lines.
    int errors = 0;
    // Every non-empty line of standard error must be the single error line, the usage hint, or a
    // progress line containing "reading ".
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
    // out.vel must be the only match for out.vel*, hidden files included, so no partial or
    // temporary file is left beside it.
    EXPECT_EQ(QDir(folder_.path()).entryList({"out.vel*"}, QDir::Files | QDir::Hidden).size(), 1);
}

// Shorthand for a file in the case's folder, for the setUp lambdas, which cannot capture.
QString at(const QTemporaryDir& dir, const char* name) {
    return dir.filePath(name);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DamageTest,
    ::testing::Values(
        DamageCase{"no_alpha",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       // RGB888 has no alpha channel, so the picture cannot be cut out.
                       QImage image(10, 10, QImage::Format_RGB888);
                       image.fill(Qt::white);
                       image.save(at(d, "flat.png"));
                       return QStringList{"picture", "--height", "10", at(d, "flat.png")};
                   },
                   "has no alpha channel"},
        DamageCase{"transparent",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       // Has alpha, but every pixel is fully transparent.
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
                       // The header claims 90000×90000 while the file holds no image data.
                       f.write(pngHeaderOnly(90000, 90000));
                       f.close();
                       return QStringList{"picture", "--height", "10", at(d, "huge.png")};
                   },
                   "too large"},
        DamageCase{"not_a_picture",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       // Text saved under a .png name.
                       writeText(at(d, "junk.png"), "this is not a picture");
                       return QStringList{"picture", "--height", "10", at(d, "junk.png")};
                   },
                   "cannot read picture"},
        DamageCase{"missing_picture",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       // Nothing is written, so the path does not exist.
                       return QStringList{"picture", "--height", "10", at(d, "nowhere.png")};
                   },
                   "not found"},
        DamageCase{"empty_folder",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       QDir(d.path()).mkdir("nothing");
                       // The folder exists but holds nothing.
                       return QStringList{"views", "--height", "10", at(d, "nothing")};
                   },
                   "holds no pictures"},
        DamageCase{"unnamed_views",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       QDir(d.path()).mkdir("odd");
                       // A cutout whose file name lacks the az/el/f pattern that the folder
                       // command reads views from.
                       cutout(10, 20, Qt::red).save(at(d, "odd/holiday.png"));
                       return QStringList{"views", "--height", "10", at(d, "odd")};
                   },
                   "cannot tell the azimuth"},
        DamageCase{"bad_height",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       cutout(10, 20, Qt::red).save(at(d, "ok.png"));
                       // The option is well formed, so this is refused only for its value.
                       return QStringList{"picture", "--height", "-4", at(d, "ok.png")};
                   },
                   "positive number"},
        DamageCase{"index_out_of_range",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       // The face refers to vertex 9, but only three vertices exist; the error
                       // only has to name the file.
                       writeText(at(d, "bad.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n");
                       return QStringList{"model", "--height", "10", at(d, "bad.obj")};
                   },
                   "bad.obj"},
        DamageCase{
            "non_finite_vertex",
            [](VelPackTest&, const QTemporaryDir& d) {
                // Same layout as kTriangleGltf, but without a material and with its own embedded
                // buffer; the error only has to name the file.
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
                // The buffer points at lost.bin, which is never written.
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
        DamageCase{"broken_texture_after_progress",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       // The cube plus one face under a second material, whose texture file holds
                       // text; the error comes after progress output, which the line check above
                       // allows.
                       writeText(at(d, "two.obj"),
                                 std::string(kCubeObj) + "usemtl broken\nf 1/1 2/2 6/3\n");
                       writeText(at(d, "cube.mtl"),
                                 "newmtl painted\nKd 1 0 0\nnewmtl broken\nmap_Kd junk.png\n");
                       writeText(at(d, "junk.png"), "this is not a picture");
                       return QStringList{"model", "--height", "10", at(d, "two.obj")};
                   },
                   "cannot read texture junk.png"},
        DamageCase{"grows_without_end",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       // A few hundred bytes that claim a billion vertices and faces.
                       writeText(at(d, "huge.off"),
                                 "OFF\n999999999 999999999 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
                       return QStringList{"model", "--height", "10", at(d, "huge.off")};
                   },
                   "too large"},
        DamageCase{"lines_only",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       // Vertices joined only by line elements, with no faces.
                       writeText(at(d, "lines.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\n");
                       return QStringList{"model", "--height", "10", at(d, "lines.obj")};
                   },
                   "has no surfaces"},
        DamageCase{"points_only",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       // Vertices used only as point elements.
                       writeText(at(d, "points.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\np 1\np 2\n");
                       return QStringList{"model", "--height", "10", at(d, "points.obj")};
                   },
                   "has no surfaces"},
        DamageCase{"skeleton_only",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       // Two nodes without any mesh.
                       writeText(at(d, "bones.gltf"),
                                 R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],
 "nodes":[{"name":"root","children":[1]},{"name":"bone","translation":[0,1,0]}]})");
                       return QStringList{"model", "--height", "10", at(d, "bones.gltf")};
                   },
                   "has no surfaces"},
        DamageCase{"bad_up_axis",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       writeText(at(d, "cube.obj"), kCubeObj);
                       // The model is valid, so only the --up value is wrong.
                       return QStringList{"model", "--height", "10",
                                          "--up",  "w",        at(d, "cube.obj")};
                   },
                   "--up must be x, y or z"},
        DamageCase{"flat_model",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       // Every vertex has y 0, so the triangle has no extent along y.
                       writeText(at(d, "flat.obj"), "v 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n");
                       return QStringList{"model", "--height", "10", at(d, "flat.obj")};
                   },
                   "flat"},
        DamageCase{"not_a_model",
                   [](VelPackTest&, const QTemporaryDir& d) {
                       // Truncated XML under a .dae name.
                       writeText(at(d, "junk.dae"), "<COLLADA><broken");
                       return QStringList{"model", "--height", "10", at(d, "junk.dae")};
                   },
                   "cannot read model"}),
    [](const auto& info) { return std::string(info.param.label); });

// The first picture of packed content: its colour at the first pixel and
// whether it has an alpha channel.
struct FirstPicture {
    // Both stay at their defaults when the content has no picture; the colour also stays at -1
    // when the pixels cannot be read.
    std::array<int, 3> colour{-1, -1, -1};
    bool alpha = false;
};

// Follows the same steps as the model test, but returns defaults instead of failing when
// textureMesh fails or yields no images.
FirstPicture firstPicture(VELapi::Instance& instance) {
    FirstPicture result;
    int count = 0;
    VELapi::Image** images = nullptr;
    VELapi::TextureMesh* mesh = nullptr;
    if (!instance.textureMesh(nullptr, count, images, mesh) || count < 1)
        return result;
    Held<VELapi::TextureMesh> held(mesh);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    if (images[0]->getImage(pixels, 1, VELapi::kChannelColour, 1, w, h))
        result.colour = {pixels[0], pixels[1], pixels[2]};
    VELapi::freeBlock(pixels);
    result.alpha = images[0]->hasChannel(VELapi::kChannelAlpha);
    VELapi::freeImageArray(images, count);
    return result;
}

// An uncompressed-in-name-only TGA: run-length encoded, which Qt's reader
// here does not take. Every pixel is the given colour.
QByteArray rleTga(int side, QColor colour) {
    // An 18-byte header; fields not set here stay zero.
    QByteArray tga(18, 0);
    tga[2] = 10; // run-length true colour
    // The width is stored low byte first; the two bytes after it hold the height the same way,
    // since the image is square.
    tga[12] = char(side & 0xff);
    tga[13] = char(side >> 8);
    tga[14] = char(side & 0xff);
    tga[15] = char(side >> 8);
    // 24 bits per pixel, three bytes each.
    tga[16] = 24;
    tga[17] = 0x20; // rows top to bottom
    // Each run packet covers up to 128 pixels: the high bit marks a run, the low seven bits hold
    // count minus one, and one pixel follows in blue, green, red order; e.g. side 8 gives 64
    // pixels, one packet 0xbf.
    for (int left = side * side; left > 0; left -= 128) {
        tga += char(0x80 | (std::min(left, 128) - 1));
        tga += char(colour.blue());
        tga += char(colour.green());
        tga += char(colour.red());
    }
    return tga;
}

// How a material names its texture, what file lies beside the model, the first texture colour
// expected within tolerance, and the warning expected.
struct TextureCase {
    const char* label;
    const char* reference; // as the material file names it
    const char* file;      // the file beside the model, empty: none
    std::array<int, 3> expected;
    int tolerance;
    const char* warning; // part of a warning line, empty: none
};

void PrintTo(const TextureCase& c, std::ostream* os) {
    *os << c.label;
}

class TextureTest : public VelPackTest, public ::testing::WithParamInterface<TextureCase> {};

TEST_P(TextureTest, IsFoundReadOrReplacedByTheMaterialColour) {
    const TextureCase& c = GetParam();
    const QColor paint(10, 200, 30);
    const QString file = path(c.file);
    // A .tga gets the run-length file, any other non-empty name gets a 64×64 fill saved in the
    // format its suffix picks, and an empty name writes nothing.
    if (file.endsWith(".tga")) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(rleTga(8, paint));
    } else if (*c.file) {
        QImage texture(64, 64, QImage::Format_RGB888);
        texture.fill(paint);
        ASSERT_TRUE(texture.save(file));
    }
    writeText(path("cube.obj"), kCubeObj);
    // The material's diffuse colour is red, which is what the texture must fall back to when its
    // file cannot be found.
    writeText(path("cube.mtl"),
              std::string("newmtl painted\nKd 1 0 0\nmap_Kd ") + c.reference + "\n");
    const PackRun run = velPack({"model", "--height", "10", path("cube.obj"), path("cube.vel")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A case with a warning must print that text after the warning prefix; the others must print
    // no warning at all.
    if (*c.warning)
        EXPECT_NE(run.err.find(std::string("vel-pack: warning: ") + c.warning), std::string::npos)
            << run.err;
    else
        EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
    auto instance = load(path("cube.vel"));
    const FirstPicture picture = firstPicture(*instance);
    // The tolerance is 0 except for JPEG, whose compression may shift the colour slightly.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(picture.colour[std::size_t(k)], c.expected[std::size_t(k)], c.tolerance) << k;
    EXPECT_FALSE(picture.alpha);
    if (QString(c.file).endsWith(".jpg")) {
        // Kept as the JPEG it was, not grown into a PNG.
        QFile packed(path("cube.vel"));
        ASSERT_TRUE(packed.open(QIODevice::ReadOnly));
        // The packed file must hold the JPEG media type.
        EXPECT_TRUE(packed.readAll().contains("image/jpeg"));
    }
}

// A path in another folder and case, a Windows path with backslashes, and a run-length TGA must
// all find the green texture; a missing file or a procedural name falls back to red with a warning
// that quotes the reference.
INSTANTIATE_TEST_SUITE_P(
    References, TextureTest,
    ::testing::Values(
        TextureCase{"other_case", "textures/Paint.PNG", "paint.png", {10, 200, 30}, 0, ""},
        TextureCase{"backslashes", "C:\\models\\PAINT.png", "paint.png", {10, 200, 30}, 0, ""},
        TextureCase{"rle_tga", "paint.tga", "paint.tga", {10, 200, 30}, 0, ""},
        TextureCase{"jpeg_kept", "paint.jpg", "paint.jpg", {10, 200, 30}, 8, ""},
        TextureCase{"missing", "gone.png", "", {255, 0, 0}, 0, "texture \"gone.png\""},
        TextureCase{"procedural_name",
                    "checker_procedural",
                    "",
                    {255, 0, 0},
                    0,
                    "texture \"checker_procedural\""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(VelPackTest, AMaterialOfOpacityZeroIsDrawnOpaqueWithAWarning) {
    writeText(path("cube.obj"), kCubeObj);
    // Diffuse blue at opacity 0; the packed texture must be pure blue with no alpha, and the pack
    // must print a warning naming the material.
    writeText(path("cube.mtl"), "newmtl painted\nKd 0 0 1\nd 0\n");
    const PackRun run = velPack({"model", "--height", "10", path("cube.obj"), path("cube.vel")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("vel-pack: warning: material painted has opacity 0"), std::string::npos)
        << run.err;
    auto instance = load(path("cube.vel"));
    const FirstPicture picture = firstPicture(*instance);
    EXPECT_EQ(picture.colour, (std::array<int, 3>{0, 0, 255}));
    EXPECT_FALSE(picture.alpha);
}

TEST_F(VelPackTest, FacesTheImporterDropsAreReportedAsAWarning) {
    // Three vertices and two faces, the second of which refers to vertex 7; the pack still
    // succeeds and reports the dropped face as a warning.
    writeText(path("damaged.off"), "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 1 7\n");
    const PackRun run =
        velPack({"model", "--height", "10", path("damaged.off"), path("damaged.vel")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("vel-pack: warning: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("out of range"), std::string::npos) << run.err;
}

TEST_F(VelPackTest, PackedModelsCarryTheirBakedLightInVertexColours) {
    writeText(path("cube.obj"), kCubeObj);
    writeText(path("cube.mtl"), "newmtl painted\nKd 1 1 1\n");
    ASSERT_EQ(velPack({"model", "--height", "10", path("cube.obj"), path("cube.vel")}).exitCode, 0);
    auto instance = load(path("cube.vel"));
    // The cube is scaled to a height of 10, so its top vertices are near z 10 and its bottom ones
    // near z 0, which the thresholds below pick out.
    Held<VELapi::GeometryMesh> mesh(instance->geometryMesh(0, nullptr));
    ASSERT_TRUE(mesh);
    ASSERT_NE(mesh->vertexColours(), nullptr);
    // The top (faces pointing up) is lit more than the bottom.
    int top = 0, bottom = 255;
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        const double z = mesh->vertices()[v * 3 + 2];
        // The material is white, so the first channel of each vertex colour stands for its
        // brightness.
        const int grey = mesh->vertexColours()[v * 3];
        if (z > 9.9)
            top = std::max(top, grey);
        if (z < 0.1)
            bottom = std::min(bottom, grey);
    }
    // The brightest top vertex must beat the darkest bottom vertex by more than 60 levels.
    EXPECT_GT(top, bottom + 60);
}

struct UpCase {
    const char* up;
    int axis;    // the model axis that is up
    double sign; // which way along it
};

void PrintTo(const UpCase& c, std::ostream* os) {
    *os << c.up;
}

class UpAxisTest : public VelPackTest, public ::testing::WithParamInterface<UpCase> {};

TEST_P(UpAxisTest, StandsTheModelOnItsBase) {
    // A spike 10 long along the axis: a wide base at the bottom, a thin tip at the top.
    const UpCase& c = GetParam();
    // Puts the value along the chosen axis, signed, and a and b on the next two axes in turn; e.g.
    // up "-y" with along -5 sets y to 5, z to a and x to b.
    auto point = [&](double along, double a, double b) {
        double p[3];
        p[c.axis] = c.sign * along;
        p[(c.axis + 1) % 3] = a;
        p[(c.axis + 2) % 3] = b;
        return "v " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " +
               std::to_string(p[2]) + "\n";
    };
    // Four base corners with half-width 2 at along -5, and four tip corners with half-width 0.25
    // at along +5.
    std::string obj = point(-5, -2, -2) + point(-5, 2, -2) + point(-5, 2, 2) + point(-5, -2, 2) +
                      point(5, -0.25, -0.25) + point(5, 0.25, -0.25) + point(5, 0.25, 0.25) +
                      point(5, -0.25, 0.25);
    // Base, tip and four sides, all quads.
    obj += "f 1 2 3 4\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
    writeText(path("spike.obj"), obj);
    const PackRun run =
        velPack({"model", "--height", "10", "--up", c.up, path("spike.obj"), path("spike.vel")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto instance = load(path("spike.vel"));
    Held<VELapi::GeometryMesh> mesh(instance->geometryMesh(0, nullptr));
    ASSERT_TRUE(mesh);
    // After packing the spike stands from z 0 to 10; vertices below 5 are base, and each side
    // keeps its largest spread in x and y, so a spike stood the wrong way round would swap 2 and
    // 0.25.
    double base = 0, tip = 0;
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        const double* p = mesh->vertices() + v * 3;
        const double spread = std::max(std::abs(p[0]), std::abs(p[1]));
        (p[2] < 5 ? base : tip) = std::max(p[2] < 5 ? base : tip, spread);
    }
    EXPECT_NEAR(base, 2.0, 1e-3);
    EXPECT_NEAR(tip, 0.25, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Axes, UpAxisTest,
                         ::testing::Values(UpCase{"x", 0, 1}, UpCase{"-x", 0, -1},
                                           UpCase{"y", 1, 1}, UpCase{"-y", 1, -1},
                                           UpCase{"+z", 2, 1}, UpCase{"-z", 2, -1}),
                         [](const auto& info) {
                             std::string up = info.param.up;
                             // The sign and the axis letter give the name, e.g. "-x" becomes
                             // minus_x and "+z" becomes plus_z.
                             return std::string(up[0] == '-' ? "minus_" : "plus_") + up.back();
                         });

} // namespace
