/*
 * Drives the layer list panel with simulated mouse and key input under a QApplication. It checks
 * the rows against the layer list: a background row, one row per layer from bottom to top, and a
 * blank row. Tests cover selection passing both ways between rows and list, and row drags that
 * reorder layers by hand. They also check that keys other than arrows and space go to a separate
 * key target, and that the strip collapses, expands and sizes the panel. The fixture builds three
 * layers, opens the panel expanded and then clears the notifier counts, so each test counts only
 * its own notifications.
 */
#include "LayerListDialog.h"
#include "LayerListFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

// Made once on the heap and never deleted, so the application outlives every widget the tests
// create. The static argc and argv stay valid as QApplication requires.
QApplication& app() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// Keeps every key event it is sent, as (type, key).
class KeyRecorder : public QWidget {
public:
    std::vector<std::pair<QEvent::Type, int>> keys;

protected:
    // Records the key events and then passes every event on, so the widget still handles them as
    // usual.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            keys.emplace_back(event->type(), static_cast<QKeyEvent*>(event)->key());
        return QWidget::event(event);
    }
};

class CountingPanelNotifier : public LayerPanelNotifier {
public:
    void layerSelectionChanged() override { ++selections; }
    void layerOrderChanged() override { ++orders; }
    int selections = 0;
    int orders = 0;
};

// The panel over a 400 × 300 work area, expanded, on a list of three layers
// "a", "b", "c" (bottom to top).
struct WithApp {
    WithApp() { app(); }
};

// WithApp is listed first so that the application exists before LayerListTest and the widget
// members are constructed.
class LayerPanel : public WithApp, public LayerListTest {
protected:
    LayerPanel() {
        window.resize(400, 300);
        add("a", 100, 100);
        add("b", 100, 150);
        add("c", 100, 200);
        list.selectAt(0);
        panel = std::make_unique<LayerListDialog>(list, &window, &keys, &counts);
        panel->refresh(false);
        panel->show();
        window.show();
        // The panel may start collapsed, so it is expanded here. The counts are then cleared so
        // that the set-up's own notifications are not counted.
        if (!panel->isExpanded())
            panel->toggle();
        counts = {};
    }

    QListWidget& rows() const { return *panel->listWidget(); }
    // The centre of the row's visual rectangle, in the viewport coordinates where the mouse
    // helpers deliver events.
    QPoint rowCentre(int row) const { return rows().visualItemRect(rows().item(row)).center(); }
    QStringList texts() const {
        QStringList out;
        for (int i = 0; i < rows().count(); ++i)
            out << rows().item(i)->text();
        return out;
    }
    int selectedRow() const {
        const auto chosen = rows().selectedItems();
        return chosen.isEmpty() ? -1 : rows().row(chosen.front());
    }
    void click(int row) {
        QTest::mouseClick(rows().viewport(), Qt::LeftButton, {}, rowCentre(row));
    }
    void drag(QPoint from, QPoint to) {
        QWidget* port = rows().viewport();
        QTest::mousePress(port, Qt::LeftButton, {}, from);
        // The cursor moves in two steps, so the view gets motion events between the press and the
        // release.
        QTest::mouseMove(port, (from + to) / 2);
        QTest::mouseMove(port, to);
        QTest::mouseRelease(port, Qt::LeftButton, {}, to);
    }

    QWidget window;
    KeyRecorder keys;
    CountingPanelNotifier counts;
    std::unique_ptr<LayerListDialog> panel;
};

// The rows are the background, the three layers and the blank row of 30 characters. With the
// list's selection at index 0, the background, no row is selected.
TEST_F(LayerPanel, ThreeLayersGiveFiveRows) {
    EXPECT_EQ(texts(), (QStringList{"Background", "a", "b", "c", LayerListDialog::blankRowText()}));
    EXPECT_EQ(QString(LayerListDialog::blankRowText()).size(), 30);
    EXPECT_EQ(selectedRow(), -1);
}

// Row numbers equal list indexes. Selecting index 0 shows as no selected row.
TEST_F(LayerPanel, ARowSelectsItsLayerAndTheListsSelectionShowsInTheRows) {
    click(2);
    EXPECT_EQ(list.getSelectedIndex(), 2);
    EXPECT_EQ(list.getSelected()->getName(), "b");
    EXPECT_GE(counts.selections, 1);

    list.selectAt(3);
    panel->syncSelection();
    EXPECT_EQ(selectedRow(), 3);
    list.selectAt(0);
    panel->syncSelection();
    EXPECT_EQ(selectedRow(), -1);
}

// Clicking the background row (0) or the blank row (4) clears both the rows' selection and the
// list's selection.
TEST_F(LayerPanel, NeitherTheBackgroundNorTheBlankRowStaysSelected) {
    for (int row : {0, 4}) {
        list.selectAt(2);
        panel->syncSelection();
        click(row);
        EXPECT_EQ(selectedRow(), -1) << row;
        EXPECT_EQ(list.getSelectedIndex(), -1) << row;
        EXPECT_EQ(list.getSelected(), nullptr) << row;
    }
}

// A point three row heights below the blank row's centre is first checked to lie outside every
// row, and a click there clears the selection.
TEST_F(LayerPanel, ClickingBelowTheRowsClearsTheSelection) {
    click(1);
    ASSERT_EQ(list.getSelectedIndex(), 1);
    const QPoint below =
        rowCentre(4) + QPoint(0, 3 * rows().visualItemRect(rows().item(4)).height());
    ASSERT_FALSE(rows().indexAt(below).isValid());
    QTest::mouseClick(rows().viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(list.getSelectedIndex(), -1);
    EXPECT_EQ(selectedRow(), -1);
}

// For no selection and for indexes 2 and 3, both refresh modes keep the list's and the rows'
// selection and send no selection notice. This holds even with the view focused and no current
// row.
TEST_F(LayerPanel, ARebuildNeverChangesTheSelection) {
    rows().setFocus();
    rows().setCurrentRow(-1);
    for (int selected : {-1, 2, 3}) {
        list.selectAt(selected < 0 ? 0 : selected);
        panel->syncSelection();
        counts = {};
        panel->refresh(false);
        QApplication::processEvents();
        panel->refresh(true);
        EXPECT_EQ(list.getSelectedIndex(), selected);
        EXPECT_EQ(selectedRow(), selected);
        EXPECT_EQ(counts.selections, 0);
    }
}

// (dragged row, row released on, order afterwards, whether the dragged layer
// is now placed by hand)
using DragCase = std::tuple<int, int, const char*, bool>;
class LayerPanelDrag : public LayerPanel, public ::testing::WithParamInterface<DragCase> {};

// A negative target drops 200 pixels below the blank row, outside the rows. Only a layer row, 1 to
// 3, has a manual-order flag. An order notice is expected only when the order was set by hand.
TEST_P(LayerPanelDrag, ReordersByHand) {
    const auto [from, to, expected, manual] = GetParam();
    Layer* dragged = list.getLayerAt(from);
    drag(rowCentre(from), to < 0 ? rowCentre(4) + QPoint(0, 200) : rowCentre(to));
    EXPECT_EQ(order(), expected);
    if (from >= 1 && from <= 3) {
        EXPECT_EQ(dragged->isManualOrder(), manual);
    }
    EXPECT_EQ(counts.orders, manual ? 1 : 0);
    EXPECT_EQ(texts().mid(1, 3).join(","), QString(expected));
}

// For example, dragging a (row 1) onto c (row 3) gives b,a,c, because the dragged layer lands just
// below the layer it is dropped on.
INSTANTIATE_TEST_SUITE_P(
    Rows, LayerPanelDrag,
    ::testing::Values(DragCase{2, 4, "a,c,b", true}, // onto the blank row: on top
                      DragCase{3, 1, "c,a,b", true}, // onto a layer: just below it
                      DragCase{3, 0, "c,a,b", true}, // onto "Background": at the bottom
                      DragCase{1, 3, "b,a,c", true}, DragCase{2, 2, "a,b,c", false}, // onto itself
                      DragCase{2, -1, "a,b,c", false},  // outside the rows
                      DragCase{0, 2, "a,b,c", false})); // "Background" stays

// From the rows, Delete, M and F5 reach the key target as presses only. Up moves the list's
// selection from 2 to 1 without reaching the target, and space is not passed on.
TEST_F(LayerPanel, KeysOtherThanArrowsAndSpaceReachTheKeyTarget) {
    click(2);
    keys.keys.clear();
    rows().setFocus();
    for (int key : {Qt::Key_Delete, Qt::Key_M, Qt::Key_F5})
        QTest::keyClick(&rows(), static_cast<Qt::Key>(key));
    EXPECT_EQ(list.getSelectedIndex(), 2);
    QTest::keyClick(&rows(), Qt::Key_Up);
    EXPECT_EQ(list.getSelectedIndex(), 1);
    QTest::keyClick(&rows(), Qt::Key_Space);
    const std::vector<std::pair<QEvent::Type, int>> expected = {{QEvent::KeyPress, Qt::Key_Delete},
                                                                {QEvent::KeyPress, Qt::Key_M},
                                                                {QEvent::KeyPress, Qt::Key_F5}};
    EXPECT_EQ(keys.keys, expected);
    // The arrow moved the list's selection instead.
    EXPECT_EQ(list.getSelectedIndex(), 1);

    keys.keys.clear();
    // From the strip, space and arrows reach the key target too, releases included, and space does
    // not toggle the panel.
    QTest::keyClick(panel->strip(), Qt::Key_Space);
    QTest::keyClick(panel->strip(), Qt::Key_Left);
    const std::vector<std::pair<QEvent::Type, int>> fromStrip = {
        {QEvent::KeyPress, Qt::Key_Space},
        {QEvent::KeyRelease, Qt::Key_Space},
        {QEvent::KeyPress, Qt::Key_Left},
        {QEvent::KeyRelease, Qt::Key_Left}};
    EXPECT_EQ(keys.keys, fromStrip);
    EXPECT_TRUE(panel->isExpanded()); // the strip's own click is the mouse's
}

// Expanded, the panel is the list, the strip and one pixel wide. Collapsed, only the strip shows,
// at x 0, and expanding puts it back just right of the list. layout() makes the panel follow the
// window's new height.
TEST_F(LayerPanel, TheStripCollapsesAndExpandsThePanel) {
    ASSERT_TRUE(panel->isExpanded());
    EXPECT_EQ(panel->widget()->width(),
              LayerListDialog::kListWidth + LayerListDialog::kStripWidth + 1);
    EXPECT_EQ(panel->widget()->height(), window.height());
    QTest::mouseClick(panel->strip(), Qt::LeftButton);
    EXPECT_FALSE(panel->isExpanded());
    EXPECT_FALSE(rows().isVisible());
    EXPECT_EQ(panel->widget()->width(), panel->getStripWidth());
    EXPECT_EQ(panel->strip()->x(), 0);
    QTest::mouseClick(panel->strip(), Qt::LeftButton);
    EXPECT_TRUE(rows().isVisible());
    EXPECT_EQ(panel->strip()->x(), LayerListDialog::kListWidth + 1);

    window.resize(500, 420);
    panel->layout();
    EXPECT_EQ(panel->widget()->height(), 420);
    EXPECT_EQ(panel->strip()->height(), 420);
}

// Without the fixture's toggle, the panel starts collapsed at the strip width, here with the
// window as key target and a null notifier.
TEST(LayerPanelStart, StartsCollapsed) {
    app();
    LayerList list;
    QWidget window;
    window.resize(300, 200);
    LayerListDialog panel(list, &window, &window, nullptr);
    EXPECT_FALSE(panel.isExpanded());
    EXPECT_EQ(panel.getStripWidth(), LayerListDialog::kStripWidth);
    EXPECT_EQ(panel.widget()->width(), LayerListDialog::kStripWidth);
}

} // namespace
