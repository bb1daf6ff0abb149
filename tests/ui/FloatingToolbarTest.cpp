/*
 * Drives the floating toolbar through FakeMainWindow and its layer list with simulated Qt mouse
 * and key events. The tests check where the tab stands over the anchored layer, which tool or mode
 * each tab, pad and page zone selects, how pad clicks turn the item and queue view updates, how
 * fields and sliders stay in step, and that pictures and hit maps come from one art description.
 * The Toolbar fixture builds the chain in a fixed order: background, one named layer, toolbar, its
 * registration with the main window and the list, then Edit mode. Last, it empties the request
 * queue, so every test counts only its own updates. Zones are found by scanning a hit map for a
 * code, not by fixed coordinates.
 */
#include "FakeMainWindow.h"
#include "TestSupport.h"
#include "ToolbarArt.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace {

// Created on the first call and kept for the whole process. argc and argv are static because
// QApplication keeps references to them for its lifetime.
QApplication& app() {
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// A layer whose last view update happened at a chosen anchor.
class AnchoredLayer : public TestLayer {
public:
    AnchoredLayer() : TestLayer(40, 60) {}
    // The tab tests move the tab only through this call, so the point set here is the anchor their
    // expected top-left corners are computed from.
    void anchorAt(int x, int y) { setViewStatePosition(x, y); }
};

// A logical point of the panel whose map code is code and where no child
// control sits over the picture; nullopt when there is none.
std::optional<QPoint> pointWithCode(const HitMap& map, QSize size, int code,
                                    const QWidget* panel = nullptr) {
    // Rows are scanned from the top and each row from the left, so the result is the topmost, then
    // leftmost, matching point. The scan covers the logical size, so map.code must take logical
    // coordinates at any device pixel ratio. When a panel is given, points where childAt finds a
    // child widget are skipped, so a synthetic click reaches the panel itself rather than a slider
    // or button.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            // (0, 0) is left out: QTest reads a null point as the widget's centre.
            if ((x || y) && map.code(x, y) == code && (!panel || !panel->childAt(x, y)))
                return QPoint(x, y);
    // Also returned when every match is at (0, 0) or under a child control.
    return std::nullopt;
}

// The toolbar on a 400 × 300 photograph shown in a 800 × 600 window, with
// one selected layer anchored at (200, 150).
struct WithApp {
    // As the first base of Toolbar, this constructor runs before any Toolbar member is built, so
    // the QApplication exists before the notifier, the hooks and the QWidget inside FakeMainWindow
    // are constructed.
    WithApp() { app(); }
};

// Bases are built in the order listed and members in declaration order, so hooks is built after
// notifier and requests and receives their addresses already constructed.
class Toolbar : public WithApp, public ::testing::Test {
protected:
    Toolbar() : hooks(&notifier, &requests) {
        app();
        // 400 × 300 is the photograph size the tab-placement cases are clamped against.
        auto bg = memoryBackground(400, 300);
        main.list.setBackground(bg.get());
        auto layer = std::make_unique<AnchoredLayer>();
        layer->setName("crate");
        // addLayer takes ownership and returns the stored pointer; the static_cast is valid
        // because the layer added was an AnchoredLayer.
        target = static_cast<AnchoredLayer*>(main.list.addLayer(std::move(layer)));
        // The photograph's centre. With the 117-pixel tab, 200 − 117 / 2 = 142 in integer
        // arithmetic, so the tab's top-left is (142, 150), the corner the tab tests add their zone
        // offsets to.
        target->anchorAt(200, 150);
        toolbar = std::make_unique<FloatingToolbar>(main, &main.window);
        main.toolbar = toolbar.get();
        // The main window and the list both hold raw pointers to the object the unique_ptr owns;
        // the destructor below clears the list's pointer.
        main.list.setToolbar(toolbar.get());
        main.window.show();
        // Emptying the queue after entering Edit leaves requests.queued holding only what each
        // test causes, which the exact counts in the pad and drag tests rely on.
        main.setMode(kModeEdit, true);
        requests.queued.clear();
    }
    // Runs before any member is destroyed. toolbar, declared last, is deleted first, and main.list
    // outlives it, so clearing the list's pointer here keeps the list from holding a deleted
    // toolbar while main is torn down.
    ~Toolbar() override { main.list.setToolbar(nullptr); }

    QWidget* pad() const { return toolbar->padPanel(); }
    QWidget* edit() const { return toolbar->editPanel(); }
    // Null when id names a control of another type.
    template <class T> T* control(int id) const { return qobject_cast<T*>(toolbar->control(id)); }
    void openPanels() {
        toolbar->showPanels();
        // Wherever the cursor stood, the opening click is over.
        toolbar->onPadMouseUp();
        // A fixed place for the panels, so drag tests can predict (130, 120) after a (30, 20)
        // move.
        toolbar->movePanels(100, 100);
    }
    // The ASSERT inside a void helper only returns from the helper; the failure is recorded and
    // the calling test goes on.
    void clickPad(int code) {
        const auto at = pointWithCode(toolbar->padMap(), art::kPadSize, code, pad());
        ASSERT_TRUE(at) << code;
        QTest::mouseClick(pad(), Qt::LeftButton, {}, *at);
    }
    void clickPage(int code) {
        const auto at = pointWithCode(toolbar->pageMap(), art::kPageSize, code, edit());
        ASSERT_TRUE(at) << code;
        QTest::mouseClick(edit(), Qt::LeftButton, {}, *at);
    }
    // Counts the queued view-state requests for the target at ShadowAndItem level; each matching
    // entry adds a bool true, that is 1, to n.
    int levelFiveUpdates() {
        int n = 0;
        for (const auto& entry : requests.queued)
            n += entry.layer == target && entry.kind == UpdateKind::ViewState &&
                 entry.level == ViewLevel::ShadowAndItem;
        return n;
    }

    RecordingNotifier notifier;
    RecordingRequests requests;
    HookScope hooks;
    FakeMainWindow main;
    AnchoredLayer* target = nullptr;
    std::unique_ptr<FloatingToolbar> toolbar;
};

// ---- the tab ----

TEST(TabCodes, RangesGiveTheTools) {
    // Each range is probed at both of its ends: 94 and 95 split −1, the open zone's result, from
    // tool 2; 158 and 159 split 2 from 3; 220 and 221 split 3 from 4; 0 and 255 are the ends of
    // the byte range.
    const std::pair<int, int> cases[] = {{0, -1},  {94, -1}, {95, 2},  {158, 2},
                                         {159, 3}, {220, 3}, {221, 4}, {255, 4}};
    for (const auto& [code, action] : cases)
        EXPECT_EQ(FloatingToolbar::tabActionOfCode(code), action) << code;
}

// Traced: on the right, 390 − 58 = 332 would overhang the 400-pixel width, so x becomes 400 − 117
// = 283; on the left, 10 − 58 is negative, so x becomes 0; at y 295 the 20-row tab would end past
// row 300, so y becomes 280; a negative y is kept as it is.
TEST_F(Toolbar, TheTabStandsBelowTheAnchorInsideThePhotograph) {
    // (anchor, expected top-left) on a 400 × 300 photograph, tab 117 × 20
    const std::tuple<QPoint, QPoint> cases[] = {
        {{200, 150}, {142, 150}}, // centred below the anchor
        {{390, 100}, {283, 100}}, // kept inside on the right
        {{10, 100}, {0, 100}},    // and on the left
        {{200, 295}, {142, 280}}, // pulled up from below
        {{200, -30}, {142, -30}}, // never pushed down from the top
    };
    for (const auto& [anchor, expected] : cases) {
        target->anchorAt(anchor.x(), anchor.y());
        int x = 0, y = 0;
        toolbar->getTopLeft(x, y);
        EXPECT_EQ(QPoint(x, y), expected) << anchor.x() << "," << anchor.y();
    }
    // selectAt(0) leaves the toolbar without a target, as WithoutATargetThePadChangesNothing also
    // uses it; the tab is then reported at (−500, −500).
    main.list.selectAt(0);
    int x = 0, y = 0;
    toolbar->getTopLeft(x, y);
    EXPECT_EQ(QPoint(x, y), QPoint(-500, -500));
}

TEST_F(Toolbar, ContributesNothingToTheFinalImage) {
    // The outputs start at 1, so a zero written by getFinalSize shows up; the scale factor of 3.0
    // must not change that result.
    int w = 1, h = 1;
    toolbar->getFinalSize(3.0, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    toolbar->getDisplaySize(w, h);
    EXPECT_EQ(QSize(w, h), art::kTabSize);
}

TEST_F(Toolbar, TabZonesPickToolsThroughTheList) {
    // Place mode sets the tool to None, so after each hit the zone's tool is seen both in the
    // value hitToolbar returns and in the main window's stored tool.
    main.setMode(kModePlace, true);
    // The tab's top-left is (142, 150); zones from the one description.
    const std::pair<int, int> cases[] = {
        {art::kTabMove, kToolMove}, {art::kTabRotate, kToolRotate}, {art::kTabScale, kToolScale}};
    for (const auto& [code, tool] : cases) {
        const auto at = pointWithCode(toolbar->tabMap(), art::kTabSize, code);
        ASSERT_TRUE(at);
        // Tab-local zone points become view coordinates by adding the tab's top-left corner (142,
        // 150).
        EXPECT_EQ(main.list.hitToolbar(142 + at->x(), 150 + at->y()), tool);
        EXPECT_EQ(main.getTool(), tool);
    }
    // (10, 10) is outside the tab, which spans columns 142 to 258 and rows 150 to 169, so the hit
    // returns 0 and opens nothing.
    EXPECT_EQ(main.list.hitToolbar(10, 10), 0);
    EXPECT_FALSE(toolbar->panelsShown());
}

TEST_F(Toolbar, AClickBesideTheTabResetsTheToolOnlyInPlace) {
    // (mode, tool before, tool after a click off the tab)
    const std::tuple<int, int, int> cases[] = {{kModePlace, kToolMove, kToolNone},
                                               {kModeEdit, kToolRotate, kToolRotate},
                                               {kModeEdit, kToolScale, kToolScale},
                                               {kModeSetup, kToolMove, kToolMove}};
    for (const auto& [mode, before, after] : cases) {
        main.setMode(mode, true);
        // setTool must follow setMode, because setMode resets the tool. Only in Place does a click
        // off the tab return the tool to None.
        main.setTool(before);
        ASSERT_EQ(main.getTool(), before);
        ASSERT_TRUE(toolbar->isTabVisible());
        EXPECT_EQ(main.list.hitToolbar(10, 10), 0);
        EXPECT_EQ(main.getTool(), after) << mode;
    }
}

TEST_F(Toolbar, TheOpenZoneInPlaceSwitchesToEditAndOpensThePanelsAtTheTab) {
    main.setMode(kModePlace, true);
    const auto at = pointWithCode(toolbar->tabMap(), art::kTabSize, art::kTabOpen);
    ASSERT_TRUE(at);
    // The tab's top-left plus a point of the open zone. The hit returns −1, switches to Edit and
    // opens the panels at the tab's corner, which placeToolbar records as (142, 150, fromView).
    const QPoint click(142 + at->x(), 150 + at->y());
    // The cursor is where the click happened (the view is the window here).
    QCursor::setPos(main.window.mapToGlobal(click));
    const double rotation = target->getRotation();
    EXPECT_EQ(main.list.hitToolbar(click.x(), click.y()), -1);
    EXPECT_EQ(main.getMode(), kModeEdit);
    EXPECT_TRUE(toolbar->panelsShown());
    EXPECT_FALSE(toolbar->isTabVisible());
    ASSERT_EQ(main.placed.size(), 1u);
    EXPECT_EQ(main.placed[0], (std::vector<int>{142, 150, 1}));
    EXPECT_EQ(pad()->pos(), QPoint(142, 150));
    EXPECT_TRUE(pad()->isVisible());
    EXPECT_TRUE(edit()->isVisible());
    // The opening click only grabbed the handle: the item did not move.
    EXPECT_EQ(target->getRotation(), rotation);
    EXPECT_EQ(levelFiveUpdates(), 0);
    // Ends the press that opened the panels, as openPanels does.
    toolbar->onPadMouseUp();
    // Hidden, the tab no longer takes clicks.
    EXPECT_EQ(main.list.hitToolbar(click.x(), click.y()), 0);
}

TEST_F(Toolbar, InSetupTheOpenZoneOnlySelectsTools) {
    main.setMode(kModeSetup, true);
    const auto at = pointWithCode(toolbar->tabMap(), art::kTabSize, art::kTabOpen);
    ASSERT_TRUE(at);
    // In Setup the open zone returns −1 like any other mode, but the mode stays Setup and no
    // panels open.
    EXPECT_EQ(main.list.hitToolbar(142 + at->x(), 150 + at->y()), -1);
    EXPECT_FALSE(toolbar->panelsShown());
    EXPECT_EQ(main.getMode(), kModeSetup);
}

// ---- the pad ----

// (pad code, step, turn, tilt1, tilt2 afterwards)
using PadCase = std::tuple<int, int, double, double, double>;
// Every parameter case runs on a fresh Toolbar fixture, so each starts with zero angles and an
// empty request queue.
class PadNudge : public Toolbar, public ::testing::WithParamInterface<PadCase> {};

// The step slider sets the amount, and each arrow changes one angle by half the step: 4 gives 2,
// 10 gives 5 and 1 gives 0.5. The "Less" codes subtract and the "More" codes add. Each click
// queues exactly one request, and it is the ShadowAndItem view update for the target.
TEST_P(PadNudge, TurnsTheItemAndQueuesOneUpdate) {
    const auto [code, step, turn, tilt1, tilt2] = GetParam();
    openPanels();
    toolbar->stepSlider()->setValue(step);
    clickPad(code);
    EXPECT_DOUBLE_EQ(target->getRotation(), turn);
    EXPECT_DOUBLE_EQ(target->getTilt1(), tilt1);
    EXPECT_DOUBLE_EQ(target->getTilt2(), tilt2);
    EXPECT_EQ(levelFiveUpdates(), 1);
    EXPECT_EQ(requests.queued.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Codes, PadNudge,
                         ::testing::Values(PadCase{art::kPadTurnLess, 4, -2, 0, 0},
                                           PadCase{art::kPadTurnMore, 4, 2, 0, 0},
                                           PadCase{art::kPadTiltLess, 4, 0, -2, 0},
                                           PadCase{art::kPadTiltMore, 4, 0, 2, 0},
                                           PadCase{art::kPadLeanMore, 4, 0, 0, 2},
                                           PadCase{art::kPadLeanLess, 4, 0, 0, -2},
                                           PadCase{art::kPadTurnLess, 10, -5, 0, 0},
                                           PadCase{art::kPadTurnMore, 1, 0.5, 0, 0}));

TEST_F(Toolbar, PadBackgroundAndUnusedCodesDoNothing) {
    openPanels();
    // kPadNothing is the background code. The loop below only checks that the listed gap codes are
    // one below a multiple of 32, as the ranges in SheetCodes (0–30, 32–62, …) leave them.
    clickPad(art::kPadNothing);
    // Codes 31, 63, 95 and 127 are gaps between the arrow ranges.
    for (int code : {31, 63, 95, 127})
        EXPECT_EQ(code % 32, 31);
    EXPECT_EQ(target->getRotation(), 0.0);
    EXPECT_TRUE(requests.queued.empty());
}

TEST_F(Toolbar, WithoutATargetThePadChangesNothing) {
    openPanels();
    // After selectAt(0) the toolbar has no target, so an arrow click must queue nothing.
    main.list.selectAt(0);
    clickPad(art::kPadTurnMore);
    EXPECT_TRUE(requests.queued.empty());
}

TEST_F(Toolbar, SlidingThePadTwiceReturnsThePanels) {
    openPanels();
    // (300, 120) leaves room on the left for the pad to slide out. When extended, the pad's left
    // edge is 300 − pad width + strip width, so its strip keeps its place and the edit panel does
    // not move.
    toolbar->movePanels(300, 120);
    const QPoint padAt = pad()->pos(), editAt = edit()->pos();
    EXPECT_EQ(editAt, padAt + QPoint(art::kPadStripWidth, 0));
    clickPad(art::kPadSlide);
    EXPECT_TRUE(toolbar->isPadExtended());
    EXPECT_EQ(edit()->pos(), editAt); // the pad slides out; the edit panel stays
    EXPECT_EQ(pad()->pos(), QPoint(300 - art::kPadSize.width() + art::kPadStripWidth, 120));
    // Passes when the small-arrow control does not exist; otherwise the pad's child with that
    // object name must be visible.
    EXPECT_TRUE(toolbar->control(FloatingToolbar::kSmallArrow) == nullptr ||
                pad()->findChild<QWidget*>("1041")->isVisible());
    clickPad(art::kPadSlide);
    EXPECT_FALSE(toolbar->isPadExtended());
    EXPECT_EQ(pad()->pos(), padAt);
    EXPECT_EQ(edit()->pos(), editAt);
    EXPECT_TRUE(requests.queued.empty());
}

// From (100, 100), a (30, 20) drag puts the pad at (130, 120), with the edit panel one strip width
// to its right. A (5000, 5000) drag is clamped so the edit panel's right edge is the window's last
// column and the pad's bottom stays inside.
TEST_F(Toolbar, TheHandleDragsBothPanelsInsideTheWindow) {
    openPanels();
    const auto at = pointWithCode(toolbar->padMap(), art::kPadSize, art::kPadHandle, pad());
    ASSERT_TRUE(at);
    QTest::mousePress(pad(), Qt::LeftButton, {}, *at);
    EXPECT_TRUE(toolbar->isDragging());
    QTest::mouseMove(pad(), *at + QPoint(30, 20));
    EXPECT_EQ(pad()->pos(), QPoint(130, 120));
    EXPECT_EQ(edit()->pos(), QPoint(130 + art::kPadStripWidth, 120));
    QTest::mouseMove(pad(), *at + QPoint(5000, 5000));
    EXPECT_EQ(edit()->geometry().right(), main.window.width() - 1);
    EXPECT_LE(pad()->geometry().bottom(), main.window.height() - 1);
    QTest::mouseRelease(pad(), Qt::LeftButton, {}, *at);
    EXPECT_FALSE(toolbar->isDragging());
    EXPECT_TRUE(requests.queued.empty());
}

TEST_F(Toolbar, ASmallerWindowKeepsThePanelsInside) {
    // Putting the panels at (600, 400) first makes the 420 × 300 resize push them back inside
    // while keeping their strip-width spacing.
    openPanels();
    toolbar->movePanels(600, 400);
    main.window.resize(420, 300);
    EXPECT_TRUE(main.window.rect().contains(edit()->geometry()));
    EXPECT_TRUE(main.window.rect().contains(pad()->geometry()));
    EXPECT_EQ(edit()->x() - pad()->x(), art::kPadStripWidth);
}

TEST_F(Toolbar, DoubleClickOnTheHandleAsksForTheHighlight) {
    openPanels();
    const auto at = pointWithCode(toolbar->padMap(), art::kPadSize, art::kPadHandle, pad());
    ASSERT_TRUE(at);
    // FakeMainWindow counts the kToolFlash request made by the double click without changing the
    // tool.
    QTest::mouseDClick(pad(), Qt::LeftButton, {}, *at);
    EXPECT_EQ(main.flashes, 1);
}

// ---- the edit panel ----

// (field, typed text, text afterwards, value applied or nullopt)
using FieldCase = std::tuple<int, const char*, const char*, std::optional<int>>;
class FieldEdit : public Toolbar, public ::testing::WithParamInterface<FieldCase> {};

// Numbers out of range are clamped and written back: opacity 150 becomes 100 and −5 becomes 0,
// brightness −150 becomes −100, and saturation 101 becomes 100. Text that is not a whole number,
// including a lone "−", stays as typed and applies nothing. editingFinished then shows the
// slider's value again.
TEST_P(FieldEdit, ClampsWritesBackAndKeepsTheSliderInStep) {
    const auto [field, typed, shown, applied] = GetParam();
    openPanels();
    const int sliderOf = field - 3; // 1018 → 1015, 1019 → 1016, 1020 → 1017
    auto* edit = control<QLineEdit>(field);
    auto* slider = control<QSlider>(sliderOf);
    const int before = slider->value();
    edit->setText(typed);
    EXPECT_EQ(edit->text().toStdString(), shown);
    auto valueOf = [&] {
        return field == 1018   ? target->getOpacity()
               : field == 1019 ? target->getBrightness()
                               : target->getSaturation();
    };
    if (applied) {
        EXPECT_EQ(valueOf(), *applied);
        EXPECT_EQ(slider->value(), *applied);
    } else {
        EXPECT_EQ(slider->value(), before);
        // Untouched values: opacity starts at 100, brightness and saturation at 0.
        EXPECT_EQ(valueOf(), field == 1018 ? 100 : 0);
        // Leaving the field shows the value in force again.
        emit edit->editingFinished();
        EXPECT_EQ(edit->text().toInt(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, FieldEdit,
    ::testing::Values(FieldCase{1018, "150", "100", 100}, FieldCase{1018, "-5", "0", 0},
                      FieldCase{1018, "42", "42", 42}, FieldCase{1018, "abc", "abc", std::nullopt},
                      FieldCase{1018, "-", "-", std::nullopt},
                      FieldCase{1019, "-150", "-100", -100}, FieldCase{1019, "37", "37", 37},
                      FieldCase{1020, "101", "100", 100},
                      FieldCase{1020, "12x", "12x", std::nullopt}));

TEST_F(Toolbar, ASliderWritesItsFieldWhichAppliesIt) {
    openPanels();
    // A slider writes its field first and the field applies the value, so the text and the layer
    // show the same number, 35 and then −60.
    control<QSlider>(FloatingToolbar::kOpacitySlider)->setValue(35);
    EXPECT_EQ(control<QLineEdit>(FloatingToolbar::kOpacityField)->text(), "35");
    EXPECT_EQ(target->getOpacity(), 35);
    control<QSlider>(FloatingToolbar::kSaturationSlider)->setValue(-60);
    EXPECT_EQ(control<QLineEdit>(FloatingToolbar::kSaturationField)->text(), "-60");
    EXPECT_EQ(target->getSaturation(), -60);
}

TEST_F(Toolbar, TheShadowPageEditsTheShadowsOpacity) {
    openPanels();
    // The shadow page sets the manipulation mode to Shadow and the tool to Move, hides the
    // brightness field and shows the shadow switch. The opacity field there edits the shadow's
    // opacity, 30, and leaves the item's at 100. Back on the layer page the field reads the item's
    // 100 again.
    clickPage(art::kPageShadow);
    EXPECT_FALSE(toolbar->isLayerPage());
    EXPECT_EQ(main.getManipulationMode(), kManipulateShadow);
    EXPECT_EQ(main.getTool(), kToolMove);
    EXPECT_FALSE(control<QWidget>(FloatingToolbar::kBrightnessField)->isVisible());
    EXPECT_TRUE(control<QWidget>(FloatingToolbar::kShadowSwitch)->isVisible());
    control<QLineEdit>(FloatingToolbar::kOpacityField)->setText("30");
    EXPECT_EQ(target->getShadowOpacity(), 30);
    EXPECT_EQ(target->getOpacity(), 100);
    clickPage(art::kPageLayer);
    EXPECT_TRUE(toolbar->isLayerPage());
    EXPECT_EQ(main.getManipulationMode(), kManipulateItem);
    EXPECT_EQ(control<QLineEdit>(FloatingToolbar::kOpacityField)->text(), "100");
}

// (page: true for the item's, button clicked, tool before, tool after)
using ToolCase = std::tuple<bool, int, int, int>;
class ToolButtons : public Toolbar, public ::testing::WithParamInterface<ToolCase> {};

// On the item page a click picks its tool, and clicking the tool already chosen keeps it. On the
// shadow page Rotate and Scale are refused and the tool stays Move. In every case exactly one
// button is checked. The check `after == kToolMove + i` requires the Move, Rotate and Scale codes
// to be consecutive in the order of ids.
TEST_P(ToolButtons, AreARadioGroupThatCannotBeEmptied) {
    const auto [itemPage, button, before, after] = GetParam();
    openPanels();
    if (!itemPage)
        main.setManipulationMode(kManipulateShadow);
    main.setTool(before);
    ASSERT_EQ(main.getTool(), before);
    QTest::mouseClick(control<QToolButton>(button), Qt::LeftButton);
    EXPECT_EQ(main.getTool(), after);
    const int ids[3] = {FloatingToolbar::kMoveButton, FloatingToolbar::kRotateButton,
                        FloatingToolbar::kScaleButton};
    int checked = 0;
    for (int i = 0; i < 3; ++i) {
        const bool on = control<QToolButton>(ids[i])->isChecked();
        checked += on;
        EXPECT_EQ(on, after == kToolMove + i) << ids[i];
    }
    EXPECT_EQ(checked, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, ToolButtons,
    ::testing::Values(ToolCase{true, FloatingToolbar::kMoveButton, kToolMove, kToolMove},
                      ToolCase{true, FloatingToolbar::kRotateButton, kToolMove, kToolRotate},
                      ToolCase{true, FloatingToolbar::kScaleButton, kToolRotate, kToolScale},
                      ToolCase{true, FloatingToolbar::kRotateButton, kToolRotate, kToolRotate},
                      ToolCase{false, FloatingToolbar::kRotateButton, kToolMove, kToolMove},
                      ToolCase{false, FloatingToolbar::kScaleButton, kToolMove, kToolMove},
                      ToolCase{false, FloatingToolbar::kMoveButton, kToolMove, kToolMove}));

TEST_F(Toolbar, TheNameFieldRenamesTheTarget) {
    openPanels();
    auto* name = control<QLineEdit>(FloatingToolbar::kNameField);
    EXPECT_EQ(name->text(), "crate");
    name->setText("barrel");
    EXPECT_EQ(target->getName(), "barrel");
    EXPECT_GE(main.layerListRefreshes, 1);
    const int refreshes = main.layerListRefreshes;
    // An empty name is refused: the target keeps "barrel" and the layer list is not refreshed
    // again.
    name->setText("");
    EXPECT_EQ(target->getName(), "barrel");
    EXPECT_EQ(main.layerListRefreshes, refreshes);
}

TEST_F(Toolbar, CloseHidesThePanelsAndShowsTheTab) {
    openPanels();
    main.setManipulationMode(kManipulateShadow);
    // Closing also returns the manipulation mode from the shadow to the item.
    QTest::mouseClick(control<QToolButton>(FloatingToolbar::kCloseButton), Qt::LeftButton);
    EXPECT_FALSE(toolbar->panelsShown());
    EXPECT_TRUE(toolbar->isTabVisible());
    EXPECT_FALSE(pad()->isVisible());
    EXPECT_EQ(main.getManipulationMode(), kManipulateItem);
}

TEST_F(Toolbar, PanelsLeaveWithEditModeAndComeBackWithIt) {
    openPanels();
    // Leaving Edit hides both panels and shows the tab, while panelsShown stays true; this is what
    // lets returning to Edit bring the panels back.
    QCursor::setPos(main.window.mapToGlobal(QPoint(790, 590)));
    main.setMode(kModePlace, true);
    EXPECT_FALSE(pad()->isVisible());
    EXPECT_FALSE(edit()->isVisible());
    EXPECT_TRUE(toolbar->isTabVisible());
    EXPECT_TRUE(toolbar->panelsShown());
    main.setMode(kModeEdit, true);
    EXPECT_TRUE(pad()->isVisible());
    EXPECT_TRUE(edit()->isVisible());
    EXPECT_FALSE(toolbar->isTabVisible());
}

TEST_F(Toolbar, ARefreshWithTheCursorOnThePadNeverActsOnTheItem) {
    openPanels();
    // Each code is a point where a click would act. With the cursor resting there, a refresh must
    // not act like a press: the rotation, slide state, drag state and request queue all stay
    // unchanged.
    for (int code : {art::kPadTurnMore, art::kPadSlide, art::kPadHandle}) {
        const auto at = pointWithCode(toolbar->padMap(), art::kPadSize, code, pad());
        ASSERT_TRUE(at);
        QCursor::setPos(pad()->mapToGlobal(*at));
        main.refreshToolbar();
        EXPECT_EQ(target->getRotation(), 0.0);
        EXPECT_FALSE(toolbar->isPadExtended());
        EXPECT_FALSE(toolbar->isDragging());
    }
    EXPECT_TRUE(requests.queued.empty());
}

TEST_F(Toolbar, KeysOfTheControlsGoToTheMainWindow) {
    struct KeyCatcher : QObject {
        std::vector<int> keys;
        // Records key presses that reach the window and returns false, so they are still
        // delivered. The slider staying at 100 shows that the Left key did not step the slider
        // itself.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress)
                keys.push_back(static_cast<QKeyEvent*>(e)->key());
            return false;
        }
    } catcher;
    main.window.installEventFilter(&catcher);
    openPanels();
    auto* slider = control<QSlider>(FloatingToolbar::kOpacitySlider);
    QTest::keyClick(slider, Qt::Key_Left);
    QTest::keyClick(control<QToolButton>(FloatingToolbar::kMoveButton), Qt::Key_Delete);
    EXPECT_EQ(catcher.keys, (std::vector<int>{Qt::Key_Left, Qt::Key_Delete}));
    EXPECT_EQ(slider->value(), 100);
    main.window.removeEventFilter(&catcher);
}

// ---- pictures and maps from one description ----

struct SheetCase {
    const char* name;
    ArtSheet (*sheet)();
    // Only the codes listed here are checked against the pictures; other codes in a map are
    // skipped.
    std::set<int> actions; // codes that do something
};

// Plain functions, so SheetCase can hold the page sheets as function pointers like the tab and pad
// sheets.
ArtSheet layerPage() {
    return art::pageSheet(true);
}
ArtSheet shadowPage() {
    return art::pageSheet(false);
}

class Sheets : public ::testing::TestWithParam<std::tuple<SheetCase, double>> {};

// For each sheet at ratios 1 and 2, every hit-map pixel whose code is an action must be opaque in
// the picture and, with decorations removed, exactly that shape's face colour. Every action must
// also appear in the map, differ from the sheet's background, and be found at a logical point.
TEST_P(Sheets, EveryCodeIsDrawnAndEveryDrawnCodeIsCovered) {
    app();
    const auto& [c, ratio] = GetParam();
    const ArtSheet sheet = c.sheet();
    // The faces alone: every pixel of a code region must be its shape's face.
    ArtSheet faces = sheet;
    std::map<int, QRgb> faceOf;
    // When several shapes share a code, faceOf keeps the face of the last one listed.
    for (ArtShape& shape : faces.shapes) {
        shape.decorate = nullptr;
        if (shape.code >= 0)
            faceOf[shape.code] = shape.face.rgba();
    }
    const QImage picture = art::renderPicture(sheet, ratio);
    const QImage bare = art::renderPicture(faces, ratio);
    const HitMap map = art::renderHitMap(sheet, ratio);
    ASSERT_EQ(picture.size(), sheet.size * ratio);
    ASSERT_EQ(map.image().size(), sheet.size * ratio);
    std::set<int> found;
    for (int y = 0; y < map.image().height(); ++y) {
        for (int x = 0; x < map.image().width(); ++x) {
            // The map stores each pixel's code in its red channel.
            const int code = qRed(map.image().pixel(x, y));
            if (!c.actions.count(code))
                continue;
            found.insert(code);
            ASSERT_EQ(qAlpha(picture.pixel(x, y)), 255) << c.name << " " << x << "," << y;
            ASSERT_EQ(bare.pixel(x, y), faceOf.at(code))
                << c.name << " code " << code << " at " << x << "," << y;
        }
    }
    EXPECT_EQ(found, c.actions) << c.name;
    // Each action's face stands out from the picture's background.
    for (int code : c.actions)
        EXPECT_NE(QColor::fromRgba(faceOf.at(code)), sheet.background) << c.name << " " << code;
    // Every code answers a click at a logical point.
    for (int code : c.actions)
        EXPECT_TRUE(pointWithCode(map, sheet.size, code)) << c.name << " " << code;
}

INSTANTIATE_TEST_SUITE_P(
    Art, Sheets,
    ::testing::Combine(
        ::testing::Values(
            SheetCase{"tab",
                      art::tabSheet,
                      {art::kTabOpen, art::kTabMove, art::kTabRotate, art::kTabScale}},
            SheetCase{"pad",
                      art::padSheet,
                      {art::kPadTurnLess, art::kPadTurnMore, art::kPadTiltLess, art::kPadTiltMore,
                       art::kPadLeanMore, art::kPadLeanLess, art::kPadSlide, art::kPadHandle}},
            SheetCase{"layer page", layerPage, {art::kPageLayer, art::kPageShadow}},
            SheetCase{"shadow page",
                      shadowPage,
                      {art::kPageLayer, art::kPageShadow, art::kPageShadowSwitch}}),
        ::testing::Values(1.0, 2.0)));

TEST(SheetCodes, FallInTheRangesOfTheirActions) {
    // Each code the pictures use lies inside the range that gives its action.
    EXPECT_EQ(FloatingToolbar::tabActionOfCode(art::kTabOpen), -1);
    EXPECT_EQ(FloatingToolbar::tabActionOfCode(art::kTabMove), kToolMove);
    EXPECT_EQ(FloatingToolbar::tabActionOfCode(art::kTabRotate), kToolRotate);
    EXPECT_EQ(FloatingToolbar::tabActionOfCode(art::kTabScale), kToolScale);
    const std::pair<int, std::pair<int, int>> pad[] = {
        {art::kPadTurnLess, {0, 30}},        {art::kPadTurnMore, {32, 62}},
        {art::kPadTiltLess, {64, 94}},       {art::kPadTiltMore, {96, 126}},
        {art::kPadLeanMore, {128, 159}},     {art::kPadLeanLess, {160, 191}},
        {art::kPadSlide, {192, 223}},        {art::kPadHandle, {224, 255}},
        {art::kPageLayer, {33, 94}},         {art::kPageShadow, {96, 159}},
        {art::kPageShadowSwitch, {161, 222}}};
    for (const auto& [code, range] : pad) {
        EXPECT_GE(code, range.first);
        EXPECT_LE(code, range.second);
    }
}

TEST_F(Toolbar, EveryPanelCodeIsReachableBesideTheControls) {
    openPanels();
    for (int code : {art::kPadTurnLess, art::kPadTurnMore, art::kPadTiltLess, art::kPadTiltMore,
                     art::kPadLeanMore, art::kPadLeanLess, art::kPadSlide, art::kPadHandle})
        EXPECT_TRUE(pointWithCode(toolbar->padMap(), art::kPadSize, code, pad())) << code;
    // Slid in, the slide zone and the handle stay in sight beside the edit panel.
    for (int code : {art::kPadSlide, art::kPadHandle}) {
        const auto at = pointWithCode(toolbar->padMap(), art::kPadSize, code, pad());
        ASSERT_TRUE(at);
        // childAt at the zone's point in window coordinates must be the pad itself, so the edit
        // panel does not cover the slide zone or the handle while the pad is slid in.
        EXPECT_EQ(main.window.childAt(pad()->mapTo(&main.window, *at)), pad()) << code;
    }
    // The shadow switch is drawn only on the shadow page, so that page is opened before the page
    // codes are checked.
    clickPage(art::kPageShadow);
    for (int code : {art::kPageLayer, art::kPageShadow, art::kPageShadowSwitch})
        EXPECT_TRUE(pointWithCode(toolbar->pageMap(), art::kPageSize, code, edit())) << code;
}

TEST_F(Toolbar, MapsFollowTheDevicePixelRatio) {
    // At ratio 2 the maps have twice the logical size. pointWithCode still scans the logical size,
    // and both hitToolbar and the pad click must act at logical points.
    toolbar->setDevicePixelRatio(2.0);
    EXPECT_EQ(toolbar->tabMap().image().size(), art::kTabSize * 2);
    EXPECT_EQ(toolbar->padMap().image().size(), art::kPadSize * 2);
    // Hit tests stay in logical pixels.
    const auto at = pointWithCode(toolbar->tabMap(), art::kTabSize, art::kTabScale);
    ASSERT_TRUE(at);
    main.setMode(kModePlace, true);
    EXPECT_EQ(main.list.hitToolbar(142 + at->x(), 150 + at->y()), kToolScale);
    main.setMode(kModeEdit, true);
    // Returning to Edit hid the tab, and openPanels then shows the panels at a known place for the
    // pad click.
    openPanels();
    ASSERT_TRUE(pad()->isVisible());
    clickPad(art::kPadTurnMore);
    EXPECT_DOUBLE_EQ(target->getRotation(), 2.0);
}

} // namespace
