/*
 * Shows the composition in a grey frame with a drawn backdrop. The frame holds a movable picture
 * widget: its top strip is a caption and the rest is the layer list's view. The picture forwards
 * presses, moves and releases to Preview. A press on the caption grip drags the picture within the
 * frame. A press below it may place a new item or start a setup step, and the following moves
 * become move, scale or rotate steps on the selected layer, with the pointer wrapped at the view's
 * edges. relayout fits the background's full size into the frame and, when the scale changes, has
 * setup recalibrated and all layers drawn again. Painting never waits on the layer list: when it
 * cannot draw now, it shows the last complete view and tries again after 20 ms.
 */
#include "Preview.h"

#include "BackgroundLayer.h"
#include "InteractionState.h"
#include "MainWindowInterface.h"
#include "Render.h"
#include "Setup.h"

#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QLinearGradient>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStatusBar>

#include <algorithm>
#include <cmath>

namespace previewmath {

// Only shrinks, never enlarges: a picture that fits keeps Fit's default factor, and so do
// non-positive sizes or a frame no taller than the caption. Example: a 4000 by 3000 picture in a
// room of 800 by 500 (height already less the caption) gets min(0.2, 0.1667), so the height
// decides.
Fit fitPicture(int fullWidth, int fullHeight, int areaWidth, int areaHeight) {
    Fit fit;
    const int room = areaHeight - kCaptionHeight;
    if (fullWidth <= 0 || fullHeight <= 0 || areaWidth <= 0 || room <= 0)
        return fit;
    if (fullWidth > areaWidth || fullHeight > room) {
        fit.factor = std::min(static_cast<double>(areaWidth) / fullWidth,
                              static_cast<double>(room) / fullHeight);
        fit.scaled = true;
    }
    return fit;
}

// The height given is the whole widget's, caption included, so the view's own height is height -
// kCaptionHeight. Wrapped points land one pixel inside the opposite edge, so the next move does
// not wrap straight back. Example with width 300: x = 300 becomes 1, and x = 0 becomes 299.
Wrap wrapPointer(int x, int y, int width, int height) {
    Wrap wrap{x, y, false};
    if (x >= width) {
        wrap.x = 1;
        wrap.jumped = true;
    } else if (x <= 0) {
        wrap.x = width - 1;
        wrap.jumped = true;
    }
    if (y >= height - kCaptionHeight) {
        wrap.y = 1;
        wrap.jumped = true;
    } else if (y <= 0) {
        wrap.y = height - kCaptionHeight - 1;
        wrap.jumped = true;
    }
    return wrap;
}

// min is applied before max, so a child larger than the frame is pinned at 0. Example: a frame 400
// wide and a child 500 wide give min(x, -100) = -100, then max(0, -100) = 0, so the left edge
// stays visible.
QPoint clampInside(QPoint topLeft, QSize child, QSize frame) {
    const int x = std::max(0, std::min(topLeft.x(), frame.width() - child.width()));
    const int y = std::max(0, std::min(topLeft.y(), frame.height() - child.height()));
    return {x, y};
}

} // namespace previewmath

using namespace previewmath;

namespace {

// The frame's grey with our backdrop centred on it: a soft woven panel,
// drawn at the screen's own resolution.
void drawBackdrop(QPainter& painter, const QRect& area) {
    painter.fillRect(area, QColor(128, 128, 128));
    // The panel is at most 520 by 360 and leaves at least 20 px of grey on each side. A frame
    // narrower or lower than 40 px gets the grey alone.
    const QSize size(std::min(area.width() - 40, 520), std::min(area.height() - 40, 360));
    if (size.width() <= 0 || size.height() <= 0)
        return;
    const QRect panel(area.center() - QPoint(size.width() / 2, size.height() / 2), size);
    // save and restore keep the antialiasing and the clip out of the caller's painter state.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient glow(panel.center(), std::max(size.width(), size.height()) * 0.6);
    glow.setColorAt(0.0, QColor(142, 142, 146));
    glow.setColorAt(1.0, QColor(128, 128, 128));
    QPainterPath shape;
    shape.addRoundedRect(panel, 18, 18);
    painter.fillPath(shape, glow);
    painter.setClipPath(shape);
    painter.setPen(QPen(QColor(255, 255, 255, 16), 1));
    // Starting one panel height left of the panel lets the rising diagonals also cover its
    // lower-left corner. The clip path trims every line to the rounded shape.
    for (int x = panel.left() - panel.height(); x < panel.right(); x += 12)
        painter.drawLine(x, panel.bottom(), x + panel.height(), panel.top());
    painter.setPen(QPen(QColor(0, 0, 0, 14), 1));
    for (int x = panel.left(); x < panel.right() + panel.height(); x += 12)
        painter.drawLine(x, panel.bottom(), x - panel.height(), panel.top());
    painter.restore();
}

} // namespace

// The outer window, which only paints the backdrop. Its object name kFrameClass identifies it.
class Preview::Frame : public QWidget {
public:
    explicit Frame(QWidget* parent) : QWidget(parent) {
        setObjectName(kFrameClass);
        setWindowTitle("Preview");
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        drawBackdrop(painter, rect());
    }
};

// The caption-and-view widget. It forwards left presses, right presses, moves and left releases to
// its Preview. Mouse tracking delivers moves with no button held, which setup's horizon cursor
// needs. WA_OpaquePaintEvent tells Qt that the widget paints all of its own pixels.
class Preview::Picture : public QWidget {
public:
    Picture(QWidget* parent, Preview& view) : QWidget(parent), view_(view) {
        setObjectName(kPictureClass);
        setWindowTitle("Image");
        setFocusPolicy(Qt::ClickFocus);
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        view_.paint(painter);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            view_.mouseDown(event->position().toPoint());
        else if (event->button() == Qt::RightButton)
            view_.rightClick(event->position().toPoint());
        // Presses with other buttons are accepted and do nothing.
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        view_.mouseMove(event->position().toPoint());
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            view_.mouseUp();
        event->accept();
    }

private:
    Preview& view_;
};

Preview::Preview(QWidget* parent, MainWindowInterface& main) : ChildWindow(parent), main_(main) {
    // By default, notices go to a modal information box over the window.
    tell_ = [this](const QString& caption, const QString& text) {
        QMessageBox::information(window(), caption, text);
    };
    // retry_ repaints 20 ms after drawPicture could not get a fresh view.
    retry_.setSingleShot(true);
    retry_.setInterval(20);
    QObject::connect(&retry_, &QTimer::timeout, [this] { update(); });
    // flash_ fires 100 ms after flashSelection and queues a full item-and-shadow redraw of
    // whichever layer is then selected. This ends the silhouette flash.
    flash_.setSingleShot(true);
    flash_.setInterval(100);
    QObject::connect(&flash_, &QTimer::timeout, [this] {
        if (Layer* layer = main_.getLayerList().getSelected())
            main_.getRender().queueUpdate(layer, UpdateKind::ViewState, ViewLevel::ShadowAndItem,
                                          1.0);
    });
    create();
}

Preview::~Preview() {
    retry_.stop();
    flash_.stop();
}

std::unique_ptr<QWidget> Preview::registerClass() {
    // Both widgets start with an empty geometry; layout and relayout give them their sizes. The
    // picture is parented to the frame, and the caller owns the frame.
    auto frame = std::make_unique<Frame>(parentWindow());
    frame->setGeometry(0, 0, 0, 0);
    picture_ = new Picture(frame.get(), *this);
    picture_->setGeometry(0, 0, 0, 0);
    frame->show();
    return frame;
}

void Preview::update() {
    if (QWidget* frame = window())
        frame->update();
    if (picture_)
        picture_->update();
}

void Preview::layout() {
    QWidget* frame = window();
    if (!frame)
        return;
    // The frame sits to the right of the layer list panel, at x equal to the panel's width, and
    // fills the view area. The panel's second size value is ignored.
    int panel = 0, unused = 0, width = 0, height = 0;
    main_.getLayerListSize(panel, unused);
    main_.getViewArea(width, height);
    frame->setGeometry(panel, 0, width, height);
}

void Preview::clientToScreen(int& x, int& y) const {
    if (!picture_)
        return;
    const QPoint global = picture_->mapToGlobal(QPoint(x, y));
    x = global.x();
    // Adds the caption height, so the point given is in view coordinates below the caption.
    y = global.y() + kCaptionHeight;
}

void Preview::relayout() {
    QWidget* frame = window();
    if (!frame || !picture_)
        return;
    LayerList& list = main_.getLayerList();
    BackgroundLayer* background = list.getBackground();
    if (!background) {
        picture_->setGeometry(0, 0, 0, 0);
        lastView_ = QImage();
        update();
        return;
    }
    // An empty display image is rendered once, synchronously. If it is still empty, the frame is
    // only repainted and the layout waits.
    if (background->getDisplayImage().getWidth() <= 0)
        main_.getRender().updateNow(background, UpdateKind::ViewState, ViewLevel::ShadowAndItem,
                                    1.0);
    if (background->getDisplayImage().getWidth() <= 0) {
        update();
        return;
    }
    // Fitted from the full size, so a larger frame shows a reduced
    // photograph larger again; the picture is rebuilt only when the scale
    // changes.
    int fullWidth = 0, fullHeight = 0;
    background->getFullSize(fullWidth, fullHeight);
    const QSize area = frame->contentsRect().size();
    if (area.width() <= 0 || area.height() <= kCaptionHeight) {
        // No room yet (the window is being built): the scale stays as it is.
        picture_->setGeometry(0, 0, 0, 0);
        return;
    }
    const Fit fit = fitPicture(fullWidth, fullHeight, area.width(), area.height());
    // Compared with a tolerance, so an unchanged fit does not trigger a new render of every layer.
    if (std::abs(fit.factor - background->getDisplayFactor()) > 1e-9) {
        background->setDisplayFactor(fit.factor);
        // Items are kept as fractions of the view: they stay where they
        // were and are drawn again at the new scale.
        Setup::instance().recalibrate();
        list.requestRender(ViewLevel::ShadowAndItem);
        if (SetupLayer* placement = Setup::instance().placementLayer())
            main_.getRender().queueUpdate(placement, UpdateKind::ViewState,
                                          ViewLevel::ShadowAndItem, 1.0);
    }
    int w = 0, h = 0;
    background->getDisplaySize(w, h);
    // The background is the view's origin, and items are placed relative to it.
    background->setPosition(0, 0);
    // The widget is the view plus the caption strip, centred in the frame's contents.
    const QSize size(w, h + kCaptionHeight);
    picture_->setGeometry(QRect(
        QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size));
    update();
}

void Preview::flashSelection() {
    // Setup mode gets no flash.
    if (main_.getMode() == kModeSetup)
        return;
    Layer* layer = main_.getLayerList().getSelected();
    if (!layer)
        return;
    // The silhouette goes ahead of other queued work so the flash shows at once. Calling again
    // within 100 ms restarts flash_ and puts the full redraw off.
    main_.getRender().queueUpdateFirst(layer, UpdateKind::ViewState, ViewLevel::Silhouette, 1.0);
    update();
    flash_.start();
}

void Preview::showStatus(const QString& text) {
    // Only a QMainWindow has a status bar. Messages clear after 6 seconds.
    if (auto* window = qobject_cast<QMainWindow*>(main_.getWindow()))
        window->statusBar()->showMessage(text, 6000);
}

// Returns whether a press should start an object drag. A negative answer from hitToolbar ends the
// press here, with no drag.
bool Preview::placeAt() {
    LayerList& list = main_.getLayerList();
    if (list.hitToolbar(last_.x(), last_.y()) < 0)
        return false;
    const int mode = main_.getMode();
    // Placing a new item happens only in place mode with no tool chosen. Every other case starts a
    // drag with the current tool.
    if (mode == kModePlace && main_.getTool() == kToolNone) {
        if (!list.getBackground()) {
            tell_(kInformationCaption, kNoBackgroundText);
            return false;
        }
        std::unique_ptr<Layer> layer = main_.newContentLayer();
        if (!layer) {
            showStatus(kNoItemText);
            return false;
        }
        layer->setView(&list);
        // An item stands on the ground; above the horizon there is none, so
        // nothing is made and the user is told why.
        if (!layer->acceptsPosition(last_.x(), last_.y())) {
            composition::retireLayer(std::move(layer));
            showStatus(kAboveHorizonText);
            return false;
        }
        layer->setPosition(last_.x(), last_.y());
        // The item's own name gets an underscore and the list's next default name appended.
        layer->setName(layer->getName() + "_" + list.nextDefaultName());
        Layer* added = list.addLayer(std::move(layer));
        main_.getRender().queueUpdate(added, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
        // The rotate tool is chosen so that the drag begun by this press turns the new item.
        // mouseUp in place mode returns the tool to none.
        main_.setTool(kToolRotate);
        main_.refreshControlPanel();
        main_.refreshLayerList();
        main_.refreshToolbar();
        return true;
    }
    if (mode == kModeSetup) {
        (void)Setup::instance().setupMouseDown(last_.x(), last_.y(), main_.getTool());
        update();
    }
    return true;
}

void Preview::dragBy(int dx, int dy, Layer* layer) {
    const int mode = main_.getMode();
    // Setup takes every drag step, even a zero one or one with no selected layer.
    if (mode == kModeSetup) {
        Setup::instance().setupDrag(dx, dy, main_.getTool());
        update();
        main_.refreshToolbar();
        return;
    }
    if (!layer || (dx == 0 && dy == 0))
        return;
    LayerList& list = main_.getLayerList();
    Render& render = main_.getRender();
    switch (main_.getTool()) {
    case kToolMove:
        if (main_.getManipulationMode() == kManipulateItem) {
            layer->moveBy(dx, dy);
            list.restack(layer);
            render.queueUpdate(layer, UpdateKind::ViewState, ViewLevel::Moved, 1.0);
        } else {
            // Moving only the shadow queues no render and just repaints.
            layer->moveShadowBy(dx, dy);
            update();
        }
        break;
    case kToolScale:
        // addScale keeps a floor above 0, so the item never vanishes or flips.
        layer->addScale(dy * kScalePerPixel);
        render.queueUpdate(layer, UpdateKind::ViewState, ViewLevel::Scaled, 1.0);
        break;
    case kToolRotate:
        // Each pixel across adds one unit of rotation, and each pixel down adds one unit of the
        // second tilt.
        layer->addRotation(dx);
        layer->addTilt2(dy);
        render.queueUpdate(layer, UpdateKind::ViewState, ViewLevel::Turned, 1.0);
        break;
    default:
        break;
    }
}

// Returns true only if the pointer really reached the point, checked by reading it back. mouseMove
// relies on this to decide where the next delta is measured from.
bool Preview::movePointer(QPoint picturePoint) {
    // Wayland and the offscreen platform do not let a program move the
    // pointer; there the drag goes on from where the pointer really is.
    const QString platform = QGuiApplication::platformName();
    if (!picture_ || platform.startsWith("wayland") || platform == "offscreen" ||
        platform == "minimal")
        return false;
    // The caption height is added back, because picturePoint is in view coordinates.
    const QPoint target = picture_->mapToGlobal(picturePoint + QPoint(0, kCaptionHeight));
    QCursor::setPos(picture_->screen(), target);
    return QCursor::pos(picture_->screen()) == target;
}

void Preview::mouseDown(QPoint point) {
    if (!picture_)
        return;
    // The grab keeps moves and the release coming while the pointer is outside the widget. A press
    // on the grip band drags the whole picture instead of an item.
    if (point.y() < kCaptionGrip) {
        picture_->grabMouse();
        captionDrag_ = true;
        captionAnchor_ = picture_->mapToGlobal(point);
        captionStart_ = picture_->pos();
        return;
    }
    // The mouse is grabbed even when placeAt starts no drag; mouseUp always releases it.
    picture_->grabMouse();
    last_ = QPoint(point.x(), point.y() - kCaptionHeight);
    if (placeAt()) {
        picture_->setFocus(Qt::MouseFocusReason);
        objectDrag_ = true;
    }
}

void Preview::mouseMove(QPoint point) {
    if (!picture_)
        return;
    if (captionDrag_) {
        // The anchor is kept in global terms: the widget moves under the
        // pointer, so its own coordinates would drift.
        const QPoint target = captionStart_ + (picture_->mapToGlobal(point) - captionAnchor_);
        picture_->move(clampInside(target, picture_->size(), window()->contentsRect().size()));
        return;
    }
    const QPoint p(point.x(), point.y() - kCaptionHeight);
    if (objectDrag_) {
        // The delta is taken from the old last_ before any wrap. After a jump, last_ becomes the
        // wrapped point. Example with width 300: last_ at 295 and the pointer at 300 give dx = 5;
        // the pointer goes to 1, and a move to 4 then gives dx = 3.
        const int dx = p.x() - last_.x();
        const int dy = p.y() - last_.y();
        const Wrap wrap = wrapPointer(p.x(), p.y(), picture_->width(), picture_->height());
        if (wrap.jumped && movePointer(QPoint(wrap.x, wrap.y)))
            last_ = QPoint(wrap.x, wrap.y);
        else
            last_ = p;
        dragBy(dx, dy, main_.getLayerList().getSelected());
        return;
    }
    // With no drag in setup mode, the pointer shows a vertical resize cursor over the horizon.
    if (main_.getMode() == kModeSetup)
        picture_->setCursor(Setup::instance().setupCursorOnHorizon(p.x(), p.y()) ? Qt::SizeVerCursor
                                                                                 : Qt::ArrowCursor);
}

void Preview::mouseUp() {
    if (picture_)
        picture_->releaseMouse();
    // A release without a drag changes no mode, tool or cursor.
    const bool wasDragging = captionDrag_ || objectDrag_;
    captionDrag_ = false;
    objectDrag_ = false;
    if (!wasDragging)
        return;
    if (main_.getMode() == kModePlace)
        main_.setTool(kToolNone);
    else if (main_.getMode() == kModeSetup && picture_)
        picture_->setCursor(Setup::instance().setupCursorOnHorizon(last_.x(), last_.y())
                                ? Qt::SizeVerCursor
                                : Qt::ArrowCursor);
}

// In setup mode, a right click only switches to place mode. In place mode, it switches to edit
// mode and then goes on to choose a layer under the point.
void Preview::rightClick(QPoint point) {
    const int mode = main_.getMode();
    if (mode == kModeSetup) {
        main_.setMode(kModePlace, true);
        return;
    }
    if (mode == kModePlace)
        main_.setMode(kModeEdit, true);
    LayerList& list = main_.getLayerList();
    const QPoint p(point.x(), point.y() - kCaptionHeight);
    // menuExec_, when set, decides how the layer menu is shown. Otherwise the menu opens at the
    // click's global position.
    LayerList::MenuExec exec = menuExec_;
    if (!exec) {
        QWidget* picture = picture_.data();
        exec = [picture, point](QMenu& menu, const QPoint&) {
            return menu.exec(picture ? picture->mapToGlobal(point) : point);
        };
    }
    // When nothing is chosen, the list's first entry is selected.
    if (!list.chooseLayerAt(p.x(), p.y(), picture_.data(), exec)) {
        list.selectAt(0);
        main_.refreshLayerList();
    }
    main_.refreshControlPanel();
    update();
    main_.refreshToolbar();
    if (picture_)
        picture_->setFocus(Qt::MouseFocusReason);
}

void Preview::paint(QPainter& painter) {
    if (!picture_)
        return;
    const int width = picture_->width();
    // The caption is drawn first. The view is then drawn translated below it and clipped to the
    // view's own height.
    const int height = std::max(0, picture_->height() - kCaptionHeight);
    drawCaption(painter, width);
    painter.save();
    painter.translate(0, kCaptionHeight);
    painter.setClipRect(0, 0, width, height);
    drawPicture(painter, width, height);
    painter.restore();
}

void Preview::drawCaption(QPainter& painter, int width) {
    painter.fillRect(0, 0, width, kCaptionHeight, picture_->palette().color(QPalette::Button));
    // A 3 px margin at each end keeps the button colour around the gradient.
    QLinearGradient gradient(3, 0, std::max(4, width - 3), 0);
    gradient.setColorAt(0.0, QColor(0, 34, 102));
    gradient.setColorAt(1.0, QColor(116, 152, 192));
    painter.fillRect(3, 0, width - 6, kCaptionHeight, gradient);
    // Our mark at the strip's left, drawn from its vector artwork so it is
    // sharp at any pixel ratio.
    const QIcon mark(":/photoloom/photoloom.svg");
    int markWidth = 0;
    // Text starts after the mark only when the mark was drawn (24 px); otherwise it starts near
    // the left edge.
    if (!mark.isNull()) {
        const QPixmap pixmap = mark.pixmap(QSize(20, 20), picture_->devicePixelRatioF());
        if (!pixmap.isNull()) {
            painter.drawPixmap(QRect(3, 2, 20, 20), pixmap);
            markWidth = 24;
        }
    }
    const QPalette& palette = picture_->palette();
    painter.setPen(palette.color(QPalette::Mid));
    // The three lines at rows 23 to 25 draw a groove along the bottom of the caption.
    painter.drawLine(0, 23, width, 23);
    painter.drawLine(0, 25, width, 25);
    painter.setPen(palette.color(QPalette::Light));
    painter.drawLine(0, 24, width, 24);

    int fullWidth = 0, fullHeight = 0;
    if (BackgroundLayer* background = main_.getLayerList().getBackground())
        background->getFullSize(fullWidth, fullHeight);
    // The left text is the background's name with its full size, or 0 X 0 when there is no
    // background. The right text is the project title, or "Untitled".
    const QString title = QString::fromStdString(main_.getBackgroundName()) +
                          QString(" (%1 X %2)").arg(fullWidth).arg(fullHeight);
    const std::string project = main_.getProjectTitle();
    const QString right = project.empty() ? QString("Untitled") : QString::fromStdString(project);
    painter.setPen(Qt::white);
    painter.setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    const int textHeight = 23 - 4;
    painter.drawText(QRect(markWidth + 4, 4, std::max(0, width - markWidth - 8), textHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.drawText(QRect(0, 4, std::max(0, width - markWidth - 4), textHeight),
                     Qt::AlignRight | Qt::AlignVCenter, right);
}

void Preview::drawPicture(QPainter& painter, int width, int height) {
    if (main_.getMode() == kModeSetup) {
        Setup::instance().paintSetupView(painter, width, height);
        return;
    }
    // The canvas is at least 1 by 1, so a zero-sized view still gets a valid image to paint into.
    QImage canvas(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    QPainter canvasPainter(&canvas);
    if (main_.getLayerList().tryDrawView(canvasPainter, width, height)) {
        canvasPainter.end();
        lastView_ = std::move(canvas);
    } else {
        // A worker holds a picture right now: show the last complete view and
        // look again shortly.
        canvasPainter.end();
        // A retry already pending is not restarted, so repeated paints do not keep pushing it
        // back.
        if (!retry_.isActive())
            retry_.start();
    }
    // Until one view has been drawn, the area stays plain grey.
    if (lastView_.isNull())
        painter.fillRect(0, 0, width, height, QColor(0x80, 0x80, 0x80));
    else
        painter.drawImage(0, 0, lastView_);
}
