#include "FloatingToolbar.h"
#include "GuiApp.h"
#include "LayerListDialog.h"
#include "MainWindow.h"
#include "Render.h"
#include "TestSupport.h"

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
std::atomic<bool> g_destroyed{false};
std::atomic<bool> g_destroyedWhileUpdating{false};

class SlowLayer : public TestLayer {
public:
    SlowLayer() : TestLayer(8, 8) { setName("slow"); }
    ~SlowLayer() override
    {
        g_destroyedWhileUpdating = inside_.load();
        g_destroyed = true;
    }
    void setViewState(int) override
    {
        inside_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++g_updates;
        inside_ = false;
    }

private:
    std::atomic<bool> inside_{false};
};

class MainWindowPanels : public testing::Test {
protected:
    MainWindowPanels() { guiApp(); }
    QTemporaryDir folder;
};

TEST_F(MainWindowPanels, TheLayerPanelListsTheStackAndSelectsIntoTheWindow)
{
    MainWindow window{ProgramPaths(folder.path()), false};
    window.resize(900, 600);
    window.show();
    LayerListDialog* panel = window.getLayerListDialog();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(window.getToolbar(), nullptr);
    EXPECT_EQ(window.getLayerList().toolbar(), window.getToolbar());
    int strip = 0, unused = 0;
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
    EXPECT_EQ(panel->listWidget()->count(), 5);
    if (!panel->isExpanded())
        panel->toggle();
    QListWidget& rows = *panel->listWidget();
    QTest::mouseClick(rows.viewport(), Qt::LeftButton, {}, rows.visualItemRect(rows.item(1)).center());
    EXPECT_EQ(window.getLayerList().getSelectedIndex(), 1);
    EXPECT_EQ(window.getToolbar()->getTarget(), window.getLayerList().getLayerAt(1));
    // Rebuilt from the window, the rows keep showing the selection.
    window.refreshLayerList();
    EXPECT_EQ(window.getLayerList().getSelectedIndex(), 1);
    EXPECT_EQ(rows.currentRow(), 1);
}

TEST_F(MainWindowPanels, DeleteInThePanelRetiresTheLayerFromTheRenderServiceFirst)
{
    MainWindow window{ProgramPaths(folder.path()), false};
    window.resize(900, 600);
    window.show();
    BackgroundLayer background;
    background.setPhoto(solidImage(300, 200, 3, {90, 120, 150}));
    LayerList& list = window.getLayerList();
    list.setBackground(&background);
    Layer* layer = list.addLayer(std::make_unique<SlowLayer>());
    window.refreshLayerList();
    LayerListDialog* panel = window.getLayerListDialog();
    if (!panel->isExpanded())
        panel->toggle();
    QListWidget& rows = *panel->listWidget();
    QTest::mouseClick(rows.viewport(), Qt::LeftButton, {}, rows.visualItemRect(rows.item(1)).center());
    ASSERT_EQ(list.getSelected(), layer);

    // The updater is busy with the layer and more requests wait for it.
    for (int level : {2, 3, 4, 5, 6})
        window.getRender().queueUpdate(layer, 1, level, 1.0);
    ASSERT_TRUE(QTest::qWaitFor([] { return g_updates.load() >= 1; }, 5000));
    rows.setFocus();
    QTest::keyClick(&rows, Qt::Key_Delete);

    EXPECT_TRUE(g_destroyed.load());
    EXPECT_FALSE(g_destroyedWhileUpdating.load());
    const int updatesAtDeletion = g_updates.load();
    EXPECT_LT(updatesAtDeletion, 5); // the waiting requests were dropped
    window.getRender().waitUntilIdle();
    EXPECT_EQ(g_updates.load(), updatesAtDeletion);
    EXPECT_EQ(list.getCount(), 0);
    EXPECT_EQ(rows.count(), 2); // "Background" and the blank row
}

} // namespace
