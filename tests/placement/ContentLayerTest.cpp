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
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

Extent opaqueExtent(const RawImage& picture)
{
    Extent e;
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

VelLayer* addItem(LayerList& list, const std::string& path, int x, int y)
{
    return dynamic_cast<VelLayer*>(list.addContentLayer(path, x, y));
}

TEST_F(ContentLayers, AnItemPlacedOnTheGroundRendersWhereItStands)
{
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
    EXPECT_NEAR(y + h, 600, 2);
    EXPECT_NEAR(x + w / 2.0, 300, 2);
}

} // namespace
