/*
 * Keeps the photograph's setup in a process-wide singleton: the horizon as a fraction of view
 * height, light direction, shadows, horizon colour, and the placement object layer used for
 * calibration. Each Setup-view edit that moves the horizon or the object's foot or top ends in
 * recalibrate, which feeds the layer's rows and the horizon row into the Placer. The viewing calls
 * read camera snapshots from that Placer. The project record is a versioned block, read in two
 * steps, parseSetup into a Block and then applySetup, so a damaged block changes nothing. The
 * scalar fields and the list pointer are atomics, and attach must come before the view-dependent
 * methods can do anything.
 */
#include "Setup.h"

#include "BackgroundLayer.h"
#include "CompositionHooks.h"
#include "LayerList.h"
#include "PlacementSettings.h"
#include "SetupLayer.h"
#include "VelClient.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <istream>
#include <ostream>

namespace {

// Pixel values of a version 1 block (the horizon of a view long gone).
constexpr int kMaxOldPixels = 1000000;

// Clamps to [-1, 1]. NaN fails the first test and is not above 1, so it becomes -1; 1.3 gives 1
// and -4 gives -1.
double clampUnit(double v) {
    if (!(v >= -1.0)) // NaN too
        return v > 1.0 ? 1.0 : -1.0;
    return v > 1.0 ? 1.0 : v;
}

bool readable(const std::string& path) {
    // Opening for reading is the only test; the file's contents are not checked.
    std::ifstream in(path, std::ios::binary);
    return in.good();
}

// Writes the placement content built into the program (resource 207).
void writeEmbeddedPlacementContent(const std::string& path) {
    QFile resource(":/VEL/207");
    // A failed open on either side returns silently, and the caller goes on with the path whether
    // or not a file was written.
    if (!resource.open(QIODevice::ReadOnly))
        return;
    QSaveFile out(QString::fromStdString(path));
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(resource.readAll());
    (void)out.commit();
}

// The renderer's turn for an item's heading. Our content faces -y, and at
// turn 0 the renderer shows an item's +y side to the camera; a new item
// (heading 180) must show its front, so the turn is the heading itself
// rather than heading - 180.
double rendererTurn(double heading) {
    // Subtracting and adding 180 leaves the heading unchanged, so 180 gives 180.
    return heading - 180.0 + 180.0;
}

const char* const kVersion1Warning =
    "Quorvane Photoloom was not able to load all of\nthe setup information from your old project "
    "file.\n\n"
    "Please go to the Setup tab to reposition your\nHorizon Line and Scaling Object.";

} // namespace

Setup::Setup() = default;

Setup::~Setup() {
    // At process exit without destroySetup the content library may be gone
    // already; its objects must not be released into it then.
    if (!velClient::apiObject())
        (void)placementLayer_.release();
}

Setup& Setup::instance() {
    // A function-local static, built on first use.
    static Setup setup;
    return setup;
}

void Setup::attach(LayerList* list) {
    // Any existing placement layer is pointed at the new list as well.
    list_.store(list);
    if (placementLayer_)
        placementLayer_->setView(list);
}

void Setup::setProgramFolder(const std::string& folder) {
    programFolder_ = folder;
    // Adds a trailing slash so file names can be appended directly, for example "bin" becomes
    // "bin/". An empty folder stays empty.
    if (!programFolder_.empty() && programFolder_.back() != '/')
        programFolder_ += '/';
}

std::string Setup::programFolder() const {
    return programFolder_;
}

// ---- camera ----

bool Setup::recalibrate() {
    // Without a list or background the view size stays 0, so calibrateCamera rejects it and the
    // previous camera stays. setupChanged_ is set only when a background exists.
    LayerList* list = list_.load();
    int width = 0, height = 0, bx = 0, by = 0;
    if (list && list->getBackground()) {
        list->getViewSize(width, height);
        list->getBackgroundTopLeft(bx, by);
        setupChanged_.store(true);
    }
    // The placement layer is created here if needed; this fails without the content library.
    SetupLayer* layer = ensurePlacementLayer();
    if (!layer)
        return false;
    int ax = 0, ay = 0, w = 0, h = 0;
    layer->getPosition(ax, ay);
    layer->getDisplaySize(w, h);
    // Rows are taken from the background's top: the layer's position is its foot, and its display
    // height is subtracted for the top. Position y 500, height 100 and a background at y 20 give
    // base 480 and top 380.
    const int base = ay - by;
    const int top = ay - h - by;
    return placer_.calibrate(width, height, base, top, layer->objectHeight(), horizonRow());
}

int Setup::horizonRow() const {
    int width = 0, height = 0;
    if (LayerList* list = list_.load())
        list->getViewSize(width, height);
    // Truncates, so a fraction of 0.5 in a 601-row view gives row 300.
    return static_cast<int>(height * horizonFraction_.load());
}

double Setup::horizonFractionForRow(int row) const {
    int width = 0, height = 0;
    if (LayerList* list = list_.load())
        list->getViewSize(width, height);
    // Returns 0 with no view, so the result stays finite.
    return height > 0 ? static_cast<double>(row) / height : 0.0;
}

void Setup::setHorizonFraction(double fraction) {
    // Clamped to [0, 1]; NaN or infinity puts the horizon back in the middle of the view.
    horizonFraction_.store(std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.5);
}

void Setup::setLightDirection(double x, double y) {
    lightX_.store(clampUnit(x));
    lightY_.store(clampUnit(y));
    // Queues a shadow-only update of the placement layer; the same happens in setCastShadows.
    if (placementLayer_)
        composition::queueUpdate(placementLayer_.get(), UpdateKind::ViewState,
                                 ViewLevel::ShadowOnly, 1.0);
    setupChanged_.store(true);
}

void Setup::getLightDirection(double& x, double& y) const {
    x = lightX_.load();
    y = lightY_.load();
}

void Setup::setCastShadows(bool on) {
    castShadows_.store(on);
    if (placementLayer_)
        composition::queueUpdate(placementLayer_.get(), UpdateKind::ViewState,
                                 ViewLevel::ShadowOnly, 1.0);
    setupChanged_.store(true);
}

// Indices 1 to 5 pick fixed colours; any other index, including 0, gives 0.
unsigned Setup::horizonRgb(int index) {
    switch (index) {
    case 1:
        return 0x0000FF;
    case 2:
        return 0x00FF00;
    case 3:
        return 0xFF0000;
    case 4:
        return 0xFFFFFF;
    case 5:
        return 0xFFFF00;
    default:
        return 0x000000;
    }
}

bool Setup::groundPointForLayer(int column, int row, double tiltX, double tiltZ, double heading,
                                double& x, double& y, double& z, double& angle1, double& angle2,
                                double& angle3) const {
    // Uses one camera snapshot. On failure neither the point nor the angles are written.
    if (!placement::screenToGround(*camera(), column, row, x, y, z))
        return false;
    angle1 = tiltX;
    angle2 = rendererTurn(heading);
    angle3 = tiltZ;
    return true;
}

namespace {

// The arguments both viewing calls share, from one camera snapshot.
struct Viewing {
    double angle1 = 0, angle2 = 0, angle3 = 0;
    double x = 0, y = 0, z = 0;
    int viewWidth = 0, viewHeight = 0;
};

bool viewingFor(const placement::Camera& camera, int column, int row, double tiltX, double tiltZ,
                double heading, Viewing& v) {
    // The image size is checked besides calibrated because it is passed to the renderer as the
    // view size.
    if (!camera.calibrated || camera.imageWidth <= 0 || camera.imageHeight <= 0)
        return false;
    if (!placement::screenToGround(camera, column, row, v.x, v.y, v.z))
        return false;
    v.angle1 = tiltX;
    v.angle2 = rendererTurn(heading);
    v.angle3 = tiltZ;
    v.viewWidth = camera.imageWidth;
    v.viewHeight = camera.imageHeight;
    return true;
}

} // namespace

bool Setup::setPreviewViewing(Renderer& renderer, int column, int row, double scale, bool shadows,
                              double factor, double tiltX, double tiltZ, double heading,
                              bool mirrored, Renderer::RENDER_TYPE type) const {
    const auto camera = placer_.camera();
    Viewing v;
    if (!viewingFor(*camera, column, row, tiltX, tiltZ, heading, v))
        return false;
    const placement::ViewParams& p = camera->view;
    char order[] = "yxz";
    // Every camera parameter comes from the snapshot taken above, so a recalibration running
    // meanwhile cannot mix two cameras in one call.
    renderer.setPreviewObjectViewingParameters(
        v.angle1, v.angle2, v.angle3, order, v.x, v.y, v.z, scale, shadows, factor, lightX_.load(),
        lightY_.load(), p.fovy, p.eye[0], p.eye[1], p.eye[2], p.centre[0], p.centre[1], p.centre[2],
        p.up[0], p.up[1], p.up[2], p.zNear, p.zFar, v.viewHeight, v.viewWidth, mirrored, type);
    return true;
}

bool Setup::setFinalViewing(Renderer& renderer, int column, int row, double scale, bool shadows,
                            double factor, double tiltX, double tiltZ, double heading,
                            int& fullWidth, int& fullHeight, bool mirrored,
                            Renderer::RENDER_TYPE type) const {
    LayerList* list = list_.load();
    BackgroundLayer* background = list ? list->getBackground() : nullptr;
    if (!background)
        return false;
    // The background's full size is returned to the caller and passed to the renderer. A
    // background without a size fails before the camera is read.
    background->getFullSize(fullWidth, fullHeight);
    if (fullWidth <= 0 || fullHeight <= 0)
        return false;
    const auto camera = placer_.camera();
    Viewing v;
    if (!viewingFor(*camera, column, row, tiltX, tiltZ, heading, v))
        return false;
    const placement::ViewParams& p = camera->view;
    char order[] = "yxz";
    renderer.setFinalObjectViewingParameters(
        v.angle1, v.angle2, v.angle3, order, v.x, v.y, v.z, scale, shadows, factor, lightX_.load(),
        lightY_.load(), p.fovy, p.eye[0], p.eye[1], p.eye[2], p.centre[0], p.centre[1], p.centre[2],
        p.up[0], p.up[1], p.up[2], p.zNear, p.zFar, v.viewHeight, v.viewWidth, fullHeight,
        fullWidth, mirrored, type);
    return true;
}

bool Setup::prepareRenderState(Renderer& renderer, VELapi::Instance* instance, double tiltX,
                               double tiltZ, double heading) const {
    int width = 0, height = 0;
    if (LayerList* list = list_.load())
        list->getViewSize(width, height);
    // Needs a view and an instance; the render type is always the shadow type.
    if (width <= 0 || height <= 0 || !instance)
        return false;
    return renderer.initializeRenderState(instance, tiltX, tiltZ, heading, width, height,
                                          Renderer::RENDER_SHADOW);
}

void Setup::resetSetup() {
    LayerList* list = list_.load();
    if (!list || !list->getBackground())
        return;
    int width = 0, height = 0;
    list->getViewSize(width, height);
    // Horizon in the middle, and the object at the centre column 80 % down the view at scale 1: an
    // 800 × 600 view puts it at (400, 480).
    horizonFraction_.store(0.5);
    if (SetupLayer* layer = ensurePlacementLayer()) {
        layer->setPosition(width / 2, static_cast<int>(height * 0.8));
        layer->setScale(1.0);
        composition::queueUpdate(layer, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
    }
    // Recalibrates before the light is reset; setLightDirection then also queues a shadow update
    // and marks the setup changed.
    recalibrate();
    castShadows_.store(false);
    setLightDirection(0.0, 0.0);
    setupChanged_.store(true);
}

// ---- the placement object ----

std::string Setup::placementContentPath() {
    // Resolved once and cached: the stored setting first, then setup.vel in the program folder.
    // destroySetup clears the cache.
    if (placementContentPath_.empty()) {
        if (PlacementSettings* settings = settings_.load())
            placementContentPath_ = settings->value("Setup", "SetupVEL");
        if (placementContentPath_.empty())
            placementContentPath_ = programFolder_ + "setup.vel";
    }
    return placementContentPath_;
}

bool Setup::setPlacementContentPath(const std::string& path) {
    // With a layer, the new content must load first; on failure the old path and setting stay.
    if (placementLayer_) {
        if (!placementLayer_->setContent(path))
            return false;
        composition::updateNow(placementLayer_.get(), UpdateKind::ViewState,
                               ViewLevel::ShadowAndItem, 1.0);
        composition::notifyRepaint();
    }
    placementContentPath_ = path;
    if (PlacementSettings* settings = settings_.load())
        settings->setValue("Setup", "SetupVEL", path);
    return true;
}

SetupLayer* Setup::ensurePlacementLayer() {
    // An existing layer stays: making it anew would reset its scale and
    // leave queued requests pointing at a freed layer.
    if (placementLayer_)
        return placementLayer_.get();
    // The placement layer needs the content library.
    if (!velClient::apiObject())
        return nullptr;
    std::string path = placementContentPath();
    // An unreadable path falls back to setup.vel in the program folder, and the fallback is saved
    // as the setting. If that file is also unreadable, the built-in content is written there
    // first.
    if (!readable(path)) {
        const std::string fallback = programFolder_ + "setup.vel";
        placementContentPath_ = fallback;
        if (PlacementSettings* settings = settings_.load())
            settings->setValue("Setup", "SetupVEL", fallback);
        if (!readable(fallback))
            writeEmbeddedPlacementContent(fallback);
        path = fallback;
    }
    LayerList* list = list_.load();
    // The view is 800 × 600 while there is no background, and the object starts at the centre
    // column, 80 % down.
    int width = 800, height = 600;
    if (list && list->getBackground())
        list->getViewSize(width, height);
    auto layer = std::make_unique<SetupLayer>(path);
    layer->setView(list);
    // The qualified call runs Layer's setPosition without virtual dispatch to any SetupLayer
    // version.
    layer->Layer::setPosition(width / 2, static_cast<int>(height * 0.8));
    (void)layer->getName();
    placementLayer_ = std::move(layer);
    return placementLayer_.get();
}

void Setup::dropPlacementLayer() {
    // The layer is handed to composition::retireLayer instead of being destroyed here;
    // placementLayer_ is empty afterwards.
    if (placementLayer_)
        composition::retireLayer(std::move(placementLayer_));
}

void Setup::destroySetup() {
    dropPlacementLayer();
    placementContentPath_.clear();
}

void Setup::resetState() {
    destroySetup();
    placer_.clear();
    // Back to the starting state: no camera, no layer, no cached path, no shadows, no light
    // offset, colour 0 and the horizon in the middle.
    interactionMode_ = kNoInteraction;
    castShadows_.store(false);
    lightX_.store(0.0);
    lightY_.store(0.0);
    horizonColor_.store(0);
    setupChanged_.store(false);
    horizonFraction_.store(0.5);
}

// ---- the Setup view ----

void Setup::paintSetupView(QPainter& painter, int width, int height) {
    // Paint order is the grey fill, the background, the placement object with shadows as set, then
    // the horizon line and label. The toolbar comes last, on top.
    painter.fillRect(0, 0, width, height, QColor(0x80, 0x80, 0x80));
    LayerList* list = list_.load();
    BackgroundLayer* background = list ? list->getBackground() : nullptr;
    if (background)
        background->draw(painter, false);
    if (placementLayer_)
        placementLayer_->draw(painter, castShadows_.load());
    const int row = horizonRow();
    const QColor colour(QRgb(horizonRgb(horizonColor_.load())));
    painter.setPen(QPen(colour, 0));
    painter.drawLine(0, row, width, row);
    std::string label;
    // Thirty copies of the label, spaced apart, are drawn unclipped in a 16384-pixel-wide box just
    // above the line, so the label runs across wide views.
    for (int i = 0; i < 30; ++i)
        label += i == 0 ? "Horizon Line" : "        Horizon Line";
    painter.setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    painter.drawText(QRect(0, row - 16, 1 << 14, 16),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                     QString::fromStdString(label));
    if (placementLayer_ && list)
        if (Layer* toolbar = list->toolbar())
            toolbar->draw(painter, false);
}

bool Setup::setupCursorOnHorizon(int x, int y) const {
    LayerList* list = list_.load();
    if (!list || !list->getBackground() || list->hitToolbar(x, y) > 0)
        return false;
    const int row = horizonRow();
    // The band is 23 rows wide, from row - 11 to row + 11.
    return row - 12 < y && y < row + 12;
}

int Setup::setupMouseDown(int x, int y, int defaultHit) {
    LayerList* list = list_.load();
    if (!list || !list->getBackground())
        return 0;
    // A toolbar hit takes precedence and returns the toolbar's code. A hit in the horizon band
    // returns 2, and anywhere else returns the caller's default, both in object mode.
    if (const int hit = list->hitToolbar(x, y); hit > 0) {
        interactionMode_ = kManipulateObject;
        return hit;
    }
    const int row = horizonRow();
    if (row - 12 < y && y < row + 12) {
        interactionMode_ = kDragHorizon;
        return 2;
    }
    interactionMode_ = kManipulateObject;
    return defaultHit;
}

void Setup::setupDrag(int dx, int dy, int action) {
    LayerList* list = list_.load();
    int width = 0, height = 0, bx = 0, by = 0;
    if (list) {
        list->getViewSize(width, height);
        list->getBackgroundTopLeft(bx, by);
    }
    SetupLayer* layer = placementLayer_.get();
    if (interactionMode_ == kDragHorizon) {
        if (height <= 0)
            return;
        // The horizon may not go below the object's foot row or above row 0.
        int row = horizonRow() + dy;
        if (layer) {
            int ax = 0, ay = 0;
            layer->getPosition(ax, ay);
            row = std::min(row, ay - by);
        }
        row = std::max(row, 0);
        // The middle of the row: row / height can come back as the row above
        // when truncated, and the line would creep up a pixel per drag.
        setHorizonFraction(std::min(1.0, (row + 0.5) / height));
        recalibrate();
        setupChanged_.store(true);
        return;
    }
    if (interactionMode_ != kManipulateObject || !layer)
        return;
    switch (action) {
    case kActionScale:
        // Dragging up enlarges the object: each pixel upward adds 0.001 to the scale.
        layer->addScale(dy * -0.001);
        recalibrate();
        break;
    case kActionMove: {
        layer->moveBy(dx, dy);
        int ax = 0, ay = 0;
        layer->getPosition(ax, ay);
        const int row = horizonRow();
        // The foot stays at or below the horizon row. An object dragged above it is put back on
        // the horizon, keeping its column.
        if (ay - by < row)
            layer->setPosition(ax, row + by);
        recalibrate();
        setupChanged_.store(true);
        break;
    }
    case kActionTurn:
        // A turn is not followed by recalibration; only the layer is queued for rerender.
        layer->addRotation(dx);
        composition::queueUpdate(layer, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
        break;
    default:
        break;
    }
}

void Setup::enterSetupTab() {
    (void)ensurePlacementLayer();
}

void Setup::leaveSetupTab() {
    // exchange clears the flag as it reads it, so one round of changes requests one render.
    if (!setupChanged_.exchange(false))
        return;
    if (LayerList* list = list_.load())
        list->requestRender(ViewLevel::ShadowAndItem);
    composition::notifyRepaint();
}

// ---- the project record ----

void Setup::writeSetup(std::ostream& out) const {
    // Version 2 layout: version, horizon fraction, shadows as 0 or 1, light x, light y, horizon
    // colour, then 1 and the layer's record, or 0 for none. parseSetup reads fields in the same
    // order.
    out << 2 << '\n'
        << horizonFraction_.load() << '\n'
        << (castShadows_.load() ? 1 : 0) << '\n'
        << lightX_.load() << '\n'
        << lightY_.load() << '\n'
        << horizonColor_.load() << '\n';
    if (placementLayer_) {
        out << 1 << '\n';
        placementLayer_->writeRecord(out);
    } else {
        out << 0 << '\n';
    }
}

bool Setup::parseSetup(std::istream& in, Block& block) const {
    // A version 1 block has two old pixel values where version 2 has the fraction, and the rest is
    // the same. Any other version fails.
    if (!record::readInt(in, block.version))
        return false;
    if (block.version == 2) {
        if (!record::readDouble(in, block.horizonFraction))
            return false;
    } else if (block.version == 1) {
        if (!record::readInt(in, block.oldA) || !record::readInt(in, block.oldB))
            return false;
    } else {
        return false;
    }
    int shadows = 0, marker = 0;
    if (!record::readInt(in, shadows) || !record::readDouble(in, block.lightX) ||
        !record::readDouble(in, block.lightY) || !record::readInt(in, block.horizonColor) ||
        !record::readInt(in, marker))
        return false;
    // Values a little outside the view or the unit circle are clamped when
    // applied; numbers that are no numbers, or old pixel values that would
    // overflow, are damage and fail the block.
    const bool inRange = block.version == 2
                             ? std::isfinite(block.horizonFraction)
                             : block.oldA >= -kMaxOldPixels && block.oldA <= kMaxOldPixels &&
                                   block.oldB >= -kMaxOldPixels && block.oldB <= kMaxOldPixels;
    if (!inRange || !std::isfinite(block.lightX) || !std::isfinite(block.lightY))
        return false;
    block.castShadows = shadows != 0;
    // Only marker 1 means a layer record follows; any other value reads as no layer.
    block.hasLayer = marker == 1;
    if (block.hasLayer) {
        block.layer.base.setView(list_.load());
        // A damaged placement record fails the whole block.
        if (!SetupLayer::parseRecord(in, block.layer))
            return false;
    }
    return true;
}

void Setup::applySetup(const Block& block) {
    // Version 1 carries no fraction; its horizon is set further down.
    if (block.version == 2)
        setHorizonFraction(block.horizonFraction);
    castShadows_.store(block.castShadows);
    lightX_.store(clampUnit(block.lightX));
    lightY_.store(clampUnit(block.lightY));
    horizonColor_.store(block.horizonColor);
    if (block.hasLayer) {
        if (SetupLayer* layer = ensurePlacementLayer()) {
            layer->applyRecord(block.layer);
            composition::updateNow(layer, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
        }
    } else {
        // A block without a layer removes the current one.
        dropPlacementLayer();
    }
    if (block.version == 1) {
        // A version 1 block puts the horizon in the middle and places the object from the second
        // old value: 300 gives (150, 400). The user is then warned to redo the setup.
        horizonFraction_.store(0.5);
        if (SetupLayer* layer = ensurePlacementLayer()) {
            const int b = block.oldB;
            layer->Layer::setPosition(b / 2, b + b / 3);
            composition::queueUpdate(layer, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
        }
        if (UserDialogs* dialogs = composition::userDialogs())
            dialogs->showWarning("Quorvane Photoloom Warning", kVersion1Warning);
    }
    // Every applied block ends in a fresh calibration from the resulting state.
    recalibrate();
}

int Setup::readSetup(std::istream& in) {
    Block block;
    // Returns -1 for a damaged block, with nothing applied, and 0 otherwise.
    if (!parseSetup(in, block))
        return -1;
    applySetup(block);
    return 0;
}
