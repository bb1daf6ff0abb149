#pragma once

#include "ScrollWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class MainWindowInterface;

// The light pad's arithmetic: the pad is the ellipse inscribed in rect;
// its centre is light (0, 0), its right edge x = 1, its top edge y = 1.
namespace lightpad {
// The light direction under point; false (nothing written) outside the ellipse.
[[nodiscard]] bool lightFromPad(QPoint point, const QRect& pad, double& x, double& y);
// The marker's centre for a light direction (the inverse, truncated).
QPoint padFromLight(double x, double y, const QRect& pad);
} // namespace lightpad

// The Setup page: horizon line colour, the placement object, "Reset Setup",
// the global shadows switch and the pad that sets the light direction. It
// edits only the Setup state.
// Threads: user-interface thread only.
class SetupWindow : public ScrollWindow {
public:
    SetupWindow(QWidget* parent, MainWindowInterface& main);
    ~SetupWindow() override;

    void show() override;
    // Shows the Setup state anew; only while the page is visible.
    void refresh() override;

    // Lets the user choose the placement object; refused content shows the
    // error and offers the dialog again, a cancel changes nothing.
    void choosePlacementObject();
    // A press or drag on the pad at point (pad coordinates); true when the
    // point was on the pad and the light direction changed.
    bool padClick(QPoint point);

    // Replaceable dialogs (tests script them).
    using FileChooser = std::function<std::optional<QString>(QWidget* parent, const QString& last)>;
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    using ErrorSink = std::function<void(const QString& caption, const QString& text)>;
    void setErrorSink(ErrorSink sink) { showError_ = std::move(sink); }

    QComboBox* horizonColorBox() const { return colour_.data(); }
    QPushButton* placementButton() const { return object_.data(); }
    QPushButton* resetButton() const { return reset_.data(); }
    QCheckBox* shadowsBox() const { return shadows_.data(); }
    QWidget* pad() const { return pad_.data(); }
    QPoint markerCentre() const { return marker_; }

    static constexpr const char* kWrongContentText =
        "Invalid VEL type selected.\nThe Setup VEL must be a 2D, 2.5D, 3D, or 3.5D VEL.\n"
        "Other VEL types cannot be used for Setup.";
    static constexpr const char* kErrorCaption = "Photoloom Error";
    static constexpr int kPadSize = 122;

private:
    class Pad;

    MainWindowInterface& main_;
    QPointer<QComboBox> colour_;
    QPointer<QPushButton> object_;
    QPointer<QPushButton> reset_;
    QPointer<QCheckBox> shadows_;
    QPointer<QWidget> pad_;
    QPoint marker_;
    QString lastPath_; // the file dialog offers the last choice again
    FileChooser chooseFile_;
    ErrorSink showError_;
    bool updating_ = false;
};
