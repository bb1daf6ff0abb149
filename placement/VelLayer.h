#pragma once

#include "CompositionHooks.h"
#include "Layer.h"
#include "VelRender.h"

#include <Renderer.h>
#include <velapi/VELapi.h>

#include <atomic>
#include <memory>
#include <string>

// A layer that shows one content item standing on the photograph's ground,
// rendered through the shared Renderer at the photograph's camera.
// It owns the live instance the user edits (and answers its callbacks) and a
// render bridge that owns the clone the worker renders from.
// Threads: the instance, the parameters and the record belong to the
// user-interface thread. setViewState, resetViewState and setRendering run
// on the render service's worker (under its work lock). The two meet only at
// renderCopy_, guarded by the render lock (tryLockRender/unlockRender). What
// the worker needs of the instance (content type, "Cast Shadows") is cached
// on the user-interface thread.
// A mass edit as the content layers join it: each hands its live instance
// to the content library's mass-edit dialog.
class VelMassEditSession : public MassEditSession {
public:
    explicit VelMassEditSession(VELapi::MassEditInterface& editor) : editor_(editor) {}
    VELapi::MassEditInterface& editor() { return editor_; }

private:
    VELapi::MassEditInterface& editor_;
};

class VelLayer : public Layer, public VELapi::ClientInstance, public MassEditTarget {
public:
    // An empty layer (an instance without content) of the content library
    // that velClient opened; without one the layer has no instance.
    VelLayer();
    // A copy: the Layer part, the step value and a clone of the instance.
    VelLayer(const VelLayer& other);
    ~VelLayer() override;

    // Loads a content file into the instance (the first assignment follows
    // through parametersChanged). User-interface thread.
    [[nodiscard]] bool loadContent(const std::string& path);
    VELapi::Instance* instance() const { return instance_.get(); }
    // Live content layers in the process (the placement layer included).
    static int liveCount();

    // Layer
    // Only where the pixel's line meets the ground in front of the camera
    // (anything goes before the first calibration).
    bool acceptsPosition(int x, int y) const override;
    void setPosition(int x, int y) override;
    void moveBy(int dx, int dy) override;
    void setTilt1(double v) override;
    void addTilt1(double v) override;
    void setTilt2(double v) override;
    void addTilt2(double v) override;
    void addRotation(double v) override;
    void setViewState(ViewLevel level) override;
    void resetViewState(double factor) override;
    void getTopLeft(int& x, int& y) const override;
    void getFinalTopLeft(int& x, int& y, double factor, int offsetX, int offsetY) const override;
    void getDisplaySize(int& w, int& h) const override;
    void getFinalSize(double factor, int& w, int& h) const override;
    void getShadowTopLeft(int& x, int& y) const override;
    void getFinalShadowTopLeft(int& x, int& y, double factor, int offsetX,
                               int offsetY) const override;
    void getShadowDisplaySize(int& w, int& h) const override;
    bool canMirror() const override;
    [[nodiscard]] int readRecord(std::istream& in) override;
    int writeRecord(std::ostream& out) const override;
    void setRendering(bool rendering) override;
    std::string getName() const override;
    void setName(const std::string& name) override;

    // Adds amount to tilt2 when apply (held at 0 for image-set content), then addTilt2(amount).
    void tiltZBy(double amount, bool apply);
    void setIdentityChanged(bool changed) { identityChanged_.store(changed); }
    bool identityChanged() const { return identityChanged_.load(); }
    // "Cast Shadows" of the content (cached; any thread).
    bool castShadowsParam() const { return castShadowsCached_.load(); }
    void setCastShadowsParam(bool on);
    void setDeferUpdates(bool on);
    // MassEditTarget: joins the session with the live instance and holds its
    // renders back until the session ends (then renders once if changed).
    void enterMassEdit(MassEditSession& session) override;
    void leaveMassEdit() override;
    void setJitter(bool on);
    void setEyeLevelViewing(bool on);
    // VELapi::ContentType of the content, -1 without (cached; any thread).
    int contentType() const { return contentTypeCached_.load(); }
    int stepValue() const { return stepValue_.load(); }
    // One try at the render lock (sleeps on failure); callers loop.
    [[nodiscard]] bool tryLockRender();
    bool unlockRender();

    // VELapi::ClientInstance
    VELapi::Instance* getInstance() override { return instance_.get(); }
    VELapi::TextEntry getName() override; // also names the layer from its content
    void viewChanged(double, double, double, double, double, double, double, double,
                     double) override {}
    int getStepValue() override { return stepValue_.load(); }
    bool isCurrent() override;
    void parametersChanged(bool firstAssignment, VELapi::Param** params, int count) override;
    void statusChanged(int) override {}

protected:
    // A new empty instance of the opened content library, or null.
    static VELapi::Held<VELapi::Instance> createInstance();
    // VELapi::ContentType of an instance's content, -1 without.
    static int contentTypeOf(const VELapi::Instance* instance);
    // Replaces the live instance (user-interface thread); the caches follow.
    void adoptInstance(VELapi::Held<VELapi::Instance> instance);
    void setStepValue(int value) { stepValue_.store(value < 0 ? 0 : value); }
    // Content types 1 to 4 stand upright and never tilt.
    bool isImageSet() const;
    // Refreshes the caches the worker reads; user-interface thread.
    void refreshContentCache();
    // A fresh clone of the instance waits for the next render.
    void makeRenderCopy();
    // Gives a waiting clone to the bridge (takes the render lock).
    void handOver();
    // Writes an integer parameter of the instance by name (changeDepth_ up).
    void writeIntParam(const char* name, int value);
    int readIntParam(const char* name) const;
    // The ground under a view position is where an item may stand.
    bool standsOnGround(int x, int y) const;
    // Column and row of the layer's foot relative to the background.
    void footPixel(int& column, int& row) const;
    // The rendered rectangles, in view pixels relative to the background.
    struct Rect {
        std::atomic<int> x{0}, y{0}, w{0}, h{0};
    };
    Rect item_, shadow_;           // previews: drawing and hit tests use these
    Rect finalItem_, finalShadow_; // the last final render, in final pixels
    VelRender& bridge() { return *bridge_; }

private:
    void setViewStateAt(ViewLevel level);

    VELapi::Held<VELapi::Instance> instance_;
    VELapi::Held<VELapi::Instance> renderCopy_; // guarded by renderLock_
    std::unique_ptr<VelRender> bridge_;
    int changeDepth_ = 0; // user-interface thread
    std::atomic<bool> identityChanged_{false};
    std::atomic<bool> deferUpdates_{false};
    std::atomic<bool> updatePending_{false};
    BackoffLock renderLock_;
    std::atomic<int> stepValue_{0};
    std::atomic<int> contentTypeCached_{-1};
    std::atomic<bool> castShadowsCached_{false};
    // The content's name, cached like the type (getName may run on a
    // worker), and what getName() handed to the library last.
    std::string contentName_; // guarded by contentNameMutex_
    std::string nameText_;    // guarded by contentNameMutex_
    mutable std::mutex contentNameMutex_;
};
