/*
 * Implements a layer placed on the view by a bottom-centre anchor. The layer holds a source
 * picture, a display picture derived from it by the colour and opacity settings, an optional
 * shadow, and the blending onto a final 3-channel image. The anchor is stored as fractions of the
 * view size and turned back into pixels on every read. The source is swapped as a shared snapshot
 * under sourceMutex_. Rebuilds take that snapshot, make the adjusted picture without a lock and
 * install it under Hold, together with the key it was built from, so unchanged settings skip the
 * work.
 */
#include "Layer.h"

#include "CompositionHooks.h"
#include "ParallelRows.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <istream>
#include <ostream>

namespace {

// Written first in every record. readBaseRecord also accepts version 1, whose anchor is in pixels.
constexpr int kRecordVersion = 2;

// Truncates towards zero, mapping values that have no int (NaN, beyond the
// range) to 0 so that a view of size 0 cannot make positions undefined.
int truncToInt(double v) {
    if (!std::isfinite(v) || v >= 2147483647.0 || v <= -2147483648.0)
        return 0;
    return static_cast<int>(v);
}

// A stored fraction back to its pixel, truncating; x / w * w can land a hair
// below x, which truncation would turn into x - 1, so a position set is not
// the position read back.
int fractionToPixel(double fraction, int size) {
    // Example: setPosition(7, …) in a 300-wide view stores 7/300. If that times 300 comes back as
    // 6.9999999…, it snaps to 7 within 1e-7, while 6.5 is left alone and truncates to 6.
    const double v = fraction * size;
    const double nearest = std::round(v);
    return truncToInt(std::fabs(v - nearest) < 1e-7 ? nearest : v);
}

// A 64-bit sum or difference of positions and sizes, saturated to int: a
// far-away anchor and a large picture must not wrap around to the other side.
int saturate(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A failed image operation yields an empty picture rather than a null.
RawImage takeOrEmpty(std::unique_ptr<RawImage> image) {
    return image ? std::move(*image) : RawImage();
}

// a and 1 − a for every alpha, exactly as the per-pixel division gives them.
const std::array<std::pair<double, double>, 256>& alphaWeights() {
    // Built once on first use. A function-local static is initialized thread-safely.
    static const auto weights = [] {
        std::array<std::pair<double, double>, 256> t{};
        for (int a = 0; a < 256; ++a)
            t[a] = {a / 255.0, 1.0 - a / 255.0};
        return t;
    }();
    return weights;
}

// Blends count pixels of a 3- or 4-channel row s over the 3-channel row d:
// each sample becomes trunc(source × a + destination × (1 − a)).
void blendRow(uint8_t* d, const uint8_t* s, int count, int channels) {
    // Three channels carry no alpha, so the row is copied over as it is.
    if (channels == 3) {
        std::copy(s, s + static_cast<size_t>(count) * 3, d);
        return;
    }
    const auto& weights = alphaWeights();
    const uint8_t* const end = s + static_cast<size_t>(count) * 4;
    while (s < end) {
        // Cut-outs are mostly runs of fully opaque or fully clear pixels.
        const uint8_t alpha = s[3];
        if (alpha == 255) {
            do {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d += 3;
                s += 4;
            } while (s < end && s[3] == 255);
        } else if (alpha == 0) {
            do {
                d += 3;
                s += 4;
            } while (s < end && s[3] == 0);
        } else {
            // Example: alpha 128 gives a ≈ 0.502. Source 200 over destination 100 then gives
            // trunc(100.39 + 49.80) = 150.
            const auto [a, rest] = weights[alpha];
            d[0] = static_cast<uint8_t>(s[0] * a + d[0] * rest);
            d[1] = static_cast<uint8_t>(s[1] * a + d[1] * rest);
            d[2] = static_cast<uint8_t>(s[2] * a + d[2] * rest);
            d += 3;
            s += 4;
        }
    }
}

} // namespace

// One counter shared by every layer, so failed tries on one layer lengthen the next back-off on
// any layer.
BackoffCounter& Layer::lockBackoff() {
    static BackoffCounter counter;
    return counter;
}

// Starts with an empty shared source, so sourceSnapshot never returns null.
Layer::Layer() : sourceImage_(std::make_shared<const RawImage>()), busy_(lockBackoff()) {
}

// Copies the recorded settings, the name, the source and the shadow source, then builds this
// layer's own display pictures from them instead of copying other's.
Layer::Layer(const Layer& other)
    : sourceImage_(std::make_shared<const RawImage>()), busy_(lockBackoff()) {
    view_.store(other.view_.load());
    copyRecordedFields(other);
    // The name and the pictures are copied apart from the recorded fields.
    setName(other.getName());
    replaceSource(*other.sourceSnapshot());
    shadowSource_ = other.shadowSource_;
    shadowW_ = shadowSource_.getWidth();
    shadowH_ = shadowSource_.getHeight();
    rebuildDisplay();
    rebuildShadowDisplay();
}

// Reports every destruction, retired or not, so that the render service can drop the layer as its
// active one.
Layer::~Layer() {
    if (RenderRequests* requests = composition::renderRequests())
        requests->layerDestroyed(this);
}

// Copies only the settings a record holds, one atomic at a time. The name, the pictures and the
// sizes are left to the caller.
void Layer::copyRecordedFields(const Layer& other) {
    relX_ = other.relX_.load();
    relY_ = other.relY_.load();
    shadowDX_ = other.shadowDX_.load();
    shadowDY_ = other.shadowDY_.load();
    scale_ = other.scale_.load();
    mirrored_ = other.mirrored_.load();
    rotation_ = other.rotation_.load();
    tilt1_ = other.tilt1_.load();
    tilt2_ = other.tilt2_.load();
    manualOrder_ = other.manualOrder_.load();
    hue_ = other.hue_.load();
    brightness_ = other.brightness_.load();
    saturation_ = other.saturation_.load();
    opacity_ = other.opacity_.load();
    shadowOn_ = other.shadowOn_.load();
    shadowOpacity_ = other.shadowOpacity_.load();
}

// 0 x 0 when no view is attached; positions then come out at 0, 0.
void Layer::getViewSize(int& width, int& height) const {
    width = height = 0;
    if (const ViewSizeSource* view = view_.load(std::memory_order_relaxed))
        view->getViewSize(width, height);
}

// Example: relX_ 0.25 in an 800-pixel-wide view gives x = 200.
void Layer::getPosition(int& x, int& y) const {
    int w = 0, h = 0;
    getViewSize(w, h);
    x = fractionToPixel(relX_.load(std::memory_order_relaxed), w);
    y = fractionToPixel(relY_.load(std::memory_order_relaxed), h);
}

// Stores fractions, so the layer keeps its place relative to the view when the view is resized.
void Layer::setPosition(int x, int y) {
    int w = 0, h = 0;
    getViewSize(w, h);
    // Without a view there is nothing to be relative to; keep the anchor finite.
    relX_.store(w != 0 ? static_cast<double>(x) / w : 0.0, std::memory_order_relaxed);
    relY_.store(h != 0 ? static_cast<double>(y) / h : 0.0, std::memory_order_relaxed);
}

// Goes through pixels, so a move lands on a whole pixel of the current view.
void Layer::moveBy(int dx, int dy) {
    int x = 0, y = 0;
    getPosition(x, y);
    setPosition(x + dx, y + dy);
}

// Returns -1 outside the displayed rectangle (its edges count as inside). Otherwise it returns the
// truncated distance from the top-left corner: a point 3 right and 4 down from it gives 5.
int Layer::hitTest(int x, int y) const {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    getTopLeft(x0, y0);
    getDisplaySize(w, h);
    if (x < x0 || int64_t(x) > int64_t(x0) + w || y < y0 || int64_t(y) > int64_t(y0) + h)
        return -1;
    const double dx = double(x0) - x;
    const double dy = double(y0) - y;
    return truncToInt(std::sqrt(dx * dx + dy * dy));
}

// Zero, negative, NaN and infinite values are ignored, which keeps scale_ positive for the size
// calculations.
void Layer::setScale(double scale) {
    if (scale > 0 && std::isfinite(scale))
        scale_.store(scale, std::memory_order_relaxed);
}

void Layer::addScale(double delta) {
    const double sum = getScale() + delta;
    // Unlike setScale, a step that would reach zero or below clamps to 0.0001 instead of being
    // ignored.
    scale_.store(sum <= 0 ? 0.0001 : sum, std::memory_order_relaxed);
}

void Layer::lock() {
    while (!tryLock()) {
    }
}

// Positions are computed before Hold is taken. The shadow is drawn first, so the item lies over
// it.
void Layer::draw(QPainter& painter, bool withShadow) {
    if (withShadow && hasShadow()) {
        int x = 0, y = 0, w = 0, h = 0;
        getShadowTopLeft(x, y);
        getShadowDisplaySize(w, h);
        // Released at the end of this block, before the item's Hold below is taken.
        Hold hold(*this);
        shadowDisplay_.draw(painter, x, y, w, h, 0, 0, -1, -1);
    }
    int x = 0, y = 0, w = 0, h = 0;
    getTopLeft(x, y);
    getDisplaySize(w, h);
    Hold hold(*this);
    displayImage_.draw(painter, x, y, w, h, 0, 0, -1, -1);
}

// For painting; it never waits. Returns false when busy_ is taken, or when needPicture is set and
// there is no display picture yet.
bool Layer::tryDraw(QPainter& painter, bool withShadow, bool needPicture) {
    if (!busy_.tryLockNoWait())
        return false;
    if (needPicture && displayImage_.isEmpty()) {
        // Every return after a successful try must clear busy_ itself, since no guard is used
        // here.
        busy_.unlock();
        return false;
    }
    if (withShadow && hasShadow()) {
        int x = 0, y = 0, w = 0, h = 0;
        getShadowTopLeft(x, y);
        getShadowDisplaySize(w, h);
        shadowDisplay_.draw(painter, x, y, w, h, 0, 0, -1, -1);
    }
    int x = 0, y = 0, w = 0, h = 0;
    getTopLeft(x, y);
    getDisplaySize(w, h);
    displayImage_.draw(painter, x, y, w, h, 0, 0, -1, -1);
    busy_.unlock();
    return true;
}

// Brings the display picture to full quality on this thread and blends the shadow, then the item,
// into dest at factor and shifted by the offset. Afterwards it queues a ViewState request with
// PrepareFirst for a worker.
void Layer::renderFinal(RawImage& dest, double factor, int offsetX, int offsetY, bool withShadow) {
    composition::updateNow(this, UpdateKind::FullQuality, ViewLevel::None, 1.0);
    int x = 0, y = 0, sw = 0, sh = 0, tw = 0, th = 0;
    {
        Hold hold(*this);
        if (withShadow && hasShadow()) {
            getFinalShadowTopLeft(x, y, factor, offsetX, offsetY);
            getShadowSourceSize(sw, sh);
            getFinalShadowSize(tw, th);
            // The shadow is blended at its source size, because getFinalShadowSize does not apply
            // factor.
            composite(dest, shadowDisplay_, x, y, sw, sh, tw, th);
        }
        getFinalTopLeft(x, y, factor, offsetX, offsetY);
        getSourceSize(sw, sh);
        getFinalSize(factor, tw, th);
        composite(dest, displayImage_, x, y, sw, sh, tw, th);
    }
    composition::queueUpdate(this, UpdateKind::ViewState, ViewLevel::PrepareFirst, 1.0);
}

namespace {

// A copy of image stretched from its nominal size to the target size.
std::unique_ptr<RawImage> separateCopy(const RawImage& image, int sw, int sh, int tw, int th) {
    // Equal sizes or a non-positive source size give a plain copy. Otherwise one uniform factor,
    // the larger ratio, is used: a 100 x 50 picture aimed at 200 x 150 scales by 3.
    if ((tw == sw && th == sh) || sw <= 0 || sh <= 0)
        return std::make_unique<RawImage>(image);
    auto scaled = image.scale(std::max(static_cast<double>(tw) / sw, static_cast<double>(th) / sh));
    // A failed scale gives an empty picture, never a null.
    return scaled ? std::move(scaled) : std::make_unique<RawImage>();
}

} // namespace

// Hands out scaled copies instead of blending. When no shadow is wanted, the shadow is null at 0,
// 0. One Hold covers all of it, so the picture and the shadow come from the same state.
void Layer::renderSeparate(std::unique_ptr<RawImage>& image, int& x, int& y,
                           std::unique_ptr<RawImage>& shadow, int& shadowX, int& shadowY,
                           double factor, bool withShadow, int offsetX, int offsetY) {
    int sw = 0, sh = 0, tw = 0, th = 0;
    Hold hold(*this);
    if (withShadow && hasShadow()) {
        getShadowSourceSize(sw, sh);
        getFinalShadowSize(tw, th);
        shadow = separateCopy(shadowDisplay_, sw, sh, tw, th);
        getFinalShadowTopLeft(shadowX, shadowY, factor, offsetX, offsetY);
    } else {
        shadow.reset();
        shadowX = shadowY = 0;
    }
    getSourceSize(sw, sh);
    getFinalSize(factor, tw, th);
    image = separateCopy(displayImage_, sw, sh, tw, th);
    getFinalTopLeft(x, y, factor, offsetX, offsetY);
}

// ShadowAndItem rebuilds with the current settings. Silhouette rebuilds with brightness 100,
// saturation -100 and the current hue and opacity. Any other level only records the pixel
// position.
void Layer::setViewState(ViewLevel level) {
    if (level == ViewLevel::ShadowAndItem)
        rebuildDisplay();
    else if (level == ViewLevel::Silhouette)
        rebuildDisplayWith(getHue(), 100, -100, getOpacity());
    // The position this view state was built at, read back by getViewStatePosition.
    int x = 0, y = 0;
    getPosition(x, y);
    stateX_.store(x, std::memory_order_relaxed);
    stateY_.store(y, std::memory_order_relaxed);
}

void Layer::resetViewState(double /*factor*/) {
    setViewState(ViewLevel::ShadowAndItem);
}

// The anchor is the bottom centre: a 100 x 60 display at anchor (400, 300) has its top-left at
// (350, 240).
void Layer::getTopLeft(int& x, int& y) const {
    int ax = 0, ay = 0, w = 0, h = 0;
    getPosition(ax, ay);
    getDisplaySize(w, h);
    x = saturate(int64_t(ax) - w / 2);
    y = saturate(int64_t(ay) - h);
}

// factor is not used; only the offset shifts the view's top-left.
void Layer::getFinalTopLeft(int& x, int& y, double /*factor*/, int offsetX, int offsetY) const {
    getTopLeft(x, y);
    x = saturate(int64_t(x) - offsetX);
    y = saturate(int64_t(y) - offsetY);
}

void Layer::getSourceSize(int& w, int& h) const {
    w = sourceW_.load(std::memory_order_relaxed);
    h = sourceH_.load(std::memory_order_relaxed);
}

// Example: a 120 x 80 source at scale 1.5 shows as 180 x 120.
void Layer::getDisplaySize(int& w, int& h) const {
    int sw = 0, sh = 0;
    getSourceSize(sw, sh);
    const double s = getScale();
    w = truncToInt(sw * s);
    h = truncToInt(sh * s);
}

void Layer::getFinalSize(double factor, int& w, int& h) const {
    int sw = 0, sh = 0;
    getSourceSize(sw, sh);
    const double s = factor * getScale();
    w = truncToInt(sw * s);
    h = truncToInt(sh * s);
}

// The shadow is shifted from the anchor by minus its offset and centred horizontally on the
// result; its size is not scaled.
void Layer::getShadowTopLeft(int& x, int& y) const {
    int ax = 0, ay = 0, w = 0, h = 0;
    getPosition(ax, ay);
    getShadowDisplaySize(w, h);
    x = saturate(int64_t(ax) - shadowDX_.load(std::memory_order_relaxed) - w / 2);
    y = saturate(int64_t(ay) - shadowDY_.load(std::memory_order_relaxed) - h);
}

// Only the shadow offset is scaled here, and the offset arguments are not applied: an offset of 10
// at factor 2 moves the shadow 20 pixels.
void Layer::getFinalShadowTopLeft(int& x, int& y, double factor, int, int) const {
    int ax = 0, ay = 0, w = 0, h = 0;
    getPosition(ax, ay);
    getFinalShadowSize(w, h);
    x = truncToInt(ax - (shadowDX_.load(std::memory_order_relaxed) * factor + w / 2));
    y = truncToInt(ay - (shadowDY_.load(std::memory_order_relaxed) * factor + h));
}

void Layer::getShadowSourceSize(int& w, int& h) const {
    w = shadowW_.load(std::memory_order_relaxed);
    h = shadowH_.load(std::memory_order_relaxed);
}

void Layer::getShadowDisplaySize(int& w, int& h) const {
    getShadowSourceSize(w, h);
}

void Layer::getFinalShadowSize(int& w, int& h) const {
    getShadowSourceSize(w, h);
}

void Layer::toggleMirror() {
    mirrored_.store(!isMirrored(), std::memory_order_relaxed);
    rebuildDisplay();
}

// exchange returns the old value, so an unchanged setting skips the rebuild.
void Layer::setHue(int v) {
    if (hue_.exchange(v, std::memory_order_relaxed) != v)
        rebuildDisplay();
}

void Layer::setBrightness(int v) {
    if (brightness_.exchange(v, std::memory_order_relaxed) != v)
        rebuildDisplay();
}

void Layer::setSaturation(int v) {
    if (saturation_.exchange(v, std::memory_order_relaxed) != v)
        rebuildDisplay();
}

void Layer::setOpacity(int v) {
    if (opacity_.exchange(v, std::memory_order_relaxed) != v)
        rebuildDisplay();
}

// Without a shadow, the new opacity is only stored until rebuildShadowDisplay next runs.
void Layer::setShadowOpacity(int v) {
    if (shadowOpacity_.exchange(v, std::memory_order_relaxed) != v && hasShadow())
        rebuildShadowDisplay();
}

void Layer::moveShadowBy(int dx, int dy) {
    shadowDX_.fetch_add(dx, std::memory_order_relaxed);
    shadowDY_.fetch_add(dy, std::memory_order_relaxed);
}

void Layer::setShadowOffset(int x, int y) {
    shadowDX_.store(x, std::memory_order_relaxed);
    shadowDY_.store(y, std::memory_order_relaxed);
}

void Layer::getShadowOffset(int& x, int& y) const {
    x = shadowDX_.load(std::memory_order_relaxed);
    y = shadowDY_.load(std::memory_order_relaxed);
}

// The string is copied under the mutex, so a reader never sees a half-assigned name.
std::string Layer::getName() const {
    std::lock_guard<std::mutex> guard(nameMutex_);
    return name_;
}

void Layer::setName(const std::string& name) {
    std::lock_guard<std::mutex> guard(nameMutex_);
    name_ = name;
}

void Layer::getViewStatePosition(int& x, int& y) const {
    x = stateX_.load(std::memory_order_relaxed);
    y = stateY_.load(std::memory_order_relaxed);
}

void Layer::rebuildDisplay() {
    rebuildDisplayWith(getHue(), getBrightness(), getSaturation(), getOpacity());
}

// Reads the source and its version together under sourceMutex_, compares the key under Hold, and
// builds with neither held, so a slow adjustment does not block drawing.
void Layer::rebuildDisplayWith(int hue, int brightness, int saturation, int opacity) {
    std::shared_ptr<const RawImage> source;
    uint64_t version = 0;
    {
        // The picture and its version together, as replaceSource left them.
        std::lock_guard<std::mutex> guard(sourceMutex_);
        source = sourceImage_;
        version = sourceVersion_.load();
    }
    const DisplayKey key{version, hue, brightness, saturation, opacity};
    bool current = false;
    {
        Hold hold(*this);
        current = displayKey_ == key;
    }
    if (!current)
        buildDisplay(*source, key);
}

// Builds from a picture the caller gives instead of the stored source, using the layer's current
// settings.
void Layer::rebuildDisplayFrom(const RawImage& source) {
    rebuildDisplayFrom(source, getHue(), getBrightness(), getSaturation(), getOpacity());
}

void Layer::rebuildDisplayFrom(const RawImage& source, int hue, int brightness, int saturation,
                               int opacity) {
    buildDisplay(source, DisplayKey{0, hue, brightness, saturation, opacity});
}

// Hue, saturation and brightness are applied only when one of them is non-zero, and opacity only
// when it is not 100, so neutral settings copy the source. Percentages become fractions:
// saturation -100 passes -1.0. Only the install takes Hold.
void Layer::buildDisplay(const RawImage& source, const DisplayKey& key) {
    RawImage result;
    if (key.hue != 0 || key.saturation != 0 || key.brightness != 0)
        result =
            takeOrEmpty(source.adjustHSV(key.hue, key.saturation * 0.01, key.brightness * 0.01));
    else
        result = source;
    if (key.opacity != 100)
        result = takeOrEmpty(result.scaleAlpha(key.opacity * 0.01));
    Hold hold(*this);
    displayImage_ = std::move(result);
    displayKey_ = key;
    displayW_.store(displayImage_.getWidth(), std::memory_order_relaxed);
    displayH_.store(displayImage_.getHeight(), std::memory_order_relaxed);
}

// Opacity 100 copies shadowSource_ as it is. Otherwise alpha is scaled, for example by 0.4 for 40.
// Only the install takes Hold.
void Layer::rebuildShadowDisplay() {
    const int opacity = getShadowOpacity();
    RawImage result =
        opacity != 100 ? takeOrEmpty(shadowSource_.scaleAlpha(opacity * 0.01)) : shadowSource_;
    Hold hold(*this);
    shadowDisplay_ = std::move(result);
}

// Resets the key to DisplayKey{}, since the picture was not built from the stored settings.
void Layer::replaceDisplay(RawImage image) {
    Hold hold(*this);
    displayImage_ = std::move(image);
    displayKey_ = DisplayKey{};
    displayW_.store(displayImage_.getWidth(), std::memory_order_relaxed);
    displayH_.store(displayImage_.getHeight(), std::memory_order_relaxed);
}

// Moves the picture out, leaving an empty display picture and a reset key.
RawImage Layer::takeDisplay() {
    Hold hold(*this);
    RawImage taken = std::move(displayImage_);
    displayImage_ = RawImage();
    displayKey_ = DisplayKey{};
    return taken;
}

// The picture, its size and a bumped version change together under sourceMutex_, so
// rebuildDisplayWith never pairs a picture with another's version. Holders of an earlier snapshot
// keep the old picture alive.
void Layer::replaceSource(RawImage image) {
    const int width = image.getWidth(), height = image.getHeight();
    auto replacement = std::make_shared<const RawImage>(std::move(image));
    {
        std::lock_guard<std::mutex> guard(sourceMutex_);
        sourceImage_.swap(replacement);
        sourceVersion_.fetch_add(1);
        sourceW_.store(width, std::memory_order_relaxed);
        sourceH_.store(height, std::memory_order_relaxed);
    }
    // The old picture goes here, outside the mutex (or with the last snapshot).
}

// The caller may read the returned picture without the mutex while replaceSource installs a newer
// one.
std::shared_ptr<const RawImage> Layer::sourceSnapshot() const {
    std::lock_guard<std::mutex> guard(sourceMutex_);
    return sourceImage_;
}

void Layer::getDisplayImageSize(int& w, int& h) const {
    w = displayW_.load(std::memory_order_relaxed);
    h = displayH_.load(std::memory_order_relaxed);
}

void Layer::setSourceImage(const RawImage& image) {
    replaceSource(image);
}

// Sets only the source; the shown shadow changes at the next rebuildShadowDisplay.
void Layer::setShadowSource(const RawImage& image) {
    shadowSource_ = image;
    shadowW_.store(shadowSource_.getWidth(), std::memory_order_relaxed);
    shadowH_.store(shadowSource_.getHeight(), std::memory_order_relaxed);
}

void Layer::getRelativePosition(double& x, double& y) const {
    x = relX_.load(std::memory_order_relaxed);
    y = relY_.load(std::memory_order_relaxed);
}

// Stores the fractions unchecked; readBaseRecord checks its values before calling this.
void Layer::setRelativePosition(double x, double y) {
    relX_.store(x, std::memory_order_relaxed);
    relY_.store(y, std::memory_order_relaxed);
}

// Blends image, nominally sw x sh and shown at tw x th, into the 3-channel dest with its top-left
// at (x, y), clipping whatever falls off dest. Pictures with other channel counts, empty pictures
// and non-positive source sizes are ignored.
void Layer::composite(RawImage& dest, const RawImage& image, int x, int y, int sw, int sh, int tw,
                      int th) {
    const int channels = image.getChannels();
    if (dest.getChannels() != 3 || (channels != 3 && channels != 4) || sw <= 0 || sh <= 0 ||
        image.isEmpty())
        return;
    const int dw = dest.getWidth();
    const int dh = dest.getHeight();
    // Only the part of the scaled picture that lands inside dest is made: a
    // large scale of a small picture must not allocate the whole enlargement
    // (300 times a 40 x 30 picture was 845 MB for a few visible rows).
    std::unique_ptr<RawImage> scaled;
    const RawImage* src = &image;
    int64_t left = x, top = y; // where src's top-left lands in dest
    if (tw != sw || th != sh) {
        // One uniform factor, the larger ratio, as in separateCopy.
        const double factor = std::max(static_cast<double>(tw) / sw, static_cast<double>(th) / sh);
        int fullW = 0, fullH = 0;
        if (!image.scaledDimensions(factor, fullW, fullH))
            return;
        // c0..c1 and r0..r1 are the visible part of the full enlargement in dest coordinates.
        // Example: fullW 12000 at x = -5000 on a dest 1920 wide gives columns 0..1920, so only a
        // 1920-wide strip starting 5000 pixels into the enlargement is made.
        const int64_t c0 = std::max<int64_t>(x, 0), c1 = std::min<int64_t>(int64_t(x) + fullW, dw);
        const int64_t r0 = std::max<int64_t>(y, 0), r1 = std::min<int64_t>(int64_t(y) + fullH, dh);
        if (c0 >= c1 || r0 >= r1)
            return;
        scaled = image.scaledPart(factor, static_cast<int>(c0 - x), static_cast<int>(r0 - y),
                                  static_cast<int>(c1 - c0), static_cast<int>(r1 - r0));
        if (!scaled || scaled->isEmpty())
            return;
        src = scaled.get();
        left = c0;
        top = r0;
    }
    const int iw = src->getWidth();
    const int ih = src->getHeight();
    // For an unscaled picture this does the clipping. A scaled part already lies inside dest, so
    // these bounds cover all of it.
    const int row0 = static_cast<int>(std::max<int64_t>(top, 0));
    const int row1 = static_cast<int>(std::min<int64_t>(top + ih, dh));
    const int col0 = static_cast<int>(std::max<int64_t>(left, 0));
    const int col1 = static_cast<int>(std::min<int64_t>(left + iw, dw));
    if (row0 >= row1 || col0 >= col1)
        return;

    uint8_t* out = dest.getData();
    const uint8_t* in = src->getData();
    // Rows are independent: bands of them are blended on separate threads.
    parallelRows(row1 - row0, static_cast<uint64_t>(col1 - col0) * 4, [&](int first, int last) {
        for (int row = row0 + first; row < row0 + last; ++row)
            blendRow(out + (static_cast<size_t>(row) * dw + col0) * 3,
                     in + (static_cast<size_t>(row - top) * iw + static_cast<size_t>(col0 - left)) *
                              channels,
                     col1 - col0, channels);
    });
}

// Writes one value per line in the order readBaseRecord reads them back. The name goes last, as
// its byte count and then its raw bytes after one line end, so it may hold blanks or line ends.
// Always returns 0.
int Layer::writeRecord(std::ostream& out) const {
    double rx = 0, ry = 0;
    getRelativePosition(rx, ry);
    int sx = 0, sy = 0;
    getShadowOffset(sx, sy);
    const std::string name = getName();
    out << kRecordVersion << '\n'
        << rx << '\n'
        << ry << '\n'
        << sx << '\n'
        << sy << '\n'
        << getScale() << '\n'
        << getTilt1() << '\n'
        << getTilt2() << '\n'
        << getRotation() << '\n'
        << (isManualOrder() ? 1 : 0) << '\n'
        << (isMirrored() ? 1 : 0) << '\n'
        << getHue() << '\n'
        << getBrightness() << '\n'
        << getSaturation() << '\n'
        << getOpacity() << '\n'
        << getShadowOpacity() << '\n'
        << (shadowOn_.load() ? 1 : 0) << '\n'
        << name.size() << '\n';
    out.write(name.data(), static_cast<std::streamsize>(name.size()));
    return 0;
}

namespace {

bool within(double v, double low, double high) {
    return std::isfinite(v) && v >= low && v <= high;
}

} // namespace

// The ranges a project may hold. Anything outside them is damage (or an
// attack): it would overflow positions, allocate without bound or feed NaN
// into the camera, so the record is refused as a whole.
// Shadow offsets may be any int: every sum they take part in is 64-bit.
bool Layer::recordedValuesInRange(double rx, double ry, double scale, double tilt1, double tilt2,
                                  double rotation, int hue, int brightness, int saturation,
                                  int opacity, int shadowOpacity) {
    using namespace recordLimits;
    return within(rx, -kMaxRelative, kMaxRelative) && within(ry, -kMaxRelative, kMaxRelative) &&
           within(scale, kMinScale, kMaxScale) && within(tilt1, -kMaxAngle, kMaxAngle) &&
           within(tilt2, -kMaxAngle, kMaxAngle) && within(rotation, -kMaxAngle, kMaxAngle) &&
           hue >= -kMaxHue && hue <= kMaxHue && brightness >= -kMaxAdjustment &&
           brightness <= kMaxAdjustment && saturation >= -kMaxAdjustment &&
           saturation <= kMaxAdjustment && opacity >= 0 && opacity <= 100 && shadowOpacity >= 0 &&
           shadowOpacity <= 100;
}

int Layer::readRecord(std::istream& in) {
    return readBaseRecord(in) ? 0 : -1;
}

// Reads every field into locals and applies nothing until all are read and in range, so a damaged
// record leaves the layer as it was, though the stream may be left part-way.
bool Layer::readBaseRecord(std::istream& in) {
    int version = 0;
    if (!record::readInt(in, version))
        return false;
    double rx = 0, ry = 0;
    // Version 2 holds fractions. Version 1 holds pixels, which become fractions of the current
    // view: pixel 200 in an 800-wide view becomes 0.25, and without a view they become 0.
    if (version == 2) {
        if (!record::readDouble(in, rx) || !record::readDouble(in, ry))
            return false;
    } else if (version == 1) {
        int x = 0, y = 0;
        if (!record::readInt(in, x) || !record::readInt(in, y))
            return false;
        // Pixels of an old record are checked against the view they belong to below.
        int w = 0, h = 0;
        getViewSize(w, h);
        rx = w != 0 ? static_cast<double>(x) / w : 0.0;
        ry = h != 0 ? static_cast<double>(y) / h : 0.0;
    } else {
        return false;
    }
    int sdx = 0, sdy = 0;
    double scale = 0, tilt1 = 0, tilt2 = 0, rotation = 0;
    int manual = 0, mirrored = 0, hue = 0, brightness = 0, saturation = 0, opacity = 0;
    int shadowOpacity = 0, shadowOn = 0;
    long long nameLength = 0;
    std::string name;
    const bool ok = record::readInt(in, sdx) && record::readInt(in, sdy) &&
                    record::readDouble(in, scale) && record::readDouble(in, tilt1) &&
                    record::readDouble(in, tilt2) && record::readDouble(in, rotation) &&
                    record::readInt(in, manual) && record::readInt(in, mirrored) &&
                    record::readInt(in, hue) && record::readInt(in, brightness) &&
                    record::readInt(in, saturation) && record::readInt(in, opacity) &&
                    record::readInt(in, shadowOpacity) && record::readInt(in, shadowOn) &&
                    static_cast<bool>(in >> nameLength) && record::readBytes(in, nameLength, name);
    // The shadow offsets, the flags and the name length pass without a range check; readBytes
    // refuses a negative length.
    if (!ok || !recordedValuesInRange(rx, ry, scale, tilt1, tilt2, rotation, hue, brightness,
                                      saturation, opacity, shadowOpacity))
        return false;

    setRelativePosition(rx, ry);
    setShadowOffset(sdx, sdy);
    // Stored directly rather than through setHue and the like, so no display rebuild happens here.
    scale_.store(scale);
    tilt1_.store(tilt1);
    tilt2_.store(tilt2);
    rotation_.store(rotation);
    manualOrder_.store(manual != 0);
    mirrored_.store(mirrored != 0);
    hue_.store(hue);
    brightness_.store(brightness);
    saturation_.store(saturation);
    opacity_.store(opacity);
    shadowOpacity_.store(shadowOpacity);
    shadowOn_.store(shadowOn != 0);
    setName(name);
    return true;
}

namespace record {

bool readInt(std::istream& in, int& value) {
    return static_cast<bool>(in >> value);
}

bool readDouble(std::istream& in, double& value) {
    return static_cast<bool>(in >> value);
}

// Fills out with exactly length bytes after the separating line end. Returns false for a negative
// length, a failed stream or too few bytes; a zero length reads nothing.
bool readBytes(std::istream& in, long long length, std::string& out) {
    out.clear();
    if (length < 0 || !in)
        return false;
    if (length == 0)
        return true;
    // The writer puts one line end between the length and the bytes; skipping
    // exactly that keeps names that begin with blanks intact.
    if (in.peek() == '\r')
        in.get();
    if (in.peek() == '\n')
        in.get();
    // Grow with what the stream really holds, so a damaged length cannot
    // make us allocate more than the file's size.
    constexpr long long kChunk = 1 << 16;
    // Example: a claimed length of 200000 reads chunks of 65536, 65536, 65536 and 3392. A shorter
    // file fails at the first short chunk, having allocated at most one chunk beyond what it
    // holds.
    while (length > 0) {
        const long long n = std::min(length, kChunk);
        const size_t old = out.size();
        out.resize(old + static_cast<size_t>(n));
        in.read(out.data() + old, static_cast<std::streamsize>(n));
        if (in.gcount() != n)
            return false;
        length -= n;
    }
    return true;
}

} // namespace record
