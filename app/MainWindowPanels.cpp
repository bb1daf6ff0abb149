// The panels in the main window's work area: the image view and the
// control panel with its Place, Edit and Setup pages.
#include "ControlPanel.h"
#include "MainWindow.h"
#include "Preview.h"

#include <QStatusBar>

void MainWindow::createPanels() {
    // The view tells the user things on the status line; made now so the
    // work area does not shrink under the picture later.
    statusBar()->setSizeGripEnabled(false);
    controlPanel_ = std::make_unique<ControlPanel>(workArea_, *this);
    preview_ = std::make_unique<Preview>(workArea_, *this);
    layoutPanels();
}

void MainWindow::deletePanels() {
    preview_.reset();
    controlPanel_.reset();
}

void MainWindow::layoutPanels() {
    if (controlPanel_)
        controlPanel_->layout();
    if (preview_) {
        preview_->layout();
        preview_->relayout();
    }
}

void MainWindow::selectControlPanelTab(int tab) {
    if (controlPanel_)
        controlPanel_->selectTab(tab);
}

void MainWindow::flashSelected() {
    if (preview_)
        preview_->flashSelection();
}

int MainWindow::controlPanelWidth() const {
    return controlPanel_ ? ControlPanel::kWidth : 0;
}

void MainWindow::repaintView() {
    workArea_->update();
    if (preview_)
        preview_->update();
}

void MainWindow::refreshControlPanel() {
    if (controlPanel_)
        controlPanel_->update();
}

std::unique_ptr<Layer> MainWindow::newContentLayer() {
    return controlPanel_ ? controlPanel_->newContentLayer() : nullptr;
}
