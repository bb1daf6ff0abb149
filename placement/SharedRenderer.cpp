/*
 * Keeps one process-wide renderer and a count of live content layers in a function-local static,
 * touched only under its mutex. Layers count themselves in and out, a Use holds the mutex for its
 * whole lifetime and may create the renderer, and the last layerDestroyed deletes it.
 */
#include "SharedRenderer.h"

#include "VelClient.h"

#include <memory>

namespace {

struct Shared {
    std::mutex mutex;
    std::unique_ptr<Renderer> renderer; // guarded by mutex
    int liveLayers = 0;                 // guarded by mutex
};

Shared& shared() {
    static Shared instance;
    return instance;
}

} // namespace

void SharedRenderer::layerCreated() {
    Shared& s = shared();
    std::lock_guard<std::mutex> guard(s.mutex);
    ++s.liveLayers;
}

void SharedRenderer::layerDestroyed() {
    Shared& s = shared();
    std::lock_guard<std::mutex> guard(s.mutex);
    // The floor at zero keeps an unmatched destroy from making the count negative.
    if (s.liveLayers > 0)
        --s.liveLayers;
    // Deleted under the mutex: no render is using it, none can pick it up.
    if (s.liveLayers == 0)
        s.renderer.reset();
}

int SharedRenderer::liveLayers() {
    Shared& s = shared();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.liveLayers;
}

bool SharedRenderer::exists() {
    Shared& s = shared();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.renderer != nullptr;
}

SharedRenderer::Use::Use(bool create) : lock_(shared().mutex) {
    Shared& s = shared();
    // Once the last layer is gone, a Use creates nothing.
    if (!s.renderer && create && s.liveLayers > 0) {
        if (const VELapi* api = velClient::apiObject())
            s.renderer = std::make_unique<Renderer>(api);
    }
    renderer_ = s.renderer.get();
}
