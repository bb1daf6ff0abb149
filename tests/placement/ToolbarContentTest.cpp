#include "World.h"

#include "FakeMainWindow.h"
#include "Setup.h"
#include "ToolbarArt.h"
#include "VelLayer.h"

#include <QCheckBox>
#include <QTest>

namespace {

using ToolbarOnContent = PlacementWorld;

// A logical point of the pad with the code, clear of the pad's controls.
QPoint padPoint(FloatingToolbar& toolbar, int code) {
    for (int y = 1; y < art::kPadSize.height(); ++y)
        for (int x = 1; x < art::kPadSize.width(); ++x)
            if (toolbar.padMap().code(x, y) == code && !toolbar.padPanel()->childAt(x, y))
                return QPoint(x, y);
    return QPoint(-1, -1);
}

TEST_F(ToolbarOnContent, LeanUsesTheContentsTiltAndTheSwitchShowsWhatTheContentTook) {
    calibrate(500, 700, 400, 375);
    auto* item = dynamic_cast<VelLayer*>(list.addContentLayer(content::frontRedBox(), 400, 600));
    ASSERT_NE(item, nullptr);
    settle();
    FakeMainWindow main;
    FloatingToolbar toolbar(main, &main.window);
    main.toolbar = &toolbar;
    toolbar.setTarget(item);
    main.window.show();
    main.setMode(kModeEdit, true);
    toolbar.showPanels();
    toolbar.onPadMouseUp();
    toolbar.movePanels(10, 10);

    const double tilt2 = item->getTilt2();
    const QPoint lean = padPoint(toolbar, art::kPadLeanMore);
    ASSERT_GE(lean.x(), 0);
    QTest::mouseClick(toolbar.padPanel(), Qt::LeftButton, {}, lean);
    EXPECT_DOUBLE_EQ(item->getTilt2(), tilt2 + 2.0);

    // On the shadow page the switch sets the content's "Cast Shadows".
    main.setManipulationMode(kManipulateShadow);
    auto* check = qobject_cast<QCheckBox*>(toolbar.control(FloatingToolbar::kShadowSwitch));
    ASSERT_NE(check, nullptr);
    const bool before = item->castShadowsParam();
    EXPECT_EQ(check->isChecked(), before);
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(item->castShadowsParam(), !before);
    EXPECT_EQ(check->isChecked(), item->castShadowsParam());
    EXPECT_GE(main.controlPanelRefreshes, 1);
    settle();

    // With the program's shadows on, the switch re-renders the shadow: once
    // the updater has run, the item has one exactly when it casts one.
    Setup::instance().setCastShadows(true);
    settle();
    for (int turn = 0; turn < 2; ++turn) {
        QTest::mouseClick(check, Qt::LeftButton);
        settle();
        EXPECT_EQ(item->hasShadow(), item->castShadowsParam()) << "turn " << turn;
    }
    Setup::instance().setCastShadows(false);
    settle();
}

} // namespace
