/*
 * Drives the main window through its link to a host process, and checks its export-layers command.
 * A ScriptedHost runs a script against the socket the window is pointed at through the
 * environment, while the test thread pumps Qt events and reads window state. The two sides meet on
 * atomics that each one waits for. ToldQuestions stands in for message boxes: it answers every
 * question with No and records each message, so a test can count the warnings.
 */
#include "GuiApp.h"
#include "HostLink.h"
#include "HostLinkSupport.h"
#include "HostPackets.h"
#include "MainWindow.h"
#include "ShellTexts.h"

#include <QAction>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace hostlink;
using namespace std::chrono_literals;

namespace {

// Records messages as "warning|caption|text" or "other|caption|text", so one vector comparison
// checks the icon, caption and wording together.
class ToldQuestions : public UserQuestions {
public:
    QMessageBox::StandardButton ask(QMessageBox::Icon, const QString&, const QString&,
                                    QMessageBox::StandardButtons) override {
        return QMessageBox::No;
    }
    void tell(QMessageBox::Icon icon, const QString& caption, const QString& text) override {
        told.push_back((icon == QMessageBox::Warning ? "warning|" : "other|") + caption + "|" +
                       text);
    }
    std::vector<QString> told;
};

// The main window started by a host: "-a" with PHOTOLOOM_LINK naming the
// scripted host's socket.
class HostLinkWindowTest : public ::testing::Test {
protected:
    // guiApp() is called first so a Qt application exists before any window is made.
    HostLinkWindowTest() { guiApp(); }
    // Clearing the variable keeps a later window from linking to a host that has already finished.
    ~HostLinkWindowTest() override { qunsetenv(kLinkVariable); }

    // The variable is set before the window is built, and the recorder is installed before
    // enterExternalMode, so whatever the link reports from then on lands in questions.told.
    std::unique_ptr<MainWindow> startWindow(const ScriptedHost& host) {
        qputenv(kLinkVariable, host.name().toLocal8Bit());
        auto window = std::make_unique<MainWindow>(paths, false);
        window->setQuestions(&questions);
        window->enterExternalMode();
        return window;
    }

    // folder is declared before paths, so it is constructed first and paths gets a directory that
    // already exists.
    QTemporaryDir folder;
    ProgramPaths paths{folder.path()};
    ToldQuestions questions;
};

TEST_F(HostLinkWindowTest, APhotographStartsSetupAndCancelGreysTheCommandWithOneWarning) {
    int modeAfterPhoto = -1;
    bool greyedAfterCancel = false;
    std::unique_ptr<MainWindow> window;
    std::atomic<int> step{0};
    // The script runs beside the test thread, and step hands control back and forth: it is 1 once
    // the photograph has been answered and 2 once the test has checked the window.
    ScriptedHost host([&](HostEndpoint& h) {
        // Gives up if registration fails or no frame arrives within 5000 ms, which leaves the
        // test's waits to fail.
        if (!registerWith(h) || !h.next(5000))
            return;
        // An 8 by 6 three-channel image is 8*6*3 = 144 bytes, all set to 77. It goes into the
        // shared section named after the server before the image packet announces it.
        ExternalImageData image;
        image.width = 8;
        image.height = 6;
        image.channels = 3;
        image.dataSize = 8 * 6 * 3;
        image.data.assign(image.dataSize, 77);
        // The call with no buffer is used only for its return value, the byte count; the second
        // call fills a buffer of that size.
        std::vector<uint8_t> bytes(image.write(nullptr));
        image.write(bytes.data());
        auto shared =
            SharedSection::create(sharedSectionName(h.serverName().toStdString()), bytes.size());
        std::memcpy(shared->data(), bytes.data(), bytes.size());
        h.post(kImage, 1, 5);
        h.next(5000);
        step = 1;
        EXPECT_TRUE(waitFor([&] { return step == 2; }));
        // Two cancels are posted on purpose: the single warning expected in questions.told shows
        // that the lost host is reported once.
        h.post(kCancel, 1, 0);
        h.post(kCancel, 1, 0);
        // Waits up to 700 ms so the window gets to act on the cancels before the script ends.
        h.next(700);
    });
    window = startWindow(host);
    EXPECT_TRUE(window->action(kCmdRenderToImageEditor)->isEnabled());
    EXPECT_FALSE(window->action(kCmdOpenBackground)->isEnabled());
    EXPECT_TRUE(waitFor([&] { return step == 1; }, 10s));
    // Lets queued events run so the window takes in the photograph before its mode is read.
    QCoreApplication::processEvents();
    modeAfterPhoto = window->getMode();
    ASSERT_TRUE(window->getLayerList().getBackground());
    EXPECT_EQ(window->getLayerList().getBackground()->getSourceImage().getWidth(), 8);
    step = 2;
    ASSERT_TRUE(host.finish());
    // Delivers the cancels, after which the command is greyed and external mode has been left.
    QCoreApplication::processEvents();
    greyedAfterCancel = !window->action(kCmdRenderToImageEditor)->isEnabled();
    EXPECT_EQ(modeAfterPhoto, kModeSetup);
    EXPECT_TRUE(greyedAfterCancel);
    EXPECT_FALSE(window->isExternalHostMode());
    EXPECT_EQ(questions.told,
              std::vector<QString>{QString("warning|") + texts::kWarningCaption + "|" + kLostText});
}

TEST_F(HostLinkWindowTest, ClosingTheWindowTellsTheHost) {
    std::vector<std::string> seen;
    std::atomic<bool> registered{false};
    ScriptedHost host([&](HostEndpoint& h) {
        if (!registerWith(h))
            return;
        // Records every frame until the closed frame or 3000 ms of silence. registered flips on
        // the first frame, so the test closes only once the window is known to be talking.
        while (auto f = h.next(3000)) {
            seen.push_back(frameText(*f));
            registered = true;
            if (f->name == kClosed)
                break;
        }
    });
    auto window = startWindow(host);
    EXPECT_TRUE(waitFor([&] { return registered.load(); }, 5s));
    window->close();
    ASSERT_TRUE(host.finish());
    // "ready 0" is the window's first frame and "closed 0" follows the close; nothing else is
    // expected between them.
    EXPECT_EQ(seen, (std::vector<std::string>{"ready 0", "closed 0"}));
}

} // namespace

namespace {

TEST(ExportLayersCommand, WritesTheFileOrTellsWhyNot) {
    guiApp();
    QTemporaryDir folder;
    ProgramPaths paths{folder.path()};
    ToldQuestions questions;
    MainWindow window(paths, false);
    window.setQuestions(&questions);
    // The command stays greyed until a background exists and updateCommandStates recomputes the
    // states.
    EXPECT_FALSE(window.action(kCmdExportLayers)->isEnabled()) << "nothing to export yet";
    BackgroundLayer background;
    background.setPhoto(RawImage(32, 24, 3, nullptr));
    window.getLayerList().setBackground(&background);
    window.updateCommandStates();
    EXPECT_TRUE(window.action(kCmdExportLayers)->isEnabled());
    EXPECT_EQ(window.action(kCmdExportLayers)->text(), "Export &Layers...");

    // The command asks for the file, then writes it.
    class OneSave : public FileChooser {
    public:
        // Opening is never asked for here; the empty optional stands for Cancel.
        std::optional<QString> openFile(const Filters&, const QString&) override { return {}; }
        std::optional<QString> saveFile(const Filters& filters, const QString&, int&) override {
            // Keeps the first filter's patterns so the test can check that the dialog offered
            // *.ora.
            offered = filters.at(0).patterns;
            return path;
        }
        QString path;
        std::string offered;
    } files;
    files.path = folder.filePath("by-command.ora");
    window.setFileChooser(&files);
    window.runCommand(kCmdExportLayers);
    EXPECT_EQ(files.offered, "*.ora");
    EXPECT_TRUE(QFileInfo(files.path).size() > 0);
    // files is destroyed before window, so the window is left holding no pointer to it.
    window.setFileChooser(nullptr);

    const QString good = folder.filePath("layers.ora");
    EXPECT_TRUE(window.exportLayersTo(good));
    EXPECT_TRUE(QFileInfo(good).size() > 0);
    EXPECT_TRUE(questions.told.empty());
    // The missing/ folder does not exist, so the write fails and exactly one warning with the
    // error caption is told.
    EXPECT_FALSE(window.exportLayersTo(folder.filePath("missing/layers.ora")));
    ASSERT_EQ(questions.told.size(), 1u);
    EXPECT_TRUE(questions.told[0].startsWith(QString("warning|") + texts::kErrorCaption +
                                             "|The layers could not be written to"))
        << questions.told[0].toStdString();
}

} // namespace
