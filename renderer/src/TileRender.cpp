/*
 * Renders a sub-rectangle of a large image as tiles that fit the GL viewport and assembles them
 * into one final bitmap. setTileRenderParameters fixes the full size, the sub-rectangle and the
 * frustum, and resets the tile counters. A caller then loops while tileRenderLoop is true, calling
 * tileRenderBegin, drawing, and tileRenderEnd. tileRenderBegin plans the tile, narrows the
 * projection to its slice of the frustum and saves the viewport on the first tile. tileRenderEnd
 * copies the pixels into place and advances the counters, which tileRenderLoop resets when done.
 */
#include "TileRender.h"

#include "Gl.h"

#include <algorithm>
#include <cstring>

namespace render {

// Default tiles are 1024 × 1024.
TileRender::TileRender() {
    init();
}

// The given size replaces the defaults that init sets.
TileRender::TileRender(int tw, int th) {
    init();
    tileWidth = tw;
    tileHeight = th;
}

TileRender::~TileRender() {
    del();
}

void TileRender::init() {
    tileWidth = 1024;
    tileHeight = 1024;
    currentRow = currentColumn = currentTile = 0;
    rowOffset = columnOffset = 0;
}

void TileRender::setFullImageDimensions(int width, int height) {
    fullWidth = width;
    fullHeight = height;
}

void TileRender::setSubImageParams(int leftX, int bottomY, int width, int height) {
    subLeftX = leftX;
    subBottomY = bottomY;
    subWidth = width;
    subHeight = height;
}

void TileRender::setFrustum(double left, double right, double bottom, double top, double zNear,
                            double zFar) {
    frustumLeft = left;
    frustumRight = right;
    frustumBottom = bottom;
    frustumTop = top;
    frustumNear = zNear;
    frustumFar = zFar;
}

void TileRender::calculateTotalRowCol() {
    // One more than needed when the size is an exact multiple: that extra tile is empty.
    columns = tileWidth > 0 ? (subWidth + tileWidth) / tileWidth : 0;
    rows = tileHeight > 0 ? (subHeight + tileHeight) / tileHeight : 0;
    totalTiles = columns * rows;
}

void TileRender::setTileRenderParameters(int fw, int fh, int leftX, int bottomY, int width,
                                         int height, double left, double right, double bottom,
                                         double top, double zNear, double zFar, int components) {
    currentRow = currentColumn = currentTile = 0;
    rowOffset = columnOffset = 0;
    setFullImageDimensions(fw, fh);
    setSubImageParams(leftX, bottomY, width, height);
    setFrustum(left, right, bottom, top, zNear, zFar);
    calculateTotalRowCol();
    // The final image covers only the sub-rectangle, not the full image.
    finalImage.initialize(width, height, components);
}

void TileRender::setComponentTotal(int components) {
    finalImage.setComponentTotal(components);
    tileImage.setComponentTotal(components);
}

// When the tiles run out, the viewport saved at the first tile comes back and the counters reset.
bool TileRender::tileRenderLoop() {
    if (currentTile < totalTiles)
        return true;
    currentTile = rowOffset = columnOffset = 0;
    glViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
    return false;
}

void TileRender::planTile() {
    const int previousHeight = currentTileHeight;
    // Tiles go from the top row down.
    currentRow = rows - currentTile / columns - 1;
    currentColumn = currentTile % columns;
    currentTileHeight = currentRow == rows - 1 ? subHeight - (rows - 1) * tileHeight : tileHeight;
    currentTileWidth =
        currentColumn == columns - 1 ? subWidth - (columns - 1) * tileWidth : tileWidth;
    if (currentColumn == 0 && currentTile > 0)
        rowOffset += previousHeight;

    const int x0 = subLeftX + currentColumn * tileWidth;
    const int x1 = x0 + currentTileWidth;
    const int y0 = currentRow * tileHeight + subBottomY;
    const int y1 = y0 + currentTileHeight;
    // The frustum is sliced in proportion to the tile's pixel place in the full image.
    tileLeft = frustumLeft + (frustumRight - frustumLeft) * x0 / fullWidth;
    tileRight = frustumLeft + (frustumRight - frustumLeft) * x1 / fullWidth;
    // The viewport has one row more than the tile (skipped when reading back):
    // the frustum reaches that row further down, so every row keeps its scale
    // and neighbouring tiles meet without a seam.
    tileBottom = frustumBottom + (frustumTop - frustumBottom) * (y0 - 1) / fullHeight;
    tileTop = frustumBottom + (frustumTop - frustumBottom) * y1 / fullHeight;
}

void TileRender::tileRenderBegin() {
    // The viewport is saved once per loop, before the first tile changes it.
    if (currentTile == 0)
        glGetIntegerv(GL_VIEWPORT, savedViewport);
    planTile();
    // One row more than the tile: the bottom row is skipped when reading back.
    glViewport(0, 0, currentTileWidth, currentTileHeight + 1);

    // Restores the caller's matrix mode after the projection is set.
    GLint matrixMode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    accFrustum(tileLeft, tileRight, tileBottom, tileTop, frustumNear, frustumFar, 0.0, 0.0, 0.0,
               0.0, 1.0);
    glMatrixMode(GLenum(matrixMode));
}

// Shifts the frustum by a fraction of a pixel and by an eye offset at the focus distance, so focus
// must not be zero. The modelview is reset to the eye translation alone, so the caller sets its
// camera afterwards.
void TileRender::accFrustum(double left, double right, double bottom, double top, double zNear,
                            double zFar, double pixdx, double pixdy, double eyedx, double eyedy,
                            double focus) {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const double dx = -(pixdx * (right - left) / viewport[2] + eyedx * zNear / focus);
    const double dy = -(pixdy * (top - bottom) / viewport[3] + eyedy * zNear / focus);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(left + dx, right + dx, bottom + dy, top + dy, zNear, zFar);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(GLfloat(-eyedx), GLfloat(-eyedy), 0.0f);
}

void TileRender::addJitter(double pixdx, double pixdy, double eyedx, double eyedy, double focus) {
    accFrustum(tileLeft, tileRight, tileBottom, tileTop, frustumNear, frustumFar, pixdx, pixdy,
               eyedx, eyedy, focus);
}

void TileRender::advanceTile() {
    ++currentTile;
    // The column offset returns to 0 at the start of each row of tiles.
    columnOffset = columns > 0 && currentTile % columns == 0 ? 0 : columnOffset + tileWidth;
}

namespace {

// Other component counts give 0, which the caller treats as unreadable.
GLenum readFormat(int components) {
    return components == 4 ? GL_RGBA : components == 3 ? GL_RGB : components == 1 ? GL_ALPHA : 0;
}

} // namespace

// Reads the tile from row 1 of the back buffer, skipping the extra viewport row. For an
// unsupported component count, the tile is filled with 255 instead.
void TileRender::tileRenderEnd() {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glFlush();
    glReadBuffer(GL_BACK);
    const int components = finalImage.getCompTotal();
    // The read buffer is kept from tile to tile while the size stays.
    if (tileImage.getWidth() != currentTileWidth || tileImage.getHeight() != currentTileHeight ||
        tileImage.getCompTotal() != components)
        tileImage.initialize(currentTileWidth, currentTileHeight, components);
    unsigned char* pixels = tileImage.getBufferPointer();
    if (pixels) {
        const GLenum format = readFormat(components);
        if (format != 0)
            glReadPixels(0, 1, currentTileWidth, currentTileHeight, format, GL_UNSIGNED_BYTE,
                         pixels);
        else
            std::memset(pixels, 255, size_t(tileImage.getSize()));
    }
    tileRenderEnd(pixels);
}

// Places the tile's rows into the final image, flipped. Example: rowOffset 0 and tile height 476
// put GL row 0 into final row 475.
void TileRender::tileRenderEnd(const unsigned char* pixels) {
    const int components = finalImage.getCompTotal();
    unsigned char* out = finalImage.getBufferPointer();
    if (pixels && out) {
        // GL rows go bottom up; the final image's first row is its top. The
        // tile is clipped to the final image.
        const int finalWidth = finalImage.getWidth();
        const int finalHeight = finalImage.getHeight();
        const int firstColumn = std::max(columnOffset, 0);
        const int endColumn = std::min(columnOffset + currentTileWidth, finalWidth);
        if (endColumn > firstColumn) {
            const size_t spanBytes = size_t(endColumn - firstColumn) * size_t(components);
            for (int r = 0; r < currentTileHeight; ++r) {
                const int row = rowOffset + currentTileHeight - 1 - r;
                if (row < 0 || row >= finalHeight)
                    continue;
                const unsigned char* from = pixels + (size_t(r) * size_t(currentTileWidth) +
                                                      size_t(firstColumn - columnOffset)) *
                                                         size_t(components);
                std::memcpy(out + (size_t(row) * size_t(finalWidth) + size_t(firstColumn)) *
                                      size_t(components),
                            from, spanBytes);
            }
        }
    }
    // Empties the GL error queue so errors from this tile do not show up in later checks.
    while (glGetError() != GL_NO_ERROR) {
    }
    // The counters advance even when nothing was copied, so the loop always ends.
    advanceTile();
}

} // namespace render
