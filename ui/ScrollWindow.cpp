/*
 * Builds a frameless scroll area around one page widget and keeps that page sized by hand. The
 * page's width follows the visible area, less the scroll bar's width when the contents are taller
 * than the area. Its height is the content height, but never less than the area's. fitPage runs
 * after every resize and every new content height; until registerClass has stored the two pointers
 * it does nothing.
 */
#include "ScrollWindow.h"

#include <QScrollArea>
#include <QScrollBar>

std::unique_ptr<QWidget> ScrollWindow::registerClass() {
    auto area = std::make_unique<QScrollArea>(parentWindow());
    area->setObjectName(kClassName);
    area->setWindowTitle(kTitle);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Not resizable, so the page's size comes only from fitPage and the scroll range is the page
    // height minus the area height.
    area->setWidgetResizable(false);
    area->setBackgroundRole(QPalette::Button);
    auto* page = new QWidget;
    page->setObjectName("page");
    page->setBackgroundRole(QPalette::Button);
    page->setAutoFillBackground(true);
    area->setWidget(page);
    area->hide();
    area_ = area.get();
    page_ = page;
    return area;
}

bool ScrollWindow::isVisible() const {
    return window() && window()->isVisible();
}

void ScrollWindow::setSize(int width, int height) {
    ChildWindow::setSize(width, height);
    fitPage();
}

void ScrollWindow::setContentHeight(int height) {
    contentHeight_ = std::max(0, height);
    fitPage();
}

void ScrollWindow::fitPage() {
    if (!area_ || !page_)
        return;
    // For example, a content height of 500 in an area 200 × 300 gives a page of (200 − bar width)
    // × 500. A content height of 100 gives 200 × 300 with no bar.
    const int scrollBar =
        contentHeight_ > area_->height() ? area_->verticalScrollBar()->sizeHint().width() : 0;
    page_->resize(std::max(0, area_->width() - scrollBar),
                  std::max(contentHeight_, area_->height()));
}
