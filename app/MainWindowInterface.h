#pragma once

#include <memory>
#include <string>

class Layer;
class LayerList;
class QWidget;
class Render;

// The main window as the panels, the placement code and the render jobs see
// it: the interaction state, the refreshes of the views and panels, and the
// composition it owns. The main window implements it; panels reach it
// through instance() or are handed it, so they build and test without the
// whole program.
// Threads: user-interface thread, except getWindow, getLayerList, getRender,
// setMode and relayoutView, which the background load also calls from its
// worker. An implementation runs those two on the user-interface thread:
// relayoutView is posted, setMode from a worker waits until it has run, so a
// worker must hold no lock when it calls setMode.
class MainWindowInterface {
public:
    virtual ~MainWindowInterface();

    // The space left for the image view, in pixels.
    virtual void getViewArea(int& width, int& height) const = 0;
    // The layer panel's width, and 0.
    virtual void getLayerListSize(int& width, int& height) const = 0;
    virtual void relayoutView() = 0;
    virtual void repaintView() = 0;
    virtual void refreshControlPanel() = 0;
    virtual void refreshToolbar() = 0;
    virtual void refreshLayerList() = 0;
    virtual LayerList& getLayerList() = 0;

    // Modes, tools and manipulation modes are the constants of InteractionState.h.
    virtual int getMode() const = 0;
    virtual void setMode(int mode, bool selectTab) = 0;
    virtual int getTool() const = 0;
    virtual void setTool(int code) = 0;
    virtual int getManipulationMode() const = 0;
    virtual void setManipulationMode(int value) = 0;

    // Asks the control panel for a new content layer of the item chosen on
    // its Place page; null when none is chosen.
    virtual std::unique_ptr<Layer> newContentLayer() = 0;
    virtual QWidget* getWindow() = 0;
    virtual bool isExternalHostMode() const = 0;
    // The folder of the program (content, placement object, help), ending
    // with '/'.
    virtual std::string getProgramFolder() const = 0;
    virtual void showToolbar() = 0;
    // Moves the floating toolbar's panels to (x, y): image-view coordinates
    // when fromView, else main-window coordinates.
    virtual void placeToolbar(int x, int y, bool fromView) = 0;
    // The settings file; an empty text reads as missing, writing nothing
    // removes the key.
    virtual std::string readSetting(const std::string& section, const std::string& key) const = 0;
    virtual void writeSetting(const std::string& section, const std::string& key,
                              const std::string* value) = 0;
    // The current project's title; empty when there is none.
    virtual std::string getProjectTitle() const = 0;
    // "No Background", or the background photograph's file name.
    virtual std::string getBackgroundName() const = 0;
    virtual Render& getRender() = 0;

    // The program's one main window; null before it exists and after it is gone.
    static MainWindowInterface* instance();

protected:
    static void setInstance(MainWindowInterface* window);
};
