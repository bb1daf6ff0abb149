#pragma once

#include "ChildWindow.h"

#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QTabBar>

#include <memory>

class Layer;
class MainWindowInterface;
class ParametersWindow;
class SelectionWindow;
class SetupWindow;

// The column at the right edge of the main window: a name field for the
// selected layer, three tabs tied to the modes (Place, Edit, Setup) with
// their pages, and our logo tinted to the button colour below them.
// Threads: user-interface thread only.
class ControlPanel : public ChildWindow {
public:
    ControlPanel(QWidget* parent, MainWindowInterface& main);
    ~ControlPanel() override;

    // Refreshes the pages and the name field.
    void update() override;
    // The column at the parent's right edge, full height.
    void layout() override;
    void sysColorChanged() override;

    // A new content layer of the item chosen on the Place page, or null.
    std::unique_ptr<Layer> newContentLayer();
    // Selects the tab and shows its page, unless it is already selected.
    void selectTab(int index);
    // Shows page index (0 Place, 1 Edit, 2 Setup) and switches the main
    // window to its mode.
    void showPage(int index);
    int currentTab() const;
    // The area the pages take, in the tab control's coordinates.
    void pageArea(int& x, int& y, int& width, int& height) const;
    // The name field's size while visible, else 0 × 0.
    void nameFieldSize(int& width, int& height) const;

    QLineEdit* nameField() const { return name_.data(); }
    QTabBar* tabBar() const { return tabs_.data(); }
    SelectionWindow* placePage() const { return place_.get(); }
    ParametersWindow* editPage() const { return edit_.get(); }
    SetupWindow* setupPage() const { return setup_.get(); }

    // The panel's width (the control panel's page template, 133 dialog units).
    static constexpr int kWidth = 200;
    // The lowest rows of the panel are the logo's.
    static constexpr int kLogoArea = 292;
    static constexpr int kLogoCentreAboveBottom = 140;
    static constexpr const char* kClassName = "ControlPanel";

    // Our grey-level logo at the given pixel ratio: 0 is background, larger
    // values are drawn.
    static QImage logoArtwork(qreal pixelRatio);
    // Each pixel of grey (value p, a = p / 255) becomes
    // face × (1 - a) + 128 × a per channel, truncated.
    static QImage tintLogo(const QImage& grey, QColor face);

protected:
    std::unique_ptr<QWidget> registerClass() override;

private:
    class Panel;
    class KeyForwarder;
    void nameEdited(const QString& text);
    void layoutInside();
    void rebuildLogo();

    MainWindowInterface& main_;
    QPointer<QWidget> nameDialog_;
    QPointer<QLineEdit> name_;
    QPointer<QWidget> tabControl_;
    QPointer<QTabBar> tabs_;
    std::unique_ptr<SelectionWindow> place_;
    std::unique_ptr<ParametersWindow> edit_;
    std::unique_ptr<SetupWindow> setup_;
    std::unique_ptr<KeyForwarder> keys_;
    QImage logo_;
    bool updating_ = false;
};
