/*
 * Keeps the three process-wide hooks in atomic pointers and routes layer updates, view
 * notifications and layer retirement through them. Each helper loads its hook once per call. When
 * the hook is null, the helper either does nothing or does the work directly. Updates go to the
 * render service when one is installed. Without one, updateNow falls back to carryOut on the
 * caller's thread, while queueUpdate drops the request.
 */
#include "CompositionHooks.h"

#include "Layer.h"

#include <atomic>

namespace composition {
namespace {
std::atomic<ViewNotifier*> gNotifier{nullptr};
std::atomic<RenderRequests*> gRequests{nullptr};
std::atomic<UserDialogs*> gDialogs{nullptr};
} // namespace

void setViewNotifier(ViewNotifier* notifier) {
    gNotifier.store(notifier);
}
void setRenderRequests(RenderRequests* requests) {
    gRequests.store(requests);
}
void setUserDialogs(UserDialogs* dialogs) {
    gDialogs.store(dialogs);
}
ViewNotifier* viewNotifier() {
    return gNotifier.load();
}
RenderRequests* renderRequests() {
    return gRequests.load();
}
UserDialogs* userDialogs() {
    return gDialogs.load();
}

void updateNow(Layer* layer, UpdateKind kind, ViewLevel level, double factor) {
    if (RenderRequests* requests = renderRequests()) {
        requests->updateNow(layer, kind, level, factor);
        return;
    }
    if (layer)
        carryOut(*layer, kind, level, factor);
}

// Maps a request kind to a layer call: ViewState passes only level, and FullQuality passes only
// factor.
void carryOut(Layer& layer, UpdateKind kind, ViewLevel level, double factor) {
    switch (kind) {
    case UpdateKind::ViewState:
        layer.setViewState(level);
        break;
    case UpdateKind::FullQuality:
        layer.resetViewState(factor);
        break;
    }
}

void queueUpdate(Layer* layer, UpdateKind kind, ViewLevel level, double factor) {
    // Without a render service nobody would carry the request out later.
    if (RenderRequests* requests = renderRequests())
        requests->queueUpdate(layer, kind, level, factor);
}

void notifyRepaint() {
    if (ViewNotifier* n = viewNotifier())
        n->repaintView();
}

void notifyLayerListChanged() {
    if (ViewNotifier* n = viewNotifier())
        n->refreshLayerList();
}

void notifyControlsChanged() {
    if (ViewNotifier* n = viewNotifier())
        n->refreshControls();
}

void notifyBackgroundChanged() {
    if (ViewNotifier* n = viewNotifier())
        n->backgroundChanged();
}

// Order matters here. forgetLayer drops the queued work and waits out the workers before reset
// destroys the layer. The layer's destructor then reports layerDestroyed.
void retireLayer(std::unique_ptr<Layer> layer) {
    if (!layer)
        return;
    if (RenderRequests* requests = renderRequests())
        requests->forgetLayer(layer.get());
    layer.reset();
}

} // namespace composition
