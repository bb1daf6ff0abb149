/*
 * Implements the placement object's layer: it loads content, measures the content's own picture
 * for the current heading, and ties its drawn size to the content's real height. That tie (pixels
 * per unit of height) is kept when the content changes and is stored independent of the view's
 * size. Moves and scale changes only queue a shadow-only update, because the object's picture
 * depends only on the heading. A full view-state update builds the picture from the render clone's
 * colour and alpha channels, then renders the shadow. Records are parsed into a scratch Record
 * before anything is applied.
 */
#include "SetupLayer.h"

#include "CompositionHooks.h"
#include "LayerList.h"
#include "Setup.h"
#include "SharedRenderer.h"
#include "VelClient.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>

namespace {

// The viewing point 30 units around the item at height 10, for a heading.
VELapi::Held<VELapi::Vector> viewingPoint(double heading) {
    VELapi::Held<VELapi::Vector> vector = velClient::create<VELapi::Vector>(VELapi::kVector);
    if (!vector)
        return nullptr;
    // Our content faces -y: heading 180 looks at the front, from -y.
    const double theta = heading * (1.0 / 360.0) * 6.283185307179586;
    // Worked values: heading 180 gives theta = π and the point (0, -30, 10); heading 90 gives (30,
    // 0, 10).
    vector->set(30.0 * std::sin(theta), 30.0 * std::cos(theta), 10.0);
    return vector;
}

// One channel's pixels, owned and freed with delete[]; width and height stay 0 when the channel
// could not be read.
struct Channel {
    std::unique_ptr<unsigned char[]> pixels;
    int width = 0, height = 0;
};

// On any failure it frees whatever buffer getImage may have handed back and zeroes the size, so
// callers can test the sizes or the pointer.
Channel fetch(const VELapi::Image& image, int channel) {
    Channel c;
    unsigned char* pixels = nullptr;
    if (image.hasChannel(channel) && image.getImage(pixels, 1, channel, 1, c.width, c.height) &&
        pixels) {
        c.pixels.reset(pixels);
    } else {
        delete[] pixels;
        c.width = c.height = 0;
    }
    return c;
}

} // namespace

// The load result is ignored, so configureContent and makeRenderCopy run even for an empty or
// unreadable path.
SetupLayer::SetupLayer(const std::string& contentPath) {
    if (instance() && !contentPath.empty())
        (void)loadContent(contentPath);
    configureContent();
    makeRenderCopy();
}

SetupLayer::~SetupLayer() = default;

void SetupLayer::configureContent() {
    int w = 0, h = 0;
    computeBaseSize(w, h);
    setJitter(false);
    setCastShadowsParam(true);
    double height = 0.0;
    if (VELapi::Instance* content = instance()) {
        VELapi::Held<VELapi::Param> param(content->getParam("Height"));
        if (auto* value = dynamic_cast<VELapi::PrimP<double>*>(param.get()))
            height = value->get();
    }
    // The height is truncated to whole units, for example 180.7 becomes 180; a zero, negative, NaN
    // or int-overflowing height stores 0. Zero makes heightScale return 0 and setHeightScale do
    // nothing.
    objectHeight_.store(height > 0.0 && height < 2147483647.0 ? static_cast<int>(height) : 0);
}

void SetupLayer::computeBaseSize(int& width, int& height) {
    // Zeroed first so that a missing instance, viewing point or image reports and stores a 0 by 0
    // size.
    width = height = 0;
    VELapi::Instance* content = instance();
    VELapi::Held<VELapi::Vector> point = viewingPoint(getRotation());
    if (content && point) {
        VELapi::Held<VELapi::Image> image(content->viewImage(point.get()));
        if (image) {
            int cw = 0, ch = 0, aw = 0, ah = 0;
            (void)image->imageSize(VELapi::kChannelColour, cw, ch);
            (void)image->imageSize(VELapi::kChannelAlpha, aw, ah);
            // The larger of the colour and alpha sizes; the 0 keeps a failed imageSize from
            // leaving a negative size.
            width = std::max({cw, aw, 0});
            height = std::max({ch, ah, 0});
        }
    }
    baseWidth_.store(width);
    baseHeight_.store(height);
}

double SetupLayer::viewScale() const {
    // The object's scale is kept relative to the full-size photograph, so its
    // size on the photograph (and the camera made from it) does not change
    // with the size of the view: a smaller window, or none at all in a
    // headless render, gives the same items.
    const auto* list = dynamic_cast<const LayerList*>(view());
    const double full = list && list->getBackground() ? list->getBackgroundScale() : 1.0;
    // For example, a background scale of 0.5 gives 2.0; a zero, negative or non-finite scale falls
    // back to 1.
    return std::isfinite(full) && full > 0.0 ? 1.0 / full : 1.0;
}

double SetupLayer::heightScale() const {
    const int objectHeightUnits = objectHeight();
    if (objectHeightUnits == 0)
        return 0.0;
    int w = 0, h = 0;
    getDisplaySize(w, h);
    // Example: base height 400, layer scale 0.5 and viewScale 1 give a drawn height of 200; with
    // an object height of 100 the result is 2.0.
    return static_cast<double>(h) / objectHeightUnits;
}

void SetupLayer::setHeightScale(double pixelsPerUnit) {
    const int objectHeightUnits = objectHeight();
    const double ratio =
        objectHeightUnits == 0 ? 0.0 : static_cast<double>(baseHeight_.load()) / objectHeightUnits;
    if (ratio == 0.0)
        return;
    // Inverts heightScale: with base 400 and height 100 the ratio is 4, so 2.0 pixels per unit at
    // viewScale 1 sets the layer scale to 0.5.
    Layer::setScale(pixelsPerUnit / (ratio * viewScale()));
}

bool SetupLayer::setContent(const std::string& path) {
    // Read before the swap so the new object is drawn at the old pixels per unit. A kept value of
    // 0 (the old content had no height) leaves the layer scale as it was.
    const double keptScale = heightScale();
    // Loaded into a scratch instance first: content of the wrong kind never
    // replaces the placement object that works.
    VELapi::Held<VELapi::Instance> candidate = createInstance();
    if (!candidate || !candidate->loadContent(path.c_str()))
        return false;
    const int type = contentTypeOf(candidate.get());
    if (type < VELapi::kContent2D || type > VELapi::kContent35D)
        return false;
    adoptInstance(std::move(candidate));
    configureContent();
    if (keptScale > 0.0)
        setHeightScale(keptScale);
    // The render copy is made last, after configureContent, so workers see the new content with
    // its new base size.
    makeRenderCopy();
    return true;
}

void SetupLayer::setPosition(int x, int y) {
    Layer::setPosition(x, y);
    // The same shadow-only update at factor 1.0 follows every position and scale change below.
    composition::queueUpdate(this, UpdateKind::ViewState, ViewLevel::ShadowOnly, 1.0);
}

void SetupLayer::moveBy(int dx, int dy) {
    Layer::moveBy(dx, dy);
    composition::queueUpdate(this, UpdateKind::ViewState, ViewLevel::ShadowOnly, 1.0);
}

void SetupLayer::setScale(double scale) {
    Layer::setScale(scale);
    composition::queueUpdate(this, UpdateKind::ViewState, ViewLevel::ShadowOnly, 1.0);
}

void SetupLayer::addScale(double delta) {
    Layer::addScale(delta);
    composition::queueUpdate(this, UpdateKind::ViewState, ViewLevel::ShadowOnly, 1.0);
}

void SetupLayer::setViewState(ViewLevel level) {
    if (level == ViewLevel::ShadowOnly)
        renderShadowOnly();
    else
        renderPlacementImage();
    int x = 0, y = 0;
    getPosition(x, y);
    // Records the anchor as the view-state position, which is also what getViewStatePosition
    // reports.
    setViewStatePosition(x, y);
}

void SetupLayer::resetViewState(double) {
    renderPlacementImage();
}

void SetupLayer::getTopLeft(int& x, int& y) const {
    int ax = 0, ay = 0, w = 0, h = 0;
    getPosition(ax, ay);
    getDisplaySize(w, h);
    // The anchor is the bottom centre: anchor (500, 400) with a 100×200 display gives (450, 200).
    x = ax - w / 2;
    y = ay - h;
}

void SetupLayer::getDisplaySize(int& w, int& h) const {
    const double scale = getScale() * viewScale();
    w = static_cast<int>(baseWidth_.load() * scale);
    h = static_cast<int>(baseHeight_.load() * scale);
}

void SetupLayer::getViewStatePosition(int& x, int& y) const {
    getPosition(x, y);
}

void SetupLayer::renderPlacementImage() {
    // Runs on the worker: the picture comes from the render clone, never
    // from the instance the user interface owns.
    handOver();
    VELapi::Instance* content = bridge().getInstance();
    VELapi::Held<VELapi::Vector> point = viewingPoint(getRotation());
    if (content && point) {
        VELapi::Held<VELapi::Image> image(content->viewImage(point.get()));
        if (image) {
            const Channel colour = fetch(*image, VELapi::kChannelColour);
            const Channel alpha = fetch(*image, VELapi::kChannelAlpha);
            // The canvas takes the larger size of the two channels. Pixels are copied only when
            // both channels were read; colour has 3 bytes per pixel and alpha 1. Areas outside a
            // smaller channel are left as RawImage allocated them.
            const int width = std::max(colour.width, alpha.width);
            const int height = std::max(colour.height, alpha.height);
            if (width > 0 && height > 0) {
                RawImage picture(width, height, 4, nullptr);
                if (!picture.isEmpty() && colour.pixels && alpha.pixels) {
                    uint8_t* out = picture.getData();
                    for (int y = 0; y < height; ++y) {
                        for (int x = 0; x < width; ++x) {
                            uint8_t* p = out + (static_cast<size_t>(y) * width + x) * 4;
                            if (x < colour.width && y < colour.height) {
                                const unsigned char* c =
                                    colour.pixels.get() +
                                    (static_cast<size_t>(y) * colour.width + x) * 3;
                                p[0] = c[0];
                                p[1] = c[1];
                                p[2] = c[2];
                            }
                            if (x < alpha.width && y < alpha.height)
                                p[3] = alpha.pixels[static_cast<size_t>(y) * alpha.width + x];
                        }
                    }
                }
                if (!picture.isEmpty()) {
                    setSourceImage(picture);
                    rebuildDisplay();
                }
            }
        }
    }
    // The shadow is rendered even when no picture could be made.
    renderShadowOnly();
}

void SetupLayer::renderShadowOnly() {
    VelLayer::setViewState(ViewLevel::ShadowOnly);
}

bool SetupLayer::parseRecord(std::istream& in, Record& record) {
    // Nothing is applied here, so a failure leaves the layer unchanged. The version must be
    // exactly 1, and height scales that are non-finite or above 1e6 in magnitude are rejected.
    if (record.base.readRecord(in) != 0)
        return false;
    int version = 0;
    if (!record::readInt(in, version) || version != 1)
        return false;
    if (!record::readInt(in, record.stepValue) || !record::readDouble(in, record.heightScale))
        return false;
    return std::isfinite(record.heightScale) && std::abs(record.heightScale) <= 1e6;
}

void SetupLayer::applyRecord(const Record& record) {
    copyRecordedFields(record.base);
    Layer::setName(record.base.getName());
    // The record holds pixels per unit of the full-size photograph; multiplying by viewScale
    // converts it to the current view.
    setHeightScale(record.heightScale * viewScale());
    setStepValue(record.stepValue);
}

int SetupLayer::readRecord(std::istream& in) {
    Record record;
    record.base.setView(view());
    if (!parseRecord(in, record))
        return -1;
    applyRecord(record);
    return 0;
}

// Round trip: heightScale 2 at viewScale 0.5 writes 4, and applyRecord at the same viewScale
// passes 4 × 0.5 = 2 back to setHeightScale.
int SetupLayer::writeRecord(std::ostream& out) const {
    Layer::writeRecord(out);
    out << 1 << '\n' << stepValue() << '\n' << heightScale() / viewScale() << '\n';
    return 0;
}
