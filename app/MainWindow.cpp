/*
 * Runs the main window. Menu actions carry command numbers that all pass through runCommand. The
 * composition hooks, the Setup singleton and the render service are wired to this window before
 * any layer exists. Command enablement is kept in step with the feature switches, external host
 * mode and whether a render job runs. Mode and tool changes go through InteractionState and then
 * refresh the toolbar, control panel and view, while project changes first quieten the window.
 * Closing asks to stop jobs and offers a save, then tells the host and quits the application;
 * destruction takes panels, toolbar and render service down before unhooking Setup and the
 * composition.
 */
#include "MainWindow.h"

#include "ControlPanel.h"
#include "FloatingToolbar.h"
#include "HostLink.h"
#include "LayerListDialog.h"
#include "LayeredFile.h"
#include "PlacementInstall.h"
#include "Preview.h"
#include "Render.h"
#include "Setup.h"
#include "ShellTexts.h"
#include "StatusDialog.h"
#include "WindowMessages.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QThread>
#include <QUrl>

#include <climits>

namespace {

QString qs(const char* text) {
    return QString::fromUtf8(text);
}

bool isProjectFile(const QString& path) {
    return path.endsWith(".plp", Qt::CaseInsensitive);
}

} // namespace

class MainWindow::LayerPanelLink : public LayerPanelNotifier {
public:
    explicit LayerPanelLink(MainWindow& window) : window_(window) {}
    // A new selection refreshes the control panel and toolbar before the view repaints; a change
    // of order only needs the repaint.
    void layerSelectionChanged() override {
        window_.refreshControlPanel();
        window_.refreshToolbar();
        window_.repaintView();
    }
    void layerOrderChanged() override { window_.repaintView(); }

private:
    MainWindow& window_;
};

MainWindow::MainWindow(const ProgramPaths& paths, bool externalHostMode, QWidget* parent)
    : QMainWindow(parent), paths_(paths), settings_(paths.settingsFile()), recent_(settings_),
      notifier_(
          this, [this] { refreshLayerList(); },
          [this] {
              relayoutView();
              updateCommandStates();
          }),
      dialogs_(this), render_(std::make_unique<Render>(&notifier_)),
      externalHostMode_(externalHostMode), boxes_(this),
      openUrl_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
    // Every hook of the composition is in place before any layer exists.
    composition::setViewNotifier(&notifier_);
    composition::setRenderRequests(render_.get());
    composition::setUserDialogs(&dialogs_);
    installPlacement(layerList_);
    Setup& setup = Setup::instance();
    setup.setSettings(&placementSettings_);
    setup.setProgramFolder(paths_.programFolder().toStdString());
    // Layers draw and render shadows by the Setup step's global switch.
    layerList_.setShadowsSetting([&setup] { return setup.castShadows(); });
    // The queued call runs updateCommandStates on the window's thread in a later event-loop pass,
    // whichever thread calls the listener.
    render_->setJobListener([this] {
        QMetaObject::invokeMethod(
            this, [this] { updateCommandStates(); }, Qt::QueuedConnection);
    });

    // Seeds Render/Quality with "3" only when the setting is empty, so a stored choice survives.
    if (readSetting("Render", "Quality").empty()) {
        const std::string quality = "3";
        writeSetting("Render", "Quality", &quality);
    }

    setWindowTitle(qs(texts::kProductName));
    setObjectName(qs(texts::kWindowClassName));
    setWindowIcon(QIcon(":/photoloom/photoloom.svg"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setAcceptDrops(true);
    workArea_ = new QWidget(this);
    workArea_->setObjectName("workArea");
    workArea_->setAutoFillBackground(true);
    QPalette palette = workArea_->palette();
    palette.setColor(QPalette::Window, QColor(128, 128, 128));
    workArea_->setPalette(palette);
    setCentralWidget(workArea_);
    buildMenus();
    // The whole work area from the start, also where no window manager
    // maximizes the window.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());

    setInstance(this);
    installJobs();
    recalibrate();
    // The link exists before the layer panel that receives its address.
    layerPanelLink_ = std::make_unique<LayerPanelLink>(*this);
    layerPanel_ =
        std::make_unique<LayerListDialog>(layerList_, workArea_, this, layerPanelLink_.get());
    layerPanel_->hide();
    createPanels();
    layerPanel_->show();
    toolbar_ = std::make_unique<FloatingToolbar>(*this, this);
    // The layer list keeps a pointer to the toolbar; the destructor clears it before the toolbar
    // is destroyed.
    layerList_.setToolbar(toolbar_.get());

    repaintView();
    refreshToolbar();
    refreshControlPanel();
    refreshLayerList();
    rebuildRecentMenu();
    updateCommandStates();
    autosaveTimer_.setInterval(kAutosavePeriodMs);
    // The projects switch is read at each tick, so autosave starts and stops with it without the
    // timer being touched.
    connect(&autosaveTimer_, &QTimer::timeout, this, [this] {
        if (features_.projects)
            autosave();
    });
    autosaveTimer_.start();
}

MainWindow::~MainWindow() {
    // The timer stops first, so no autosave runs while the parts below are torn down.
    autosaveTimer_.stop();
    deletePanels();
    layerList_.setToolbar(nullptr);
    toolbar_.reset();
    layerPanel_.reset();
    render_.reset();
    destroySetup();
    Setup::instance().attach(nullptr);
    Setup::instance().setSettings(nullptr);
    layerList_.setShadowsSetting({});
    composition::setUserDialogs(nullptr);
    composition::setViewNotifier(nullptr);
    // The layer list goes last, with the members.
}

// Each action is kept in commands_ under its number and triggers runCommand with that number;
// registering a number twice keeps only the later action in the map.
QAction* MainWindow::addCommand(QMenu* menu, int command, const QString& text) {
    QAction* item = menu->addAction(text);
    item->setData(command);
    commands_[command] = item;
    connect(item, &QAction::triggered, this, [this, command] { runCommand(command); });
    return item;
}

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    addCommand(file, kCmdOpenBackground, "&Open Background Image...")
        ->setShortcut(QKeySequence::Open);
    file->addSeparator();
    addCommand(file, kCmdSaveProject, "&Save Project...");
    addCommand(file, kCmdLoadProject, "&Load Project...");
    addCommand(file, kCmdCloseProject, "&Close Project");
    file->addSeparator();
    recentMenu_ = file->addMenu("Recent &Projects"); // the seventh entry of the menu
    file->addSeparator();
    addCommand(file, kCmdExportLayers, "Export &Layers...");
    file->addSeparator();
    addCommand(file, kCmdExit, "E&xit")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* render = menuBar()->addMenu("&Render");
    addCommand(render, kCmdRenderFinal, "Render &Final");
    addCommand(render, kCmdRenderToImageEditor, "Render To &Image Editor");

    QMenu* help = menuBar()->addMenu("&Help");
    addCommand(help, kCmdHelp, "&Help")->setShortcut(QKeySequence(Qt::Key_F1));
    QAction* about = addCommand(help, kCmdAbout, "&About ...");
    about->setShortcuts(
        {QKeySequence(Qt::ALT | Qt::Key_Question), QKeySequence(Qt::ALT | Qt::Key_Slash)});
    // The keys of the About box work wherever the focus is in the window.
    about->setShortcutContext(Qt::WindowShortcut);
}

// Null for numbers with no menu entry, such as kCmdRenderShow, which only F5 reaches; enable below
// passes over them.
QAction* MainWindow::action(int command) const {
    const auto found = commands_.find(command);
    return found == commands_.end() ? nullptr : found->second;
}

// Example: in external host mode with a job running, Open Background, Render Final, Render To
// Image Editor and Export Layers are all disabled, while Save and Load follow the projects switch
// and Close, Exit, Help and About stay on.
void MainWindow::updateCommandStates() {
    const bool busy = render_->jobRunning();
    const bool background = hasBackground();
    auto enable = [this](int command, bool on) {
        if (QAction* item = action(command))
            item->setEnabled(on);
    };
    enable(kCmdOpenBackground, features_.backgroundLoad && !externalHostMode_ && !busy);
    enable(kCmdSaveProject, features_.projects);
    enable(kCmdLoadProject, features_.projects);
    enable(kCmdCloseProject, true);
    enable(kCmdRenderFinal, features_.finalRender && background && !busy);
    enable(kCmdRenderToImageEditor, features_.hostLink && externalHostMode_ && !busy);
    enable(kCmdExportLayers, background && !busy);
    enable(kCmdExit, true);
    enable(kCmdHelp, true);
    enable(kCmdAbout, true);
    // The "None" placeholder of an empty recent list is left as fillMenu made it.
    if (recentMenu_) {
        for (QAction* item : recentMenu_->actions()) {
            if (item->text() != "None")
                item->setEnabled(features_.projects);
        }
    }
}

void MainWindow::runCommand(int command) {
    // Recent projects occupy a range of command numbers, each resolved to a path by openRecent.
    if (command >= kCmdRecentFirst && command <= kCmdRecentLast) {
        openRecent(command);
        return;
    }
    switch (command) {
    case kCmdOpenBackground:
        // Each case checks its conditions again, since keys reach runCommand without going through
        // the menu actions.
        if (features_.backgroundLoad && !externalHostMode_ && !render_->jobRunning())
            startBackgroundLoad();
        break;
    case kCmdSaveProject:
        if (features_.projects)
            saveProjectWithDialog();
        break;
    case kCmdLoadProject:
        loadProjectCommand();
        break;
    case kCmdCloseProject:
        closeProjectCommand();
        break;
    case kCmdExit:
        close();
        break;
    case kCmdRenderFinal:
        if (features_.finalRender && hasBackground() && !render_->jobRunning())
            startFinalRender(true);
        break;
    // kCmdRenderShow is Render Final's keyboard twin; it passes false where the menu passes true.
    case kCmdRenderShow:
        if (features_.finalRender && hasBackground() && !render_->jobRunning())
            startFinalRender(false);
        break;
    case kCmdRenderToImageEditor:
        renderToImageEditor();
        break;
    case kCmdExportLayers:
        exportLayersCommand();
        break;
    case kCmdHelp:
        showHelp();
        break;
    case kCmdAbout:
        showAbout();
        break;
    default:
        break;
    }
}

bool MainWindow::hasBackground() const {
    return layerList_.getBackground() != nullptr;
}

// True means the caller may go on; with no photograph, or with the projects feature off, nothing
// is asked.
bool MainWindow::offerSave(const char* question) {
    if (!hasBackground() || !features_.projects)
        return true;
    const auto answer = questions_->ask(QMessageBox::Question, qs(texts::kQuestionCaption),
                                        qs(question), QMessageBox::Yes | QMessageBox::No);
    // A save that failed keeps the work: what waited for it does not go ahead.
    return answer != QMessageBox::Yes || saveProjectWithDialog();
}

void MainWindow::loadProjectCommand() {
    if (!features_.projects)
        return;
    if (!offerSave(texts::kSaveBeforeLoad))
        return;
    loadProjectWithDialog();
}

void MainWindow::closeProjectCommand() {
    // The user first confirms closing and is then offered a save; No to the first stops before the
    // second is asked.
    if (questions_->ask(QMessageBox::Question, qs(texts::kQuestionCaption),
                        qs(texts::kReallyCloseProject),
                        QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    if (!offerSave(texts::kSaveBeforeClosingProject))
        return;
    closeProject();
}

void MainWindow::quietenForProjectChange() {
    // Back to Place with nothing selected and no update running, before the
    // project is replaced under the panels.
    setMode(kModePlace, true);
    // Polls every 10 ms on this thread, without running the event loop, until the render service
    // reports idle.
    while (!render_->isIdle())
        QThread::msleep(10);
    // Selection 0 is none: deleteSelectedLayer treats indexes below 1 as no selection.
    layerList_.selectAt(0);
    refreshControlPanel();
    refreshToolbar();
    repaintView();
    refreshLayerList();
}

void MainWindow::closeProject() {
    quietenForProjectChange();

    // The setup is reset and every layer closed only once the window is quiet; the refreshes after
    // this show the empty project.
    resetSetup();
    layerList_.closeAll();
    projectTitle_.clear();
    relayoutView();
    refreshControlPanel();
    refreshToolbar();
    repaintView();
    refreshLayerList();
    updateCommandStates();
}

void MainWindow::openRecent(int command) {
    const std::string path = recent_.entryOfCommand(command);
    if (path.empty() || !features_.projects)
        return;
    const QString file = QString::fromStdString(path);
    // A missing file loads nothing; answering Yes only drops it from the list and rebuilds the
    // menu.
    if (!QFileInfo(file).isFile()) {
        const auto answer = questions_->ask(QMessageBox::Warning, qs(texts::kWarningCaption),
                                            qs(texts::kRecentProjectMissing).arg(file),
                                            QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            recent_.remove(path);
            rebuildRecentMenu();
        }
        return;
    }
    if (!offerSave(texts::kSaveBeforeLoad))
        return;
    loadProjectFile(file);
}

void MainWindow::addRecentProject(const std::string& path) {
    recent_.add(path);
    rebuildRecentMenu();
    // The path becomes the target of Ctrl+S quick saves.
    currentProjectPath_ = path;
}

void MainWindow::rebuildRecentMenu() {
    if (!recentMenu_)
        return;
    // fillMenu rebuilds the entries and wires them to runCommand; their enabled state then follows
    // the projects switch, as in updateCommandStates.
    recent_.fillMenu(*recentMenu_, [this](int command) { runCommand(command); });
    for (QAction* item : recentMenu_->actions()) {
        if (item->text() != "None")
            item->setEnabled(features_.projects);
    }
}

void MainWindow::renderToImageEditor() {
    if (!features_.hostLink || !externalHostMode_ || render_->jobRunning())
        return;
    const auto answer =
        questions_->ask(QMessageBox::Question, qs(texts::kProductName),
                        qs(texts::kSaveBeforeExport), QMessageBox::Yes | QMessageBox::No);
    // Yes leads to a save only when projects are enabled; a failed save stops the send, while No
    // sends at once.
    if (answer == QMessageBox::Yes && features_.projects && !saveProjectWithDialog())
        return;
    sendLayersToHost();
}

void MainWindow::enterExternalMode() {
    // Setting the flag first turns Open Background off before the host link starts.
    externalHostMode_ = true;
    updateCommandStates();
    announceToHost();
}

void MainWindow::announceToHost() {
    // Turning on the hostLink feature here lets Render To Image Editor become enabled in external
    // mode.
    features_.hostLink = true;
    HostLink::Window hooks;
    // A photograph from the host resets and recalibrates the setup and moves to Setup with its
    // tab, which setMode now allows because the photograph is present.
    hooks.photographArrived = [this] {
        relayoutView();
        resetSetup();
        recalibrate();
        setMode(kModeSetup, true);
        updateCommandStates();
    };
    // When the link goes, external mode ends: Open Background can come back and Render To Image
    // Editor goes off.
    hooks.linkLost = [this] {
        externalHostMode_ = false;
        updateCommandStates();
    };
    hooks.warn = [this](const QString& text) {
        questions_->tell(QMessageBox::Warning, qs(texts::kWarningCaption), text);
    };
    // The host has every layer: the program ends without the save question.
    hooks.endProgram = [this] {
        hide();
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    // "Rendering Layer k of n", painted before the layer renders on this thread.
    hooks.layerStatus = [this](uint64_t k, int count) -> std::shared_ptr<void> {
        if (k == 0) // the dialog's mode 0 is the photograph's load
            return nullptr;
        // The dialog's mode is -k, clamped so that the negation fits an int: layer 3 gives -3, and
        // any k above INT_MAX gives -INT_MAX. The returned pointer keeps the dialog alive while
        // the caller holds it.
        auto dialog = std::make_shared<StatusDialog>(
            this, -static_cast<int>(std::min<uint64_t>(k, INT_MAX)), count);
        dialog->show();
        dialog->repaint();
        return dialog;
    };
    // The hooks move into the link, which is started only once it holds them.
    hostLink_ = std::make_unique<HostLink>(layerList_, std::move(hooks));
    hostLink_->start();
    updateCommandStates();
}

void MainWindow::exportLayersCommand() {
    // Export needs a photograph and an idle render service; a cancelled or empty file choice does
    // nothing.
    if (!hasBackground() || render_->jobRunning())
        return;
    int filter = 1;
    const std::optional<QString> path =
        files_->saveFile({{"OpenRaster Image (*.ora)", "*.ora"}}, QString(), filter);
    if (path && !path->isEmpty())
        exportLayersTo(*path);
}

bool MainWindow::exportLayersTo(const QString& path) {
    // The wait cursor covers the whole export, whose renders run on this thread, and is restored
    // before any warning shows.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::string error;
    const bool written = exportLayersOpenRaster(layerList_, path.toStdString(), &error);
    QApplication::restoreOverrideCursor();
    if (!written)
        questions_->tell(QMessageBox::Warning, qs(texts::kErrorCaption),
                         QString("The layers could not be written to \"%1\": %2")
                             .arg(path, QString::fromStdString(error)));
    return written;
}

void MainWindow::sendLayersToHost() {
    if (hostLink_)
        hostLink_->sendLayer(1);
}

void MainWindow::notifyHostClosed() {
    if (hostLink_)
        hostLink_->notifyClosed();
}

void MainWindow::showHelp() {
    const QString help = paths_.helpFile();
    // A missing help file and an opener that fails give the same warning, naming the expected
    // path; openUrl_ is the opener set in the constructor.
    if (!QFileInfo(help).isFile() || !openUrl_(QUrl::fromLocalFile(help)))
        questions_->tell(QMessageBox::Warning, qs(texts::kWarningCaption),
                         qs(texts::kHelpNotOpened).arg(help));
}

void MainWindow::showAbout() {
    questions_->tell(QMessageBox::NoIcon, qs(texts::kProductName), qs(texts::kAbout));
}

void MainWindow::openPath(const QString& path) {
    if (path.isEmpty())
        return;
    // Files ending in .plp, in any letter case, open as projects after a save offer; anything else
    // is tried as a background photograph, and only when loading is enabled, the window is not in
    // external host mode and no job runs.
    if (isProjectFile(path)) {
        if (!features_.projects) {
            questions_->tell(QMessageBox::Information, qs(texts::kInformationCaption),
                             qs(texts::kCannotOpenYet).arg(path));
            return;
        }
        if (!offerSave(texts::kSaveBeforeLoad))
            return;
        loadProjectFile(path);
        return;
    }
    if (!features_.backgroundLoad || externalHostMode_ || render_->jobRunning()) {
        questions_->tell(QMessageBox::Information, qs(texts::kInformationCaption),
                         qs(texts::kCannotOpenYet).arg(path));
        return;
    }
    openBackgroundFile(path);
}

// ---- interaction state ----

void MainWindow::setMode(int mode, bool selectTab) {
    // A call from another thread runs on the window's thread while the caller blocks until it
    // finishes; the thread check keeps the window's own thread from waiting on itself.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, mode, selectTab] { setMode(mode, selectTab); },
            Qt::BlockingQueuedConnection);
        return;
    }
    if (mode != kModePlace && mode != kModeEdit && mode != kModeSetup)
        return;
    // Entering Setup without a photograph first tries to load one; if that fails too, the call
    // becomes a switch to Place.
    if (mode == kModeSetup) {
        if (!hasBackground() && features_.backgroundLoad)
            loadBackgroundNow();
        if (!hasBackground()) {
            // Setup needs a photograph; without one the program stays in
            // Place, and Setup is never entered (nor left).
            setMode(kModePlace, true);
            return;
        }
    }
    // Leaving Setup runs leaveSetupTab and takes the toolbar off the placement layer it served.
    if (state_.mode() == kModeSetup && mode != kModeSetup) {
        leaveSetupTab();
        if (toolbar_)
            toolbar_->setTarget(nullptr);
    }
    state_.storeMode(mode);
    // Each mode brings its default tool: Place kToolNone with item manipulation, Edit Rotate, and
    // Setup Move after item manipulation is restored. These go through InteractionState's rules,
    // so a refused tool leaves the previous one; in Edit with shadow manipulation, Rotate is
    // refused.
    switch (mode) {
    case kModePlace:
        setTool(kToolNone);
        setManipulationMode(kManipulateItem);
        break;
    case kModeEdit:
        setTool(kToolRotate);
        break;
    case kModeSetup:
        enterSetupTab();
        setManipulationMode(kManipulateItem);
        setTool(kToolMove);
        break;
    }
    if (selectTab)
        selectControlPanelTab(tabOfMode(mode));
    repaintView();
}

void MainWindow::setTool(int code) {
    // Flash is a one-off highlight that is never stored and does nothing in Setup.
    if (code == kToolFlash) {
        if (state_.mode() != kModeSetup)
            flashSelected();
        return;
    }
    state_.setTool(code);
    refreshToolbar();
}

void MainWindow::setManipulationMode(int value) {
    // Shadow manipulation first asks for Move through setTool, which also refreshes the toolbar;
    // InteractionState then asks again under its own rules.
    if (value == kManipulateShadow)
        setTool(kToolMove);
    state_.setManipulationMode(value);
    refreshToolbar();
}

void MainWindow::recalibrate() {
    (void)Setup::instance().recalibrate();
}

void MainWindow::enterSetupTab() {
    Setup::instance().enterSetupTab();
    // The toolbar serves the placement object while Setup lasts.
    if (toolbar_)
        toolbar_->setTarget(Setup::instance().placementLayer());
}

void MainWindow::leaveSetupTab() {
    // Every layer is queued again when the setup changed.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Setup::instance().leaveSetupTab();
    QApplication::restoreOverrideCursor();
}

void MainWindow::setupDrag(int dx, int dy, int action) {
    Setup::instance().setupDrag(dx, dy, action);
}

void MainWindow::resetSetup() {
    Setup::instance().resetSetup();
}

void MainWindow::destroySetup() {
    Setup::instance().destroySetup();
}

// ---- views and panels ----

void MainWindow::getViewArea(int& width, int& height) const {
    // Example: a 1200-pixel work area with a 200-pixel layer strip and a 300-pixel control panel
    // leaves 700; the width never goes below 0.
    int panelWidth = 0;
    int unused = 0;
    getLayerListSize(panelWidth, unused);
    // The work area is what the window gives the panels; the control panel
    // takes its own width from the right when it exists.
    width = std::max(0, workArea_->width() - panelWidth - controlPanelWidth());
    height = workArea_->height();
}

// Only the width is used; the height is always 0.
void MainWindow::getLayerListSize(int& width, int& height) const {
    width = layerPanel_ ? layerPanel_->getStripWidth() : 0;
    height = 0;
}

void MainWindow::relayoutView() {
    // Unlike setMode, a call from another thread is queued without waiting for the layout.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { relayoutView(); }, Qt::QueuedConnection);
        return;
    }
    layoutPanels();
}

void MainWindow::refreshToolbar() {
    if (toolbar_)
        toolbar_->updateFromTarget();
}

void MainWindow::refreshLayerList() {
    if (layerPanel_)
        layerPanel_->refresh(false);
}

void MainWindow::showToolbar() {
    if (toolbar_)
        toolbar_->showPanels();
}

void MainWindow::placeToolbar(int x, int y, bool fromView) {
    if (!toolbar_)
        return;
    QPoint at(x, y);
    // Example: view point (10, 20) with the picture window becomes (10, 20 + kCaptionHeight)
    // mapped into window coordinates; without it, (10 + strip width, 20) is mapped from the work
    // area.
    if (fromView) {
        // View points are the image view's picture points, below its caption.
        if (preview_ && preview_->pictureWindow()) {
            at =
                preview_->pictureWindow()->mapTo(this, at + QPoint(0, previewmath::kCaptionHeight));
        } else {
            int strip = 0, unused = 0;
            getLayerListSize(strip, unused);
            at = workArea_->mapTo(this, at + QPoint(strip, 0));
        }
    }
    toolbar_->movePanels(at.x(), at.y());
}

std::string MainWindow::getProgramFolder() const {
    return paths_.programFolder().toStdString();
}

std::string MainWindow::readSetting(const std::string& section, const std::string& key) const {
    return settings_.read(section, key);
}

void MainWindow::writeSetting(const std::string& section, const std::string& key,
                              const std::string* value) {
    settings_.write(section, key, value);
}

std::string MainWindow::getBackgroundName() const {
    // A background with no known file name gives an empty string.
    if (const BackgroundLayer* background = layerList_.getBackground())
        return background->getFileName(false).value_or(std::string());
    return "No Background";
}

// ---- keys ----

void MainWindow::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Space:
        // Space toggles between item and shadow manipulation; switching to shadow also asks for
        // Move.
        setManipulationMode(state_.manipulationMode() == kManipulateShadow ? kManipulateItem
                                                                           : kManipulateShadow);
        break;
    case Qt::Key_Left:
        arrowKey(-1, 0, ctrl, true);
        break;
    case Qt::Key_Right:
        arrowKey(1, 0, ctrl, true);
        break;
    case Qt::Key_Up:
        arrowKey(0, -1, ctrl, false);
        break;
    case Qt::Key_Down:
        arrowKey(0, 1, ctrl, false);
        break;
    case Qt::Key_Delete:
        deleteSelectedLayer();
        break;
    case Qt::Key_F:
        setTool(kToolFlash);
        break;
    case Qt::Key_M:
        setTool(kToolMove);
        break;
    case Qt::Key_R:
        setTool(kToolRotate);
        break;
    case Qt::Key_S:
        // S alone picks Scale; Ctrl+Shift+S always asks for a file; Ctrl+S saves in place when a
        // project path is known and asks otherwise. Both saves need the projects feature.
        if (ctrl && shift) {
            if (features_.projects)
                saveProjectWithDialog();
        } else if (ctrl) {
            if (features_.projects) {
                if (currentProjectPath_.empty())
                    saveProjectWithDialog();
                else
                    quickSaveProject();
            }
        } else {
            setTool(kToolScale);
        }
        break;
    case Qt::Key_U:
        // Ctrl+U asks the whole list to render, while U alone queues only the selected layer's
        // update.
        if (ctrl) {
            layerList_.requestRender(ViewLevel::PrepareFirst);
        } else if (Layer* selected = layerList_.getSelected()) {
            composition::queueUpdate(selected, UpdateKind::ViewState, ViewLevel::PrepareFirst, 1.0);
        }
        break;
    case Qt::Key_F5:
        runCommand(kCmdRenderShow);
        break;
    default:
        // Unhandled keys go to the base class and are not accepted here.
        QMainWindow::keyPressEvent(event);
        return;
    }
    event->accept();
}

void MainWindow::arrowKey(int dx, int dy, bool ctrl, bool horizontal) {
    if (state_.mode() == kModeSetup) {
        // In Setup the arrows drive the setup: Ctrl gives action 2, left and right give 3, up and
        // down give 4.
        setupDrag(dx, dy, ctrl ? 2 : (horizontal ? 3 : 4));
        repaintView();
        refreshToolbar();
        return;
    }
    if (Layer* layer = layerList_.getSelected()) {
        // Otherwise, with a selected layer, Ctrl moves the item one pixel and restacks it, or
        // moves its shadow with no queued update. Left and right turn it by one, up adds 0.01 to
        // the scale and down subtracts it.
        if (ctrl && state_.manipulationMode() == kManipulateItem) {
            layer->moveBy(dx, dy);
            layerList_.restack(layer);
            composition::queueUpdate(layer, UpdateKind::ViewState, ViewLevel::Moved, 1.0);
        } else if (ctrl) {
            layer->moveShadowBy(dx, dy);
        } else if (horizontal) {
            layer->addRotation(dx);
            composition::queueUpdate(layer, UpdateKind::ViewState, ViewLevel::Turned, 1.0);
        } else {
            layer->addScale(dy * -0.01);
            composition::queueUpdate(layer, UpdateKind::ViewState, ViewLevel::Scaled, 1.0);
        }
    }
    repaintView();
}

void MainWindow::deleteSelectedLayer() {
    const int selected = layerList_.getSelectedIndex();
    // The selected index counts from 1, with 0 or less meaning none, so the layer sits at selected
    // - 1 in the list.
    if (selected <= 0)
        return;
    // The layer leaves the render service's hands before it is deleted.
    composition::retireLayer(layerList_.removeAt(selected - 1));
    refreshControlPanel();
    refreshToolbar();
    repaintView();
    refreshLayerList();
}

// ---- window events ----

bool MainWindow::event(QEvent* event) {
    // The repaint message arrives as a custom event type and is consumed here.
    if (event->type() == eventTypeOf(MSG_REPAINT_VIEW)) {
        repaintView();
        return true;
    }
    // Qt tells a window that moved to another screen, or whose screen
    // changed its scale, with this event: the toolbar's art and hit maps
    // are drawn anew at the new ratio, so they stay sharp and hit true.
    if (event->type() == QEvent::ScreenChangeInternal)
        followDevicePixelRatio();
    return QMainWindow::event(event);
}

void MainWindow::followDevicePixelRatio() {
    // qFuzzyCompare keeps tiny floating-point differences in the ratio from redrawing the toolbar.
    if (toolbar_ && !qFuzzyCompare(toolbar_->devicePixelRatio(), devicePixelRatioF())) {
        toolbar_->setDevicePixelRatio(devicePixelRatioF());
        repaintView();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // A restored window larger than the screen's work area shrinks to fit,
    // keeping its top-left corner.
    const QScreen* screen = this->screen();
    if (screen &&
        !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
        // Example: a 1920×1040 work area with a 16×39 frame allows a client size of at most
        // 1904×1001; a larger window is cut to that, but never below the minimum size.
        const QSize frame = frameGeometry().size() - geometry().size();
        const QSize largest = screen->availableGeometry().size() - frame;
        const QSize bounded = size().boundedTo(largest).expandedTo(minimumSize());
        if (bounded != size()) {
            // The resize brings another resize event, which does the layout, so this pass stops
            // here.
            resize(bounded);
            return;
        }
    }
    followDevicePixelRatio();
    layoutPanels();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    layoutPanels();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        repaintView();
}

bool MainWindow::stopRunningJobs() {
    // True when no job runs or the job has stopped; answering No leaves the job running and
    // returns false.
    if (!render_->jobRunning())
        return true;
    const auto answer =
        questions_->ask(QMessageBox::Question, qs(texts::kQuestionCaption),
                        qs(texts::kJobRunningOnExit), QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return false;
    render_->requestStop();
    // The job may still need this thread (its dialogs, the result window),
    // so the event loop keeps running while we wait.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    while (render_->jobRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::restoreOverrideCursor();
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing is refused when the user keeps a job running, cancels the save question, or a chosen
    // save fails.
    if (!stopRunningJobs()) {
        event->ignore();
        return;
    }
    if (hasBackground() && features_.projects) {
        const auto answer = questions_->ask(
            QMessageBox::Question, qs(texts::kQuestionCaption), qs(texts::kSaveOnExit),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel ||
            (answer == QMessageBox::Yes && !saveProjectWithDialog())) {
            event->ignore();
            return;
        }
    }
    // The host is told before the window accepts and the application quits.
    notifyHostClosed();
    event->accept();
    // As the window goes, so does the program, whatever else is open.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only a drag of exactly one local file is accepted.
    if (urls.size() == 1 && urls.front().isLocalFile())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return;
    event->acceptProposedAction();
    const QString path = urls.front().toLocalFile();
    // The drag source waits until the drop returns; questions come after.
    QMetaObject::invokeMethod(
        this, [this, path] { openPath(path); }, Qt::QueuedConnection);
}
