#include "SelectionWindow.h"

#include "VelClient.h"
#include "VelLayer.h"

#include <QWidget>

SelectionWindow::SelectionWindow(QWidget* parent) : ScrollWindow(parent) {
    create();
    template_ = std::make_unique<VelLayer>();
    chooser_ = velClient::create<VELapi::InstanceInterface>(VELapi::kInstanceInterface);
    if (chooser_)
        chooser_->bindInstance(template_->instance());
    show();
    hide();
}

SelectionWindow::~SelectionWindow() {
    // The chooser's widget lives in the page; it goes before the template
    // instance it is bound to.
    chooser_.reset();
    template_.reset();
}

QWidget* SelectionWindow::chooserWindow() const {
    return page() ? page()->findChild<QWidget*>("velItemChooser", Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void SelectionWindow::show() {
    if (!chooser_ || !template_->instance())
        return;
    ScrollWindow::show();
    if (!chooserBuilt_ && page())
        chooserBuilt_ =
            chooser_->buildControls(page(), VELapi::InstanceInterface::kControlsChooser);
    setSize(window() ? window()->width() : 0, window() ? window()->height() : 0);
}

void SelectionWindow::refresh() {
    if (QWidget* chooser = chooserWindow())
        chooser->update();
}

void SelectionWindow::setSize(int width, int height) {
    // The chooser scrolls itself: it takes the page's whole visible area.
    setContentHeight(height);
    ScrollWindow::setSize(width, height);
    if (QWidget* chooser = chooserWindow(); chooser && page())
        chooser->setGeometry(0, 0, page()->width(), height);
}

std::unique_ptr<Layer> SelectionWindow::newContentLayer() const {
    if (!template_ || template_->contentType() <= 0)
        return nullptr;
    auto layer = std::make_unique<VelLayer>(*template_);
    // Named afresh from its own content: the template may have been named
    // after an item chosen earlier.
    layer->setName("");
    (void)layer->getName();
    return layer;
}
