/*
 * Drives the real main window through its layer panel and floating toolbar with Qt Test mouse and
 * key events. SlowLayer makes each view update take 20 ms and records in globals whether it was
 * destroyed in the middle of one. This lets the delete test show that waiting render requests for
 * a layer are dropped while the one in progress finishes first. AnchoredLayer fixes where the
 * toolbar's tab appears, so the third test can find the tab's zones in its code map and click
 * them.
 */
#include "FloatingToolbar.h"
#include "GuiApp.h"
#include "LayerListDialog.h"
#include "MainWindow.h"
#include "Preview.h"
#include "Render.h"
#include "TestSupport.h"
#include "ToolbarArt.h"

#include <QCursor>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Counts its view updates in process-wide counters (they outlive the layer)
// and notes whether a worker was inside one when it was deleted.
std::atomic<int> g_updates{0};
// Set last in the destructor, after the in-update flag has been copied into
// g_destroyedWhileUpdating.
std::atomic<bool> g_destroyed{false};
std::atomic<bool> g_destroyedWhileUpdating{false};

class SlowLayer : public TestLayer {
public:
    SlowLayer() : TestLayer(8, 8) { setName("slow"); }
    // Runs on whichever thread deletes the layer; inside_ is true only while setViewState is
    // between its first and last statements.
    ~SlowLayer() override {
        g_destroyedWhileUpdating = inside_.load();
        g_destroyed = true;
    }
    void setViewState(ViewLevel) override {
        inside_ = true;
        // Slow on purpose: the updater is inside an update when the layer goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The counter rises only after the sleep, so g_updates counts finished updates rather than
        // started ones.
        ++g_updates;
        inside_ = false;
    }

private:
    // Atomic because the updating thread writes it while the deleting thread reads it.
    std::atomic<bool> inside_{false};
};

// The main window with its image view in reach.
class ViewWindow : public MainWindow {
public:
    using MainWindow::MainWindow;
    using MainWindow::preview;
};

// A layer whose last view update stood at a chosen anchor.
class AnchoredLayer : public TestLayer {
public:
    AnchoredLayer() : TestLayer(30, 40) { setName("anchored"); }
    // Exposes setViewStatePosition so a test can set directly the anchor the toolbar tab is placed
    // from.
    void anchorAt(int x, int y) { setViewStatePosition(x, y); }
};

class MainWindowPanels : public testing::Test {
protected:
    // guiApp() runs before any widget is created in each test.
    MainWindowPanels() { guiApp(); }
    QTemporaryDir folder;
};

TEST_F(MainWindowPanels, TheLayerPanelListsTheStackAndSelectsIntoTheWindow) {
    MainWindow window{ProgramPaths(folder.path()), false};
    window.resize(900, 600);
    window.show();
    LayerListDialog* panel = window.getLayerListDialog();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(window.getToolbar(), nullptr);
    EXPECT_EQ(window.getLayerList().toolbar(), window.getToolbar());
    int strip = 0, unused = 0;
    // Both values are written through references; only the first, the layer strip's width, is
    // checked against the panel.
    window.getLayerListSize(strip, unused);
    EXPECT_EQ(strip, panel->getStripWidth());
    EXPECT_GT(strip, 0);

    BackgroundLayer background;
    background.setPhoto(solidImage(300, 200, 3, {90, 120, 150}));
    window.getLayerList().setBackground(&background);
    for (const char* name : {"a", "b", "c"}) {
        auto layer = std::make_unique<TestLayer>(8, 8);
        layer->setName(name);
        window.getLayerList().addLayer(std::move(layer));
    }
    window.refreshLayerList();
    // Five rows: the background, the three layers and a blank row; with no layers the same panel
    // shows two rows.
    EXPECT_EQ(panel->listWidget()->count(), 5);
    // The click targets the row's on-screen rectangle, so the panel is expanded first if it starts
    // collapsed.
    if (!panel->isExpanded())
        panel->toggle();
    QListWidget& rows = *panel->listWidget();
    QTest::mouseClick(rows.viewport(), Qt::LeftButton, {},
                      rows.visualItemRect(rows.item(1)).center());
    EXPECT_EQ(window.getLayerList().getSelectedIndex(), 1);
    // Selecting in the panel also retargets the floating toolbar to the layer at index 1.
    EXPECT_EQ(window.getToolbar()->getTarget(), window.getLayerList().getLayerAt(1));
    // Rebuilt from the window, the rows keep showing the selection.
    window.refreshLayerList();
    // Refreshing rebuilds the rows, and the current row must be restored to 1 from the list's
    // selection.
    EXPECT_EQ(window.getLayerList().getSelectedIndex(), 1);
    EXPECT_EQ(rows.currentRow(), 1);
}

TEST_F(MainWindowPanels, DeleteInThePanelRetiresTheLayerFromTheRenderServiceFirst) {
    MainWindow window{ProgramPaths(folder.path()), false};
    window.resize(900, 600);
    window.show();
    BackgroundLayer background;
    background.setPhoto(solidImage(300, 200, 3, {90, 120, 150}));
    LayerList& list = window.getLayerList();
    list.setBackground(&background);
    // The list owns the SlowLayer; the returned pointer is kept only for comparison.
    Layer* layer = list.addLayer(std::make_unique<SlowLayer>());
    window.refreshLayerList();
    LayerListDialog* panel = window.getLayerListDialog();
    if (!panel->isExpanded())
        panel->toggle();
    QListWidget& rows = *panel->listWidget();
    QTest::mouseClick(rows.viewport(), Qt::LeftButton, {},
                      rows.visualItemRect(rows.item(1)).center());
    ASSERT_EQ(list.getSelected(), layer);

    // The updater is busy with the layer and more requests wait for it.
    for (ViewLevel level : {ViewLevel::Moved, ViewLevel::Scaled, ViewLevel::Turned,
                            ViewLevel::ShadowAndItem, ViewLevel::PrepareFirst})
        window.getRender().queueUpdate(layer, UpdateKind::ViewState, level, 1.0);
    // Waiting until one update has finished ensures the updater is busy with the layer and other
    // requests are still queued when Delete is pressed.
    ASSERT_TRUE(QTest::qWaitFor([] { return g_updates.load() >= 1; }, 5000));
    rows.setFocus();
    // The key goes to the focused list widget, which removes the selected layer.
    QTest::keyClick(&rows, Qt::Key_Delete);

    EXPECT_TRUE(g_destroyed.load());
    // False means setViewState was not running when the destructor ran, so the deletion waited for
    // the update in progress.
    EXPECT_FALSE(g_destroyedWhileUpdating.load());
    const int updatesAtDeletion = g_updates.load();
    EXPECT_LT(updatesAtDeletion, 5); // the waiting requests were dropped
    // The count must not move once the service is idle, showing that no queued request for the
    // deleted layer ran afterwards.
    window.getRender().waitUntilIdle();
    EXPECT_EQ(g_updates.load(), updatesAtDeletion);
    EXPECT_EQ(list.getCount(), 0);
    EXPECT_EQ(rows.count(), 2); // "Background" and the blank row
}

TEST_F(MainWindowPanels, TheTabTakesTheViewsClicksFirstAndOpensThePanelsAtItself) {
    ViewWindow window{ProgramPaths(folder.path()), false};
    window.resize(1000, 700);
    window.show();
    BackgroundLayer background;
    background.setPhoto(solidImage(400, 300, 3, {90, 120, 150}));
    LayerList& list = window.getLayerList();
    list.setBackground(&background);
    window.relayoutView();
    auto owned = std::make_unique<AnchoredLayer>();
    AnchoredLayer* layer = owned.get();
    list.addLayer(std::move(owned));
    layer->anchorAt(200, 120);
    window.refreshLayerList();
    window.refreshToolbar();
    ASSERT_EQ(window.getMode(), kModePlace);
    FloatingToolbar* toolbar = window.getToolbar();
    QWidget* picture = window.preview()->pictureWindow();
    ASSERT_NE(picture, nullptr);
    int tx = 0, ty = 0;
    toolbar->getTopLeft(tx, ty);
    // With the anchor at (200, 120), the tab's top-left is expected 58 pixels left of the anchor
    // and at the same height.
    ASSERT_EQ(QPoint(tx, ty), QPoint(200 - 58, 120));
    // Scans the tab's code map, skipping row and column 0, for the first pixel with the zone code.
    // It converts that pixel to picture-window coordinates by adding the tab's top-left and the
    // caption height, and returns QPoint() if no pixel has the code.
    auto zonePoint = [&](int code) {
        for (int y = 1; y < art::kTabSize.height(); ++y)
            for (int x = 1; x < art::kTabSize.width(); ++x)
                if (toolbar->tabMap().code(x, y) == code)
                    return QPoint(tx + x, ty + y + previewmath::kCaptionHeight);
        return QPoint();
    };

    // A tool zone picks the tool and the press drags with it.
    const QPoint scale = zonePoint(art::kTabScale);
    QTest::mousePress(picture, Qt::LeftButton, {}, scale);
    QTest::mouseRelease(picture, Qt::LeftButton, {}, scale);
    // One layer remaining after the press and release shows that the click on the scale zone
    // picked the tool instead of placing an item.
    EXPECT_EQ(list.getCount(), 1); // nothing was placed
    EXPECT_FALSE(toolbar->panelsShown());

    // The open zone switches to Edit and opens the panels at the tab.
    const QPoint open = zonePoint(art::kTabOpen);
    // The global cursor is moved onto the open zone as well, so it matches the synthetic press
    // position.
    QCursor::setPos(picture->mapToGlobal(open));
    // Recorded before the press so the check after the release shows that opening the panels did
    // not turn the layer.
    const double rotation = layer->getRotation();
    QTest::mousePress(picture, Qt::LeftButton, {}, open);
    EXPECT_EQ(window.getMode(), kModeEdit);
    EXPECT_TRUE(toolbar->panelsShown());
    EXPECT_FALSE(toolbar->isTabVisible());
    // The pad panel opens with its top-left at the tab's top-left, mapped from picture coordinates
    // (caption included) into window coordinates.
    EXPECT_EQ(toolbar->padPanel()->pos(),
              picture->mapTo(&window, QPoint(tx, ty + previewmath::kCaptionHeight)));
    EXPECT_TRUE(toolbar->editPanel()->isVisible());
    // onPadMouseUp is called directly, before the release event reaches the picture.
    toolbar->onPadMouseUp();
    QTest::mouseRelease(picture, Qt::LeftButton, {}, open);
    EXPECT_EQ(layer->getRotation(), rotation);
    EXPECT_EQ(list.getCount(), 1);
    // Lets the render service finish its queued work before the test's objects are destroyed.
    window.getRender().waitUntilIdle();
}

} // namespace
