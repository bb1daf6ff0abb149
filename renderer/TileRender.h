#pragma once

#include "RenderBitmap.h"
#include "RendererExport.h"

namespace render {

// Renders a sub-image of a virtual full image in tiles no larger than the tile
// size: per tile it narrows the frustum to the tile's share, lets the caller
// draw, reads the tile back and inserts it into the final image. Used as
//   while (tileRenderLoop()) { clear; tileRenderBegin(); draw; tileRenderEnd(); }
// with the caller's GL window current. Not thread-safe.
class RENDERER_API TileRender {
public:
    TileRender();
    TileRender(int tileWidth, int tileHeight);
    TileRender(const TileRender&) = default;
    TileRender& operator=(const TileRender&) = default;
    virtual ~TileRender();

    void setTileRenderParameters(int fullWidth, int fullHeight, int leftX, int bottomY, int width,
                                 int height, double left, double right, double bottom, double top,
                                 double zNear, double zFar, int components);
    bool tileRenderLoop();
    void tileRenderBegin();
    void tileRenderEnd();
    // Ends the tile with pixels the caller made instead of reading the back
    // buffer: the tile's size, the final image's components, rows bottom up.
    void tileRenderEnd(const unsigned char* tilePixels);
    int getCurrentTileWidth() const { return currentTileWidth; }
    int getCurrentTileHeight() const { return currentTileHeight; }
    int getComponentTotal() const { return finalImage.getCompTotal(); }
    // Shifts the current tile's frustum by a sub-pixel offset (and an eye offset
    // for depth of field); the caller then sets its camera on the modelview.
    void addJitter(double pixdx, double pixdy, double eyedx, double eyedy, double focus);
    void setComponentTotal(int components);

    int getTileWidth() const { return tileWidth; }
    int getTileHeight() const { return tileHeight; }
    int getSubImageLeftX() const { return subLeftX; }
    int getSubImageBottomY() const { return subBottomY; }
    int getSubImageWidth() const { return subWidth; }
    int getSubImageHeight() const { return subHeight; }
    int getColumns() const { return columns; }
    int getRows() const { return rows; }
    int getTotalTiles() const { return totalTiles; }
    // A new copy of the final image's bytes, freed by the caller with delete[].
    [[nodiscard]] unsigned char* getFinalImage() const { return finalImage.getBuffer(); }
    unsigned char* getFinalImagePointer() { return finalImage.getBufferPointer(); }
    const RenderBitmap& getFinalBitmap() const { return finalImage; }

protected:
    void setFullImageDimensions(int width, int height);
    void setSubImageParams(int leftX, int bottomY, int width, int height);
    void setFrustum(double left, double right, double bottom, double top, double zNear,
                    double zFar);
    void setFrustumToSubImage() {}
    void calculateTotalRowCol();
    void accFrustum(double left, double right, double bottom, double top, double zNear, double zFar,
                    double pixdx, double pixdy, double eyedx, double eyedy, double focus);
    void init();
    void del() {}

    // The arithmetic of tileRenderBegin: which tile comes next, its size, where
    // it goes in the final image and its share of the frustum.
    void planTile();
    // The arithmetic of tileRenderEnd after the tile went in.
    void advanceTile();

    int subLeftX = 0;
    int subBottomY = 0;
    int subWidth = 0;
    int subHeight = 0;
    int currentRow = 0;
    int currentColumn = 0;
    int currentTile = 0;
    int currentTileHeight = 0;
    int currentTileWidth = 0;
    int columnOffset = 0;
    int rowOffset = 0;
    int columns = 0;
    int rows = 0;
    int totalTiles = 0;
    int fullHeight = 0;
    int fullWidth = 0;
    RenderBitmap finalImage;
    RenderBitmap tileImage;
    double frustumLeft = 0.0;
    double frustumRight = 0.0;
    double frustumBottom = 0.0;
    double frustumTop = 0.0;
    double frustumNear = 0.0;
    double frustumFar = 0.0;
    double tileLeft = 0.0;
    double tileRight = 0.0;
    double tileBottom = 0.0;
    double tileTop = 0.0;
    int tileWidth = 1024;
    int tileHeight = 1024;
    int savedViewport[4] = {0, 0, 0, 0};
};

} // namespace render
