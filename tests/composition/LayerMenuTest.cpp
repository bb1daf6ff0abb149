/*
 * Checks the menu that picks among overlapping layers under a point: hits are listed topmost
 * first, the selected layer leads as the default, and choosing an entry selects it.
 */
#include "LayerListFixture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// ---- choosing among overlapping layers ----

class LayerListMenu : public LayerListTest {
protected:
    // Creates the application only if none exists. argc and argv are static because QApplication
    // keeps references to them for its lifetime.
    static void SetUpTestSuite() {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "test";
            static char* argv[] = {name, nullptr};
            // Never destroyed: see the other GUI tests.
            static QApplication* app = new QApplication(argc, argv);
            (void)app;
        }
    }
};

TEST_F(LayerListMenu, ListsHitsTopmostFirstWithTheSelectedOneAsDefault) {
    add("low", 100, 100);
    add("mid", 102, 102);
    add("top", 104, 104);
    add("far", 300, 250);
    list.selectAt(2); // "mid"
    QStringList texts;
    bool separatorAfterDefault = false;
    // The callback replaces showing the menu: it records each entry, with | standing for a
    // separator, and returns the action to treat as chosen.
    const bool any = list.chooseLayerAt(100, 96, nullptr, [&](QMenu& menu, const QPoint&) {
        const auto actions = menu.actions();
        for (QAction* a : actions)
            texts << (a->isSeparator() ? QString("|") : a->text());
        separatorAfterDefault = menu.defaultAction() == actions[0] && actions[1]->isSeparator();
        return actions[3]; // "low": the third layer collected, id 3
    });
    EXPECT_TRUE(any);
    // low, mid and top all cover (100, 96) and far does not. mid, the selected layer, comes first,
    // then a separator, then the others from the top down.
    EXPECT_EQ(texts.join(","), "mid,|,top,low");
    EXPECT_TRUE(separatorAfterDefault);
    EXPECT_EQ(list.getSelected()->getName(), "low");
    // Four adds plus the choice from the menu make five refreshes. A point that hits no layer
    // makes chooseLayerAt return false.
    EXPECT_EQ(notifier.refreshes, 5);
    EXPECT_FALSE(list.chooseLayerAt(5, 5, nullptr, [](QMenu&, const QPoint&) { return nullptr; }));
}

} // namespace
