/*
 * Runs the panel docked on the right of the main window: a name field for the selected layer at
 * the top, a tab bar that switches between three scroll pages, and a tinted logo in the space
 * below. The tabs set both which page shows and the main window's mode, through showPage. update
 * pulls the selected layer's name and the pages' state in, and nameEdited pushes edits back; the
 * updating_ flag keeps the two from feeding each other. An application-wide event filter hands key
 * presses to the main window, and the logo is rebuilt whenever the palette changes.
 */
#include "ControlPanel.h"

#include "InteractionState.h"
#include "LayerList.h"
#include "MainWindowInterface.h"
#include "ParametersWindow.h"
#include "SelectionWindow.h"
#include "SetupWindow.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextEdit>

namespace {

// Logical size of the logo, in device-independent pixels.
constexpr int kLogoWidth = 180;
constexpr int kLogoHeight = 150;

bool isTextField(const QObject* object) {
    // Editable combo boxes count as text fields as well; keys in plain ones are passed on.
    if (qobject_cast<const QLineEdit*>(object) || qobject_cast<const QAbstractSpinBox*>(object) ||
        qobject_cast<const QTextEdit*>(object) || qobject_cast<const QPlainTextEdit*>(object))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(object);
    return combo && combo->isEditable();
}

} // namespace

// Keys pressed anywhere in the panel go on to the main window, except in
// text fields (where they are typing) and Tab (which moves the focus).
class ControlPanel::KeyForwarder : public QObject {
public:
    // Installed on the application, so it sees the events of every object, not only the panel's.
    KeyForwarder(ControlPanel& panel) : panel_(panel) { qApp->installEventFilter(this); }
    ~KeyForwarder() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* panel = panel_.window();
        QWidget* main = panel_.main_.getWindow();
        // Takes only keys aimed at widgets inside the panel, and none typed into text fields.
        if (!widget || !panel || !main || widget == main || !panel->isAncestorOf(widget) ||
            isTextField(widget))
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            return false;
        // Sent synchronously to the main window, then swallowed so the focused widget does not act
        // on the key as well.
        QCoreApplication::sendEvent(main, event);
        return true;
    }

private:
    ControlPanel& panel_;
};

class ControlPanel::Panel : public QWidget {
public:
    Panel(QWidget* parent, ControlPanel& owner) : QWidget(parent), owner_(owner) {
        setObjectName(kClassName);
        setWindowTitle("Control Panel");
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Button);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (owner_.logo_.isNull())
            return;
        QPainter painter(this);
        const QSizeF size = owner_.logo_.deviceIndependentSize();
        // Centred horizontally, with its middle kLogoCentreAboveBottom pixels above the bottom
        // edge; deviceIndependentSize divides out the pixel ratio, so a ratio-2 image still counts
        // as 180 by 150.
        const int x = width() / 2 - int(size.width()) / 2;
        const int y = height() - int(size.height()) / 2 - kLogoCentreAboveBottom;
        painter.drawImage(QPointF(x, y), owner_.logo_);
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange) {
            // A palette change alters the Button colour the logo is tinted with.
            owner_.rebuildLogo();
            update();
        }
    }
    // Keeps the children fitted whenever the panel's size changes, whoever resized it.
    void resizeEvent(QResizeEvent*) override { owner_.layoutInside(); }

private:
    ControlPanel& owner_;
};

ControlPanel::ControlPanel(QWidget* parent, MainWindowInterface& main)
    : ChildWindow(parent), main_(main) {
    // Runs while the object is still a ControlPanel, so the virtual call reaches
    // ControlPanel::registerClass and makes a Panel. Without a widget, construction stops here and
    // every child pointer stays null.
    create();
    QWidget* panel = window();
    if (!panel)
        return;
    // Created with plain new and given Qt parents, so the panel widget owns these children and
    // deletes them.
    tabControl_ = new QWidget(panel);
    tabControl_->setObjectName("tabControl");
    tabs_ = new QTabBar(tabControl_);
    tabs_->setObjectName("tabs");
    QFont bold = tabs_->font();
    bold.setBold(true);
    tabs_->setFont(bold);
    tabs_->setExpanding(true);
    tabs_->setDrawBase(true);
    tabs_->addTab("Place");
    tabs_->addTab("Edit");
    tabs_->addTab("Setup");
    place_ = std::make_unique<SelectionWindow>(tabControl_);
    edit_ = std::make_unique<ParametersWindow>(tabControl_, main_);
    setup_ = std::make_unique<SetupWindow>(tabControl_, main_);
    // Connected after the tabs are added, so adding them runs no showPage.
    QObject::connect(tabs_, &QTabBar::currentChanged, panel,
                     [this](int index) { showPage(index); });

    nameDialog_ = new QWidget(panel);
    nameDialog_->setObjectName("nameDialog");
    name_ = new QLineEdit(nameDialog_);
    name_->setObjectName("nameField");
    name_->setMaxLength(1023);
    // Only update enables this, and only when a layer is selected.
    name_->setEnabled(false);
    QObject::connect(name_, &QLineEdit::textChanged, panel,
                     [this](const QString& text) { nameEdited(text); });

    keys_ = std::make_unique<KeyForwarder>(*this);
    rebuildLogo();
    panel->show();
    layout();
    // The Place page is the one of the starting mode.
    tabs_->blockSignals(true);
    tabs_->setCurrentIndex(kTabPlace);
    tabs_->blockSignals(false);
    place_->show();
}

ControlPanel::~ControlPanel() {
    // Fixes the order: the key filter goes first, then the pages, all before ChildWindow's
    // destructor deletes the panel widget they sit in.
    keys_.reset();
    setup_.reset();
    edit_.reset();
    place_.reset();
}

std::unique_ptr<QWidget> ControlPanel::registerClass() {
    auto panel = std::make_unique<Panel>(parentWindow(), *this);
    // Zero size until layout() places it against the parent.
    panel->setGeometry(0, 0, 0, 0);
    return panel;
}

void ControlPanel::update() {
    // Raised while the name field is set from the layer, so the textChanged it emits is ignored by
    // nameEdited.
    updating_ = true;
    if (place_)
        place_->refresh();
    if (edit_)
        edit_->refresh();
    if (setup_)
        setup_->refresh();
    if (name_) {
        Layer* selected = main_.getLayerList().getSelected();
        if (selected) {
            const QString name = QString::fromStdString(selected->getName());
            // Set only when the text differs, so typing in the field keeps its cursor and emits
            // nothing.
            if (name_->text() != name)
                name_->setText(name);
            name_->setEnabled(true);
        } else {
            name_->clear();
            name_->setEnabled(false);
        }
    }
    ChildWindow::update();
    updating_ = false;
}

void ControlPanel::nameEdited(const QString& text) {
    // An empty field never renames the layer; the old name stays until something else is typed.
    if (updating_ || text.isEmpty())
        return;
    Layer* selected = main_.getLayerList().getSelected();
    if (!selected || QString::fromStdString(selected->getName()) == text)
        return;
    selected->setName(text.toStdString());
    // The toolbar and the layer list show the name, so both are refreshed after a rename.
    main_.refreshToolbar();
    main_.refreshLayerList();
}

void ControlPanel::layout() {
    QWidget* panel = window();
    QWidget* parent = parentWindow();
    if (!panel || !parent)
        return;
    // Full parent height at the right edge: with a parent 1200 wide and a kWidth of 250, it would
    // span x 950 to 1200.
    panel->setGeometry(parent->width() - kWidth, 0, kWidth, parent->height());
    layoutInside();
}

void ControlPanel::layoutInside() {
    QWidget* panel = window();
    if (!panel || !nameDialog_ || !tabControl_)
        return;
    const int width = panel->width();
    const int height = panel->height();
    // A 2-pixel inset at the top and left and 5 at the right, with the line edit's preferred
    // height plus 4.
    nameDialog_->setGeometry(2, 2, width - 7, name_->sizeHint().height() + 4);
    name_->setGeometry(0, 2, width - 7, name_->sizeHint().height());
    int nw = 0, nh = 0;
    nameFieldSize(nw, nh);
    // The tab area starts 4 pixels below the name row and leaves kLogoArea at the bottom for the
    // logo; its height is clamped at 0 when the panel is short.
    tabControl_->setGeometry(2, nh + 4, width - 7, std::max(0, height - kLogoArea - nh - 4));
    tabs_->setGeometry(0, 0, tabControl_->width(), tabs_->sizeHint().height());
    int x = 0, y = 0, w = 0, h = 0;
    pageArea(x, y, w, h);
    // All three pages get the same area, and showPage decides which one is visible.
    for (ScrollWindow* page :
         {static_cast<ScrollWindow*>(place_.get()), static_cast<ScrollWindow*>(edit_.get()),
          static_cast<ScrollWindow*>(setup_.get())}) {
        if (!page)
            continue;
        page->setPosition(x, y);
        page->setSize(w, h);
    }
}

void ControlPanel::pageArea(int& x, int& y, int& width, int& height) const {
    x = y = width = height = 0;
    if (!tabControl_ || !tabs_)
        return;
    x = 2;
    // Below the tab bar, inset 2 pixels on every side: a 243 by 500 tab area with a 24-pixel bar
    // gives x 2, y 26, 239 by 472.
    y = tabs_->height() + x;
    width = std::max(0, tabControl_->width() - 2 * x);
    height = std::max(0, tabControl_->height() - y - x);
}

void ControlPanel::nameFieldSize(int& width, int& height) const {
    width = height = 0;
    // A hidden name row counts as zero, so the tab area moves up to the top.
    if (nameDialog_ && !nameDialog_->isHidden()) {
        width = nameDialog_->width();
        height = nameDialog_->height();
    }
}

void ControlPanel::sysColorChanged() {
    // Rebuilt at once; the posted palette change makes the Panel rebuild it again when it arrives.
    rebuildLogo();
    ChildWindow::sysColorChanged();
    if (place_)
        place_->sysColorChanged();
    if (edit_)
        edit_->sysColorChanged();
    if (setup_)
        setup_->sysColorChanged();
}

std::unique_ptr<Layer> ControlPanel::newContentLayer() {
    // Null when there is no Place page, as when the panel widget could not be made.
    return place_ ? place_->newContentLayer() : nullptr;
}

int ControlPanel::currentTab() const {
    return tabs_ ? tabs_->currentIndex() : -1;
}

void ControlPanel::selectTab(int index) {
    // If the tab is already current, nothing happens, not even a mode change.
    if (!tabs_ || tabs_->currentIndex() == index)
        return;
    // Blocked so showPage runs once, from here, and not again from currentChanged.
    tabs_->blockSignals(true);
    tabs_->setCurrentIndex(index);
    tabs_->blockSignals(false);
    showPage(index);
}

void ControlPanel::showPage(int index) {
    if (place_)
        place_->hide();
    if (edit_)
        edit_->hide();
    if (setup_)
        setup_->hide();
    // An index outside the three tabs leaves every page hidden and the mode unchanged.
    switch (index) {
    case kTabPlace:
        place_->show();
        main_.setMode(kModePlace, true);
        break;
    case kTabEdit:
        edit_->show();
        main_.setMode(kModeEdit, true);
        break;
    case kTabSetup:
        setup_->show();
        main_.setMode(kModeSetup, true);
        break;
    default:
        break;
    }
}

QImage ControlPanel::logoArtwork(qreal pixelRatio) {
    const qreal ratio = pixelRatio > 0 ? pixelRatio : 1.0;
    // A grey mask where 0 is background and 255 is full ink, drawn at the device pixel ratio for
    // sharp edges: ratio 2 gives 360 by 300 pixels, while painting stays in 180 by 150 logical
    // units.
    QImage grey(QSize(kLogoWidth, kLogoHeight) * ratio, QImage::Format_Grayscale8);
    grey.fill(0);
    grey.setDevicePixelRatio(ratio);
    QPainter painter(&grey);
    painter.setRenderHint(QPainter::Antialiasing);
    // A framed photograph with a horizon and a standing figure, woven
    // threads across its frame, and the name below.
    const QRectF photo(40, 12, 100, 76);
    painter.setPen(QPen(QColor(200, 200, 200), 5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(photo, 8, 8);
    painter.setPen(QPen(QColor(120, 120, 120), 1.5));
    // Five short ticks, at sixths of the photo's width, cross its top and bottom edges.
    for (int i = 1; i < 6; ++i) {
        const qreal x = photo.left() + photo.width() * i / 6.0;
        painter.drawLine(QPointF(x, photo.top() - 6), QPointF(x, photo.top() + 4));
        painter.drawLine(QPointF(x, photo.bottom() - 4), QPointF(x, photo.bottom() + 6));
    }
    painter.setPen(QPen(QColor(255, 255, 255), 2));
    // A horizon at y 52 with hills on it, and to the right a small figure made of a head and a
    // body.
    painter.drawLine(QPointF(photo.left() + 6, 52), QPointF(photo.right() - 6, 52));
    QPainterPath hills;
    hills.moveTo(photo.left() + 6, 52);
    hills.quadTo(70, 34, 92, 52);
    hills.quadTo(112, 40, photo.right() - 6, 52);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(150, 150, 150));
    painter.drawPath(hills);
    painter.setBrush(QColor(255, 255, 255));
    painter.drawEllipse(QPointF(108, 64), 4, 4);
    painter.drawRoundedRect(QRectF(104.5, 69, 7, 14), 3, 3);
    painter.setPen(QColor(230, 230, 230));
    QFont font("Sans Serif", 15, QFont::Bold);
    font.setPixelSize(20);
    painter.setFont(font);
    painter.drawText(QRectF(0, 100, kLogoWidth, 30), Qt::AlignCenter, "Photoloom");
    font.setPixelSize(10);
    font.setBold(false);
    painter.setFont(font);
    painter.setPen(QColor(170, 170, 170));
    painter.drawText(QRectF(0, 126, kLogoWidth, 16), Qt::AlignCenter, "Quorvane");
    painter.end();
    return grey;
}

QImage ControlPanel::tintLogo(const QImage& grey, QColor face) {
    // Converted so each pixel is one grey byte, whatever format came in.
    const QImage source = grey.convertToFormat(QImage::Format_Grayscale8);
    QImage out(source.size(), QImage::Format_RGB888);
    out.setDevicePixelRatio(grey.devicePixelRatio());
    const int r = face.red(), g = face.green(), b = face.blue();
    for (int y = 0; y < source.height(); ++y) {
        const uchar* in = source.constScanLine(y);
        uchar* row = out.scanLine(y);
        for (int x = 0; x < source.width(); ++x) {
            // Mixes the face colour towards mid-grey 128 by the mask: 0 keeps the face, 255 gives
            // 128, and on a face of 239 a mask of 128 gives about 183.
            const double a = in[x] / 255.0;
            row[3 * x] = static_cast<uchar>(r * (1 - a) + 128 * a);
            row[3 * x + 1] = static_cast<uchar>(g * (1 - a) + 128 * a);
            row[3 * x + 2] = static_cast<uchar>(b * (1 - a) + 128 * a);
        }
    }
    return out;
}

void ControlPanel::rebuildLogo() {
    QWidget* panel = window();
    const qreal ratio = panel ? panel->devicePixelRatioF() : 1.0;
    // Tinted with the Button colour, the panel's background role, so the logo's background matches
    // the panel; light grey when no widget exists.
    const QColor face = panel ? panel->palette().color(QPalette::Button) : QColor(239, 239, 239);
    logo_ = tintLogo(logoArtwork(ratio), face);
}
