/*
 * Wraps one QWidget behind a QPointer, so when Qt deletes the widget, for example along with its
 * parent, the pointer turns null and every method here does nothing. create() asks the virtual
 * registerClass() for a widget, fits it to the parent and hands it to setWindow(). setWindow()
 * deletes any widget adopted before, and the destructor deletes the last one.
 */
#include "ChildWindow.h"

#include <QCoreApplication>
#include <QEvent>

ChildWindow::~ChildWindow() {
    // If Qt already deleted the widget, the QPointer is null and nothing is deleted.
    delete window_.data();
}

void ChildWindow::show() {
    if (window_)
        window_->show();
}

void ChildWindow::update() {
    if (window_)
        window_->repaint();
}

void ChildWindow::hide() {
    if (window_)
        window_->hide();
}

void ChildWindow::getPosition(int& x, int& y) const {
    x = y = 0;
    if (!window_)
        return;
    // A top-level widget reports the corner of its frame, decorations included; a child maps its
    // own origin to the screen.
    const QPoint global = window_->isWindow() ? window_->frameGeometry().topLeft()
                                              : window_->mapToGlobal(QPoint(0, 0));
    x = global.x();
    y = global.y();
}

void ChildWindow::setPosition(int x, int y) {
    if (window_)
        window_->move(x, y);
}

void ChildWindow::getSize(int& width, int& height) const {
    width = height = 0;
    if (!window_)
        return;
    const QSize size = window_->frameGeometry().size();
    width = size.width();
    height = size.height();
}

void ChildWindow::setSize(int width, int height) {
    if (window_)
        window_->resize(width, height);
}

void ChildWindow::clientToScreen(int& x, int& y) const {
    if (!window_)
        return;
    const QPoint global = window_->mapToGlobal(QPoint(x, y));
    x = global.x();
    y = global.y();
}

void ChildWindow::sysColorChanged() {
    // Posted, not sent: the widget sees the change on a later pass of the event loop, which takes
    // ownership of the event.
    if (window_)
        QCoreApplication::postEvent(window_.data(), new QEvent(QEvent::PaletteChange));
}

bool ChildWindow::create() {
    std::unique_ptr<QWidget> made = registerClass();
    if (!made)
        return false;
    // Only a widget that really is a child of the stored parent is stretched to fill it; a
    // top-level widget, or one under another parent, keeps its geometry.
    if (QWidget* parent = parent_.data(); parent && made->parentWidget() == parent)
        made->setGeometry(0, 0, parent->width(), parent->height());
    setWindow(std::move(made));
    return true;
}

std::unique_ptr<QWidget> ChildWindow::registerClass() {
    auto widget = std::make_unique<QWidget>(parent_.data());
    widget->setObjectName(kClassName);
    widget->setWindowTitle(kTitle);
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, backgroundColor());
    widget->setPalette(palette);
    return widget;
}

void ChildWindow::setWindow(std::unique_ptr<QWidget> window) {
    // The old widget is deleted first, and then ownership moves from the unique_ptr to the
    // QPointer.
    delete window_.data();
    window_ = window.release();
}
