#pragma once

#include "UpdateRequest.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class Layer;
class RawImage;

// Interfaces through which the composition reaches the program above it.
// The main window, the render service and the later content layers implement
// them; tests implement them too.

// What the composition asks of the main window. Called from any thread; an
// implementation that touches windows must post to the user-interface thread.
class ViewNotifier {
public:
    virtual ~ViewNotifier() = default;
    virtual void repaintView() = 0;       // posts MSG_REPAINT_VIEW
    virtual void refreshLayerList() = 0;  // the layer list panel shows the stack anew
    virtual void backgroundChanged() = 0; // a project read brought a new photograph
    // A content layer's shadow parameters changed: the control panel shows
    // them anew.
    virtual void refreshControls() {}
};

// The render service as the composition submits to it. Thread-safe.
class RenderRequests {
public:
    virtual ~RenderRequests() = default;
    // Carried out on a worker by composition::carryOut.
    virtual bool queueUpdate(Layer* layer, UpdateKind kind, ViewLevel level, double factor) = 0;
    // Carries the request out at once on the caller's thread.
    virtual void updateNow(Layer* layer, UpdateKind kind, ViewLevel level, double factor) = 0;
    // Drops every queued request for the layer and waits until no worker
    // uses it any more; called before the layer is deleted.
    virtual void forgetLayer(Layer* layer) = 0;
    // Called by every layer's destructor. A layer that was never retired (a
    // staging or scratch layer that only saw updateNow) must not stay behind
    // as the service's active layer; the layer is not touched any more.
    virtual void layerDestroyed(Layer* /*layer*/) noexcept {}
};

// The file-dialog and warning boxes of the background's relocation, behind an
// interface so tests can script the user's answers.
class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    virtual void showWarning(const std::string& caption, const std::string& text) = 0;
    struct Filter {
        std::string description;
        std::string patterns; // separated by ';'
    };
    // An open-file dialog for an existing file with these filters, the first
    // one selected; nullopt when cancelled.
    virtual std::optional<std::string> getOpenFileName(const std::vector<Filter>& filters) = 0;
};

// Where renderComposite reports: one call per progress step (0x8005) and the
// finished picture, sent synchronously (0x8008); the receiver copies what it
// needs during the call. Called on the thread that runs the composite.
class CompositeReceiver {
public:
    virtual ~CompositeReceiver() = default;
    virtual void postProgress() = 0;
    virtual void showResult(const RawImage& image) = 0;
    // Polled between layers: true stops the composite (nothing is saved).
    virtual bool stopRequested() { return false; }
};

// The mass edit object as the composition hands it around; the content
// library's mass edit interface stands behind it.
class MassEditSession {
public:
    virtual ~MassEditSession() = default;
};

// Implemented by the layers that take part in a mass edit (content layers).
class MassEditTarget {
public:
    virtual ~MassEditTarget() = default;
    // Switches the layer into mass-edit mode and hands its instance to session.
    virtual void enterMassEdit(MassEditSession& session) = 0;
    virtual void leaveMassEdit() = 0;
};

// Process-wide installation of the hooks (not owned; null uninstalls).
// Installed once at start-up before any layer exists, or by a test.
namespace composition {
void setViewNotifier(ViewNotifier* notifier);
void setRenderRequests(RenderRequests* requests);
void setUserDialogs(UserDialogs* dialogs);
ViewNotifier* viewNotifier();
RenderRequests* renderRequests();
UserDialogs* userDialogs();

// Helpers that fall back to running the work directly when no render service
// is installed (tools and tests without the service).
void updateNow(Layer* layer, UpdateKind kind, ViewLevel level, double factor);
void queueUpdate(Layer* layer, UpdateKind kind, ViewLevel level, double factor);
void notifyRepaint();
void notifyLayerListChanged();
void notifyBackgroundChanged();
void notifyControlsChanged();
// Takes the layer out of the render service's hands, then deletes it.
void retireLayer(std::unique_ptr<Layer> layer);
// Lets go of a shared layer; the last holder's release retires it.
template <typename T> void retireLayer(std::shared_ptr<T> layer) {
    layer.reset();
}
} // namespace composition
