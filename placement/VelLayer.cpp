/*
 * A content layer that renders its content instance through the shared renderer. The
 * user-interface thread edits instance_, and after a change makeRenderCopy clones it into
 * renderCopy_ under the backoff render lock. On the render worker, handOver passes that clone to
 * the bridge, which is what gets rendered, so renders never read instance_ itself. Preview renders
 * (setViewStateAt) and final renders (resetViewState) store each picture's rectangle in atomic
 * fields that the geometry getters read back. Image-set content keeps both tilts at zero, and a
 * record is read into scratch objects and adopted only once all of it has been read.
 */
#include "VelLayer.h"

#include "CompositionHooks.h"
#include "LayerList.h"
#include "PlacementSettings.h"
#include "Setup.h"
#include "SharedRenderer.h"
#include "VelClient.h"

#include <cmath>
#include <cstring>
#include <istream>
#include <ostream>

namespace {

// A function-local static, so every layer's renderLock_ is built on this same counter.
BackoffCounter& renderBackoff() {
    static BackoffCounter counter;
    return counter;
}

// A clone of instance without a client, or null.
VELapi::Instance* cloneOf(const VELapi::Instance* instance) {
    if (!instance)
        return nullptr;
    // clone() yields a Param, and when that is not an Instance the copy is destroyed here because
    // nothing else would own it.
    VELapi::Param* copy = instance->clone();
    auto* clone = dynamic_cast<VELapi::Instance*>(copy);
    if (!clone && copy)
        copy->destroy(VELapi::kDestroySingle);
    // The clone reports to no client; only instance_ is attached to this layer.
    if (clone)
        clone->attachClient(nullptr);
    return clone;
}

bool isImageSetType(int type) {
    // Image-set types are the values from kContent2D through kContent35D inclusive.
    return type >= VELapi::kContent2D && type <= VELapi::kContent35D;
}

// The render quality setting: 1 to 7, anything else 7.
Renderer::RENDER_QUALITY qualitySetting() {
    int quality = 7;
    if (PlacementSettings* settings = Setup::instance().settings()) {
        const std::string text = settings->value("Render", "Quality");
        char* end = nullptr;
        // The end check rejects trailing text: "5" gives 5, while "5x", "", "0" and "9" all leave
        // 7.
        const long value = std::strtol(text.c_str(), &end, 10);
        if (!text.empty() && end && *end == '\0' && value >= 1 && value <= 7)
            quality = static_cast<int>(value);
    }
    return static_cast<Renderer::RENDER_QUALITY>(quality);
}

// A renderer buffer as a 4-channel picture; the buffer is freed either way.
// False for a null buffer or an empty size.
bool takeBuffer(unsigned char* buffer, int width, int height, RawImage& picture) {
    // Ownership is taken first, so the buffer is freed on every return path, the early false
    // included.
    std::unique_ptr<unsigned char[]> owned(buffer);
    if (!owned || width <= 0 || height <= 0)
        return false;
    picture = RawImage(width, height, 4, owned.get());
    return !picture.isEmpty();
}

} // namespace

VELapi::Held<VELapi::Instance> VelLayer::createInstance() {
    return velClient::create<VELapi::Instance>(VELapi::kInstance);
}

int VelLayer::contentTypeOf(const VELapi::Instance* instance) {
    if (!instance)
        return -1;
    VELapi::Held<VELapi::Metadata> metadata(instance->metadata());
    if (!metadata)
        return -1;
    // -1 stands for an unknown type: no instance, no metadata, or a parameter that is not an int.
    VELapi::Held<VELapi::Param> param(metadata->getParam("/metadata/content type", 1));
    auto* value = dynamic_cast<VELapi::PrimP<int>*>(param.get());
    return value ? value->get() : -1;
}

// The old instance is detached before it is replaced, so it stops calling back into this layer.
// The cache then follows the new content.
void VelLayer::adoptInstance(VELapi::Held<VELapi::Instance> instance) {
    if (instance_)
        instance_->attachClient(nullptr);
    instance_ = std::move(instance);
    if (instance_)
        instance_->attachClient(this);
    refreshContentCache();
}

VelLayer::VelLayer() : renderLock_(renderBackoff()) {
    // The layer is counted before the Use below, which creates the renderer only while liveLayers
    // is above zero.
    SharedRenderer::layerCreated();
    instance_ = createInstance();
    bridge_ = std::make_unique<VelRender>();
    if (instance_) {
        instance_->attachClient(this);
        bridge_->setOwner(this);
        // The bridge renders its own clone, never instance_.
        bridge_->setInstance(cloneOf(instance_.get()));
    }
    setRotation(180.0);
    // The first content layer brings the shared renderer.
    SharedRenderer::Use use(true);
}

VelLayer::VelLayer(const VelLayer& other)
    : Layer(other), VELapi::ClientInstance(), renderLock_(renderBackoff()) {
    SharedRenderer::layerCreated();
    // Atomics cannot be copied, so each value is moved across by load and store. Only the preview
    // rectangles are copied here; finalItem_ and finalShadow_ are not.
    stepValue_.store(other.stepValue_.load());
    identityChanged_.store(other.identityChanged_.load());
    for (auto [to, from] : {std::pair{&item_, &other.item_}, std::pair{&shadow_, &other.shadow_}}) {
        to->x.store(from->x.load());
        to->y.store(from->y.load());
        to->w.store(from->w.load());
        to->h.store(from->h.load());
    }
    // The copy clones the other layer's instance, so two layers never share one.
    instance_.reset(cloneOf(other.instance_.get()));
    bridge_ = std::make_unique<VelRender>();
    if (instance_) {
        instance_->attachClient(this);
        bridge_->setOwner(this);
        bridge_->setInstance(cloneOf(instance_.get()));
    }
    refreshContentCache();
    // On a non-const object this calls the TextEntry overload, which names an unnamed layer from
    // its content.
    getName();
}

VelLayer::~VelLayer() {
    {
        // A render of this layer may still hold the renderer; the clone goes
        // only when it is done.
        SharedRenderer::Use use(false);
        // The owner is cleared while the renderer mutex is held, so a render that holds a Use
        // finishes before the bridge loses its owner.
        bridge_->setOwner(nullptr);
    }
    bridge_.reset();
    renderCopy_.reset();
    if (instance_)
        instance_->attachClient(nullptr);
    instance_.reset();
    // This comes last: when this is the final layer, the shared renderer is deleted here.
    SharedRenderer::layerDestroyed();
}

int VelLayer::liveCount() {
    return SharedRenderer::liveLayers();
}

bool VelLayer::loadContent(const std::string& path) {
    if (!instance_)
        return false;
    const bool loaded = instance_->loadContent(path.c_str());
    // The cache is refreshed whatever loadContent returned.
    refreshContentCache();
    return loaded;
}

// ---- caches and parameters (user-interface thread) ----

void VelLayer::refreshContentCache() {
    const int type = contentTypeOf(instance_.get());
    {
        // Both getName overloads and parametersChanged read contentName_ under this same mutex.
        std::lock_guard<std::mutex> guard(contentNameMutex_);
        contentName_ = instance_ ? instance_->description().str() : std::string();
    }
    contentTypeCached_.store(type);
    // A -1 from readIntParam (no instance or no such parameter) counts as no shadows.
    castShadowsCached_.store(readIntParam("Cast Shadows") > 0);
    // The tilts are zeroed on the base directly, so the overrides, which consult contentType(),
    // are not involved.
    if (isImageSetType(type)) {
        Layer::setTilt1(0.0);
        Layer::setTilt2(0.0);
    }
}

int VelLayer::readIntParam(const char* name) const {
    if (!instance_)
        return -1;
    VELapi::Held<VELapi::Param> param(instance_->getParam(name));
    auto* value = dynamic_cast<VELapi::PrimP<int>*>(param.get());
    return value ? value->get() : -1;
}

void VelLayer::writeIntParam(const char* name, int v) {
    if (!instance_)
        return;
    // While changeDepth_ is above zero, parametersChanged ignores callbacks, so this write never
    // recurses into cache refreshes, render copies or first-assignment handling.
    ++changeDepth_;
    {
        VELapi::Held<VELapi::Param> param(instance_->getParam(name));
        if (auto* value = dynamic_cast<VELapi::PrimP<int>*>(param.get())) {
            value->set(v);
            instance_->parameterChanged(name);
        }
    }
    --changeDepth_;
}

void VelLayer::setCastShadowsParam(bool on) {
    writeIntParam("Cast Shadows", on ? 1 : 0);
    // The value is read back rather than taken from on, so a write the instance refused shows the
    // real state.
    castShadowsCached_.store(readIntParam("Cast Shadows") > 0);
    makeRenderCopy();
}

void VelLayer::setJitter(bool on) {
    writeIntParam("Jitter", on ? 1 : 0);
}

void VelLayer::setEyeLevelViewing(bool on) {
    writeIntParam("Eye Level Viewing", on ? 1 : 0);
}

void VelLayer::setDeferUpdates(bool on) {
    deferUpdates_.store(on);
    // exchange clears the pending flag, so leaving deferral makes one copy and one update for
    // every change gathered while deferred.
    if (!on && updatePending_.exchange(false)) {
        makeRenderCopy();
        composition::queueUpdate(this, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
    }
}

void VelLayer::enterMassEdit(MassEditSession& session) {
    // Other session types and a layer without an instance are ignored, and updates are not
    // deferred for them.
    auto* edit = dynamic_cast<VelMassEditSession*>(&session);
    if (!edit || !instance_)
        return;
    setDeferUpdates(true);
    edit->editor().addInstance(instance_.get());
}

void VelLayer::leaveMassEdit() {
    setDeferUpdates(false);
}

bool VelLayer::isImageSet() const {
    return isImageSetType(contentType());
}

bool VelLayer::canMirror() const {
    return isImageSet();
}

// ---- render lock and hand-over ----

bool VelLayer::tryLockRender() {
    return renderLock_.tryLock();
}

bool VelLayer::unlockRender() {
    return renderLock_.unlock();
}

void VelLayer::makeRenderCopy() {
    // The clone is made outside the lock, so the lock covers only the pointer swap.
    VELapi::Held<VELapi::Instance> copy(cloneOf(instance_.get()));
    if (!copy)
        return;
    BackoffGuard guard(renderLock_);
    renderCopy_ = std::move(copy); // an older copy not yet handed over goes
}

void VelLayer::handOver() {
    BackoffGuard guard(renderLock_);
    // release hands the copy to the bridge. With no pending copy, the bridge keeps the instance it
    // already has.
    if (renderCopy_)
        bridge_->setInstance(renderCopy_.release());
}

// ---- geometry ----

bool VelLayer::acceptsPosition(int x, int y) const {
    const auto camera = Setup::instance().camera();
    if (!camera->calibrated)
        return true; // nothing to judge by yet; the render refuses later
    // The screen point is made relative to the background's top-left corner before it is projected
    // onto the ground.
    int bx = 0, by = 0;
    if (LayerList* list = Setup::instance().layerList())
        list->getBackgroundTopLeft(bx, by);
    double gx = 0, gy = 0, gz = 0;
    return placement::screenToGround(*camera, x - bx, y - by, gx, gy, gz);
}

void VelLayer::setPosition(int x, int y) {
    // A point at or above the horizon lies behind the camera: the item
    // keeps its last point on the ground.
    if (acceptsPosition(x, y))
        Layer::setPosition(x, y);
}

void VelLayer::moveBy(int dx, int dy) {
    int x = 0, y = 0;
    getPosition(x, y);
    // This goes through setPosition, so a move that ends at or above the horizon is refused too.
    setPosition(x + dx, y + dy);
}

void VelLayer::setTilt1(double v) {
    Layer::setTilt1(isImageSet() ? 0.0 : v);
}

void VelLayer::addTilt1(double v) {
    Layer::addTilt1(v);
    if (isImageSet())
        Layer::setTilt1(0.0);
}

void VelLayer::setTilt2(double v) {
    Layer::setTilt2(isImageSet() ? 0.0 : v);
}

void VelLayer::addTilt2(double v) {
    // No tilt is applied here. The whole part of v is subtracted from stepValue_, floored at 0:
    // with a step of 5, v 2.7 gives 3, v 7 gives 0, and v -2 gives 7.
    const int whole = static_cast<int>(v);
    const int next = stepValue_.load() - whole;
    stepValue_.store(next < 0 ? 0 : next);
}

void VelLayer::tiltZBy(double amount, bool apply) {
    // The tilt is applied only when apply is set, but the step counter changes in every case.
    if (apply)
        Layer::setTilt2(getTilt2() + amount);
    if (isImageSet())
        Layer::setTilt2(0.0);
    addTilt2(amount);
}

void VelLayer::addRotation(double v) {
    // A mirrored layer turns the other way: v 10 subtracts 10 from the rotation.
    setRotation(getRotation() + (isMirrored() ? -v : v));
}

void VelLayer::footPixel(int& column, int& row) const {
    int x = 0, y = 0, bx = 0, by = 0;
    getPosition(x, y);
    if (LayerList* list = Setup::instance().layerList())
        list->getBackgroundTopLeft(bx, by);
    // In background pixels: a position of (300,200) over a background at (20,10) gives column 280,
    // row 190.
    column = x - bx;
    row = y - by;
}

void VelLayer::getTopLeft(int& x, int& y) const {
    int bx = 0, by = 0;
    if (LayerList* list = Setup::instance().layerList())
        list->getBackgroundTopLeft(bx, by);
    // item_ is relative to the background. The final getters return finalItem_ as stored and
    // ignore their extra arguments.
    x = bx + item_.x.load();
    y = by + item_.y.load();
}

void VelLayer::getFinalTopLeft(int& x, int& y, double, int, int) const {
    x = finalItem_.x.load();
    y = finalItem_.y.load();
}

void VelLayer::getDisplaySize(int& w, int& h) const {
    w = item_.w.load();
    h = item_.h.load();
}

void VelLayer::getFinalSize(double, int& w, int& h) const {
    // The final size is the size of the last source image.
    getSourceSize(w, h);
}

void VelLayer::getShadowTopLeft(int& x, int& y) const {
    int bx = 0, by = 0, dx = 0, dy = 0;
    if (LayerList* list = Setup::instance().layerList())
        list->getBackgroundTopLeft(bx, by);
    getShadowOffset(dx, dy);
    x = bx + shadow_.x.load() + dx;
    y = by + shadow_.y.load() + dy;
}

void VelLayer::getFinalShadowTopLeft(int& x, int& y, double factor, int, int) const {
    int dx = 0, dy = 0;
    getShadowOffset(dx, dy);
    // factor scales only the offset: offset (4,2), factor 0.5 and a final rectangle at (100,50)
    // give (102,51).
    x = static_cast<int>(dx * factor + finalShadow_.x.load());
    y = static_cast<int>(dy * factor + finalShadow_.y.load());
}

void VelLayer::getShadowDisplaySize(int& w, int& h) const {
    w = shadow_.w.load();
    h = shadow_.h.load();
}

// ---- rendering (render service worker) ----

void VelLayer::setViewState(ViewLevel level) {
    setViewStateAt(level);
}

void VelLayer::setViewStateAt(ViewLevel level) {
    if (level == ViewLevel::Silhouette) {
        // The stored brightness and saturation stay as they are: an autosave
        // may write them at any time.
        rebuildDisplayWith(getHue(), 100, -100, getOpacity());
        int x = 0, y = 0;
        getPosition(x, y);
        // A silhouette is anchored at the layer position, as an image set is below.
        setViewStatePosition(x, y);
        return;
    }
    Setup& setup = Setup::instance();
    const double scale = applyScale(1.0);
    int column = 0, row = 0;
    footPixel(column, row);
    // Shadows are rendered only when both the global switch and this layer's parameter are on.
    const bool shadows = setup.castShadows() && castShadowsParam();
    const double tilt1 = getTilt1(), tilt2 = getTilt2(), heading = getRotation();
    const bool mirrored = isMirrored();

    RawImage item, shadow;
    bool haveItem = false, haveShadow = false;
    {
        // A preview never creates the renderer. Without one, no pictures are made and the current
        // sources remain.
        SharedRenderer::Use use(false);
        if (use) {
            Renderer& renderer = *use.get();
            // Only PrepareFirst hands over the newest copy and prepares the renderer state; other
            // levels render whatever instance the bridge already holds.
            if (level == ViewLevel::PrepareFirst) {
                handOver();
                if (setup.setPreviewViewing(renderer, column, row, scale, shadows, 1.0, tilt1,
                                            tilt2, heading, mirrored, Renderer::RENDER_OBJECT))
                    setup.prepareRenderState(renderer, bridge_->getInstance(), tilt1, tilt2,
                                             heading);
            }
            if (shadows &&
                setup.setPreviewViewing(renderer, column, row, scale, shadows, 1.0, tilt1, tilt2,
                                        heading, mirrored, Renderer::RENDER_SHADOW)) {
                int x = 0, y = 0, bw = 0, bh = 0, cw = 0, ch = 0;
                unsigned char* buffer = renderer.RenderOffScreenPreview(x, y, bw, bh, cw, ch, true);
                // The rectangle is stored only when a picture came back, and it takes the cw/ch
                // size, not the buffer's bw/bh.
                if ((haveShadow = takeBuffer(buffer, bw, bh, shadow))) {
                    shadow_.x.store(x);
                    shadow_.y.store(y);
                    shadow_.w.store(cw);
                    shadow_.h.store(ch);
                }
            }
            // ShadowOnly skips the item pass.
            if (level != ViewLevel::ShadowOnly &&
                setup.setPreviewViewing(renderer, column, row, scale, shadows, 1.0, tilt1, tilt2,
                                        heading, mirrored, Renderer::RENDER_OBJECT)) {
                int x = 0, y = 0, bw = 0, bh = 0, cw = 0, ch = 0;
                unsigned char* buffer = renderer.RenderOffScreenPreview(x, y, bw, bh, cw, ch, true);
                if ((haveItem = takeBuffer(buffer, bw, bh, item))) {
                    item_.x.store(x);
                    item_.y.store(y);
                    item_.w.store(cw);
                    item_.h.store(ch);
                }
            }
        }
    }
    // A shadow pass that gave no picture leaves no shadow to draw.
    setShadowOn(shadows && haveShadow);
    if (haveItem)
        setSourceImage(item);
    if (haveShadow)
        setShadowSource(shadow);
    rebuildDisplay();
    if (haveShadow)
        rebuildShadowDisplay();

    if (isImageSet()) {
        int x = 0, y = 0;
        getPosition(x, y);
        setViewStatePosition(x, y);
    } else {
        int x = 0, y = 0, w = 0, h = 0;
        getTopLeft(x, y);
        getDisplaySize(w, h);
        // Other content is anchored at the bottom centre of the item: top-left (100,40) and size
        // 60x80 give (130,120).
        setViewStatePosition(x + w / 2, y + h);
    }
}

void VelLayer::resetViewState(double) {
    Setup& setup = Setup::instance();
    const double scale = applyScale(1.0);
    int column = 0, row = 0;
    footPixel(column, row);
    const bool shadows = setup.castShadows() && castShadowsParam();
    const double tilt1 = getTilt1(), tilt2 = getTilt2(), heading = getRotation();
    const bool mirrored = isMirrored();
    const Renderer::RENDER_QUALITY quality = qualitySetting();

    RawImage item, shadow;
    bool haveItem = false, haveShadow = false;
    {
        // Unlike a preview, a final render creates a missing renderer; when it still cannot get
        // one, nothing changes.
        SharedRenderer::Use use(true);
        if (!use)
            return;
        Renderer& renderer = *use.get();
        // One final pass: the renderer's state for this item, the final
        // viewing parameters (which reset the quality to 1), then the quality.
        auto pass = [&](Renderer::RENDER_TYPE type, Rect& rect, RawImage& picture) {
            handOver();
            setup.prepareRenderState(renderer, bridge_->getInstance(), tilt1, tilt2, heading);
            int fullWidth = 0, fullHeight = 0;
            if (!setup.setFinalViewing(renderer, column, row, scale, shadows, 1.0, tilt1, tilt2,
                                       heading, fullWidth, fullHeight, mirrored, type))
                return false;
            renderer.setRenderQuality(quality);
            int x = 0, y = 0, w = 0, h = 0;
            unsigned char* buffer = renderer.RenderOffScreen(x, y, w, h);
            if (!takeBuffer(buffer, w, h, picture))
                return false;
            // A final rectangle stores the buffer's own size.
            rect.x.store(x);
            rect.y.store(y);
            rect.w.store(w);
            rect.h.store(h);
            return true;
        };
        // The shadow pass comes first. Each pass repeats the hand-over and the state preparation
        // before it sets viewing.
        if (shadows)
            haveShadow = pass(Renderer::RENDER_SHADOW, finalShadow_, shadow);
        haveItem = pass(Renderer::RENDER_OBJECT, finalItem_, item);
    }
    setShadowOn(shadows && haveShadow);
    if (haveItem)
        setSourceImage(item);
    if (haveShadow)
        setShadowSource(shadow);
    rebuildDisplay();
    if (haveShadow)
        rebuildShadowDisplay();
}

void VelLayer::setRendering(bool rendering) {
    // The earlier state is captured before the base records the new one.
    const bool was = isRendering();
    Layer::setRendering(rendering);
    if (!rendering)
        return;
    bool waiting = false;
    {
        BackoffGuard guard(renderLock_);
        // This only checks for a pending copy; handOver takes the lock again below.
        waiting = renderCopy_ != nullptr;
    }
    // Nothing happens when rendering was already on and no copy is waiting. A fresh start, or a
    // pending copy, prepares the renderer.
    if (was && !waiting)
        return;
    SharedRenderer::Use use(true);
    if (!use)
        return;
    handOver();
    Setup& setup = Setup::instance();
    int column = 0, row = 0;
    footPixel(column, row);
    const bool shadows = setup.castShadows() && castShadowsParam();
    const double tilt1 = getTilt1(), tilt2 = getTilt2(), heading = getRotation();
    (void)setup.setPreviewViewing(*use.get(), column, row, applyScale(1.0), shadows, 1.0, tilt1,
                                  tilt2, heading, isMirrored(), Renderer::RENDER_OBJECT);
    // The state is prepared even when setPreviewViewing fails.
    setup.prepareRenderState(*use.get(), bridge_->getInstance(), tilt1, tilt2, heading);
}

// ---- names and callbacks (user-interface thread) ----

std::string VelLayer::getName() const {
    if (Layer::getName().empty())
        const_cast<VelLayer*>(this)->getName(); // names the layer from its content
    return Layer::getName();
}

void VelLayer::setName(const std::string& name) {
    Layer::setName(name);
    // identityChanged_ marks the layer's name or identity as changed.
    identityChanged_.store(true);
}

VELapi::TextEntry VelLayer::getName() {
    std::lock_guard<std::mutex> guard(contentNameMutex_);
    std::string name = Layer::getName();
    if (name.empty() && !contentName_.empty()) {
        name = contentName_;
        Layer::setName(name);
    }
    // The TextEntry points into nameText_, which keeps the string alive after the return.
    nameText_ = name;
    return {nameText_.c_str(), 1};
}

bool VelLayer::isCurrent() {
    LayerList* list = Setup::instance().layerList();
    return list && list->getSelected() == this;
}

void VelLayer::parametersChanged(bool firstAssignment, VELapi::Param** params, int count) {
    // These are callbacks caused by writeIntParam; they are ignored.
    if (changeDepth_ > 0)
        return;
    refreshContentCache();
    if (deferUpdates_.load()) {
        // While deferred, a first assignment names the layer content plus serial: "Chair" with
        // serial "004" gives "Chair_004", and the serial is "000" without a layer list. Other
        // changes only mark an update as pending.
        if (firstAssignment) {
            setJitter(false);
            setEyeLevelViewing(true);
            identityChanged_.store(true);
            std::string serial = "000";
            if (LayerList* list = Setup::instance().layerList())
                serial = list->nextDefaultName();
            std::lock_guard<std::mutex> guard(contentNameMutex_);
            Layer::setName(contentName_ + "_" + serial);
        }
        updatePending_.store(true);
        return;
    }
    // When not deferred, a first assignment makes a copy but queues no update.
    if (firstAssignment) {
        setJitter(false);
        setEyeLevelViewing(true);
        identityChanged_.store(true);
        // The copy is made after the writes, so the first render has them.
        makeRenderCopy();
        return;
    }
    makeRenderCopy();
    composition::queueUpdate(this, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
    // Controls are notified at most once, even when both shadow parameters changed.
    for (int i = 0; i < count; ++i) {
        if (params && params[i] &&
            (params[i]->compareName("Cast Shadows") == 0 ||
             params[i]->compareName("Cast Only Shadows") == 0)) {
            composition::notifyControlsChanged();
            break;
        }
    }
}

// ---- record ----

int VelLayer::writeRecord(std::ostream& out) const {
    Layer::writeRecord(out);
    // After the base record: version 1 and the step value, each on its own line, followed by the
    // instance.
    out << 1 << '\n' << stepValue_.load() << '\n';
    if (instance_)
        (void)instance_->write(out);
    return 0;
}

int VelLayer::readRecord(std::istream& in) {
    // Everything goes into scratch objects first: a damaged record leaves the
    // layer as it was.
    Layer scratch;
    // The scratch layer reads with this layer's view.
    scratch.setView(view());
    if (scratch.readRecord(in) != 0)
        return -1;
    int version = 0, step = 0;
    // Only version 1 is accepted.
    if (!record::readInt(in, version) || version != 1 || !record::readInt(in, step))
        return -1;
    in >> std::ws;
    VELapi::Held<VELapi::Instance> loaded = createInstance();
    if (!loaded)
        return -1;
    // A record whose content file has gone keeps the layer: the instance
    // holds the record and writes it back unchanged.
    if (loaded->readRecord(in) == VELapi::Instance::kReadDamaged)
        return -1;
    // From here on nothing can fail, so the layer changes only after the whole record has been
    // read. A negative step becomes 0.
    copyRecordedFields(scratch);
    Layer::setName(scratch.getName());
    stepValue_.store(step < 0 ? 0 : step);
    adoptInstance(std::move(loaded));
    // The non-const overload names the layer from its content when the record had no name.
    getName();
    // The next render uses the loaded instance.
    makeRenderCopy();
    return 0;
}
