/*
 * Checks TileRender's tile-loop arithmetic without a GL context, plus the jitter pass counts and
 * sample tables. A TileRender subclass steps through planTile and advanceTile, recording each
 * tile's size, offsets and frustum share. The tests set an image size, a sub-image origin and
 * size, and frustum bounds, then check the column and row counts, top-down order and frustum
 * slices. The default tile size is 1024: a 2500-pixel width splits into 1024, 1024 and 452.
 */
#include "Jitter.h"
#include "TileRender.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Walks the tile loop's arithmetic without a GL context.
class TilePlan : public render::TileRender {
public:
    using TileRender::TileRender;

    // A snapshot of the protected tile fields, taken after planTile has filled them.
    struct Tile {
        int width, height, rowOffset, columnOffset;
        double left, right, bottom, top;
    };

    // Each pass calls planTile, records the fields, then calls advanceTile, until currentTile
    // reaches totalTiles. The tiles come back in the order advanceTile visits them.
    std::vector<Tile> walk() {
        std::vector<Tile> tiles;
        while (currentTile < totalTiles) {
            planTile();
            tiles.push_back({currentTileWidth, currentTileHeight, rowOffset, columnOffset, tileLeft,
                             tileRight, tileBottom, tileTop});
            advanceTile();
        }
        return tiles;
    }
};

} // namespace

// Columns: 2500 / 1024 gives 2 full columns plus 452 left over, so 3. Rows: 1000 is under 1024, so
// 1 row.
TEST(TileArithmetic, WideSubImageGivesPartialLastColumn) {
    TilePlan plan;
    plan.setTileRenderParameters(2500, 1000, 0, 0, 2500, 1000, -2.5, 2.5, -1, 1, 1, 10, 4);
    EXPECT_EQ(plan.getColumns(), 3);
    EXPECT_EQ(plan.getRows(), 1);
    const auto tiles = plan.walk();
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[0].width, 1024);
    EXPECT_EQ(tiles[1].width, 1024);
    EXPECT_EQ(tiles[2].width, 452);
    for (const auto& t : tiles) {
        EXPECT_EQ(t.height, 1000);
        EXPECT_EQ(t.rowOffset, 0);
    }
    EXPECT_EQ(tiles[1].columnOffset, 1024);
    EXPECT_EQ(tiles[2].columnOffset, 2048);
    // Each tile's frustum is its share of the full one, edge to edge.
    EXPECT_DOUBLE_EQ(tiles[0].left, -2.5);
    EXPECT_DOUBLE_EQ(tiles[0].right, -2.5 + 5.0 * 1024 / 2500);
    EXPECT_DOUBLE_EQ(tiles[1].left, tiles[0].right);
    EXPECT_DOUBLE_EQ(tiles[2].right, 2.5);
    // One row below the tile too, for the viewport's extra row.
    EXPECT_DOUBLE_EQ(tiles[0].bottom, -1.0 - 2.0 / 1000);
    EXPECT_DOUBLE_EQ(tiles[0].top, 1.0);
}

// A width of 1024 still adds a column, and a height of 1024 still adds a row, so 2 × 2 = 4 tiles.
// The added row and column have zero size.
TEST(TileArithmetic, ExactMultipleAddsAnEmptyTopRowAndLastColumn) {
    TilePlan plan;
    plan.setTileRenderParameters(1024, 1024, 0, 0, 1024, 1024, -1, 1, -1, 1, 1, 10, 4);
    EXPECT_EQ(plan.getTotalTiles(), 4);
    const auto tiles = plan.walk();
    ASSERT_EQ(tiles.size(), 4u);
    // Top row first (height 0), then the full row below it.
    EXPECT_EQ(tiles[0].height, 0);
    EXPECT_EQ(tiles[1].height, 0);
    EXPECT_EQ(tiles[2].height, 1024);
    EXPECT_EQ(tiles[2].rowOffset, 0);
    EXPECT_EQ(tiles[0].width, 1024);
    EXPECT_EQ(tiles[1].width, 0);
    EXPECT_EQ(tiles[3].width, 0);
    EXPECT_EQ(tiles[2].width, 1024);
}

// With 64-pixel tiles, 100 gives 1 column remaining 36, so 2 columns. 150 gives 2 rows remaining
// 22, so 3 rows. The 22-high top row comes first, and each row's offset is the sum of the heights
// already done: 0, 22, 86.
TEST(TileArithmetic, RowsGoTopDownAndOffsetsFollowThePreviousRow) {
    TilePlan plan(64, 64);
    // A 100 x 150 sub-image at (30, 20) of a 400 x 300 image.
    plan.setTileRenderParameters(400, 300, 30, 20, 100, 150, -4, 4, -3, 3, 1, 10, 3);
    EXPECT_EQ(plan.getColumns(), 2);
    EXPECT_EQ(plan.getRows(), 3);
    const auto tiles = plan.walk();
    ASSERT_EQ(tiles.size(), 6u);
    const int heights[] = {22, 22, 64, 64, 64, 64};
    const int rowOffsets[] = {0, 0, 22, 22, 86, 86};
    const int columnOffsets[] = {0, 64, 0, 64, 0, 64};
    const int widths[] = {64, 36, 64, 36, 64, 36};
    for (size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(tiles[i].height, heights[i]) << i;
        EXPECT_EQ(tiles[i].rowOffset, rowOffsets[i]) << i;
        EXPECT_EQ(tiles[i].columnOffset, columnOffsets[i]) << i;
        EXPECT_EQ(tiles[i].width, widths[i]) << i;
    }
    // The first tile is the top-left one: y from 20 + 2 * 64 = 148 to 170 of 300.
    EXPECT_DOUBLE_EQ(tiles[0].bottom,
                     -3 + 6.0 * 147 / 300); // one row below, for the extra viewport row
    // The top edge is 20 + 150 = 170 of 300 on a -3 to 3 range.
    EXPECT_DOUBLE_EQ(tiles[0].top, -3 + 6.0 * 170 / 300);
    // The second column starts at 30 + 64 = 94 of 400.
    EXPECT_DOUBLE_EQ(tiles[1].left, -4 + 8.0 * 94 / 400);
    // The bottom row starts at y 20; one row lower is 19.
    EXPECT_DOUBLE_EQ(tiles[5].bottom, -3 + 6.0 * 19 / 300);
}

// The final bitmap has the sub-image's 300 × 200 size, not the 800 × 600 image. After
// setComponentTotal(1), getSize is 300 × 200 × 1.
TEST(TileArithmetic, FinalImageHasTheSubImageSizeAndComponents) {
    render::TileRender tiles;
    tiles.setTileRenderParameters(800, 600, 10, 10, 300, 200, -1, 1, -1, 1, 1, 10, 4);
    EXPECT_EQ(tiles.getFinalBitmap().getWidth(), 300);
    EXPECT_EQ(tiles.getFinalBitmap().getHeight(), 200);
    EXPECT_EQ(tiles.getFinalBitmap().getCompTotal(), 4);
    tiles.setComponentTotal(1);
    EXPECT_EQ(tiles.getFinalBitmap().getSize(), 300 * 200);
}

// Qualities 1 to 6 run that many passes, 7 runs 8, and 8 falls back to 1. Each table with more
// than one sample holds exactly that many points.
TEST(Jitter, TablesAndPassCounts) {
    render::JitterTables tables{};
    tables.fill();
    const struct {
        int quality, passes;
    } qualities[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 8}, {8, 1}};
    for (const auto& q : qualities) {
        EXPECT_EQ(render::passesForQuality(q.quality), q.passes) << q.quality;
        if (q.passes > 1) {
            EXPECT_EQ(tables.forSamples(q.passes).size(), size_t(q.passes));
        }
    }
    EXPECT_DOUBLE_EQ(tables.forSamples(3)[1].x, 0.7806);
    EXPECT_DOUBLE_EQ(tables.forSamples(8)[7].y, 0.3125);
    const auto j32 = tables.forSamples(32);
    ASSERT_EQ(j32.size(), 32u);
    // In the 32-sample table, the second half repeats the first half's x values, and each y
    // matches the 16-sample table.
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(j32[i].x, j32[i + 16].x);
        EXPECT_EQ(j32[i].y, tables.forSamples(16)[i].y);
    }
    // Every sample lies inside its pixel.
    for (int n : {2, 3, 4, 5, 6, 8, 16})
        for (const auto& p : tables.forSamples(n)) {
            EXPECT_GT(p.x, 0.0);
            EXPECT_LT(p.x, 1.0);
            EXPECT_GT(p.y, 0.0);
            EXPECT_LT(p.y, 1.0);
        }
}
