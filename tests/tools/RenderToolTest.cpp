// photoloom-render against the program: a project made and saved by the
// main window, rendered final by the window and by the tool, gives the same
// file byte for byte.
#include "../app/GuiApp.h"
#include "../app/OraSupport.h"
#include "MainWindow.h"
#include "Render.h"
#include "StatusDialog.h"
#include "TestSupport.h"
#include "VelClient.h"
#include "WaitFor.h"
#include "WindowMessages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

namespace {

using namespace std::chrono_literals;

// A file chooser driven by two queues: each open or save request takes the front path of its queue
// and returns no file once that queue is empty; a test queues the path before it runs the command
// that asks for it.
class ScriptedFiles : public FileChooser {
public:
    std::optional<QString> openFile(const Filters&, const QString&) override { return take(opens); }
    std::optional<QString> saveFile(const Filters&, const QString&, int& filter) override {
        filter = 4;
        return take(saves);
    }
    std::deque<QString> opens, saves;

private:
    static std::optional<QString> take(std::deque<QString>& q) {
        if (q.empty())
            return std::nullopt;
        QString v = q.front();
        q.pop_front();
        return v;
    }
};

// Answers every question with No and records every message it is told, so a failed save can report
// the program's own text.
class Silent : public UserQuestions {
public:
    std::vector<QString> told;
    QMessageBox::StandardButton ask(QMessageBox::Icon, const QString&, const QString&,
                                    QMessageBox::StandardButtons) override {
        return QMessageBox::No;
    }
    void tell(QMessageBox::Icon, const QString&, const QString& text) override {
        told.push_back(text);
    }
};

// Returns an empty array when the file cannot be opened, so two missing files compare equal.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Standard output and standard error are merged, so the returned log holds both in the order they
// were written; the wait is up to 300 s for a full render.
QString runTool(const QStringList& args, int& exitCode) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(PHOTOLOOM_RENDER_TOOL), args);
    EXPECT_TRUE(tool.waitForFinished(300000));
    exitCode = tool.exitCode();
    return QString::fromUtf8(tool.readAll());
}

TEST(RenderTool, RendersAProjectOfTheProgramToTheSamePixelsAsRenderFinal) {
    guiApp();
    // Content is read from the program's directory; a missing library fails the test with the load
    // error.
    velClient content({PHOTOLOOM_PROGRAM_DIR "/", ""});
    ASSERT_TRUE(content.hasLibrary()) << content.loadError();
    QTemporaryDir folder;
    const QString photo = folder.filePath("yard.png");
    // A photograph small enough to be shown at full size.
    QImage picture(360, 240, QImage::Format_RGB888);
    // A gradient in both directions, so any shift or rescale of the photograph changes pixels.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 360; ++x)
            picture.setPixelColor(x, y, QColor(90 + y / 4, 120 + x / 6, 150));
    ASSERT_TRUE(picture.save(photo));

    ScriptedFiles files;
    Silent questions;
    auto window = std::make_unique<MainWindow>(ProgramPaths(folder.path()), false);
    window->setFileChooser(&files);
    window->setQuestions(&questions);
    window->resize(1000, 800);
    files.opens.push_back(photo);
    window->runCommand(kCmdOpenBackground);
    // Opening starts a render job; the layer list is only checked once the job has finished.
    ASSERT_TRUE(waitFor([&] { return !window->getRender().jobRunning(); }, 120s));
    ASSERT_NE(window->getLayerList().getBackground(), nullptr);
    // A scale of exactly 1 means the photograph is shown at full size.
    ASSERT_EQ(window->getLayerList().getBackgroundScale(), 1.0);
    window->setMode(kModePlace, true);

    LayerList& list = window->getLayerList();
    const std::string vel = PHOTOLOOM_PROGRAM_DIR "/VEL/";
    // Three items, each added from its content file at its own position in the Place mode set just
    // before.
    ASSERT_NE(list.addContentLayer(vel + "crate.vel", 120, 200), nullptr);
    ASSERT_NE(list.addContentLayer(vel + "tree.vel", 260, 190), nullptr);
    ASSERT_NE(list.addContentLayer(vel + "walking-person.vel", 190, 230), nullptr);
    window->getRender().waitUntilIdle();

    const QString project = folder.filePath("yard.plp");
    // The save path is queued before the command, which asks the chooser for it.
    files.saves.push_back(project);
    window->runCommand(kCmdSaveProject);
    // On failure the first message told to the user is printed.
    ASSERT_TRUE(QFile::exists(project))
        << (questions.told.empty() ? "" : questions.told[0].toStdString());

    // The program renders the project as it was saved: a project keeps six
    // significant digits of every number, so the live composition before the
    // save can differ from it by a hair (an item's scale, a pixel of its place).
    files.opens.push_back(project);
    // Loading the saved project again makes the window render exactly what the tool will read.
    window->runCommand(kCmdLoadProject);
    window->getRender().waitUntilIdle();
    ASSERT_EQ(window->getLayerList().getCount(), 3);
    const QString byProgram = folder.filePath("program.png");
    files.saves.push_back(byProgram);
    // Render Final asks the chooser where to save and writes program.png, while the job runs in
    // the background.
    window->runCommand(kCmdRenderFinal);
    ASSERT_TRUE(waitFor([&] { return !window->getRender().jobRunning(); }, 120s));
    ASSERT_TRUE(QFile::exists(byProgram));
    // Pictures for people to look at: the window, the final render window and
    // a status dialog in the middle of a render.
    QDir().mkpath(PHOTOLOOM_RESULT_DIR);
    window->show();
    QCoreApplication::processEvents();
    window->grab().save(PHOTOLOOM_RESULT_DIR "/main-window.png");
    // Saves the final render window, found by its object name, when it is visible.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "FINALRENDER" && w->isVisible())
            w->grab().save(PHOTOLOOM_RESULT_DIR "/final-render-window.png");
    }
    {
        // Two step events move the dialog partway through its count before it is captured.
        StatusDialog status(window.get(), 1, 3);
        QEvent step(eventTypeOf(MSG_STATUS_STEP));
        QCoreApplication::sendEvent(&status, &step);
        QCoreApplication::sendEvent(&status, &step);
        status.grab().save(PHOTOLOOM_RESULT_DIR "/status-dialog.png");
    }
    // The window is destroyed before the tool runs, so only the project file links the two
    // renders.
    window.reset();

    const QString byTool = folder.filePath("tool.png");
    int exitCode = -1;
    const QString ora = folder.filePath("layers.ora");
    // The tool renders at quality 3 and also writes each layer into a folder and an OpenRaster
    // file.
    const QString log = runTool({project, byTool, "--quality", "3", "--layers",
                                 folder.filePath("layers"), "--layers-ora", ora},
                                exitCode);
    ASSERT_EQ(exitCode, 0) << log.toStdString();
    // The log must report the third of three layers and exactly one save.
    EXPECT_TRUE(log.contains("Rendering Layer 3 of 3")) << log.toStdString();
    EXPECT_EQ(log.count("Saving Image To Disk..."), 1) << log.toStdString();
    const QImage a(byTool), b(byProgram);
    int differing = 0;
    // Counts differing pixels over the area both images share, which gives a readable count before
    // the stricter byte comparison.
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    QDir().mkpath(PHOTOLOOM_RESULT_DIR);
    a.save(PHOTOLOOM_RESULT_DIR "/tool.png");
    b.save(PHOTOLOOM_RESULT_DIR "/program.png");
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(bytesOf(byTool), bytesOf(byProgram));
    EXPECT_EQ(QImage(byTool).size(), QSize(360, 240));
    EXPECT_TRUE(QFile::exists(folder.filePath("layers/layers.txt")));
    EXPECT_TRUE(QFile::exists(folder.filePath("layers/layer001.png")));

    // The layered file: its merged image is the final image, and its layers
    // (photograph, items, shadows) flatten to it as the composition blends.
    const Archive archive = readArchive(ora.toStdString());
    ASSERT_FALSE(archive.names.empty());
    EXPECT_EQ(archive.names.front(), "mimetype");
    EXPECT_EQ(archive.method.at("mimetype"), ZIP_CM_STORE);
    const QImage merged = QImage::fromData(archive.bytes.at("mergedimage.png"))
                              .convertToFormat(QImage::Format_RGB888);
    const QImage final = a.convertToFormat(QImage::Format_RGB888);
    EXPECT_EQ(merged, final);
    int w = 0, h = 0;
    // The stack ends with the photograph, so it runs from the top layer to the bottom.
    const std::vector<StackLayer> stack = readStack(archive, w, h);
    EXPECT_EQ(QSize(w, h), QSize(360, 240));
    ASSERT_GE(stack.size(), 4u) << "the photograph and three items";
    EXPECT_EQ(stack.back().name, "Background Layer");
    const std::vector<double> flat = flatten(archive, stack, w, h, true);
    int worst = 0;
    // The largest difference of any channel between the flattened layers and the final image must
    // be at most 1.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, static_cast<int>(std::abs(
                                            flat[(static_cast<size_t>(y) * w + x) * 3 + c] -
                                            final.constScanLine(y)[3 * x + c])));
    EXPECT_LE(worst, 1);
}

// A refused run: its label, its arguments with %1 standing for the test folder, the expected exit
// code, and text the log must contain.
struct Failure {
    const char* name;
    QStringList args; // %1 is a folder of the test
    int exitCode;
    const char* says;
};

TEST(RenderTool, FailsWithAClearMessage) {
    QTemporaryDir folder;
    QFile damaged(folder.filePath("damaged.plp"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // A few lines of numbers in a project file, for the "cannot be loaded" case.
    damaged.write("2\n2\n1\n2\n0.5\n");
    damaged.close();
    const QString f = folder.path();
    // Command-line errors exit with 2 and problems with files exit with 1.
    const std::vector<Failure> cases = {
        {"no arguments", {}, 2, "needs a project and an output file"},
        {"bad quality", {f + "/a.plp", f + "/o.png", "--quality", "9"}, 2, "--quality must be"},
        {"unknown option", {f + "/a.plp", f + "/o.png", "--fast"}, 2, "unknown option"},
        {"unknown format", {f + "/a.plp", f + "/o.webp"}, 1, "cannot tell the format"},
        {"missing project", {f + "/a.plp", f + "/o.png"}, 1, "cannot be found"},
        {"damaged project", {f + "/damaged.plp", f + "/o.png"}, 1, "cannot be loaded"},
    };
    for (const Failure& c : cases) {
        int exitCode = -1;
        const QString log = runTool(c.args, exitCode);
        EXPECT_EQ(exitCode, c.exitCode) << c.name;
        EXPECT_TRUE(log.contains(c.says)) << c.name << ": " << log.toStdString();
    }
    // No case may leave an output image behind.
    EXPECT_FALSE(QFile::exists(f + "/o.png"));
    int exitCode = -1;
    // Help exits with 0 and starts with the usage line.
    EXPECT_TRUE(runTool({"--help"}, exitCode).contains("Usage: photoloom-render"));
    EXPECT_EQ(exitCode, 0);
}

} // namespace
