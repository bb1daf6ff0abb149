#include "Settings.h"
#include "ProgramPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SettingsValues : public testing::TestWithParam<std::string> {};

// The value is read back through a second Settings object on the same path, so it has gone through
// the file.
TEST_P(SettingsValues, RoundTripExactly) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("Photoloom.ini"));
    const std::string value = GetParam();
    settings.write("LastUsed", "File1", &value);
    EXPECT_EQ(Settings(dir.filePath("Photoloom.ini")).read("LastUsed", "File1"), value);
}

// The cases include commas, a semicolon, a leading '@', quotes, '=', '#', backslashes, non-ASCII
// bytes, a tab, a 5000-character path and a bare number, and each must come back as the same
// string.
INSTANTIATE_TEST_SUITE_P(
    Texts, SettingsValues,
    testing::Values("/home/ann/projects/house.plp",
                    // Qt would read these back as lists or variants unless escaped.
                    "/home/ann/a,b/house.plp", "/home/ann/a, b/house.plp", "a;b", "@Variant(x)",
                    "@@x", " leading and trailing ", "quote\"inside", "key=value", "#not a comment",
                    "C:\\Projects\\house.plp", "Pl\xC3\xA4ne & Sch\xC3\xB6n", "tab\there",
                    std::string(5000, 'x') + ".plp", "3"));

// Callers cannot tell these three states apart: a key that was never written, one written as an
// empty string, and one removed by writing nullptr all read as "".
TEST(Settings, MissingAndEmptyReadAlike) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("Photoloom.ini"));
    EXPECT_EQ(settings.read("Render", "Quality"), "");
    const std::string empty;
    settings.write("Render", "Quality", &empty);
    EXPECT_EQ(settings.read("Render", "Quality"), "");
    const std::string three = "3";
    settings.write("Render", "Quality", &three);
    settings.write("Render", "Quality", nullptr);
    EXPECT_EQ(settings.read("Render", "Quality"), "");
}

// Checks that a plain hand-written INI file can be read, including a comma inside a value, which
// comes back as one string and not a list.
TEST(Settings, ReadsAFileWrittenByHand) {
    QTemporaryDir dir;
    QFile file(dir.filePath("Photoloom.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[LastUsed]\nFile1=/home/ann/a,b/house.plp\nFile2=/home/ann/plain.plp\n"
               "[Render]\nQuality=5\n[Setup]\nSetupVEL=/opt/photoloom/setup.vel\n");
    file.close();
    Settings settings(file.fileName());
    EXPECT_EQ(settings.read("LastUsed", "File1"), "/home/ann/a,b/house.plp");
    EXPECT_EQ(settings.read("LastUsed", "File2"), "/home/ann/plain.plp");
    EXPECT_EQ(settings.read("Render", "Quality"), "5");
    EXPECT_EQ(settings.read("Setup", "SetupVEL"), "/opt/photoloom/setup.vel");
}

// The parent folders do not exist, so there is no file to read, and a read returns "" instead of
// failing.
TEST(Settings, UnreadableFileBehavesAsEmpty) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("missing/deeper/Photoloom.ini"));
    EXPECT_EQ(settings.read("LastUsed", "File1"), "");
}

TEST(ProgramPaths, WritableProgramFolderKeepsEverything) {
    QTemporaryDir dir;
    const ProgramPaths paths(dir.path());
    // Every path is expected as the absolute program folder with a trailing '/', followed by the
    // file name.
    const QString folder = QDir(dir.path()).absolutePath() + '/';
    EXPECT_EQ(paths.programFolder(), folder);
    EXPECT_EQ(paths.settingsFile(), folder + "Photoloom.ini");
    EXPECT_EQ(paths.autosaveFile(), folder + "autosave.plp");
    EXPECT_EQ(paths.crashReportFile(), folder + "Photoloom.dmp");
    EXPECT_EQ(paths.helpFile(), folder + "help/index.html");
}

TEST(ProgramPaths, ProgramFolderThatCannotBeWrittenUsesTheUsersFolders) {
    // A folder that does not exist stands for one that cannot be written
    // (the tests may run as root, who writes anywhere).
    QTemporaryDir home;
    // The environment has to be set before ProgramPaths is built, because that is when it picks
    // its folders.
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    const ProgramPaths paths(home.filePath("no/such/folder"));
    EXPECT_TRUE(paths.settingsFile().startsWith(home.filePath("config")))
        << paths.settingsFile().toStdString();
    EXPECT_TRUE(paths.settingsFile().endsWith("/Photoloom.ini"));
    EXPECT_TRUE(paths.crashReportFile().startsWith(home.filePath("data")));
    EXPECT_TRUE(paths.autosaveFile().endsWith("/autosave.plp"));
    // The data folder did not exist beforehand, so building ProgramPaths is expected to create it.
    EXPECT_TRUE(QDir(home.filePath("data")).exists());
    // Removes the variables again so that later tests in the same process do not see them.
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
}

} // namespace
