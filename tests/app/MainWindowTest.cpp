/*
 * Checks the main window's shell rules without running real jobs. RecordingWindow replaces each
 * save, load, open, render, host and setup hook with one that appends a string to calls.
 * ScriptedQuestions answers message boxes from a queue and records each question and notice, so a
 * test can assert the exact order of prompts and actions. Parameterized tables cover menu enabling
 * by host, background and running job, key handling by mode and manipulation, and the exit and
 * close-project dialogs. Further tests cover recent projects, opened and dropped paths, help,
 * quitting during a job, and external host mode.
 */
#include "MainWindow.h"
#include "FloatingToolbar.h"
#include "GuiApp.h"
#include "Render.h"
#include "Setup.h"
#include "ShellTexts.h"
#include "StartupCheck.h"
#include "TestSupport.h"
#include "ToolbarArt.h"
#include "WaitFor.h"

#include <QAction>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <deque>
#include <future>

namespace {

// Answers the main window's questions from a script and keeps what it was
// asked and told, in order.
class ScriptedQuestions : public UserQuestions {
public:
    // Consumed from the front, one answer per question asked.
    std::deque<QMessageBox::StandardButton> answers;
    std::vector<QString> asked;
    std::vector<QString> told;
    QMessageBox::StandardButton ask(QMessageBox::Icon, const QString&, const QString& text,
                                    QMessageBox::StandardButtons) override {
        // Only the message text is kept, so tests compare it against the text constants.
        asked.push_back(text);
        // Once the script runs out, every further question is answered No.
        if (answers.empty())
            return QMessageBox::No;
        const auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void tell(QMessageBox::Icon, const QString& caption, const QString& text) override {
        // Caption and text are joined with '|', so the About notice is recorded as the window
        // title, '|', then the about text.
        told.push_back(caption + "|" + text);
    }
};

// The main window with every job plugged in by a recorder, so the shell's
// own rules (questions, enabling, keys) can be checked.
class RecordingWindow : public MainWindow {
public:
    RecordingWindow(const ProgramPaths& paths, bool host, bool withJobs = true)
        : MainWindow(paths, host) {
        // features_ is set only after the MainWindow constructor has run, so the recent menu and
        // command states are rebuilt below to reflect all four features; with withJobs false it
        // keeps whatever MainWindow set.
        if (withJobs)
            features_ = {true, true, true, true};
        // questions is a member, constructed before this body runs, so its address is valid for as
        // long as the window lives.
        setQuestions(&questions);
        rebuildRecentMenu();
        updateCommandStates();
    }
    ScriptedQuestions questions;
    std::vector<std::string> calls;
    bool saveSucceeds = true;
    std::vector<int> tabs;

protected:
    // Returns saveSucceeds so the tables can make a save fail and check that closing stops.
    bool saveProjectWithDialog() override {
        calls.push_back("save");
        return saveSucceeds;
    }
    bool quickSaveProject() override {
        calls.push_back("quick save");
        return true;
    }
    bool loadProjectWithDialog() override {
        calls.push_back("load");
        return true;
    }
    bool loadProjectFile(const QString& path) override {
        calls.push_back("load " + path.toStdString());
        return true;
    }
    void startBackgroundLoad() override { calls.push_back("open"); }
    void openBackgroundFile(const QString& path) override {
        calls.push_back("open " + path.toStdString());
    }
    void loadBackgroundNow() override { calls.push_back("load background now"); }
    void startFinalRender(bool toFile) override { calls.push_back(toFile ? "final" : "show"); }
    void sendLayersToHost() override { calls.push_back("to host"); }
    void notifyHostClosed() override { calls.push_back("host closed"); }
    void announceToHost() override { calls.push_back("announce"); }
    void enterSetupTab() override { calls.push_back("enter setup"); }
    void leaveSetupTab() override { calls.push_back("leave setup"); }
    void setupDrag(int dx, int dy, int action) override {
        calls.push_back("setup drag " + std::to_string(dx) + " " + std::to_string(dy) + " " +
                        std::to_string(action));
    }
    void resetSetup() override { calls.push_back("reset setup"); }
    void flashSelected() override { calls.push_back("flash"); }
    // Tab switches are recorded separately, in tabs, rather than in calls.
    void selectControlPanelTab(int tab) override { tabs.push_back(tab); }
};

// sendEvent delivers the key synchronously, so the window has handled it when press returns; no
// key release is sent.
void press(QWidget& window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(&window, &event);
}

class MainWindowTest : public testing::Test {
protected:
    MainWindowTest() { guiApp(); }
    // Command states are refreshed right after the background is set, and the tests read the
    // enabled flags immediately afterwards.
    void giveBackground(MainWindow& window) {
        BackgroundLayer background;
        background.setPhoto(solidImage(64, 48, 3, {90, 120, 150}));
        window.getLayerList().setBackground(&background);
        window.updateCommandStates();
    }
    QTemporaryDir folder;
    // Declared after folder, so it is built from the temporary folder's path.
    ProgramPaths paths{folder.path()};
};

TEST_F(MainWindowTest, StartsWithItsTitleStateMenusAndQuality) {
    RecordingWindow window(paths, false);
    EXPECT_EQ(window.windowTitle(), "Quorvane Photoloom");
    EXPECT_EQ(window.getMode(), kModePlace);
    EXPECT_EQ(window.getTool(), kToolNone);
    EXPECT_EQ(window.getManipulationMode(), kManipulateItem);
    EXPECT_EQ(MainWindowInterface::instance(), &window);
    // With nothing stored, quality reads "3"; KeepsQualityThatIsSet shows that a stored value is
    // kept instead.
    EXPECT_EQ(window.readSetting("Render", "Quality"), "3");
    EXPECT_EQ(window.getBackgroundName(), "No Background");

    const std::vector<std::pair<int, QString>> items = {
        {kCmdOpenBackground, "&Open Background Image..."},
        {kCmdSaveProject, "&Save Project..."},
        {kCmdLoadProject, "&Load Project..."},
        {kCmdCloseProject, "&Close Project"},
        {kCmdExit, "E&xit"},
        {kCmdRenderFinal, "Render &Final"},
        {kCmdRenderToImageEditor, "Render To &Image Editor"},
        {kCmdHelp, "&Help"},
        {kCmdAbout, "&About ..."}};
    for (const auto& [command, text] : items) {
        ASSERT_NE(window.action(command), nullptr) << command;
        EXPECT_EQ(window.action(command)->text(), text);
    }
    QMenu* file = window.menuBar()->actions().at(0)->menu();
    // The seventh action of the first menu, counting any separators, must be the recent-projects
    // submenu.
    EXPECT_EQ(file->actions().at(6)->menu(), window.recentProjectsMenu());
    EXPECT_EQ(window.action(kCmdOpenBackground)->shortcut(), QKeySequence::Open);
    EXPECT_EQ(window.action(kCmdExit)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(window.action(kCmdHelp)->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_TRUE(
        window.action(kCmdAbout)->shortcuts().contains(QKeySequence(Qt::ALT | Qt::Key_Slash)));
}

TEST_F(MainWindowTest, KeepsQualityThatIsSet) {
    // The value is written before the window exists; the temporary string lives until the end of
    // the full expression, so the pointer passed to write stays valid during the call.
    Settings(paths.settingsFile())
        .write("Render", "Quality", std::make_unique<std::string>("7").get());
    RecordingWindow window(paths, false);
    EXPECT_EQ(window.readSetting("Render", "Quality"), "7");
}

TEST_F(MainWindowTest, TheToolbarFollowsTheScreensPixelRatio) {
    RecordingWindow window(paths, false);
    window.show();
    FloatingToolbar* toolbar = window.getToolbar();
    ASSERT_NE(toolbar, nullptr);
    // As if drawn for another screen before the window moved to this one.
    toolbar->setDevicePixelRatio(2.0);
    ASSERT_EQ(toolbar->tabMap().image().size(), art::kTabSize * 2);
    // ScreenChangeInternal is sent when a widget's screen changes; the window must then redraw the
    // toolbar at its own ratio.
    QEvent moved(QEvent::ScreenChangeInternal);
    QCoreApplication::sendEvent(&window, &moved);
    EXPECT_DOUBLE_EQ(toolbar->devicePixelRatio(), window.devicePixelRatioF());
    EXPECT_EQ(toolbar->tabMap().image().size(), art::kTabSize * window.devicePixelRatioF());
}

TEST_F(MainWindowTest, NeverSmallerThanTheMinimum) {
    RecordingWindow window(paths, false);
    window.show();
    window.resize(100, 100);
    // The requested 100×100 is raised to the 240×375 minimum.
    EXPECT_EQ(window.width(), 240);
    EXPECT_EQ(window.height(), 375);
    window.resize(5000, 5000); // beyond the screen: shrinks to its work area
    const QSize work = window.screen()->availableGeometry().size();
    EXPECT_LE(window.frameGeometry().width(), work.width());
    EXPECT_LE(window.frameGeometry().height(), work.height());
    EXPECT_GE(window.width(), 240);
    window.resize(800, 600);
    int w = 0, h = 0;
    window.getViewArea(w, h);
    EXPECT_GT(w, 0);
    EXPECT_LE(w, 800);
    EXPECT_GT(h, 0);
    // The view area is the window minus the menu bar, so its height stays below 600.
    EXPECT_LT(h, 600); // the menu bar takes its share
}

// One row of the enabling table; enabled holds the expectations in the same order as commands[]
// below.
struct EnableCase {
    const char* name;
    bool host;
    bool background;
    bool jobRunning;
    // Open, Save, Load, Close, Render Final, Render To Image Editor
    std::array<bool, 6> enabled;
};

// Lets gtest print the case name instead of raw struct bytes.
void PrintTo(const EnableCase& c, std::ostream* os) {
    *os << c.name;
}

class MenuEnabling : public MainWindowTest, public testing::WithParamInterface<EnableCase> {};

TEST_P(MenuEnabling, FollowsTheState) {
    const EnableCase& c = GetParam();
    RecordingWindow window(paths, c.host);
    if (c.background)
        giveBackground(window);
    // The final job blocks on released until set_value, so a job started here stays running while
    // the enabled states are read.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The shared_future is copied into the job, so the job can wait on it from its own thread.
    window.getRender().setFinalJob([released](QObject*, bool) { released.wait(); });
    if (c.jobRunning) {
        window.getRender().startFinalRender(nullptr, true);
        ASSERT_TRUE(window.getRender().jobRunning());
        // The job listener's refresh is queued, so pending events are processed before the actions
        // are inspected.
        QCoreApplication::processEvents(); // the job listener's refresh
    }
    const int commands[] = {kCmdOpenBackground, kCmdSaveProject, kCmdLoadProject,
                            kCmdCloseProject,   kCmdRenderFinal, kCmdRenderToImageEditor};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(window.action(commands[i])->isEnabled(), c.enabled[i]) << commands[i];
    EXPECT_TRUE(window.action(kCmdExit)->isEnabled());
    EXPECT_TRUE(window.action(kCmdHelp)->isEnabled());
    EXPECT_TRUE(window.action(kCmdAbout)->isEnabled());

    // Released in every case; when no job was started, nothing is waiting on it.
    release.set_value();
    if (c.jobRunning) {
        // When the job ends, the commands come back by themselves.
        EXPECT_TRUE(waitFor([&] {
            return !window.getRender().jobRunning() &&
                   window.action(kCmdRenderFinal)->isEnabled() == c.background &&
                   window.action(kCmdOpenBackground)->isEnabled() == !c.host;
        }));
    }
}

// Only the "external host" row enables Render To Image Editor, and it disables Open; a running job
// disables Open and both render commands.
INSTANTIATE_TEST_SUITE_P(
    States, MenuEnabling,
    testing::Values(
        EnableCase{"no background", false, false, false, {true, true, true, true, false, false}},
        EnableCase{"a background", false, true, false, {true, true, true, true, true, false}},
        EnableCase{"external host", true, true, false, {false, true, true, true, true, true}},
        EnableCase{"job running", false, true, true, {false, true, true, true, false, false}},
        EnableCase{"host and job", true, true, true, {false, true, true, true, false, false}}));

TEST_F(MainWindowTest, TheImageEditorCommandWithoutItsWorkStaysGreyedAndDoesNothing) {
    // A plain MainWindow gets none of the recorder's four features, so even as a host with a
    // background the image-editor command stays disabled.
    MainWindow window(paths, true);
    ScriptedQuestions questions;
    window.setQuestions(&questions);
    giveBackground(window);
    EXPECT_FALSE(window.action(kCmdRenderToImageEditor)->isEnabled());
    window.runCommand(kCmdRenderToImageEditor);
    // No question and no job: runCommand ignores the disabled command.
    EXPECT_TRUE(questions.asked.empty());
    EXPECT_FALSE(window.getRender().jobRunning());
}

// One key press per row: the mode and manipulation before it, the key and modifiers, then the
// tool, manipulation and recorded hook expected afterwards.
struct KeyCase {
    const char* name;
    int mode;
    int manipulation;
    int key;
    Qt::KeyboardModifiers modifiers;
    int tool; // after the key
    int manipulationAfter;
    const char* call; // the hook it reached, or ""
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyTable : public MainWindowTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTable, KeysActByModeAndTool) {
    const KeyCase& c = GetParam();
    RecordingWindow window(paths, false);
    giveBackground(window);
    window.setMode(c.mode, true);
    // The manipulation mode is changed only when the row asks for kManipulateShadow; otherwise the
    // window keeps its starting mode.
    if (c.manipulation == kManipulateShadow)
        window.setManipulationMode(kManipulateShadow);
    ASSERT_EQ(window.getMode(), c.mode);
    // Calls made while switching modes are cleared, so only the key's effect is compared.
    window.calls.clear();
    press(window, c.key, c.modifiers);
    EXPECT_EQ(window.getTool(), c.tool);
    EXPECT_EQ(window.getManipulationMode(), c.manipulationAfter);
    const std::string call = c.call;
    if (call.empty()) {
        // gtest builds this message only when the check fails, which needs calls to be non-empty,
        // so front() is valid whenever it is read.
        EXPECT_TRUE(window.calls.empty()) << window.calls.front();
    } else {
        EXPECT_EQ(window.calls, std::vector<std::string>{call});
    }
}

constexpr auto None = Qt::NoModifier;
constexpr auto Ctrl = Qt::ControlModifier;

// The same key acts differently by mode: F flashes in Place but only picks Move in Setup, and in
// Setup the arrows become setup drags whose last argument varies with key and modifier.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTable,
    testing::Values(
        KeyCase{"place M", kModePlace, 1, Qt::Key_M, None, kToolMove, 1, ""},
        KeyCase{"place R", kModePlace, 1, Qt::Key_R, None, kToolRotate, 1, ""},
        KeyCase{"place S", kModePlace, 1, Qt::Key_S, None, kToolScale, 1, ""},
        KeyCase{"place F", kModePlace, 1, Qt::Key_F, None, kToolNone, 1, "flash"},
        KeyCase{"place space", kModePlace, 1, Qt::Key_Space, None, kToolMove, 2, ""},
        KeyCase{"place space back", kModePlace, 2, Qt::Key_Space, None, kToolMove, 1, ""},
        KeyCase{"place shadow R", kModePlace, 2, Qt::Key_R, None, kToolMove, 2, ""},
        KeyCase{"edit M", kModeEdit, 1, Qt::Key_M, None, kToolMove, 1, ""},
        KeyCase{"edit shadow S", kModeEdit, 2, Qt::Key_S, None, kToolMove, 2, ""},
        KeyCase{"setup R", kModeSetup, 1, Qt::Key_R, None, kToolRotate, 1, ""},
        KeyCase{"setup F", kModeSetup, 1, Qt::Key_F, None, kToolMove, 1, ""},
        KeyCase{"setup left", kModeSetup, 1, Qt::Key_Left, None, kToolMove, 1, "setup drag -1 0 3"},
        KeyCase{"setup up", kModeSetup, 1, Qt::Key_Up, None, kToolMove, 1, "setup drag 0 -1 4"},
        KeyCase{"setup ctrl down", kModeSetup, 1, Qt::Key_Down, Ctrl, kToolMove, 1,
                "setup drag 0 1 2"},
        KeyCase{"ctrl S saves at once", kModeEdit, 1, Qt::Key_S, Ctrl, kToolRotate, 1, "save"},
        KeyCase{"ctrl shift S", kModeEdit, 1, Qt::Key_S, Ctrl | Qt::ShiftModifier, kToolRotate, 1,
                "save"},
        KeyCase{"F5 shows a final render", kModePlace, 1, Qt::Key_F5, None, kToolNone, 1, "show"}));

TEST_F(MainWindowTest, QuickSaveUsesTheCurrentProjectPath) {
    RecordingWindow window(paths, false);
    // A recent project gives the window a current project path, so Ctrl+S calls quickSaveProject
    // instead of the dialog save that the key table sees.
    window.addRecentProject(folder.filePath("p.plp").toStdString());
    press(window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(window.calls, std::vector<std::string>{"quick save"});
}

TEST_F(MainWindowTest, ArrowsAndDeleteActOnTheSelectedLayer) {
    RecordingWindow window(paths, false);
    giveBackground(window);
    LayerList& list = window.getLayerList();
    Layer* layer = list.addLayer(std::make_unique<TestLayer>(8, 8));
    ASSERT_NE(layer, nullptr);
    // Delete with index 0 selected leaves the count at 1, so that selection holds no removable
    // layer; the added layer is at index 1.
    list.selectAt(0);

    press(window, Qt::Key_Delete); // nothing selected: nothing happens
    EXPECT_EQ(list.getCount(), 1);

    list.selectAt(1);
    const double scale = layer->getScale();
    press(window, Qt::Key_Up);
    // Each Up press adds 0.01 to the scale.
    EXPECT_NEAR(layer->getScale(), scale + 0.01, 1e-9);
    // 500 Down presses would subtract 5.0 at 0.01 per press, yet the scale must still end above
    // zero.
    for (int i = 0; i < 500; ++i)
        press(window, Qt::Key_Down);
    EXPECT_GT(layer->getScale(), 0.0);
    const double rotation = layer->getRotation();
    press(window, Qt::Key_Right);
    EXPECT_NEAR(layer->getRotation(), rotation + 1, 1e-9);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    layer->getPosition(x0, y0);
    // Ctrl+Left moves the layer one pixel left and leaves y unchanged, while plain Right turned it
    // by 1.
    press(window, Qt::Key_Left, Qt::ControlModifier);
    layer->getPosition(x1, y1);
    EXPECT_EQ(x1, x0 - 1);
    EXPECT_EQ(y1, y0);

    press(window, Qt::Key_Delete);
    EXPECT_EQ(list.getCount(), 0);
    EXPECT_EQ(list.getSelected(), nullptr);
    // Lets the render service finish before the window goes out of scope.
    window.getRender().waitUntilIdle();
}

TEST_F(MainWindowTest, SetupWithoutAPhotographStaysInPlace) {
    RecordingWindow window(paths, false);
    window.setMode(kModeEdit, true);
    window.setMode(kModeSetup, true);
    // Without a photograph Setup is refused: the window asks to load a background now and ends
    // back in Place, having selected the Edit tab and then the Place tab.
    EXPECT_EQ(window.getMode(), kModePlace);
    EXPECT_EQ(window.calls, std::vector<std::string>{"load background now"});
    EXPECT_EQ(window.tabs, (std::vector<int>{kTabEdit, kTabPlace}));
    EXPECT_EQ(window.getTool(), kToolNone);
}

TEST_F(MainWindowTest, SetupEntersAndLeaves) {
    RecordingWindow window(paths, false);
    giveBackground(window);
    window.setMode(kModeSetup, true);
    EXPECT_EQ(window.getMode(), kModeSetup);
    EXPECT_EQ(window.getTool(), kToolMove);
    window.setMode(kModeEdit, true);
    // Leaving Setup for Edit calls leaveSetupTab, paired with the earlier enter call.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"enter setup", "leave setup"}));
    EXPECT_EQ(window.tabs, (std::vector<int>{kTabSetup, kTabEdit}));
}

// Shared by the exit and close-project tables: the background and scripted answers go in, and the
// expected questions, hook calls and whether the window or project closed come out.
struct CloseCase {
    const char* name;
    bool background;
    std::vector<QMessageBox::StandardButton> answers;
    bool saveSucceeds;
    std::vector<QString> asked;
    std::vector<std::string> calls;
    bool closed;
};

void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class ExitQuestions : public MainWindowTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(ExitQuestions, AskInOrder) {
    const CloseCase& c = GetParam();
    RecordingWindow window(paths, false);
    if (c.background)
        giveBackground(window);
    window.questions.answers.assign(c.answers.begin(), c.answers.end());
    window.saveSucceeds = c.saveSucceeds;
    window.show();
    // close() goes through the window's close handling, which asks kSaveOnExit only when there is
    // a background to lose.
    window.close();
    EXPECT_EQ(window.questions.asked, c.asked);
    EXPECT_EQ(window.calls, c.calls);
    // isVisible is false only when the close was accepted.
    EXPECT_EQ(!window.isVisible(), c.closed);
}

const QString kSaveOnExit = texts::kSaveOnExit;
// In "failed save keeps the window", Yes leads to save, but saveSucceeds is false, so
// notifyHostClosed is never called and the window stays visible.
INSTANTIATE_TEST_SUITE_P(
    Exit, ExitQuestions,
    testing::Values(
        CloseCase{"nothing to lose", false, {}, true, {}, {"host closed"}, true},
        CloseCase{
            "cancel keeps everything", true, {QMessageBox::Cancel}, true, {kSaveOnExit}, {}, false},
        CloseCase{"no closes", true, {QMessageBox::No}, true, {kSaveOnExit}, {"host closed"}, true},
        CloseCase{"yes saves",
                  true,
                  {QMessageBox::Yes},
                  true,
                  {kSaveOnExit},
                  {"save", "host closed"},
                  true},
        CloseCase{"failed save keeps the window",
                  true,
                  {QMessageBox::Yes},
                  false,
                  {kSaveOnExit},
                  {"save"},
                  false}));

class CloseProjectQuestions : public MainWindowTest,
                              public testing::WithParamInterface<CloseCase> {};

TEST_P(CloseProjectQuestions, AskInOrder) {
    const CloseCase& c = GetParam();
    RecordingWindow window(paths, false);
    if (c.background)
        giveBackground(window);
    // The project is put in Edit so a successful close can be seen returning to Place; calls made
    // by the switch are cleared.
    window.setMode(kModeEdit, true);
    window.calls.clear();
    window.questions.answers.assign(c.answers.begin(), c.answers.end());
    window.saveSucceeds = c.saveSucceeds;
    window.runCommand(kCmdCloseProject);
    EXPECT_EQ(window.questions.asked, c.asked);
    EXPECT_EQ(window.calls, c.calls);
    // The background must be gone after a successful close, and it is also null when the row never
    // set one.
    EXPECT_EQ(window.getLayerList().getBackground() == nullptr, c.closed || !c.background);
    EXPECT_EQ(window.getMode(), c.closed ? kModePlace : kModeEdit);
    if (c.closed) {
        EXPECT_FALSE(window.action(kCmdRenderFinal)->isEnabled());
    }
}

const QString kReally = texts::kReallyCloseProject;
const QString kBefore = texts::kSaveBeforeClosingProject;
// kReally is asked first, and kBefore only when there is a background to save; "empty composition"
// gets only the first question and goes straight to resetSetup.
INSTANTIATE_TEST_SUITE_P(
    CloseProject, CloseProjectQuestions,
    testing::Values(
        CloseCase{"no stops", true, {QMessageBox::No}, true, {kReally}, {}, false},
        CloseCase{
            "empty composition", false, {QMessageBox::Yes}, true, {kReally}, {"reset setup"}, true},
        CloseCase{"yes then no",
                  true,
                  {QMessageBox::Yes, QMessageBox::No},
                  true,
                  {kReally, kBefore},
                  {"reset setup"},
                  true},
        CloseCase{"yes then save",
                  true,
                  {QMessageBox::Yes, QMessageBox::Yes},
                  true,
                  {kReally, kBefore},
                  {"save", "reset setup"},
                  true},
        CloseCase{"failed save keeps the project",
                  true,
                  {QMessageBox::Yes, QMessageBox::Yes},
                  false,
                  {kReally, kBefore},
                  {"save"},
                  false}));

TEST_F(MainWindowTest, LoadAsksToSaveFirst) {
    RecordingWindow window(paths, false);
    giveBackground(window);
    // Yes to the save-first question runs the save hook before the load dialog.
    window.questions.answers = {QMessageBox::Yes};
    window.runCommand(kCmdLoadProject);
    EXPECT_EQ(window.questions.asked, std::vector<QString>{texts::kSaveBeforeLoad});
    EXPECT_EQ(window.calls, (std::vector<std::string>{"save", "load"}));
}

TEST_F(MainWindowTest, RecentProjectLoadsOrOffersToDropAVanishedOne) {
    const QString kept = folder.filePath("kept.plp");
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Qt menus treat '&' as a mnemonic marker, so this name must appear with the '&' doubled in
    // the menu text.
    const std::string gone = folder.filePath("gone & lost.plp").toStdString();
    RecordingWindow window(paths, false);
    window.addRecentProject(kept.toStdString());
    window.addRecentProject(gone);
    ASSERT_EQ(window.recentProjectsMenu()->actions().size(), 2);
    // The project added last is listed first.
    EXPECT_EQ(window.recentProjectsMenu()->actions().at(0)->text(),
              QString::fromStdString(gone).replace("&", "&&"));

    window.questions.answers = {QMessageBox::Yes};
    // The file for gone was never created, so triggering it asks whether to drop the entry; Yes
    // removes it without any load call.
    window.recentProjectsMenu()->actions().at(0)->trigger();
    ASSERT_EQ(window.questions.asked.size(), 1u);
    EXPECT_TRUE(window.questions.asked[0].contains("gone & lost.plp"));
    EXPECT_TRUE(window.calls.empty());
    ASSERT_EQ(window.recentProjectsMenu()->actions().size(), 1);

    window.recentProjectsMenu()->actions().at(0)->trigger();
    EXPECT_EQ(window.calls, std::vector<std::string>{"load " + kept.toStdString()});
}

TEST_F(MainWindowTest, PathsFromOutsideOpenLikeTheCommands) {
    RecordingWindow window(paths, false);
    giveBackground(window);
    window.questions.answers = {QMessageBox::No};
    // The upper-case .PLP is loaded as a project after kSaveBeforeLoad is asked, since a
    // background is present; the .jpg is opened as a background without a question.
    window.openPath("/tmp/a.PLP");
    window.openPath("/tmp/photo.jpg");
    EXPECT_EQ(window.questions.asked, std::vector<QString>{texts::kSaveBeforeLoad});
    EXPECT_EQ(window.calls, (std::vector<std::string>{"load /tmp/a.PLP", "open /tmp/photo.jpg"}));

    // A file dropped on the window goes the same way, after the drop.
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile("/tmp/b.plp")});
    window.show();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    // The drop is accepted but handled later: right after the event, only the two earlier calls
    // exist, and the load happens once events are processed.
    EXPECT_EQ(window.calls.size(), 2u);
    // The answer is queued before processEvents because the deferred load asks the save question
    // again.
    window.questions.answers = {QMessageBox::No};
    QCoreApplication::processEvents();
    EXPECT_EQ(window.calls.back(), "load /tmp/b.plp");
    EXPECT_EQ(window.questions.asked.size(), 2u);
}

TEST_F(MainWindowTest, HelpOpensTheProgramFoldersHelpOrSaysItCannot) {
    RecordingWindow window(paths, false);
    std::vector<QUrl> opened;
    // The URL opener is replaced, so opening help records the URL instead of launching anything.
    window.setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    window.runCommand(kCmdHelp);
    EXPECT_TRUE(opened.empty());
    // With no help file, the window tells the user, naming the help file path, and opens nothing.
    ASSERT_EQ(window.questions.told.size(), 1u);
    EXPECT_TRUE(window.questions.told[0].contains(paths.helpFile()));

    // Creating help/index.html under the program folder makes the next Help command open it as a
    // local file URL.
    QDir(folder.path()).mkpath("help");
    QFile help(paths.helpFile());
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.close();
    window.runCommand(kCmdHelp);
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(folder.filePath("help/index.html"))});

    window.runCommand(kCmdAbout);
    EXPECT_EQ(window.questions.told.back(), QString("Quorvane Photoloom|") + texts::kAbout);
}

TEST_F(MainWindowTest, QuittingDuringAJobAsksStopsAndWaits) {
    RecordingWindow window(paths, false);
    Render& render = window.getRender();
    std::atomic<bool> stopped{false};
    // stopped is true only if the job sees stopRequested become true within waitFor.
    render.setFinalJob(
        [&](QObject*, bool) { stopped = waitFor([&] { return render.stopRequested(); }); });
    window.show();
    render.startFinalRender(nullptr, true);

    window.questions.answers = {QMessageBox::No};
    // Answering No to the quit question leaves the window open and the job running.
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(render.jobRunning());

    window.questions.answers = {QMessageBox::Yes};
    // Yes requests a stop and close waits for the job, so by the time close returns the job has
    // ended and stopped is already set.
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(render.jobRunning());
    // One question is asked for each close attempt.
    EXPECT_EQ(window.questions.asked.size(), 2u);
}

TEST_F(MainWindowTest, StartIsRefusedWithAReasonWhenTheWindowDidNotAppear) {
    RecordingWindow window(paths, false);
    // A window that has not been shown yields the refusal reason; once it is shown, the reason is
    // empty.
    EXPECT_EQ(startupError(window), "the main window could not be shown");
    window.showMaximized();
    EXPECT_EQ(startupError(window), "");
}

TEST_F(MainWindowTest, LayersFollowTheSetupStepsShadowSwitch) {
    MainWindow window(paths, false);
    LayerList& list = window.getLayerList();
    // The Setup singleton's shadow switch drives this window's layer list directly, and the
    // singleton is wired to that list and to the program folder.
    Setup::instance().setCastShadows(true);
    EXPECT_TRUE(list.showShadows());
    Setup::instance().setCastShadows(false);
    EXPECT_FALSE(list.showShadows());
    EXPECT_EQ(Setup::instance().layerList(), &list);
    EXPECT_EQ(Setup::instance().programFolder(), paths.programFolder().toStdString());
}

TEST_F(MainWindowTest, ExternalModeSwapsOpenForTheImageEditorAndAnnounces) {
    RecordingWindow window(paths, false);
    giveBackground(window);
    EXPECT_TRUE(window.action(kCmdOpenBackground)->isEnabled());
    EXPECT_FALSE(window.action(kCmdRenderToImageEditor)->isEnabled());
    // Entering external mode disables Open, enables the image-editor command and calls
    // announceToHost once.
    window.enterExternalMode();
    EXPECT_TRUE(window.isExternalHostMode());
    EXPECT_FALSE(window.action(kCmdOpenBackground)->isEnabled());
    EXPECT_TRUE(window.action(kCmdRenderToImageEditor)->isEnabled());
    EXPECT_EQ(window.calls, std::vector<std::string>{"announce"});
    window.questions.answers = {QMessageBox::Yes};
    // Exporting to the host asks kSaveBeforeExport first; Yes runs the save and then sends the
    // layers.
    window.runCommand(kCmdRenderToImageEditor);
    EXPECT_EQ(window.questions.asked, std::vector<QString>{texts::kSaveBeforeExport});
    EXPECT_EQ(window.calls, (std::vector<std::string>{"announce", "save", "to host"}));
}

} // namespace
