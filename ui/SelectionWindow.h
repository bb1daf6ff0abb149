#pragma once

#include "ScrollWindow.h"

#include <velapi/VELapi.h>

#include <memory>

class Layer;
class VelLayer;

// The Place page: hosts the content library's item chooser bound to one
// template content layer; every placement copies the template, so each
// click makes an independent item.
// Threads: user-interface thread only.
class SelectionWindow : public ScrollWindow {
public:
    explicit SelectionWindow(QWidget* parent);
    ~SelectionWindow() override;

    // Shows the page; the first time, the chooser builds its window in it.
    void show() override;
    void refresh() override;
    void setSize(int width, int height) override;

    // A new content layer copied from the template; null while no item is
    // chosen (or without the content library).
    std::unique_ptr<Layer> newContentLayer() const;
    VelLayer* templateLayer() const { return template_.get(); }
    // The chooser's widget, null until first shown.
    QWidget* chooserWindow() const;

private:
    std::unique_ptr<VelLayer> template_;
    VELapi::Held<VELapi::InstanceInterface> chooser_;
    bool chooserBuilt_ = false;
};
