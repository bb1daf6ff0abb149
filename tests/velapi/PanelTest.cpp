/*
 * Drives the library's Qt panels through the library opened the way the program opens it. Tests
 * cover the parameter panel bound to an instance, the mass-edit dialog, the item chooser, and
 * reading a record whose content file has moved. Each test puts fixture content into a temporary
 * folder. Modal dialogs are driven by a zero-delay QTimer queued before the blocking call; it
 * fires inside the dialog's own event loop, finds the dialog as the active modal widget, edits it
 * and accepts or rejects it. Clients attached to instances or to the library record what comes
 * back, such as changed parameter names and busy-cursor balance.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "OpenedLibrary.h"

namespace {

VELapi* api() {
    return openedLibrary();
}

QApplication& app() {
    // QApplication keeps references to argc and argv, so they are static and outlive it.
    static int argc = 1;
    static char name[] = "test_velapi";
    static char* argv[] = {name, nullptr};
    // Never destroyed: input devices Qt makes as its children crash when it
    // is destroyed from an exit handler.
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

class Changes final : public VELapi::ClientInstance {
public:
    std::vector<std::string> changed;
    VELapi::Instance* getInstance() override { return nullptr; }
    VELapi::TextEntry getName() override { return {"", 1}; }
    void viewChanged(double, double, double, double, double, double, double, double,
                     double) override {}
    int getStepValue() override { return 0; }
    bool isCurrent() override { return true; }
    // Only calls after the first are recorded, so the list holds the edits and not the initial
    // report.
    void parametersChanged(bool first, VELapi::Param** params, int count) override {
        for (int i = 0; !first && i < count; ++i)
            changed.emplace_back(params[i]->name());
    }
    void statusChanged(int) override {}
};

template <typename T> T value(VELapi::Instance& instance, const char* name) {
    Held<VELapi::Param> param(instance.getParam(name));
    // A null param, or one of another type, gives -1, a value no test expects.
    auto* p = dynamic_cast<VELapi::PrimP<T>*>(param.get());
    return p ? p->value() : T(-1);
}

// Types text into a field as the user would, then presses Enter.
void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    // selectAll followed by insert replaces the whole text, as typing over a selection does.
    field->selectAll();
    field->insert(text);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The Return key press makes QLineEdit emit returnPressed and editingFinished, which is where
    // the panel applies the value.
    QCoreApplication::sendEvent(field, &enter);
}

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_NE(api(), nullptr);
        ASSERT_TRUE(folder_.isValid());
    }
    Held<VELapi::Instance> load() {
        Held<VELapi::Instance> instance(
            dynamic_cast<VELapi::Instance*>(api()->createObject(VELapi::kInstance)));
        // make2D's default real height of 68 is the Height value every test starts from.
        EXPECT_TRUE(instance->loadContent(fixtures::make2D(folder_.path().toStdString()).c_str()));
        return instance;
    }
    QTemporaryDir folder_;
};

TEST_F(PanelTest, ParameterPanelEditsTheBoundInstanceAndTellsItsClient) {
    auto instance = load();
    Changes client;
    instance->attachClient(&client);
    Held<VELapi::InstanceInterface> panel(
        dynamic_cast<VELapi::InstanceInterface*>(api()->createObject(VELapi::kInstanceInterface)));
    ASSERT_TRUE(panel);
    QWidget container;
    // buildControls fails while no instance is bound.
    EXPECT_FALSE(panel->buildControls(&container, 2)); // nothing bound yet
    panel->setUnitLabel(VELapi::kUnitLength, " in", 1.0);
    panel->bindInstance(instance.get());
    ASSERT_TRUE(panel->buildControls(&container, 2));

    auto* jitter = container.findChild<QCheckBox*>("Jitter");
    ASSERT_NE(jitter, nullptr);
    EXPECT_FALSE(jitter->isChecked());
    jitter->setChecked(true);
    EXPECT_EQ(value<int>(*instance, "Jitter"), 1);

    auto* height = container.findChild<QLineEdit*>("Height");
    ASSERT_NE(height, nullptr);
    auto* unit = container.findChild<QWidget*>("Height row")->findChild<QLabel*>();
    ASSERT_NE(unit, nullptr);
    // The unit label " in" is shown trimmed.
    EXPECT_EQ(unit->text(), QString("in"));
    EXPECT_EQ(height->text(), QString("68"));
    type(height, "30.5");
    EXPECT_DOUBLE_EQ(value<double>(*instance, "Height"), 30.5);
    // Changes arrive in edit order, one for each edit.
    EXPECT_EQ(client.changed, (std::vector<std::string>{"Jitter", "Height"}));

    panel->removeControls();
    // removeControls deletes the widgets it built in the container.
    EXPECT_EQ(container.findChild<QCheckBox*>("Jitter"), nullptr);
}

TEST_F(PanelTest, NumberFieldsTakeAnyTypingAndSettleOnEnter) {
    // Height starts at 68 and ranges over 0.01 .. 100000 (shown in inches).
    struct Case {
        const char* typed;
        const char* shown;
        double set; // 0: the parameter is not set
    };
    // set holds the value the parameter should end with; 0 means it stays at 68 and the client
    // hears nothing. Typed text is clamped to the range and rounded to two places. It then counts
    // as a change only if it differs from the current value, so 68.001 shows 68 and changes
    // nothing. Anything that is not a finite number in C notation brings back the current text.
    const Case cases[] = {
        {"30.5", "30.5", 30.5},
        {" 42 in", "42", 42},         // the unit may be typed
        {"150000", "100000", 100000}, // clamped and written back
        {"-5", "0.01", 0.01},
        {"0.004", "0.01", 0.01},
        {"12.345678", "12.35", 12.35}, // as many places as shown
        {"68", "68", 0},               // the same value: no change
        {"68.001", "68", 0},
        {"abc", "68", 0}, // not a number: the current value comes back
        {"", "68", 0},
        {"1,5", "68", 0}, // C notation only
        {"nan", "68", 0},
        {"inf", "68", 0},
    };
    // Each case gets a fresh instance, client and panel, so the counts start at zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto instance = load();
        Changes client;
        instance->attachClient(&client);
        Held<VELapi::InstanceInterface> panel(dynamic_cast<VELapi::InstanceInterface*>(
            api()->createObject(VELapi::kInstanceInterface)));
        panel->setUnitLabel(VELapi::kUnitLength, " in", 1.0);
        panel->bindInstance(instance.get());
        QWidget container;
        ASSERT_TRUE(panel->buildControls(&container, 2));
        auto* height = container.findChild<QLineEdit*>("Height");
        ASSERT_NE(height, nullptr);
        type(height, QString::fromUtf8(c.typed));
        EXPECT_EQ(height->text(), QString(c.shown));
        EXPECT_DOUBLE_EQ(value<double>(*instance, "Height"), c.set != 0 ? c.set : 68.0);
        EXPECT_EQ(client.changed.size(), c.set != 0 ? 1u : 0u);
        // Leaving the field afterwards changes nothing more.
        Q_EMIT height->editingFinished();
        EXPECT_EQ(height->text(), QString(c.shown));
        EXPECT_EQ(client.changed.size(), c.set != 0 ? 1u : 0u);
        panel->removeControls();
    }
}

TEST_F(PanelTest, MassEditAppliesOnlyTheChangedParametersToEveryItem) {
    auto a = load(), b = load();
    Held<VELapi::MassEditInterface> edit(
        dynamic_cast<VELapi::MassEditInterface*>(api()->createObject(VELapi::kMassEditInterface)));
    ASSERT_TRUE(edit);
    // With no instances added, run returns 0 without opening a dialog.
    EXPECT_EQ(edit->run(nullptr, 0), 0); // nothing to edit: no dialog
    edit->addInstance(a.get());
    edit->addInstance(b.get());
    EXPECT_EQ(edit->instanceCount(), 2);

    for (bool accept : {false, true}) {
        // Queued before run, this fires inside the dialog's event loop. It clears Cast Shadows,
        // then rejects or accepts the dialog.
        QTimer::singleShot(0, [accept] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* shadows = dialog->findChild<QCheckBox*>("Cast Shadows");
            ASSERT_NE(shadows, nullptr);
            shadows->setChecked(false);
            accept ? dialog->accept() : dialog->reject();
        });
        EXPECT_EQ(edit->run(nullptr, 0), accept ? 1 : 0);
        for (auto* instance : {a.get(), b.get()}) {
            // Cast Shadows starts at 1. Rejecting keeps it, and accepting writes 0 to both
            // instances.
            EXPECT_EQ(value<int>(*instance, "Cast Shadows"), accept ? 0 : 1);
            EXPECT_EQ(value<int>(*instance, "Jitter"), 0); // untouched rows stay as they were
            EXPECT_DOUBLE_EQ(value<double>(*instance, "Height"), 68.0);
        }
    }
}

} // namespace

namespace {

class FolderClient final : public VELapi::Client {
public:
    explicit FolderClient(std::string folder) : folder_(std::move(folder)) {}
    int busy = 0;
    VELapi::TString applicationDescription() override { return "test"; }
    const VELapi* api() override { return ::api(); }
    bool mayUseLibrary() override { return true; }
    // Calls come in pairs: showBusy true asks for the folders and false releases them. busy counts
    // open requests and must end at 0. entry_ is a member so the returned pointer stays valid
    // after the call returns.
    const VELapi::TextEntry* contentFolders(bool showBusy, int& count) override {
        busy += showBusy ? 1 : -1;
        count = showBusy ? 1 : 0;
        entry_ = {folder_.c_str(), 1};
        return showBusy ? &entry_ : nullptr;
    }
    VELapi::TextEntry programFolder() override { return {folder_.c_str(), 1}; }
    void queryArea(int, std::int32_t& a, std::int32_t& b, std::int32_t& c,
                   std::int32_t& d) override {
        a = b = c = d = 0;
    }
    bool notify(int, bool, const VELapi::TString&, const VELapi::TString&) override {
        return false;
    }
    VELapi::BaseObject* createObject(int kind) override { return ::api()->createObject(kind); }

private:
    std::string folder_;
    VELapi::TextEntry entry_;
};

TEST_F(PanelTest, ItemChooserListsTheContentFoldersAndReturnsThePick) {
    const std::string folder = folder_.path().toStdString();
    fixtures::make2D(folder);
    fixtures::make25D(folder);
    FolderClient client(folder);
    // The chooser reads its folders through this client, which is cleared again at the end.
    api()->setClient(&client);
    for (bool accept : {false, true}) {
        QTimer::singleShot(0, [accept] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* list = dialog->findChild<QListWidget*>("items");
            ASSERT_NE(list, nullptr);
            // Both fixture files in the folder are listed.
            ASSERT_EQ(list->count(), 2);
            list->setCurrentRow(1);
            accept ? dialog->accept() : dialog->reject();
        });
        VELapi::TString path;
        EXPECT_EQ(api()->chooseItem(nullptr, path), accept);
        // Rejecting leaves path empty; accepting returns the file in row 1, turntable.vel.
        EXPECT_EQ(path.str(), accept ? folder + "/turntable.vel" : std::string());
    }
    EXPECT_EQ(client.busy, 0); // every busy cursor was put back
    api()->setClient(nullptr);
}

TEST_F(PanelTest, RecordOfMovedContentIsFoundInTheContentFolders) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const std::string original = fixtures::make25D(elsewhere.path().toStdString());
    Held<VELapi::Instance> instance(
        dynamic_cast<VELapi::Instance*>(api()->createObject(VELapi::kInstance)));
    ASSERT_TRUE(instance->loadContent(original.c_str()));
    std::stringstream record;
    // The record names the content file at its original path.
    ASSERT_TRUE(instance->write(record));

    // The file now lives only in the user's content folder.
    const std::string folder = folder_.path().toStdString();
    // After the move, the recorded path points at nothing.
    ASSERT_TRUE(QFile::rename(QString::fromStdString(original),
                              QString::fromStdString(folder + "/turntable.vel")));
    FolderClient client(folder);
    api()->setClient(&client);
    Held<VELapi::Instance> copy(
        dynamic_cast<VELapi::Instance*>(api()->createObject(VELapi::kInstance)));
    EXPECT_TRUE(copy->read(record));
    // read finds a file of the same name in the client's content folder and takes that path.
    EXPECT_EQ(copy->contentFile().str(), folder + "/turntable.vel");
    EXPECT_EQ(client.busy, 0);
    api()->setClient(nullptr);
}

} // namespace
