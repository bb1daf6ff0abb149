// The work area driven like a user: mouse and key events on the image view
// and the control panel of a real main window, with our content library,
// the render service and the placement model.
#include "BackgroundLayer.h"
#include "BackoffLock.h"
#include "ContentData.h"
#include "ContentFile.h"
#include "ControlPanel.h"
#include "FileChooser.h"
#include "InteractionState.h"
#include "MainWindow.h"
#include "ParametersWindow.h"
#include "Preview.h"
#include "Render.h"
#include "SelectionWindow.h"
#include "Settings.h"
#include "Setup.h"
#include "SetupLayer.h"
#include "SetupWindow.h"
#include "VelClient.h"
#include "VelLayer.h"
#include "WaitFor.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <utility>

namespace {

// ---- content made by the test ----

std::string contentFolder() {
    // Made once per process. The process id in the path gives two test processes running at the
    // same time separate folders for their .vel files and the saved photograph.
    static const std::string folder = [] {
        const std::string path = std::string(PHOTOLOOM_RESULT_DIR) + "/content/" +
                                 std::to_string(QCoreApplication::applicationPid());
        QDir().mkpath(QString::fromStdString(path));
        return path;
    }();
    return folder;
}

// Fills a width × height RGBA buffer with one 0xRRGGBB colour at full alpha and encodes it as PNG:
// 0xE0E000 gives bytes E0, E0, 00, FF per pixel. The size_t cast computes the byte count outside
// int.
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

// A write failure is recorded with ADD_FAILURE, but the path is still returned, so the test goes
// on and fails later when the content is loaded.
std::string save(const vel::ContentData& data, const std::string& name) {
    const std::string path = contentFolder() + "/" + name + ".vel";
    std::string error;
    if (!vel::writeContentFile(data, path, error))
        ADD_FAILURE() << error;
    return path;
}

// 2D content: one opaque picture of one colour standing on its bottom edge.
std::string flat(const std::string& name, int width, int height, double realHeight, unsigned rgb) {
    vel::ContentData data;
    data.kind = vel::ContentKind::k2D;
    data.name = name;
    data.realHeight = realHeight;
    data.pictures.push_back(solid(width, height, rgb));
    vel::ViewInfo view;
    // The foot is the middle of the bottom edge, and one pixel spans realHeight / height inches;
    // for the 20 × 300 Post of 60 inches that is (10, 300) and 0.2.
    view.footX = width / 2.0;
    view.footY = height;
    view.inchesPerPixel = realHeight / height;
    data.views.push_back(view);
    return save(data, name);
}

// 3D+ content: a box 20 x 20 x 40 inches.
std::string box() {
    vel::ContentData data;
    data.kind = vel::ContentKind::k3DPlus;
    data.name = "Box";
    data.realHeight = 40;
    data.pictures.push_back(solid(8, 8, 0xC04020));
    data.pictures[0].hasAlpha = false;
    // w is the half width, so x and y run from −10 to 10; z runs from 0 to h.
    const double w = 10, h = 40;
    const double corners[6][4][3] = {{{-w, -w, 0}, {w, -w, 0}, {w, -w, h}, {-w, -w, h}},
                                     {{w, w, 0}, {-w, w, 0}, {-w, w, h}, {w, w, h}},
                                     {{w, -w, 0}, {w, w, 0}, {w, w, h}, {w, -w, h}},
                                     {{-w, w, 0}, {-w, -w, 0}, {-w, -w, h}, {-w, w, h}},
                                     {{-w, -w, h}, {w, -w, h}, {w, w, h}, {-w, w, h}},
                                     {{-w, w, 0}, {w, w, 0}, {w, -w, 0}, {-w, -w, 0}}};
    const double uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (const auto& face : corners) {
        // base is the index of this face's first vertex (three coordinates per vertex). Each quad
        // becomes triangles (0, 1, 2) and (0, 2, 3) counted from it, so the second face uses
        // vertices 4 to 7.
        const int base = int(data.mesh.vertices.size() / 3);
        for (int k = 0; k < 4; ++k) {
            data.mesh.vertices.insert(data.mesh.vertices.end(),
                                      {face[k][0], face[k][1], face[k][2]});
            data.mesh.texCoords.insert(data.mesh.texCoords.end(), {uv[k][0], uv[k][1]});
        }
        data.mesh.triangles.insert(data.mesh.triangles.end(),
                                   {base, base + 1, base + 2, base, base + 2, base + 3});
        // One picture index per triangle, two per face, all using picture 0.
        data.mesh.trianglePicture.insert(data.mesh.trianglePicture.end(), {0, 0});
    }
    return save(data, "box");
}

// A photograph: sky above, a darker ground below with a few stripes.
RawImage photograph(int width, int height) {
    // The upper half is a gradient; the lower half is a checkerboard of 40 × 30 cells, with
    // alternate cells 12 levels brighter. For example, a ground pixel at x 40 and y 150 has stripe
    // ((1 + 5) % 2) × 12 = 0.
    RawImage image(width, height, 3, nullptr);
    uint8_t* p = image.getData();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 3) {
            const bool sky = y < height / 2;
            const int stripe = ((x / 40 + y / 30) % 2) * 12;
            p[0] = static_cast<uint8_t>(sky ? 150 + y * 60 / height : 90 + stripe);
            p[1] = static_cast<uint8_t>(sky ? 180 + y * 40 / height : 110 + stripe);
            p[2] = static_cast<uint8_t>(sky ? 235 : 70 + stripe);
        }
    return image;
}

// The main window with its protected panels reachable, counting setMode.
class Window : public MainWindow {
public:
    using MainWindow::controlPanel;
    using MainWindow::MainWindow;
    using MainWindow::preview;
    // Counts every setMode call, including the ones the control panel makes back into the window;
    // PagesFollowTheModesWithoutLoops reads it.
    int setModeCalls = 0;
    void setMode(int mode, bool selectTab) override {
        ++setModeCalls;
        MainWindow::setMode(mode, selectTab);
    }
};

class WorkArea : public testing::Test {
protected:
    void SetUp() override {
        // The Setup instance is shared by the whole process, so it is reset before each window is
        // made and again after it is destroyed.
        Setup::instance().resetState();
        post = flat("Post", 20, 300, 60, 0x3060D0);
        const std::string path = post;
        // The Post content's path goes into the settings file before the window is created from
        // the same paths.
        Settings(paths.settingsFile()).write("Setup", "SetupVEL", &path);
        window = std::make_unique<Window>(paths, false);
        // Every file dialog is cancelled (Setup without a photograph asks for one).
        window->setFileChooser(&noFiles);
        window->resize(800, 600);
        window->show();
        QCoreApplication::processEvents();
        tell = [this](const QString& caption, const QString& text) {
            told.push_back(caption + "|" + text);
        };
        // The view's messages go to told as "caption|text" instead of a dialog.
        view().setMessageSink(tell);
        // The floating toolbar's tab picks a tool of its own on every press it
        // is offered; these tests pick the tools themselves.
        toolbar = list().toolbar();
        // The pointer is kept so the end-to-end test can put the toolbar back.
        list().setToolbar(nullptr);
    }
    void TearDown() override {
        // Render work is drained before the window is destroyed.
        settle();
        window.reset();
        Setup::instance().resetState();
    }

    Preview& view() { return *window->preview(); }
    QWidget* picture() { return view().pictureWindow(); }
    ControlPanel& panel() { return *window->controlPanel(); }
    LayerList& list() { return window->getLayerList(); }
    // Waits for the render service to go idle, then handles pending Qt events, so checks see
    // finished renders.
    void settle() {
        if (window)
            window->getRender().waitUntilIdle();
        QCoreApplication::processEvents();
    }

    void setPhoto(int width, int height) {
        BackgroundLayer background;
        background.setPhoto(photograph(width, height));
        list().setBackground(&background);
        // The view is laid out again for the new photograph's size, and settle lets rendering
        // catch up.
        window->relayoutView();
        settle();
    }
    // The camera from a horizon row and the placement object's foot and top.
    void calibrate(int horizon, int column, int base, int top) {
        ::Setup& setup = ::Setup::instance();
        int width = 0, height = 0;
        list().getViewSize(width, height);
        // Converts the row to a fraction of the view height, for example 120 / 300 = 0.4. The 1e-9
        // pushes the fraction up, so a row computed back from it does not fall just below horizon.
        setup.setHorizonFraction(double(horizon) / height + 1e-9);
        SetupLayer* object = setup.ensurePlacementLayer();
        ASSERT_NE(object, nullptr);
        // The qualified call uses Layer's setPosition and skips any override in SetupLayer. It
        // puts the foot at (column, base), as the Setup drag test reads back.
        object->Layer::setPosition(column, base);
        int w = 0, h = 0;
        object->computeBaseSize(w, h);
        ASSERT_GT(h, 0);
        // The scale is (base − top) / base height, so the object is drawn base − top rows tall:
        // 280 − 180 = 100 rows for the usual calibration. The 1e-6 guards against falling a row
        // short.
        object->Layer::setScale((base - top + 1e-6) / h);
        ASSERT_TRUE(setup.recalibrate());
        settle();
    }
    void choose(const std::string& path) {
        // Content loads into the place page's template layer, and each placement makes a copy;
        // PlacesNamedSelectedAndRendered... shows the copies are independent.
        VelLayer* item = panel().placePage()->templateLayer();
        ASSERT_NE(item->instance(), nullptr);
        ASSERT_TRUE(item->instance()->loadContent(path.c_str()));
    }

    // Mouse events on the picture window, in picture coordinates (below the strip).
    void send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        // Picture coordinates are moved down past the caption strip, so p = (0, 0) is the
        // photograph's first row and a negative y lands in the strip.
        const QPoint at = p + QPoint(0, previewmath::kCaptionHeight);
        QMouseEvent event(type, at, picture()->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(picture(), &event);
    }
    void press(QPoint p) { send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    void moveTo(QPoint p) { send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void release(QPoint p) { send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
    void click(QPoint p) {
        press(p);
        release(p);
    }
    // Eight moves, each to from + (to − from) × i / 8 with QPoint rounding, end exactly at to;
    // from (200, 190) by (16, 24) the first move goes to (202, 193).
    void drag(QPoint from, QPoint to) {
        press(from);
        const int steps = 8;
        for (int i = 1; i <= steps; ++i)
            moveTo(from + (to - from) * i / steps);
        release(to);
    }
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, code, modifiers);
        // Sent to the main window itself, whichever widget has the focus.
        QCoreApplication::sendEvent(window.get(), &event);
    }
    // Places the chosen item at p and hands back the new layer.
    VelLayer* place(QPoint p) {
        // Place mode first. The result is null unless exactly one layer was added; otherwise it is
        // the selected layer, also null if that layer is not a VelLayer.
        window->setMode(kModePlace, true);
        const int before = list().getCount();
        click(p);
        settle();
        if (list().getCount() != before + 1)
            return nullptr;
        return dynamic_cast<VelLayer*>(list().getSelected());
    }
    QString status() { return window->statusBar()->currentMessage(); }

    QTemporaryDir folder;
    // folder is declared first, so its path exists when paths is built from it.
    ProgramPaths paths{folder.path()};
    std::string post;
    // Cancels every file dialog.
    class NoFiles : public FileChooser {
    public:
        std::optional<QString> openFile(const Filters&, const QString&) override {
            return std::nullopt;
        }
        std::optional<QString> saveFile(const Filters&, const QString&, int&) override {
            return std::nullopt;
        }
    } noFiles;
    std::unique_ptr<Window> window;
    std::vector<QString> told;
    Preview::MessageSink tell;
    Layer* toolbar = nullptr; // the main window's floating toolbar
};

// ---- the image view's arithmetic ----

struct FitCase {
    int w, h, areaW, areaH;
    double factor;
    bool scaled;
};
class FitTable : public testing::TestWithParam<FitCase> {};

// scaled is false only when the photograph fits both the area's width and its height minus the
// 26-row strip; the factor is then 1.
TEST_P(FitTable, ShowsThePhotographBelowTheStrip) {
    const FitCase c = GetParam();
    const previewmath::Fit fit = previewmath::fitPicture(c.w, c.h, c.areaW, c.areaH);
    EXPECT_NEAR(fit.factor, c.factor, 1e-12);
    EXPECT_EQ(fit.scaled, c.scaled);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitTable,
    testing::Values(FitCase{4000, 3000, 1000, 826, 0.25, true}, // min(1000/4000, 800/3000)
                    FitCase{600, 400, 1000, 826, 1.0, false},   // fits: its own size
                    FitCase{900, 810, 1000, 826, 800.0 / 810,
                            true}, // between the client height less 26 and it
                    FitCase{1000, 800, 1000, 826, 1.0, false},  // exactly fits
                    FitCase{2000, 100, 1000, 826, 0.5, true})); // too wide only

struct WrapCase {
    int x, y;
    int wx, wy;
    bool jumped;
};
class WrapTable : public testing::TestWithParam<WrapCase> {};

TEST_P(WrapTable, JumpsToTheOtherEdge) {
    // A picture window of 300 x 226 client pixels: a picture area of 300 x 200.
    const WrapCase c = GetParam();
    // Column 300 jumps to 1 and column 0 to 299; row 200 jumps to 1 and row 0 to 199. Points with
    // columns 1–299 and rows 1–199 stay put. (310, −5) jumps on both axes, to (1, 199).
    const previewmath::Wrap wrap = previewmath::wrapPointer(c.x, c.y, 300, 226);
    EXPECT_EQ(wrap.x, c.wx);
    EXPECT_EQ(wrap.y, c.wy);
    EXPECT_EQ(wrap.jumped, c.jumped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrapTable,
    testing::Values(WrapCase{150, 100, 150, 100, false}, WrapCase{300, 100, 1, 100, true},
                    WrapCase{0, 100, 299, 100, true}, WrapCase{150, 200, 150, 1, true},
                    WrapCase{150, 0, 150, 199, true}, WrapCase{1, 1, 1, 1, false},
                    WrapCase{299, 199, 299, 199, false}, WrapCase{310, -5, 1, 199, true}));

struct ClampCase {
    QPoint wanted;
    QPoint kept;
};
class ClampTable : public testing::TestWithParam<ClampCase> {};

TEST_P(ClampTable, KeepsThePictureWindowInsideTheFrame) {
    const ClampCase c = GetParam();
    // A 300 × 200 window must lie inside a 500 × 400 frame, so x and y are each clamped to 0..200.
    EXPECT_EQ(previewmath::clampInside(c.wanted, QSize(300, 200), QSize(500, 400)), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClampTable,
    testing::Values(ClampCase{{50, 60}, {50, 60}}, ClampCase{{-10, 60}, {0, 60}},
                    ClampCase{{50, -3}, {50, 0}}, ClampCase{{250, 60}, {200, 60}},
                    ClampCase{{50, 260}, {50, 200}}, ClampCase{{900, 900}, {200, 200}}));

// ---- the view in the window ----

TEST_F(WorkArea, FitsAndCentresTheScaledPhotograph) {
    // 401 − 26 leaves 375 rows, so the factor is min(500/2000, 375/1500) = 0.25. That fills the
    // frame exactly, so the window sits at (0, 0). In the 900 × 800 frame, min(0.45, 774/1500) =
    // 0.45 fills the width, and the window is centred vertically.
    setPhoto(2000, 1500);
    view().frame()->resize(500, 401);
    view().relayout();
    settle();
    EXPECT_DOUBLE_EQ(list().getBackground()->getDisplayFactor(), 0.25);
    EXPECT_EQ(picture()->size(), QSize(500, 401)); // 375 rows of picture under the 26-row strip
    EXPECT_EQ(picture()->pos(), QPoint(0, 0));

    // A larger frame shows the photograph larger again, centred.
    view().frame()->resize(900, 800);
    view().relayout();
    settle();
    EXPECT_NEAR(list().getBackground()->getDisplayFactor(), std::min(900.0 / 2000, 774.0 / 1500),
                1e-12);
    EXPECT_EQ(picture()->width(), 900);
    EXPECT_EQ(picture()->y(), (800 - picture()->height()) / 2);
}

TEST_F(WorkArea, PhotographThatFitsIsShownAtItsOwnSizeCentred) {
    setPhoto(300, 200);
    view().frame()->resize(500, 400);
    view().relayout();
    EXPECT_DOUBLE_EQ(list().getBackground()->getDisplayFactor(), 1.0);
    // Factor 1 makes the window 300 × 226 with the strip, centred at ((500 − 300) / 2, (400 − 226)
    // / 2) = (100, 87).
    EXPECT_EQ(picture()->geometry(), QRect(100, (400 - 226) / 2, 300, 226));
}

TEST_F(WorkArea, CaptionDragNeverLeavesTheFrame) {
    setPhoto(300, 200);
    view().frame()->resize(500, 400);
    view().relayout();
    const QPoint start = picture()->pos();
    // A press at y −20 is in the strip and drags the window. A (50, 10) move shifts it by that
    // much; a huge move stops at (500 − 300, 400 − 226) = (200, 174), a huge negative one at (0,
    // 0). Strip drags make no layers.
    send(QEvent::MouseButtonPress, {10, -20}, Qt::LeftButton, Qt::LeftButton); // in the strip
    send(QEvent::MouseMove, {60, -10}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(picture()->pos(), start + QPoint(50, 10));
    send(QEvent::MouseMove, {2000, 2000}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(picture()->pos(), QPoint(200, 400 - 226));
    send(QEvent::MouseMove, {-3000, -3000}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(picture()->pos(), QPoint(0, 0));
    send(QEvent::MouseButtonRelease, {0, 0}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(list().getCount(), 0);
}

TEST_F(WorkArea, CaptionShowsTheNameSizeAndTitle) {
    setPhoto(400, 300);
    const QImage shot = picture()->grab().toImage();
    // The strip's gradient runs from dark blue on the left to light blue on the right.
    const QColor left = shot.pixelColor(8, 12), right = shot.pixelColor(shot.width() - 8, 12);
    EXPECT_LT(left.red() + left.green(), right.red() + right.green());
    EXPECT_EQ(window->getBackgroundName(), "Untitiled");
    int w = 0, h = 0;
    list().getBackground()->getFullSize(w, h);
    EXPECT_EQ(QSize(w, h), QSize(400, 300));
}

TEST_F(WorkArea, PlacingWithoutAPhotographTellsTheUser) {
    choose(flat("Flat", 20, 40, 40, 0xE0E000));
    view().frame()->resize(400, 300);
    // No photograph: the picture window is empty, so the view is asked directly.
    view().mouseDown({50, 80});
    view().mouseUp();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], QString("Quorvane Photoloom Information|") + Preview::kNoBackgroundText);
    EXPECT_EQ(list().getCount(), 0);
}

TEST_F(WorkArea, PlacesNamedSelectedAndRenderedCopiesBelowTheHorizonOnly) {
    setPhoto(400, 300);
    // Horizon at row 120, the placement object's foot at (200, 280) and its top at row 180.
    calibrate(120, 200, 280, 180);
    choose(flat("Flat", 20, 40, 40, 0xE0E000));

    // Above the horizon there is no ground: nothing is made, and the status line says why.
    window->setMode(kModePlace, true);
    click({100, 60});
    EXPECT_EQ(list().getCount(), 0);
    EXPECT_EQ(status(), Preview::kAboveHorizonText);

    VelLayer* first = place({100, 200});
    ASSERT_NE(first, nullptr);
    // Copies are numbered per content name, starting at _001.
    EXPECT_EQ(std::as_const(*first).getName(), "Flat_001");
    EXPECT_EQ(list().getSelected(), first);
    EXPECT_GT(first->getDisplayImage().getWidth(), 0); // rendered at level 5
    EXPECT_EQ(window->getTool(), kToolNone);           // the release gives the tool back
    EXPECT_EQ(panel().nameField()->text(), "Flat_001");

    VelLayer* second = place({250, 220});
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::as_const(*second).getName(), "Flat_002");
    EXPECT_NE(second->instance(), first->instance());
    // An independent copy: a parameter of one leaves the other alone.
    std::unique_ptr<VELapi::Param, VELapi::Destroy> height(first->instance()->getParam("Height"));
    ASSERT_NE(height, nullptr);
    dynamic_cast<VELapi::PrimP<double>*>(height.get())->setValue(80);
    std::unique_ptr<VELapi::Param, VELapi::Destroy> other(second->instance()->getParam("Height"));
    EXPECT_NE(dynamic_cast<VELapi::PrimP<double>*>(other.get())->value(), 80);
}

TEST_F(WorkArea, WithoutAChosenItemNothingIsPlaced) {
    setPhoto(400, 300);
    calibrate(120, 200, 280, 180);
    window->setMode(kModePlace, true);
    click({100, 200});
    EXPECT_EQ(list().getCount(), 0);
    EXPECT_EQ(status(), Preview::kNoItemText);
}

struct DragCase {
    const char* name;
    int tool;
    int manipulation;
    QPoint by;
};
class DragTools : public WorkArea, public testing::WithParamInterface<DragCase> {};

// Each tool changes only its own quantities. Move on the item shifts the position by the drag, and
// Move on the shadow shifts the shadow offset. Rotate adds the horizontal drag to the rotation and
// the upward drag to the animation step, never below 0. Scale changes the scale by −0.001 per
// pixel of vertical drag, so (0, −64) adds 0.064. tilt2 never changes.
TEST_P(DragTools, ChangeExactlyWhatTheToolSays) {
    const DragCase c = GetParam();
    setPhoto(400, 300);
    calibrate(120, 200, 280, 180);
    choose(box());
    VelLayer* item = place({200, 200});
    ASSERT_NE(item, nullptr);
    window->setMode(kModeEdit, true);
    window->setManipulationMode(c.manipulation);
    window->setTool(c.tool);
    ASSERT_EQ(window->getTool(), c.tool);
    int x0 = 0, y0 = 0, sx0 = 0, sy0 = 0;
    item->getPosition(x0, y0);
    item->getShadowOffset(sx0, sy0);
    const double scale0 = item->getScale(), turn0 = item->getRotation(), tilt0 = item->getTilt2();
    const int step0 = item->stepValue();

    drag({200, 190}, QPoint(200, 190) + c.by);
    settle();
    int x = 0, y = 0, sx = 0, sy = 0;
    item->getPosition(x, y);
    item->getShadowOffset(sx, sy);
    const bool move = c.tool == kToolMove && c.manipulation == kManipulateItem;
    const bool shadow = c.tool == kToolMove && c.manipulation == kManipulateShadow;
    EXPECT_EQ(QPoint(x, y), move ? QPoint(x0, y0) + c.by : QPoint(x0, y0)) << c.name;
    EXPECT_EQ(QPoint(sx, sy), shadow ? QPoint(sx0, sy0) + c.by : QPoint(sx0, sy0)) << c.name;
    EXPECT_NEAR(item->getScale(), c.tool == kToolScale ? scale0 + c.by.y() * -0.001 : scale0, 1e-9)
        << c.name;
    EXPECT_NEAR(item->getRotation(), c.tool == kToolRotate ? turn0 + c.by.x() : turn0, 1e-9)
        << c.name;
    // For content a vertical turn drag steps through its animation (never below step 0).
    EXPECT_EQ(item->stepValue(), c.tool == kToolRotate ? std::max(0, step0 - c.by.y()) : step0)
        << c.name;
    EXPECT_NEAR(item->getTilt2(), tilt0, 1e-9) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, DragTools,
    testing::Values(DragCase{"move", kToolMove, kManipulateItem, {16, 24}},
                    DragCase{"shadow", kToolMove, kManipulateShadow, {12, -8}},
                    DragCase{"turn and tilt", kToolRotate, kManipulateItem, {40, -8}},
                    DragCase{"scale", kToolScale, kManipulateItem, {0, -64}}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

TEST_F(WorkArea, ScaleDragNeverReachesZero) {
    setPhoto(400, 300);
    calibrate(120, 200, 280, 180);
    choose(box());
    VelLayer* item = place({200, 200});
    ASSERT_NE(item, nullptr);
    window->setMode(kModeEdit, true);
    window->setTool(kToolScale);
    // Far down, wrapping at the bottom edge again and again.
    press({200, 150});
    for (int i = 0; i < 40; ++i) {
        moveTo({200, 298});
        moveTo({200, 1});
    }
    release({200, 1});
    settle();
    EXPECT_GT(item->getScale(), 0.0);
}

TEST_F(WorkArea, PointerWrapsWithoutTheItemLeaping) {
    setPhoto(400, 300);
    calibrate(120, 200, 280, 180);
    choose(box());
    VelLayer* item = place({200, 200});
    ASSERT_NE(item, nullptr);
    window->setMode(kModeEdit, true);
    window->setTool(kToolRotate);
    const double turn0 = item->getRotation();
    // Column 400 is one past the last column of the 400-wide picture, so the move from 390 adds 10
    // degrees. The pointer cannot be wrapped here, so the move to 405 adds 5 more, 15 in all.
    press({390, 200});
    moveTo({400, 200}); // past the right edge: +10
    // Here the pointer cannot be moved, so the drag goes on from where it is.
    moveTo({405, 200});
    release({405, 200});
    EXPECT_NEAR(item->getRotation(), turn0 + 15, 1e-9);
}

TEST_F(WorkArea, RightClickOffersOverlappingItemsAndClearsOnEmptyGround) {
    setPhoto(400, 300);
    calibrate(120, 200, 280, 180);
    choose(flat("Flat", 20, 40, 40, 0xE0E000));
    VelLayer* first = place({200, 200});
    // Just above the first one's foot: below it stands its toolbar tab,
    // which takes clicks first.
    VelLayer* second = place({204, 198});
    ASSERT_TRUE(first && second);
    QStringList offered;
    // Records every entry that is not a separator and chooses the last one.
    view().setMenuExec([&offered](QMenu& menu, const QPoint&) -> QAction* {
        QAction* last = nullptr;
        for (QAction* action : menu.actions())
            if (!action->isSeparator()) {
                offered << action->text();
                last = action;
            }
        return last;
    });
    window->setMode(kModePlace, true);
    // A right press in Place switches to Edit and offers both overlapping items by name. On bare
    // ground at (30, 280) no menu appears, the selection is cleared and the name field is
    // disabled.
    send(QEvent::MouseButtonPress, {202, 190}, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(window->getMode(), kModeEdit);
    EXPECT_EQ(offered.size(), 2);
    EXPECT_TRUE(offered.contains("Flat_001"));
    EXPECT_TRUE(offered.contains("Flat_002"));

    offered.clear();
    send(QEvent::MouseButtonPress, {30, 280}, Qt::RightButton, Qt::RightButton);
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_EQ(list().getSelected(), nullptr);
    EXPECT_FALSE(panel().nameField()->isEnabled());
}

TEST_F(WorkArea, SetupDragsMoveTheHorizonAndTheObjectWithinTheirLimitsAndRecalibrate) {
    setPhoto(400, 300);
    calibrate(120, 200, 280, 180);
    window->setMode(kModeSetup, true);
    ASSERT_EQ(panel().currentTab(), kTabSetup);
    ::Setup& setup = ::Setup::instance();
    auto camera = setup.camera();

    // The horizon follows the mouse, but never below the object's foot (row 280) nor above row 0.
    drag({50, 120}, {50, 100});
    EXPECT_EQ(setup.horizonRow(), 100);
    EXPECT_NE(setup.camera(), camera);
    drag({50, 100}, {50, 299});
    EXPECT_EQ(setup.horizonRow(), 280);
    drag({50, 280}, {50, 150});
    drag({50, 150}, {50, -60}); // past the top: the pointer would wrap, the line stops at row 0
    EXPECT_EQ(setup.horizonRow(), 0);
    drag({50, 0}, {50, 150});
    ASSERT_EQ(setup.horizonRow(), 150);

    // The object moves with the move tool, its foot never above the horizon.
    SetupLayer* object = setup.placementLayer();
    ASSERT_NE(object, nullptr);
    camera = setup.camera();
    // The foot moves from (200, 280) by (30, 10) to (230, 290). Dragging it up 190 rows would
    // reach row 100, above the horizon, so it stops at 150.
    drag({200, 250}, {230, 260});
    int x = 0, y = 0;
    object->getPosition(x, y);
    EXPECT_EQ(QPoint(x, y), QPoint(230, 290));
    EXPECT_NE(setup.camera(), camera);
    drag({230, 250}, {230, 60});
    object->getPosition(x, y);
    EXPECT_EQ(y, 150);
}

TEST_F(WorkArea, PagesFollowTheModesWithoutLoops) {
    setPhoto(400, 300);
    window->setModeCalls = 0;
    window->setMode(kModeEdit, true);
    EXPECT_EQ(panel().currentTab(), kTabEdit);
    // setMode selects the Edit tab, whose handler calls setMode once more, giving two calls; a tab
    // the user picks gives only one.
    EXPECT_EQ(window->setModeCalls, 2); // ours, and the page's once more, which stops there
    EXPECT_TRUE(panel().editPage()->isVisible());
    EXPECT_FALSE(panel().placePage()->isVisible());

    window->setModeCalls = 0;
    panel().tabBar()->setCurrentIndex(kTabSetup); // the user picks the tab
    EXPECT_EQ(window->getMode(), kModeSetup);
    EXPECT_EQ(window->setModeCalls, 1);
    EXPECT_TRUE(panel().setupPage()->isVisible());

    panel().tabBar()->setCurrentIndex(kTabPlace);
    EXPECT_EQ(window->getMode(), kModePlace);
    EXPECT_TRUE(panel().placePage()->isVisible());
    EXPECT_FALSE(panel().setupPage()->isVisible());
}

TEST_F(WorkArea, SetupTabWithoutAPhotographStaysInPlace) {
    // Setup without a photograph offers to open one; the user cancels.
    struct CancellingFiles : FileChooser {
        std::atomic<int> opens{0};
        std::optional<QString> openFile(const Filters&, const QString&) override {
            ++opens;
            return std::nullopt;
        }
        std::optional<QString> saveFile(const Filters&, const QString&, int&) override {
            return std::nullopt;
        }
    } files;
    window->setFileChooser(&files);
    panel().tabBar()->setCurrentIndex(kTabSetup);
    // Whatever the tab change started finishes before opens is read and the chooser is put back.
    window->getRender().waitUntilIdle();
    window->setFileChooser(&noFiles);
    EXPECT_EQ(files.opens.load(), 1);
    EXPECT_EQ(window->getMode(), kModePlace);
    EXPECT_EQ(panel().currentTab(), kTabPlace);
    EXPECT_TRUE(panel().placePage()->isVisible());
}

TEST_F(WorkArea, NameFieldRenamesButNeverToEmptyOrTheSameName) {
    setPhoto(400, 300);
    calibrate(120, 200, 280, 180);
    choose(flat("Flat", 20, 40, 40, 0xE0E000));
    VelLayer* item = place({200, 200});
    ASSERT_NE(item, nullptr);
    QLineEdit* name = panel().nameField();
    ASSERT_TRUE(name->isEnabled());
    // Clearing the flag first shows that setting the item's own name leaves it unset.
    item->setIdentityChanged(false);
    name->setText("Flat_001"); // its own name: nothing happens
    EXPECT_FALSE(item->identityChanged());
    name->setText("");
    EXPECT_EQ(std::as_const(*item).getName(), "Flat_001");
    name->setText("Lamp");
    EXPECT_EQ(std::as_const(*item).getName(), "Lamp");
}

TEST_F(WorkArea, KeysInThePanelGoToTheMainWindowButNotFromTextFields) {
    setPhoto(400, 300);
    calibrate(120, 200, 280, 180);
    choose(flat("Flat", 20, 40, 40, 0xE0E000));
    ASSERT_NE(place({200, 200}), nullptr);
    window->setMode(kModeEdit, true);
    QKeyEvent m(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, "m");
    // Keys sent to the tab bar reach the main window, where M picks Move. R sent to the name field
    // stays there as text, so the tool is still Move.
    QCoreApplication::sendEvent(panel().tabBar(), &m);
    EXPECT_EQ(window->getTool(), kToolMove);
    QKeyEvent r(QEvent::KeyPress, Qt::Key_R, Qt::NoModifier, "r");
    QCoreApplication::sendEvent(panel().nameField(), &r);
    EXPECT_EQ(window->getTool(), kToolMove);
}

TEST_F(WorkArea, ParametersEditedOnTheEditPageShowInTheNextRender) {
    setPhoto(400, 300);
    calibrate(120, 200, 280, 180);
    choose(flat("Flat", 20, 40, 40, 0xE0E000));
    VelLayer* item = place({200, 250});
    ASSERT_NE(item, nullptr);
    int w = 0, before = 0;
    item->getDisplaySize(w, before);
    ASSERT_GT(before, 0);
    window->setMode(kModeEdit, true);
    ParametersWindow* page = panel().editPage();
    ASSERT_EQ(page->layer(), item);
    auto* height = page->panel()->findChild<QLineEdit*>("Height");
    ASSERT_NE(height, nullptr);
    auto* unit = page->panel()->findChild<QWidget*>("Height row")->findChild<QLabel*>();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->text(), QString("in"));
    bool ok = false;
    const double shown = height->text().toDouble(&ok);
    ASSERT_TRUE(ok);
    // Doubling the Height shown in inches and pressing Return should double the drawn height,
    // within 2 pixels of rounding.
    height->setText(QString::number(shown * 2));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(height, &enter);
    settle();
    int after = 0;
    item->getDisplaySize(w, after);
    EXPECT_NEAR(after, 2 * before, 2);
}

TEST_F(WorkArea, MirrorFollowsTheContentType) {
    setPhoto(400, 300);
    calibrate(120, 200, 280, 180);
    choose(flat("Flat", 20, 40, 40, 0xE0E000));
    VelLayer* flatItem = place({120, 250});
    choose(box());
    VelLayer* boxItem = place({280, 250});
    ASSERT_TRUE(flatItem && boxItem);
    window->setMode(kModeEdit, true);
    QCheckBox* mirror = panel().editPage()->mirrorBox();
    // The mirror box is enabled only for 2D content: it is off while the box, placed last, is
    // selected, and on once selectAt(1) shows the flat item.
    EXPECT_FALSE(mirror->isEnabled()); // 3D+ is selected
    list().selectAt(1);
    window->refreshControlPanel();
    ASSERT_EQ(panel().editPage()->layer(), flatItem);
    EXPECT_TRUE(mirror->isEnabled());
    EXPECT_FALSE(mirror->isChecked());
    mirror->click();
    EXPECT_TRUE(flatItem->isMirrored());
    EXPECT_TRUE(mirror->isChecked());
    settle();
}

TEST_F(WorkArea, MassEditChangesEveryItem) {
    setPhoto(400, 300);
    calibrate(120, 200, 280, 180);
    choose(flat("Flat", 20, 40, 40, 0xE0E000));
    VelLayer* a = place({120, 250});
    VelLayer* b = place({280, 250});
    ASSERT_TRUE(a && b);
    window->setMode(kModeEdit, true);
    bool edited = false;
    // A zero-delay timer fires once the mass-edit dialog's own event loop is running. The callback
    // finds the visible dialog, sets Height to 90 and accepts it before click() returns.
    QTimer::singleShot(0, [&edited] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(top);
            if (!dialog || dialog->objectName() != "velMassEdit" || !dialog->isVisible())
                continue;
            auto* height = dialog->findChild<QLineEdit*>("Height");
            if (!height)
                break;
            height->setText("90");
            Q_EMIT height->editingFinished(); // as when the OK button takes the focus
            dialog->accept();
            edited = true;
        }
    });
    panel().editPage()->massEditButton()->click();
    settle();
    ASSERT_TRUE(edited);
    for (VelLayer* item : {a, b}) {
        std::unique_ptr<VELapi::Param, VELapi::Destroy> height(
            item->instance()->getParam("Height"));
        EXPECT_DOUBLE_EQ(dynamic_cast<VELapi::PrimP<double>*>(height.get())->value(), 90);
    }
}

TEST_F(WorkArea, MassEditWhileRenderingWarnsAndChangesNothing) {
    setPhoto(400, 300);
    calibrate(120, 200, 280, 180);
    choose(flat("Flat", 20, 40, 40, 0xE0E000));
    ASSERT_NE(place({120, 250}), nullptr);
    window->setMode(kModeEdit, true);
    std::vector<QString> warned;
    panel().editPage()->setWarningSink([&warned](const QString& caption, const QString& text) {
        warned.push_back(caption + "|" + text);
    });
    const auto unit = BackoffCounter::sleepUnit();
    // While lockWork(false) holds the render lock, a 10 µs sleep unit keeps the mass edit's waits
    // short; the old unit is restored afterward.
    BackoffCounter::setSleepUnit(std::chrono::microseconds(10));
    ASSERT_TRUE(window->getRender().lockWork(false)); // a render holds the work
    panel().editPage()->massEditButton()->click();
    (void)window->getRender().lockWork(true);
    BackoffCounter::setSleepUnit(unit);
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0],
              QString("Quorvane Photoloom Warning|") + ParametersWindow::kMassEditBusyText);
}

TEST_F(WorkArea, PaintingNeverWaitsForAWorker) {
    setPhoto(400, 300);
    calibrate(120, 200, 280, 180);
    choose(flat("Flat", 20, 40, 40, 0xE0E000));
    VelLayer* item = place({200, 250});
    ASSERT_NE(item, nullptr);
    const QImage before = picture()->grab().toImage();
    // A final render walks the list under its lock, and an update holds a
    // layer's pictures: painting shows the last picture meanwhile.
    list().lockList();
    item->lock();
    item->moveBy(40, 0);
    window->getRender().queueUpdate(item, UpdateKind::ViewState, ViewLevel::Moved,
                                    1.0); // the updater waits for the pictures
    const auto start = std::chrono::steady_clock::now();
    const QImage during = picture()->grab().toImage();
    const auto took = std::chrono::steady_clock::now() - start;
    item->unlock();
    list().unlockList();
    EXPECT_LT(took, std::chrono::milliseconds(500));
    EXPECT_EQ(during, before);
    settle();
    EXPECT_TRUE(waitFor([&] { return picture()->grab().toImage() != before; }));
}

TEST_F(WorkArea, LogoIsTintedWithTheButtonColour) {
    QImage grey(3, 1, QImage::Format_Grayscale8);
    uchar* row = grey.scanLine(0);
    row[0] = 0;
    row[1] = 255;
    row[2] = 51;
    const QImage tinted = ControlPanel::tintLogo(grey, QColor(200, 100, 0));
    EXPECT_EQ(tinted.pixelColor(0, 0), QColor(200, 100, 0));
    // 0 gives the button colour, 255 gives mid grey, and 51 lies 51/255 = 0.2 of the way between
    // them.
    EXPECT_EQ(tinted.pixelColor(1, 0), QColor(128, 128, 128));
    // 0.2 of the way: 200 x 0.8 + 128 x 0.2 = 185.6, 100 x 0.8 + 25.6 = 105.6, 25.6; truncated.
    EXPECT_EQ(tinted.pixelColor(2, 0), QColor(185, 105, 25));
}

TEST_F(WorkArea, LightPadSetsTheDirectionOnlyInsideItsEllipse) {
    setPhoto(400, 300);
    SetupWindow* page = panel().setupPage();
    window->setMode(kModeSetup, true);
    const int centre = SetupWindow::kPadSize / 2;
    // The pad's centre gives direction (0, 0), and its last column gives x = 1 − 2 / kPadSize. A
    // corner is outside the ellipse, so it is refused and the direction is kept. padFromLight maps
    // (0, 0) to the rect's centre and (−1, 1) to its top-left.
    EXPECT_TRUE(page->padClick({centre, centre}));
    double x = 1, y = 1;
    Setup::instance().getLightDirection(x, y);
    EXPECT_NEAR(x, 0, 1e-9);
    EXPECT_NEAR(y, 0, 1e-9);
    EXPECT_TRUE(page->padClick({SetupWindow::kPadSize - 1, centre}));
    Setup::instance().getLightDirection(x, y);
    EXPECT_NEAR(x, 1 - 2.0 / SetupWindow::kPadSize, 1e-9);
    EXPECT_FALSE(page->padClick({1, 1})); // a corner, outside the ellipse
    Setup::instance().getLightDirection(x, y);
    EXPECT_NEAR(x, 1 - 2.0 / SetupWindow::kPadSize, 1e-9);
    // The marker goes back where the direction says.
    EXPECT_EQ(lightpad::padFromLight(0, 0, QRect(0, 0, 122, 122)), QPoint(61, 61));
    EXPECT_EQ(lightpad::padFromLight(-1, 1, QRect(10, 20, 122, 122)), QPoint(10, 20));
}

TEST_F(WorkArea, PlacementObjectOfTheWrongKindIsRefusedAndTheDialogOffered) {
    setPhoto(400, 300);
    SetupWindow* page = panel().setupPage();
    std::vector<QString> errors;
    page->setErrorSink([&errors](const QString& caption, const QString& text) {
        errors.push_back(caption + "|" + text);
    });
    // The first answer, the 3D+ box, is refused with one error and the dialog is offered again.
    // The second answer, nullopt, cancels it, so asked reaches 2 and the path is kept. A 2D file
    // is then accepted and names the button.
    std::vector<std::optional<QString>> answers = {QString::fromStdString(box()), std::nullopt};
    int asked = 0;
    page->setFileChooser([&](QWidget*, const QString&) { return answers[std::size_t(asked++)]; });
    const std::string before = Setup::instance().placementContentPath();
    page->choosePlacementObject();
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], QString("Photoloom Error|") + SetupWindow::kWrongContentText);
    EXPECT_EQ(Setup::instance().placementContentPath(), before);

    const std::string tall = flat("Tall", 20, 300, 90, 0x20A020);
    answers = {QString::fromStdString(tall)};
    asked = 0;
    page->choosePlacementObject();
    EXPECT_EQ(Setup::instance().placementContentPath(), tall);
    EXPECT_EQ(page->placementButton()->text(), "Tall");
}

TEST_F(WorkArea, FlashShowsTheSelectedItemWhiteForOneRefresh) {
    setPhoto(400, 300);
    calibrate(120, 200, 280, 180);
    choose(flat("Flat", 20, 40, 40, 0xE0E000));
    VelLayer* item = place({200, 250});
    ASSERT_NE(item, nullptr);
    auto centre = [item] {
        const RawImage& image = item->getDisplayImage();
        const int w = image.getWidth(), h = image.getHeight(), c = image.getChannels();
        if (w <= 0 || h <= 0 || c < 3)
            return QColor();
        // Reads the middle pixel, taking each row as w × c bytes; the first three channels give
        // the colour.
        const uint8_t* p = image.getData() + (std::size_t(h / 2) * w + w / 2) * c;
        return QColor(p[0], p[1], p[2]);
    };
    ASSERT_EQ(centre(), QColor(0xE0, 0xE0, 0x00));
    // F shows the item white for one refresh, and a timer queues the refresh that brings the
    // content colour back. In Setup, F changes nothing.
    key(Qt::Key_F);
    settle();
    EXPECT_EQ(centre(), QColor(255, 255, 255));
    // The refresh that ends the flash is queued by a timer.
    EXPECT_TRUE(waitFor([&] {
        settle();
        return centre() == QColor(0xE0, 0xE0, 0x00);
    }));
    EXPECT_EQ(centre(), QColor(0xE0, 0xE0, 0x00));
    // Not in the Setup mode.
    window->setMode(kModeSetup, true);
    key(Qt::Key_F);
    settle();
    EXPECT_EQ(centre(), QColor(0xE0, 0xE0, 0x00));
}

TEST_F(WorkArea, EditPageRebuildsOnlyForNewContentOrAnotherSelection) {
    setPhoto(400, 300);
    calibrate(120, 200, 280, 180);
    choose(flat("Flat", 20, 40, 40, 0xE0E000));
    VelLayer* first = place({120, 250});
    VelLayer* second = place({280, 250});
    ASSERT_TRUE(first && second);
    window->setMode(kModeEdit, true);
    ParametersWindow* page = panel().editPage();
    ASSERT_EQ(page->layer(), second);
    second->setIdentityChanged(false);
    // QPointer turns null when the panel it watches is deleted, which tells a rebuild apart from a
    // reuse.
    QPointer<QWidget> shown = page->panel();
    window->refreshControlPanel();
    EXPECT_EQ(page->panel(), shown.data());                      // nothing changed: nothing rebuilt
    ASSERT_TRUE(second->instance()->loadContent(box().c_str())); // new content for the shown item
    window->refreshControlPanel();
    EXPECT_TRUE(shown.isNull());
    EXPECT_FALSE(page->mirrorBox()->isEnabled()); // now 3D+
    shown = page->panel();
    window->refreshControlPanel();
    EXPECT_EQ(page->panel(), shown.data());
    list().selectAt(1);
    window->refreshControlPanel();
    EXPECT_EQ(page->layer(), first);
    EXPECT_TRUE(page->mirrorBox()->isEnabled());
}

// The whole path a person takes: a photograph from a file, calibrated on the
// Setup page, two starter items placed from the chooser, one dragged nearer;
// screenshots of each page go to the build folder.
TEST_F(WorkArea, SetupPlaceAndEditEndToEnd) {
    const std::string file = contentFolder() + "/street.png";
    ASSERT_TRUE(photograph(480, 360).saveFile(file, kFormatPng));
    {
        BackgroundLayer background;
        background.setFilePath(file);
        list().setBackground(&background);
    }
    window->relayoutView();
    ::Setup::instance().resetSetup(); // as a newly opened photograph does
    settle();
    ASSERT_EQ(window->getBackgroundName(), "street.png");
    // Shown at its own size: 360 rows of photograph plus the 26-row strip.
    ASSERT_EQ(picture()->size(), QSize(480, 386));
    list().setToolbar(toolbar); // the whole window, as a person sees it
    const QString shots = QString(PHOTOLOOM_RESULT_DIR) + "/";
    // Shot once the window looks the same twice in a row.
    auto shoot = [&](const char* name) {
        QImage last;
        EXPECT_TRUE(waitFor([&] {
            settle();
            QImage now = window->grab().toImage();
            std::swap(now, last);
            return now == last;
        }));
        EXPECT_TRUE(last.save(shots + name));
    };

    // Setup: the horizon up to row 150, the placement object's foot down to
    // row 300 and the object a little taller.
    panel().tabBar()->setCurrentIndex(kTabSetup);
    ASSERT_EQ(window->getMode(), kModeSetup);
    ::Setup& setup = ::Setup::instance();
    ASSERT_EQ(setup.horizonRow(), 180);
    drag({60, 180}, {60, 150});
    EXPECT_EQ(setup.horizonRow(), 150);
    int x = 0, y = 0;
    setup.placementLayer()->getPosition(x, y);
    // From 20 rows above the foot, a 12-row drag down brings the foot to row 300.
    drag({x, y - 20}, {x, y - 8});
    setup.placementLayer()->getPosition(x, y);
    EXPECT_EQ(y, 300);
    key(Qt::Key_S);
    ASSERT_EQ(window->getTool(), kToolScale);
    // S picked Scale, and dragging up 50 rows makes the object taller before the camera is
    // checked.
    drag({x, y - 20}, {x, y - 70});
    ASSERT_TRUE(setup.camera() && setup.camera()->calibrated);
    shoot("setup-page.png");

    // Place: two starter items picked in the chooser.
    panel().tabBar()->setCurrentIndex(kTabPlace);
    ASSERT_EQ(window->getMode(), kModePlace);
    auto* chooser = qobject_cast<QListWidget*>(panel().placePage()->chooserWindow());
    ASSERT_NE(chooser, nullptr);
    QListWidgetItem* person = nullptr;
    // Items carry their file path as user data; the last item whose path ends in
    // walking-person.vel is taken.
    for (int i = 0; i < chooser->count(); ++i)
        if (chooser->item(i)->data(Qt::UserRole).toString().endsWith("/walking-person.vel"))
            person = chooser->item(i);
    ASSERT_NE(person, nullptr);
    emit chooser->itemClicked(person);
    VelLayer* far = place({150, 220});
    VelLayer* near = place({330, 220});
    ASSERT_TRUE(far && near);
    EXPECT_EQ(std::as_const(*far).getName().substr(std::as_const(*far).getName().size() - 4),
              "_001");
    shoot("place-page.png");

    // Edit: the second one dragged nearer with the move tool.
    window->setMode(kModeEdit, true);
    key(Qt::Key_M);
    ASSERT_EQ(window->getTool(), kToolMove);
    // A press offered to the floating toolbar's tab picks the tab's tool;
    // here the key has picked it, so the toolbar stays out of the way.
    list().setToolbar(nullptr);
    drag({60, 150}, {60, 250}); // anywhere: the selected item moves
    list().setToolbar(toolbar);
    settle();
    near->getPosition(x, y);
    ASSERT_EQ(list().getSelected(), near);
    // 220 plus the 100-row drag.
    ASSERT_EQ(y, 320);
    int w = 0, farHeight = 0, nearHeight = 0;
    far->getDisplaySize(w, farHeight);
    near->getDisplaySize(w, nearHeight);
    ASSERT_GT(farHeight, 0);
    // On the level ground the drawn height grows with the foot's distance
    // below the horizon.
    const double predicted = (320.0 - 150) / (220.0 - 150);
    EXPECT_NEAR(double(nearHeight) / farHeight, predicted, predicted * 0.15);
    EXPECT_EQ(list().getLayerAt(2), near); // nearer stands in front
    shoot("edit-page.png");
}

} // namespace

int main(int argc, char** argv) {
    // Runs on the offscreen platform unless another is set, so the tests need no display; Fusion
    // gives the same widget style on every platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    testing::InitGoogleTest(&argc, argv);
    // Created after InitGoogleTest and alive for every test, with the program folder and this
    // process's content folder, which the call also creates.
    velClient client(velClient::Folders{PHOTOLOOM_PROGRAM_DIR, contentFolder() + "/"});
    return RUN_ALL_TESTS();
}
