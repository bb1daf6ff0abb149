/*
 * Tests the layer list through the shared fixture. The areas covered are insertion by depth and
 * moves by hand, default names, the difference between places and offsets, selection by hit
 * distance, render requests and mass-edit marking. Compositing to a receiver or a file, export to
 * a host packet, and drawing with and without the list's lock are also covered. The record tests
 * write the list as text, read it into a second list and check the result. Damaged inputs must
 * make the read fail and leave the composition exactly as it was.
 */
#include "HostPackets.h"
#include "LayerListFixture.h"
#include "TestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Layers are ordered by their y anchor, so a smaller y sits lower in the stack. A layer whose y
// equals an existing one's goes just above it, which is why y200b follows y200. Each add selects
// the new layer and costs one refresh and one repaint, so four adds give four of each.
TEST_F(LayerListTest, InsertsByDepthWithEqualDepthsAbove) {
    add("y300", 10, 300);
    add("y100", 10, 100);
    add("y200", 10, 200);
    EXPECT_EQ(order(), "y100,y200,y300");
    add("y200b", 10, 200);
    EXPECT_EQ(order(), "y100,y200,y200b,y300");
    EXPECT_EQ(list.getSelectedIndex(), 3) << "the new layer is selected";
    EXPECT_EQ(notifier.refreshes, 4);
    EXPECT_EQ(notifier.repaints, 4);
}

// Moving C to place 1 by hand marks it manual, and a later insert by depth passes it by: D at y
// 150 goes between A at 100 and B at 200 while C stays at the bottom. Restacking C clears the mark
// and puts C back by its y of 300, at the top.
TEST_F(LayerListTest, ManualLayerKeepsItsPlaceUntilRestacked) {
    add("A", 0, 100);
    add("B", 0, 200);
    add("C", 0, 300);
    list.moveLayer(3, 1); // C below A, by hand
    EXPECT_EQ(order(), "C,A,B");
    EXPECT_TRUE(list.getLayerAt(1)->isManualOrder());
    add("D", 0, 150);
    EXPECT_EQ(order(), "C,A,D,B");
    list.restack(list.getLayerAt(1));
    EXPECT_EQ(order(), "A,D,B,C");
    EXPECT_FALSE(list.getLayerAt(4)->isManualOrder());
}

// from and to are places counted from 1, and expected is the order() string after the move.
struct MoveCase {
    int from, to;
    const char* expected;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.from << " to " << c.to;
}

class LayerListMove : public LayerListTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(LayerListMove, PutsTheLayerJustBelowTheOneAtTheTarget) {
    add("A", 0, 100);
    add("B", 0, 200);
    add("C", 0, 300);
    list.moveLayer(GetParam().from, GetParam().to);
    EXPECT_EQ(order(), GetParam().expected);
}

// Moving from 1 to 3 takes A out and puts it just below C, giving B,A,C; moving from 2 to 3 puts B
// below C, where it already was. A target of 0 acts like 1 and a target of 9 puts the layer at the
// top. A source of 0 or 4 leaves the order unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, LayerListMove,
                         ::testing::Values(MoveCase{1, 3, "B,A,C"}, MoveCase{1, 9, "B,C,A"},
                                           MoveCase{3, 1, "C,A,B"}, MoveCase{3, 0, "C,A,B"},
                                           MoveCase{2, 2, "A,B,C"}, MoveCase{0, 2, "A,B,C"},
                                           MoveCase{4, 1, "A,B,C"}, MoveCase{2, 3, "A,B,C"}));

// Default names are three digits. After 999 comes 000 and then 001, and clearLayers resets the
// counter so the next name is 001 again.
TEST_F(LayerListTest, DefaultNamesWrapAfter999) {
    EXPECT_EQ(list.nextDefaultName(), "001");
    EXPECT_EQ(list.nextDefaultName(), "002");
    for (int i = 3; i < 10; ++i)
        list.nextDefaultName();
    EXPECT_EQ(list.nextDefaultName(), "010");
    for (int i = 11; i < 100; ++i)
        list.nextDefaultName();
    EXPECT_EQ(list.nextDefaultName(), "100");
    for (int i = 101; i < 999; ++i)
        list.nextDefaultName();
    EXPECT_EQ(list.nextDefaultName(), "999");
    EXPECT_EQ(list.nextDefaultName(), "000");
    EXPECT_EQ(list.nextDefaultName(), "001");
    list.clearLayers();
    EXPECT_EQ(list.nextDefaultName(), "001");
}

// getNameAt and getLayerAt count places: 0 is the background and getCount() is the top layer, and
// one past the top gives nullopt or nullptr. removeAt counts offsets among the layers only,
// starting at 0, so removeAt(0) takes A at place 1. Removing the selected layer leaves nothing
// selected. Offset -1, and offset 1 once only B remains, both give nullptr.
TEST_F(LayerListTest, PlacesAndOffsetsCountDifferently) {
    add("A", 0, 100);
    add("B", 0, 200);
    EXPECT_EQ(list.getNameAt(0), "Background");
    EXPECT_EQ(list.getNameAt(3), std::nullopt);
    EXPECT_EQ(list.getLayerAt(0), list.getBackground());
    EXPECT_EQ(list.getLayerAt(3), nullptr);
    list.selectAt(1);
    auto removed = list.removeAt(0);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->getName(), "A");
    EXPECT_EQ(list.getSelected(), nullptr);
    EXPECT_EQ(list.removeAt(-1), nullptr);
    EXPECT_EQ(list.removeAt(1), nullptr);
    EXPECT_EQ(order(), "B");
}

TEST(LayerListEmpty, NamesTheBackgroundAndHasAnEmptyView) {
    LayerList list;
    EXPECT_EQ(list.getNameAt(0), "Background");
    // w and h start at 1, so reading 0 afterwards shows that getViewSize wrote them.
    int w = 1, h = 1;
    list.getViewSize(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_DOUBLE_EQ(list.getBackgroundScale(), 1.0);
}

// selectAtPoint picks the layer with the smallest hit distance. (91, 91) lies inside A only. A
// point inside neither layer clears the selection, and the selected index becomes -1.
TEST_F(LayerListTest, SelectsTheNearestHitAndClearsOnEmptySpace) {
    add("A", 100, 100);         // covers 90..110 × 90..100
    add("B", 105, 105);         // covers 95..115 × 95..105
    list.selectAtPoint(96, 96); // A: trunc(√(36+36)) = 8; B: 1
    EXPECT_EQ(list.getSelected()->getName(), "B");
    list.selectAtPoint(91, 91);
    EXPECT_EQ(list.getSelected()->getName(), "A");
    list.selectAtPoint(300, 10);
    EXPECT_EQ(list.getSelected(), nullptr);
    EXPECT_EQ(list.getSelectedIndex(), -1);
}

// The queue is cleared of what the adds put in, so only requestRender's own entries are counted:
// one view-state update per layer, bottom layer first, each carrying the level that was passed.
TEST_F(LayerListTest, RequestRenderQueuesEveryLayer) {
    Layer* a = add("A", 0, 100);
    Layer* b = add("B", 0, 200);
    requests.queued.clear();
    list.requestRender(ViewLevel::ShadowOnly);
    ASSERT_EQ(requests.queued.size(), 2u);
    EXPECT_EQ(requests.queued[0].layer, a);
    EXPECT_EQ(requests.queued[1].layer, b);
    EXPECT_EQ(requests.queued[1].kind, UpdateKind::ViewState);
    EXPECT_EQ(requests.queued[1].level, ViewLevel::ShadowOnly);
}

// Keeps the session it is handed and drops it on leave, so the test can see what markForMassEdit
// passed to a layer that takes part.
class MassEditLayer : public TestLayer, public MassEditTarget {
public:
    void enterMassEdit(MassEditSession& s) override { session = &s; }
    void leaveMassEdit() override { session = nullptr; }
    MassEditSession* session = nullptr;
};

// Marking with a session enters the target layer into it; marking with nullptr makes it leave. The
// plain layer is there to show a layer that is not a target does not get in the way.
TEST_F(LayerListTest, MarksLayersThatTakePartInAMassEdit) {
    auto layer = std::make_unique<MassEditLayer>();
    MassEditLayer* raw = layer.get();
    list.addLayer(std::move(layer));
    add("plain", 0, 0);
    MassEditSession session;
    list.markForMassEdit(&session);
    EXPECT_EQ(raw->session, &session);
    list.markForMassEdit(nullptr);
    EXPECT_EQ(raw->session, nullptr);
}

// Counts progress steps and keeps a copy of the result.
class RecordingReceiver : public CompositeReceiver {
public:
    void postProgress() override { ++steps; }
    // The copy keeps the pixels available for checks after renderComposite returns.
    void showResult(const RawImage& image) override {
        result = image;
        ++results;
    }
    int steps = 0;
    int results = 0;
    RawImage result;
};

// Without a background there is nothing to composite, so renderComposite returns false before any
// progress step or result, even with a file path given.
TEST(LayerListComposite, WithoutBackgroundPostsAndSavesNothing) {
    LayerList list;
    RecordingReceiver receiver;
    const std::string file = "/tmp/never-written.png";
    EXPECT_FALSE(list.renderComposite(&file, kFormatPng, &receiver));
    EXPECT_EQ(receiver.steps, 0);
    EXPECT_EQ(receiver.results, 0);
}

// Two layers give four progress steps, that is n + 2. The display factor of 0.5 makes the view 200
// × 150, but the composite is made at the full 400 × 300, so view positions double. Red's anchor
// is its bottom centre: its top-left is (50 − 5, 50 − 10) = (45, 40) in the view and (90, 80) at
// full size.
TEST_F(LayerListTest, CompositeBlendsLayersBottomToTopWithNPlusTwoSteps) {
    auto bg = memoryBackground(400, 300, {0, 0, 0});
    list.setBackground(bg.get());
    list.getBackground()->setDisplayFactor(0.5); // view 200 × 150, full resolution 400 × 300
    auto red = std::make_unique<TestLayer>(10, 10, std::vector<uint8_t>{255, 0, 0, 255});
    auto blue = std::make_unique<TestLayer>(10, 10, std::vector<uint8_t>{0, 0, 255, 255});
    red->setView(&list);
    blue->setView(&list);
    red->setPosition(50, 50);
    blue->setPosition(52, 55); // lower in the picture: on top
    list.addLayer(std::move(red));
    list.addLayer(std::move(blue));

    RecordingReceiver receiver;
    // With no file path the result goes only to the receiver.
    ASSERT_TRUE(list.renderComposite(nullptr, 0, &receiver));
    EXPECT_EQ(receiver.steps, 4);
    EXPECT_EQ(receiver.results, 1);
    const RawImage& out = receiver.result;
    ASSERT_EQ(out.getWidth(), 400);
    ASSERT_EQ(out.getChannels(), 3);
    // Returns the first of the three samples of pixel (x, y) in the 400-wide composite.
    auto at = [&](int x, int y) { return out.getData() + (static_cast<size_t>(y) * 400 + x) * 3; };
    // Red covers (90..109, 80..99) at full resolution, blue (94..113, 90..109).
    // Stretched pictures lose a unit or two to truncated sums.
    EXPECT_GE(at(91, 85)[0], 250);
    EXPECT_EQ(at(91, 85)[2], 0);
    EXPECT_GE(at(100, 95)[2], 250) << "blue lies on top where both cover";
    EXPECT_EQ(at(100, 95)[0], 0);
    EXPECT_GE(at(100, 105)[2], 250);
    // (89, 85) is one column left of red, so it keeps the black background.
    EXPECT_EQ(at(89, 85)[0], 0);
    EXPECT_EQ(at(10, 10)[0], 0);
    // Once the composite is done, the background must report the view size of 200 again rather
    // than the full 400.
    int w = 0, h = 0;
    list.getViewSize(w, h);
    EXPECT_EQ(w, 200) << "the background is back at view resolution";
}

// A composite given a file path writes a PNG that loads back 400 wide. A path inside a directory
// that does not exist makes renderComposite return false.
TEST_F(LayerListTest, CompositeSavesToTheGivenFile) {
    add("A", 100, 100);
    const std::string file = ::testing::TempDir() + "composite-test.png";
    RecordingReceiver receiver;
    ASSERT_TRUE(list.renderComposite(&file, kFormatPng, &receiver));
    RawImage back;
    ASSERT_TRUE(back.loadFile(file));
    EXPECT_EQ(back.getWidth(), 400);
    const std::string bad = "/nonexistent-dir/x.png";
    EXPECT_FALSE(list.renderComposite(&bad, kFormatPng, &receiver));
}

// The packet is filled from the layer at place 1. The 20 × 10 RGBA picture takes 20 · 10 · 4 = 800
// bytes and its top-left is (100 − 10, 100 − 10) = (90, 90). With the shadow off, the shadow part
// stays empty. A null packet, or a place beyond the count, makes the export fail.
TEST_F(LayerListTest, ExportFillsThePacketFromTheSeparatePictures) {
    Layer* layer = add("Lamp", 100, 100);
    layer->setShadowOn(false);
    LayerData packet;
    EXPECT_FALSE(list.exportLayer(1, nullptr));
    EXPECT_FALSE(list.exportLayer(5, &packet));
    ASSERT_TRUE(list.exportLayer(1, &packet));
    EXPECT_EQ(packet.nameText(), "Lamp");
    EXPECT_EQ(packet.nameSize, 5u);
    EXPECT_EQ(packet.pictureWidth, 20u);
    EXPECT_EQ(packet.pictureHeight, 10u);
    EXPECT_EQ(packet.pictureChannels, 4u);
    EXPECT_EQ(packet.pictureSize, 800u);
    EXPECT_EQ(packet.picture.size(), 800u);
    EXPECT_EQ(static_cast<int>(packet.pictureX), 90);
    EXPECT_EQ(static_cast<int>(packet.pictureY), 90);
    EXPECT_EQ(packet.shadowSize, 0u);
    EXPECT_TRUE(packet.shadow.empty());
    // write reports the number of bytes it produced through size, and that number must equal the
    // packet's totalSize.
    size_t size = 0;
    auto bytes = packet.write(size);
    EXPECT_EQ(size, packet.totalSize);
}

// With no background, drawView fills the whole target with mid grey, 0x80 in each channel; the far
// corner is checked.
TEST_F(LayerListTest, DrawViewShowsGreyWithoutBackground) {
    list.setBackground(nullptr);
    QImage target(8, 6, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter painter(&target);
    list.drawView(painter, 8, 6);
    painter.end();
    EXPECT_EQ(target.pixel(7, 5), qRgb(0x80, 0x80, 0x80));
}

// The background is drawn first and the layer over it. (5, 5) shows the background colour, and
// (95, 95), inside the layer's 90..109 × 90..99 area, shows the layer's colour.
TEST_F(LayerListTest, DrawViewDrawsBackgroundThenLayers) {
    Layer* layer = add("A", 100, 100);
    (void)layer;
    QImage target(400, 300, QImage::Format_RGB32);
    QPainter painter(&target);
    list.drawView(painter, 400, 300);
    painter.end();
    EXPECT_EQ(target.pixel(5, 5), qRgb(10, 20, 30));
    EXPECT_EQ(target.pixel(95, 95), qRgb(200, 100, 50));
}

// While a final render has taken the photograph's picture for the full-size
// image, the view is not complete: the image view keeps its last view rather
// than painting a grey gap. Other layers without a picture draw nothing.
TEST_F(LayerListTest, WithoutThePhotographsPictureTheViewIsIncomplete) {
    QImage target(400, 300, QImage::Format_RGB32);
    QPainter painter(&target);
    // With the third argument true, a layer with no picture returns false, while one holding a 4 ×
    // 4 picture still returns true.
    TestLayer empty;
    EXPECT_TRUE(empty.tryDraw(painter, false));
    EXPECT_FALSE(empty.tryDraw(painter, false, true));
    TestLayer pictured(4, 4);
    EXPECT_TRUE(pictured.tryDraw(painter, false, true));

    BackgroundLayer* background = list.getBackground();
    ASSERT_TRUE(list.tryDrawView(painter, 400, 300));
    // A photograph handed over without a file gives its picture up to the
    // final image; the request that brings it back is only recorded here.
    requests.carryOutImmediate = false;
    RawImage full;
    background->renderFinal(full, 1.0, 0, 0, false);
    EXPECT_FALSE(full.isEmpty());
    EXPECT_FALSE(list.tryDrawView(painter, 400, 300));
    // Once an update for the background runs at once, its picture is back and tryDrawView succeeds
    // again.
    requests.carryOutImmediate = true;
    composition::updateNow(background, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
    EXPECT_TRUE(list.tryDrawView(painter, 400, 300));
}

// Stands where the toolbar stands: drawn last, and it asks the list for its
// selection while drawing (a list that still held its lock would hang here).
class SelectionAskingLayer : public Layer {
public:
    explicit SelectionAskingLayer(LayerList& list) : list_(list) {}
    // Reads the selection through the list while the list is drawing, then paints a 4 × 4 patch in
    // a colour used nowhere else, so the test can see that the toolbar was drawn last and over
    // everything.
    void draw(QPainter& painter, bool) override {
        drawnOver = list_.getSelected();
        painter.fillRect(0, 0, 4, 4, QColor(1, 2, 3));
    }
    Layer* drawnOver = nullptr;

private:
    LayerList& list_;
};

// The blocking drawView and tryDrawView must each draw the toolbar after the layer and let it read
// the selection. Selecting place 0 leaves no selected layer, so the toolbar is not drawn and (1,
// 1) keeps the background colour.
TEST_F(LayerListTest, TheToolbarIsDrawnLastOverTheSelectionOutsideTheListLock) {
    Layer* layer = add("A", 100, 100);
    SelectionAskingLayer toolbar(list);
    list.setToolbar(&toolbar);
    for (bool tryOnly : {false, true}) {
        toolbar.drawnOver = nullptr;
        QImage target(400, 300, QImage::Format_RGB32);
        QPainter painter(&target);
        if (tryOnly)
            ASSERT_TRUE(list.tryDrawView(painter, 400, 300));
        else
            list.drawView(painter, 400, 300);
        painter.end();
        EXPECT_EQ(toolbar.drawnOver, layer) << tryOnly;
        EXPECT_EQ(target.pixel(1, 1), qRgb(1, 2, 3)) << tryOnly;
    }
    // Without a selection there is no tab.
    list.selectAt(0);
    toolbar.drawnOver = layer;
    QImage target(400, 300, QImage::Format_RGB32);
    QPainter painter(&target);
    list.drawView(painter, 400, 300);
    painter.end();
    EXPECT_EQ(target.pixel(1, 1), qRgb(10, 20, 30));
    // The toolbar is a local variable, so the list lets go of it before it is destroyed.
    list.setToolbar(nullptr);
}

// ---- the record ----

TEST_F(LayerListTest, RecordRoundTripKeepsFileOrderAndEveryValue) {
    // B is moved by hand below A, so the file holds B before A against depth order, and the read
    // must keep file order. Setup value 1234 travels in the record into a separate TestSetup. The
    // shared notifier sees one background change, nothing is selected afterwards, and one
    // ShadowAndItem request is queued per layer.
    Layer* a = add("A", 40, 100);
    Layer* b = add("B b", 80, 200);
    a->setHue(-33);
    b->setOpacity(61);
    list.moveLayer(2, 1);
    setup.value = 1234;
    const std::string text = recordText();

    LayerList back;
    TestSetup backSetup;
    back.setLayerFactory(&factory);
    back.setSetupRecordIO(&backSetup);
    std::istringstream in(text);
    requests.queued.clear();
    // readRecord returns 0 on success and -1 on failure.
    ASSERT_EQ(back.readRecord(in), 0);
    EXPECT_EQ(back.getCount(), 2);
    EXPECT_EQ(back.getNameAt(1), "B b");
    EXPECT_EQ(back.getNameAt(2), "A");
    EXPECT_EQ(back.getSelected(), nullptr);
    EXPECT_EQ(backSetup.value, 1234);
    EXPECT_EQ(notifier.backgrounds, 1);
    std::ostringstream again;
    // With the first list's background set on the second list, writing again must reproduce the
    // first text byte for byte.
    back.setBackground(list.getBackground());
    back.writeRecord(again);
    EXPECT_EQ(again.str(), text);
    ASSERT_EQ(requests.queued.size(), 2u);
    EXPECT_EQ(requests.queued[0].level, ViewLevel::ShadowAndItem);
}

// A version 1 record is built by hand: the version, a 0 in the background slot and a count of 2,
// then two layer records, with no setup record. By depth, high at relative y 0.1 would come first,
// but file order low,high is kept. The setup still commits once, and its value stays at 7.
TEST_F(LayerListTest, VersionOneHasNoSetupRecordAndKeepsFileOrder) {
    TestLayer y300(4, 4), y100(4, 4);
    y300.setName("low");
    y100.setName("high");
    std::ostringstream out;
    out << "1\n0\n2\n";
    y300.setRelativePosition(0.5, 1.0);
    y100.setRelativePosition(0.5, 0.1);
    y300.writeRecord(out);
    y100.writeRecord(out);
    std::istringstream in(out.str());
    ASSERT_EQ(list.readRecord(in), 0);
    EXPECT_EQ(order(), "low,high");
    EXPECT_EQ(setup.commits, 1);
    EXPECT_EQ(setup.value, 7) << "no setup record was read";
}

// name labels the test case, and text is passed whole to readRecord.
struct DamagedListCase {
    const char* name;
    std::string text;
};

void PrintTo(const DamagedListCase& c, std::ostream* os) {
    *os << c.name;
}

class LayerListDamaged : public LayerListTest,
                         public ::testing::WithParamInterface<DamagedListCase> {};

// Writes a default TestLayer under the given name, giving a layer record that reads cleanly when
// placed inside a list record.
std::string goodLayer(const std::string& name) {
    TestLayer layer;
    layer.setName(name);
    std::ostringstream out;
    layer.writeRecord(out);
    return out.str();
}

// A damaged list record must return -1 and leave everything as it was: the written record, the
// layer and background pointers, the selection at place 1, setup value 7 and no background notice.
// The default name counter is advanced once before the read so that an untouched counter gives
// 002.
TEST_P(LayerListDamaged, FailsAndLeavesTheCompositionExactlyAsItWas) {
    add("A", 40, 100);
    add("B", 80, 200);
    list.selectAt(1);
    Layer* first = list.getLayerAt(1);
    BackgroundLayer* bg = list.getBackground();
    const std::string before = recordText();
    list.nextDefaultName();

    std::istringstream in(GetParam().text);
    EXPECT_EQ(list.readRecord(in), -1);
    EXPECT_EQ(recordText(), before);
    EXPECT_EQ(list.getLayerAt(1), first);
    EXPECT_EQ(list.getBackground(), bg);
    EXPECT_EQ(list.getSelectedIndex(), 1);
    EXPECT_EQ(list.nextDefaultName(), "002");
    EXPECT_EQ(setup.value, 7);
    EXPECT_EQ(notifier.backgrounds, 0);
}

// The cases cover an unknown version and an empty stream. Counts may be negative, out of range or
// larger than the stream holds, and one layer is cut short. Name and path lengths may promise more
// bytes than follow, the setup record may be missing, and some background or layer values are out
// of range.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerListDamaged,
    ::testing::Values(
        DamagedListCase{"unknown_version", "3\n0\n"}, DamagedListCase{"empty_file", ""},
        DamagedListCase{"negative_count", "2\n0\n5\n-1\n"},
        DamagedListCase{"count_beyond_range", "2\n0\n5\n99999999999\n"},
        DamagedListCase{"count_beyond_stream", "2\n0\n5\n1000000\n" + goodLayer("x")},
        DamagedListCase{"truncated_layer", "2\n0\n5\n2\n" + goodLayer("x") + "2\n0.5\n0.25\n"},
        DamagedListCase{"layer_name_beyond_stream",
                        "2\n0\n5\n1\n2\n0.5\n0.5\n0\n0\n1\n0\n0\n0\n0\n0\n0\n0\n0\n100\n100\n0\n"
                        "2000000000\nab"},
        DamagedListCase{"background_path_beyond_stream",
                        "2\n1\n" + goodLayer("Background Layer") + "1\n4000000000\n/x"},
        DamagedListCase{"missing_setup", "2\n0\n"},
        // A background at scale 1e300 once made the view -2147483648 pixels wide.
        DamagedListCase{"background_scale_huge",
                        "2\n1\n2\n0\n0\n0\n0\n1e300\n0\n0\n0\n0\n0\n0\n0\n0\n100\n100\n0\n0\n"
                        "1\n0\n5\n0\n"},
        DamagedListCase{
            "layer_opacity_out_of_range",
            "2\n0\n5\n1\n2\n0.5\n0.5\n0\n0\n1\n0\n0\n0\n0\n0\n0\n0\n0\n900\n100\n0\n0\n"}),
    [](const auto& info) { return info.param.name; });

// clearLayers empties the list and reports the removed layer to the request sink as forgotten;
// closeAll also drops the background.
TEST_F(LayerListTest, ClearAndCloseAllRetireEveryLayer) {
    Layer* a = add("A", 0, 100);
    list.clearLayers();
    EXPECT_EQ(list.getCount(), 0);
    ASSERT_EQ(requests.forgotten.size(), 1u);
    EXPECT_EQ(requests.forgotten[0], a);
    list.closeAll();
    EXPECT_EQ(list.getBackground(), nullptr);
}

} // namespace

namespace {

// The background comes from a file path that is never loaded. 12 is the length of /other/x.jpg, so
// the new path reads whole and the failure comes from the layer cut short after it. The read must
// still keep the old background and its path, send no background notice and leave the record text
// as it was.
TEST_F(LayerListTest, DamagedRecordKeepsAPhotographFromAFile) {
    BackgroundLayer fromFile;
    fromFile.setFilePath("/photos/yard.jpg"); // never loaded here
    list.setBackground(&fromFile);
    BackgroundLayer* bg = list.getBackground();
    const std::string before = recordText();
    std::istringstream in("2\n1\n" + goodLayer("Background Layer") + "1\n12\n/other/x.jpg" +
                          "5\n1\n2\n0.5\n");
    EXPECT_EQ(list.readRecord(in), -1);
    EXPECT_EQ(list.getBackground(), bg);
    EXPECT_EQ(bg->getFileName(true), std::optional<std::string>("/photos/yard.jpg"));
    EXPECT_EQ(recordText(), before);
    EXPECT_EQ(notifier.backgrounds, 0);
}

} // namespace
