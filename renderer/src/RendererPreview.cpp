// Previews in the render window: 3D+ content drawn at half resolution with a
// green key for empty pixels, image-set content as its own picture cut to the
// window, and the drop shadows of both.
#include "Renderer.h"

#include "Gl.h"
#include "GlContext.h"
#include "GlMatrices.h"
#include "Ground.h"
#include "PictureOps.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

using render::gl::Contexts;

// Matches only the exact clear colour (0, 255, 0) that the preview passes start from; a pixel
// still holding it was never drawn over, so the callers give it alpha 0.
bool isGreenKey(const unsigned char* pixel) {
    return pixel[0] == 0 && pixel[1] == 255 && pixel[2] == 0;
}

// The colour bytes of one block and the alpha byte of another as one RGBA buffer.
std::unique_ptr<unsigned char[]> interleaved(const render::RenderBitmap& colour,
                                             const render::RenderBitmap& alpha) {
    // The pixel count comes from the colour block. The alpha block needs only the same count, not
    // the same width and height. Example: 100×50 colour gives 5000 pixels and 20000 output bytes.
    const size_t count = size_t(colour.getWidth()) * size_t(colour.getHeight());
    // Any missing buffer, a colour block that is not 3-component, an alpha block that is not
    // 1-component, or a count mismatch gives a null result instead of a short read.
    if (!colour.getBufferPointer() || !alpha.getBufferPointer() || colour.getCompTotal() != 3 ||
        alpha.getCompTotal() != 1 || size_t(alpha.getWidth()) * size_t(alpha.getHeight()) != count)
        return nullptr;
    // The bytes start uninitialised; interleaveColourAlpha is relied on to write all count × 4 of
    // them.
    auto out = std::make_unique_for_overwrite<unsigned char[]>(count * 4);
    render::interleaveColourAlpha(colour.getBufferPointer(), alpha.getBufferPointer(), count,
                                  out.get());
    return out;
}

} // namespace

// All six outputs are zeroed first, so every early return leaves them at zero. The returned array
// came from a unique_ptr<unsigned char[]>, so the caller frees it with delete[].
unsigned char* Renderer::RenderOffScreenPreview(int& x, int& y, int& width, int& height,
                                                int& coveredWidth, int& coveredHeight,
                                                bool cropToWindow) {
    x = y = width = height = coveredWidth = coveredHeight = 0;
    if (!instanceValid)
        return nullptr;
    // Nothing is drawn unless the scoped render window reports ok.
    render::gl::ScopedWindow window(renderWindow);
    if (!window.ok())
        return nullptr;
    renderQuality = QUALITY_PREVIEW;
    imagesNeedLoading = false;
    int foundX = 0, foundY = 0;
    std::unique_ptr<unsigned char[]> buffer;
    // An allocation failure anywhere in the drawing becomes a null result; other exceptions pass
    // on to the caller.
    try {
        buffer =
            previewRender(foundX, foundY, width, height, coveredWidth, coveredHeight, cropToWindow);
    } catch (const std::bad_alloc&) {
        buffer.reset();
    }
    // Image-set data is freed after every preview, whether or not it succeeded; 3D+ data stays
    // loaded.
    if (!is3DPlus)
        deleteNon3DPlusData();
    if (!buffer) {
        x = y = width = height = coveredWidth = coveredHeight = 0;
        return nullptr;
    }
    x = foundX;
    // The y found counts from the bottom of the window.
    y = windowResolutionY - coveredHeight - foundY;
    // From here the buffer is the caller's.
    return buffer.release();
}

// Shared set-up for both kinds of content: extent reset, full-window viewport, alpha blending,
// clear to the green key, and the window camera. The content kind then picks the pass.
std::unique_ptr<unsigned char[]> Renderer::previewRender(int& x, int& y, int& width, int& height,
                                                         int& coveredWidth, int& coveredHeight,
                                                         bool cropToWindow) {
    // Min starts above and max below any window coordinate, so the first recorded point sets both.
    resetDrawnExtent(99999.0, -99999.0);
    glViewport(0, 0, windowResolutionX, windowResolutionY);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(0.0f, 1.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    loadWindowCamera();
    if (is3DPlus)
        return previewRender3DPlus(x, y, width, height, coveredWidth, coveredHeight);
    return previewRenderImageSet(x, y, width, height, coveredWidth, coveredHeight, cropToWindow);
}

// Measures the item at full resolution, then renders only its covered rectangle at half resolution
// through the tile renderer. Each RGBA pixel is then keyed: green becomes transparent.
std::unique_ptr<unsigned char[]> Renderer::previewRender3DPlus(int& x, int& y, int& width,
                                                               int& height, int& coveredWidth,
                                                               int& coveredHeight) {
    // The same draw is used for measuring and for every tile, so both see exactly the same
    // geometry.
    const auto drawItem = [this] {
        if (renderType == RENDER_OBJECT)
            drawAllObjects();
        else
            draw3DPlusDropShadow(render::kGroundA, render::kGroundB, render::kGroundC,
                                 render::kGroundD);
    };
    // A shadow skips the clipping-plane fit and keeps the modelview that loadWindowCamera left in
    // previewRender.
    if (renderType != RENDER_SHADOW) {
        adjustClipppingPlanes();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gl_setCamera();
    }
    // Measured where the item lands at full resolution; only the shadow,
    // flattened by its own matrix, is drawn for that.
    setTransformationStack();
    if (renderType == RENDER_OBJECT)
        measureFaces();
    else
        drawItem();
    // Extent values are window pixels counted from the bottom.
    x = int(minX);
    y = int(minY);
    coveredWidth = int(maxX - minX);
    coveredHeight = int(maxY - minY);

    // Half resolution: half pixel k covers window pixels 2k and 2k + 1, so the
    // frustum is widened to the window size the half image stands for.
    const int halfWidth = windowResolutionX / 2 + 1;
    const int halfHeight = windowResolutionY / 2 + 1;
    // Example: window 800 wide gives halfWidth 401, which stands for 802 window pixels, so right =
    // left + span × 802 / 800. Each half pixel then spans exactly two window pixels.
    const double right =
        frustumLeft + (frustumRight - frustumLeft) * (2.0 * halfWidth) / windowResolutionX;
    const double top =
        frustumBottom + (frustumTop - frustumBottom) * (2.0 * halfHeight) / windowResolutionY;
    // Example: covered width 101 gives 51 half pixels, which reach window pixel 101. The sub-image
    // starts at half pixel x / 2.
    width = coveredWidth / 2 + 1;
    height = coveredHeight / 2 + 1;
    tileRender.setTileRenderParameters(halfWidth, halfHeight, x / 2, y / 2, width, height,
                                       frustumLeft, right, frustumBottom, top, viewing.nearDistance,
                                       viewing.farDistance, 4);
    // Each tile is cleared to the key again, because tileRenderBegin sets only the projection. The
    // modelview is rebuilt before drawing.
    while (tileRender.tileRenderLoop()) {
        glClearColor(0.0f, 1.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        tileRender.tileRenderBegin();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gl_setCamera();
        setTransformationStack();
        drawItem();
        glFlush();
        Contexts::instance().swapBuffers();
        tileRender.tileRenderEnd();
    }
    glFlush();
    Contexts::instance().swapBuffers();
    glDisable(GL_BLEND);

    const render::RenderBitmap& image = tileRender.getFinalBitmap();
    const unsigned char* in = image.getBufferPointer();
    // A final bitmap of another size than asked for is not trusted for the per-pixel copy below.
    if (!in || image.getWidth() != width || image.getHeight() != height)
        return nullptr;
    // Example: opacity 0.5 gives int(127.5) = 127.
    const unsigned char shadowAlpha = static_cast<unsigned char>(int(viewing.shadowOpacity * 255));
    auto out = std::make_unique_for_overwrite<unsigned char[]>(size_t(width) * size_t(height) * 4);
    for (size_t p = 0; p < size_t(width) * size_t(height); ++p) {
        const unsigned char* pixel = in + 4 * p;
        unsigned char* to = out.get() + 4 * p;
        // An object keeps its rendered colour and is opaque. A shadow is black at the shadow
        // alpha. Key pixels of either get alpha 0.
        if (renderType == RENDER_OBJECT)
            std::memcpy(to, pixel, 3);
        else
            to[0] = to[1] = to[2] = 0;
        to[3] = isGreenKey(pixel) ? 0 : renderType == RENDER_OBJECT ? 255 : shadowAlpha;
    }
    return out;
}

std::unique_ptr<unsigned char[]> Renderer::previewRenderImageSet(int& x, int& y, int& width,
                                                                 int& height, int& coveredWidth,
                                                                 int& coveredHeight,
                                                                 bool cropToWindow) {
    loadNon3DPlusData();
    setTransformationStack();
    int px = 0, bottom = 0, pictureRectHeight = 0, pictureRectWidth = 0;
    // For an object only the rectangle is needed, so nothing is drawn; the picture is taken from
    // the loaded data.
    getNon3DPlusContentDimensions(px, bottom, pictureRectHeight, pictureRectWidth);
    if (renderType == RENDER_OBJECT) {
        coveredWidth = pictureRectWidth;
        coveredHeight = pictureRectHeight;
        x = px;
        if (!pictureColour.getBufferPointer() || !pictureAlpha.getBufferPointer())
            return nullptr;
        if (!cropToWindow) {
            // Uncropped, the whole picture is returned, even where it reaches past the window.
            width = pictureColour.getWidth();
            height = pictureColour.getHeight();
            // RenderOffScreenPreview later takes this y and the covered height from the window
            // height again. Example: window 600, bottom 400, height 100 gives y = 200 here and 600
            // − 100 − 200 = 300 there.
            y = windowResolutionY - bottom;
            return interleaved(pictureColour, pictureAlpha);
        }
        const render::WindowRect rect{px, bottom, pictureRectWidth, pictureRectHeight};
        // Both planes are cut with the same rectangle so they stay aligned; position and size are
        // taken from the colour cut.
        const render::CutResult alpha =
            render::cutToWindow(pictureAlpha, rect, windowResolutionX, windowResolutionY);
        const render::CutResult colour =
            render::cutToWindow(pictureColour, rect, windowResolutionX, windowResolutionY);
        x = colour.covered.x;
        y = windowResolutionY - colour.covered.bottom;
        coveredWidth = colour.covered.width;
        coveredHeight = colour.covered.height;
        width = colour.picture.getWidth();
        height = colour.picture.getHeight();
        return interleaved(colour.picture, alpha.picture);
    }

    // The shadow is actually drawn so its extent is recorded, then read back from the window.
    resetDrawnExtent(999999.0, -99999.0);
    drawNon3DPlusDropShadow(render::kGroundA, render::kGroundB, render::kGroundC, render::kGroundD);
    glFlush();
    Contexts::instance().swapBuffers();
    glDisable(GL_BLEND);
    int readY = 0;
    const std::unique_ptr<unsigned char[]> read = getRenderRGBABuffer(x, readY, width, height);
    if (!read)
        return nullptr;
    // readY is counted from the bottom; it gets the same later conversion as the object path.
    y = windowResolutionY - readY;
    coveredWidth = width;
    coveredHeight = height;
    // The read RGBA pixels are turned into the shadow picture, scaled by the shadow opacity.
    return render::shadowFromIntensity(read.get(), size_t(width) * size_t(height), 4,
                                       viewing.shadowOpacity);
}

// Reads the recorded extent rectangle from the back buffer and returns it top row first. An empty
// or inverted extent returns null, with the size outputs still set.
std::unique_ptr<unsigned char[]> Renderer::getRenderRGBABuffer(int& x, int& y, int& width,
                                                               int& height) {
    width = int(maxX - minX);
    height = int(maxY - minY);
    y = int(windowResolutionY - minY);
    x = int(minX);
    if (width <= 0 || height <= 0)
        return nullptr;
    auto read = std::make_unique_for_overwrite<unsigned char[]>(size_t(width) * size_t(height) * 4);
    // glFinish makes sure drawing is complete before the read. Pack alignment 1 means rows carry
    // no padding, matching width × 4.
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(int(minX), int(minY), width, height, GL_RGBA, GL_UNSIGNED_BYTE, read.get());
    const size_t rowBytes = size_t(width) * 4;
    auto out = std::make_unique_for_overwrite<unsigned char[]>(rowBytes * size_t(height));
    // GL rows go bottom up; the buffer's first row is its top.
    for (int r = 0; r < height; ++r)
        std::memcpy(out.get() + size_t(height - 1 - r) * rowBytes,
                    read.get() + size_t(r) * rowBytes, rowBytes);
    // For a shadow, the picture's bottom row is overwritten with the green key at alpha 0.
    if (renderType == RENDER_SHADOW) {
        unsigned char* last = out.get() + size_t(height - 1) * rowBytes;
        for (int c = 0; c < width; ++c) {
            last[4 * c] = 0;
            last[4 * c + 1] = 255;
            last[4 * c + 2] = 0;
            last[4 * c + 3] = 0;
        }
    }
    return out;
}

// Gives the cropped preview rectangle as fractions of the window. Example: window 800 wide, x 100,
// covered 200 gives left 0.125 and right 299 / 800 = 0.37375.
void Renderer::getNormalizedBoundingBox(double& right, double& top, double& left, double& bottom) {
    int x = 0, y = 0, width = 0, height = 0, coveredWidth = 0, coveredHeight = 0;
    // Only the rectangle is wanted: the picture the exported call hands out is dropped.
    const std::unique_ptr<unsigned char[]> dropped(
        RenderOffScreenPreview(x, y, width, height, coveredWidth, coveredHeight, true));
    const double wx = windowResolutionX;
    const double wy = windowResolutionY;
    right = (x + coveredWidth - 1) / wx;
    top = (y + coveredHeight - 1) / wy;
    left = x / wx;
    bottom = y / wy;
}
