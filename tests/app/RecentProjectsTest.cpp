/*
 * Tests how the recent-projects list is kept in the settings file and turned into a menu. Each
 * case first seeds the "LastUsed" section through Settings, then acts on a RecentProjects built
 * over the same Settings, then checks the result through the list, a fresh reader or the file's
 * raw text. The cases cover moving an entry to the front, dropping the oldest, closing gaps,
 * matching different spellings of one file, and how menu commands are numbered.
 */
#include "RecentProjects.h"
#include "GuiApp.h"
#include "Settings.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Entries = std::array<std::string, kRecentCount>;

// One table row: the list in the file before, the path given to add, and the list expected after
// it, with unused slots as empty strings.
struct AddCase {
    const char* name;
    Entries before;
    std::string added;
    Entries after;
};

// Lets gtest print a parameter as its name rather than dumping the whole struct.
void PrintTo(const AddCase& c, std::ostream* os) {
    *os << c.name;
}

// The members are built in declaration order, and that order matters: settings needs dir's path
// and recent needs settings.
class RecentFixture {
protected:
    // guiApp() runs in the constructor body, so it runs after dir, settings and recent have been
    // built.
    RecentFixture() { guiApp(); }
    QTemporaryDir dir;
    Settings settings{dir.filePath("Photoloom.ini")};
    RecentProjects recent{settings};

    // Writes every slot. An empty string is written as nullptr, so that slot has no key at all
    // rather than an empty value.
    void store(const Entries& entries) {
        for (int i = 0; i < kRecentCount; ++i)
            settings.write("LastUsed", RecentProjects::keyOf(i),
                           entries[i].empty() ? nullptr : &entries[i]);
    }
};

class RecentAdd : public RecentFixture, public testing::TestWithParam<AddCase> {};

TEST_P(RecentAdd, UpdatesTheIniFile) {
    const AddCase& c = GetParam();
    store(c.before);
    recent.add(c.added);
    // A second RecentProjects reads the list back from settings, so the check covers what was
    // stored and not only the state of the object that was changed.
    EXPECT_EQ(RecentProjects(settings).entries(), c.after);
    // The keys are the file's own: a missing entry is a missing key.
    QFile file(dir.filePath("Photoloom.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Slot i is stored under "File" followed by i + 1, so "File1=" appears in the text exactly
    // when the first slot is filled.
    for (int i = 0; i < kRecentCount; ++i)
        EXPECT_EQ(text.contains(("File" + std::to_string(i + 1) + "=").c_str()),
                  !c.after[i].empty());
}

// The rows treat five filled slots as a full list, so adding a sixth path drops the last one. An
// entry already in the list moves to the front instead of being added twice.
INSTANTIATE_TEST_SUITE_P(
    Table, RecentAdd,
    testing::Values(AddCase{"first", {}, "/p/a.plp", {"/p/a.plp"}},
                    AddCase{"third moves to first",
                            {"/p/1.plp", "/p/2.plp", "/p/3.plp", "/p/4.plp", "/p/5.plp"},
                            "/p/3.plp",
                            {"/p/3.plp", "/p/1.plp", "/p/2.plp", "/p/4.plp", "/p/5.plp"}},
                    AddCase{"full list drops the oldest",
                            {"/p/1.plp", "/p/2.plp", "/p/3.plp", "/p/4.plp", "/p/5.plp"},
                            "/p/new.plp",
                            {"/p/new.plp", "/p/1.plp", "/p/2.plp", "/p/3.plp", "/p/4.plp"}},
                    AddCase{"gaps close up",
                            {"", "/p/2.plp", "", "/p/4.plp", ""},
                            "/p/n.plp",
                            {"/p/n.plp", "/p/2.plp", "/p/4.plp"}},
                    AddCase{"letter case counts",
                            {"/p/House.plp"},
                            "/p/house.plp",
                            {"/p/house.plp", "/p/House.plp"}},
                    AddCase{"same file in another spelling",
                            {"/p/./sub/../a.plp", "/p/b.plp"},
                            "/p/a.plp",
                            {"/p/a.plp", "/p/b.plp"}},
                    AddCase{"commas and ampersands kept",
                            {"/p/a,b.plp"},
                            "/p/R&D.plp",
                            {"/p/R&D.plp", "/p/a,b.plp"}}));

class Recent : public RecentFixture, public testing::Test {};

// The link is added last, so the single remaining entry is spelled as the link.
TEST_F(Recent, SymbolicLinkAndTargetAreOneEntry) {
    const QString target = dir.filePath("real.plp");
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::link(target, dir.filePath("link.plp")));
    recent.add(target.toStdString());
    recent.add(dir.filePath("link.plp").toStdString());
    EXPECT_EQ(recent.entries(), (Entries{dir.filePath("link.plp").toStdString()}));
}

TEST_F(Recent, RemoveClosesTheGap) {
    store({"/p/1.plp", "/p/2.plp", "/p/3.plp"});
    recent.remove("/p/2.plp");
    EXPECT_EQ(recent.entries(), (Entries{"/p/1.plp", "/p/3.plp"}));
}

struct MenuItem {
    QString text;
    int command;
    bool enabled;
    bool operator==(const MenuItem&) const = default;
};

std::vector<MenuItem> itemsOf(QMenu& menu) {
    std::vector<MenuItem> items;
    for (QAction* a : menu.actions())
        items.push_back({a->text(), a->data().toInt(), a->isEnabled()});
    return items;
}

// The command number is 32785 plus the slot index, and empty slots still use up their numbers.
// Here the filled slots 1 and 3 get 32786 and 32788, and 32785 belongs to the empty slot 0, so
// looking it up gives "". A literal '&' is doubled in the menu text because Qt reads a single '&'
// as a shortcut marker.
TEST_F(Recent, MenuShowsGapsAsMissingCommands) {
    store({"", "/p/two.plp", "", "/p/R&D, 2.plp", ""});
    QMenu menu;
    std::vector<int> chosen;
    recent.fillMenu(menu, [&](int command) { chosen.push_back(command); });
    EXPECT_EQ(itemsOf(menu), (std::vector<MenuItem>{{"/p/two.plp", 32786, true},
                                                    {"/p/R&&D, 2.plp", 32788, true}}));
    menu.actions().at(1)->trigger();
    EXPECT_EQ(chosen, std::vector<int>{32788});
    EXPECT_EQ(recent.entryOfCommand(32788), "/p/R&D, 2.plp");
    EXPECT_EQ(recent.entryOfCommand(32785), "");
}

// With no entries, the single greyed "None" item takes the first slot's number.
TEST_F(Recent, EmptyListShowsOneGreyedNone) {
    QMenu menu;
    recent.fillMenu(menu, {});
    EXPECT_EQ(itemsOf(menu), (std::vector<MenuItem>{{"None", 32785, false}}));
    // Filling again replaces the items.
    store({"/p/a.plp"});
    recent.fillMenu(menu, {});
    EXPECT_EQ(itemsOf(menu), (std::vector<MenuItem>{{"/p/a.plp", 32785, true}}));
}

TEST_F(Recent, LongPathsAreKeptWhole) {
    const std::string path = "/p/" + std::string(1000, 'd') + "/project.plp";
    recent.add(path);
    EXPECT_EQ(recent.entries()[0], path);
}

} // namespace
