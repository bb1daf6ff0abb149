/*
 * Exercises the Setup singleton through the PlacementWorld fixture. It covers creating and reusing
 * the placement layer, calibrating a camera from it, swapping its content, and keeping its size
 * tied to the photograph rather than to the view. Setup and project records are written, reset and
 * read back to the same text. Damaged or unknown records return -1 and change nothing. Also
 * checked are the painted setup view, dragging the horizon and the placement object, and that each
 * entry point copes when the content library cannot be loaded.
 */
#include "World.h"

#include "Render.h"
#include "Setup.h"
#include "SetupLayer.h"
#include "VelClient.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

using SetupState = PlacementWorld;

::Setup& setup() {
    return ::Setup::instance();
}

// The first call creates the layer with object height 60 and its foot at (500, 600). The second
// call returns that same layer, still at the 1.7 scale it was given, so nothing is rebuilt.
TEST_F(SetupState, ThePlacementLayerIsMadeOnlyWhenMissing) {
    SetupLayer* layer = setup().ensurePlacementLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->objectHeight(), 60);
    int x = 0, y = 0;
    layer->getPosition(x, y);
    EXPECT_EQ(x, 500);
    EXPECT_EQ(y, 600);
    layer->setScale(1.7);
    EXPECT_EQ(setup().ensurePlacementLayer(), layer);
    EXPECT_EQ(layer->getScale(), 1.7);
}

// The object spans rows 400 to 700, 300 rows for its 60 inches, and its foot lies 325 rows under
// the horizon at 375.
TEST_F(SetupState, CalibratesFromThePlacementObject) {
    calibrate(500, 700, 400, 375);
    const auto camera = setup().camera();
    ASSERT_TRUE(camera->calibrated);
    // (700 - 375) x 60 / 300
    EXPECT_DOUBLE_EQ(camera->view.eye[1], 65.0);
    EXPECT_EQ(camera->imageWidth, 1000);
}

// A box is refused as placement content. The layer, its content file, its 60-inch height and the
// saved SetupVEL setting all stay as they were.
TEST_F(SetupState, ContentOfTheWrongKindLeavesThePlacementObject) {
    SetupLayer* layer = setup().ensurePlacementLayer();
    ASSERT_NE(layer, nullptr);
    const std::string before = layer->instance()->contentFile().str();
    EXPECT_FALSE(setup().setPlacementContentPath(content::frontRedBox()));
    EXPECT_EQ(setup().placementLayer(), layer);
    EXPECT_EQ(layer->instance()->contentFile().str(), before);
    EXPECT_EQ(layer->objectHeight(), 60);
    EXPECT_EQ(settings.value("Setup", "SetupVEL"), before);
}

// Pixels per inch survive a content swap: 240 / 60 = 4, so the 90-inch post is drawn 90 x 4 = 360
// pixels tall, and the new path is saved.
TEST_F(SetupState, NewPlacementContentKeepsThePixelsPerUnit) {
    SetupLayer* layer = setup().ensurePlacementLayer();
    ASSERT_NE(layer, nullptr);
    layer->setHeightScale(4.0); // 240 pixels for 60 inches
    const std::string taller = content::flat("tall post", 10, 100, 90);
    ASSERT_TRUE(setup().setPlacementContentPath(taller));
    EXPECT_EQ(layer->objectHeight(), 90);
    int w = 0, h = 0;
    layer->getDisplaySize(w, h);
    EXPECT_NEAR(h, 360, 1);
    EXPECT_EQ(settings.value("Setup", "SetupVEL"), taller);
}

// The object's size is kept on the photograph, not in view pixels: a window
// of another size (or a render without one) makes the same camera and items.
TEST_F(SetupState, ThePlacementObjectKeepsItsSizeOnThePhotographAtAnyViewScale) {
    SetupLayer* layer = setup().ensurePlacementLayer();
    ASSERT_NE(layer, nullptr);
    layer->setHeightScale(4.0); // 240 view pixels for 60 inches at display factor 1
    std::ostringstream atFullSize;
    ASSERT_EQ(layer->writeRecord(atFullSize), 0);

    // Halving the display factor halves the view size (240 to 120) and the height scale (4 to 2).
    // The written record stays identical because it holds photograph pixels.
    list.getBackground()->setDisplayFactor(0.5);
    int w = 0, h = 0;
    layer->getDisplaySize(w, h);
    EXPECT_NEAR(h, 120, 1);
    EXPECT_NEAR(layer->heightScale(), 2.0, 0.02);
    std::ostringstream atHalfSize;
    ASSERT_EQ(layer->writeRecord(atHalfSize), 0);
    EXPECT_EQ(atHalfSize.str(), atFullSize.str());

    // Read back in the smaller view, the record gives the same object there.
    layer->setHeightScale(1.0);
    // Reading the full-size record while a wrong scale is set brings the object back to 120
    // pixels, its size in the half-size view.
    std::istringstream in(atFullSize.str());
    ASSERT_EQ(layer->readRecord(in), 0);
    layer->getDisplaySize(w, h);
    EXPECT_NEAR(h, 120, 1);
}

// With setup.vel removed and SetupVEL pointing at a missing file, ensurePlacementLayer writes a
// byte-for-byte copy of the built-in setup.vel into the program folder and repoints the setting at
// it.
TEST_F(SetupState, TheBuiltInPlacementContentIsWrittenWhenMissing) {
    const std::string folder = content::folder() + "/program/";
    std::remove((folder + "setup.vel").c_str());
    QFile::remove(QString::fromStdString(folder + "setup.vel"));
    QDir().mkpath(QString::fromStdString(folder));
    setup().resetState();
    setup().setProgramFolder(folder);
    settings.setValue("Setup", "SetupVEL", folder + "nothing-here.vel");
    SetupLayer* layer = setup().ensurePlacementLayer();
    ASSERT_NE(layer, nullptr);
    QFile written(QString::fromStdString(folder + "setup.vel"));
    QFile built(PHOTOLOOM_PROGRAM_DIR "/setup.vel");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), built.readAll());
    EXPECT_EQ(settings.value("Setup", "SetupVEL"), folder + "setup.vel");
    EXPECT_GT(layer->objectHeight(), 0);
}

// The built-in object's Height parameter must be a whole number equal to objectHeight. Its
// rendered four-channel picture must be exactly the base height tall.
TEST_F(SetupState, TheBuiltPlacementObjectFillsItsPictureAndIsWholeInches) {
    SetupLayer* post = setup().ensurePlacementLayer();
    ASSERT_NE(post, nullptr);
    ASSERT_TRUE(post->setContent(PHOTOLOOM_PROGRAM_DIR "/setup.vel"));
    VELapi::Held<VELapi::Param> param(post->instance()->getParam("Height"));
    auto* height = dynamic_cast<VELapi::PrimP<double>*>(param.get());
    ASSERT_NE(height, nullptr);
    EXPECT_EQ(height->get(), std::floor(height->get()));
    EXPECT_EQ(post->objectHeight(), int(height->get()));
    render().updateNow(post, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
    const RawImage& picture = post->getSourceImage();
    ASSERT_EQ(picture.getChannels(), 4);
    int base = 0, dummy = 0;
    post->computeBaseSize(dummy, base);
    EXPECT_EQ(picture.getHeight(), base);
    // Something opaque on the first and the last row: no clear border.
    for (int row : {0, picture.getHeight() - 1}) {
        int opaque = 0;
        for (int x = 0; x < picture.getWidth(); ++x)
            opaque += picture.getData()[(size_t(row) * picture.getWidth() + x) * 4 + 3] >= 128;
        EXPECT_GT(opaque, 0) << "row " << row;
    }
}

// Write, reset, read and write again must give the same text; the calibration and horizon row 380
// come back with it.
TEST_F(SetupState, RecordRoundTrip) {
    calibrate(480, 690, 420, 380);
    setup().setCastShadows(true);
    setup().setLightDirection(0.25, -0.5);
    setup().setHorizonColor(3);
    std::ostringstream first;
    setup().writeSetup(first);
    setup().resetState();
    std::istringstream in(first.str());
    ASSERT_EQ(setup().readSetup(in), 0);
    std::ostringstream second;
    setup().writeSetup(second);
    EXPECT_EQ(second.str(), first.str());
    EXPECT_TRUE(setup().camera()->calibrated);
    EXPECT_EQ(setup().horizonRow(), 380);
}

// After a reset, reading the project record back must restore two layers, the same record text,
// the light direction and a rendered picture for the layer at index 1.
TEST_F(SetupState, AProjectRecordCarriesTheSetupAndTheContentLayers) {
    calibrate(480, 690, 420, 380);
    setup().setLightDirection(0.5, 0.25);
    ASSERT_NE(list.addContentLayer(content::flat("pole", 20, 360, 72), 300, 600), nullptr);
    ASSERT_NE(list.addContentLayer(content::frontRedBox(), 600, 650), nullptr);
    settle();
    std::ostringstream first;
    list.writeRecord(first);
    setup().resetState();
    std::istringstream in(first.str());
    ASSERT_EQ(list.readRecord(in), 0);
    settle();
    EXPECT_EQ(list.getCount(), 2);
    std::ostringstream second;
    list.writeRecord(second);
    EXPECT_EQ(second.str(), first.str());
    double x = 0, y = 0;
    setup().getLightDirection(x, y);
    EXPECT_EQ(x, 0.5);
    EXPECT_FALSE(list.getLayerAt(1)->getSourceImage().isEmpty());
}

// Each record is truncated by six characters, of an unknown shape, or carries non-numbers or an
// overflowing value. Every read must return -1 and leave the setup writing exactly what it wrote
// before, so a failed read applies none of its fields.
TEST_F(SetupState, DamagedOrUnknownRecordsChangeNothing) {
    calibrate(480, 690, 420, 380);
    std::ostringstream good;
    setup().writeSetup(good);
    const std::string whole = good.str();
    for (const std::string& damaged :
         {std::string("3\n0.5\n0\n0\n0\n0\n0\n"), whole.substr(0, whole.size() - 6),
          std::string("2\n0.5\n0\n0\n0\n0\n1\n2\n0.5\n0.5\n0\n0\n1\n0\n0\n7\n"),
          // numbers that are no numbers, and old pixels that overflow
          std::string("2\nnan\n1\n0\n0\n4\n0\n"), std::string("2\n0.5\n1\ninf\n0\n4\n0\n"),
          std::string("1\n11\n2147483647\n1\n0\n0\n2\n0\n")}) {
        std::istringstream in(damaged);
        EXPECT_EQ(setup().readSetup(in), -1) << damaged;
        std::ostringstream after;
        setup().writeSetup(after);
        EXPECT_EQ(after.str(), whole);
    }
}

// Out-of-range light components are clamped to 1 and -1, and the horizon fraction to 1.0; the
// shadow switch and horizon colour are taken as read.
TEST_F(SetupState, ReadingClampsTheLightAndTheHorizon) {
    setup().ensurePlacementLayer()->setScale(2.5);
    std::istringstream in("2\n1.7\n1\n2\n-3\n4\n0\n");
    ASSERT_EQ(setup().readSetup(in), 0);
    double x = 0, y = 0;
    setup().getLightDirection(x, y);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, -1.0);
    EXPECT_EQ(setup().horizonFraction(), 1.0);
    EXPECT_TRUE(setup().castShadows());
    EXPECT_EQ(setup().horizonColor(), 4);
    // Marker 0 deletes the placement object; recalibrating brings a fresh one.
    ASSERT_NE(setup().placementLayer(), nullptr);
    // The fresh placement object starts at scale 1.0, not the 2.5 given to the one before.
    EXPECT_EQ(setup().placementLayer()->getScale(), 1.0);
}

// A version 1 record moves the horizon fraction from 0.3 to 0.5, places the object at (150, 400)
// and adds exactly one warning sending the user to the Setup tab.
TEST_F(SetupState, AVersion1RecordWarnsOnceAndCentresTheHorizon) {
    setup().setHorizonFraction(0.3);
    std::istringstream in("1\n11\n300\n1\n0\n0\n2\n0\n");
    ASSERT_EQ(setup().readSetup(in), 0);
    EXPECT_EQ(setup().horizonFraction(), 0.5);
    ASSERT_NE(setup().placementLayer(), nullptr);
    int x = 0, y = 0;
    setup().placementLayer()->getPosition(x, y);
    EXPECT_EQ(x, 150);
    EXPECT_EQ(y, 400);
    ASSERT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_NE(dialogs.warnings[0].find("Please go to the Setup tab"), std::string::npos);
}

TEST_F(SetupState, TheSetupViewShowsThePhotographThePlacementObjectAndTheHorizon) {
    calibrate(500, 700, 400, 375);
    setup().setHorizonColor(3); // red
    render().updateNow(setup().placementLayer(), UpdateKind::ViewState, ViewLevel::ShadowAndItem,
                       1.0);
    QImage view(1000, 750, QImage::Format_RGB32);
    {
        QPainter painter(&view);
        setup().paintSetupView(painter, 1000, 750);
    }
    // The painted view is saved as setup-view.png beside the content folder.
    view.save(QString::fromStdString(content::folder() + "/../setup-view.png"));
    EXPECT_EQ(view.pixel(900, 375), qRgb(255, 0, 0)); // the horizon line
    EXPECT_EQ(view.pixel(900, 500), qRgb(0, 0, 0));   // the photograph (black here)
    // The placement object stands on its foot at (500, 700), 300 rows tall.
    EXPECT_NE(view.pixel(500, 690), qRgb(0, 0, 0));
    EXPECT_NE(view.pixel(500, 410), qRgb(0, 0, 0));
    EXPECT_EQ(view.pixel(500, 710), qRgb(0, 0, 0));
}

// Each drag moves the line from where it stands, clamped between row 0 and the foot row: 375 + 500
// stops at 600, 600 - 2000 stops at 0, and 0 + 300 gives 300.
TEST_F(SetupState, DraggingTheHorizonAndThePlacementObject) {
    calibrate(500, 600, 400, 375);
    // A press 11 rows off the horizon still takes the line, and the call returns 2.
    ASSERT_EQ(setup().setupMouseDown(10, 375 + 11, 9), 2);
    setup().setupDrag(0, 500, 0); // below the foot: stops at the foot row
    EXPECT_EQ(setup().horizonRow(), 600);
    setup().setupDrag(0, -2000, 0); // above the photograph: row 0
    EXPECT_EQ(setup().horizonRow(), 0);
    setup().setupDrag(0, 300, 0);
    EXPECT_EQ(setup().horizonRow(), 300);
    // The drag pushes the object's foot above the horizon, so it stops on the horizon row, 300.
    EXPECT_EQ(setup().setupMouseDown(10, 300 + 12, 9), 9); // 12 rows off: not the line
    setup().setupDrag(0, -400, ::Setup::kActionMove);      // above the horizon: back on it
    int x = 0, y = 0;
    setup().placementLayer()->getPosition(x, y);
    EXPECT_EQ(y, 300);
    // The foot on the horizon gives no camera; the last one stays usable.
    EXPECT_TRUE(setup().camera()->calibrated);
    EXPECT_GT(setup().camera()->view.eye[1], 0.0);
}

// With a content client whose library cannot load, there is no placement layer and no
// recalibration. A plain record still reads, and no content layer can be added.
TEST_F(SetupState, WithoutTheContentLibraryNothingBreaks) {
    setup().resetState();
    {
        velClient missing({PHOTOLOOM_PROGRAM_DIR, ""}, "libvelapi-missing.so");
        EXPECT_EQ(setup().ensurePlacementLayer(), nullptr);
        EXPECT_FALSE(setup().recalibrate());
        setup().resetSetup();
        setup().enterSetupTab();
        std::istringstream in("2\n0.5\n0\n0\n0\n0\n0\n");
        EXPECT_EQ(setup().readSetup(in), 0);
        EXPECT_EQ(list.addContentLayer(content::flat("pole", 20, 360, 72), 300, 600), nullptr);
    }
    // The fixture's content client is restored once the missing one has gone out of scope.
    restoreContentClient();
}

} // namespace
