/*
 * Google Test checks for ChildWindow, which creates a Qt widget inside a parent through
 * registerClass and create. The fixture sets up the shared QApplication before each test builds
 * widgets. The tests check four things: without a widget every call is a no-op and the getters
 * report zeros; create fills the parent with a fixed name, title and colour; position and size
 * change separately; and the widget is deleted with the wrapper, while a parent deleted first
 * leaves window() null.
 */
#include "ChildWindow.h"

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

// Qt needs one QApplication before any QWidget exists; argc and argv are static because
// QApplication requires them to outlive it.
QApplication& app() {
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    // Never destroyed: input devices Qt makes as its children crash when it
    // is destroyed from an exit handler.
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// A panel whose widget could not be made.
class FailedWindow : public ChildWindow {
public:
    using ChildWindow::ChildWindow;

protected:
    // Returning null makes create() fail, which gives the first test its widget-less object.
    std::unique_ptr<QWidget> registerClass() override { return nullptr; }
};

class ChildWindowTest : public testing::Test {
protected:
    ChildWindowTest() { app(); }
};

TEST_F(ChildWindowTest, WithoutAWidgetEverythingIsZeroAndHarmless) {
    QWidget parent;
    FailedWindow child(&parent);
    EXPECT_FALSE(child.create());
    // Sevens are sentinels, so the getters must write 0 rather than leave them untouched.
    int w = 7, h = 7, x = 7, y = 7;
    child.getSize(w, h);
    child.getPosition(x, y);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    child.show();
    child.setPosition(5, 5);
    child.setSize(10, 10);
    child.update();
    child.hide();
    child.sysColorChanged();
    EXPECT_EQ(child.window(), nullptr);
}

TEST_F(ChildWindowTest, CreateFillsTheParentWithTheClassColour) {
    QWidget parent;
    parent.resize(320, 200);
    ChildWindow child(&parent);
    ASSERT_TRUE(child.create());
    ASSERT_NE(child.window(), nullptr);
    EXPECT_EQ(child.window()->parentWidget(), &parent);
    EXPECT_EQ(child.window()->geometry(), QRect(0, 0, 320, 200));
    EXPECT_EQ(child.window()->objectName(), "CHILDWINDOW");
    EXPECT_EQ(child.window()->windowTitle(), "Child Window");
    EXPECT_EQ(child.window()->palette().color(QPalette::Window), QColor(0, 34, 102));
}

TEST_F(ChildWindowTest, PositionAndSizeChangeIndependently) {
    QWidget parent;
    parent.resize(400, 300);
    ChildWindow child(&parent);
    ASSERT_TRUE(child.create());
    child.setSize(100, 50);
    child.setPosition(30, 40);
    int w = 0, h = 0;
    child.getSize(w, h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    // Resizing after moving must keep the position at (30, 40).
    child.setSize(120, 60);
    EXPECT_EQ(child.window()->pos(), QPoint(30, 40));
    int x = 3, y = 4;
    child.clientToScreen(x, y);
    int px = 0, py = 0;
    child.getPosition(px, py);
    // Client point (3, 4) minus its offset must equal getPosition, so both use the same screen
    // origin.
    EXPECT_EQ(x - 3, px);
    EXPECT_EQ(y - 4, py);
}

TEST_F(ChildWindowTest, TheObjectDeletesItsWidgetAndSurvivesTheParentGoingFirst) {
    auto parent = std::make_unique<QWidget>();
    {
        ChildWindow child(parent.get());
        ASSERT_TRUE(child.create());
        EXPECT_EQ(parent->findChildren<QWidget*>().size(), 1);
    }
    // Destroying the wrapper removes its widget from the parent's children.
    EXPECT_TRUE(parent->findChildren<QWidget*>().isEmpty());
    ChildWindow orphan(parent.get());
    ASSERT_TRUE(orphan.create());
    // Deleting the parent first must leave window() null rather than dangling.
    parent.reset();
    EXPECT_EQ(orphan.window(), nullptr);
}

} // namespace
