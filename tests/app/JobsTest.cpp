/*
 * Exercises the main window's background jobs and project commands with scripted file dialogs and
 * message boxes, then tests the status dialog and final render window on their own. The JobsTest
 * fixture writes a 64 by 48 photograph and builds a window wired to ScriptedFiles and Told. Its
 * helpers wait until the render job has stopped and no status dialog remains before a test reads
 * results. Dialogs answer from queues: an empty queue means Cancel for files and No for questions.
 * The fixture's destructor closes any final render windows and waits for them and the status
 * dialogs to go before it destroys the window.
 */
#include "FinalRenderWindow.h"
#include "GuiApp.h"
#include "MainWindow.h"
#include "ProjectFile.h"
#include "Render.h"
#include "ShellTexts.h"
#include "StatusDialog.h"
#include "TestSupport.h"
#include "WaitFor.h"
#include "WindowMessages.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QLockFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>

namespace {

// File dialogs answered from a script (any thread).
class ScriptedFiles : public FileChooser {
public:
    // Each call records the filters it was shown and counts itself under the lock, so the test can
    // inspect them later.
    std::optional<QString> openFile(const Filters& filters, const QString&) override {
        std::lock_guard<std::mutex> g(mutex);
        openFilters = filters;
        ++opens;
        return take(openAnswers);
    }
    std::optional<QString> saveFile(const Filters& filters, const QString&,
                                    int& filterIndex) override {
        std::lock_guard<std::mutex> g(mutex);
        saveFilters = filters;
        ++saves;
        // filterIndex is an out parameter: the window learns from saveFilter, which defaults to 1,
        // which filter was picked.
        filterIndex = saveFilter;
        return take(saveAnswers);
    }
    std::mutex mutex;
    std::deque<std::optional<QString>> openAnswers, saveAnswers;
    int saveFilter = 1;
    int opens = 0, saves = 0;
    Filters openFilters, saveFilters;

private:
    // An empty queue answers nullopt, which stands for a cancelled dialog.
    static std::optional<QString> take(std::deque<std::optional<QString>>& answers) {
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Messages are kept as "caption|text". Questions take answers from the queue in order and fall
// back to No.
class Told : public UserQuestions {
public:
    std::vector<QString> told;
    std::deque<QMessageBox::StandardButton> answers;
    QMessageBox::StandardButton ask(QMessageBox::Icon, const QString&, const QString&,
                                    QMessageBox::StandardButtons) override {
        if (answers.empty())
            return QMessageBox::No;
        const auto a = answers.front();
        answers.pop_front();
        return a;
    }
    void tell(QMessageBox::Icon, const QString& caption, const QString& text) override {
        told.push_back(caption + "|" + text);
    }
};

// Makes the protected autosave callable from the tests; the constructors are inherited unchanged.
class TestWindow : public MainWindow {
public:
    using MainWindow::autosave;
    using MainWindow::MainWindow;
};

// Looks for visible top-level widgets whose object name marks them as final render windows;
// callers use only the size of the result.
std::vector<FinalRenderWindow*> finalWindows() {
    std::vector<FinalRenderWindow*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == FinalRenderWindow::kClassName && !w->isHidden())
            found.push_back(nullptr);
    }
    return found;
}

int openFinalWindows() {
    return static_cast<int>(finalWindows().size());
}

QList<QWidget*> finalWidgets() {
    QList<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == FinalRenderWindow::kClassName && !w->isHidden())
            found << w;
    }
    return found;
}

// Finds any status dialog that still exists, visible or not, by its type.
bool anyStatusDialog() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (dynamic_cast<StatusDialog*>(w))
            return true;
    }
    return false;
}

class JobsTest : public testing::Test {
protected:
    // The photograph is written before the window exists so every test can open it; its 64 by 48
    // size is what later checks compare against.
    JobsTest() {
        guiApp();
        photo = folder.filePath("photo.png");
        EXPECT_TRUE(solidImage(64, 48, 3, {90, 120, 150}).saveFile(photo.toStdString(), 4));
        window = std::make_unique<TestWindow>(paths, false);
        window->setQuestions(&questions);
        window->setFileChooser(&files);
    }
    ~JobsTest() override {
        // Closing left-over final windows and waiting here keeps them from reaching the next test.
        for (QWidget* w : finalWidgets())
            w->close();
        EXPECT_TRUE(waitFor([] { return !anyStatusDialog() && openFinalWindows() == 0; }));
        window.reset();
    }
    // Queues the photograph as the open dialog's answer. The load runs as a job, so both waits are
    // needed before the background can be checked.
    void openPhoto() {
        files.openAnswers.push_back(photo);
        window->runCommand(kCmdOpenBackground);
        ASSERT_TRUE(waitFor([this] { return !window->getRender().jobRunning(); }));
        ASSERT_TRUE(waitFor([] { return !anyStatusDialog(); }));
        ASSERT_NE(window->getLayerList().getBackground(), nullptr);
    }
    void finish() {
        ASSERT_TRUE(waitFor([this] { return !window->getRender().jobRunning(); }));
        ASSERT_TRUE(waitFor([] { return !anyStatusDialog(); }));
    }

    QTemporaryDir folder;
    ProgramPaths paths{folder.path()};
    QString photo;
    ScriptedFiles files;
    Told questions;
    std::unique_ptr<TestWindow> window;
};

TEST_F(JobsTest, OpenLoadsThePhotographOnTheLoaderAndEntersSetup) {
    EXPECT_FALSE(window->action(kCmdRenderFinal)->isEnabled());
    openPhoto();
    // Nine filters are offered, and the first one covers all supported images.
    EXPECT_EQ(files.openFilters.size(), 9u);
    EXPECT_EQ(files.openFilters.front().description, "Supported Images");
    BackgroundLayer* background = window->getLayerList().getBackground();
    EXPECT_EQ(background->getFilePath(), photo.toStdString());
    int w = 0, h = 0;
    background->getFullSize(w, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    // Loading a photograph switches the window to Setup and enables the final render.
    EXPECT_EQ(window->getMode(), kModeSetup);
    EXPECT_TRUE(window->action(kCmdRenderFinal)->isEnabled());
}

TEST_F(JobsTest, CancelledOrUnreadableOpenChangesNothing) {
    window->runCommand(kCmdOpenBackground); // the script answers Cancel
    finish();
    EXPECT_EQ(window->getLayerList().getBackground(), nullptr);

    // A file with a .png name but text content makes the load fail: the background stays empty and
    // exactly one message says the file cannot be opened.
    const QString notAnImage = folder.filePath("text.png");
    QFile file(notAnImage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is no picture");
    file.close();
    files.openAnswers.push_back(notAnImage);
    window->runCommand(kCmdOpenBackground);
    finish();
    EXPECT_EQ(window->getLayerList().getBackground(), nullptr);
    ASSERT_EQ(questions.told.size(), 1u);
    EXPECT_TRUE(questions.told[0].contains("cannot be opened"));
}

TEST_F(JobsTest, SetupWithoutAPhotographAsksForOneHereAndNow) {
    window->setMode(kModeSetup, true); // cancelled: back to Place
    EXPECT_EQ(window->getMode(), kModePlace);
    EXPECT_EQ(window->getLayerList().getBackground(), nullptr);
    files.openAnswers.push_back(photo);
    // With an answer queued, the photograph is loaded before setMode returns: no job is left
    // running and the mode is Setup.
    window->setMode(kModeSetup, true);
    EXPECT_EQ(window->getMode(), kModeSetup);
    ASSERT_NE(window->getLayerList().getBackground(), nullptr);
    EXPECT_FALSE(window->getRender().jobRunning());
    EXPECT_TRUE(waitFor([] { return !anyStatusDialog(); }));
}

TEST_F(JobsTest, RenderFinalWithACancelledSaveDialogRendersNothing) {
    openPhoto();
    window->runCommand(kCmdRenderFinal); // Cancel
    finish();
    // One save dialog with five filters was shown; once it is cancelled, no window opens and no
    // message is told.
    EXPECT_EQ(files.saves, 1);
    EXPECT_EQ(files.saveFilters.size(), 5u);
    EXPECT_EQ(openFinalWindows(), 0);
    EXPECT_TRUE(questions.told.empty());
}

TEST_F(JobsTest, F5ShowsTheFullResolutionPictureWithoutSaving) {
    openPhoto();
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    // F5 renders without any save dialog. The folder still holds only photo.png, so the single
    // image file counted below is the fixture's own.
    QCoreApplication::sendEvent(window.get(), &f5);
    finish();
    EXPECT_EQ(files.saves, 0);
    ASSERT_TRUE(waitFor([] { return openFinalWindows() == 1; }));
    QWidget* shown = finalWidgets().front();
    EXPECT_EQ(shown->windowTitle(), "Final Render");
    EXPECT_EQ(QDir(folder.path()).entryList({"*.bmp", "*.png", "*.jpg", "*.gif", "*.tif"}).size(),
              1);
}

TEST_F(JobsTest, TwoFinalRenderWindowsCloseIndependently) {
    openPhoto();
    // Each render-show command opens its own window; closing the first leaves the second open, and
    // it still paints.
    window->runCommand(kCmdRenderShow);
    finish();
    window->runCommand(kCmdRenderShow);
    finish();
    ASSERT_TRUE(waitFor([] { return openFinalWindows() == 2; }));
    QList<QWidget*> shown = finalWidgets();
    shown[0]->close();
    ASSERT_TRUE(waitFor([] { return openFinalWindows() == 1; }));
    QWidget* left = finalWidgets().front();
    EXPECT_EQ(left, shown[1]);
    left->repaint(); // still working
    left->close();
    EXPECT_TRUE(waitFor([] { return openFinalWindows() == 0; }));
}

// typed is the name given to the save dialog along with filter. written is the file that must
// appear, and format is what QImageReader reports for it.
struct OutputCase {
    const char* typed;
    int filter;
    const char* written;
    const char* format; // as the image reader names it
};

void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << c.typed << " with filter " << c.filter;
}

class FinalOutputTable : public JobsTest, public testing::WithParamInterface<OutputCase> {};

// A recognised extension, in any letter case, wins over the chosen filter; otherwise the filter's
// extension is appended. By this table, "out" with filter 4 becomes out.png and "out.v2" with
// filter 3 becomes out.v2.jpg.
TEST_P(FinalOutputTable, FollowsTheTypedExtensionElseTheFilter) {
    openPhoto();
    const OutputCase& c = GetParam();
    files.saveAnswers.push_back(folder.filePath(c.typed));
    files.saveFilter = c.filter;
    window->runCommand(kCmdRenderFinal);
    finish();
    const QString written = folder.filePath(c.written);
    ASSERT_TRUE(QFile::exists(written)) << c.written;
    EXPECT_EQ(QImageReader(written).format(), QByteArray(c.format));
    QImageReader reader(written);
    // The written image keeps the photograph's 64 by 48 size, and a final window opens after the
    // save.
    EXPECT_EQ(reader.size(), QSize(64, 48));
    EXPECT_TRUE(waitFor([] { return openFinalWindows() == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Formats, FinalOutputTable,
                         testing::Values(OutputCase{"out.png", 1, "out.png", "png"},
                                         OutputCase{"out.JPG", 4, "out.JPG", "jpeg"},
                                         OutputCase{"out.tiff", 2, "out.tiff", "tiff"},
                                         OutputCase{"out", 4, "out.png", "png"},
                                         OutputCase{"out.v2", 3, "out.v2.jpg", "jpeg"},
                                         OutputCase{"out.bmp", 5, "out.bmp", "bmp"}));

TEST_F(JobsTest, AFailedFinalSaveIsToldAndOpensNoWindow) {
    openPhoto();
    // The folder does not exist, so the save fails. One error message is told and, once pending
    // events have run, no window is open.
    files.saveAnswers.push_back(folder.filePath("no/such/folder/out.png"));
    window->runCommand(kCmdRenderFinal);
    finish();
    ASSERT_EQ(questions.told.size(), 1u);
    EXPECT_TRUE(questions.told[0].startsWith(
        "Quorvane Photoloom Error|The final image could not be saved"));
    QCoreApplication::processEvents();
    EXPECT_EQ(openFinalWindows(), 0);
}

TEST_F(JobsTest, ASecondJobIsRefusedWhileOneRuns) {
    // The open dialog holds the loader until the test lets it go.
    std::atomic<bool> release{false};
    // Blocks the dialog until release is set, so the open job stays running while the test tries
    // other commands.
    class Holding : public ScriptedFiles {
    public:
        explicit Holding(std::atomic<bool>& r) : release_(r) {}
        std::optional<QString> openFile(const Filters& f, const QString& s) override {
            EXPECT_TRUE(waitFor([this] { return release_.load(); }))
                << "the test never let the loader go";
            return ScriptedFiles::openFile(f, s);
        }
        std::atomic<bool>& release_;
    } holding(release);
    window->setFileChooser(&holding);
    window->runCommand(kCmdOpenBackground);
    // runCommand has returned while the dialog is still held, so the job is running and the open
    // command is greyed.
    EXPECT_TRUE(window->getRender().jobRunning());
    EXPECT_FALSE(window->action(kCmdOpenBackground)->isEnabled());
    // Both commands are refused while the job runs: no second dialog opens and no final render
    // starts.
    window->runCommand(kCmdOpenBackground);
    window->runCommand(kCmdRenderShow);
    EXPECT_FALSE(window->getRender().finalBusy());
    release = true;
    finish();
    EXPECT_EQ(holding.opens, 1);
    // holding is a local that is about to be destroyed, so the fixture's chooser is put back
    // before teardown.
    window->setFileChooser(&files);
}

// ---- projects through the commands ----

TEST_F(JobsTest, SaveSetsTheTitleAndTheRecentListAndLoadBringsItBack) {
    // Saving names the project after the file's base name, puts the path first in the recent list
    // and makes it the current project. The bytes are kept to compare against the loaded result.
    openPhoto();
    const QString path = folder.filePath("street.plp");
    files.saveAnswers.push_back(path);
    window->runCommand(kCmdSaveProject);
    EXPECT_EQ(window->getProjectTitle(), "street");
    EXPECT_EQ(window->recentProjects().entries()[0], path.toStdString());
    EXPECT_EQ(window->currentProjectPath(), path.toStdString());
    const std::string saved = project::toBytes(window->getLayerList());

    // Clearing the layers first means equal bytes can only come from the loaded file.
    window->getLayerList().closeAll();
    files.openAnswers.push_back(path);
    window->runCommand(kCmdLoadProject); // "save first?" is answered No
    ASSERT_NE(window->getLayerList().getBackground(), nullptr);
    EXPECT_EQ(project::toBytes(window->getLayerList()), saved);
    // Loading a project returns the window to Place.
    EXPECT_EQ(window->getMode(), kModePlace);
}

TEST_F(JobsTest, AFailedSaveIsToldAndChangesNothingAndStopsTheClose) {
    openPhoto();
    files.saveAnswers.push_back(folder.filePath("no/such/folder/p.plp"));
    window->runCommand(kCmdSaveProject);
    ASSERT_EQ(questions.told.size(), 1u);
    EXPECT_TRUE(questions.told[0].contains("could not be written"));
    // A failing save leaves the title empty and the first recent entry empty as well.
    EXPECT_EQ(window->getProjectTitle(), "");
    EXPECT_EQ(window->recentProjects().entries()[0], "");

    // Exit, "save?" Yes, and the save fails: the window stays.
    window->show();
    files.saveAnswers.push_back(folder.filePath("no/such/folder/p.plp"));
    // Yes to the save prompt leads to the same failing save, so close returns false and the window
    // stays visible.
    questions.answers = {QMessageBox::Yes};
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(JobsTest, ADamagedProjectKeepsTheCompositionAndSaysWhy) {
    openPhoto();
    const std::string before = project::toBytes(window->getLayerList());
    const QString path = folder.filePath("damaged.plp");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Only the first half of a valid project is written, so loading it fails partway; the
    // composition must stay byte for byte as it was.
    file.write(QByteArray::fromStdString(before.substr(0, before.size() / 2)));
    file.close();
    window->openPath(path);
    EXPECT_EQ(project::toBytes(window->getLayerList()), before);
    ASSERT_EQ(questions.told.size(), 1u);
    EXPECT_TRUE(questions.told[0].contains("cannot be loaded"));
    EXPECT_EQ(window->getProjectTitle(), "");
    EXPECT_EQ(window->recentProjects().entries()[0], "");

    // A path that does not exist gives a second, different message.
    window->openPath(folder.filePath("gone.plp"));
    ASSERT_EQ(questions.told.size(), 2u);
    EXPECT_TRUE(questions.told[1].contains("cannot be found"));
}

TEST_F(JobsTest, QuickSaveAndAutosaveLeaveTheRecentListAlone) {
    openPhoto();
    const QString path = folder.filePath("quick.plp");
    files.saveAnswers.push_back(path);
    window->runCommand(kCmdSaveProject);
    // The path is dropped from the recent list and the file deleted, so the next checks show
    // Ctrl+S writing to the current project path again without re-adding it to the list.
    window->recentProjects().remove(path.toStdString());
    QFile::remove(path);
    QKeyEvent ctrlS(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
    QCoreApplication::sendEvent(window.get(), &ctrlS);
    EXPECT_TRUE(QFile::exists(path));
    // Autosave writes its own file and, like Ctrl+S, leaves the first recent entry empty.
    window->autosave();
    EXPECT_TRUE(QFile::exists(paths.autosaveFile()));
    EXPECT_EQ(window->recentProjects().entries()[0], "");
}

TEST_F(JobsTest, AutosaveSkipsWhileAnotherProgramHoldsItsLock) {
    openPhoto();
    // Holding the lock file beside the autosave file, as another program would, makes autosave
    // write nothing; tryLock(0) takes the lock without waiting.
    QLockFile other(paths.autosaveFile() + ".lock");
    ASSERT_TRUE(other.tryLock(0));
    window->autosave();
    EXPECT_FALSE(QFile::exists(paths.autosaveFile()));
    other.unlock();
    window->autosave();
    EXPECT_TRUE(QFile::exists(paths.autosaveFile()));
}

// ---- the status dialog and the final render window ----

TEST(StatusDialogTest, StepsThroughItsTextsWithItsOwnCounters) {
    // For counts 1 and 2, the texts run through background, layer 1 of 2, layer 2 of 2 and saving,
    // and progress reports those 4 stages. The second dialog's counter stays at 0 while the first
    // one steps.
    guiApp();
    StatusDialog first(nullptr, 1, 2);
    StatusDialog other(nullptr, 1, 5);
    EXPECT_EQ(first.lineText(StatusDialog::kOperationLine), "Rendering Final Image...");
    std::vector<QString> seen{first.lineText(StatusDialog::kStatusLine)};
    for (int i = 0; i < 3; ++i) {
        QEvent step(eventTypeOf(MSG_STATUS_STEP));
        QCoreApplication::sendEvent(&first, &step);
        seen.push_back(first.lineText(StatusDialog::kStatusLine));
    }
    EXPECT_EQ(seen, (std::vector<QString>{"Rendering Background Layer", "Rendering Layer 1 of 2",
                                          "Rendering Layer 2 of 2", "Saving Image To Disk..."}));
    EXPECT_EQ(other.current(), 0);
    EXPECT_EQ(other.lineText(StatusDialog::kStatusLine), "Rendering Background Layer");
    EXPECT_EQ(first.progress(), 4); // background, 2 layers, saving

    // With 0, 0 the dialog is for loading and shows --- as its status. With -3, 4 it starts at
    // layer 3 of 4 and shows no spinner text.
    StatusDialog loading(nullptr, 0, 0);
    EXPECT_EQ(loading.lineText(StatusDialog::kOperationLine), "Loading Background Image...");
    EXPECT_EQ(loading.lineText(StatusDialog::kStatusLine), "---");
    StatusDialog host(nullptr, -3, 4);
    EXPECT_EQ(host.lineText(StatusDialog::kStatusLine), "Rendering Layer 3 of 4");
    EXPECT_EQ(host.lineText(StatusDialog::kSpinnerLine), "");
}

TEST(StatusDialogTest, EscapeAndCloseDoNothingAndEachTakesDownOnlyItsCursor) {
    guiApp();
    // Escape and close are ignored, so only MSG_STATUS_CLOSE takes a dialog down. Qt stacks
    // override cursors, so each shown dialog pushes one and each closed dialog must remove only
    // its own.
    auto* a = new StatusDialog(nullptr, 1, 1);
    auto* b = new StatusDialog(nullptr, 0, 0);
    QEvent show(eventTypeOf(MSG_STATUS_SHOW));
    QCoreApplication::sendEvent(a, &show);
    QCoreApplication::sendEvent(b, &show);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(a, &escape);
    EXPECT_FALSE(a->close());
    EXPECT_TRUE(a->isVisible());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);

    QEvent close(eventTypeOf(MSG_STATUS_CLOSE));
    QCoreApplication::sendEvent(a, &close);
    // Runs the deferred deletion that the close posted, so the cursor check sees the dialog's
    // teardown.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(QApplication::overrideCursor(), nullptr); // b still works
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QCoreApplication::sendEvent(b, &close);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(StatusDialogTest, TheSpinnerCyclesWithPeriodFour) {
    std::vector<QString> glyphs;
    // Phase 4 gives the same glyph as phase 0, and phases 5 to 7 repeat 1 to 3.
    for (unsigned phase = 0; phase < 8; ++phase)
        glyphs.push_back(StatusDialog::spinnerGlyph(phase));
    EXPECT_EQ(glyphs, (std::vector<QString>{"\\", "|", "/", "---", "\\", "|", "/", "---"}));
}

struct PlacementCase {
    QSize picture;
    QRect client;
    bool horizontal;
    bool vertical;
};

TEST(FinalRenderWindowTest, ClientAreaIsAtMostThreeQuartersOfTheWorkAreaAndCentred) {
    // The client area is capped at three quarters of the work area, here 1200 by 900, and centred.
    // A 1000 by 800 picture fits at ((1600-1000)/2, (1200-800)/2) = (300, 200); a 3000 by 2000
    // picture is cut to 1200 by 900 at (200, 150) and gets both bars.
    const QRect work(0, 0, 1600, 1200);
    const std::vector<PlacementCase> cases = {
        {{1000, 800}, {300, 200, 1000, 800}, false, false},
        {{3000, 2000}, {200, 150, 1200, 900}, true, true},
        {{1200, 100}, {200, 550, 1200, 100}, true, false},
        {{10, 900}, {795, 150, 10, 900}, false, true},
    };
    for (const auto& c : cases) {
        const auto p = FinalRenderWindow::placementFor(c.picture, work);
        EXPECT_EQ(p.client, c.client) << c.picture.width() << "x" << c.picture.height();
        EXPECT_EQ(p.horizontalBar, c.horizontal);
        EXPECT_EQ(p.verticalBar, c.vertical);
    }
    // A work area that does not start at the origin keeps it centred.
    EXPECT_EQ(FinalRenderWindow::placementFor({100, 100}, QRect(1600, 40, 1600, 1200)).client,
              QRect(2350, 590, 100, 100));
}

TEST(FinalRenderWindowTest, KeepsItsOwnCopyOfThePicture) {
    guiApp();
    auto picture = std::make_unique<RawImage>(solidImage(30, 20, 3, {1, 2, 3}));
    auto* window = new FinalRenderWindow(nullptr);
    // The source picture is destroyed right after setPicture, so reading back the size and colour
    // shows the window kept its own copy.
    window->setPicture(*picture);
    picture.reset();
    EXPECT_EQ(window->picture().size(), QSize(30, 20));
    EXPECT_EQ(window->picture().pixelColor(5, 5), QColor(1, 2, 3));
    window->window()->close(); // deletes the object too
    // Runs the deletion that the close scheduled before the test ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
