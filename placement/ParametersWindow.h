#pragma once

#include "ScrollWindow.h"

#include <velapi/VELapi.h>

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <functional>

class MainWindowInterface;
class VelLayer;

// The Edit page: the content library's parameter panel for the selected
// content layer, and below it "Mirror" and "VEL Mass Edit" (every content
// layer at once, while no render runs).
// Threads: user-interface thread only.
class ParametersWindow : public ScrollWindow {
public:
    ParametersWindow(QWidget* parent, MainWindowInterface& main);
    ~ParametersWindow() override;

    // Builds the panel for the selected layer and shows the page.
    void show() override;
    // Rebuilds when the selection changed or the shown layer got new content.
    void refresh() override;
    void hide() override;
    void setSize(int width, int height) override;

    // The library panel's size (0 × 0 without one).
    void measure(int& width, int& height) const;
    // Places the Mirror and Mass Edit box below the panel; the total height.
    int layOut();
    void setLayer(VelLayer* layer);
    VelLayer* layer() const { return layer_; }
    void massEdit();

    QWidget* panel() const { return panel_.data(); }
    QCheckBox* mirrorBox() const { return mirror_.data(); }
    QPushButton* massEditButton() const { return massEdit_.data(); }

    using WarningSink = std::function<void(const QString& caption, const QString& text)>;
    void setWarningSink(WarningSink sink) { warn_ = std::move(sink); }

    static constexpr const char* kMassEditBusyText =
        "Cannot safely launch the Mass Edit dialog at this time.\nPlease try again when rendering "
        "is complete.";
    static constexpr const char* kWarningCaption = "Quorvane Photoloom Warning";

private:
    void toggleMirror();

    MainWindowInterface& main_;
    VelLayer* layer_ = nullptr; // not owned
    VELapi::Held<VELapi::InstanceInterface> parameters_;
    QPointer<QWidget> panel_;   // the container the library builds into
    QPointer<QWidget> editBox_; // Mirror and Mass Edit
    QPointer<QCheckBox> mirror_;
    QPointer<QPushButton> massEdit_;
    WarningSink warn_;
};
