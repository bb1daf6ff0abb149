/*
 * Implements MainWindowInterface for the toolbar tests. Mode, tool and manipulation mode live in
 * an InteractionState, and the view area is a plain QWidget of 800 × 600. Repaints, control-panel
 * and layer-list refreshes, flash requests and panel placements are counted or recorded in public
 * fields that the tests read. setMode applies per-mode defaults through setTool and
 * setManipulationMode, and each of these calls refreshToolbar, so an attached FloatingToolbar
 * re-reads its target after every change. The test assigns the toolbar pointer after construction;
 * until then, refresh, show and place calls only record.
 */
#pragma once

#include "FloatingToolbar.h"
#include "InteractionState.h"
#include "LayerList.h"
#include "MainWindowInterface.h"

#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// The main window as the toolbar sees it: the interaction state with the
// shell's rules, a composition, a plain widget for the panels, and a record
// of what it was asked to do.
class FakeMainWindow : public MainWindowInterface {
public:
    // This size gives the toolbar tests a fixed geometry: getViewArea reports these 800 × 600
    // pixels, and panel drags and window resizes are checked against the window's rect.
    FakeMainWindow() { window.resize(800, 600); }

    void getViewArea(int& width, int& height) const override {
        width = window.width();
        height = window.height();
    }
    void getLayerListSize(int& width, int& height) const override { width = height = 0; }
    void relayoutView() override {}
    void repaintView() override { ++repaints; }
    void refreshControlPanel() override { ++controlPanelRefreshes; }
    void refreshToolbar() override {
        if (toolbar)
            toolbar->updateFromTarget();
    }
    void refreshLayerList() override { ++layerListRefreshes; }
    LayerList& getLayerList() override { return list; }
    int getMode() const override { return state.mode(); }
    // The second argument is ignored. storeMode runs first, so any getMode call made during the
    // refreshes below already returns the new mode.
    void setMode(int mode, bool) override {
        state.storeMode(mode);
        // Place clears the tool and returns to the item, Edit picks Rotate and keeps the current
        // manipulation mode, and every other mode goes back to the item with Move.
        if (mode == kModePlace) {
            setTool(kToolNone);
            setManipulationMode(kManipulateItem);
        } else if (mode == kModeEdit) {
            setTool(kToolRotate);
        } else {
            setManipulationMode(kManipulateItem);
            setTool(kToolMove);
        }
    }
    int getTool() const override { return state.tool(); }
    void setTool(int code) override {
        // A flash request is only counted: the stored tool and the toolbar are left as they were,
        // which the double-click test relies on when it reads flashes.
        if (code == kToolFlash) {
            ++flashes;
            return;
        }
        state.setTool(code);
        refreshToolbar();
    }
    int getManipulationMode() const override { return state.manipulationMode(); }
    void setManipulationMode(int value) override {
        state.setManipulationMode(value);
        refreshToolbar();
    }
    std::unique_ptr<Layer> newContentLayer() override { return nullptr; }
    QWidget* getWindow() override { return &window; }
    bool isExternalHostMode() const override { return false; }
    std::string getProgramFolder() const override { return "./"; }
    void showToolbar() override {
        if (toolbar)
            toolbar->showPanels();
    }
    void placeToolbar(int x, int y, bool fromView) override {
        // Each call appends {x, y, 1 or 0}, with fromView last, so a test can compare a whole
        // entry with, for example, {142, 150, 1}.
        placed.push_back({x, y, fromView ? 1 : 0});
        if (toolbar)
            toolbar->movePanels(x, y);
    }
    std::string readSetting(const std::string&, const std::string&) const override { return {}; }
    void writeSetting(const std::string&, const std::string&, const std::string*) override {}
    std::string getProjectTitle() const override { return {}; }
    std::string getBackgroundName() const override { return "No Background"; }
    // The toolbar asks the render service through the composition's hook.
    Render& getRender() override { std::abort(); }

    QWidget window;
    LayerList list;
    InteractionState state;
    // Not owned. The fixture sets it after building the toolbar, and it must be null or point to a
    // live toolbar whenever refreshToolbar, showToolbar or placeToolbar runs.
    FloatingToolbar* toolbar = nullptr;
    int repaints = 0;
    int controlPanelRefreshes = 0;
    int layerListRefreshes = 0;
    int flashes = 0;
    std::vector<std::vector<int>> placed;
};
