/*
 * Checks InteractionState's rules for which tool codes each mode accepts, both on the item and on
 * the shadow, through a table of cases. stateWith builds a state in a given mode and manipulation.
 * Each case then tries one tool and compares both the return value and the stored tool. Separate
 * tests cover the starting state, the switch to the shadow and the tab for each mode.
 */
#include "InteractionState.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: the state to build, the tool code tried, and whether setTool should store
// it.
struct ToolCase {
    int mode;
    int manipulation;
    int code;
    bool stored;
};

// Gives failing rows a readable name in gtest output; stored is left out because the failed
// expectation already shows it.
void PrintTo(const ToolCase& c, std::ostream* os) {
    *os << "mode " << c.mode << " manipulation " << c.manipulation << " code " << c.code;
}

class ToolRules : public testing::TestWithParam<ToolCase> {};

InteractionState stateWith(int mode, int manipulation) {
    InteractionState state;
    state.storeMode(mode);
    // The shadow mode needs the move tool first, which Place and Setup take.
    if (manipulation == kManipulateShadow) {
        // keep reads the mode back instead of reusing mode, since storeMode can refuse a value and
        // the state must return to the mode it actually holds.
        const int keep = state.mode();
        state.storeMode(kModeEdit);
        state.setManipulationMode(kManipulateShadow);
        state.storeMode(keep);
    }
    return state;
}

TEST_P(ToolRules, StoresOnlyWhatTheModeAllows) {
    const ToolCase& c = GetParam();
    InteractionState state = stateWith(c.mode, c.manipulation);
    ASSERT_EQ(state.manipulationMode(), c.manipulation);
    // before lets a refused code be shown to leave the current tool unchanged.
    const int before = state.tool();
    EXPECT_EQ(state.setTool(c.code), c.stored);
    EXPECT_EQ(state.tool(), c.stored ? c.code : before);
}

INSTANTIATE_TEST_SUITE_P(Modes, ToolRules,
                         testing::Values(
                             // Place: on the item, none and the transform tools.
                             ToolCase{kModePlace, kManipulateItem, kToolNone, true},
                             ToolCase{kModePlace, kManipulateItem, kToolMove, true},
                             ToolCase{kModePlace, kManipulateItem, kToolScale, true},
                             ToolCase{kModePlace, kManipulateShadow, kToolRotate, false},
                             ToolCase{kModePlace, kManipulateShadow, kToolMove, false},
                             // Edit: any tool on the item, only move on the shadow.
                             ToolCase{kModeEdit, kManipulateItem, kToolNone, true},
                             ToolCase{kModeEdit, kManipulateItem, kToolRotate, true},
                             ToolCase{kModeEdit, kManipulateShadow, kToolMove, true},
                             ToolCase{kModeEdit, kManipulateShadow, kToolScale, false},
                             // Setup: transform tools only; move only on the shadow.
                             ToolCase{kModeSetup, kManipulateItem, kToolNone, false},
                             ToolCase{kModeSetup, kManipulateItem, kToolRotate, true},
                             ToolCase{kModeSetup, kManipulateShadow, kToolMove, true},
                             ToolCase{kModeSetup, kManipulateShadow, kToolRotate, false},
                             // The flash is never stored, nor are unknown codes.
                             ToolCase{kModeEdit, kManipulateItem, kToolFlash, false},
                             ToolCase{kModeEdit, kManipulateItem, 0, false},
                             ToolCase{kModeEdit, kManipulateItem, 9, false}));

TEST(InteractionState, StartsInPlaceWithNoToolOnTheItem) {
    InteractionState state;
    EXPECT_EQ(state.mode(), kModePlace);
    EXPECT_EQ(state.tool(), kToolNone);
    EXPECT_EQ(state.manipulationMode(), kManipulateItem);
}

TEST(InteractionState, ShadowModeTakesTheMoveToolWhereAllowed) {
    InteractionState state;
    state.storeMode(kModeEdit);
    state.setTool(kToolScale);
    // Switching to the shadow replaces the scale tool with move.
    state.setManipulationMode(kManipulateShadow);
    EXPECT_EQ(state.tool(), kToolMove);
    EXPECT_EQ(state.manipulationMode(), kManipulateShadow);
    // 7 names no manipulation mode, so it is ignored; likewise storeMode(0) leaves Edit in place.
    state.setManipulationMode(7);
    EXPECT_EQ(state.manipulationMode(), kManipulateShadow);
    state.storeMode(0);
    EXPECT_EQ(state.mode(), kModeEdit);
}

TEST(InteractionState, TabsFollowModes) {
    EXPECT_EQ(tabOfMode(kModePlace), kTabPlace);
    EXPECT_EQ(tabOfMode(kModeEdit), kTabEdit);
    EXPECT_EQ(tabOfMode(kModeSetup), kTabSetup);
}

} // namespace
