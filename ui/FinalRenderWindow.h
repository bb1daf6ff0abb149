#pragma once

#include "ChildWindow.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <memory>

class RawImage;
class QScrollArea;

// A top-level window that shows its own copy of one finished final render at
// full size, with scroll bars when it is larger than three quarters of the
// work area. Several can be open; each lives until the user closes it and
// then deletes itself (object and widget).
// Threads: user-interface thread only.
class FinalRenderWindow : public ChildWindow {
public:
    static constexpr const char* kClassName = "FINALRENDER";
    static constexpr const char* kTitle = "Final Render";

    // Makes the window (no parent: it stands beside the main window).
    explicit FinalRenderWindow(QWidget* parent = nullptr);
    ~FinalRenderWindow() override;

    void show() override;
    // Keeps a copy of picture, sizes the window to it and centres it on the
    // work area of the screen.
    void setPicture(const RawImage& picture);
    const QImage& picture() const { return picture_; }

    // The client rectangle for a picture on a work area: each side the
    // picture's when smaller than 0.75 of the work area's, else that limit
    // (and a scroll bar for it); centred on the work area.
    struct Placement {
        QRect client;
        bool horizontalBar = false;
        bool verticalBar = false;
    };
    static Placement placementFor(QSize picture, const QRect& workArea);

protected:
    std::unique_ptr<QWidget> registerClass() override;

private:
    QImage picture_;
    QScrollArea* area_ = nullptr;
};
