// Final-render tile set-up, the jittered accumulation passes, and the window
// rectangle an item covers.
#include "Renderer.h"

#include "Gl.h"
#include "GlContext.h"
#include "GlMatrices.h"
#include "Ground.h"
#include "Jitter.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

using render::kGroundA;
using render::kGroundB;
using render::kGroundC;
using render::kGroundD;

void Renderer::initializeFinalTileRenderParams(bool crop) {
    render::gl::ScopedWindow window(renderWindow);
    int x = 0, y = 0, width = finalWidth, height = finalHeight;
    if (crop) {
        int rx = 0, ry = 0, rw = 0, rh = 0;
        getPreviewBoundingRegion(rx, ry, rw, rh);
        const double wx = windowResolutionX;
        const double wy = windowResolutionY;
        if (!is3DPlus && renderType == RENDER_OBJECT) {
            // An image-set picture is resampled to exactly this rectangle.
            x = int(finalWidth * (rx / wx));
            y = int(finalHeight * (ry / wy));
            width = int(finalWidth * ((rw + 1) / wx));
            height = int(finalHeight * ((rh + 1) / wy));
        } else {
            // The region was measured in whole window pixels: a window pixel
            // more on every side keeps the item's edges inside the crop at
            // any final size.
            x = std::max(0, int(std::floor(finalWidth * ((rx - 1) / wx))));
            y = std::max(0, int(std::floor(finalHeight * ((ry - 1) / wy))));
            width = std::min(finalWidth, int(std::ceil(finalWidth * ((rx + rw + 1) / wx)))) - x;
            height = std::min(finalHeight, int(std::ceil(finalHeight * ((ry + rh + 1) / wy)))) - y;
        }
    }
    if (is3DPlus && renderType != RENDER_SHADOW && window.ok())
        adjustClipppingPlanes();
    tileRender.setTileRenderParameters(finalWidth, finalHeight, x, y, width, height, frustumLeft,
                                       frustumRight, frustumBottom, frustumTop,
                                       viewing.nearDistance, viewing.farDistance, 4);
}

void Renderer::accumulateTiles(const std::function<void()>& drawPass) {
    const int passes = render::passesForQuality(renderQuality);
    const auto samples = jitter->forSamples(passes);
    const bool jittered = passes > 1;
    // Nothing reads the drawn extent of a final pass; projecting every vertex
    // of every pass would cost a good part of the render.
    const bool recording = extentRecording;
    extentRecording = false;
    // The passes are averaged on the CPU from each pass's read-back: the same
    // sum the accumulation buffer keeps, exact in 8 bits and linear in every
    // backend, at well under half of the accumulation buffer's cost here.
    std::vector<unsigned short> sums;
    std::vector<unsigned char> pass;
    while (tileRender.tileRenderLoop()) {
        glDisable(GL_SCISSOR_TEST);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        tileRender.tileRenderBegin();
        // Clears work on the tile's viewport only, not on the whole window
        // (a cropped render's tiles are often much smaller).
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        glScissor(viewport[0], viewport[1], viewport[2], viewport[3]);
        glEnable(GL_SCISSOR_TEST);
        const int width = tileRender.getCurrentTileWidth();
        const int height = tileRender.getCurrentTileHeight();
        const int components = tileRender.getComponentTotal();
        const GLenum format = components == 4 ? GL_RGBA : components == 1 ? GL_ALPHA : 0;
        const size_t bytes =
            size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * size_t(components);
        const bool average = jittered && format != 0 && bytes > 0;
        if (average) {
            sums.assign(bytes, 0);
            pass.resize(bytes);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadBuffer(GL_BACK);
        }
        for (int p = 0; p < passes; ++p) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            if (jittered && size_t(p) < samples.size())
                tileRender.addJitter(samples[p].x, samples[p].y, 0.0, 0.0,
                                     std::fabs(viewing.translationZ));
            gl_setCamera();
            glPushMatrix();
            setTransformationStack();
            drawPass();
            glPopMatrix();
            if (average) {
                glReadPixels(0, 1, width, height, format, GL_UNSIGNED_BYTE, pass.data());
                for (size_t i = 0; i < bytes; ++i)
                    sums[i] = static_cast<unsigned short>(sums[i] + pass[i]);
            }
        }
        glDisable(GL_SCISSOR_TEST);
        // No swap per tile: the render windows are never shown, and the tile
        // is read from the back buffer.
        glFlush();
        if (average) {
            const unsigned half = unsigned(passes) / 2;
            for (size_t i = 0; i < bytes; ++i)
                pass[i] = static_cast<unsigned char>((sums[i] + half) / unsigned(passes));
            tileRender.tileRenderEnd(pass.data());
        } else {
            tileRender.tileRenderEnd();
        }
    }
    extentRecording = recording;
}

void Renderer::getPreviewBoundingRegion(int& x, int& y, int& width, int& height) {
    x = y = width = height = 0;
    if (!instanceValid)
        return;
    render::gl::ScopedWindow window(renderWindow);
    if (!window.ok())
        return;
    resetDrawnExtent(99999.0, -99999.0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(0.0f, 1.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    loadWindowCamera();
    if (is3DPlus) {
        setTransformationStack();
        if (renderType == RENDER_OBJECT)
            drawAllObjects();
        else
            draw3DPlusDropShadow(kGroundA, kGroundB, kGroundC, kGroundD);
    } else {
        try {
            loadNon3DPlusData();
        } catch (const std::bad_alloc&) {
            deleteNon3DPlusData();
            return;
        }
        setTransformationStack();
        if (renderType == RENDER_OBJECT) {
            getNon3DPlusContentDimensions(x, y, height, width);
            return;
        }
        resetDrawnExtent(999999.0, -99999.0);
        drawNon3DPlusDropShadow(kGroundA, kGroundB, kGroundC, kGroundD);
    }
    x = int(minX);
    y = int(minY);
    width = int(maxX - minX);
    height = int(maxY - minY);
}
