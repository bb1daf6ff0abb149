/*
 * Builds and drives the Edit page: a fixed box with the Mirror check box and the Mass Edit button,
 * and above it a panel that the content library fills for the selected content layer. show()
 * creates a fresh instance interface and panel, binds the selection through setLayer, asks the
 * library to build its controls, then layOut() puts the fixed box under the panel's measured
 * height. hide() tears the panel and interface down again, and refresh() and massEdit() rebuild
 * with a hide/show pair. The layer pointer, interface and panel are shared state that show, hide
 * and setLayer keep in step.
 */
#include "ParametersWindow.h"

#include "LayerList.h"
#include "MainWindowInterface.h"
#include "Render.h"
#include "VelClient.h"
#include "VelLayer.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Scales a rectangle from layout units to pixels: x and width by 1.5, y and height by 1.625,
// truncating. For example du(5, 5, 97, 27) gives (7, 8, 145, 43).
QRect du(int x, int y, int w, int h) {
    return {int(x * 1.5), int(y * 1.625), int(w * 1.5), int(h * 1.625)};
}

} // namespace

ParametersWindow::ParametersWindow(QWidget* parent, MainWindowInterface& main)
    : ScrollWindow(parent), main_(main) {
    // Warnings go to a message box on the page's window until setWarningSink replaces this.
    warn_ = [this](const QString& caption, const QString& text) {
        QMessageBox::warning(window(), caption, text);
    };
    create();
    QWidget* page = this->page();
    // Without a page there is nowhere to put the controls, so the widget pointers stay null and no
    // connections are made.
    if (!page)
        return;
    editBox_ = new QWidget(page);
    editBox_->setObjectName("221");
    editBox_->resize(du(0, 0, 108, 74).size());
    auto* parameters = new QGroupBox("Parameters", editBox_);
    parameters->setGeometry(du(5, 5, 97, 27));
    mirror_ = new QCheckBox("&Mirror", editBox_);
    mirror_->setObjectName("1036");
    mirror_->setGeometry(du(12, 16, 60, 10));
    auto* mass = new QGroupBox("Mass Edit", editBox_);
    mass->setGeometry(du(5, 36, 97, 32));
    massEdit_ = new QPushButton("VEL Mass &Edit", editBox_);
    massEdit_->setObjectName("1035");
    massEdit_->setGeometry(du(13, 48, 81, 14));
    // The page is the context object, so both connections end when the page is destroyed.
    QObject::connect(mirror_, &QCheckBox::clicked, page, [this] { toggleMirror(); });
    QObject::connect(massEdit_, &QPushButton::clicked, page, [this] { massEdit(); });
    // Starts with no layer, so Mirror is unchecked and disabled until show binds the selection.
    setLayer(nullptr);
}

ParametersWindow::~ParametersWindow() {
    // The library's controls go before the interface that made them.
    delete panel_.data();
    parameters_.reset();
}

void ParametersWindow::show() {
    // The previous interface is released before a new one is made, so each show starts from a
    // fresh library interface; creation may fail and leave parameters_ empty.
    parameters_.reset();
    parameters_ = velClient::create<VELapi::InstanceInterface>(VELapi::kInstanceInterface);
    if (parameters_) {
        parameters_->setUnitLabel(VELapi::kUnitLength, " in", 1.0);
        parameters_->setUnitLabel(VELapi::kUnitSpeed, " mph", 1.0);
    }
    // Any earlier panel is deleted first, because the library builds into a new empty container
    // each time.
    delete panel_.data();
    panel_ = page() ? new QWidget(page()) : nullptr;
    if (panel_)
        panel_->setObjectName("222");
    // setLayer binds the layer to the interface created above, so it must come after that
    // creation. A selected layer that is not a VelLayer counts as none.
    setLayer(dynamic_cast<VelLayer*>(main_.getLayerList().getSelected()));
    // The panel is shown only when the layer, panel and interface all exist and the library built
    // its controls. Otherwise the panel is hidden and the page shows just the fixed box.
    if (layer_ && panel_ && parameters_ &&
        parameters_->buildControls(panel_, VELapi::InstanceInterface::kControlsPanel)) {
        int w = 0, h = 0;
        measure(w, h);
        panel_->setGeometry(0, 0, page()->width(), h);
        panel_->show();
    } else if (panel_) {
        panel_->hide();
    }
    setContentHeight(layOut());
    ScrollWindow::show();
}

void ParametersWindow::refresh() {
    // A hidden page is rebuilt on its next show anyway.
    if (!isVisible())
        return;
    VelLayer* current = dynamic_cast<VelLayer*>(main_.getLayerList().getSelected());
    // Same layer: rebuild only when it reports a new identity, and clear that flag so the next
    // refresh does not rebuild again. A different layer, including a switch to or from none,
    // always rebuilds.
    if (current == layer_) {
        if (!current || !current->identityChanged())
            return;
        current->setIdentityChanged(false);
    }
    hide();
    show();
}

void ParametersWindow::hide() {
    // The panel is deleted before the interface is released, the same order as in the destructor.
    ScrollWindow::hide();
    delete panel_.data();
    panel_ = nullptr;
    parameters_.reset();
    setLayer(nullptr);
}

void ParametersWindow::setSize(int width, int height) {
    ScrollWindow::setSize(width, height);
    // Only the width follows the page; the panel keeps its height.
    if (panel_ && page())
        panel_->resize(page()->width(), panel_->height());
    setContentHeight(layOut());
}

void ParametersWindow::measure(int& width, int& height) const {
    width = height = 0;
    if (!panel_)
        return;
    // The panel's size is the first direct child's, taking the larger of its size hint and its
    // current size in each dimension. A panel with no children measures 0 × 0.
    const QList<QWidget*> children = panel_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    if (children.isEmpty())
        return;
    const QSize size = children.front()->sizeHint().expandedTo(children.front()->size());
    width = size.width();
    height = size.height();
}

int ParametersWindow::layOut() {
    int w = 0, h = 0;
    measure(w, h);
    // The box sits 2 pixels below a non-empty panel, or at the top without one. A 100-pixel panel
    // puts it at 102, and with a 120-pixel box the result is 224.
    const int top = h > 0 ? h + 2 : 0;
    if (editBox_ && page()) {
        editBox_->setGeometry(0, top, page()->width(), editBox_->height());
        editBox_->show();
    }
    return top + (editBox_ ? editBox_->height() : 0) + 2;
}

void ParametersWindow::setLayer(VelLayer* layer) {
    layer_ = layer;
    if (!mirror_)
        return;
    if (!layer) {
        mirror_->setChecked(false);
        mirror_->setEnabled(false);
        return;
    }
    // The layer's instance is bound to the library interface only when an interface exists.
    if (parameters_)
        parameters_->bindInstance(layer->instance());
    mirror_->setEnabled(layer->canMirror());
    mirror_->setChecked(layer->isMirrored());
}

void ParametersWindow::toggleMirror() {
    Layer* layer = main_.getLayerList().getSelected();
    // The click counts only for the layer the page shows, and only if that layer can mirror.
    // Otherwise setLayer resets the box from layer_, undoing the toggle the click made.
    if (!layer || layer != layer_ || !layer->canMirror()) {
        setLayer(layer_);
        return;
    }
    layer->toggleMirror();
    // Shadow and item are queued for rerender, and the box is then set from the layer's own state.
    main_.getRender().queueUpdate(layer, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
    mirror_->setChecked(layer->isMirrored());
    main_.repaintView();
}

void ParametersWindow::massEdit() {
    Render& render = main_.getRender();
    // A render under way holds the work lock for as long as it takes; the
    // user is told at once instead of waiting on it.
    if (!render.isIdle() || !render.lockWork(false)) {
        warn_(kWarningCaption, kMassEditBusyText);
        return;
    }
    VELapi::Held<VELapi::MassEditInterface> editor =
        velClient::create<VELapi::MassEditInterface>(VELapi::kMassEditInterface);
    if (editor) {
        // The session is marked on the list only while the dialog runs and is cleared as soon as
        // it returns.
        VelMassEditSession session(*editor);
        LayerList& list = main_.getLayerList();
        list.markForMassEdit(&session);
        editor->run(main_.getWindow(), 0);
        list.markForMassEdit(nullptr);
    }
    (void)render.lockWork(true);
    // The values shown on this page may have changed with the others.
    if (isVisible()) {
        hide();
        show();
    }
    // Mass Edit can change any content layer, so the other views are refreshed as well.
    main_.refreshControlPanel();
    main_.repaintView();
    main_.refreshToolbar();
    main_.refreshLayerList();
}
