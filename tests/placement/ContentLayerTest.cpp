/*
 * Exercises content layers placed in a PlacementWorld scene. Items are added through
 * LayerList::addContentLayer, rendered with settle() or explicit render() updates, and measured by
 * their opaque bounding box and red/blue pixel counts. Further tests cover the shared renderer's
 * lifetime, deferred first loads, and record write/read round trips, including failure leaving a
 * layer unchanged. They also cover silhouette, shadow and quality behaviour, the horizon rule,
 * tilts and mirroring per content kind, and which face a new item shows.
 */
#include "World.h"

#include "Render.h"
#include "Setup.h"
#include "SetupLayer.h"
#include "SharedRenderer.h"
#include "VelClient.h"
#include "VelLayer.h"

#include <sstream>

namespace {

using ContentLayers = PlacementWorld;

// The bounding box of the picture's opaque pixels (alpha at least 128).
struct Extent {
    // Sentinels: any opaque pixel lowers left/top below 1<<30 and raises right above −1, so right
    // < 0 means nothing was found.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

Extent opaqueExtent(const RawImage& picture) {
    Extent e;
    // Pictures without alpha give an empty extent.
    if (picture.getChannels() != 4)
        return e;
    const uint8_t* p = picture.getData();
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            if (p[(size_t(y) * picture.getWidth() + x) * 4 + 3] >= 128) {
                e.left = std::min(e.left, x);
                e.right = std::max(e.right, x);
                e.top = std::min(e.top, y);
                e.bottom = std::max(e.bottom, y);
            }
    return e;
}

// Null when the list refuses the placement or gives back another layer type; several tests use
// null to detect refusal.
VelLayer* addItem(LayerList& list, const std::string& path, int x, int y) {
    return dynamic_cast<VelLayer*>(list.addContentLayer(path, x, y));
}

TEST_F(ContentLayers, AnItemPlacedOnTheGroundRendersWhereItStands) {
    calibrate(500, 700, 400, 375);
    VelLayer* item = addItem(list, content::flat("pole", 20, 360, 72), 300, 600);
    ASSERT_NE(item, nullptr);
    settle();
    const Extent e = opaqueExtent(item->getSourceImage());
    ASSERT_FALSE(e.empty());
    int x = 0, y = 0, w = 0, h = 0;
    item->getTopLeft(x, y);
    item->getDisplaySize(w, h);
    EXPECT_GT(h, 0);
    // The display rectangle's bottom sits at the ground point 600 and its horizontal centre at
    // 300, within 2 pixels.
    EXPECT_NEAR(y + h, 600, 2);
    EXPECT_NEAR(x + w / 2.0, 300, 2);
}

TEST_F(ContentLayers, OneSharedRendererFromTheFirstToTheLastContentLayer) {
    ::Setup::instance().resetState(); // no placement object: only the layers below count
    ASSERT_EQ(SharedRenderer::liveLayers(), 0);
    EXPECT_FALSE(SharedRenderer::exists());
    auto first = std::make_unique<VelLayer>();
    EXPECT_TRUE(SharedRenderer::exists());
    auto second = std::make_unique<VelLayer>();
    EXPECT_EQ(SharedRenderer::liveLayers(), 2);
    composition::retireLayer(std::move(first));
    EXPECT_TRUE(SharedRenderer::exists());
    composition::retireLayer(std::move(second));
    EXPECT_FALSE(SharedRenderer::exists());
    auto later = std::make_unique<VelLayer>();
    EXPECT_TRUE(SharedRenderer::exists());
    composition::retireLayer(std::move(later));
    EXPECT_FALSE(SharedRenderer::exists());
}

TEST_F(ContentLayers, DeletingALayerWhileItRendersIsSafe) {
    calibrate(500, 700, 400, 375);
    const std::string pole = content::flat("pole", 20, 360, 72);
    // Each round queues two view updates and retires the layer before they run, so settle() must
    // skip the retired layers; the list ends empty.
    for (int round = 0; round < 20; ++round) {
        VelLayer* item = addItem(list, pole, 300 + round, 600);
        ASSERT_NE(item, nullptr);
        render().queueUpdate(item, UpdateKind::ViewState, ViewLevel::PrepareFirst, 1.0);
        render().queueUpdate(item, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
        composition::retireLayer(list.removeAt(0));
    }
    settle();
    EXPECT_EQ(list.getCount(), 0);
}

TEST_F(ContentLayers, FirstAssignmentWhileDeferredNamesTheLayerAndWaits) {
    calibrate(500, 700, 400, 375);
    auto layer = std::make_unique<VelLayer>();
    layer->setView(&list);
    // While deferred, loadContent names the layer with a numbered suffix and flags the identity
    // change, but produces no picture.
    layer->setDeferUpdates(true);
    ASSERT_TRUE(layer->loadContent(content::flat("Pole", 20, 360, 72)));
    EXPECT_EQ(layer->Layer::getName(), "Pole_001");
    EXPECT_TRUE(layer->identityChanged());
    EXPECT_TRUE(layer->getSourceImage().isEmpty());
    layer->setPosition(400, 650);
    VelLayer* item = static_cast<VelLayer*>(list.addLayer(std::move(layer)));
    // Lifting deferral only after the layer is in the list sends the held update; the picture
    // appears after settle().
    item->setDeferUpdates(false); // the pending update goes out now
    settle();
    EXPECT_FALSE(item->getSourceImage().isEmpty());
}

TEST_F(ContentLayers, FirstAssignmentTakesTheContentsNameAndSettings) {
    VelLayer* item = addItem(list, content::flat("Pole", 20, 360, 72), 300, 600);
    ASSERT_NE(item, nullptr);
    // Without deferral the name is taken as is, with no suffix.
    EXPECT_EQ(static_cast<Layer*>(item)->getName(), "Pole");
    std::ostringstream record;
    item->writeRecord(record);
    EXPECT_NE(record.str().find("Eye Level Viewing\n1"), std::string::npos) << record.str();
    // 180 degrees is the starting rotation for this content.
    EXPECT_EQ(item->getRotation(), 180.0);
    EXPECT_EQ(item->contentType(), VELapi::kContent2D);
}

TEST_F(ContentLayers, RecordRoundTrip) {
    calibrate(500, 700, 400, 375);
    VelLayer* item = addItem(list, content::flat("pole", 20, 360, 72), 300, 600);
    ASSERT_NE(item, nullptr);
    item->setBrightness(20);
    item->addRotation(35);
    item->setCastShadowsParam(false);
    std::ostringstream first;
    item->writeRecord(first);
    VelLayer copy;
    copy.setView(&list);
    std::istringstream in(first.str());
    // readRecord returns 0 on success; writing the copy must then reproduce the first text
    // exactly.
    ASSERT_EQ(copy.readRecord(in), 0);
    std::ostringstream second;
    copy.writeRecord(second);
    EXPECT_EQ(second.str(), first.str());
    EXPECT_FALSE(copy.castShadowsParam());
    EXPECT_EQ(copy.contentType(), VELapi::kContent2D);
}

TEST_F(ContentLayers, DamagedRecordFailsAndLeavesTheLayer) {
    VelLayer* item = addItem(list, content::flat("pole", 20, 360, 72), 300, 600);
    ASSERT_NE(item, nullptr);
    std::ostringstream out;
    item->writeRecord(out);
    const std::string whole = out.str();
    VelLayer target;
    target.setView(&list);
    target.setName("kept");
    std::ostringstream before;
    target.writeRecord(before);
    // Cut inside the instance's part, then a wrong record version.
    for (const std::string& damaged : {whole.substr(0, whole.size() - 8),
                                       whole.substr(0, whole.find("\n1\n0\n") + 1) + "3\n0\n"}) {
        std::istringstream in(damaged);
        // −1 signals failure, and the record written afterwards must match the one from before, so
        // nothing was partly applied.
        EXPECT_EQ(target.readRecord(in), -1);
        std::ostringstream after;
        target.writeRecord(after);
        EXPECT_EQ(after.str(), before.str());
    }
}

TEST_F(ContentLayers, RecordWithAMissingContentFileKeepsTheLayerAndItsRecord) {
    const std::string path = content::flat("gone", 20, 360, 72);
    VelLayer* item = addItem(list, path, 300, 600);
    ASSERT_NE(item, nullptr);
    (void)static_cast<Layer*>(item)->getName(); // named as the layer list shows it
    std::ostringstream out;
    item->writeRecord(out);
    std::string text = out.str();
    const auto at = text.find("gone.vel");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 8, "lost.vel"); // same length: the string's length prefix still holds
    VelLayer copy;
    copy.setView(&list);
    std::istringstream in(text);
    ASSERT_EQ(copy.readRecord(in), 0);
    std::ostringstream back;
    copy.writeRecord(back);
    // The copy keeps the missing file's path, so the record written back equals the edited text.
    EXPECT_EQ(back.str(), text);
}

TEST_F(ContentLayers, SilhouetteLeavesTheStoredColourAdjustment) {
    calibrate(500, 700, 400, 375);
    VelLayer* item = addItem(list, content::flat("pole", 20, 360, 72), 300, 600);
    ASSERT_NE(item, nullptr);
    item->setBrightness(30);
    item->setSaturation(-20);
    settle();
    // A silhouette render must not overwrite the stored brightness and saturation.
    render().updateNow(item, UpdateKind::ViewState, ViewLevel::Silhouette, 1.0);
    EXPECT_EQ(item->getBrightness(), 30);
    EXPECT_EQ(item->getSaturation(), -20);
    const RawImage& shown = item->getDisplayImage();
    const Extent e = opaqueExtent(shown);
    ASSERT_FALSE(e.empty());
    // The sample sits five rows below the top of the opaque extent, at its horizontal middle.
    const uint8_t* p =
        shown.getData() + (size_t(e.top + 5) * shown.getWidth() + (e.left + e.right) / 2) * 4;
    EXPECT_EQ(p[0], 255); // white
}

TEST_F(ContentLayers, NoPictureFromTheRendererGivesNoShadow) {
    calibrate(500, 700, 400, 375);
    ::Setup::instance().setCastShadows(true);
    auto empty = std::make_unique<VelLayer>(); // no content: the renderer gives nothing
    empty->setView(&list);
    empty->setShadowOn(true);
    empty->setPosition(300, 600);
    VelLayer* item = static_cast<VelLayer*>(list.addLayer(std::move(empty)));
    render().updateNow(item, UpdateKind::ViewState, ViewLevel::PrepareFirst, 1.0);
    // Shadows are on globally and for the layer, yet with no picture no shadow may be made.
    EXPECT_FALSE(item->hasShadow());
    EXPECT_TRUE(item->getSourceImage().isEmpty());
}

TEST_F(ContentLayers, FinalRenderKeepsTheQualitySettingAndTheViewOffsets) {
    calibrate(500, 700, 400, 375);
    settings.setValue("Render", "Quality", "3");
    // 3D+ content: image-set content always renders its final at quality 1.
    VelLayer* item = addItem(list, content::frontRedBox(), 300, 600);
    ASSERT_NE(item, nullptr);
    settle();
    int x = 0, y = 0, w = 0, h = 0;
    item->getTopLeft(x, y);
    item->getDisplaySize(w, h);
    render().updateNow(item, UpdateKind::FullQuality, ViewLevel::None, 1.0);
    {
        // Use holds the shared renderer only within this scope; the loop below takes it anew each
        // round.
        SharedRenderer::Use use(false);
        ASSERT_TRUE(use);
        EXPECT_EQ(use->getRenderQuality(), Renderer::QUALITY_3);
    }
    int x2 = 0, y2 = 0, w2 = 0, h2 = 0;
    item->getTopLeft(x2, y2);
    item->getDisplaySize(w2, h2);
    // The final render must not move or resize the item on screen.
    EXPECT_EQ(std::tie(x, y, w, h), std::tie(x2, y2, w2, h2));
    // Quality settings that are not 1 to 7 render at 7.
    for (const char* setting : {"0", "9", "high"}) {
        settings.setValue("Render", "Quality", setting);
        render().updateNow(item, UpdateKind::FullQuality, ViewLevel::None, 1.0);
        SharedRenderer::Use use(false);
        EXPECT_EQ(use->getRenderQuality(), Renderer::QUALITY_8) << setting;
    }
}

TEST_F(ContentLayers, NoItemStandsAtOrAboveTheHorizon) {
    calibrate(500, 700, 400, 375);
    const std::string pole = content::flat("pole", 20, 360, 72);
    // y = 375 and y = 100 are both refused, and nothing is added to the list.
    EXPECT_EQ(addItem(list, pole, 300, 375), nullptr);
    EXPECT_EQ(addItem(list, pole, 300, 100), nullptr);
    EXPECT_EQ(list.getCount(), 0);
    VelLayer* item = addItem(list, pole, 300, 600);
    ASSERT_NE(item, nullptr);
    // 600 − 400 = 200 is refused as a whole move rather than clamped, so y stays 600.
    item->moveBy(0, -400); // would be above the horizon: the item stays
    int x = 0, y = 0;
    item->getPosition(x, y);
    EXPECT_EQ(y, 600);
    item->moveBy(0, 50);
    item->getPosition(x, y);
    EXPECT_EQ(y, 650);
}

TEST_F(ContentLayers, TiltsAndTurns) {
    VelLayer* flat = addItem(list, content::flat("pole", 20, 360, 72), 300, 600);
    ASSERT_NE(flat, nullptr);
    flat->setTilt1(10);
    flat->tiltZBy(5, true);
    // Flat content ignores both tilt calls and stays at 0.
    EXPECT_EQ(flat->getTilt1(), 0.0);
    EXPECT_EQ(flat->getTilt2(), 0.0);
    flat->toggleMirror();
    flat->addRotation(10);
    // After mirroring, adding 10 to the starting 180 gives 170.
    EXPECT_EQ(flat->getRotation(), 170.0);
    VelLayer* solid = addItem(list, content::frontRedBox(), 400, 600);
    ASSERT_NE(solid, nullptr);
    solid->setTilt1(10);
    solid->setTilt2(5);
    EXPECT_EQ(solid->getTilt1(), 10.0);
    EXPECT_EQ(solid->getTilt2(), 5.0);
    // Only flat content can mirror; the box keeps its tilts but cannot.
    EXPECT_TRUE(flat->canMirror());
    EXPECT_FALSE(solid->canMirror());
}

struct FacingCase {
    const char* name;
    std::string (*make)();
};

class Facing : public PlacementWorld, public testing::WithParamInterface<FacingCase> {};

// Red and blue pixels of a picture's opaque part.
std::pair<int, int> redAndBlue(const RawImage& picture) {
    int red = 0, blue = 0;
    const uint8_t* p = picture.getData();
    for (size_t i = 0; p && i < size_t(picture.getWidth()) * picture.getHeight(); ++i, p += 4) {
        if (p[3] < 128)
            continue;
        red += p[0] > 2 * p[2];
        blue += p[2] > 2 * p[0];
    }
    return {red, blue};
}

TEST_P(Facing, ANewlyPlacedItemShowsItsFront) {
    calibrate(500, 700, 400, 375);
    VelLayer* item = addItem(list, GetParam().make(), 500, 600);
    ASSERT_NE(item, nullptr);
    settle();
    render().updateNow(item, UpdateKind::ViewState, ViewLevel::PrepareFirst, 1.0);
    auto [red, blue] = redAndBlue(item->getSourceImage());
    EXPECT_GT(red, 50);
    EXPECT_GT(red, 4 * blue) << "the back is showing";
    // Half a turn shows the back.
    item->addRotation(180);
    render().updateNow(item, UpdateKind::ViewState, ViewLevel::PrepareFirst, 1.0);
    std::tie(red, blue) = redAndBlue(item->getSourceImage());
    // After a 180-degree turn the counts must reverse, with blue more than four times red.
    EXPECT_GT(blue, 4 * red);
}

TEST_F(ContentLayers, ThePlacementObjectShowsItsFront) {
    SetupLayer* post = ::Setup::instance().ensurePlacementLayer();
    ASSERT_NE(post, nullptr);
    ASSERT_TRUE(post->setContent(content::frontRed(2)));
    render().updateNow(post, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
    auto [red, blue] = redAndBlue(post->getSourceImage());
    EXPECT_GT(red, 50);
    // The placement object's picture must hold no blue-dominant pixel at all.
    EXPECT_EQ(blue, 0);
}

// The name generator gives each instance its case name, such as "Views3D", as the test suffix.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Facing,
    testing::Values(FacingCase{"Turntable25D", [] { return content::frontRed(2); }},
                    FacingCase{"Views3D", [] { return content::frontRed(3); }},
                    FacingCase{"Mesh3DPlus", [] { return content::frontRedBox(); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
