// A synthetic photograph drawn from a known camera (ground grid, upright poles
// of known heights at known places), calibrated from one pole; content placed
// at the other poles' foot pixels and rendered final must stand where the
// poles stand.
#include "World.h"

#include "Render.h"
#include "Setup.h"
#include "SetupLayer.h"
#include "VelLayer.h"

#include <ViewMatrices.h>

#include <cmath>

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 750;
constexpr double kEye = 60.0; // inches

struct Pole {
    double x, z, height;
};
const Pole kCalibrationPole{-60, -400, 72};
const Pole kItemPole{60, -300, 72};
const Pole kBoxPole{-10, -520, 72};

// The camera the photograph was taken with: the horizon row gives the pitch
// by the placement model's own linear rule.
placement::Camera photographCamera(int horizonRow) {
    placement::Camera c;
    const int half = kHeight / 2;
    c.pitch = -double(half - horizonRow) / half * 35.0 * 0.5;
    const double rad = c.pitch * placement::kDegreesToRadians;
    c.view.eye[1] = kEye;
    c.view.centre[1] = kEye + std::sin(rad);
    c.view.centre[2] = -std::cos(rad);
    c.view.aspect = double(kWidth) / kHeight;
    const auto p = render::perspectiveMatrix(c.view.fovy, c.view.aspect, c.view.zNear, c.view.zFar);
    const auto m = render::lookAtMatrix(0, kEye, 0, 0, c.view.centre[1], c.view.centre[2], 0, 1, 0);
    std::copy(p.begin(), p.end(), c.projection.begin());
    std::copy(m.begin(), m.end(), c.modelView.begin());
    c.viewport = {0, 0, kWidth, kHeight};
    c.imageWidth = kWidth;
    c.imageHeight = kHeight;
    c.calibrated = true;
    return c;
}

void project(const placement::Camera& camera, double x, double y, double z, double& column,
             double& row) {
    ASSERT_TRUE(placement::groundToScreen(camera, x, y, z, column, row));
}

// Sky, a ground grid every 100 inches and the poles in black.
RawImage photograph(const placement::Camera& camera, const std::vector<Pole>& poles) {
    RawImage photo(kWidth, kHeight, 3, nullptr);
    uint8_t* p = photo.getData();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double gx = 0, gy = 0, gz = 0;
            const bool ground = placement::screenToGround(camera, x, y, gx, gy, gz);
            const bool line = ground && (std::fmod(std::fabs(gx), 100.0) < 2 ||
                                         std::fmod(std::fabs(gz), 100.0) < 2);
            const uint8_t v = !ground ? 200 : line ? 60 : 140;
            uint8_t* q = p + (size_t(y) * kWidth + x) * 3;
            q[0] = v;
            q[1] = ground ? v : 220;
            q[2] = ground ? v / 2 : 255;
        }
    for (const Pole& pole : poles) {
        double c0 = 0, r0 = 0, c1 = 0, r1 = 0;
        project(camera, pole.x, 0, pole.z, c0, r0);
        project(camera, pole.x, pole.height, pole.z, c1, r1);
        for (int y = int(r1); y < int(r0); ++y)
            for (int x = int(c0) - 1; x <= int(c0) + 1; ++x)
                std::fill_n(p + (size_t(y) * kWidth + x) * 3, 3, 0);
    }
    return photo;
}

struct Rect {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1; // inclusive, final-image pixels
};

// The opaque part of the layer's final picture, placed in the final image.
Rect finalExtent(VelLayer& layer) {
    Rect r;
    const RawImage& picture = layer.getSourceImage();
    int x0 = 0, y0 = 0;
    layer.getFinalTopLeft(x0, y0, 1.0, 0, 0);
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            if (picture.getData()[(size_t(y) * picture.getWidth() + x) * 4 + 3] >= 128) {
                r.left = std::min(r.left, x0 + x);
                r.right = std::max(r.right, x0 + x);
                r.top = std::min(r.top, y0 + y);
                r.bottom = std::max(r.bottom, y0 + y);
            }
    return r;
}

// Where an item whose corners are given (relative to its ground point) is
// expected, through a camera: the rows of its lowest and highest points and
// its middle column.
struct Expected {
    double bottom = -1e9, top = 1e9, centre = 0;
};

Expected expectedFor(const placement::Camera& camera, double gx, double gz, double halfWidth,
                     double halfDepth, double height) {
    Expected e;
    double left = 1e9, right = -1e9;
    for (double dx : {-halfWidth, halfWidth})
        for (double dz : {-halfDepth, halfDepth})
            for (double y : {0.0, height}) {
                double c = 0, r = 0;
                project(camera, gx + dx, y, gz + dz, c, r);
                e.bottom = std::max(e.bottom, r);
                e.top = std::min(e.top, r);
                left = std::min(left, c);
                right = std::max(right, c);
            }
    e.centre = (left + right) / 2;
    return e;
}

struct PhotoCase {
    const char* name;
    int horizonRow; // 375: level; 268: about -5 degrees; 161: about -10 degrees
    int quality;
};

void PrintTo(const PhotoCase& c, std::ostream* os) {
    *os << c.name;
}

class SyntheticPhotograph : public PlacementWorld, public testing::WithParamInterface<PhotoCase> {};

TEST_P(SyntheticPhotograph, ItemsStandWhereThePolesStand) {
    const PhotoCase& c = GetParam();
    const placement::Camera truth = photographCamera(c.horizonRow);
    setPhoto(photograph(truth, {kCalibrationPole, kItemPole, kBoxPole}));
    settings.setValue("Render", "Quality", std::to_string(c.quality));

    // Calibrate from the first pole with a placement object of its height.
    ASSERT_TRUE(::Setup::instance().setPlacementContentPath(content::flat("post72", 20, 360, 72)));
    double colA = 0, footA = 0, colTop = 0, topA = 0;
    project(truth, kCalibrationPole.x, 0, kCalibrationPole.z, colA, footA);
    project(truth, kCalibrationPole.x, kCalibrationPole.height, kCalibrationPole.z, colTop, topA);
    calibrate(int(std::lround(colA)), int(std::lround(footA)), int(std::lround(topA)),
              c.horizonRow);
    const auto model = ::Setup::instance().camera();
    const bool level = c.horizonRow == kHeight / 2;
    // The linear pitch rule makes the height exact only for a level camera.
    if (level) {
        EXPECT_NEAR(model->view.eye[1], kEye, kEye * 0.01);
    }

    struct Placed {
        const char* what;
        std::string path;
        Pole pole;
        double halfWidth, halfDepth;
        bool picture; // image-set content: drawn as an upright picture
    };
    const std::string box = content::packedBox();
    ASSERT_FALSE(box.empty()) << "vel-pack failed";
    for (const Placed& item :
         {Placed{"2D pole", content::flat("pole", 20, 360, 72), kItemPole, 0, 0, true},
          Placed{"packed box", box, kBoxPole, 18, 1.8, false}}) {
        SCOPED_TRACE(item.what);
        double col = 0, foot = 0;
        project(truth, item.pole.x, 0, item.pole.z, col, foot);
        const int footColumn = int(std::lround(col)), footRow = int(std::lround(foot));
        auto* layer = dynamic_cast<VelLayer*>(list.addContentLayer(item.path, footColumn, footRow));
        ASSERT_NE(layer, nullptr);
        settle();
        render().updateNow(layer, UpdateKind::FullQuality, ViewLevel::None, 1.0);
        const Rect got = finalExtent(*layer);
        ASSERT_GE(got.right, 0) << "nothing rendered";
        // Where the model puts the item's ground point, and what it expects
        // there; for a level camera that is the photograph's own camera.
        double gx = 0, gy = 0, gz = 0;
        ASSERT_TRUE(::Setup::instance().placer().screenToGround(footColumn, footRow, gx, gy, gz));
        const Expected modelSays =
            expectedFor(*model, gx, gz, item.halfWidth, item.halfDepth, item.pole.height);
        const Expected photoSays = expectedFor(truth, item.pole.x, item.pole.z, item.halfWidth,
                                               item.halfDepth, item.pole.height);
        Expected expected = level ? photoSays : modelSays;
        // A picture stands upright in the image: its verticals do not lean
        // with a pitched camera, so it is centred on its foot.
        if (item.picture)
            expected.centre = footColumn;
        EXPECT_NEAR(got.bottom + 1, expected.bottom, 1.0);
        EXPECT_NEAR((got.left + got.right + 1) / 2.0, expected.centre, 1.0);
        const double height = expected.bottom - expected.top;
        EXPECT_NEAR(got.top, expected.top,
                    level || item.picture ? std::max(2.0, 0.015 * height) : 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, SyntheticPhotograph,
    testing::Values(PhotoCase{"LevelQuality1", 375, 1}, PhotoCase{"LevelQuality7", 375, 7},
                    PhotoCase{"Down5Quality1", 268, 1}, PhotoCase{"Down5Quality7", 268, 7},
                    PhotoCase{"Down10Quality1", 161, 1}, PhotoCase{"Down10Quality7", 161, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// Moving an item from row r1 to r2 scales it by (r2 - R) / (r1 - R).
TEST_F(PlacementWorld, AnItemScalesWithItsDistanceBelowTheHorizon) {
    calibrate(500, 700, 400, 375);
    auto* layer =
        dynamic_cast<VelLayer*>(list.addContentLayer(content::flat("pole", 20, 360, 72), 300, 500));
    ASSERT_NE(layer, nullptr);
    auto heightAt = [&](int row) {
        layer->setPosition(300, row);
        render().updateNow(layer, UpdateKind::FullQuality, ViewLevel::None, 1.0);
        const Rect r = finalExtent(*layer);
        return double(r.bottom - r.top + 1);
    };
    const double h1 = heightAt(500), h2 = heightAt(700);
    EXPECT_NEAR(h2 / h1, (700.0 - 375) / (500.0 - 375), 0.02);
}

} // namespace
