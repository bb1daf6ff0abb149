/*
 * Keeps the stack of content layers above one background photograph: the stack is a vector of
 * shared pointers guarded by a back-off list lock, and the background sits behind its own mutex so
 * any thread can take a snapshot of it. Layers go in through addLayer or addShared and are placed
 * by the y of their anchor unless manually ordered. The shared pointers' deleters pass each layer
 * to composition::retireLayer, so whichever holder drops a layer last retires it. Drawing walks
 * the stack under the list lock, while renderComposite copies the stack first and renders without
 * it. Records are read into staged objects and applied only after the whole record has been read.
 */
#include "LayerList.h"

#include "HostPackets.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <istream>
#include <ostream>

namespace {

// Written by writeRecord; readRecord accepts 1 and 2, and reads the setup record only for version
// 2.
constexpr int kRecordVersion = 2;
// Reported for place 0 by getNameAt whether or not a background is installed; the background's own
// name is not consulted.
constexpr const char* kBackgroundName = "Background";

// Holds the list lock for a scope.
class ListGuard {
public:
    explicit ListGuard(const LayerList& list) : list_(list) { list_.lockList(); }
    ~ListGuard() { list_.unlockList(); }
    ListGuard(const ListGuard&) = delete;
    ListGuard& operator=(const ListGuard&) = delete;

private:
    const LayerList& list_;
};

// Depth key for insertByDepth: a larger y sorts later in the stack, so that layer is drawn later,
// over the ones before it.
int anchorY(const Layer& layer) {
    int x = 0, y = 0;
    layer.getPosition(x, y);
    return y;
}

// A null or empty picture zeroes every field and clears pixels, so the packet carries no picture
// for it.
void fillPacketImage(const RawImage* image, int x, int y, uint32_t& width, uint32_t& height,
                     uint32_t& posX, uint32_t& posY, uint32_t& channels, uint32_t& size,
                     std::vector<uint8_t>& pixels) {
    if (!image || image->isEmpty()) {
        width = height = posX = posY = channels = size = 0;
        pixels.clear();
        return;
    }
    width = static_cast<uint32_t>(image->getWidth());
    height = static_cast<uint32_t>(image->getHeight());
    posX = static_cast<uint32_t>(x);
    posY = static_cast<uint32_t>(y);
    channels = static_cast<uint32_t>(image->getChannels());
    size = static_cast<uint32_t>(image->getSize());
    // Copies exactly getSize() bytes, so size and pixels.size() agree.
    pixels.assign(image->getData(), image->getData() + image->getSize());
}

} // namespace

// A function-local static: one counter, created on first use, is shared by every list's lock.
BackoffCounter& LayerList::lockBackoff() {
    static BackoffCounter counter;
    return counter;
}

LayerList::LayerList() : locked_(lockBackoff()) {
}

// Content layers are retired before the background, the same order closeAll uses.
LayerList::~LayerList() {
    clearLayers();
    setBackground(nullptr);
}

void LayerList::lockList() const {
    locked_.lock();
}

void LayerList::unlockList() const {
    locked_.unlock();
}

// Hands out a copy of the shared pointer taken under the mutex, so the caller keeps that
// background alive even if setBackground replaces it meanwhile.
std::shared_ptr<BackgroundLayer> LayerList::backgroundRef() const {
    std::lock_guard<std::mutex> guard(backgroundMutex_);
    return background_;
}

// The raw pointer keeps nothing alive; it stays valid only while the list still holds that
// background.
BackgroundLayer* LayerList::getBackground() const {
    return backgroundRef().get();
}

std::shared_ptr<BackgroundLayer> LayerList::makeBackground(const BackgroundLayer* copyOf) {
    // A final composite may still hold the old background when it is
    // replaced; whoever lets go of it last takes it out of the render
    // service's hands before it is deleted.
    auto* layer = copyOf ? new BackgroundLayer(*copyOf) : new BackgroundLayer();
    return std::shared_ptr<BackgroundLayer>(
        layer, [](BackgroundLayer* l) { composition::retireLayer(std::unique_ptr<Layer>(l)); });
}

// Installs a copy of background, leaving the caller's object with the caller; null removes the
// background. The copy measures positions against this list's view.
void LayerList::setBackground(const BackgroundLayer* background) {
    std::shared_ptr<BackgroundLayer> fresh;
    if (background) {
        fresh = makeBackground(background);
        fresh->setManualOrder(true);
        fresh->setView(this);
    }
    // Declared outside the locked block, so the replaced background is released when the function
    // returns, after the mutex is unlocked.
    std::shared_ptr<BackgroundLayer> old;
    {
        std::lock_guard<std::mutex> guard(backgroundMutex_);
        old = std::exchange(background_, std::move(fresh));
    }
}

double LayerList::getBackgroundScale() const {
    const auto bg = backgroundRef();
    return bg ? bg->getFullFactor() : 1.0;
}

void LayerList::getBackgroundTopLeft(int& x, int& y) const {
    x = y = 0;
    if (const auto bg = backgroundRef())
        bg->getTopLeft(x, y);
}

void LayerList::getViewSize(int& width, int& height) const {
    width = height = 0;
    if (const auto bg = backgroundRef())
        bg->getDisplaySize(width, height);
}

Layer* LayerList::getSelected() const {
    ListGuard guard(*this);
    return selected_;
}

std::shared_ptr<Layer> LayerList::share(std::unique_ptr<Layer> layer) {
    return std::shared_ptr<Layer>(
        layer.release(), [](Layer* l) { composition::retireLayer(std::unique_ptr<Layer>(l)); });
}

// The caller holds the list lock. The new layer goes before the first automatically ordered layer
// whose anchor y is strictly greater. Example: automatic layers at y 100 and 300 and a new one at
// 200 give the order 100, 200, 300; a new layer at 300 goes after the existing 300. Manually
// ordered layers are passed over as comparison points.
Layer* LayerList::insertByDepth(std::shared_ptr<Layer> layer) {
    const int y = anchorY(*layer);
    auto at = std::find_if(stack_.begin(), stack_.end(), [y](const std::shared_ptr<Layer>& other) {
        return !other->isManualOrder() && anchorY(*other) > y;
    });
    Layer* raw = layer.get();
    stack_.insert(at, std::move(layer));
    return raw;
}

Layer* LayerList::addLayer(std::unique_ptr<Layer> layer) {
    if (!layer)
        return nullptr;
    return addShared(share(std::move(layer)));
}

// The view is set before the lock is taken. The new layer becomes the selection, and the
// notifications are sent only after the lock is released.
Layer* LayerList::addShared(std::shared_ptr<Layer> layer) {
    layer->setView(this);
    Layer* raw = nullptr;
    {
        ListGuard guard(*this);
        raw = insertByDepth(std::move(layer));
        selected_ = raw;
    }
    composition::notifyLayerListChanged();
    composition::notifyRepaint();
    return raw;
}

// The view is set first so that acceptsPosition and setPosition work against this list's view
// size. A missing factory, or a factory that returns nothing, gives null.
Layer* LayerList::addContentLayer(const std::string& contentPath, int x, int y) {
    if (!factory_)
        return nullptr;
    std::unique_ptr<Layer> layer = factory_->makeContentLayerFor(contentPath);
    if (!layer)
        return nullptr;
    layer->setView(this);
    if (!layer->acceptsPosition(x, y)) {
        composition::retireLayer(std::move(layer));
        return nullptr;
    }
    layer->setPosition(x, y);
    Layer* raw = addLayer(std::move(layer));
    // Queues a view-state build of shadow and item at factor 1.0 so the new layer gets its
    // pictures.
    composition::queueUpdate(raw, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
    return raw;
}

// offset is a 0-based index into stack_, unlike place, where 0 is the background. Out of range
// gives null; removing the selected layer clears the selection.
std::shared_ptr<Layer> LayerList::removeAt(int offset) {
    ListGuard guard(*this);
    if (offset < 0 || offset >= static_cast<int>(stack_.size()))
        return nullptr;
    std::shared_ptr<Layer> layer = std::move(stack_[offset]);
    stack_.erase(stack_.begin() + offset);
    if (selected_ == layer.get())
        selected_ = nullptr;
    return layer;
}

// Place 0 is the background and places 1 to count are the stack from bottom to top; any other
// place gives nullopt.
std::optional<std::string> LayerList::getNameAt(int place) const {
    if (place == 0)
        return std::string(kBackgroundName);
    ListGuard guard(*this);
    if (place < 0 || place > static_cast<int>(stack_.size()))
        return std::nullopt;
    return stack_[place - 1]->getName();
}

// Any place outside 1 to count, the background included, clears the selection.
void LayerList::selectAt(int place) {
    ListGuard guard(*this);
    selected_ =
        (place <= 0 || place > static_cast<int>(stack_.size())) ? nullptr : stack_[place - 1].get();
}

// The caller holds the list lock. Gives the 1-based place, or -1 when the layer is not in the
// stack.
int LayerList::placeOf(const Layer* layer) const {
    for (size_t i = 0; i < stack_.size(); ++i) {
        if (stack_[i].get() == layer)
            return static_cast<int>(i) + 1;
    }
    return -1;
}

// Also gives -1 when the selected layer is no longer in the stack.
int LayerList::getSelectedIndex() const {
    ListGuard guard(*this);
    return selected_ ? placeOf(selected_) : -1;
}

// Selects the hit layer with the smallest hitTest distance. Only a strictly smaller distance
// replaces the current best, so on a tie the lower layer wins. When nothing is hit, the selection
// is cleared.
void LayerList::selectAtPoint(int x, int y) {
    ListGuard guard(*this);
    Layer* best = nullptr;
    int bestDistance = -1;
    for (const auto& layer : stack_) {
        const int d = layer->hitTest(x, y);
        if (d >= 0 && (bestDistance < 0 || d < bestDistance)) {
            best = layer.get();
            bestDistance = d;
        }
    }
    selected_ = best;
}

// Gives 0 when no toolbar is set.
int LayerList::hitToolbar(int x, int y) const {
    Layer* toolbar = toolbar_.load();
    return toolbar ? toolbar->hitTest(x, y) : 0;
}

// The layer is taken out under the lock and then re-inserted by depth through addShared, which
// takes the lock itself and also selects the layer and notifies. Clearing its manual order lets
// later depth inserts compare against it.
void LayerList::restack(Layer* layer) {
    std::shared_ptr<Layer> taken;
    {
        ListGuard guard(*this);
        const int place = placeOf(layer);
        if (place < 0)
            return; // the list can only re-sort what it owns
        taken = std::move(stack_[place - 1]);
        stack_.erase(stack_.begin() + (place - 1));
        taken->setManualOrder(false);
    }
    addShared(std::move(taken));
}

// Places are 1-based, and a target of 0 becomes 1. before is looked up before the erase shifts the
// indexes. Example with 3 layers: moving 3 to 1 puts the layer at the bottom; moving 1 to 3 puts
// it below the old top, at place 2; any to above 3 puts it on top. The moved layer is marked
// manually ordered.
void LayerList::moveLayer(int from, int to) {
    if (to == 0)
        to = 1;
    ListGuard guard(*this);
    const int count = static_cast<int>(stack_.size());
    if (from <= 0 || from == to || from > count)
        return;
    // The layer goes just below the one that stood at place `to`, or on top.
    Layer* before = to >= 1 && to <= count ? stack_[to - 1].get() : nullptr;
    std::shared_ptr<Layer> layer = std::move(stack_[from - 1]);
    stack_.erase(stack_.begin() + (from - 1));
    layer->setManualOrder(true);
    auto at = before ? std::find_if(stack_.begin(), stack_.end(),
                                    [before](const auto& l) { return l.get() == before; })
                     : stack_.end();
    stack_.insert(at, std::move(layer));
}

// A null session ends mass edit. Only layers that are MassEditTargets take part.
void LayerList::markForMassEdit(MassEditSession* session) {
    ListGuard guard(*this);
    for (const auto& layer : stack_) {
        auto* target = dynamic_cast<MassEditTarget*>(layer.get());
        if (!target)
            continue;
        if (session)
            target->enterMassEdit(*session);
        else
            target->leaveMassEdit();
    }
}

// Queued under the list lock so no layer leaves the stack while its update is queued.
void LayerList::requestRender(ViewLevel level) {
    ListGuard guard(*this);
    for (const auto& layer : stack_)
        composition::queueUpdate(layer.get(), UpdateKind::ViewState, level, 1.0);
}

// Place 0 is answered without the list lock, from the background snapshot.
Layer* LayerList::getLayerAt(int place) const {
    if (place == 0)
        return getBackground();
    ListGuard guard(*this);
    if (place < 0 || place > static_cast<int>(stack_.size()))
        return nullptr;
    return stack_[place - 1].get();
}

// Pads to three digits: 7 gives "007", 42 gives "042" and 123 gives "123". The counter wraps from
// 999 to 0.
std::string LayerList::nextDefaultName() {
    const int n = nameCounter_;
    char text[16];
    if (n < 10)
        std::snprintf(text, sizeof text, "00%d", n);
    else if (n < 100)
        std::snprintf(text, sizeof text, "0%d", n);
    else if (n >= 1000)
        std::snprintf(text, sizeof text, "000");
    else
        std::snprintf(text, sizeof text, "%d", n);
    ++nameCounter_;
    if (nameCounter_ > 999)
        nameCounter_ = 0;
    return text;
}

void LayerList::closeAll() {
    clearLayers();
    setBackground(nullptr);
}

int LayerList::getCount() const {
    ListGuard guard(*this);
    return static_cast<int>(stack_.size());
}

// Also restarts default naming at 1.
void LayerList::clearLayers() {
    std::vector<std::shared_ptr<Layer>> old;
    {
        ListGuard guard(*this);
        selected_ = nullptr;
        old.swap(stack_);
    }
    nameCounter_ = 1;
    // Let go outside the list lock: retiring waits for the render service.
    old.clear();
}

// Hits are collected top layer first. The selected hit goes above the separator as the default
// action, and the others follow below it. Each action's data is its 1-based index into hits. Gives
// false only when nothing lies under the point; a dismissed menu still gives true. exec, when
// given, runs the menu instead of QMenu::exec.
bool LayerList::chooseLayerAt(int x, int y, QWidget* window, const MenuExec& exec) {
    std::vector<Layer*> hits;
    Layer* selected = nullptr;
    {
        ListGuard guard(*this);
        for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
            if ((*it)->hitTest(x, y) >= 0)
                hits.push_back(it->get());
        }
        selected = selected_;
    }
    if (hits.empty())
        return false;

    QMenu menu(window);
    QAction* separator = menu.addSeparator();
    for (size_t i = 0; i < hits.size(); ++i) {
        // Parented to the menu, so the actions are deleted with it.
        auto* action = new QAction(QString::fromStdString(hits[i]->getName()), &menu);
        action->setData(static_cast<int>(i) + 1);
        if (hits[i] == selected) {
            menu.insertAction(separator, action);
            menu.setDefaultAction(action);
        } else {
            menu.addAction(action);
        }
    }
    // Without a window, the point is taken as a screen position as it stands.
    const QPoint screenPos = window ? window->mapToGlobal(QPoint(x, y)) : QPoint(x, y);
    QAction* chosen = exec ? exec(menu, screenPos) : menu.exec(screenPos);
    if (!chosen)
        return true;
    const int id = chosen->data().toInt();
    if (id >= 1 && id <= static_cast<int>(hits.size())) {
        {
            ListGuard guard(*this);
            // The layer may have gone while the menu was open.
            if (placeOf(hits[id - 1]) > 0)
                selected_ = hits[id - 1];
        }
        composition::notifyLayerListChanged();
    }
    return true;
}

// Paints into an off-screen RGB32 canvas filled grey and copies it to painter in one call;
// negative sizes become 0. Without a background, only the grey is shown.
void LayerList::drawView(QPainter& painter, int width, int height) {
    QImage canvas(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32);
    canvas.fill(QColor(0x80, 0x80, 0x80));
    if (const auto bg = backgroundRef()) {
        QPainter p(&canvas);
        bg->draw(p, false);
        const bool shadows = showShadows();
        bool anySelected = false;
        {
            ListGuard guard(*this);
            for (const auto& layer : stack_)
                layer->draw(p, shadows);
            anySelected = selected_ != nullptr;
        }
        // Drawn after the list lock is released: the toolbar asks the list
        // for its selection to find where its tab stands. Layers are only
        // deleted on this (the user-interface) thread, so the selection
        // cannot go away in between.
        Layer* toolbar = toolbar_.load();
        if (anySelected && toolbar)
            toolbar->draw(p, false);
    }
    painter.drawImage(0, 0, canvas);
}

// Gives false and leaves painter untouched when the list lock is busy or any picture cannot be
// drawn, so the caller keeps showing the previous view.
bool LayerList::tryDrawView(QPainter& painter, int width, int height) {
    QImage canvas(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32);
    canvas.fill(QColor(0x80, 0x80, 0x80));
    if (const auto bg = backgroundRef()) {
        // The final render holds the list for its whole walk; no waiting
        // here, and nothing drawn in vain before finding out.
        if (!locked_.tryLockNoWait())
            return false;
        QPainter p(&canvas);
        const bool shadows = showShadows();
        // A photograph without its picture (a final render has taken it for
        // the full-size image) would paint a grey gap: the last view stays.
        bool complete = bg->tryDraw(p, false, true);
        for (const auto& layer : stack_) {
            if (!complete)
                break;
            if (!layer->tryDraw(p, shadows)) {
                complete = false;
                break;
            }
        }
        // Read before the unlock, which pairs with the tryLockNoWait above.
        const bool anySelected = selected_ != nullptr;
        unlockList();
        if (!complete)
            return false;
        // After the unlock, as in drawView: the toolbar asks the list for
        // its selection to find where its tab stands.
        Layer* toolbar = toolbar_.load();
        if (anySelected && toolbar)
            toolbar->draw(p, false);
    }
    painter.drawImage(0, 0, canvas);
    return true;
}

// The stack is copied under the lock, so the walk runs without it and a layer removed meanwhile
// stays alive until the render drops its copy. Progress is posted once for the background, once
// per layer and once more before saving. Stopping is checked before each layer. Gives false
// without a background, on a stop or on a failed save; a null fileName skips saving.
bool LayerList::renderComposite(const std::string* fileName, int format,
                                CompositeReceiver* receiver) {
    const auto bg = backgroundRef();
    if (!bg)
        return false;
    const double factor = bg->getFullFactor();
    int ox = 0, oy = 0;
    bg->getTopLeft(ox, oy);
    const bool shadows = showShadows();

    std::vector<std::shared_ptr<Layer>> layers;
    {
        ListGuard guard(*this);
        layers = stack_;
    }
    auto stopped = [receiver] { return receiver && receiver->stopRequested(); };

    RawImage image;
    bg->renderFinal(image, factor, ox, oy, shadows);
    if (receiver)
        receiver->postProgress();
    for (const auto& layer : layers) {
        if (stopped())
            return false;
        layer->renderFinal(image, factor, ox, oy, shadows);
        if (receiver)
            receiver->postProgress();
    }
    if (stopped())
        return false;
    if (receiver)
        receiver->postProgress();

    if (fileName && !image.saveFile(*fileName, format))
        return false;
    if (receiver)
        receiver->showResult(image);
    return true;
}

// Place 0 exports the background. The layer is brought to full quality synchronously, rendered,
// and then a view-state update at PrepareFirst is queued. The fourth section is emptied, and
// totalSize counts the header, name, picture and shadow bytes.
bool LayerList::exportLayer(int place, LayerData* packet) {
    const auto bg = backgroundRef();
    if (!packet || !bg)
        return false;
    Layer* layer = getLayerAt(place);
    if (!layer)
        return false;
    const double factor = bg->getFullFactor();
    int ox = 0, oy = 0;
    bg->getTopLeft(ox, oy);
    std::unique_ptr<RawImage> picture, shadow;
    int x = 0, y = 0, sx = 0, sy = 0;
    // Rendered at full quality first, as for the final render; enlarging the
    // preview pictures would hand out blurred layers.
    composition::updateNow(layer, UpdateKind::FullQuality, ViewLevel::None, 1.0);
    layer->renderSeparate(picture, x, y, shadow, sx, sy, factor, showShadows(), ox, oy);
    composition::queueUpdate(layer, UpdateKind::ViewState, ViewLevel::PrepareFirst, 1.0);

    packet->setName(layer->getName());
    fillPacketImage(picture.get(), x, y, packet->pictureWidth, packet->pictureHeight,
                    packet->pictureX, packet->pictureY, packet->pictureChannels,
                    packet->pictureSize, packet->picture);
    fillPacketImage(shadow.get(), sx, sy, packet->shadowWidth, packet->shadowHeight,
                    packet->shadowX, packet->shadowY, packet->shadowChannels, packet->shadowSize,
                    packet->shadow);
    packet->fourth.clear();
    packet->fourthSize = 0;
    packet->totalSize = static_cast<uint32_t>(LayerData::kHeaderSize + packet->name.size() +
                                              packet->picture.size() + packet->shadow.size());
    return true;
}

// Writes the version, a 1 or 0 background flag and the background record, then the setup record
// when there is a setup, then the layer count and each layer. Only the layer part runs under the
// list lock.
int LayerList::writeRecord(std::ostream& out) {
    out << kRecordVersion << '\n';
    if (const auto bg = backgroundRef()) {
        out << 1 << '\n';
        bg->writeRecord(out);
    } else {
        out << 0 << '\n';
    }
    if (setup_)
        setup_->writeRecord(out);
    ListGuard guard(*this);
    out << static_cast<unsigned>(stack_.size()) << '\n';
    for (const auto& layer : stack_) {
        layer->writeRecord(out);
    }
    return 0;
}

namespace {

// Answers a view size of a background that is not installed yet, so that
// old records (positions in pixels) convert against the photograph they
// belong to.
class StagedView : public ViewSizeSource {
public:
    // fallback is the list itself; it answers until a staged background is chosen.
    explicit StagedView(const ViewSizeSource& fallback) : fallback_(fallback) {}
    void use(const BackgroundLayer* background) { background_ = background; }
    void getViewSize(int& width, int& height) const override {
        if (background_)
            background_->getDisplaySize(width, height);
        else
            fallback_.getViewSize(width, height);
    }

private:
    const ViewSizeSource& fallback_;
    const BackgroundLayer* background_ = nullptr;
};

} // namespace

// A background with image origin 1 is kept and its record is read through it. Otherwise a new
// background takes the current display factor and is updated at once, so that layers read after it
// convert their positions against its size. The count is capped at 0x7fffffff, and a factory is
// needed only when there are layers. Staged layers point at the local view, which ends with this
// call.
int LayerList::readRecordStaged(std::istream& in, int version,
                                std::shared_ptr<BackgroundLayer>& newBackground,
                                std::vector<std::unique_ptr<Layer>>& newLayers, bool& setupRead) {
    StagedView view(*this);
    int hasBackground = 0;
    if (!record::readInt(in, hasBackground))
        return -1;
    if (hasBackground != 0) {
        const auto current = backgroundRef();
        if (current && current->getImageOrigin() == 1) {
            // A photograph handed over in memory stays; its record is read past.
            if (current->readRecord(in) != 0)
                return -1;
        } else {
            newBackground = makeBackground(nullptr);
            if (current)
                newBackground->presetDisplayFactor(current->getDisplayFactor());
            newBackground->setView(&view);
            if (!newBackground->readRecordFields(in))
                return -1;
            composition::updateNow(newBackground.get(), UpdateKind::ViewState,
                                   ViewLevel::ShadowAndItem, 1.0);
            view.use(newBackground.get());
        }
    }
    if (version == 2 && setup_) {
        if (!setup_->readRecord(in))
            return -1;
        setupRead = true;
    }
    long long count = 0;
    if (!(in >> count) || count < 0 || count > 0x7fffffff)
        return -1;
    if (count > 0 && !factory_)
        return -1;
    for (long long i = 0; i < count; ++i) {
        std::unique_ptr<Layer> layer = factory_->makeContentLayer();
        if (!layer)
            return -1;
        layer->setView(&view);
        // A truncated or damaged layer fails the whole read.
        if (layer->readRecord(in) != 0)
            return -1;
        newLayers.push_back(std::move(layer));
    }
    return 0;
}

// A bad version or a failed read leaves the composition as it was and discards a staged setup
// record. On success the layers are cleared, the background is swapped, the setup is committed and
// the layers are appended in recorded order without depth sorting.
int LayerList::readRecord(std::istream& in, bool setupStaged) {
    int version = 0;
    if (!record::readInt(in, version) || (version != 1 && version != 2)) {
        if (setup_ && setupStaged)
            setup_->discardRecord();
        return -1;
    }

    // Everything is read into new objects first; the composition changes
    // only when the whole record was read.
    std::shared_ptr<BackgroundLayer> newBackground;
    std::vector<std::unique_ptr<Layer>> newLayers;
    // Starts true when the caller staged the setup record; readRecordStaged sets it when it reads
    // a version 2 setup.
    bool setupRead = setupStaged && setup_;
    if (readRecordStaged(in, version, newBackground, newLayers, setupRead) != 0) {
        if (setup_ && setupRead)
            setup_->discardRecord();
        return -1;
    }

    clearLayers();
    if (newBackground) {
        newBackground->setManualOrder(true);
        // Re-pointed from the staged view, which no longer exists once readRecordStaged has
        // returned.
        newBackground->setView(this);
        std::shared_ptr<BackgroundLayer> old;
        {
            std::lock_guard<std::mutex> guard(backgroundMutex_);
            old = std::exchange(background_, std::move(newBackground));
        }
        old.reset(); // outside the mutex: retiring waits for the render service
        composition::notifyBackgroundChanged();
    }
    if (setup_)
        setup_->commitRecord(setupRead);
    {
        ListGuard guard(*this);
        for (auto& layer : newLayers) {
            // Re-pointed from the staged view to the list, as for the background.
            layer->setView(this);
            stack_.push_back(share(std::move(layer)));
        }
    }
    // Rebuilds every layer's view pictures, shadow and item, for the new composition.
    requestRender(ViewLevel::ShadowAndItem);
    return 0;
}
