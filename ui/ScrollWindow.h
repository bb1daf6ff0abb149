#pragma once

#include "ChildWindow.h"

#include <QPointer>

class QScrollArea;

// A panel page with a vertical scroll bar that scrolls its contents: the
// base of the control panel's Place, Edit and Setup pages. Subclasses put
// their widgets into page() and say how tall it is with setContentHeight.
// Threads: user-interface thread only.
class ScrollWindow : public ChildWindow {
public:
    explicit ScrollWindow(QWidget* parent) : ChildWindow(parent) {}

    // Resizes the visible area; the contents keep their height and follow
    // the width.
    void setSize(int width, int height) override;
    // The scrolled contents (null before create()).
    QWidget* page() const { return page_.data(); }
    // The height of the contents; the scroll range is what does not fit.
    void setContentHeight(int height);
    int contentHeight() const { return contentHeight_; }
    // Shows the page's state anew; only while visible.
    virtual void refresh() {}
    bool isVisible() const;

    static constexpr const char* kClassName = "SCROLLWINDOW";
    static constexpr const char* kTitle = "Scroll Window";

protected:
    std::unique_ptr<QWidget> registerClass() override;

private:
    void fitPage();

    QPointer<QScrollArea> area_;
    QPointer<QWidget> page_;
    int contentHeight_ = 0;
};
