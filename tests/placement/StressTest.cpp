// The updater renders content layers while the user-interface thread moves,
// deletes and recalibrates: run under ThreadSanitizer too.
#include "World.h"

#include "Render.h"
#include "Setup.h"
#include "SetupLayer.h"
#include "VelLayer.h"

namespace {

using Stress = PlacementWorld;

// Twelve rounds each add a layer and queue its render at alternating view levels. Each round also
// moves, rotates and requeues every listed layer, drags the horizon three rows to force a
// recalibration, and changes the light, all while the updater renders earlier requests.
TEST_F(Stress, RenderingWhileTheUserMovesDeletesAndRecalibrates) {
    calibrate(500, 700, 400, 375);
    ::Setup::instance().setCastShadows(true);
    const std::string items[] = {content::flat("pole", 20, 360, 72), content::frontRedBox(),
                                 content::frontRed(2)};
    for (int round = 0; round < 12; ++round) {
        Layer* layer =
            list.addContentLayer(items[round % 3], 200 + 17 * round, 520 + 5 * (round % 20));
        ASSERT_NE(layer, nullptr);
        render().queueUpdate(layer, UpdateKind::ViewState,
                             round % 2 ? ViewLevel::PrepareFirst : ViewLevel::ShadowAndItem, 1.0);
        for (int i = 1; i <= list.getCount(); ++i) {
            Layer* other = list.getLayerAt(i);
            other->moveBy(3, round % 2 ? 2 : -2);
            other->addRotation(7);
            render().queueUpdate(other, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
        }
        ::Setup::instance().setupMouseDown(10, ::Setup::instance().horizonRow(), 0);
        ::Setup::instance().setupDrag(0, round % 2 ? 3 : -3, 0); // the horizon moves: recalibrates
        ::Setup::instance().setLightDirection(0.1 * (round % 5), -0.2);
        // Rounds 3, 7 and 11 remove and retire a layer that may still have renders queued.
        if (round % 4 == 3)
            composition::retireLayer(list.removeAt(0)); // deleted while others render
        if (round == 6)
            render().queueUpdate(list.getLayerAt(1), UpdateKind::FullQuality, ViewLevel::None,
                                 1.0); // a final render in between
    }
    // Once the queue has drained, every remaining layer must hold a non-empty picture despite the
    // concurrent changes.
    settle();
    for (int i = 1; i <= list.getCount(); ++i)
        EXPECT_FALSE(list.getLayerAt(i)->getSourceImage().isEmpty()) << i;
}

} // namespace
