/*
 * Gives tests read access to a Renderer's private viewing, frustum, light, image and tile state,
 * and lets them call its private setup and drawing steps one at a time. It holds only a reference,
 * so the Renderer must outlive the wrapper.
 */
#pragma once

#include "Renderer.h"

// The tests' window into a renderer's private state (a friend of Renderer).
class RendererTestAccess {
public:
    explicit RendererTestAccess(Renderer& r) : renderer(r) {}

    double nearDistance() const { return renderer.viewing.nearDistance; }
    double farDistance() const { return renderer.viewing.farDistance; }
    double frustumTop() const { return renderer.frustumTop; }
    double frustumRight() const { return renderer.frustumRight; }
    double translationZ() const { return renderer.viewing.translationZ; }
    const float* light() const { return renderer.lightPosition; }
    const char* rotationOrder() const { return renderer.viewing.rotationOrder; }
    double rotationY() const { return renderer.viewing.rotationY; }
    int renderWindow() const { return renderer.renderWindow; }
    const VELapi::Vector* viewVector() const { return renderer.viewVector.get(); }
    bool is3DPlus() const { return renderer.is3DPlus; }
    int imageCount() const { return renderer.imageCount; }
    // Counts image slots whose pixel vector is non-empty, that is, images whose pixels are held in
    // memory.
    size_t heldPixelImages() const {
        size_t held = 0;
        for (const auto& slot : renderer.images)
            held += slot.pixels.empty() ? 0 : 1;
        return held;
    }
    unsigned char* alphaBuffer() const { return renderer.alphaBuffer.get(); }
    // The renderer takes the pixels as if a render had made them.
    void setAlphaBuffer(unsigned char* pixels) {
        // The pointer is wrapped in std::unique_ptr<unsigned char[]>, so it must come from new[]
        // and the caller must not free it afterwards.
        renderer.alphaBuffer.reset(std::unique_ptr<unsigned char[]>(pixels));
    }
    void del() { renderer.del(); }
    Renderer::TileRender& tiles() { return renderer.tileRender; }
    // The private method name is spelled adjustClipppingPlanes as it stands.
    void adjustClippingPlanes() { renderer.adjustClipppingPlanes(); }
    void accumulateTiles(const std::function<void()>& draw) { renderer.accumulateTiles(draw); }
    void drawAllObjects() { renderer.drawAllObjects(); }
    void initJitter() { renderer.initJitter(); }
    unsigned char* renderRgb(int& x, int& y, int& width, int& height) {
        // release() hands ownership of the rendered buffer to the caller. The four ints are passed
        // by reference straight to render_rgb.
        return renderer.render_rgb(x, y, width, height).release();
    }
    void normalizedBoundingBox(double& right, double& top, double& left, double& bottom) {
        renderer.getNormalizedBoundingBox(right, top, left, bottom);
    }
    void init() { renderer.init(); }
    void initializeOpenGL() { renderer.InitializeOpenGL(); }
    // Sets up an uncropped tile render, with the sub-image at 0, 0 covering the full size, from
    // the renderer's current frustum and near and far distances. Call it only after the viewing
    // parameters are set.
    void setFrustumFromRenderer(int fullWidth, int fullHeight, int components) {
        renderer.tileRender.setTileRenderParameters(
            fullWidth, fullHeight, 0, 0, fullWidth, fullHeight, renderer.frustumLeft,
            renderer.frustumRight, renderer.frustumBottom, renderer.frustumTop,
            renderer.viewing.nearDistance, renderer.viewing.farDistance, components);
    }

private:
    Renderer& renderer;
};
