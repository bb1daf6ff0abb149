// The main window's projects (save, quick save, load, autosave) and its two
// long jobs (background load, final render) with their status dialogs.
#include "MainWindow.h"

#include "FinalOutput.h"
#include "ProjectFile.h"
#include "Render.h"
#include "ShellTexts.h"
#include "StatusDialog.h"
#include "UiThread.h"
#include "VelClient.h"
#include "WindowEvents.h"
#include "WindowMessages.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QLockFile>
#include <QThread>

#include <cstdio>

namespace {

QString qs(const char* text) {
    return QString::fromUtf8(text);
}

// Built once on first use and shared by the project save and open dialogs.
const FileChooser::Filters& projectFilters() {
    static const FileChooser::Filters filters = {{texts::kProjectFilter, "*.plp"}};
    return filters;
}

// A null dialog is ignored. Posting returns at once, and the event reaches the dialog through its
// thread's event loop, so a worker can report without waiting.
void post(QObject* dialog, int message) {
    if (dialog)
        QCoreApplication::postEvent(dialog, new QEvent(eventTypeOf(message)));
}

// Does nothing when velClient has no API object.
void projectPhase(int phase) {
    if (VELapi* api = velClient::apiObject())
        api->projectPhase(phase);
}

// The composite's progress and result go to the status dialog; a stop asked
// of the render service stops it between layers.
class JobReceiver : public PostingCompositeReceiver {
public:
    JobReceiver(QObject* dialog, Render& render)
        : PostingCompositeReceiver(dialog), render_(render) {}
    bool stopRequested() override { return render_.stopRequested(); }

private:
    Render& render_;
};

} // namespace

// The job lambdas capture this, so the render service must not run them after the window is gone.
void MainWindow::installJobs() {
    features_.backgroundLoad = true;
    features_.finalRender = true;
    features_.projects = true;
    render_->setLoadJob([this](QObject* dialog) { runLoadJob(dialog); });
    render_->setFinalJob([this](QObject* dialog, bool toFile) { runFinalJob(dialog, toFile); });
}

// ---- projects ----

bool MainWindow::writeProject(const std::string& path, bool autosave) {
    QString error;
    // On failure the error is shown in a critical box and the recent list is left alone;
    // autosave-flagged writes never touch the recent list.
    if (!project::write(layerList_, QString::fromStdString(path), error)) {
        questions_->tell(QMessageBox::Critical, qs(texts::kErrorCaption), error);
        return false;
    }
    if (!autosave)
        addRecentProject(path);
    return true;
}

bool MainWindow::saveProjectWithDialog() {
    int filter = 1;
    // Opens at the current project's file, or at the last chosen file when the project has no path
    // yet.
    const QString start = currentProjectPath_.empty() ? lastProjectChoice_
                                                      : QString::fromStdString(currentProjectPath_);
    const std::optional<QString> chosen = files_->saveFile(projectFilters(), start, filter);
    if (!chosen)
        return false;
    // Remembered even if the write below fails, so the next dialog opens there.
    lastProjectChoice_ = *chosen;
    const std::string path = chosen->toStdString();
    if (!writeProject(path, false))
        return false;
    projectTitle_ = project::titleOf(path);
    repaintView();
    return true;
}

bool MainWindow::quickSaveProject() {
    // A project with no path goes through the dialog. Otherwise it is written with the autosave
    // flag, which leaves the recent list unchanged.
    if (currentProjectPath_.empty())
        return saveProjectWithDialog();
    return writeProject(currentProjectPath_, true);
}

bool MainWindow::loadProjectWithDialog() {
    const std::optional<QString> chosen = files_->openFile(projectFilters(), lastProjectChoice_);
    if (!chosen)
        return false;
    lastProjectChoice_ = *chosen;
    return loadProjectFile(*chosen);
}

bool MainWindow::loadProjectFile(const QString& path) {
    // A photograph being loaded would land in the middle of the project.
    if (render_->loadBusy())
        return false;
    // Runs before the read, whether or not the read succeeds.
    quietenForProjectChange();

    // Phase 1 and phase 2 bracket the read, and phase 2 is sent on both the failure and the
    // success path.
    projectPhase(1);
    QString error;
    const project::ReadResult result = project::read(layerList_, path, error);
    // Missing gives a warning; Unreadable, UnknownVersion and Damaged give a critical box.
    if (result != project::ReadResult::Loaded) {
        projectPhase(2);
        // The composition is as it was; the user learns why.
        questions_->tell(result == project::ReadResult::Missing ? QMessageBox::Warning
                                                                : QMessageBox::Critical,
                         qs(result == project::ReadResult::Missing ? texts::kWarningCaption
                                                                   : texts::kErrorCaption),
                         error);
        return false;
    }
    const std::string file = path.toStdString();
    projectTitle_ = project::titleOf(file);
    repaintView();
    refreshControlPanel();
    refreshLayerList();
    relayoutView();
    // After the project is loaded, the window switches to Place mode and selects its tab.
    setMode(kModePlace, true);
    updateCommandStates();
    addRecentProject(file);
    projectPhase(2);
    return true;
}

void MainWindow::autosave() {
    // With no background there is nothing worth saving.
    if (!hasBackground())
        return;
    const QString path = paths_.autosaveFile();
    // Two running programs share the autosave: the one that finds it locked
    // skips this round rather than write over the other.
    QLockFile lock(path + ".lock");
    // tryLock(0) returns at once. The lock is released when lock goes out of scope at the end of
    // the function.
    if (!lock.tryLock(0))
        return;
    QString error;
    if (!project::write(layerList_, path, error))
        std::fprintf(stderr, "photoloom: autosave failed: %s\n", qPrintable(error));
}

// ---- background load ----

void MainWindow::startBackgroundLoad() {
    // Only one job runs at a time; a second request is dropped.
    if (render_->jobRunning())
        return;
    auto* dialog = new StatusDialog(this, 0, 0);
    render_->startBackgroundLoad(dialog);
    updateCommandStates();
}

void MainWindow::openBackgroundFile(const QString& path) {
    if (render_->jobRunning())
        return;
    {
        // Set under choiceMutex_ because runLoadJob reads and clears it, possibly from the loader.
        std::lock_guard<std::mutex> guard(choiceMutex_);
        pendingBackground_ = path;
    }
    startBackgroundLoad();
}

void MainWindow::loadBackgroundNow() {
    // setMode (Setup) asked for it and switches the mode itself afterwards.
    auto* dialog = new StatusDialog(this, 0, 0);
    // Runs synchronously on the calling thread, with no mode switch. sendPostedEvents then
    // delivers the show and close events queued for the dialog before returning.
    runLoadJob(dialog, false);
    QCoreApplication::sendPostedEvents(dialog);
}

void MainWindow::runLoadJob(QObject* dialog, bool withMode) {
    QString path;
    QString start;
    {
        std::lock_guard<std::mutex> guard(choiceMutex_);
        // std::exchange takes the path and clears it, so a given path is loaded once; the next
        // load asks the user again.
        path = std::exchange(pendingBackground_, QString());
        start = lastBackgroundChoice_;
    }
    if (path.isEmpty()) {
        const std::optional<QString> chosen = files_->openFile(photoFileFilters(), start);
        // A cancelled choice only closes the dialog; nothing is loaded.
        if (!chosen) {
            post(dialog, MSG_STATUS_CLOSE);
            return;
        }
        path = *chosen;
        std::lock_guard<std::mutex> guard(choiceMutex_);
        lastBackgroundChoice_ = path;
    }
    loadBackground(dialog, path, withMode);
    post(dialog, MSG_STATUS_CLOSE);
}

void MainWindow::loadBackground(QObject* dialog, const QString& path, bool withMode) {
    // A file that cannot be decoded is refused before it replaces anything.
    if (!QImageReader(path).canRead()) {
        // Captures path by reference, which relies on runOnUiThread returning only after the
        // lambda has run.
        runOnUiThread([&] {
            questions_->tell(QMessageBox::Warning, qs(texts::kWarningCaption),
                             qs(texts::kBackgroundNotOpened).arg(path));
        });
        return;
    }
    post(dialog, MSG_STATUS_SHOW);
    // Read before the replacement, to decide below whether the setup is reset.
    const bool hadBackground = hasBackground();
    {
        // fresh lives only in this block; afterwards the background is fetched back from the list.
        BackgroundLayer fresh;
        fresh.setFilePath(path.toStdString());
        layerList_.setBackground(&fresh);
    }
    // The photograph is decoded here, on the loader, not in the view.
    if (BackgroundLayer* background = layerList_.getBackground())
        composition::updateNow(background, UpdateKind::ViewState, ViewLevel::ShadowAndItem, 1.0);
    // The window steps run on the user-interface thread; no lock is held.
    runOnUiThread([this, hadBackground, withMode] {
        relayoutView();
        if (!hadBackground)
            resetSetup();
        recalibrate();
        if (withMode)
            setMode(kModeSetup, true);
        updateCommandStates();
        repaintView();
    });
}

// ---- final render ----

void MainWindow::startFinalRender(bool toFile) {
    // A final render needs a background.
    if (render_->jobRunning() || !hasBackground())
        return;
    auto* dialog = new StatusDialog(this, 1, layerList_.getCount());
    render_->startFinalRender(dialog, toFile);
    updateCommandStates();
}

void MainWindow::runFinalJob(QObject* dialog, bool toFile) {
    FinalOutput output;
    if (toFile) {
        QString start;
        int filter = 1;
        {
            std::lock_guard<std::mutex> guard(choiceMutex_);
            start = lastOutputChoice_;
            // filter goes into saveFile by reference and may come back changed by the user's
            // choice; it is then stored for next time.
            filter = outputFilter_;
        }
        const std::optional<QString> chosen = files_->saveFile(finalImageFilters(), start, filter);
        if (!chosen) {
            post(dialog, MSG_STATUS_CLOSE);
            return;
        }
        // resolveFinalOutput turns the chosen name and filter into the output path and format.
        output = resolveFinalOutput(*chosen, filter);
        std::lock_guard<std::mutex> guard(choiceMutex_);
        lastOutputChoice_ = output.path;
        outputFilter_ = filter;
    }
    post(dialog, MSG_STATUS_SHOW);
    // The receiver sends progress to the dialog and lets a stop request end the composite between
    // layers.
    JobReceiver receiver(dialog, *render_);
    const std::string name = output.path.toStdString();
    // A null name renders the composite without writing a file.
    const bool done =
        layerList_.renderComposite(toFile ? &name : nullptr, output.format, &receiver);
    if (toFile)
        layerList_.requestRender(ViewLevel::PrepareFirst);
    // The error is shown only for a failed file render that was not stopped by the user and still
    // has a background.
    if (!done && toFile && hasBackground() && !render_->stopRequested()) {
        // Captures output by reference, which relies on runOnUiThread returning only after the box
        // is closed.
        runOnUiThread([&] {
            questions_->tell(QMessageBox::Critical, qs(texts::kErrorCaption),
                             qs(texts::kFinalImageNotSaved).arg(output.path));
        });
    }
    // Every path that shows the dialog ends by closing it.
    post(dialog, MSG_STATUS_CLOSE);
}
