/*
 * Builds the Setup tab's panel (horizon colour, placement object button, Cast Shadows box, a
 * circular light pad and Reset Setup) and keeps it in step with Setup::instance(). Controls write
 * straight into the setup and then ask the main window to repaint. refresh copies the setup back
 * into the controls with updating_ set, so the change signals it causes are ignored. The pad maps
 * points inside its inscribed ellipse to a light direction in [-1, 1] on each axis, with y
 * pointing up. File choice and error boxes go through the replaceable chooseFile_ and showError_
 * callables.
 */
#include "SetupWindow.h"

#include "MainWindowInterface.h"
#include "Setup.h"
#include "SetupLayer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>

#include <cmath>
#include <utility>

namespace lightpad {

bool lightFromPad(QPoint point, const QRect& pad, double& x, double& y) {
    const double left = pad.left(), top = pad.top();
    const double right = left + pad.width(), bottom = top + pad.height();
    // An empty or inverted pad rectangle accepts nothing.
    if (right <= left || bottom <= top)
        return false;
    const double rx = (right - left) / 2, ry = (bottom - top) / 2;
    const double ex = (point.x() - (left + rx)) / rx, ey = (point.y() - (top + ry)) / ry;
    // Elliptical hit test: in a 100×100 pad at the origin, the corner (0, 0) gives 1 + 1 = 2 > 1
    // and is refused.
    if (ex * ex + ey * ey > 1.0)
        return false;
    // Example: (50, 50) gives (0, 0), (100, 50) gives (1, 0), and (50, 10) gives (0, 0.8).
    x = 2.0 * (point.x() - left) / (right - left) - 1.0;
    y = -(2.0 * (point.y() - top) / (bottom - top) - 1.0);
    return true;
}

QPoint padFromLight(double x, double y, const QRect& pad) {
    const double left = pad.left(), top = pad.top();
    const double right = left + pad.width(), bottom = top + pad.height();
    // Inverse of lightFromPad without clamping, truncated toward zero: (0, 0.8) on the 100×100 pad
    // gives (50, 10).
    return {static_cast<int>((x + 1) * 0.5 * (right - left) + left),
            static_cast<int>((1 - y) * 0.5 * (bottom - top) + top)};
}

} // namespace lightpad

namespace {

// Dialog units of the page's template to pixels.
QRect du(int x, int y, int w, int h) {
    // Horizontal units scale by 1.5 and vertical units by 1.625, truncated.
    return {int(x * 1.5), int(y * 1.625), int(w * 1.5), int(h * 1.625)};
}

} // namespace

// The light pad: our own artwork (a lit dome seen from above) drawn at the
// screen's resolution, with the marker at the light direction.
class SetupWindow::Pad : public QWidget {
public:
    Pad(QWidget* parent, SetupWindow& owner) : QWidget(parent), owner_(owner) {
        setObjectName("lightPad");
        setFixedSize(kPadSize, kPadSize);
        setCursor(Qt::CrossCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPoint marker = owner_.marker_;
        // The gradient is centred on the marker, so the bright spot follows the light direction.
        QRadialGradient lit(marker, kPadSize * 0.9);
        lit.setColorAt(0.0, QColor(255, 250, 225));
        lit.setColorAt(0.35, QColor(150, 160, 185));
        lit.setColorAt(1.0, QColor(40, 48, 72));
        painter.setPen(QPen(palette().color(QPalette::Dark), 1));
        painter.setBrush(lit);
        painter.drawEllipse(area);
        painter.setPen(QPen(QColor(255, 255, 255, 70), 1, Qt::DashLine));
        painter.drawLine(QPointF(area.center().x(), area.top() + 4),
                         QPointF(area.center().x(), area.bottom() - 4));
        painter.drawLine(QPointF(area.left() + 4, area.center().y()),
                         QPointF(area.right() - 4, area.center().y()));
        painter.setPen(QPen(QColor(60, 40, 0), 1));
        painter.setBrush(QColor(255, 200, 40));
        painter.drawEllipse(QRectF(marker.x() - 4, marker.y() - 4, 9, 9));
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        dragging_ = true;
        // Pressing the left button starts a drag; moves during the drag keep calling padClick,
        // which ignores points outside the ellipse and so leaves the marker where it was.
        owner_.padClick(event->position().toPoint());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (dragging_)
            owner_.padClick(event->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent*) override { dragging_ = false; }

private:
    SetupWindow& owner_;
    bool dragging_ = false;
};

SetupWindow::SetupWindow(QWidget* parent, MainWindowInterface& main)
    : ScrollWindow(parent), main_(main) {
    chooseFile_ = [](QWidget* owner, const QString& last) -> std::optional<QString> {
        const QString path =
            QFileDialog::getOpenFileName(owner, QString(), last, "VEL Files (*.vel)");
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    showError_ = [this](const QString& caption, const QString& text) {
        QMessageBox::critical(window(), caption, text);
    };
    create();
    QWidget* page = this->page();
    // Without a page, no controls are built and no signals are connected.
    if (!page)
        return;
    auto* scaling = new QGroupBox("Auto-Scaling", page);
    scaling->setGeometry(du(2, 2, 104, 64));
    auto* colourLabel = new QLabel("&Horizon Line Color", page);
    colourLabel->setWordWrap(true);
    colourLabel->setGeometry(du(7, 13, 37, 16));
    colour_ = new QComboBox(page);
    colour_->setObjectName("1002");
    colour_->addItems({"Black", "Blue", "Green", "Red", "White", "Yellow"});
    colour_->setGeometry(du(47, 15, 55, 13));
    colourLabel->setBuddy(colour_);
    auto* objectLabel = new QLabel("&Placement Object", page);
    objectLabel->setGeometry(du(7, 34, 88, 8));
    object_ = new QPushButton(page);
    object_->setObjectName("1003");
    object_->setGeometry(du(13, 45, 83, 14));
    objectLabel->setBuddy(object_);

    auto* shadowsGroup = new QGroupBox("Shadows", page);
    shadowsGroup->setGeometry(du(2, 70, 105, 112));
    shadows_ = new QCheckBox("&Cast Shadows", page);
    shadows_->setObjectName("1012");
    shadows_->setGeometry(du(7, 81, 95, 10));
    const QRect place = du(7, 93, 95, 83);
    pad_ = new Pad(page, *this);
    pad_->move(place.center() - QPoint(kPadSize / 2, kPadSize / 2));
    marker_ = QPoint(kPadSize / 2, kPadSize / 2);

    reset_ = new QPushButton("Reset Setup", page);
    reset_->setObjectName("1043");
    reset_->setGeometry(du(13, 186, 83, 14));
    setContentHeight(du(0, 0, 109, 205).height());

    // The placement content's name, from a layer made for the purpose.
    {
        // A throwaway layer is made only to read the content's name; it is handed to
        // composition::retireLayer instead of being destroyed here.
        auto probe = std::make_unique<SetupLayer>(Setup::instance().placementContentPath());
        object_->setText(QString::fromStdString(std::as_const(*probe).getName()));
        composition::retireLayer(std::move(probe));
    }
    // Clamped to the six combo items, 0 to 5.
    colour_->setCurrentIndex(std::clamp(Setup::instance().horizonColor(), 0, 5));
    shadows_->setChecked(Setup::instance().castShadows());

    // Passing page as the context object ends these connections when the page is destroyed.
    QObject::connect(colour_, &QComboBox::currentIndexChanged, page, [this](int index) {
        if (updating_)
            return;
        Setup::instance().setHorizonColor(index);
        main_.repaintView();
    });
    QObject::connect(object_, &QPushButton::clicked, page, [this] { choosePlacementObject(); });
    QObject::connect(shadows_, &QCheckBox::toggled, page, [this](bool on) {
        if (updating_)
            return;
        Setup::instance().setCastShadows(on);
        main_.repaintView();
    });
    QObject::connect(reset_, &QPushButton::clicked, page, [this] {
        // No updating_ check is needed here; refresh then pushes the reset values into the
        // controls under updating_.
        Setup::instance().resetSetup();
        refresh();
        main_.repaintView();
    });
}

SetupWindow::~SetupWindow() = default;

void SetupWindow::show() {
    ScrollWindow::show();
    refresh();
}

void SetupWindow::refresh() {
    // A hidden panel is not updated; show calls refresh once the panel is visible.
    if (!isVisible())
        return;
    updating_ = true;
    const Setup& setup = Setup::instance();
    colour_->setCurrentIndex(std::clamp(setup.horizonColor(), 0, 5));
    shadows_->setChecked(setup.castShadows());
    double x = 0, y = 0;
    setup.getLightDirection(x, y);
    marker_ = lightpad::padFromLight(x, y, pad_->rect());
    pad_->update();
    updating_ = false;
}

// Returns false when there is no pad or the point is outside its ellipse. On success the clicked
// point itself becomes the marker, rather than a position recomputed from the light.
bool SetupWindow::padClick(QPoint point) {
    double x = 0, y = 0;
    if (!pad_ || !lightpad::lightFromPad(point, pad_->rect(), x, y))
        return false;
    marker_ = point;
    Setup::instance().setLightDirection(x, y);
    pad_->update();
    main_.repaintView();
    return true;
}

void SetupWindow::choosePlacementObject() {
    // The dialog reopens after each refusal until content is accepted or the user cancels;
    // lastPath_ remembers even a refused choice.
    for (;;) {
        const std::optional<QString> chosen = chooseFile_(window(), lastPath_);
        if (!chosen)
            return;
        lastPath_ = *chosen;
        const std::string path = chosen->toStdString();
        auto probe = std::make_unique<SetupLayer>(path);
        // A scratch layer checks the content kind first. Setup::setPlacementContentPath can still
        // refuse it, and either refusal shows the error.
        const bool accepted = probe->setContent(path);
        const std::string name = std::as_const(*probe).getName();
        composition::retireLayer(std::move(probe));
        if (accepted && Setup::instance().setPlacementContentPath(path)) {
            object_->setText(QString::fromStdString(name));
            main_.repaintView();
            return;
        }
        showError_(kErrorCaption, kWrongContentText);
    }
}
