/*
 * Tests the content library the way the program uses it: the shared object is opened once by the
 * process-wide Library, and every request goes through the exported API object. VelapiTest gives
 * each test a fresh temporary folder, where fixture content files are written and then loaded into
 * Instances. The tests check the answers that come back: geometry meshes, texture meshes, images,
 * parameters, status, records and client callbacks. Objects the library hands out are wrapped in
 * Held. Generic BaseObject results pass through narrow, which destroys any object that is not of
 * the expected interface. Parameterised suites repeat the same checks across content kinds, view
 * directions, requested picture sizes and damaged files.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Fixtures.h"
#include "velapi/VELapi.h"

namespace {

template <typename T> using Held = VELapi::Held<T>;

// The dynamic_cast decides whether the library's object really is a T. The returned Held holds the
// cast pointer, or nothing when the cast fails.
template <typename T> Held<T> narrow(VELapi::BaseObject* object) {
    auto* cast = dynamic_cast<T*>(object);
    // Only a non-null object that fails the cast is destroyed here, because the empty Held
    // returned to the caller could not free it. A null input gives an empty Held and nothing is
    // called.
    if (!cast && object)
        object->destroy(VELapi::kDestroySingle);
    return Held<T>(cast);
}

// The library opened as the program opens it.
class Library {
public:
    Library() {
        // RTLD_NOW makes unresolved symbols fail at load time instead of at the first call.
        // RTLD_LOCAL keeps the library's symbols out of the global namespace. If loading fails,
        // api_ stays null and SetUp reports dlerror.
        handle_ = dlopen(VELAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle_)
            return;
        // The entry point is looked up by name, exactly as the program does. When the symbol is
        // absent, api_ stays null and every test stops in SetUp.
        auto entry = reinterpret_cast<VELgetAPIFunction>(dlsym(handle_, "VELgetAPI"));
        if (entry)
            api_ = entry(0);
    }
    ~Library() {
        delete api_;
        // The library stays loaded: objects' vtables may still be referenced by static test data.
    }
    VELapi* api() const { return api_; }
    void* handle() const { return handle_; }

private:
    void* handle_ = nullptr;
    VELapi* api_ = nullptr;
};

// A function-local static, so the library is opened on first use and shared by every test in the
// process instead of being reopened per test.
Library& library() {
    static Library lib;
    return lib;
}

// Records every callback, as a content layer would receive them.
class RecordingClient final : public VELapi::ClientInstance {
public:
    // One parametersChanged callback: whether it was the first assignment, and the names of the
    // parameters it carried, in the order given.
    struct Call {
        bool first;
        std::vector<std::string> names;
    };
    // Returned from getInstance. Only tests that need the client to point back at its instance set
    // this.
    VELapi::Instance* instance = nullptr;
    // Returned from getStepValue. The frame test changes it before each query to choose which
    // frame the instance shows.
    int step = 0;
    std::vector<Call> calls;

    VELapi::Instance* getInstance() override { return instance; }
    VELapi::TextEntry getName() override { return {"", 1}; }
    void viewChanged(double, double, double, double, double, double, double, double,
                     double) override {}
    int getStepValue() override { return step; }
    bool isCurrent() override { return false; }
    // The names are copied out as strings, so the recorded call does not depend on the Param
    // objects after the callback returns.
    void parametersChanged(bool first, VELapi::Param** params, int count) override {
        Call call{first, {}};
        for (int i = 0; i < count; ++i)
            call.names.emplace_back(params[i]->name());
        calls.push_back(call);
    }
    void statusChanged(int) override {}
};

class VelapiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT inside SetUp ends the test before its body runs, so no test touches a null
        // API. dlerror gives the loader's reason.
        ASSERT_NE(library().api(), nullptr) << dlerror();
        ASSERT_TRUE(folder_.isValid());
    }

    std::string dir() const { return folder_.path().toStdString(); }

    Held<VELapi::Instance> newInstance() const {
        // The instance starts with no content. Until loadContent succeeds, its status is not valid
        // and it has no metadata.
        return narrow<VELapi::Instance>(library().api()->createObject(VELapi::kInstance));
    }

    // The EXPECT records a failed load but still returns the instance. gtest's ASSERT cannot be
    // used in a function that returns a value.
    Held<VELapi::Instance> load(const std::string& path) const {
        auto instance = newInstance();
        EXPECT_TRUE(instance->loadContent(path.c_str())) << path;
        return instance;
    }

    Held<VELapi::Vector> vector(double x, double y, double z) const {
        auto v = narrow<VELapi::Vector>(library().api()->createObject(VELapi::kVector));
        v->set(x, y, z);
        return v;
    }

    // Returns -1 when the name is unknown or the parameter is not an int, so a missing parameter
    // never matches a real value. The parameter object is destroyed when p goes out of scope.
    static int intParam(VELapi::Instance& instance, const char* name) {
        auto p = narrow<VELapi::PrimP<int>>(instance.getParam(name));
        return p ? p->value() : -1;
    }

    static double doubleParam(VELapi::Instance& instance, const char* name) {
        auto p = narrow<VELapi::PrimP<double>>(instance.getParam(name));
        return p ? p->value() : -1.0;
    }

    // Returns -1 for an instance without content or without an int content type. Loaded kinds
    // report 1 to 5, as listed in the KindTest table.
    static int contentType(VELapi::Instance& instance) {
        Held<VELapi::Metadata> metadata(instance.metadata());
        if (!metadata)
            return -1;
        auto type = narrow<VELapi::PrimP<int>>(metadata->getParam("/metadata/content type", 1));
        return type ? type->value() : -1;
    }

    // Colour of the centre pixel of the picture the instance shows from (x, y, z).
    static std::vector<int> centreColour(VELapi::Instance& instance, const VELapi::Vector& view) {
        Held<VELapi::Image> image(instance.viewImage(&view));
        if (!image)
            return {};
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Width and height are both in and out. Zero asks for the full picture, as the size cases
        // below show: (0, 0) gives 24 x 48.
        if (!image->getImage(pixels, 1, VELapi::kChannelColour, 1, w, h))
            return {};
        // Three bytes per pixel in the colour channel. The centre lies in row h/2, column w/2. For
        // a 24 x 48 picture that is (24 × 24 + 12) × 3 = byte 1764.
        const unsigned char* p = pixels + (std::size_t(h / 2) * w + w / 2) * 3;
        std::vector<int> rgb{p[0], p[1], p[2]};
        // The buffer was allocated by the library and goes back through freeBlock. The three bytes
        // are copied into rgb first.
        VELapi::freeBlock(pixels);
        return rgb;
    }

    // Deleted with its contents when the test ends, so each test's fixture files stay apart.
    QTemporaryDir folder_;
};

// --- every kind loads and answers ---------------------------------------------------------

struct KindCase {
    const char* label;
    // Writes the fixture into the given folder and returns the path of the file it made.
    std::string (*make)(const std::string&);
    int type;
    const char* name;
};

// gtest prints this label in test names and failure messages instead of the struct's raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.label;
}

class KindTest : public VelapiTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(KindTest, LoadsAndAnswersViewAndLightQueries) {
    const KindCase& c = GetParam();
    auto instance = load(c.make(dir()));
    Held<VELapi::Status> status(instance->status());
    ASSERT_TRUE(status && status->isValid());
    EXPECT_EQ(contentType(*instance), c.type);
    EXPECT_STREQ(instance->description().c_str(), c.name);

    // One near, low view and one far, high view. Each raw pointer released from its temporary Held
    // is wrapped again in view, so it is destroyed at the end of its own iteration.
    for (auto* where : {vector(10, -300, 50).release(), vector(1000, 100, 2000).release()}) {
        Held<VELapi::Vector> view(where);
        Held<VELapi::GeometryMesh> geometry(instance->geometryMesh(0, view.get()));
        ASSERT_TRUE(geometry);
        ASSERT_GT(geometry->faceCount(), 0);
        int count = 0;
        VELapi::Image** images = nullptr;
        VELapi::TextureMesh* rawMesh = nullptr;
        // The texture mesh is owned by the Held below. The images array and its images go back
        // through freeImageArray once the loop is done.
        ASSERT_TRUE(instance->textureMesh(view.get(), count, images, rawMesh));
        Held<VELapi::TextureMesh> texture(rawMesh);
        ASSERT_EQ(texture->faceCount(), geometry->faceCount());
        for (int f = 0; f < geometry->faceCount(); ++f)
            for (int k = 0; k < 3; ++k) {
                // Geometry faces take six ints each, of which the first three are vertex indices.
                // Texture face records take four: three coordinate indices, then the index of the
                // picture at position 3, which must be below count.
                EXPECT_LT(geometry->faces()[f * 6 + k], geometry->vertexCount());
                EXPECT_LT(texture->faceRecords()[f * 4 + k], texture->coordCount());
                EXPECT_LT(texture->faceRecords()[f * 4 + 3], count);
            }
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(images[i]->hasChannel(VELapi::kChannelColour));
            unsigned char* pixels = nullptr;
            int w = 0, h = 0;
            ASSERT_TRUE(images[i]->getImage(pixels, 1, VELapi::kChannelColour, 1, w, h));
            EXPECT_GT(w, 0);
            EXPECT_GT(h, 0);
            VELapi::freeBlock(pixels);
        }
        // Frees both the array and every image in it, so a single call covers all count pictures.
        VELapi::freeImageArray(images, count);
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, KindTest,
    ::testing::Values(KindCase{"2D", [](const std::string& d) { return fixtures::make2D(d); }, 1,
                               "Flat"},
                      KindCase{"25D", fixtures::make25D, 2, "Turntable"},
                      KindCase{"3D", fixtures::make3D, 3, "Sphere views"},
                      KindCase{"35D", fixtures::make35D, 4, "Walker"},
                      KindCase{"3DPlus", fixtures::make3DPlus, 5, "Cube"}),
    [](const auto& info) { return std::string(info.param.label); });

// --- view choice --------------------------------------------------------------------------

struct ViewCase {
    double x, y, z;
    int azimuthIndex; // which turntable picture must answer
};

void PrintTo(const ViewCase& c, std::ostream* os) {
    *os << "from " << c.x << ", " << c.y << ", " << c.z;
}

class NearestViewTest : public VelapiTest, public ::testing::WithParamInterface<ViewCase> {};

// The fixture's turntable pictures carry their azimuth index in red as 20 × index + 1. Index 2
// (from -x) gives 41, and index 6 (from +x) gives 121.
TEST_P(NearestViewTest, PicksTheNearestTurntablePicture) {
    auto instance = load(fixtures::make25D(dir()));
    const ViewCase& c = GetParam();
    auto view = vector(c.x, c.y, c.z);
    const auto rgb = centreColour(*instance, *view);
    ASSERT_EQ(rgb.size(), 3u);
    EXPECT_EQ(rgb[0], 20 * c.azimuthIndex + 1);
}

// Only the x, y direction counts. The azimuth grows from the front (-y) toward -x in steps of 45
// degrees. Example: (-20, -21) lies atan(20/21) ≈ 43.6 degrees from the front toward -x, so it is
// nearest 45, which is index 1 and red 21. (21, -20) lies about 313.6 degrees round, so it is
// nearest 315, which is index 7.
INSTANTIATE_TEST_SUITE_P(Directions, NearestViewTest,
                         ::testing::Values(ViewCase{0, -30, 10, 0},      // from the front (-y)
                                           ViewCase{-30, 0, 10, 2},      // from -x: azimuth 90
                                           ViewCase{0, 30, 10, 4},       // from behind: 180
                                           ViewCase{30, 0, 0, 6},        // from +x: 270
                                           ViewCase{-20, -21, 5, 1},     // nearer 45 than 90
                                           ViewCase{21, -20, 0, 7},      // nearer 315 than 270
                                           ViewCase{0, 0, 0, 0},         // no direction: the front
                                           ViewCase{0, -1e-9, 500, 0})); // from straight above

// In 3D content, red encodes the picture's azimuth and blue its elevation. The low view gets blue
// 1, and both high views get blue 101. The two high views differ only in azimuth, so only red
// changes between them.
TEST_F(VelapiTest, ThreeDContentChoosesElevationToo) {
    auto instance = load(fixtures::make3D(dir()));
    auto low = vector(0, -100, 5), high = vector(-3, -10, 100), highSide = vector(-10, -3, 100);
    EXPECT_EQ(centreColour(*instance, *low), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(centreColour(*instance, *high), (std::vector<int>{1, 1, 101}));
    EXPECT_EQ(centreColour(*instance, *highSide), (std::vector<int>{21, 1, 101}));
}

// The client's step chooses the frame, and the fixture has three frames whose index is in green as
// 40 × frame + 1. Step 7 wraps to 7 % 3 = 1, which gives green 41.
TEST_F(VelapiTest, FramesFollowTheStepValueTheClientReports) {
    auto instance = load(fixtures::make35D(dir()));
    RecordingClient client;
    instance->attachClient(&client);
    auto view = vector(0, -50, 10);
    for (int step : {0, 1, 2, 3, 7}) {
        client.step = step;
        const auto rgb = centreColour(*instance, *view);
        ASSERT_EQ(rgb.size(), 3u);
        EXPECT_EQ(rgb[1], 40 * (step % 3) + 1) << "step " << step;
    }
}

// Views go round the item at distance 40 and height 12. Angle 0 gives (0, -40), the front. The
// quad must turn with every view.
TEST_F(VelapiTest, QuadStandsOnTheGroundFacingTheViewerAtTheItemsHeight) {
    auto instance = load(fixtures::make25D(dir()));
    for (double angle : {0.0, 33.0, 160.0, 271.0}) {
        const double a = angle * M_PI / 180.0;
        const double vx = -std::sin(a) * 40, vy = -std::cos(a) * 40;
        auto view = vector(vx, vy, 12);
        Held<VELapi::GeometryMesh> mesh(instance->geometryMesh(0, view.get()));
        ASSERT_EQ(mesh->vertexCount(), 4);
        const double* v = mesh->vertices();
        double zMin = 1e9, zMax = -1e9;
        for (int i = 0; i < 4; ++i) {
            zMin = std::min(zMin, v[i * 3 + 2]);
            zMax = std::max(zMax, v[i * 3 + 2]);
            // Every corner lies in the plane through the origin across the view direction.
            EXPECT_NEAR(v[i * 3] * vx + v[i * 3 + 1] * vy, 0.0, 1e-9);
        }
        // The body (inset 4 pixels of 48) is 40 inches tall and stands at z = 0.
        EXPECT_NEAR(zMin, -4 * 40.0 / 40.0, 1e-9);
        // The picture is 48 pixels tall, and the 40-inch body spans 40 of them, so one pixel is
        // one inch. The 4-pixel inset below and above puts the quad from z = -4 to z = 44.
        EXPECT_NEAR(zMax, 44 * 40.0 / 40.0, 1e-9);
        // The first corner is the viewer's bottom left: to the left of the viewer's right hand.
        const double rx = -vy, ry = vx;
        // (rx, ry) is the viewer's right hand. At angle 0 the viewer stands at -y and the right
        // hand is +x. Corner 0 must lie on the negative side, and corner 1 (v[3], v[4]) on the
        // positive side.
        EXPECT_LT(v[0] * rx + v[1] * ry, 0.0);
        EXPECT_GT(v[3] * rx + v[4] * ry, 0.0);
    }
}

// Heights are taken from the highest vertex of a freshly built mesh each time top() is called. No
// parameterChanged call is made after writing Height, so the new value must show in the next query
// all the same.
TEST_F(VelapiTest, HeightParameterScalesTheGeometry) {
    for (const auto& path : {fixtures::make2D(dir()), fixtures::make3DPlus(dir())}) {
        auto instance = load(path);
        auto view = vector(0, -100, 0);
        auto top = [&] {
            Held<VELapi::GeometryMesh> mesh(instance->geometryMesh(0, view.get()));
            double z = -1e9;
            for (int i = 0; i < mesh->vertexCount(); ++i)
                z = std::max(z, mesh->vertices()[i * 3 + 2]);
            return z;
        };
        const double before = top();
        auto height = narrow<VELapi::PrimP<double>>(instance->getParam("Height"));
        ASSERT_TRUE(height);
        height->setValue(height->value() * 2);
        EXPECT_NEAR(top(), before * 2, 1e-6) << path;
    }
}

// The light position is passed where a view normally goes. The picture chosen must be the one made
// for the light's direction, and its alpha must give the outline used for the shadow.
TEST_F(VelapiTest, ShadowPictureComesFromTheViewNearestTheLightWithItsSilhouette) {
    auto instance = load(fixtures::make25D(dir()));
    auto light = vector(1000, 0, 300); // from +x: azimuth 270
    int count = 0;
    VELapi::Image** images = nullptr;
    VELapi::TextureMesh* mesh = nullptr;
    ASSERT_TRUE(instance->textureMesh(light.get(), count, images, mesh));
    Held<VELapi::TextureMesh> texture(mesh);
    ASSERT_EQ(count, 1);
    unsigned char* alpha = nullptr;
    unsigned char* colour = nullptr;
    int aw = 0, ah = 0, cw = 0, ch = 0;
    ASSERT_TRUE(images[0]->hasChannel(VELapi::kChannelAlpha));
    ASSERT_TRUE(images[0]->getImage(alpha, 1, VELapi::kChannelAlpha, 1, aw, ah));
    ASSERT_TRUE(images[0]->getImage(colour, 1, VELapi::kChannelColour, 1, cw, ch));
    ASSERT_EQ(aw, fixtures::kPictureWidth);
    ASSERT_EQ(ah, fixtures::kPictureHeight);
    // From +x the nearest turntable picture is index 6, so red is 20 × 6 + 1 = 121.
    EXPECT_EQ(colour[(std::size_t(ah / 2) * aw + aw / 2) * 3], 20 * 6 + 1);
    for (int y = 0; y < ah; ++y)
        for (int x = 0; x < aw; ++x) {
            // The silhouette is the body inset 4 pixels on every side. For the 24 x 48 picture
            // that is x from 4 to 19 and y from 4 to 43: fully opaque inside, fully clear outside.
            const bool body = x >= 4 && x < aw - 4 && y >= 4 && y < ah - 4;
            ASSERT_EQ(alpha[std::size_t(y) * aw + x], body ? 255 : 0) << x << "," << y;
        }
    VELapi::freeBlock(alpha);
    VELapi::freeBlock(colour);
    VELapi::freeImageArray(images, count);
}

// --- pictures -----------------------------------------------------------------------------

struct SizeCase {
    // The size asked for, then the size getImage must return.
    int askWidth, askHeight, width, height;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << "asked " << c.askWidth << "x" << c.askHeight;
}

class ImageSizeTest : public VelapiTest, public ::testing::WithParamInterface<SizeCase> {};

// The picture is 24 x 48. A request is fitted inside the asked box while keeping 1:2. For 12 x 12,
// the height limits it to 6 x 12. A zero side follows the other: 12 x 0 gives 12 x 24. A box
// larger than the picture gives the full size, with no enlargement. Negative sizes are treated
// like zero.
TEST_P(ImageSizeTest, RequestedSizeIsHonouredKeepingTheAspect) {
    auto instance = load(fixtures::make2D(dir()));
    Held<VELapi::Image> image(instance->viewImage(nullptr));
    const SizeCase& c = GetParam();
    for (int channel : {VELapi::kChannelColour, VELapi::kChannelAlpha}) {
        for (int round = 0; round < 2; ++round) { // the second answer comes from the cache
            unsigned char* pixels = nullptr;
            int w = c.askWidth, h = c.askHeight;
            ASSERT_TRUE(image->getImage(pixels, 1, channel, 1, w, h));
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
            VELapi::freeBlock(pixels);
            int fullWidth = 0, fullHeight = 0;
            // imageSize reports the full picture, whatever size the last getImage call asked for.
            ASSERT_TRUE(image->imageSize(channel, fullWidth, fullHeight));
            EXPECT_EQ(fullWidth, fixtures::kPictureWidth);
            EXPECT_EQ(fullHeight, fixtures::kPictureHeight);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ImageSizeTest,
                         ::testing::Values(SizeCase{0, 0, 24, 48}, SizeCase{12, 12, 6, 12},
                                           SizeCase{12, 0, 12, 24}, SizeCase{0, 24, 12, 24},
                                           SizeCase{200, 200, 24, 48}, SizeCase{-5, -5, 24, 48}));

TEST_F(VelapiTest, ThreeDPlusPicturesReportTheirChannelsAndSidedness) {
    auto instance = load(fixtures::make3DPlus(dir()));
    int count = 0;
    VELapi::Image** images = nullptr;
    VELapi::TextureMesh* mesh = nullptr;
    // A null view is accepted here. The 3DPlus fixture has two pictures: an opaque one, and one
    // with alpha that is flagged one-sided.
    ASSERT_TRUE(instance->textureMesh(nullptr, count, images, mesh));
    Held<VELapi::TextureMesh> texture(mesh);
    ASSERT_EQ(count, 2);
    EXPECT_FALSE(images[0]->hasChannel(VELapi::kChannelAlpha));
    EXPECT_TRUE(images[1]->hasChannel(VELapi::kChannelAlpha));
    EXPECT_EQ(images[0]->query(VELapi::kQueryOneSided), 0);
    EXPECT_NE(images[1]->query(VELapi::kQueryOneSided), 0);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for a channel the picture lacks fails and leaves the output pointer null, so there is
    // nothing to free.
    EXPECT_FALSE(images[0]->getImage(pixels, 1, VELapi::kChannelAlpha, 1, w, h));
    EXPECT_EQ(pixels, nullptr);
    VELapi::freeImageArray(images, count);
}

// Four threads share one Image. Rounds 0, 3, …, 18 ask for the full picture and the others for
// width 12, so full and scaled requests interleave; that is seven full reads per thread.
TEST_F(VelapiTest, ConcurrentQueriesGetTheSamePicture) {
    auto instance = load(fixtures::make25D(dir()));
    auto view = vector(0, -10, 0);
    Held<VELapi::Image> image(instance->viewImage(view.get()));
    std::vector<std::vector<unsigned char>> results(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                unsigned char* pixels = nullptr;
                int w = round % 3 == 0 ? 0 : 12, h = 0;
                // A failed read ends the thread early and leaves its vector empty. The size check
                // below then reports it.
                if (!image->getImage(pixels, 1, VELapi::kChannelColour, 1, w, h))
                    return;
                // Only full-width answers are kept, so every thread's last full read can be
                // compared byte for byte with thread 0's.
                if (w == fixtures::kPictureWidth)
                    results[t].assign(pixels, pixels + std::size_t(w) * h * 3);
                VELapi::freeBlock(pixels);
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (const auto& r : results) {
        ASSERT_EQ(r.size(), std::size_t(fixtures::kPictureWidth) * fixtures::kPictureHeight * 3);
        EXPECT_EQ(r, results[0]);
    }
}

// --- parameters and callbacks -------------------------------------------------------------

TEST_F(VelapiTest, ParametersReadWriteAndNarrowByType) {
    // The defaults of the standard parameters for the 2D fixture.
    auto instance = load(fixtures::make2D(dir()));
    EXPECT_EQ(intParam(*instance, "Cast Shadows"), 1);
    EXPECT_EQ(intParam(*instance, "Cast Only Shadows"), 0);
    EXPECT_EQ(intParam(*instance, "Jitter"), 0);
    EXPECT_EQ(intParam(*instance, "Eye Level Viewing"), 0);
    EXPECT_DOUBLE_EQ(doubleParam(*instance, "Height"), 68.0);

    // The wrong type does not narrow; an unknown name gives nothing.
    EXPECT_FALSE(narrow<VELapi::PrimP<double>>(instance->getParam("Jitter")));
    EXPECT_FALSE(narrow<VELapi::Vector>(instance->getParam("Height")));
    EXPECT_EQ(instance->getParam("No Such Parameter"), nullptr);

    // The range check lets 1 through, and the following clamps show the range is 0 to 1: 7 becomes
    // 1 and -3 becomes 0.
    auto jitter = narrow<VELapi::PrimP<int>>(instance->getParam("Jitter"));
    EXPECT_EQ(jitter->compareName("Jitter"), 0);
    EXPECT_NE(jitter->compareName("Height"), 0);
    jitter->setValue(1);
    EXPECT_EQ(intParam(*instance, "Jitter"), 1);
    jitter->setValue(7); // clamped to its range
    EXPECT_EQ(intParam(*instance, "Jitter"), 1);
    jitter->setValue(-3);
    EXPECT_EQ(intParam(*instance, "Jitter"), 0);

    // A cloned parameter no longer writes through.
    Held<VELapi::Param> copy(jitter->clone());
    // The clone is independent, so the instance still reads 0 after the clone is set to 1.
    dynamic_cast<VELapi::PrimP<int>*>(copy.get())->setValue(1);
    EXPECT_EQ(intParam(*instance, "Jitter"), 0);
}

// The 35D fixture declares its own parameter, Walking Speed: 3 by default, a speed unit, and a
// maximum of 10, so 25 is stored as 10.
TEST_F(VelapiTest, ParametersDeclaredByTheContentFileComeWithIt) {
    auto instance = load(fixtures::make35D(dir()));
    auto speed = narrow<VELapi::PrimP<double>>(instance->getParam("Walking Speed"));
    ASSERT_TRUE(speed);
    EXPECT_DOUBLE_EQ(speed->value(), 3.0);
    EXPECT_EQ(speed->unit(), VELapi::kUnitSpeed);
    EXPECT_DOUBLE_EQ(speed->maximum(), 10.0);
    speed->setValue(25.0);
    EXPECT_DOUBLE_EQ(speed->value(), 10.0);
    // The standard parameters are there too, after the content's own.
    EXPECT_EQ(instance->parameterCount(), 6);
    EXPECT_DOUBLE_EQ(doubleParam(*instance, "Height"), 70.0);
}

// The client is attached before loading so the first assignment can be seen: exactly one call,
// marked first, that names every parameter.
TEST_F(VelapiTest, FirstAssignmentArrivesOnceAndWritesAloneDoNotCallBack) {
    auto instance = newInstance();
    RecordingClient client;
    client.instance = instance.get();
    ASSERT_TRUE(instance->attachClient(&client));
    EXPECT_EQ(instance->client(), &client);
    ASSERT_TRUE(instance->loadContent(fixtures::make2D(dir()).c_str()));
    ASSERT_EQ(client.calls.size(), 1u);
    EXPECT_TRUE(client.calls[0].first);
    EXPECT_EQ(int(client.calls[0].names.size()), instance->parameterCount());

    auto jitter = narrow<VELapi::PrimP<int>>(instance->getParam("Jitter"));
    jitter->setValue(1);
    // A setValue alone does not call back. Only parameterChanged sends a call, marked not first,
    // with that one name.
    EXPECT_EQ(client.calls.size(), 1u); // the writer tells the instance when it is done
    instance->parameterChanged("Jitter");
    ASSERT_EQ(client.calls.size(), 2u);
    EXPECT_FALSE(client.calls[1].first);
    EXPECT_EQ(client.calls[1].names, std::vector<std::string>{"Jitter"});

    // Records, clones and queries make no callbacks.
    std::stringstream record;
    // Writing a record and reading it back, cloning, and building a mesh must leave the call count
    // at 2.
    ASSERT_TRUE(instance->write(record));
    ASSERT_TRUE(instance->read(record));
    Held<VELapi::Param> clone(instance->clone());
    auto view = vector(1, 1, 1);
    Held<VELapi::GeometryMesh> mesh(instance->geometryMesh(0, view.get()));
    EXPECT_EQ(client.calls.size(), 2u);

    // Detached: nothing arrives.
    instance->attachClient(nullptr);
    instance->parameterChanged("Jitter");
    EXPECT_EQ(client.calls.size(), 2u);
}

// A clone starts with no client and owns its own parameters. A write to the clone reaches neither
// the original's value nor the original's client.
TEST_F(VelapiTest, ClonesAreIndependent) {
    auto original = load(fixtures::make2D(dir()));
    RecordingClient client;
    original->attachClient(&client);
    auto clone = narrow<VELapi::Instance>(original->clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->client(), nullptr);
    EXPECT_STREQ(clone->contentFile().c_str(), original->contentFile().c_str());

    auto height = narrow<VELapi::PrimP<double>>(clone->getParam("Height"));
    height->setValue(12.0);
    clone->parameterChanged("Height");
    EXPECT_DOUBLE_EQ(doubleParam(*original, "Height"), 68.0);
    EXPECT_TRUE(client.calls.empty());

    // Loading other content into the clone leaves the original on its 2D content. The clone keeps
    // working after the original is destroyed.
    ASSERT_TRUE(clone->loadContent(fixtures::make25D(dir()).c_str()));
    EXPECT_EQ(contentType(*original), 1);
    EXPECT_EQ(contentType(*clone), 2);
    original.reset(); // the clone outlives its original
    Held<VELapi::Image> image(clone->viewImage(nullptr));
    EXPECT_TRUE(image && image->hasChannel(VELapi::kChannelColour));
}

// --- records ------------------------------------------------------------------------------

TEST_F(VelapiTest, RecordsRoundTripAtTheStreamPosition) {
    // A record is written between two other values in the same stream, with a precision of 6. The
    // height read back must keep all its digits, and the caller's settings must be left as they
    // were.
    auto instance = load(fixtures::make3DPlus(dir()));
    narrow<VELapi::PrimP<double>>(instance->getParam("Height"))->setValue(12.345678901234);
    narrow<VELapi::PrimP<int>>(instance->getParam("Cast Shadows"))->setValue(0);

    std::stringstream stream;
    stream.precision(6);
    stream << 42 << '\n';
    ASSERT_TRUE(instance->write(stream));
    stream << 3.25 << '\n';
    EXPECT_EQ(stream.precision(), 6); // the caller's stream settings are left alone

    int before = 0;
    double after = 0;
    // std::ws skips the newline after 42, so read starts exactly at the record. It must stop
    // exactly at its end, or 3.25 would not follow.
    stream >> before >> std::ws;
    auto copy = newInstance();
    ASSERT_TRUE(copy->read(stream));
    stream >> after;
    EXPECT_EQ(before, 42);
    EXPECT_EQ(after, 3.25);
    EXPECT_STREQ(copy->contentFile().c_str(), instance->contentFile().c_str());
    EXPECT_DOUBLE_EQ(doubleParam(*copy, "Height"), 12.345678901234);
    EXPECT_EQ(intParam(*copy, "Cast Shadows"), 0);
    EXPECT_EQ(contentType(*copy), 5);
}

// The record is written and then its content file is removed. Reading fails, but the whole record
// must still be consumed, so the 7 after it is read next.
TEST_F(VelapiTest, RecordOfMissingContentStaysInStepAndIsKept) {
    const std::string path = fixtures::make2D(dir());
    auto instance = load(path);
    narrow<VELapi::PrimP<int>>(instance->getParam("Jitter"))->setValue(1);
    std::stringstream first;
    ASSERT_TRUE(instance->write(first));
    first << "7\n";
    std::remove(path.c_str());

    auto orphan = newInstance();
    EXPECT_FALSE(orphan->read(first));
    int sentinel = 0;
    first >> sentinel;
    EXPECT_EQ(sentinel, 7);
    Held<VELapi::Status> status(orphan->status());
    EXPECT_FALSE(status->isValid());
    // With no content there is nothing to build a mesh from, so the query answers null.
    EXPECT_EQ(orphan->geometryMesh(0, nullptr), nullptr);

    // Written again, the record still names the file and its values.
    std::stringstream second;
    ASSERT_TRUE(orphan->write(second));
    // make2D is called again to put the file back before the second record is read. The record
    // kept from the failed read must still carry the path and Jitter = 1.
    fixtures::make2D(dir());
    auto restored = newInstance();
    ASSERT_TRUE(restored->read(second));
    EXPECT_EQ(intParam(*restored, "Jitter"), 1);
}

TEST_F(VelapiTest, DamagedRecordsAreRefused) {
    const std::string path = fixtures::make2D(dir());
    const std::string good = std::to_string(path.size()) + "\n" + path + "\n";
    // Each text departs from an accepted layout (count, path length, path, parameter entries) in
    // one place. These are: a different leading number, a path length far beyond the text, a
    // negative count, a six-character name cut short, a value that is not a number, and an empty
    // stream.
    for (const std::string& text :
         {std::string("2\n") + good + "0\n", std::string("1\n999999999\nx"),
          std::string("1\n") + good + "-1\n", std::string("1\n") + good + "1\n6\nJit",
          std::string("1\n") + good + "1\n6\nJitter\nnot-a-number\n", std::string("")}) {
        std::stringstream stream(text);
        auto instance = newInstance();
        EXPECT_FALSE(instance->read(stream)) << text;
    }
}

// --- damaged content files ----------------------------------------------------------------

TEST_F(VelapiTest, DamagedContentFilesAreRefused) {
    const std::string good = fixtures::make2D(dir());
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Damage {
        const char* label;
        std::string content;
    };
    // In the binary layout built by glb below, byte 0 starts the magic, bytes 8 to 11 hold the
    // total length, and the JSON text begins at byte 20. The '#' at 24 therefore lands inside the
    // JSON.
    std::string wrongMagic = bytes;
    wrongMagic[0] = 'X';
    std::string badLength = bytes;
    badLength[8] = char(0xff); // total length beyond the file
    std::string badJson = bytes;
    badJson[24] = '#';
    const Damage damages[] = {
        {"empty", ""},         {"text", "hello"},
        {"magic", wrongMagic}, {"truncated", bytes.substr(0, bytes.size() / 2)},
        {"length", badLength}, {"json", badJson}};
    // Every refusal must leave no callbacks and an invalid status, and the message must name the
    // file's path.
    for (const auto& d : damages) {
        const std::string path = dir() + "/" + d.label + ".vel";
        std::ofstream(path, std::ios::binary) << d.content;
        auto instance = newInstance();
        RecordingClient client;
        instance->attachClient(&client);
        EXPECT_FALSE(instance->loadContent(path.c_str())) << d.label;
        EXPECT_TRUE(client.calls.empty());
        Held<VELapi::Status> status(instance->status());
        EXPECT_FALSE(status->isValid());
        EXPECT_NE(std::string(status->message().c_str()).find(path), std::string::npos)
            << status->message().c_str();
    }
    auto instance = newInstance();
    // A missing file and a null path are refused as well.
    EXPECT_FALSE(instance->loadContent((dir() + "/missing.vel").c_str()));
    EXPECT_FALSE(instance->loadContent(nullptr));
}

// A binary glTF file holding only the given JSON and binary chunk.
std::string glb(std::string json, const std::string& binary = {}) {
    while (json.size() % 4)
        json += ' ';
    std::string bin = binary;
    while (bin.size() % 4)
        bin += '\0';
    // Copies the four bytes of the value in the host's byte order.
    auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const std::size_t total = 12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size());
    std::string out = "glTF" + u32(2) + u32(std::uint32_t(total)) +
                      u32(std::uint32_t(json.size())) + "JSON" + json;
    if (!bin.empty())
        out += u32(std::uint32_t(bin.size())) + std::string("BIN\0", 4) + bin;
    return out;
}

struct BadFile {
    const char* label;
    std::string json;
    std::string binary;
};

void PrintTo(const BadFile& c, std::ostream* os) {
    *os << c.label;
}

class BadContentTest : public VelapiTest, public ::testing::WithParamInterface<BadFile> {};

// A good 2D file is loaded first. The refused file must leave its description and valid status in
// place.
TEST_P(BadContentTest, IsRefusedAndLeavesTheInstanceAsItWas) {
    const std::string path = dir() + "/bad.vel";
    std::ofstream(path, std::ios::binary) << glb(GetParam().json, GetParam().binary);
    auto instance = load(fixtures::make2D(dir()));
    EXPECT_FALSE(instance->loadContent(path.c_str()));
    EXPECT_STREQ(instance->description().c_str(), "Flat"); // the previous content stays
    Held<VELapi::Status> status(instance->status());
    EXPECT_TRUE(status->isValid());
}

// Three vertices, one of them out of reach of the index list below.
const std::string kTriangleBytes = [] {
    // Nine floats are 36 bytes, and three indices are 12 more, 48 in all. This matches byteLength
    // 48 and the two buffer views: 0 to 36 for vertices, 36 to 48 for indices.
    const float v[9] = {0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::uint32_t i[3] = {0, 1, 7};
    return std::string(reinterpret_cast<const char*>(v), sizeof v) +
           std::string(reinterpret_cast<const char*>(i), sizeof i);
}();

// A fragment without enclosing braces, spliced between the asset part and the accessors part of
// each file's JSON.
const std::string kMeshJson = R"("buffers":[{"byteLength":48}],
 "bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":12}],
 "scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
 "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)";

TEST_F(VelapiTest, HandWrittenMeshFileLoads) {
    // The control for the damaged files below: the same layout, intact.
    std::string bytes = kTriangleBytes;
    // The third index starts at byte 36 + 2 × 4. Writing 2 into its first byte replaces the 7 that
    // was out of range.
    bytes[36 + 8] = 2; // the third index back in range
    const std::string path = dir() + "/good.vel";
    std::ofstream(path, std::ios::binary)
        << glb(std::string(
                   R"({"asset":{"version":"2.0","extras":{"velapi":{"type":5,"realHeight":5}}},)") +
                   kMeshJson +
                   R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},
                                   {"bufferView":1,"componentType":5125,"count":3,"type":"SCALAR"}]})",
               bytes);
    auto instance = load(path);
    Held<VELapi::GeometryMesh> mesh(instance->geometryMesh(0, nullptr));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->faceCount(), 1);
    // The third vertex index of the only face.
    EXPECT_EQ(mesh->faces()[2], 2);
    int count = 0;
    VELapi::Image** images = nullptr;
    VELapi::TextureMesh* texture = nullptr;
    ASSERT_TRUE(instance->textureMesh(nullptr, count, images, texture));
    Held<VELapi::TextureMesh> held(texture);
    EXPECT_EQ(count, 1); // an untextured material gets a swatch picture
    VELapi::freeImageArray(images, count);
}

// In the accessors, componentType 5126 is glTF's float and 5125 its unsigned int. In
// accessor_past_buffer, 300 VEC3 floats need 3600 bytes from a 36-byte view.
// picture_buffer_missing points at buffer view 4 while the file declares no views at all.
INSTANTIATE_TEST_SUITE_P(
    Files, BadContentTest,
    ::testing::Values(
        BadFile{"no_description", R"({"asset":{"version":"2.0"}})", ""},
        BadFile{"type_is_text",
                R"({"asset":{"version":"2.0","extras":{"velapi":{"type":"tree"}}}})", ""},
        BadFile{"unknown_type",
                R"({"asset":{"version":"2.0","extras":{"velapi":{"type":9,"realHeight":5}}}})", ""},
        BadFile{
            "negative_height",
            R"({"asset":{"version":"2.0","extras":{"velapi":{"type":1,"realHeight":-5,"views":[]}}}})",
            ""},
        BadFile{"no_views",
                R"({"asset":{"version":"2.0","extras":{"velapi":{"type":2,"realHeight":5}}}})", ""},
        BadFile{"view_without_picture",
                R"({"asset":{"version":"2.0","extras":{"velapi":{"type":1,"realHeight":5,
                   "views":[{"picture":0,"inchesPerPixel":1}]}}}})",
                ""},
        BadFile{"picture_buffer_missing",
                R"({"asset":{"version":"2.0","extras":{"velapi":{"type":1,"realHeight":5,
                   "views":[{"picture":0,"inchesPerPixel":1}]}}},
                   "images":[{"bufferView":4,"mimeType":"image/png"}]})",
                ""},
        BadFile{
            "index_out_of_range",
            std::string(
                R"({"asset":{"version":"2.0","extras":{"velapi":{"type":5,"realHeight":5}}},)") +
                kMeshJson +
                R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},
                                    {"bufferView":1,"componentType":5125,"count":3,"type":"SCALAR"}]})",
            kTriangleBytes},
        BadFile{
            "accessor_past_buffer",
            std::string(
                R"({"asset":{"version":"2.0","extras":{"velapi":{"type":5,"realHeight":5}}},)") +
                kMeshJson +
                R"("accessors":[{"bufferView":0,"componentType":5126,"count":300,"type":"VEC3"},
                                    {"bufferView":1,"componentType":5125,"count":3,"type":"SCALAR"}]})",
            kTriangleBytes},
        BadFile{
            "non_finite_vertex",
            std::string(
                R"({"asset":{"version":"2.0","extras":{"velapi":{"type":5,"realHeight":5}}},)") +
                kMeshJson +
                R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},
                                    {"bufferView":1,"componentType":5125,"count":3,"type":"SCALAR"}]})",
            [] {
                std::string bytes = kTriangleBytes;
                bytes.replace(0, 4,
                              std::string("\x00\x00\xc0\x7f", 4)); // x of the first vertex: NaN
                bytes[36 + 8] = 2;                                 // indices in range
                return bytes;
            }()}),
    [](const auto& info) { return std::string(info.param.label); });

// The fixed seed makes every run apply the same damage.
TEST_F(VelapiTest, CorruptedContentFilesLoadOrAreRefusedWithoutHarm) {
    // Byte flips anywhere in a real file: the library either refuses the file
    // or loads something it can answer queries about; it never crashes.
    std::ifstream in(fixtures::make3DPlus(dir()), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::mt19937 random{12345};
    std::uniform_int_distribution<std::size_t> position(0, bytes.size() - 1);
    std::uniform_int_distribution<int> value(0, 255);
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        std::string damaged = bytes;
        // Each round replaces between one and four random bytes: round 0 gets 1, round 3 gets 4,
        // round 4 gets 1 again.
        for (int flips = 1 + round % 4; flips > 0; --flips)
            damaged[position(random)] = char(value(random));
        const std::string path = dir() + "/fuzz" + std::to_string(round) + ".vel";
        std::ofstream(path, std::ios::binary) << damaged;
        auto instance = newInstance();
        // A refused file is skipped and left in the folder until the temporary folder goes.
        if (!instance->loadContent(path.c_str()))
            continue;
        ++loaded;
        auto view = vector(3, -40, 10);
        Held<VELapi::GeometryMesh> mesh(instance->geometryMesh(0, view.get()));
        int count = 0;
        VELapi::Image** images = nullptr;
        VELapi::TextureMesh* texture = nullptr;
        ASSERT_TRUE(instance->textureMesh(view.get(), count, images, texture));
        Held<VELapi::TextureMesh> heldTexture(texture);
        // Whatever loaded, every face's vertex indices must stay inside the vertex list.
        for (int f = 0; f < mesh->faceCount(); ++f)
            for (int k = 0; k < 3; ++k)
                ASSERT_LT(mesh->faces()[f * 6 + k], mesh->vertexCount());
        for (int i = 0; i < count; ++i) {
            unsigned char* pixels = nullptr;
            int w = 0, h = 0;
            if (images[i]->getImage(pixels, 1, VELapi::kChannelColour, 1, w, h))
                VELapi::freeBlock(pixels);
        }
        VELapi::freeImageArray(images, count);
        std::remove(path.c_str());
    }
    EXPECT_GT(loaded, 0); // flips inside picture bytes still load
}

// --- the API object -----------------------------------------------------------------------

TEST_F(VelapiTest, ExportsTheEntryPointAndTheInterfaceTypeinfoOnly) {
    // narrow uses dynamic_cast on the library's objects, which compares the test's typeinfo with
    // the library's. The interface typeinfo is therefore expected among the exported symbols,
    // while the internal factory is not.
    void* handle = library().handle();
    EXPECT_NE(dlsym(handle, "VELgetAPI"), nullptr);
    EXPECT_NE(dlsym(handle, "_ZTIN6VELapi8InstanceE"), nullptr); // typeinfo for VELapi::Instance
    EXPECT_NE(dlsym(handle, "_ZTIN6VELapi5PrimPIiEE"), nullptr); // typeinfo for VELapi::PrimP<int>
    EXPECT_EQ(dlsym(handle, "_ZN3vel7makeApiEv"), nullptr);      // vel::makeApi stays inside
}

// Each known kind constant yields an object of the matching interface. The listed unknown kinds,
// including negative ones, yield null.
TEST_F(VelapiTest, CreatesObjectsByKind) {
    VELapi* api = library().api();
    EXPECT_TRUE(narrow<VELapi::Instance>(api->createObject(VELapi::kInstance)));
    EXPECT_TRUE(narrow<VELapi::InstanceInterface>(api->createObject(VELapi::kInstanceInterface)));
    EXPECT_TRUE(narrow<VELapi::MassEditInterface>(api->createObject(VELapi::kMassEditInterface)));
    auto v = narrow<VELapi::Vector>(api->createObject(VELapi::kVector));
    ASSERT_TRUE(v);
    v->set(1, 2, 3);
    v->setY(5);
    // The clone carries the values as they stood, including the y that setY changed after set.
    auto copy = narrow<VELapi::Vector>(v->clone());
    EXPECT_EQ(copy->x(), 1);
    EXPECT_EQ(copy->y(), 5);
    EXPECT_EQ(copy->z(), 3);
    for (int kind : {0, 12, 15, 21, -1})
        EXPECT_EQ(api->createObject(kind), nullptr) << kind;
    // A fresh instance with no content has an invalid status and answers metadata and picture
    // requests with null.
    auto empty = newInstance();
    Held<VELapi::Status> status(empty->status());
    EXPECT_FALSE(status->isValid());
    EXPECT_EQ(empty->metadata(), nullptr);
    EXPECT_EQ(empty->viewImage(nullptr), nullptr);
}

// --- starter content made at build time -------------------------------------------------

TEST_F(VelapiTest, PlacementObjectIsOndrelleStandingSixtyEightInches) {
    // The placement object is made at build time into the program folder. It is 2D content, with a
    // height within one inch of 68.
    auto instance = load(PROGRAM_FOLDER "/setup.vel");
    EXPECT_STREQ(instance->description().c_str(), "Ondrelle");
    EXPECT_EQ(contentType(*instance), 1);
    EXPECT_NEAR(doubleParam(*instance, "Height"), 68.0, 1.0);
    // The figure fills its picture's height and has soft (antialiased) edges.
    Held<VELapi::Image> image(instance->viewImage(nullptr));
    unsigned char* alpha = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(image->getImage(alpha, 1, VELapi::kChannelAlpha, 1, w, h));
    int partial = 0, opaque = 0;
    for (int i = 0; i < w * h; ++i) {
        partial += alpha[i] > 0 && alpha[i] < 255;
        opaque += alpha[i] == 255;
    }
    VELapi::freeBlock(alpha);
    // The figure is more than twice as tall as wide, more than an eighth of its pixels are opaque,
    // and it has more partly clear pixels than rows.
    EXPECT_GT(h, 2 * w);
    EXPECT_GT(opaque, w * h / 8);
    EXPECT_GT(partial, h); // edge pixels along both sides at least
}

TEST_F(VelapiTest, StarterLibraryHasEveryKind) {
    // A Client that reports the program folder and a VEL folder under it. The content folder is
    // given only when showBusy is true.
    class FolderClient final : public VELapi::Client {
    public:
        VELapi::TString applicationDescription() override { return "test"; }
        const VELapi* api() override { return library().api(); }
        bool mayUseLibrary() override { return true; }
        const VELapi::TextEntry* contentFolders(bool showBusy, int& count) override {
            count = showBusy ? 1 : 0;
            return showBusy ? &entry_ : nullptr;
        }
        VELapi::TextEntry programFolder() override { return {PROGRAM_FOLDER "/", 1}; }
        void queryArea(int, std::int32_t& a, std::int32_t& b, std::int32_t& c,
                       std::int32_t& d) override {
            a = b = c = d = 0;
        }
        bool notify(int, bool, const VELapi::TString&, const VELapi::TString&) override {
            return false;
        }
        VELapi::BaseObject* createObject(int kind) override {
            return library().api()->createObject(kind);
        }

    private:
        VELapi::TextEntry entry_{PROGRAM_FOLDER "/VEL/", 1};
    } client;
    library().api()->setClient(&client);
    // The first call with no buffer returns the item count. The second fills a buffer of that size
    // and must return the same count.
    const int count = library().api()->listItems(nullptr, 0);
    // std::max keeps a negative count from turning into a huge size for the vector.
    std::vector<VELapi::TString> paths(std::size_t(std::max(count, 0)));
    ASSERT_EQ(library().api()->listItems(paths.data(), count), count);
    // The client is removed before loading, so the loads below do not use it.
    library().api()->setClient(nullptr);
    std::vector<int> kinds;
    for (const auto& path : paths) {
        auto instance = load(path.str());
        kinds.push_back(contentType(*instance));
        auto view = vector(-40, -80, 30);
        Held<VELapi::GeometryMesh> mesh(instance->geometryMesh(0, view.get()));
        ASSERT_TRUE(mesh) << path.str();
        EXPECT_GT(mesh->faceCount(), 0);
    }
    // Sorting and removing duplicates leaves the set of kinds found. It must be exactly the five
    // kinds, 1 to 5.
    std::sort(kinds.begin(), kinds.end());
    kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
    EXPECT_EQ(kinds, (std::vector<int>{1, 2, 3, 4, 5}));
}

} // namespace
