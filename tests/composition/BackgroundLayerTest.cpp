/*
 * Tests the background layer. It checks how the photograph is named and where its picture came
 * from. A photograph from a file is kept only at display resolution, while one from memory is kept
 * whole. Final rendering gives a full-resolution three-channel buffer and then returns to the
 * view. The file also covers writing and reading the record, and the warnings and replacement
 * dialog that follow a missing or unreadable file. A scripted dialog object, installed through a
 * hook scope, answers file requests from a queue, and fixtures write real PNG files into a
 * temporary directory.
 */
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <sstream>

namespace {

// Answers the relocation dialog from a script and records what was shown.
class ScriptedDialogs : public UserDialogs {
public:
    // Caption and text are joined with "|" so that a test can compare both in one string.
    void showWarning(const std::string& caption, const std::string& text) override {
        warnings.push_back(caption + "|" + text);
    }
    // Each call records the offered filters and counts one dialog. Answers are served first in,
    // first out, and an empty queue acts as a cancel.
    std::optional<std::string> getOpenFileName(const std::vector<Filter>& filters) override {
        offeredFilters = filters;
        ++dialogs;
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::vector<std::string> warnings;
    std::vector<Filter> offeredFilters;
    std::deque<std::optional<std::string>> answers;
    int dialogs = 0;
};

struct FileNameCase {
    std::optional<std::string> path;
    std::string expected;
};

// Found by argument-dependent lookup, so gtest failure messages describe a case in words instead
// of raw bytes.
void PrintTo(const FileNameCase& c, std::ostream* os) {
    *os << (c.path ? "path" : "no path") << " gives "
        << (c.expected.empty() ? "an empty name" : c.expected);
}

class BackgroundFileName : public ::testing::TestWithParam<FileNameCase> {};

// Without a path the short name is a fixed default text and the full name is empty. With a path,
// the short name is the text after the last backslash or slash. It is empty when the path ends in
// a separator and is the whole text when there is no separator.
TEST_P(BackgroundFileName, TakesThePartAfterTheLastSeparator) {
    BackgroundLayer bg;
    if (GetParam().path)
        bg.setFilePath(*GetParam().path);
    EXPECT_EQ(bg.getFileName(false).value(), GetParam().expected);
    EXPECT_EQ(bg.getFileName(true), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackgroundFileName,
    ::testing::Values(FileNameCase{std::nullopt, "Untitiled"},
                      FileNameCase{std::string("C:\\photos\\2019\\beach.jpg"), "beach.jpg"},
                      FileNameCase{std::string("/home/ann/pictures/yard.png"), "yard.png"},
                      FileNameCase{std::string("C:\\photos\\"), ""},
                      FileNameCase{std::string("plain.bmp"), "plain.bmp"}));

// The expected image origin is 0 with no picture, -1 once a file path is set, and 1 after a
// photograph from memory.
TEST(BackgroundLayerBasics, IsNamedAndOriginsFollowTheSource) {
    BackgroundLayer bg;
    EXPECT_EQ(bg.getName(), "Background Layer");
    EXPECT_EQ(bg.getImageOrigin(), 0);
    bg.setFilePath("x.png");
    EXPECT_EQ(bg.getImageOrigin(), -1);
    bg.setPhoto(solidImage(4, 4, 3, {1, 2, 3}));
    EXPECT_EQ(bg.getImageOrigin(), 1);
    EXPECT_EQ(photoFileFilters().front().description, "Supported Images");
    EXPECT_EQ(photoFileFilters().back().patterns, "*.*");
}

class BackgroundFiles : public ::testing::Test {
protected:
    // Writes a solid PNG into the fixture's temporary directory and returns its full path; the
    // directory and its files go away with the fixture.
    std::string writePhoto(const std::string& name, int w, int h) {
        const std::string path =
            QDir(dir.path()).filePath(QString::fromStdString(name)).toStdString();
        EXPECT_TRUE(solidImage(w, h, 3, {90, 80, 70}).saveFile(path, kFormatPng));
        return path;
    }
    QTemporaryDir dir;
};

// The factor of 0.5 is preset before loading. The 200 by 100 file is then kept only as its 100 by
// 50 reduction, while the full size still reports 200 by 100. The full factor is 2.0, the inverse
// of 0.5.
TEST_F(BackgroundFiles, FromFileKeepsOnlyTheReducedPicture) {
    BackgroundLayer bg;
    bg.setFilePath(writePhoto("photo.png", 200, 100));
    bg.presetDisplayFactor(0.5);
    bg.setViewState(ViewLevel::ShadowAndItem);
    EXPECT_EQ(bg.getSourceImage().getWidth(), 100);
    EXPECT_EQ(bg.getSourceImage().getHeight(), 50);
    EXPECT_EQ(bg.getDisplayImage().getWidth(), 100);
    int fw = 0, fh = 0;
    bg.getFullSize(fw, fh);
    EXPECT_EQ(fw, 200);
    EXPECT_EQ(fh, 100);
    int dw = 0, dh = 0;
    bg.getDisplaySize(dw, dh);
    EXPECT_EQ(dw, 100);
    EXPECT_EQ(dh, 50);
    EXPECT_DOUBLE_EQ(bg.getFullFactor(), 2.0);
}

// A photograph from memory keeps its full 200 pixel width as the source; only the display is
// reduced, to 100 by 50.
TEST(BackgroundMemory, KeepsTheFullPictureAndShowsTheReducedOne) {
    BackgroundLayer bg;
    bg.presetDisplayFactor(0.5);
    bg.setPhoto(solidImage(200, 100, 3, {5, 6, 7}));
    EXPECT_EQ(bg.getSourceImage().getWidth(), 200);
    EXPECT_EQ(bg.getDisplayImage().getWidth(), 100);
    EXPECT_EQ(bg.getDisplayImage().getHeight(), 50);
    int fw = 0, fh = 0;
    bg.getFullSize(fw, fh);
    EXPECT_EQ(fw, 200);
}

// With no factor preset, the display matches the 200 pixel source. Setting 0.25 rebuilds it at 50
// pixels and leaves the source as it was.
TEST(BackgroundMemory, ChangingTheFactorRebuildsTheView) {
    BackgroundLayer bg;
    bg.setPhoto(solidImage(200, 100, 3, {5, 6, 7}));
    EXPECT_EQ(bg.getDisplayImage().getWidth(), 200);
    bg.setDisplayFactor(0.25);
    EXPECT_EQ(bg.getDisplayImage().getWidth(), 50);
    EXPECT_EQ(bg.getSourceImage().getWidth(), 200);
}

struct FinalCase {
    const char* name;
    int channels;
    std::vector<uint8_t> pixel;
    std::vector<uint8_t> expected;
};

void PrintTo(const FinalCase& c, std::ostream* os) {
    *os << c.name;
}

class BackgroundRenderFinal : public ::testing::TestWithParam<FinalCase> {};

// At factor 2.0 over a display factor of 0.5, the 8 by 6 photograph is rendered at full size. The
// destination starts as 1 by 1, so renderFinal must resize it. The first pixel shows alpha dropped
// and a grey value repeated into three channels.
TEST_P(BackgroundRenderFinal, GivesAThreeByteFullResolutionBufferAndReturnsToTheView) {
    const FinalCase& c = GetParam();
    BackgroundLayer bg;
    bg.presetDisplayFactor(0.5);
    bg.setPhoto(solidImage(8, 6, c.channels, c.pixel));
    RawImage dest = solidImage(1, 1, 3, {0, 0, 0});
    bg.renderFinal(dest, 2.0, 0, 0, true);
    ASSERT_EQ(dest.getChannels(), 3);
    EXPECT_EQ(dest.getWidth(), 8);
    EXPECT_EQ(dest.getHeight(), 6);
    EXPECT_EQ(dest.getSize(), 8u * 6u * 3u);
    EXPECT_EQ(std::vector<uint8_t>(dest.getData(), dest.getData() + 3), c.expected) << c.name;
    EXPECT_EQ(bg.getDisplayImage().getWidth(), 4) << "back at view resolution";
}

INSTANTIATE_TEST_SUITE_P(Cases, BackgroundRenderFinal,
                         ::testing::Values(FinalCase{"rgba", 4, {1, 2, 3, 4}, {1, 2, 3}},
                                           FinalCase{"grey", 1, {77}, {77, 77, 77}},
                                           FinalCase{"rgb", 3, {9, 8, 7}, {9, 8, 7}}),
                         [](const auto& info) { return info.param.name; });

// A file photograph is reloaded at full resolution for the final render: 40 pixels wide, with the
// written 90 in its first byte. Afterwards the source and display are back at the 20 pixel
// reduction.
TEST_F(BackgroundFiles, FromFileRendersAtFullResolutionThenDropsIt) {
    BackgroundLayer bg;
    bg.setFilePath(writePhoto("photo.png", 40, 20));
    bg.presetDisplayFactor(0.5);
    bg.setViewState(ViewLevel::ShadowAndItem);
    RawImage dest;
    bg.renderFinal(dest, 2.0, 0, 0, false);
    EXPECT_EQ(dest.getWidth(), 40);
    EXPECT_EQ(dest.getData()[0], 90);
    EXPECT_EQ(bg.getSourceImage().getWidth(), 20);
    EXPECT_EQ(bg.getDisplayImage().getWidth(), 20);
}

// The written record holds the layer name followed by 1, then the path length and the path on
// separate lines. The space in the file name checks that reading back recovers the whole path and
// reloads the 30 pixel photograph.
TEST_F(BackgroundFiles, RecordRoundTripReloadsThePhotograph) {
    BackgroundLayer bg;
    const std::string path = writePhoto("a b.png", 30, 10);
    bg.setFilePath(path);
    bg.setViewState(ViewLevel::ShadowAndItem);
    bg.setRelativePosition(0.0, 0.0);
    std::ostringstream out;
    bg.writeRecord(out);
    EXPECT_NE(out.str().find("Background Layer1\n" + std::to_string(path.size()) + "\n" + path),
              std::string::npos);

    std::istringstream in(out.str());
    BackgroundLayer back;
    ASSERT_EQ(back.readRecord(in), 0);
    EXPECT_EQ(back.getFileName(true), path);
    EXPECT_EQ(back.getDisplayImage().getWidth(), 30);
}

// A record naming another file is read by a layer whose photograph came from memory. The read
// succeeds, but the layer keeps its in-memory picture and no path. The stream stops just after the
// record, so the trailing 5 is the next value read.
TEST(BackgroundRecord, WhileThePhotographCameFromMemoryItStays) {
    BackgroundLayer other;
    other.setFilePath("/nowhere/else.png");
    std::ostringstream out;
    other.writeRecord(out);

    BackgroundLayer bg;
    bg.setPhoto(solidImage(12, 8, 3, {1, 1, 1}));
    std::istringstream in(out.str() + "\n5");
    EXPECT_EQ(bg.readRecord(in), 0);
    EXPECT_FALSE(bg.getFileName(true).has_value());
    EXPECT_EQ(bg.getSourceImage().getWidth(), 12);
    int next = 0;
    EXPECT_TRUE(in >> next);
    EXPECT_EQ(next, 5) << "the record was read past";
}

struct BackgroundDamage {
    const char* name;
    std::string tail; // after a good base record
};

void PrintTo(const BackgroundDamage& c, std::ostream* os) {
    *os << c.name;
}

class BackgroundDamagedRecord : public ::testing::TestWithParam<BackgroundDamage> {};

// After a valid base record, each damaged tail must make readRecord return -1 and leave the path
// and name unchanged. The tails are a wrong marker, a path longer than the stream, a negative
// length and a missing length.
TEST_P(BackgroundDamagedRecord, FailsWithoutChangingTheLayer) {
    BackgroundLayer source;
    std::ostringstream base;
    // The qualified call writes only the base Layer part, without the background's own fields, so
    // each case supplies its own tail.
    static_cast<const Layer&>(source).Layer::writeRecord(base);
    BackgroundLayer bg;
    bg.setFilePath("/keep/me.png");
    std::istringstream in(base.str() + GetParam().tail);
    EXPECT_EQ(bg.readRecord(in), -1);
    EXPECT_EQ(bg.getFileName(true), std::optional<std::string>("/keep/me.png"));
    EXPECT_EQ(bg.getName(), "Background Layer");
}

INSTANTIATE_TEST_SUITE_P(Cases, BackgroundDamagedRecord,
                         ::testing::Values(BackgroundDamage{"bad_marker", "\n2\n0\n"},
                                           BackgroundDamage{"path_beyond_stream", "\n1\n500\n/a"},
                                           BackgroundDamage{"negative_path", "\n1\n-3\n/a"},
                                           BackgroundDamage{"missing_length", "\n1\n"}),
                         [](const auto& info) { return info.param.name; });

// A missing file gives one warning, then a dialog offering the nine photograph filters. The chosen
// file becomes the layer's path and is loaded at its 16 pixel width.
TEST_F(BackgroundFiles, MissingFileWarnsOnceAndTakesTheChosenReplacement) {
    ScriptedDialogs dialogs;
    HookScope hooks(nullptr, nullptr, &dialogs);
    const std::string good = writePhoto("found.png", 16, 8);
    dialogs.answers.push_back(good);
    BackgroundLayer bg;
    bg.setFilePath(QDir(dir.path()).filePath("gone.png").toStdString());
    bg.setViewState(ViewLevel::ShadowAndItem);
    ASSERT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_EQ(dialogs.warnings[0],
              "Quorvane Photoloom Warning|Could not open the specified background image.\n"
              "Please select the correct image file.");
    EXPECT_EQ(dialogs.dialogs, 1);
    EXPECT_EQ(dialogs.offeredFilters.size(), 9u);
    EXPECT_EQ(bg.getFileName(true), good);
    EXPECT_EQ(bg.getDisplayImage().getWidth(), 16);
}

// Cancelling the first dialog leaves an empty display. The next view-state change warns again and
// takes the second answer. That file is missing too, so the path stays the original one, and two
// warnings are expected in all.
TEST_F(BackgroundFiles, CancelledRelocationCarriesOnWithAnEmptyPicture) {
    ScriptedDialogs dialogs;
    HookScope hooks(nullptr, nullptr, &dialogs);
    dialogs.answers.push_back(std::nullopt);
    dialogs.answers.push_back(QDir(dir.path()).filePath("also-gone.png").toStdString());
    BackgroundLayer bg;
    const std::string missing = QDir(dir.path()).filePath("gone.png").toStdString();
    bg.setFilePath(missing);
    bg.setViewState(ViewLevel::ShadowAndItem);
    EXPECT_TRUE(bg.getDisplayImage().isEmpty());
    bg.setViewState(ViewLevel::ShadowAndItem); // the chosen file does not load either
    EXPECT_EQ(dialogs.warnings.size(), 2u);
    EXPECT_EQ(bg.getFileName(true), missing);
}

TEST_F(BackgroundFiles, APictureThatCannotBeReadSaysWhyBeforeAskingForAnother) {
    // An enhanced metafile: the reason it cannot be read reaches the user.
    QByteArray emf(108, '\0');
    emf[0] = 1;
    emf[4] = 108;
    emf.replace(40, 4, " EMF");
    const std::string path = QDir(dir.path()).filePath("drawing.emf").toStdString();
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(emf);
    file.close();
    ScriptedDialogs dialogs;
    HookScope hooks(nullptr, nullptr, &dialogs);
    dialogs.answers.push_back(std::nullopt);
    BackgroundLayer bg;
    bg.setFilePath(path);
    bg.setViewState(ViewLevel::ShadowAndItem);
    // The first warning must give the metafile reason and the second the usual request for another
    // file, so the reason reaches the user before the cancelled dialog.
    ASSERT_EQ(dialogs.warnings.size(), 2u);
    EXPECT_NE(dialogs.warnings[0].find("metafile (EMF or WMF)"), std::string::npos)
        << dialogs.warnings[0];
    EXPECT_NE(dialogs.warnings[1].find("Could not open the specified background image"),
              std::string::npos);
}

} // namespace
