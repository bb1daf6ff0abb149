/*
 * A toolbar that is itself a layer in the view: a small tab drawn under the target layer (the
 * explicit target, else the selected layer), plus two floating panels, the pad and the edit panel,
 * made as hidden children of the parent window. Clicks on the tab arrive through hitTest and
 * either pick a tool or open the panels; clicks on the panels are read from hit maps whose pixel
 * codes select nudges, pages, the pad slide or a drag. Pictures and hit maps are rendered at the
 * device pixel ratio and cached until setDevicePixelRatio clears them. While updateFromTarget
 * fills the controls it holds an UpdatingScope on updating_, and the handlers check updating()
 * before writing to the layer or the main window.
 */
#include "FloatingToolbar.h"

#include "CompositionHooks.h"
#include "InteractionState.h"
#include "LayerList.h"
#include "MainWindowInterface.h"
#include "VelLayer.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

#include <algorithm>

namespace {

// Degrees added per unit of the pad's step slider; the slider's starting value of 4 gives 2
// degrees per click.
constexpr double kNudgeDegreesPerStep = 0.5;
// The name cap, used both as the field's maximum length and when a typed name is copied into the
// layer.
constexpr int kMaxNameLength = 1023;

bool within(int code, int low, int high) {
    // Both bounds are inclusive.
    return code >= low && code <= high;
}

// Holds the "filling the controls" state for a scope; nests.
class UpdatingScope {
public:
    // A counter rather than a flag, so nested scopes leave the state set until the outermost one
    // ends.
    explicit UpdatingScope(int& counter) : counter_(counter) { ++counter_; }
    ~UpdatingScope() { --counter_; }
    UpdatingScope(const UpdatingScope&) = delete;
    UpdatingScope& operator=(const UpdatingScope&) = delete;

private:
    int& counter_;
};

// Hands the key events of the controls it watches to the main window, so
// its keys work while a toolbar control has the focus.
class KeyForwarder : public QObject {
public:
    KeyForwarder(QWidget* target, QObject* parent) : QObject(parent), target_(target) {}

protected:
    // Every key event on a watched control is swallowed (true), even when the target is gone; a
    // fresh event with the same type, key, modifiers, text, auto-repeat and count is sent
    // synchronously to the target instead.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        if (target_) {
            const auto* key = static_cast<QKeyEvent*>(event);
            QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(),
                           key->isAutoRepeat(), static_cast<ushort>(key->count()));
            QCoreApplication::sendEvent(target_, &copy);
        }
        return true;
    }

private:
    QPointer<QWidget> target_;
};

// Keeps the panels inside the main window when it changes size.
class WindowWatcher : public QObject {
public:
    WindowWatcher(FloatingToolbar& toolbar, QObject* parent) : QObject(parent), toolbar_(toolbar) {}

protected:
    // Each resize of the parent re-clamps the panels at the pad's current position; returning
    // false lets the parent still handle its resize.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize && toolbar_.padPanel())
            toolbar_.movePanels(toolbar_.padPanel()->x(), toolbar_.padPanel()->y());
        return false;
    }

private:
    FloatingToolbar& toolbar_;
};

} // namespace

// The pad panel: its picture fills it; clicks are read from its hit map.
class FloatingToolbar::PadPanel : public QWidget {
public:
    PadPanel(FloatingToolbar& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
        setObjectName("PadPanel");
        setFixedSize(art::kPadSize);
        // Click focus lets the pad take the keyboard focus on a press, which the drag in
        // onPadMouseDown asks for.
        setFocusPolicy(Qt::ClickFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The cached picture is scaled into the widget's logical rectangle, so a picture rendered
        // at the device pixel ratio fills it exactly.
        p.drawImage(rect(), owner_.padPicture());
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            owner_.onPadMouseDown(event->position().toPoint());
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            owner_.onPadDoubleClick(event->position().toPoint());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // Moves are forwarded whatever the buttons; onPadMouseMove ignores them unless a drag is
        // on.
        owner_.onPadMouseMove(event->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            owner_.onPadMouseUp();
    }

private:
    FloatingToolbar& owner_;
};

// The edit panel: the page picture behind the controls.
class FloatingToolbar::EditPanel : public QWidget {
public:
    EditPanel(FloatingToolbar& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
        setObjectName("EditPanel");
        setFixedSize(art::kPageSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(rect(), owner_.pagePicture());
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            owner_.onPageMouseDown(event->position().toPoint());
    }

private:
    FloatingToolbar& owner_;
};

FloatingToolbar::FloatingToolbar(MainWindowInterface& main, QWidget* parent)
    : main_(main), parent_(parent) {
    // The ratio is taken before initTab and createPanels, since both render artwork at ratio_.
    if (parent)
        ratio_ = parent->devicePixelRatioF();
    initTab();
    createPanels();
}

FloatingToolbar::~FloatingToolbar() {
    // The panels belong to parent_, not to this object, so they are deleted here; a QPointer
    // already cleared by the parent's own destruction yields null, and deleting null does nothing.
    delete edit_.data();
    delete pad_.data();
}

void FloatingToolbar::setDevicePixelRatio(qreal ratio) {
    // A ratio of zero or below falls back to 1.0; the cleared caches are rendered again at the new
    // ratio on their next use, while initTab renders the tab at once.
    ratio_ = ratio > 0 ? ratio : 1.0;
    initTab();
    padPicture_ = layerPagePicture_ = shadowPagePicture_ = QImage();
    padMap_ = layerPageMap_ = shadowPageMap_ = HitMap();
    if (smallArrow_)
        smallArrow_->setPixmap(art::smallArrowPicture(ratio_));
    setToolButtons(main_.getTool());
    if (pad_)
        pad_->update();
    if (edit_)
        edit_->update();
}

void FloatingToolbar::initTab() {
    const ArtSheet sheet = art::tabSheet();
    // The tab's drawn picture and hit map follow ratio_, but the layer's source image below is
    // rendered at 1.0.
    tabPicture_ = art::renderPicture(sheet, ratio_);
    tabMap_ = art::renderHitMap(sheet, ratio_);
    // The layer's own picture, at view pixels with straight alpha.
    const QImage plain = art::renderPicture(sheet, 1.0).convertToFormat(QImage::Format_RGBA8888);
    // The RGBA pixels are packed row by row into a width × height × 4 byte buffer for the
    // four-channel RawImage.
    std::vector<uint8_t> bytes(static_cast<size_t>(plain.width()) * plain.height() * 4);
    for (int y = 0; y < plain.height(); ++y)
        std::copy_n(plain.constScanLine(y), plain.width() * 4,
                    bytes.data() + static_cast<size_t>(y) * plain.width() * 4);
    setSourceImage(RawImage(plain.width(), plain.height(), 4, bytes.data()));
    rebuildDisplay();
}

const QImage& FloatingToolbar::padPicture() {
    // Rendered on first use and kept until setDevicePixelRatio clears it.
    if (padPicture_.isNull())
        padPicture_ = art::renderPicture(art::padSheet(), ratio_);
    return padPicture_;
}

const QImage& FloatingToolbar::pagePicture() {
    // Each page keeps its own cached picture, picked by layerPage_ and rendered from
    // pageSheet(layerPage_) the first time that page is shown.
    QImage& picture = layerPage_ ? layerPagePicture_ : shadowPagePicture_;
    if (picture.isNull())
        picture = art::renderPicture(art::pageSheet(layerPage_), ratio_);
    return picture;
}

const HitMap& FloatingToolbar::padMap() {
    if (padMap_.isNull())
        padMap_ = art::renderHitMap(art::padSheet(), ratio_);
    return padMap_;
}

const HitMap& FloatingToolbar::pageMap() {
    HitMap& map = layerPage_ ? layerPageMap_ : shadowPageMap_;
    if (map.isNull())
        map = art::renderHitMap(art::pageSheet(layerPage_), ratio_);
    return map;
}

QWidget* FloatingToolbar::control(int id) const {
    // Returns null for any id never passed to remember; step_ is not registered, so
    // control(kBrightnessSlider) returns the edit panel's brightness slider.
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

void FloatingToolbar::createPanels() {
    // Both panels start hidden. One KeyForwarder, owned by the pad, watches the step slider, tool
    // buttons, close button, sliders and switch; the line edits are not watched, so typing stays
    // in them.
    auto* pad = new PadPanel(*this, parent_);
    pad->hide();
    pad_ = pad;
    auto* forwarder = new KeyForwarder(parent_, pad);

    step_ = new QSlider(Qt::Horizontal, pad);
    step_->setObjectName(QString::number(kBrightnessSlider));
    step_->setGeometry(art::padStepSliderRect());
    // The nudge step runs 1..20 units, starting at 4.
    step_->setRange(1, 20);
    step_->setPageStep(5);
    step_->setValue(4);
    step_->installEventFilter(forwarder);
    smallArrow_ = new QLabel(pad);
    smallArrow_->setObjectName(QString::number(kSmallArrow));
    smallArrow_->setGeometry(art::padSmallArrowRect());
    smallArrow_->setPixmap(art::smallArrowPicture(ratio_));
    // Mouse-transparent so clicks over the arrow reach the pad's hit map; it is shown only while
    // the pad is extended.
    smallArrow_->setAttribute(Qt::WA_TransparentForMouseEvents);
    smallArrow_->hide();

    auto* edit = new EditPanel(*this, parent_);
    edit->hide();
    edit_ = edit;
    auto remember = [this](int id, QWidget* widget) {
        widget->setObjectName(QString::number(id));
        controls_[id] = widget;
    };

    auto* name = new QLineEdit(edit);
    name->setGeometry(art::pageNameRect());
    name->setMaxLength(kMaxNameLength);
    remember(kNameField, name);
    // textChanged also fires for setText from code, so onEditChange relies on updating() to tell
    // filling from typing.
    QObject::connect(name, &QLineEdit::textChanged, edit, [this] { onEditChange(kNameField); });

    // Button i uses button picture i and stands for tool kToolMove + i, the same indexing
    // setToolButtons and onEditCommand use.
    const int tools[3] = {kMoveButton, kRotateButton, kScaleButton};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QToolButton(edit);
        button->setGeometry(art::pageToolButtonRect(i));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setIconSize(QSize(22, 22));
        button->installEventFilter(forwarder);
        remember(tools[i], button);
        const int id = tools[i];
        QObject::connect(button, &QToolButton::clicked, edit, [this, id] { onEditCommand(id); });
    }
    auto* close = new QToolButton(edit);
    close->setGeometry(art::pageCloseRect());
    close->setAutoRaise(true);
    close->setIconSize(QSize(22, 22));
    close->setIcon(art::buttonPicture(3, false, false, ratio_));
    close->setToolTip("Close");
    close->installEventFilter(forwarder);
    remember(kCloseButton, close);
    QObject::connect(close, &QToolButton::clicked, edit, [this] { onEditCommand(kCloseButton); });

    const int sliders[3] = {kOpacitySlider, kBrightnessSlider, kSaturationSlider};
    const int fields[3] = {kOpacityField, kBrightnessField, kSaturationField};
    for (int row = 0; row < 3; ++row) {
        auto* slider = new QSlider(Qt::Horizontal, edit);
        slider->setGeometry(art::pageSliderRect(row));
        // Row 0 is opacity, 0..100 starting at 100; rows 1 and 2 are brightness and saturation,
        // -100..100 starting at 0.
        slider->setRange(row == 0 ? 0 : -100, 100);
        slider->setPageStep(5);
        slider->setValue(row == 0 ? 100 : 0);
        slider->installEventFilter(forwarder);
        remember(sliders[row], slider);
        auto* field = new QLineEdit(edit);
        field->setGeometry(art::pageFieldRect(row));
        field->setText(row == 0 ? "100" : "0");
        remember(fields[row], field);
        const int sliderId = sliders[row];
        const int fieldId = fields[row];
        // A slider move runs onSliderScroll, which writes the field; the field's change then
        // applies the value and sets the slider back with its signals blocked, which ends the
        // loop.
        QObject::connect(slider, &QSlider::valueChanged, edit,
                         [this, sliderId] { onSliderScroll(sliderId); });
        QObject::connect(field, &QLineEdit::textChanged, edit,
                         [this, fieldId] { onEditChange(fieldId); });
        // Leaving a field that holds no number shows the value in force again.
        QObject::connect(field, &QLineEdit::editingFinished, edit, [this, fieldId, sliderId] {
            bool ok = false;
            static_cast<QLineEdit*>(control(fieldId))->text().trimmed().toInt(&ok);
            if (!ok)
                setField(fieldId, static_cast<QSlider*>(control(sliderId))->value());
        });
    }
    auto* check = new QCheckBox(edit);
    check->setGeometry(art::pageCheckRect());
    check->installEventFilter(forwarder);
    // The shadow switch appears only on the shadow page.
    check->hide();
    remember(kShadowSwitch, check);
    QObject::connect(check, &QCheckBox::clicked, edit, [this] { onEditCommand(kShadowSwitch); });

    setToolButtons(main_.getTool());
    // The pad starts slid in behind the edit panel.
    movePanels(0, 0);
    if (parent_)
        parent_->installEventFilter(new WindowWatcher(*this, pad));
}

Layer* FloatingToolbar::getTarget() const {
    return explicitTarget_ ? explicitTarget_ : main_.getLayerList().getSelected();
}

// ---- the tab ----

void FloatingToolbar::getDisplaySize(int& w, int& h) const {
    // The tab has no size while hidden, that is while the panels are open.
    w = tabVisible_ ? art::kTabSize.width() : 0;
    h = tabVisible_ ? art::kTabSize.height() : 0;
}

void FloatingToolbar::getFinalSize(double, int& w, int& h) const {
    // The toolbar adds nothing to a final render: no size here and no images from renderSeparate.
    w = 0;
    h = 0;
}

void FloatingToolbar::renderSeparate(std::unique_ptr<RawImage>& image, int& x, int& y,
                                     std::unique_ptr<RawImage>& shadow, int& shadowX, int& shadowY,
                                     double, bool, int, int) {
    image.reset();
    shadow.reset();
    x = y = shadowX = shadowY = 0;
}

void FloatingToolbar::getTopLeft(int& x, int& y) const {
    int w = 0, h = 0;
    getDisplaySize(w, h);
    const Layer* target = getTarget();
    if (!target) {
        // Without a target the tab is put at -500,-500, off the view.
        x = y = -500;
        return;
    }
    int sx = 0, sy = 0;
    target->getViewStatePosition(sx, sy);
    // Centred sideways on the target's view-state position, with its top at that point. With a
    // 60×30 tab, a photograph at (100,50) sized 800×600 and the target at (880,640): x starts at
    // 850, y at 640; y+h = 670 exceeds 650, so y becomes 620; x+w = 910 exceeds 900, so x becomes
    // 840.
    x = sx - w / 2;
    y = sy;
    LayerList& list = main_.getLayerList();
    if (list.getBackground()) {
        int bx = 0, by = 0, bw = 0, bh = 0;
        list.getBackgroundTopLeft(bx, by);
        list.getViewSize(bw, bh);
        // Pulled up from below the photograph, kept inside it sideways, but
        // never pushed down from its top edge.
        if (y + h > by + bh)
            y = by + bh - h;
        if (x + w > bx + bw)
            x = bx + bw - w;
        else if (x < bx)
            x = bx;
    }
}

void FloatingToolbar::draw(QPainter& painter, bool) {
    // Nothing is drawn while the tab is hidden or there is no target.
    if (!tabVisible_ || !getTarget())
        return;
    int x = 0, y = 0, w = 0, h = 0;
    getTopLeft(x, y);
    getDisplaySize(w, h);
    painter.drawImage(QRectF(x, y, w, h), tabPicture_);
}

int FloatingToolbar::tabActionOfCode(int code) {
    // Code bands: 0..94 opens the panels (-1), 95..158 the move tool, 159..220 rotate, and every
    // code from 221 up scale.
    if (within(code, 0, 94))
        return -1;
    if (within(code, 95, 158))
        return kToolMove;
    if (within(code, 159, 220))
        return kToolRotate;
    return kToolScale;
}

int FloatingToolbar::tabZoneAt(int x, int y) const {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    getTopLeft(x0, y0);
    getDisplaySize(w, h);
    // Only the tab's own pixels count (the map has no pixel beyond its edges).
    if (w <= 0 || h <= 0 || x < x0 || y < y0 || x >= x0 + w || y >= y0 + h)
        return 0;
    // Map codes are read relative to the tab's top-left; a negative code (no tab pixel) counts as
    // a miss.
    const int code = tabMap_.code(x - x0, y - y0);
    return code < 0 ? 0 : tabActionOfCode(code);
}

int FloatingToolbar::hitTest(int x, int y) const {
    // Returns a tool id when a tool zone was hit, -1 when the panels were opened, 0 on a miss.
    if (!tabVisible_)
        return 0;
    // The layer list offers clicks through Layer's const hit test; a click on
    // the tab acts, so the toolbar changes itself here.
    auto& self = const_cast<FloatingToolbar&>(*this);
    // In Place a click beside the tab places content again (tool 1); in Edit
    // the tool the user chose stays for dragging the item.
    if (main_.getMode() == kModePlace)
        main_.setTool(kToolNone);
    // In Place the tool has already been reset to none, even if the click then misses the tab.
    const int zone = tabZoneAt(x, y);
    if (zone > 0) {
        main_.setTool(zone);
        return zone;
    }
    if (zone < 0) {
        int tx = 0, ty = 0;
        getTopLeft(tx, ty);
        // A click on the open zone in Place switches to Edit first; in Setup the panels never
        // open.
        if (main_.getMode() == kModePlace)
            main_.setMode(kModeEdit, true);
        if (main_.getMode() != kModeSetup) {
            if (!panelsShown_)
                main_.placeToolbar(tx, ty, true);
            self.showPanels();
        }
        return -1;
    }
    return 0;
}

// ---- showing and placing the panels ----

void FloatingToolbar::showPanels() {
    // The edit panel is raised last, so it lies over the pad where they overlap.
    panelsShown_ = true;
    if (pad_ && edit_) {
        pad_->show();
        edit_->show();
        pad_->raise();
        edit_->raise();
        // The click that opened the panels from the tab lands on the pad's
        // handle, so holding the button on and moving drags the panels out.
        // Nothing else is done for it: opening never nudges the item, and a
        // refresh that shows the panels again does not act on the cursor.
        if (!updating()) {
            const QPoint at = pad_->mapFromGlobal(QCursor::pos());
            if (padMap().code(at.x(), at.y()) == art::kPadHandle)
                onPadMouseDown(at);
        }
    }
    // The tab hides while the panels are up; a click that opens them with no tool chosen also
    // picks the rotate tool.
    tabVisible_ = false;
    if (!updating()) {
        if (main_.getTool() == kToolNone)
            main_.setTool(kToolRotate);
        main_.repaintView();
    }
}

void FloatingToolbar::hidePanels() {
    panelsShown_ = false;
    // Any drag is ended first so the pad releases its mouse grab before hiding.
    onPadMouseUp();
    if (pad_)
        pad_->hide();
    if (edit_)
        edit_->hide();
    tabVisible_ = true;
}

int FloatingToolbar::editOffset() const {
    if (!pad_)
        return 0;
    const int width = pad_->width();
    if (padExtended_)
        return width;
    // Unextended, the offset is the strip width scaled to the pad's actual width and rounded; at
    // the pad's nominal width it is exactly kPadStripWidth. Extended, the whole pad width shows.
    return static_cast<int>(width / double(art::kPadSize.width()) * art::kPadStripWidth + 0.5);
}

void FloatingToolbar::clampPanels(int& x, int& y) const {
    if (!parent_ || !pad_ || !edit_)
        return;
    const int width = editOffset() + edit_->width();
    const int height = std::max(pad_->height(), edit_->height());
    // The combined width of pad offset and edit panel is kept inside the parent; when the parent
    // is narrower, the max with 0 keeps the left edge in view.
    x = std::max(0, std::min(x, parent_->width() - width));
    y = std::max(0, std::min(y, parent_->height() - height));
}

void FloatingToolbar::movePanels(int x, int y) {
    if (!pad_ || !edit_)
        return;
    clampPanels(x, y);
    pad_->move(x, y);
    edit_->move(x + editOffset(), y);
}

// ---- filling the controls ----

void FloatingToolbar::setField(int id, int value) {
    if (auto* field = qobject_cast<QLineEdit*>(control(id)))
        field->setText(QString::number(value));
}

void FloatingToolbar::setToolButtons(int checked) {
    const int ids[3] = {kMoveButton, kRotateButton, kScaleButton};
    for (int i = 0; i < 3; ++i) {
        auto* button = qobject_cast<QToolButton*>(control(ids[i]));
        if (!button)
            continue;
        // On the shadow page rotate and scale are greyed and never shown checked; signals are
        // blocked while the state and icon are set.
        const bool greyed = !layerPage_ && i > 0;
        const bool on = !greyed && checked == kToolMove + i;
        const QSignalBlocker quiet(button);
        button->setChecked(on);
        button->setIcon(art::buttonPicture(i, on, greyed, ratio_));
    }
}

void FloatingToolbar::updateFromTarget() {
    // Every write below runs inside the scope, so the page switches and field updates do not write
    // to the layer or the main window.
    const UpdatingScope scope(updating_);
    Layer* target = getTarget();
    auto* content = dynamic_cast<VelLayer*>(target);
    const std::string name = target ? target->getName() : std::string();
    // Without a target the controls show opacity 100, shadow opacity 100, brightness 0 and
    // saturation 0.
    const int opacity = target ? target->getOpacity() : 100;
    const int shadowOpacity = target ? target->getShadowOpacity() : 100;
    const int brightness = target ? target->getBrightness() : 0;
    const int saturation = target ? target->getSaturation() : 0;
    const bool castShadows = content && content->castShadowsParam();

    if (main_.getManipulationMode() == kManipulateItem)
        showLayerPage();
    else
        showShadowPage();
    if (auto* field = qobject_cast<QLineEdit*>(control(kNameField)))
        field->setText(QString::fromStdString(name));
    // Although updating() stops layer writes, onEditChange still sets each slider to its field's
    // value, which is how the sliders follow the target here.
    setField(kOpacityField, layerPage_ ? opacity : shadowOpacity);
    setField(kBrightnessField, brightness);
    setField(kSaturationField, saturation);
    if (auto* check = qobject_cast<QCheckBox*>(control(kShadowSwitch)))
        check->setChecked(castShadows);
    setToolButtons(main_.getTool());

    const int mode = main_.getMode();
    // In Place and Setup the panels hide but panelsShown_ is left as it was, so a return to Edit
    // reopens them.
    if (mode == kModePlace || mode == kModeSetup) {
        if (pad_)
            pad_->hide();
        if (edit_)
            edit_->hide();
        onPadMouseUp();
        tabVisible_ = true;
    } else if (panelsShown_) {
        // Panels open when the user left the Edit mode come back with it.
        showPanels();
    }
}

void FloatingToolbar::showLayerPage() {
    layerPage_ = true;
    const Layer* target = getTarget();
    setField(kOpacityField, target ? target->getOpacity() : 100);
    setField(kBrightnessField, target ? target->getBrightness() : 0);
    setField(kSaturationField, target ? target->getSaturation() : 0);
    // Brightness and saturation belong to the layer page only.
    for (int id : {kBrightnessField, kSaturationField, kBrightnessSlider, kSaturationSlider})
        if (QWidget* widget = controls_.count(id) ? controls_[id] : nullptr)
            widget->show();
    if (QWidget* check = control(kShadowSwitch))
        check->hide();
    if (edit_)
        edit_->update();
    setToolButtons(main_.getTool());
    if (!updating())
        main_.setManipulationMode(kManipulateItem);
}

void FloatingToolbar::showShadowPage() {
    layerPage_ = false;
    const Layer* target = getTarget();
    setField(kOpacityField, target ? target->getShadowOpacity() : 100);
    for (int id : {kBrightnessField, kSaturationField, kBrightnessSlider, kSaturationSlider})
        if (QWidget* widget = controls_.count(id) ? controls_[id] : nullptr)
            widget->hide();
    if (QWidget* check = control(kShadowSwitch))
        check->show();
    if (edit_)
        edit_->update();
    setToolButtons(main_.getTool());
    if (!updating()) {
        // The shadow only moves, so its page forces the move tool.
        main_.setTool(kToolMove);
        main_.setManipulationMode(kManipulateShadow);
    }
}

// ---- the edit panel ----

void FloatingToolbar::onEditCommand(int id) {
    switch (id) {
    case kMoveButton:
    case kRotateButton:
    case kScaleButton: {
        // On the shadow page rotate and scale are refused: the buttons are reset to the current
        // tool and focus goes to the move button.
        if (!layerPage_ && id != kMoveButton) {
            // The shadow only moves: the button refuses and the move tool stays.
            setToolButtons(main_.getTool());
            if (QWidget* move = control(kMoveButton))
                move->setFocus();
            return;
        }
        const int tool = kToolMove + (id - kMoveButton);
        // Clicking the checked button leaves it checked.
        setToolButtons(tool);
        if (!updating())
            main_.setTool(tool);
        return;
    }
    case kCloseButton:
        hidePanels();
        if (!updating()) {
            main_.setManipulationMode(kManipulateItem);
            main_.repaintView();
        }
        return;
    case kShadowSwitch: {
        auto* check = qobject_cast<QCheckBox*>(control(kShadowSwitch));
        auto* content = dynamic_cast<VelLayer*>(getTarget());
        if (updating() || !check || !content)
            return;
        const bool asked = check->isChecked();
        content->setCastShadowsParam(asked);
        // The control panel is refreshed before the value is read back, and the switch is then
        // corrected if the content kept another setting.
        main_.refreshControlPanel();
        // The switch shows what the content accepted.
        const bool taken = content->castShadowsParam();
        if (taken != asked) {
            const QSignalBlocker quiet(check);
            check->setChecked(taken);
        }
        // Only the shadow's view state is queued for update.
        composition::queueUpdate(content, UpdateKind::ViewState, ViewLevel::ShadowOnly, 1.0);
        return;
    }
    default:
        return;
    }
}

int FloatingToolbar::fieldValue(int id) const {
    auto* field = qobject_cast<QLineEdit*>(control(id));
    // toInt yields 0 for text that is not a number.
    return field ? field->text().toInt() : 0;
}

void FloatingToolbar::onEditChange(int id) {
    if (id == kNameField) {
        auto* field = qobject_cast<QLineEdit*>(control(kNameField));
        Layer* target = getTarget();
        if (updating() || !field || !target)
            return;
        // The name is cut to kMaxNameLength characters before conversion to UTF-8; an empty or
        // unchanged name is ignored.
        const std::string text = field->text().left(kMaxNameLength).toStdString();
        if (text.empty() || text == target->getName())
            return;
        target->setName(text);
        main_.refreshLayerList();
        main_.refreshControlPanel();
        return;
    }
    // Brightness and saturation accept -100..100; opacity overrides the low bound to 0.
    int sliderId = 0, low = -100;
    switch (id) {
    case kOpacityField:
        sliderId = kOpacitySlider;
        low = 0;
        break;
    case kBrightnessField:
        sliderId = kBrightnessSlider;
        break;
    case kSaturationField:
        sliderId = kSaturationSlider;
        break;
    default:
        return;
    }
    auto* field = qobject_cast<QLineEdit*>(control(id));
    auto* slider = qobject_cast<QSlider*>(control(sliderId));
    if (!field || !slider)
        return;
    bool ok = false;
    const int typed = field->text().trimmed().toInt(&ok);
    if (!ok)
        return; // not a number (yet): nothing changes
    // Typing 150 into opacity stores 100 and rewrites the field with its signals blocked; typing
    // -5 gives 0.
    const int value = std::clamp(typed, low, 100);
    if (value != typed) {
        const QSignalBlocker quiet(field);
        field->setText(QString::number(value));
    }
    {
        // The slider follows the field without reporting back to it.
        const QSignalBlocker quiet(slider);
        slider->setValue(value);
    }
    Layer* target = getTarget();
    if (updating() || !target)
        return;
    // The opacity field writes the layer's opacity on the layer page and the shadow's on the
    // shadow page.
    if (id == kOpacityField) {
        if (layerPage_)
            target->setOpacity(value);
        else
            target->setShadowOpacity(value);
    } else if (id == kBrightnessField) {
        target->setBrightness(value);
    } else {
        target->setSaturation(value);
    }
    main_.repaintView();
}

void FloatingToolbar::onSliderScroll(int id) {
    // Any id other than the opacity and brightness sliders is treated as saturation.
    const int field = id == kOpacitySlider      ? kOpacityField
                      : id == kBrightnessSlider ? kBrightnessField
                                                : kSaturationField;
    if (auto* slider = qobject_cast<QSlider*>(control(id)))
        setField(field, slider->value()); // the field's change applies it
}

void FloatingToolbar::onPageMouseDown(QPoint point) {
    const int code = pageMap().code(point.x(), point.y());
    // Page bands: 33..94 picks the layer page, 96..159 the shadow page, and 161..222 clicks the
    // switch, only on the shadow page; click() emits clicked, which runs onEditCommand.
    if (within(code, 33, 94)) {
        showLayerPage();
    } else if (within(code, 96, 159)) {
        showShadowPage();
    } else if (within(code, 161, 222) && !layerPage_) {
        if (auto* check = qobject_cast<QCheckBox*>(control(kShadowSwitch)))
            check->click();
    }
}

// ---- the pad ----

void FloatingToolbar::onPadMouseDown(QPoint point) {
    const HitMap& map = padMap();
    const int code = map.code(point.x(), point.y());
    if (code < 0)
        return;
    // Codes 0..191 are six nudge buttons of 32 codes each; any code with remainder 31 (31, 63, 95,
    // 127, 159, 191) is a gap. The bands are rotation minus and plus, first tilt minus and plus,
    // then the z tilt plus and minus, through tiltZBy for content layers and addTilt2 otherwise.
    if (within(code, 0, 191)) {
        Layer* target = getTarget();
        if (updating() || !target || code % 32 == 31)
            return;
        // With the step slider at 4 each click turns 4 × 0.5 = 2 degrees.
        const double step = (step_ ? step_->value() : 4) * kNudgeDegreesPerStep;
        auto* content = dynamic_cast<VelLayer*>(target);
        if (code <= 30)
            target->addRotation(-step);
        else if (code <= 62)
            target->addRotation(step);
        else if (code <= 94)
            target->addTilt1(-step);
        else if (code <= 126)
            target->addTilt1(step);
        else if (code <= 159)
            content ? content->tiltZBy(step, true) : target->addTilt2(step);
        else
            content ? content->tiltZBy(-step, true) : target->addTilt2(-step);
        composition::queueUpdate(target, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
        return;
    }
    if (within(code, 192, 223)) {
        // Codes 192..223 slide the pad. With the pad at left 300, width 200 and a 40 strip,
        // extending moves it to 300 - 200 + 40 = 140 and collapsing back to 300; movePanels then
        // clamps the result.
        padExtended_ = !padExtended_;
        const QRect r = pad_->geometry();
        int left = padExtended_ ? r.left() - r.width() + art::kPadStripWidth
                                : r.left() + r.width() - art::kPadStripWidth;
        if (left < 0)
            left = 0;
        movePanels(left, r.top());
        if (smallArrow_)
            smallArrow_->setVisible(padExtended_);
        return;
    }
    // Any other pixel whose green channel is below 128 starts a drag; the grab point is kept in
    // pad coordinates and the mouse grab keeps moves coming outside the pad.
    if (map.green(point.x(), point.y()) < 128) {
        dragging_ = true;
        grab_ = point;
        pad_->grabMouse();
        pad_->setFocus();
    }
}

void FloatingToolbar::onPadDoubleClick(QPoint point) {
    if (updating())
        return;
    const HitMap& map = padMap();
    // A double click on codes 224..255 with green below 128 picks the flash tool and gives the
    // focus back to the main window.
    if (within(map.code(point.x(), point.y()), 224, 255) && map.green(point.x(), point.y()) < 128) {
        main_.setTool(kToolFlash);
        if (parent_)
            parent_->setFocus();
    }
}

void FloatingToolbar::onPadMouseMove(QPoint point) {
    if (!dragging_ || !pad_)
        return;
    const QPoint d = point - grab_;
    // Moving the pad by the cursor's offset from the grab point keeps that point of the pad under
    // the cursor.
    movePanels(pad_->x() + d.x(), pad_->y() + d.y());
}

void FloatingToolbar::onPadMouseUp() {
    // Does nothing when no drag is on, so hidePanels and updateFromTarget may call it at any time.
    if (!dragging_)
        return;
    dragging_ = false;
    if (pad_)
        pad_->releaseMouse();
}
