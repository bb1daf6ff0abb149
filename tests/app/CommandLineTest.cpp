/*
 * Runs parseCommandLine over a table of argument lists and checks the host mode, path and quit
 * flag that each list yields. PrintTo makes a failing case name itself by its arguments joined
 * with spaces.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

namespace {

struct LineCase {
    QStringList arguments;
    bool externalHost;
    QString path;
    bool quit;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << '"' << c.arguments.join(' ').toStdString() << '"';
}

class CommandLineTable : public testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTable, ReadsHostModePathAndQuit) {
    const LineCase& c = GetParam();
    const CommandLine line = parseCommandLine(c.arguments);
    EXPECT_EQ(line.externalHost, c.externalHost);
    EXPECT_EQ(line.path, c.path);
    EXPECT_EQ(line.quit, c.quit);
}

// The table shows that "-a" is matched as a case-sensitive prefix and that a path after it is left
// unread. "/a" counts as a path rather than an option, other dashed words are dropped, and
// "--quit" is honoured in any position.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTable,
    testing::Values(LineCase{{"photoloom"}, false, "", false},
                    LineCase{{"photoloom", "-a"}, true, "", false},
                    // Further letters after "-a" still select the host mode.
                    LineCase{{"photoloom", "-abc"}, true, "", false},
                    LineCase{{"photoloom", "-a", "photo.jpg"}, true, "", false},
                    LineCase{{"photoloom", "/a"}, false, "/a", false},
                    LineCase{{"photoloom", "-A"}, false, "", false},
                    LineCase{{"photoloom", "-b"}, false, "", false},
                    LineCase{{"photoloom", "photo.jpg"}, false, "photo.jpg", false},
                    LineCase{
                        {"photoloom", "/tmp/my project.plp"}, false, "/tmp/my project.plp", false},
                    LineCase{{"photoloom", "--quit"}, false, "", true},
                    LineCase{{"photoloom", "--quit", "-a"}, true, "", true},
                    LineCase{{"photoloom", "x.plp", "--quit"}, false, "x.plp", true}));

} // namespace
