/*
 * Shows one final render in its own top-level scroll-area window. registerClass builds a frameless
 * scroll area around a widget that paints the window's picture_, and ties this object's life to
 * that window: once the window is destroyed, deleting the object is queued on the application.
 * setPicture converts the RawImage to a bitmap, resizes the picture widget, sizes and places the
 * window through placementFor, and scrolls back to the top-left corner.
 */
#include "FinalRenderWindow.h"

#include "RawImage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Paints the exposed part of the picture; the scroll area moves it.
class PictureWidget : public QWidget {
public:
    PictureWidget(const QImage& picture, QWidget* parent) : QWidget(parent), picture_(picture) {
        // Marked opaque because paintEvent fills every exposed rectangle itself, so Qt need not
        // clear it first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        const QRect r = event->rect();
        // The background goes down first so any part of the exposed rectangle that lies beyond the
        // picture's edges still gets the window's background colour; drawImage then copies only
        // the picture pixels inside r.
        painter.fillRect(r, ChildWindow::backgroundColor());
        painter.drawImage(r.topLeft(), picture_, r);
    }

private:
    // A reference to the owning window's picture_, so a picture replaced by setPicture is painted
    // without re-creating this widget.
    const QImage& picture_;
};

} // namespace

FinalRenderWindow::FinalRenderWindow(QWidget* parent) : ChildWindow(parent) {
    create();
}

FinalRenderWindow::~FinalRenderWindow() = default;

std::unique_ptr<QWidget> FinalRenderWindow::registerClass() {
    auto area = std::make_unique<QScrollArea>(parentWindow());
    area->setWindowFlag(Qt::Window);
    area->setObjectName(kClassName);
    area->setWindowTitle(kTitle);
    area->setWindowIcon(QIcon(":/photoloom/photoloom.svg"));
    // Closing the window destroys the scroll area, which fires the destroyed hookup below.
    area->setAttribute(Qt::WA_DeleteOnClose);
    area->setFrameShape(QFrame::NoFrame);
    area->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = area->palette();
    palette.setColor(QPalette::Window, backgroundColor());
    area->setPalette(palette);
    area->setBackgroundRole(QPalette::Window);
    area->setWidget(new PictureWidget(picture_, area.get()));
    // The object goes with its window, once the window is fully gone.
    QObject::connect(area.get(), &QObject::destroyed, QCoreApplication::instance(), [this] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this] { delete this; }, Qt::QueuedConnection);
    });
    area_ = area.get();
    return area;
}

void FinalRenderWindow::show() {
    if (QWidget* w = window())
        w->showNormal();
}

FinalRenderWindow::Placement FinalRenderWindow::placementFor(QSize picture, const QRect& workArea) {
    const int left = workArea.left(), top = workArea.top();
    const int right = workArea.left() + workArea.width();
    const int bottom = workArea.top() + workArea.height();
    const int maxW = static_cast<int>((right - left) * 0.75);
    const int maxH = static_cast<int>((bottom - top) * 0.75);
    Placement placement;
    int cw = picture.width(), ch = picture.height();
    // A side equal to its limit also gets clamped and a scroll bar (>=, not >).
    if (cw >= maxW) {
        cw = maxW;
        placement.horizontalBar = true;
    }
    if (ch >= maxH) {
        ch = maxH;
        placement.verticalBar = true;
    }
    // Centred on the work area wherever it starts.
    placement.client = QRect(left + (right - cw - left) / 2, top + (bottom - ch - top) / 2, cw, ch);
    return placement;
}

void FinalRenderWindow::setPicture(const RawImage& picture) {
    QImage copy = picture.createBitmap();
    picture_ = copy.isNull() ? QImage() : std::move(copy);
    QWidget* w = window();
    if (!w || !area_)
        return;
    area_->widget()->resize(picture_.size());
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    // With no screen at all, a 1024×768 area at the origin is used.
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const Placement placement = placementFor(picture_.size(), work);
    QSize size = placement.client.size();
    // Scroll bars are added outside the client size, so the visible part of the picture keeps the
    // size placementFor chose.
    if (placement.verticalBar)
        size.rwidth() += area_->verticalScrollBar()->sizeHint().width();
    if (placement.horizontalBar)
        size.rheight() += area_->horizontalScrollBar()->sizeHint().height();
    w->resize(size);
    w->move(placement.client.topLeft());
    // A new picture always starts scrolled to its top-left corner.
    area_->horizontalScrollBar()->setValue(0);
    area_->verticalScrollBar()->setValue(0);
}
