#pragma once

#include "CommandIds.h"
#include "FileChooser.h"
#include "InteractionState.h"
#include "LayerList.h"
#include "MainWindowInterface.h"
#include "PlacementSettings.h"
#include "ProgramPaths.h"
#include "QtUserDialogs.h"
#include "RecentProjects.h"
#include "Settings.h"
#include "UserQuestions.h"
#include "WindowEvents.h"

#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

class ControlPanel;
class Preview;
class FloatingToolbar;
class LayerListDialog;
class HostLink;
class QAction;
class QMenu;
class QUrl;
class Render;

// The top-level window and the owner of the composition: the one LayerList
// and the one Render service for the whole run. It runs the menu commands
// and keys, keeps the interaction state the panels read, asks before work is
// lost, and hosts the panels in its work area.
//
// The panels (layer panel at the left, image view, control panel at the
// right, floating toolbar) and the jobs (background load, final render,
// projects, host link) plug in at the protected hooks below; a command whose
// work is not plugged in stays greyed (see Features).
// Threads: user-interface thread only, except what MainWindowInterface says.
class MainWindow : public QMainWindow, public MainWindowInterface {
public:
    MainWindow(const ProgramPaths& paths, bool externalHostMode, QWidget* parent = nullptr);
    ~MainWindow() override;

    // MainWindowInterface
    void getViewArea(int& width, int& height) const override;
    void getLayerListSize(int& width, int& height) const override;
    void relayoutView() override;
    void repaintView() override;
    void refreshControlPanel() override;
    void refreshToolbar() override;
    void refreshLayerList() override;
    LayerList& getLayerList() override { return layerList_; }
    int getMode() const override { return state_.mode(); }
    void setMode(int mode, bool selectTab) override;
    int getTool() const override { return state_.tool(); }
    void setTool(int code) override;
    int getManipulationMode() const override { return state_.manipulationMode(); }
    void setManipulationMode(int value) override;
    std::unique_ptr<Layer> newContentLayer() override;
    QWidget* getWindow() override { return this; }
    bool isExternalHostMode() const override { return externalHostMode_; }
    std::string getProgramFolder() const override;
    void showToolbar() override;
    void placeToolbar(int x, int y, bool fromView) override;
    std::string readSetting(const std::string& section, const std::string& key) const override;
    void writeSetting(const std::string& section, const std::string& key,
                      const std::string* value) override;
    std::string getProjectTitle() const override { return projectTitle_; }
    std::string getBackgroundName() const override;
    Render& getRender() override { return *render_; }

    // Serves an external host from now on: Render To Image Editor takes the
    // place of Open, and the host is told that the program is there.
    void enterExternalMode();
    HostLink* hostLink() const { return hostLink_.get(); }
    // Writes the composition as an OpenRaster file (File > Export Layers);
    // tells the user and returns false when it cannot.
    bool exportLayersTo(const QString& path);

    // The command behind a menu identifier (kCmd...), or null.
    QAction* action(int command) const;
    QMenu* recentProjectsMenu() const { return recentMenu_; }
    // Runs a command as if chosen from the menu (also when greyed: the
    // command checks its own preconditions).
    void runCommand(int command);
    // Greys and enables the commands for the current state.
    void updateCommandStates();
    // Opens a photograph or a project (".plp") given on the command line or
    // dropped on the window.
    void openPath(const QString& path);
    // The program's settings file and the recent projects in it.
    Settings& settings() { return settings_; }
    RecentProjects& recentProjects() { return recent_; }
    void rebuildRecentMenu();
    // Makes path the current project path and the first recent project.
    void addRecentProject(const std::string& path);

    // Replaces the message boxes (tests script the answers); not owned.
    void setQuestions(UserQuestions* questions) { questions_ = questions ? questions : &boxes_; }
    // Replaces the file dialogs (tests script the choices); not owned.
    void setFileChooser(FileChooser* chooser) { files_ = chooser ? chooser : &fileDialogs_; }
    const std::string& currentProjectPath() const { return currentProjectPath_; }
    // Writes the project to path; not as autosave, the path becomes the
    // current project path and the first recent project. A failure is told
    // and changes nothing.
    bool writeProject(const std::string& path, bool autosave);
    // Replaces the opener of the help (tests).
    void setUrlOpener(std::function<bool(const QUrl&)> opener) { openUrl_ = std::move(opener); }

    // The layer panel at the left and the floating toolbar; null before
    // they are made and after they are gone.
    LayerListDialog* getLayerListDialog() const { return layerPanel_.get(); }
    FloatingToolbar* getToolbar() const { return toolbar_.get(); }

    // The smallest window size.
    static constexpr int kMinimumWidth = 240;
    static constexpr int kMinimumHeight = 375;

protected:
    // What this build can do. A command whose work is not plugged in stays
    // greyed; the code that plugs it in sets its flag.
    struct Features {
        bool backgroundLoad = false; // Open, Setup without a photograph, photographs by path
        bool finalRender = false;    // Render Final, F5
        bool projects = false;       // Save, Load, recent projects, autosave
        bool hostLink = false;       // Render To Image Editor
    };
    Features features_;

    // Job hooks; each returns false when it did not do its work.
    // (Projects and the two long jobs are in MainWindowJobs.cpp.)
    virtual bool saveProjectWithDialog();
    // Ctrl+S: writes to the current project path without a dialog.
    virtual bool quickSaveProject();
    virtual bool loadProjectWithDialog();
    virtual bool loadProjectFile(const QString& path);
    virtual void startBackgroundLoad();
    virtual void openBackgroundFile(const QString& path);
    // Runs the background load on this thread (Setup without a photograph).
    virtual void loadBackgroundNow();
    virtual void startFinalRender(bool toFile);
    // The host link (HostLink): layers out, registration, "closed".
    virtual void sendLayersToHost();
    virtual void announceToHost();
    virtual void notifyHostClosed();
    virtual void autosave();

    // The placement model's steps (the process-wide Setup).
    virtual void recalibrate();
    virtual void enterSetupTab();
    virtual void leaveSetupTab();
    // Drags the horizon or the placement object by one step from the keys.
    virtual void setupDrag(int dx, int dy, int action);
    virtual void resetSetup();
    virtual void destroySetup();

    // Panel hooks (MainWindowPanels.cpp).
    virtual void createPanels();
    virtual void deletePanels();
    virtual void layoutPanels();
    virtual void selectControlPanelTab(int tab);
    virtual void flashSelected();
    // The image view and the control panel (null before createPanels).
    Preview* preview() const { return preview_.get(); }
    ControlPanel* controlPanel() const { return controlPanel_.get(); }
    // The width the control panel takes at the right of the work area.
    int controlPanelWidth() const;

    // The widget the panels live in (the central widget).
    QWidget* workArea() const { return workArea_; }
    // The project commands' shared steps.
    // Asks question (Yes/No) when there is a photograph and saves on Yes;
    // false when the work must not go on (the save failed).
    bool offerSave(const char* question);
    void closeProject();
    void quietenForProjectChange();
    bool hasBackground() const;

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    // Redraws the toolbar's pictures when the window's device-pixel ratio
    // is not the one they were drawn at.
    void followDevicePixelRatio();
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenus();
    QAction* addCommand(QMenu* menu, int command, const QString& text);
    void arrowKey(int dx, int dy, bool ctrl, bool horizontal);
    void deleteSelectedLayer();
    void openRecent(int command);
    void showHelp();
    void showAbout();
    void closeProjectCommand();
    void loadProjectCommand();
    void renderToImageEditor();
    void exportLayersCommand();
    // Asks to stop a running job and waits for it with the event loop
    // running; false when the user wants to keep it.
    bool stopRunningJobs();
    // Installs the background load and the final render on the workers.
    void installJobs();
    // The background load's steps after the file was chosen (dialog: the
    // status dialog). On the loader thread, or on this one (loadBackgroundNow).
    // withMode: also switch to the Setup mode (not when setMode itself asked).
    void loadBackground(QObject* dialog, const QString& path, bool withMode);
    void runLoadJob(QObject* dialog, bool withMode = true);
    void runFinalJob(QObject* dialog, bool toFile);

    // The placement code's settings ("SetupVEL", "Quality") in the settings
    // file. Thread-safe: each call opens the file anew.
    class PlacementSettingsFile : public PlacementSettings {
    public:
        explicit PlacementSettingsFile(Settings& settings) : settings_(settings) {}
        std::string value(const std::string& section, const std::string& key) const override {
            return settings_.read(section, key);
        }
        void setValue(const std::string& section, const std::string& key,
                      const std::string& value) override {
            settings_.write(section, key, &value);
        }

    private:
        Settings& settings_;
    };

    // Declared first: the composition outlives everything that uses it.
    LayerList layerList_;
    ProgramPaths paths_;
    Settings settings_;
    PlacementSettingsFile placementSettings_{settings_};
    RecentProjects recent_;
    PostingViewNotifier notifier_;
    QtUserDialogs dialogs_;
    std::unique_ptr<Render> render_;
    InteractionState state_;
    bool externalHostMode_ = false;
    std::string projectTitle_;
    std::string currentProjectPath_;
    MessageBoxQuestions boxes_;
    UserQuestions* questions_ = &boxes_;
    std::function<bool(const QUrl&)> openUrl_;
    QWidget* workArea_ = nullptr;
    std::unique_ptr<ControlPanel> controlPanel_;
    std::unique_ptr<Preview> preview_;
    QMenu* recentMenu_ = nullptr;
    std::map<int, QAction*> commands_;
    QTimer autosaveTimer_;
    QtFileChooser fileDialogs_{this};
    FileChooser* files_ = &fileDialogs_;
    // The file dialogs open with the previous choice. The background and
    // output choices are used by the workers, so they are guarded.
    QString lastProjectChoice_;
    std::mutex choiceMutex_;
    QString lastBackgroundChoice_; // guarded by choiceMutex_
    QString pendingBackground_;    // a file to load without asking; guarded by choiceMutex_
    QString lastOutputChoice_;     // guarded by choiceMutex_
    int outputFilter_ = 1;         // guarded by choiceMutex_
    // What the layer panel tells this window.
    class LayerPanelLink;
    std::unique_ptr<LayerPanelLink> layerPanelLink_;
    std::unique_ptr<LayerListDialog> layerPanel_;
    std::unique_ptr<FloatingToolbar> toolbar_;
    std::unique_ptr<HostLink> hostLink_; // while serving an external host
};
