// Final renders: the colour and alpha passes of 3D+ content in windows of
// their own, image-set pictures resampled to the final size, and the drop
// shadows of both, each with its rectangle in the final image.
#include "Renderer.h"

#include "Gl.h"
#include "GlContext.h"
#include "Ground.h"
#include "PictureOps.h"

#include <cstdio>
#include <memory>
#include <new>

namespace {

using render::gl::Contexts;

constexpr const char* kColourWindowTitle = "VEL Image Renderer";
constexpr const char* kAlphaWindowTitle = "VEL Alpha Renderer";
constexpr unsigned kColourWindowMode =
    render::gl::kModeDouble | render::gl::kModeAccum | render::gl::kModeStencil;
constexpr unsigned kAlphaWindowMode = kColourWindowMode | render::gl::kModeAlpha;

// A render window that lives for one pass and is destroyed on every way out.
class PassWindow {
public:
    // Creation returning id 0 is treated as failure, and ok() reports that failure.
    PassWindow(const char* title, int width, int height, unsigned mode)
        : id(Contexts::instance().createWindow(title, width, height, mode)) {}
    ~PassWindow() { close(); }
    PassWindow(const PassWindow&) = delete;
    PassWindow& operator=(const PassWindow&) = delete;
    bool ok() const { return id != 0; }
    // The window can be closed early and the destructor can then call close again. Setting id back
    // to 0 makes the second call do nothing, so each window is destroyed only once.
    void close() {
        if (id != 0)
            Contexts::instance().destroyWindow(id);
        id = 0;
    }

private:
    int id;
};

} // namespace

// Reports the tile renderer's sub-image rectangle through the out parameters, then clears the
// accumulation, colour and depth buffers. clearGreen sets only the green of the colour-buffer
// clear: the colour and alpha passes use 0 and the image-set shadow pass uses 1.
void Renderer::beginFinalPasses(int& x, int& y, int& width, int& height, float clearGreen) {
    x = tileRender.getSubImageLeftX();
    y = tileRender.getSubImageBottomY();
    width = tileRender.getSubImageWidth();
    height = tileRender.getSubImageHeight();
    glClearColor(0.0f, clearGreen, 0.0f, 0.0f);
    glClear(GL_ACCUM_BUFFER_BIT);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The out parameters are filled by beginFinalPasses before the 3D+ check, so they hold the
// sub-image rectangle even when null is returned. A shadow render turns the 4-component final
// bitmap into a shadow with viewing.shadowOpacity; an object render returns the final image
// itself.
std::unique_ptr<unsigned char[]> Renderer::render_rgb(int& x, int& y, int& width, int& height) {
    beginFinalPasses(x, y, width, height, 0.0f);
    glColor3f(1.0f, 1.0f, 1.0f);
    resetDrawnExtent(99999.0, -99999.0);
    if (!is3DPlus) {
        std::printf("ERROR: Should never enter render_rgb function when NOT 3dPlus Content\n");
        std::fflush(stdout);
        return nullptr;
    }
    // RENDER_OBJECT draws every object; any other type draws only the drop shadow onto the ground
    // plane given by the four kGround points.
    if (renderType == RENDER_OBJECT)
        accumulateTiles([this] { drawAllObjects(true); });
    else
        accumulateTiles([this] {
            draw3DPlusDropShadow(render::kGroundA, render::kGroundB, render::kGroundC,
                                 render::kGroundD);
        });
    glFlush();
    Contexts::instance().swapBuffers();
    const render::RenderBitmap& image = tileRender.getFinalBitmap();
    // Only a 4-component bitmap is accepted, because the caller writes alpha into every fourth
    // byte.
    if (!image.getBufferPointer() || image.getCompTotal() != 4)
        return nullptr;
    if (renderType == RENDER_SHADOW)
        return render::shadowFromIntensity(image.getBufferPointer(),
                                           size_t(image.getWidth()) * size_t(image.getHeight()), 4,
                                           viewing.shadowOpacity);
    // From here the unique_ptr owns the final image and frees it with delete[].
    return std::unique_ptr<unsigned char[]>(tileRender.getFinalImage());
}

// Alpha and RGB objects are drawn into the tile bitmap, which the caller has set to one component.
// The result is held in alphaBuffer, so the returned pointer stays valid until the next call
// replaces it. If the bitmap is not single-component, alphaBuffer is emptied and null is returned.
unsigned char* Renderer::render_alpha_opaque(int& x, int& y, int& width, int& height) {
    beginFinalPasses(x, y, width, height, 0.0f);
    accumulateTiles([this] {
        drawAlphaObjects();
        drawRGBObjects();
    });
    glFlush();
    Contexts::instance().swapBuffers();
    alphaBuffer.reset(tileRender.getFinalBitmap().getCompTotal() == 1
                          ? std::unique_ptr<unsigned char[]>(tileRender.getFinalImage())
                          : nullptr);
    return alphaBuffer.get();
}

std::unique_ptr<unsigned char[]> Renderer::renderOffScreen3DPlus(int& x, int& y, int& width,
                                                                 int& height) {
    // Both pass windows use the tile size, with one extra row of height.
    const int windowWidth = tileRender.getTileWidth();
    const int windowHeight = tileRender.getTileHeight() + 1;
    PassWindow colourWindow(kColourWindowTitle, windowWidth, windowHeight, kColourWindowMode);
    if (!colourWindow.ok())
        return nullptr;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    init();
    InitializeOpenGL();
    int cx = 0, cy = 0, cw = 0, ch = 0;
    // The colour pass writes into its own locals so the caller's rectangle is only changed once
    // the pass succeeds.
    std::unique_ptr<unsigned char[]> colour = render_rgb(cx, cy, cw, ch);
    if (!colour)
        return nullptr;
    x = cx;
    y = cy;
    width = cw;
    height = ch;
    if (renderType == RENDER_SHADOW) {
        // Converts the bottom row counted from the bottom into the top row counted from the top.
        // For example, with finalHeight 600, y 100 and height 200, the result is 600 − 100 − 200 =
        // 300.
        y = finalHeight - y - height;
        return colour;
    }

    // The alpha pass needs a single-component bitmap. RenderOffScreen sets the total back to 4 on
    // every way out.
    tileRender.setComponentTotal(1);
    // The colour window goes before the alpha window is made. The colour pixels survive in colour,
    // which this function owns.
    colourWindow.close();
    // The alpha window takes the pixels kept from the colour pass.
    imagesNeedLoading = false;
    PassWindow alphaWindow(kAlphaWindowTitle, windowWidth, windowHeight, kAlphaWindowMode);
    if (alphaWindow.ok()) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        init();
        InitializeOpenGL();
    }
    // Restored before the alpha window check, so the flag is true again on both the success and
    // the failure path.
    imagesNeedLoading = true;
    if (!alphaWindow.ok())
        return nullptr;
    glFlush();
    int ax = 0, ay = 0, aw = 0, ah = 0;
    const unsigned char* alpha = render_alpha_opaque(ax, ay, aw, ah);
    // The alpha pass must cover the same rectangle, or the merge below would read past one of the
    // buffers.
    if (!alpha || aw != cw || ah != ch)
        return nullptr;
    // The colour pass's own copy takes the alpha pass's bytes as its fourth.
    // Its colour was averaged over black (and weighted by texture alpha), so
    // it is premultiplied; the caller blends straight colour.
    unsigned char* rgba = colour.get();
    // Pixel p gets alpha[p] as byte 4p+3; for example, pixel 2 writes rgba[11].
    for (size_t p = 0; p < size_t(cw) * size_t(ch); ++p)
        rgba[4 * p + 3] = alpha[p];
    render::unpremultiply(rgba, size_t(cw) * size_t(ch));
    y = finalHeight - y - height;
    x = ax;
    return colour;
}

// Passing x and y both −1 asks for the whole image; any other values ask for the sub-image. The
// outputs are zeroed first and again whenever the result is null. The buffer comes from a
// unique_ptr of an array, so the caller frees it with delete[].
unsigned char* Renderer::RenderOffScreen(int& x, int& y, int& width, int& height) {
    const bool wholeImage = x == -1 && y == -1;
    x = y = width = height = 0;
    if (!instanceValid)
        return nullptr;
    // Gives the calling thread back whatever window it had.
    render::gl::ScopedWindow restore(0);
    std::unique_ptr<unsigned char[]> result;
    try {
        // Sets the tile renderer's sub-image, which is read back into the out parameters just
        // below.
        initializeFinalTileRenderParams(!wholeImage);
        width = tileRender.getSubImageWidth();
        height = tileRender.getSubImageHeight();
        x = tileRender.getSubImageLeftX();
        y = tileRender.getSubImageBottomY();
        if (is3DPlus) {
            result = renderOffScreen3DPlus(x, y, width, height);
        } else {
            // The covered region of an image-set picture counts its bottom edge
            // from the top; every other region counts from the bottom.
            if (!wholeImage && renderType == RENDER_OBJECT)
                y = finalHeight - y;
            PassWindow colourWindow(kColourWindowTitle, tileRender.getTileWidth(),
                                    tileRender.getTileHeight() + 1, kColourWindowMode);
            if (colourWindow.ok()) {
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                // A fresh handle of −1 with zero storage makes loadNon3DPlusData generate and size
                // a new texture name in this window's context.
                shadowTexture = std::make_unique<int>(-1);
                shadowTextureStorage = 0;
                // Any quality but QUALITY_PREVIEW makes loadNon3DPlusData request size 0 for the
                // picture channels.
                renderQuality = QUALITY_1;
                imagesNeedLoading = false;
                result = finalNon3dplusRender(x, y, width, height);
            }
            // Runs whether or not the window opened, so no image-set data outlives this render.
            deleteNon3DPlusData();
        }
    } catch (const std::bad_alloc&) {
        result.reset();
        deleteNon3DPlusData();
    }
    // Undoes the single-component setting of the 3D+ alpha pass on every path.
    tileRender.setComponentTotal(4);
    if (!result)
        x = y = width = height = 0;
    // From here the buffer is the caller's.
    return result.release();
}

// Unlike render_rgb, this accepts the final bitmap's own component count and passes it on to
// shadowFromIntensity.
std::unique_ptr<unsigned char[]> Renderer::renderFinalNon3dPlusShadow(int& x, int& y, int& width,
                                                                      int& height) {
    beginFinalPasses(x, y, width, height, 1.0f);
    accumulateTiles([this] {
        drawNon3DPlusDropShadow(render::kGroundA, render::kGroundB, render::kGroundC,
                                render::kGroundD);
    });
    glFlush();
    Contexts::instance().swapBuffers();
    const render::RenderBitmap& image = tileRender.getFinalBitmap();
    if (!image.getBufferPointer())
        return nullptr;
    return render::shadowFromIntensity(image.getBufferPointer(),
                                       size_t(image.getWidth()) * size_t(image.getHeight()),
                                       image.getCompTotal(), viewing.shadowOpacity);
}

std::unique_ptr<unsigned char[]> Renderer::finalNon3dplusRender(int& x, int& y, int& width,
                                                                int& height) {
    // y comes in as the bottom row counted from the bottom of the final image
    // and goes out as the top row counted from the top.
    resetDrawnExtent(99999.0, -99999.0);
    loadNon3DPlusData();
    render::RenderBitmap picture;
    render::WindowRect rect{x, finalHeight - y, width, height};
    if (renderType == RENDER_SHADOW) {
        int sx = 0, sy = 0, sw = 0, sh = 0;
        const std::unique_ptr<unsigned char[]> shadow = renderFinalNon3dPlusShadow(sx, sy, sw, sh);
        if (!shadow)
            return nullptr;
        // The shadow bitmap is built from the shadow pass's own size, not from the width and
        // height asked for.
        picture = render::RenderBitmap(sw, sh, 4, shadow.get());
    } else {
        // Resampled premultiplied: the colour of empty pixels (often black)
        // must not bleed into the edges.
        const render::RenderBitmap alpha = render::bsplineResized(pictureAlpha, height, width);
        const render::RenderBitmap colour = render::bsplineResized(
            render::premultiplied(pictureColour, pictureAlpha), height, width);
        if (!alpha.getBufferPointer() || !colour.getBufferPointer())
            return nullptr;
        // Each output pixel gets three resampled colour bytes followed by one alpha byte.
        picture.initialize(width, height, 4);
        unsigned char* out = picture.getBufferPointer();
        if (!out)
            return nullptr;
        render::interleaveColourAlpha(colour.getBufferPointer(), alpha.getBufferPointer(),
                                      size_t(width) * size_t(height), out);
        render::unpremultiply(out, size_t(width) * size_t(height));
    }
    // Clips the picture to the finalWidth by finalHeight image and returns the part that lies
    // inside, together with the rectangle it covers.
    const render::CutResult cut = render::cutToWindow(picture, rect, finalWidth, finalHeight);
    if (!cut.picture.getBufferPointer())
        return nullptr;
    x = cut.covered.x;
    width = cut.picture.getWidth();
    height = cut.picture.getHeight();
    // Top row counted from the top: bottom 500 and height 200 give 300.
    y = cut.covered.bottom - cut.covered.height;
    // The cut buffer is owned from here and freed with delete[].
    return std::unique_ptr<unsigned char[]>(cut.picture.getBuffer());
}
