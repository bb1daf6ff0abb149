/*
 * Tests the project format through project::write, read, toBytes and readBytes. A save, load and
 * save again gives the same bytes; numbers come out in the C locale and never as nan or inf; and a
 * hand-built version 1 file loads. Damaged, truncated, missing or unreadable input returns a
 * failure code with a message and leaves the composition as it was. Failed writes leave an
 * existing file alone, and a writer process killed while writing leaves either the complete old
 * file or the complete new one. The ProjectFileTest fixture's compose builds the composition that
 * most of these tests save and read back.
 */
#include "ProjectFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <random>
#include <signal.h>

namespace {

// Returns an empty string when the file cannot be opened, so a missing file compares equal to
// empty contents.
std::string bytesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    return std::string(data.constData(), static_cast<size_t>(data.size()));
}

// The ASSERT returns only from this helper, so the calling test goes on after a failed open.
void writeBytes(const QString& path, const std::string& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// A composition with a photograph from a file, a setup block and three layers
// whose records exercise every kind of value.
class ProjectFileTest : public testing::Test {
protected:
    // The photograph's name holds a space. The factory and the setup reader are registered so that
    // reading can rebuild layers and the setup block.
    ProjectFileTest() : hooks(&notifier, &requests) {
        photo = folder.filePath("street photo.png");
        EXPECT_TRUE(solidImage(40, 30, 3, {10, 20, 30}).saveFile(photo.toStdString(), 4));
        list.setLayerFactory(&factory);
        list.setSetupRecordIO(&setup);
    }
    void compose() {
        BackgroundLayer background;
        background.setFilePath(photo.toStdString());
        list.setBackground(&background);
        composition::updateNow(list.getBackground(), UpdateKind::ViewState,
                               ViewLevel::ShadowAndItem, 1.0);
        // The three names exercise the length-prefixed name field: an empty name, one with leading
        // spaces and a line break, and a single character.
        const char* names[] = {"", "  two words\nand a line", "x"};
        for (int i = 0; i < 3; ++i) {
            auto layer = std::make_unique<TestLayer>(4, 6);
            layer->setView(&list);
            layer->setPosition(5 + 10 * i, 12 + 3 * i);
            // 1.23456789 needs rounding when written; with six significant digits it appears as
            // 1.23457.
            layer->setScale(1.23456789 + i);
            layer->setRotation(-33.3 * i);
            layer->setOpacity(40 + i);
            layer->setName(names[i]);
            list.addLayer(std::move(layer));
        }
        // The damage cases find this value as "42" followed by the layer count "3".
        setup.value = 42;
    }

    QTemporaryDir folder;
    QString photo;
    RecordingNotifier notifier;
    RecordingRequests requests;
    HookScope hooks;
    LayerList list;
    TestLayerFactory factory;
    TestSetup setup;
};

// Reads into a separate list with its own setup, so the second file can only match the first if
// every value survived the round trip.
TEST_F(ProjectFileTest, SaveLoadSaveGivesTheSameBytes) {
    compose();
    const QString first = folder.filePath("first.plp");
    const QString second = folder.filePath("second.plp");
    QString error;
    ASSERT_TRUE(project::write(list, first, error)) << error.toStdString();

    LayerList other;
    other.setLayerFactory(&factory);
    TestSetup otherSetup;
    other.setSetupRecordIO(&otherSetup);
    ASSERT_EQ(project::read(other, first, error), project::ReadResult::Loaded)
        << error.toStdString();
    EXPECT_EQ(other.getCount(), 3);
    EXPECT_EQ(otherSetup.value, 42);
    ASSERT_TRUE(project::write(other, second, error));
    EXPECT_EQ(bytesOf(first), bytesOf(second));
    // The header and the float convention.
    EXPECT_EQ(bytesOf(first).substr(0, 6), "2\n2\n1\n");
    // The scale 1.23456789 is written with six significant digits.
    EXPECT_NE(bytesOf(first).find("\n1.23457\n"), std::string::npos);
}

// A user's locale with a decimal comma and digit grouping.
class CommaDecimals : public std::numpunct<char> {
protected:
    // Comma decimals and dot separators in groups of three: 1234 would come out as "1.234" through
    // a stream using this locale.
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// Writes the same list under the classic locale and under the comma locale. It also reads while
// the comma locale is still global, then puts the previous locale back before any check.
TEST_F(ProjectFileTest, NumbersAreWrittenInTheCLocaleWhateverTheUsersLocale) {
    compose();
    // A value of four digits is wide enough to be grouped under CommaDecimals.
    list.getLayerAt(1)->setPosition(1234, 5);
    const std::string plain = project::toBytes(list);
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    const std::string localised = project::toBytes(list);
    LayerList other;
    other.setLayerFactory(&factory);
    TestSetup otherSetup;
    other.setSetupRecordIO(&otherSetup);
    QString error;
    const auto read = project::readBytes(other, plain, error);
    std::locale::global(previous);
    EXPECT_EQ(localised, plain);
    EXPECT_EQ(read, project::ReadResult::Loaded);
    // No name or path in the composition holds a comma, so any comma would have come from a
    // number.
    EXPECT_EQ(plain.find(','), std::string::npos);
}

// Setters given nan or inf must keep finite values, and the written bytes must hold no "nan" or
// "inf" text and still load.
TEST_F(ProjectFileTest, NonFiniteNumbersNeverReachTheFile) {
    compose();
    Layer* layer = list.getLayerAt(1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    layer->setRotation(nan);
    layer->setTilt1(inf);
    layer->setTilt2(-inf);
    layer->setScale(inf);
    layer->addRotation(inf);
    EXPECT_TRUE(std::isfinite(layer->getRotation()));
    EXPECT_TRUE(std::isfinite(layer->getTilt1()));
    EXPECT_TRUE(std::isfinite(layer->getScale()));
    const std::string bytes = project::toBytes(list);
    EXPECT_EQ(bytes.find("nan"), std::string::npos);
    EXPECT_EQ(bytes.find("inf"), std::string::npos);
    LayerList other;
    other.setLayerFactory(&factory);
    TestSetup otherSetup;
    other.setSetupRecordIO(&otherSetup);
    QString error;
    EXPECT_EQ(project::readBytes(other, bytes, error), project::ReadResult::Loaded);

    // And whatever a record's writer hands the stream comes out as a number.
    std::ostringstream out;
    // After prepareStream, nan and both infinities are written as 0 and other values with six
    // significant digits.
    project::prepareStream(out);
    out << nan << ' ' << inf << ' ' << -inf << ' ' << 1.23456789;
    EXPECT_EQ(out.str(), "0 0 0 1.23457");
}

TEST_F(ProjectFileTest, AHandWrittenVersionOneFileLoads) {
    // Version 1: the file version, its own setup block, then the layer
    // list section (version 1: no second setup block) with positions in
    // view pixels.
    std::string file = "1\n";
    file += "5\n"; // the test setup block is one integer
    file += "1\n1\n";
    // Background record: layer version 1, x, y, shadow dx, dy, scale, tilt1,
    // tilt2, rotation, manual, mirrored, hue, brightness, saturation,
    // opacity, shadow opacity, shadow on, name; then 1 and the path.
    file += "1\n0\n0\n0\n0\n1\n0\n0\n0\n1\n0\n0\n0\n0\n100\n100\n0\n10\nBackground";
    // The path's length is its UTF-8 byte count, not its character count, so a path with non-ASCII
    // characters still lines up.
    file += "1\n" + std::to_string(photo.toUtf8().size()) + "\n" + photo.toStdString();
    file += "\n1\n";
    // The chair in the same field order as the background: x 20, y 15, shadow 2 and 3, scale 1.5,
    // rotation 45, mirrored 1, opacity 80, shadow opacity 60, shadow on, and a name of 5 bytes.
    file += "1\n20\n15\n2\n3\n1.5\n0\n0\n45\n0\n1\n0\n0\n0\n80\n60\n1\n5\nchair";
    const QString path = folder.filePath("old.plp");
    writeBytes(path, file);

    QString error;
    ASSERT_EQ(project::read(list, path, error), project::ReadResult::Loaded) << error.toStdString();
    EXPECT_EQ(setup.value, 5);
    ASSERT_NE(list.getBackground(), nullptr);
    EXPECT_EQ(list.getBackground()->getFilePath(), photo.toStdString());
    ASSERT_EQ(list.getCount(), 1);
    // Index 1 is the one layer the file adds.
    Layer* chair = list.getLayerAt(1);
    EXPECT_EQ(chair->getName(), "chair");
    int x = 0, y = 0;
    chair->getPosition(x, y);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 15);
    EXPECT_EQ(chair->getRotation(), 45);
    EXPECT_EQ(chair->getOpacity(), 80);
}

// What a damaged project looks like, and that it changes nothing.
struct Damage {
    // Names the case in gtest output.
    const char* name;
    // Turns the good bytes into the damaged ones.
    std::function<std::string(const std::string&)> make;
    // The result the read must return.
    project::ReadResult expected;
};

// gtest calls this to print a case, so failures show the case name rather than the whole struct.
void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

// Skips line (0-based) line ends and replaces the text up to the next one:
// replaceLine("2\n2\n1\n", 1, "7") gives "2\n7\n1\n".
std::string replaceLine(const std::string& bytes, int line, const std::string& with) {
    size_t start = 0;
    for (int i = 0; i < line; ++i)
        start = bytes.find('\n', start) + 1;
    const size_t end = bytes.find('\n', start);
    return bytes.substr(0, start) + with + bytes.substr(end);
}

class DamagedProject : public ProjectFileTest, public testing::WithParamInterface<Damage> {};

// Reads damaged bytes into the already composed list. The code must match, the message must not be
// empty, the list must write the same bytes as before, and the setup must never be committed.
TEST_P(DamagedProject, LeavesTheCompositionAsItWasAndSaysWhy) {
    compose();
    const std::string good = project::toBytes(list);
    const std::string damaged = GetParam().make(good);
    ASSERT_NE(damaged, good);

    QString error;
    const project::ReadResult result = project::readBytes(list, damaged, error);
    EXPECT_EQ(result, GetParam().expected);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(project::toBytes(list), good);
    EXPECT_EQ(setup.commits, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedProject,
    testing::Values(
        Damage{"empty", [](const std::string&) { return std::string(); },
               project::ReadResult::UnknownVersion},
        Damage{"file version 3", [](const std::string& b) { return replaceLine(b, 0, "3"); },
               project::ReadResult::UnknownVersion},
        Damage{"file version text", [](const std::string& b) { return replaceLine(b, 0, "two"); },
               project::ReadResult::UnknownVersion},
        Damage{"list version 7", [](const std::string& b) { return replaceLine(b, 1, "7"); },
               project::ReadResult::Damaged},
        Damage{"background layer version 9",
               [](const std::string& b) { return replaceLine(b, 3, "9"); },
               project::ReadResult::Damaged},
        Damage{"name length past the end",
               [](const std::string& b) { return replaceLine(b, 20, "99999999999"); },
               project::ReadResult::Damaged},
        Damage{"negative name length",
               [](const std::string& b) { return replaceLine(b, 20, "-4"); },
               project::ReadResult::Damaged},
        Damage{"layer count huge",
               [](const std::string& b) {
                   // Replaces the layer count 3 after the setup value 42 with a count beyond the
                   // 32-bit signed range.
                   const size_t at = b.find("42\n3\n");
                   return b.substr(0, at) + "42\n4000000000\n" + b.substr(at + 5);
               },
               project::ReadResult::Damaged},
        Damage{"layer count one more",
               [](const std::string& b) {
                   // One more layer than the file holds, so the reader runs out of bytes partway.
                   const size_t at = b.find("42\n3\n");
                   return b.substr(0, at) + "42\n4\n" + b.substr(at + 5);
               },
               project::ReadResult::Damaged},
        Damage{"old file with a damaged setup",
               [](const std::string& b) { return "1\nnot a setup\n" + b.substr(2); },
               project::ReadResult::Damaged}));

// Every prefix of a good file either fails and leaves the list's bytes unchanged, or loads only
// when the cut is at the very end.
TEST_F(ProjectFileTest, TruncatedAnywhereLeavesTheCompositionAsItWas) {
    compose();
    const std::string good = project::toBytes(list);
    // Every line end (each value's section boundary) and a few bytes inside
    // the names and the path.
    std::vector<size_t> cuts;
    // A cut at a line end keeps the value before it whole but drops its terminating line end.
    for (size_t i = 0; i < good.size(); ++i) {
        if (good[i] == '\n')
            cuts.push_back(i);
    }
    // Stepping by 7 bytes lands cuts inside the names and the photo path as well.
    for (size_t i = 0; i < good.size(); i += 7)
        cuts.push_back(i);
    for (size_t cut : cuts) {
        QString error;
        const std::string part = good.substr(0, cut);
        if (project::readBytes(list, part, error) == project::ReadResult::Loaded) {
            // Only a cut after the last name's final byte may still load.
            EXPECT_GE(cut, good.size() - 1) << cut;
            continue;
        }
        // ASSERT stops at the first bad cut rather than reporting every later one.
        ASSERT_EQ(project::toBytes(list), good) << "cut at " << cut;
    }
}

// A path that does not exist gives Missing, and a folder gives Unreadable; neither read changes
// the list.
TEST_F(ProjectFileTest, MissingAndUnreadableFilesSaySo) {
    compose();
    const std::string good = project::toBytes(list);
    QString error;
    EXPECT_EQ(project::read(list, folder.filePath("gone.plp"), error),
              project::ReadResult::Missing);
    EXPECT_TRUE(error.contains("cannot be found"));
    EXPECT_EQ(project::read(list, folder.path(), error), project::ReadResult::Unreadable);
    EXPECT_EQ(project::toBytes(list), good);
}

// Writing into a subfolder that does not exist and writing onto an existing folder both fail with
// a message, and the file already at kept.plp keeps its contents.
TEST_F(ProjectFileTest, AFailedWriteKeepsTheOldFile) {
    compose();
    const QString path = folder.filePath("kept.plp");
    writeBytes(path, "old contents");
    QDir(folder.path()).mkdir("locked");
    QString error;
    EXPECT_FALSE(project::write(list, folder.filePath("locked/missing/x.plp"), error));
    EXPECT_FALSE(error.isEmpty());
    // A folder in the place of the file.
    EXPECT_FALSE(project::write(list, folder.filePath("locked"), error));
    EXPECT_EQ(bytesOf(path), "old contents");
}

// Only the last extension is dropped, "/" and "\" both count as separators, and a dot in a folder
// name is ignored: "/a/b.c/my.project.plp" gives "my.project".
TEST(ProjectTitle, IsTheFileNameWithoutItsExtension) {
    EXPECT_EQ(project::titleOf("/home/a/street.plp"), "street");
    EXPECT_EQ(project::titleOf("C:\\work\\street.plp"), "street");
    EXPECT_EQ(project::titleOf("street"), "street");
    EXPECT_EQ(project::titleOf("/a/b.c/my.project.plp"), "my.project");
}

// A writer process killed at random moments while it writes a project over
// and over leaves either the old file or a new one, never a mix.
TEST(ProjectWrites, KilledWriterLeavesTheOldOrTheNewFile) {
    QTemporaryDir folder;
    const QString path = folder.filePath("killed.plp");
    // The helper process takes a target path, which content to write, and "once" or "loop".
    const QString writer = QStringLiteral(PHOTOLOOM_PROJECT_WRITER);
    auto contentOf = [&](const char* which) {
        QProcess p;
        p.start(writer, {folder.filePath(which), which, "once"});
        EXPECT_TRUE(p.waitForFinished(60000));
        return bytesOf(folder.filePath(which));
    };
    const std::string a = contentOf("a");
    const std::string b = contentOf("b");
    // Content "a" is over a million bytes, so writing it takes long enough for the kill to land
    // partway through.
    ASSERT_GT(a.size(), 1000000u);
    ASSERT_NE(a, b);
    writeBytes(path, a);

    // The fixed seed gives the same kill moments on every run.
    std::mt19937 random(12);
    for (int round = 0; round < 40; ++round) {
        QProcess p;
        // Even rounds write "b" and odd rounds "a", so the file keeps changing between the two.
        p.start(writer, {path, round % 2 ? "a" : "b", "loop"});
        ASSERT_TRUE(p.waitForStarted());
        // A random moment of the writing, not a wait for anything.
        QThread::msleep(20 + random() % 120);
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        p.waitForFinished();
        const std::string now = bytesOf(path);
        // Any other contents, such as part of one file and part of the other, fail the round.
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    }
}

} // namespace
