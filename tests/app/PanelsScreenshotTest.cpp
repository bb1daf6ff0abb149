/*
 * Builds a main window on a live X display with a gradient background and three coloured layers,
 * selects one and opens the layer panel, then captures the settled screen twice: once with the
 * toolbar tab under the selected layer and once in the Edit mode with the pad slid out. Each
 * capture is saved to a file named after the device pixel ratio, its path is printed, and the test
 * checks the toolbar position, a pixel colour and which panels are visible. ShownLayer overrides
 * getTopLeft, so the toolbar's place follows from each layer's view-state position.
 */
#include "FloatingToolbar.h"
#include "GuiApp.h"
#include "LayerListDialog.h"
#include "MainWindow.h"
#include "Preview.h"
#include "SettledScreen.h"
#include "TestSupport.h"

#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The main window with its image view in reach.
class ViewWindow : public MainWindow {
public:
    using MainWindow::MainWindow;
    using MainWindow::preview;
};

// A layer of a given colour whose last view update stood at (x, y).
class ShownLayer : public TestLayer {
public:
    // A 60 by 90 layer filled with one colour, whose stored position and last view-state position
    // are set to the same point.
    ShownLayer(const char* name, int x, int y, std::vector<uint8_t> rgba)
        : TestLayer(60, 90, std::move(rgba)) {
        setName(name);
        setPosition(x, y);
        setViewStatePosition(x, y);
    }
    // Reports the view-state point moved left by half the 60-pixel width and up by the full
    // 90-pixel height: Walker at (300, 260) gives (270, 170).
    void getTopLeft(int& x, int& y) const override {
        getViewStatePosition(x, y);
        x -= 30;
        y -= 90;
    }
};

// Integer division keeps every channel in range: with h = 380 the last row's red is 90 + 80 * 379
// / 380 = 169, so it never reaches 170.
RawImage gradient(int w, int h) {
    std::vector<uint8_t> data(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &data[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<uint8_t>(90 + 80 * y / h);
            p[1] = static_cast<uint8_t>(130 + 60 * x / w);
            p[2] = static_cast<uint8_t>(170 - 50 * y / h);
        }
    return RawImage(w, h, 3, data.data());
}

QString resultFile(const char* name) {
    // The rounded ratio goes into the file name, so the ratio 1 run and the QT_SCALE_FACTOR=2 run
    // write "-dpr1" and "-dpr2" and do not overwrite each other.
    const int ratio = static_cast<int>(std::lround(qApp->devicePixelRatio()));
    QDir().mkpath(PHOTOLOOM_SHELL_RESULTS);
    return QString("%1/%2-dpr%3.png").arg(PHOTOLOOM_SHELL_RESULTS).arg(name).arg(ratio);
}

} // namespace

// Runs on a real X server (xvfb-run), once at ratio 1 and once with
// QT_SCALE_FACTOR=2: the layer panel, the tab and the two panels as a user
// sees them.
TEST(PanelsScreenshot, LayerPanelTabAndPanels) {
    guiApp();
    // Stops the test on any platform other than xcb, where no real screen could be captured.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QTemporaryDir folder;
    ViewWindow window{ProgramPaths(folder.path()), false};
    window.show();
    LayerList& list = window.getLayerList();
    BackgroundLayer background;
    background.setPhoto(gradient(560, 380));
    list.setBackground(&background);
    list.addLayer(
        std::make_unique<ShownLayer>("Crate", 150, 200, std::vector<uint8_t>{170, 120, 60, 255}));
    list.addLayer(
        std::make_unique<ShownLayer>("Walker", 300, 260, std::vector<uint8_t>{60, 70, 160, 255}));
    list.addLayer(
        std::make_unique<ShownLayer>("Tree", 430, 300, std::vector<uint8_t>{50, 140, 70, 255}));
    // Index 2 is Walker, the second layer added, which the tab checks below rely on.
    list.selectAt(2);
    window.refreshLayerList();
    window.refreshToolbar();
    window.relayoutView();
    LayerListDialog* panel = window.getLayerListDialog();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(window.preview(), nullptr);
    QWidget* view = window.preview()->pictureWindow();
    // toggle flips the state, so it is called only when the panel is collapsed.
    if (!panel->isExpanded())
        panel->toggle();
    // Waits until the window is exposed before taking the screenshot.
    const QImage tab =
        settledScreen([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
    ASSERT_FALSE(tab.isNull()) << "the window was not shown and painted";
    const QString tabFile = resultFile("panels-tab");
    EXPECT_TRUE(tab.save(tabFile));
    std::printf("screenshot: %s\n", qPrintable(tabFile));
    // The selected row is highlighted; the tab stands below "Walker".
    FloatingToolbar* toolbar = window.getToolbar();
    int tx = 0, ty = 0;
    toolbar->getTopLeft(tx, ty);
    // The tab's top-left stands 58 pixels left of Walker's x of 300 and at its y of 260.
    EXPECT_EQ(QPoint(tx, ty), QPoint(300 - 58, 260));
    // mapToGlobal gives logical pixels and the screenshot is in device pixels, so the point is
    // scaled by the image's ratio: at ratio 2, (400, 300) becomes (800, 600).
    const QPoint tabCentre =
        view->mapToGlobal(QPoint(tx + 100, ty + 10 + previewmath::kCaptionHeight)) *
        tab.devicePixelRatio();
    // Plain 128 grey at the tab's centre would mean the highlight was not painted there.
    EXPECT_NE(tab.pixelColor(tabCentre), QColor(128, 128, 128));

    // Opened from the tab in the Edit mode, the pad slid out.
    window.setMode(kModeEdit, true);
    // Moves the toolbar 24 pixels lower before the pad is opened.
    window.placeToolbar(tx, ty + 24, true);
    window.showToolbar();
    toolbar->onPadMouseUp();
    // A press at (5, 60), on the pad's strip, slides the pad out.
    toolbar->onPadMouseDown(QPoint(5, 60)); // the pad's strip: slide out
    // The screenshot is taken only once the pad is out and both panels are visible.
    const QImage panels = settledScreen([&] {
        return toolbar->isPadExtended() && toolbar->padPanel()->isVisible() &&
               toolbar->editPanel()->isVisible();
    });
    EXPECT_FALSE(panels.isNull()) << "the panels were not shown and painted";
    EXPECT_TRUE(toolbar->isPadExtended());
    const QString panelsFile = resultFile("panels-open");
    EXPECT_TRUE(panels.save(panelsFile));
    std::printf("screenshot: %s\n", qPrintable(panelsFile));
    EXPECT_TRUE(toolbar->padPanel()->isVisible());
    EXPECT_TRUE(toolbar->editPanel()->isVisible());
    // The edit panel must lie wholly inside the main window.
    EXPECT_TRUE(window.rect().contains(toolbar->editPanel()->geometry()));
}
