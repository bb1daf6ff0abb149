#pragma once

#include "Layer.h"
#include "ToolbarArt.h"

#include <QPointer>
#include <QWidget>

#include <map>

class MainWindowInterface;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;

// The editing tools that travel with the selected item. Its tab is a layer
// of the composition (the list draws it last and offers it every click
// first); its two panels, the pad (nudges the three angles, slides, drags
// the panels) and the edit panel (name, tools, opacity, brightness,
// saturation or the shadow's opacity and switch), are child overlay widgets
// of the main window beside the item. What a click on a picture does is read
// from the picture's hit map (ToolbarArt.h).
// The target is the explicit target when there is one (the placement object
// during Setup), else the layer list's selected layer.
// Threads: user-interface thread only. draw and getTopLeft ask the layer
// list for its selection, so they must not run under the list lock.
class FloatingToolbar : public Layer {
public:
    // Control identifiers of the panels, kept as the widgets' object names.
    enum Control {
        kOpacitySlider = 1015,
        kBrightnessSlider = 1016, // also the pad's step slider
        kSaturationSlider = 1017,
        kOpacityField = 1018,
        kBrightnessField = 1019,
        kSaturationField = 1020,
        kMoveButton = 1024,
        kRotateButton = 1025,
        kScaleButton = 1026,
        kNameField = 1028,
        kPagePicture = 1029,
        kShadowSwitch = 1033,
        kCloseButton = 1034,
        kSmallArrow = 1041,
        kPadPicture = 1044,
    };

    // parent: the main window, which the panels live in and keys go to.
    FloatingToolbar(MainWindowInterface& main, QWidget* parent);
    ~FloatingToolbar() override;

    // Layer: the tab.
    int hitTest(int x, int y) const override;
    void draw(QPainter& painter, bool withShadow) override;
    void getTopLeft(int& x, int& y) const override;
    void getDisplaySize(int& w, int& h) const override;
    void getFinalSize(double factor, int& w, int& h) const override;
    // The toolbar takes no part in the final image.
    void renderFinal(RawImage&, double, int, int, bool) override {}
    void renderSeparate(std::unique_ptr<RawImage>& image, int& x, int& y,
                        std::unique_ptr<RawImage>& shadow, int& shadowX, int& shadowY, double, bool,
                        int, int) override;

    virtual void showPanels();
    virtual void hidePanels();
    // Fills the controls from the target and shows or hides the panels for
    // the mode.
    virtual void updateFromTarget();
    // Puts the pad's top-left at (x, y) in the main window's coordinates and
    // the edit panel beside it, both kept inside the window.
    virtual void movePanels(int x, int y);
    // -1 open the panels, 2 move, 3 rotate, 4 scale; 0 off the tab.
    virtual int tabZoneAt(int x, int y) const;
    virtual void setTarget(Layer* layer) { explicitTarget_ = layer; }
    virtual Layer* getTarget() const;
    virtual void showLayerPage();
    virtual void showShadowPage();
    // A button of the edit panel was clicked.
    virtual void onEditCommand(int control);
    // A field of the edit panel changed.
    virtual void onEditChange(int control);
    // A left click on the pad or on the edit panel (panel coordinates).
    virtual void onPadMouseDown(QPoint point);
    virtual void onPageMouseDown(QPoint point);
    virtual void onPadDoubleClick(QPoint point);
    virtual void onPadMouseMove(QPoint point);
    virtual void onPadMouseUp();
    // A slider of the edit panel moved: its field takes the value.
    virtual void onSliderScroll(int control);

    // The tool answer for a tab map code (-1 open the panels).
    static int tabActionOfCode(int code);

    // Pictures and maps are drawn at this ratio (the screen's).
    void setDevicePixelRatio(qreal ratio);
    qreal devicePixelRatio() const { return ratio_; }

    // State and widgets, for the main window and for tests.
    QWidget* padPanel() const { return pad_.data(); }
    QWidget* editPanel() const { return edit_.data(); }
    QWidget* control(int id) const;
    QSlider* stepSlider() const { return step_; }
    bool isPadExtended() const { return padExtended_; }
    bool panelsShown() const { return panelsShown_; }
    bool isTabVisible() const { return tabVisible_; }
    bool isLayerPage() const { return layerPage_; }
    bool isDragging() const { return dragging_; }
    const HitMap& tabMap() const { return tabMap_; }
    const HitMap& padMap();
    const HitMap& pageMap();
    const QImage& tabPicture() const { return tabPicture_; }
    const QImage& padPicture();
    const QImage& pagePicture();

private:
    class PadPanel;
    class EditPanel;
    friend class PadPanel;
    friend class EditPanel;

    void initTab();
    void createPanels();
    void setToolButtons(int checked);
    int fieldValue(int control) const;
    void setField(int control, int value);
    void clampPanels(int& x, int& y) const;
    // The pad's offset from the edit panel's left edge.
    int editOffset() const;
    bool updating() const { return updating_ > 0; }

    MainWindowInterface& main_;
    QPointer<QWidget> parent_;
    QPointer<QWidget> pad_;
    QPointer<QWidget> edit_;
    QSlider* step_ = nullptr;
    QLabel* smallArrow_ = nullptr;
    std::map<int, QWidget*> controls_;
    bool padExtended_ = false;
    bool dragging_ = false;
    QPoint grab_{-500, -500};
    bool layerPage_ = true;
    int updating_ = 0;
    Layer* explicitTarget_ = nullptr;
    bool tabVisible_ = true;
    bool panelsShown_ = false;
    qreal ratio_ = 1.0;
    QImage tabPicture_;
    HitMap tabMap_;
    // Drawn on first use at the ratio they were asked for.
    QImage padPicture_, layerPagePicture_, shadowPagePicture_;
    HitMap padMap_, layerPageMap_, shadowPageMap_;
};
