#pragma once

#include "ChildWindow.h"
#include "LayerList.h"

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QTimer>

#include <functional>

class Layer;
class MainWindowInterface;
class QPainter;

// The arithmetic of the image view, kept apart from the widgets so it tests
// as tables.
namespace previewmath {

inline constexpr int kCaptionHeight = 26;        // the strip above the picture
inline constexpr int kCaptionGrip = 23;          // a press above this row drags the picture window
inline constexpr double kScalePerPixel = -0.001; // scale drag, per pixel of vertical movement

// How a photograph of full size fullWidth × fullHeight is shown in a frame
// whose client area is areaWidth × areaHeight: at its own size when it fits
// below the caption strip, else reduced by factor so that it does.
struct Fit {
    double factor = 1.0;
    bool scaled = false;
};
Fit fitPicture(int fullWidth, int fullHeight, int areaWidth, int areaHeight);

// Where the pointer goes when a drag leaves the picture area (picture
// coordinates; width × height is the picture window's client size, caption
// included): past the right edge to x = 1, past the left to width - 1, past
// the bottom to y = 1, past the top to height - 27.
struct Wrap {
    int x = 0;
    int y = 0;
    bool jumped = false;
};
Wrap wrapPointer(int x, int y, int width, int height);

// The top-left corner that keeps a child of size child wholly inside a frame
// of size frame (the left and top edges win when it cannot fit).
QPoint clampInside(QPoint topLeft, QSize child, QSize frame);

} // namespace previewmath

// The main work area: a frame right of the layer panel holding one picture
// window, which shows the composition at its display scale under a 26-pixel
// caption strip. Clicks place content, drags move, turn and scale items by
// the current tool, right clicks select, and in the Setup mode the same
// input moves the horizon and the placement object. Painting never waits for
// a worker: it shows the last complete picture it could draw.
// Threads: user-interface thread only.
class Preview : public ChildWindow {
public:
    Preview(QWidget* parent, MainWindowInterface& main);
    ~Preview() override;

    // Repaints the picture window.
    void update() override;
    // Moves the frame right of the layer panel, sized to the view area.
    void layout() override;
    // A picture-window point (caption included) in screen coordinates,
    // 26 rows lower.
    void clientToScreen(int& x, int& y) const override;

    // Fits and centres the photograph after a new background, a load, a
    // close or a size change.
    void relayout();
    // The brief highlight of the selected item (key F).
    void flashSelection();
    // Handles a press at the last point; true when an object drag may follow.
    bool placeAt();
    // Applies a mouse movement to layer by the tool (or to the Setup view).
    void dragBy(int dx, int dy, Layer* layer);

    QWidget* frame() const { return window(); }
    QWidget* pictureWindow() const { return picture_.data(); }
    QPoint lastPoint() const { return last_; }

    // Where messages go (tests script them); the default shows a message box.
    using MessageSink = std::function<void(const QString& caption, const QString& text)>;
    void setMessageSink(MessageSink sink) { tell_ = std::move(sink); }
    // How the layer popup is run (tests pick an entry).
    void setMenuExec(LayerList::MenuExec exec) { menuExec_ = std::move(exec); }

    // Input from the picture window, in its own coordinates (caption included).
    void mouseDown(QPoint point);
    void mouseMove(QPoint point);
    void mouseUp();
    void rightClick(QPoint point);
    void paint(QPainter& painter);

    static constexpr const char* kFrameClass = "PREVIEW";
    static constexpr const char* kPictureClass = "IMAGE";
    static constexpr const char* kNoBackgroundText =
        "You must open a background image before placing content.";
    static constexpr const char* kInformationCaption = "Quorvane Photoloom Information";
    static constexpr const char* kAboveHorizonText =
        "Items stand on the ground: click below the horizon line to place one.";
    static constexpr const char* kNoItemText = "Choose an item on the Place page first.";

protected:
    std::unique_ptr<QWidget> registerClass() override;

private:
    class Frame;
    class Picture;
    void drawCaption(QPainter& painter, int width);
    void drawPicture(QPainter& painter, int width, int height);
    void showStatus(const QString& text);
    // Moves the pointer to a picture point; false where the platform cannot.
    bool movePointer(QPoint picturePoint);

    MainWindowInterface& main_;
    QPointer<QWidget> picture_;
    QPoint last_;          // the last mouse position in picture coordinates
    QPoint captionAnchor_; // global position where the caption drag began
    QPoint captionStart_;  // the picture window's position then
    bool captionDrag_ = false;
    bool objectDrag_ = false;
    QImage lastView_; // the last complete picture of the composition
    QTimer retry_;    // repaints when a worker held a picture
    QTimer flash_;    // ends the highlight
    MessageSink tell_;
    LayerList::MenuExec menuExec_;
};
