/*
 * Builds the shared world for the placement tests: an in-memory settings store, helpers that write
 * content files into a folder for this process, and a gtest global environment that owns the one
 * content client and the render service for the whole run. The environment makes the client before
 * the render service and, after waiting for rendering to finish, destroys them in the reverse
 * order. Each PlacementWorld test resets the setup singleton, points it at its own settings and
 * dialogs, installs the placement object and sets a blank background. Its helpers wait on the
 * render service, so tests read results only after drawing has finished.
 */
#include "World.h"

#include "BackgroundLayer.h"
#include "ContentData.h"
#include "ContentFile.h"
#include "PlacementInstall.h"
#include "Render.h"
#include "Setup.h"
#include "SetupLayer.h"
#include "VelClient.h"

#include <QApplication>
#include <QDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Keys are stored flat as "section/key". A missing key gives an empty string, so a stored empty
// value and an absent one look the same to callers.
std::string MapSettings::value(const std::string& section, const std::string& key) const {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = values_.find(section + "/" + key);
    return it == values_.end() ? std::string() : it->second;
}

void MapSettings::setValue(const std::string& section, const std::string& key,
                           const std::string& value) {
    // The same mutex guards reads and writes, so calls from several threads run one at a time.
    std::lock_guard<std::mutex> guard(mutex_);
    values_[section + "/" + key] = value;
}

namespace content {
namespace {

// Fills a width x height RGBA buffer with one opaque colour taken from 0xRRGGBB and encodes it as
// PNG. For example, 0xFF0000 gives the bytes 255, 0, 0, 255 for every pixel.
vel::EncodedPicture solid(int width, int height, unsigned rgb) {
    std::vector<unsigned char> rgba(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = static_cast<unsigned char>(rgb >> 16);
        rgba[i + 1] = static_cast<unsigned char>(rgb >> 8);
        rgba[i + 2] = static_cast<unsigned char>(rgb);
        rgba[i + 3] = 255;
    }
    vel::EncodedPicture picture;
    picture.bytes = vel::encodePng(rgba.data(), width, height, true);
    return picture;
}

// Writes to folder()/name.vel. Any failure aborts the whole process, so no test ever goes on
// without its content file.
std::string save(const vel::ContentData& data, const std::string& name) {
    const std::string path = folder() + "/" + name + ".vel";
    std::string error;
    if (!vel::writeContentFile(data, path, error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
        std::abort();
    }
    return path;
}

// The view refers to its picture by index, the one just appended. The foot is the bottom centre of
// the picture. inchesPerPixel divides the real height by the pixel height: a 60-inch post 300
// pixels high gives 0.2. This means data.realHeight must be set before the call, and height must
// not be zero.
void addView(vel::ContentData& data, double azimuth, double elevation, unsigned rgb, int width,
             int height) {
    data.pictures.push_back(solid(width, height, rgb));
    vel::ViewInfo view;
    view.azimuth = azimuth;
    view.elevation = elevation;
    view.picture = int(data.pictures.size()) - 1;
    view.footX = width / 2.0;
    view.footY = height;
    view.inchesPerPixel = data.realHeight / height;
    data.views.push_back(view);
}

} // namespace

std::string folder() {
    // One folder per process: ctest runs test cases as separate processes,
    // in parallel with -j, and they must not write over each other's files.
    const std::string path =
        std::string(PHOTOLOOM_RESULT_DIR) + "/content/" + std::to_string(::getpid());
    // Runs on every call. mkpath also succeeds when the folder already exists, so repeated calls
    // do no harm.
    QDir().mkpath(QString::fromStdString(path));
    return path;
}

std::string flat(const std::string& name, int width, int height, double realHeight, unsigned rgb) {
    vel::ContentData data;
    data.kind = vel::ContentKind::k2D;
    data.name = name;
    // Set before addView, because addView derives inchesPerPixel from it.
    data.realHeight = realHeight;
    addView(data, 0, 0, rgb, width, height);
    return save(data, name);
}

// Kind 2 gives 8 views 45 degrees apart at elevation 0. Any other kind gives 4 azimuths 90 degrees
// apart at elevations 0 and 30, which is also 8 views, and the name "Front3". Only the views at
// azimuth 0 are red.
std::string frontRed(int kind) {
    vel::ContentData data;
    data.kind = static_cast<vel::ContentKind>(kind);
    data.name = kind == 2 ? "Front25" : "Front3";
    data.realHeight = 40;
    const int steps = kind == 2 ? 8 : 4;
    for (double elevation : kind == 2 ? std::vector<double>{0} : std::vector<double>{0, 30})
        for (int i = 0; i < steps; ++i)
            addView(data, 360.0 / steps * i, elevation, i == 0 ? 0xFF0000 : 0x0000FF, 20, 40);
    return save(data, data.name);
}

std::string frontRedBox() {
    vel::ContentData data;
    data.kind = vel::ContentKind::k3DPlus;
    data.name = "FrontBox";
    data.realHeight = 40;
    data.pictures.push_back(solid(8, 8, 0xFF0000));
    data.pictures.push_back(solid(8, 8, 0x0000FF));
    data.pictures[0].hasAlpha = data.pictures[1].hasAlpha = false;
    // Each face its own four corners so that it takes its own picture.
    auto quad = [&](std::initializer_list<std::array<double, 3>> corners, int picture) {
        // The vertices hold three doubles each, so their count divided by 3 is the index of the
        // first corner added here. Each quad becomes the triangles (0, 1, 2) and (0, 2, 3), with
        // one trianglePicture entry per triangle.
        const int base = int(data.mesh.vertices.size() / 3);
        const double uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        int k = 0;
        for (const auto& c : corners) {
            data.mesh.vertices.insert(data.mesh.vertices.end(), {c[0], c[1], c[2]});
            data.mesh.texCoords.insert(data.mesh.texCoords.end(), {uv[k][0], uv[k][1]});
            ++k;
        }
        data.mesh.triangles.insert(data.mesh.triangles.end(),
                                   {base, base + 1, base + 2, base, base + 2, base + 3});
        data.mesh.trianglePicture.insert(data.mesh.trianglePicture.end(), {picture, picture});
    };
    // w is the half width, so the box is 20 x 20 x 40 with its bottom at z = 0. Five faces are
    // added: -y, +y, +x, -x and the top.
    const double w = 10, h = 40;
    quad({{-w, -w, 0}, {w, -w, 0}, {w, -w, h}, {-w, -w, h}}, 0); // front, -y
    quad({{w, w, 0}, {-w, w, 0}, {-w, w, h}, {w, w, h}}, 1);     // back
    quad({{w, -w, 0}, {w, w, 0}, {w, w, h}, {w, -w, h}}, 1);
    quad({{-w, w, 0}, {-w, -w, 0}, {-w, -w, h}, {-w, w, h}}, 1);
    quad({{-w, -w, h}, {w, -w, h}, {w, w, h}, {-w, w, h}}, 1);
    return save(data, data.name);
}

// Writes the model text, runs the packer on it with all output discarded, and returns the packed
// path only when the command exits with 0. Otherwise it returns an empty string. The pack is still
// attempted if the model could not be opened for writing.
std::string packedBox() {
    const std::string model = folder() + "/thinbox.obj";
    if (FILE* f = std::fopen(model.c_str(), "w")) {
        std::fputs("v -0.5 0 -0.05\nv 0.5 0 -0.05\nv 0.5 2 -0.05\nv -0.5 2 -0.05\n"
                   "v -0.5 0 0.05\nv 0.5 0 0.05\nv 0.5 2 0.05\nv -0.5 2 0.05\n"
                   "f 1 4 3 2\nf 5 6 7 8\nf 1 5 8 4\nf 2 3 7 6\nf 4 8 7 3\nf 1 2 6 5\n",
                   f);
        std::fclose(f);
    }
    const std::string packed = folder() + "/thinbox.vel";
    const std::string command = std::string(PHOTOLOOM_VEL_PACK) + " model " + model + " " + packed +
                                " --height 72 > /dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? packed : std::string();
}

} // namespace content

namespace {

// One of each per process. The global environment creates both and releases both.
std::unique_ptr<velClient> gClient;
std::unique_ptr<Render> gRender;

// Registered once in main, so gtest calls SetUp before the first test and TearDown after the last.
class Environment : public testing::Environment {
public:
    void SetUp() override {
        restoreContentClient();
        gRender = std::make_unique<Render>(nullptr);
        composition::setRenderRequests(gRender.get());
    }
    void TearDown() override {
        // Waiting first means no queued render is still running while the setup state, the render
        // hookup and the service itself are taken down.
        gRender->waitUntilIdle();
        Setup::instance().resetState();
        composition::setRenderRequests(nullptr);
        gRender.reset();
        gClient.reset();
    }
};

} // namespace

// The old client is released before the new one is made, so two clients never exist at once.
void restoreContentClient() {
    gClient.reset();
    gClient = std::make_unique<velClient>(
        velClient::Folders{PHOTOLOOM_PROGRAM_DIR, std::string(PHOTOLOOM_RESULT_DIR) + "/user/VEL"});
}

Render& PlacementWorld::render() {
    return *gRender;
}

void PlacementWorld::SetUp() {
    // Fails the test at once if the environment has no content client running.
    ASSERT_NE(velClient::apiObject(), nullptr);
    composition::setUserDialogs(&dialogs);
    ::Setup& setup = ::Setup::instance();
    setup.resetState();
    setup.setProgramFolder(PHOTOLOOM_PROGRAM_DIR);
    setup.setSettings(&settings);
    // The placement object is a 20 x 300 picture standing for 60 inches, stored under
    // Setup/SetupVEL before installPlacement reads the settings.
    settings.setValue("Setup", "SetupVEL", content::flat("post", 20, 300, 60));
    installPlacement(list);
    // A 1000 x 750 three-component photo made with no source data.
    RawImage photo(1000, 750, 3, nullptr);
    setPhoto(photo);
}

// The first settle lets pending renders finish before the state is reset. The second waits out the
// renders caused by clearing the layers. The setup drops its pointers to this fixture's settings
// and dialogs last, before those members are destroyed.
void PlacementWorld::TearDown() {
    settle();
    ::Setup& setup = ::Setup::instance();
    setup.resetState();
    list.clearLayers();
    settle();
    setup.attach(nullptr);
    setup.setSettings(nullptr);
    composition::setUserDialogs(nullptr);
}

void PlacementWorld::setPhoto(const RawImage& photo) {
    BackgroundLayer background;
    background.setPhoto(photo);
    list.setBackground(&background);
    settle();
}

void PlacementWorld::calibrate(int column, int base, int top, int horizon) {
    ::Setup& setup = ::Setup::instance();
    int width = 0, height = 0;
    list.getViewSize(width, height);
    // For example, horizon 300 in a 750-row view gives 0.4, nudged up by 1e-9 so that it sits just
    // above the exact ratio.
    setup.setHorizonFraction(double(horizon) / height + 1e-9);
    SetupLayer* post = setup.ensurePlacementLayer();
    ASSERT_NE(post, nullptr);
    // The qualified call uses Layer's own setPosition, and likewise setScale below, without
    // virtual dispatch.
    post->Layer::setPosition(column, base);
    int w = 0, h = 0;
    post->computeBaseSize(w, h);
    ASSERT_GT(h, 0);
    // A hair over, so that truncating the drawn height gives base - top.
    post->Layer::setScale((base - top + 1e-6) / h);
    ASSERT_TRUE(setup.recalibrate());
    settle();
}

void PlacementWorld::settle() {
    gRender->waitUntilIdle();
}

int main(int argc, char** argv) {
    // The offscreen platform lets the QApplication start without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
#if defined(__SANITIZE_THREAD__)
    // llvmpipe's worker threads synchronise in code ThreadSanitizer cannot
    // see; rendering on the calling thread keeps its reports about ours.
    qputenv("LP_NUM_THREADS", "0");
#endif
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    // gtest takes ownership of the environment and deletes it itself.
    testing::AddGlobalTestEnvironment(new Environment);
    return RUN_ALL_TESTS();
}
