/*
 * Tests for velClient, which loads the renderer library from the program folder and then relays
 * between it and a ClientUi. While a client is alive it is reachable through a static instance
 * pointer and its API object. Without a library the program carries on and says so once. The tests
 * also check the content folder list, a busy counter that drives a wait cursor, and questions from
 * a worker thread, which are posted to the user-interface thread instead of being waited for.
 * ScriptedUi records every request so each test can compare what reached the user interface.
 */
#include "VelClient.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Records what the client asked the user interface to do.
class ScriptedUi : public ClientUi {
public:
    // Returned from every showMessage call, so a test decides whether the user answered Yes.
    bool answer = false;
    std::vector<std::string> messages;
    std::vector<bool> cursor; // true: wait cursor on
    // Thread of the latest showMessage call, which lets the worker test prove the message ran on
    // the thread that processed events.
    std::thread::id lastThread;

    bool showMessage(int kind, bool ask, const std::string& caption,
                     const std::string& text) override {
        lastThread = std::this_thread::get_id();
        // Kind, a question mark for questions, then caption and text: kind 2 without a question,
        // caption "W" and text "careful" give "2 W: careful".
        messages.push_back(std::to_string(kind) + (ask ? "?" : "") + " " + caption + ": " + text);
        return answer;
    }
    void setWaitCursor(bool on) override { cursor.push_back(on); }
};

// Program folder first, user folder second, the order contentFolders reports them in; the program
// folder is set at build time so the library beside the built program is found.
velClient::Folders testFolders() {
    return {PHOTOLOOM_PROGRAM_DIR, "/tmp/photoloom-user/VEL"};
}

TEST(VelClient, OpensTheLibraryBesideTheProgramByItsPlainName) {
    velClient client(testFolders());
    // Only folders are given, so the library is looked up by its default name; on failure the load
    // error is printed with the assertion.
    ASSERT_TRUE(client.hasLibrary()) << client.loadError();
    EXPECT_EQ(velClient::instance(), &client);
    EXPECT_EQ(velClient::apiObject(), client.velApi());
    EXPECT_EQ(client.velApi()->client(), &client);
    // createObject with kVector must yield an object whose dynamic type is VELapi::Vector.
    VELapi::Held<VELapi::BaseObject> vector(client.createObject(VELapi::kVector));
    EXPECT_NE(dynamic_cast<VELapi::Vector*>(vector.get()), nullptr);
}

TEST(VelClient, ClientPointerGoesWithTheClient) {
    { velClient client(testFolders()); }
    EXPECT_EQ(velClient::instance(), nullptr);
    EXPECT_EQ(velClient::apiObject(), nullptr);
}

struct MissingCase {
    const char* name;
    const char* library;
};

class MissingLibrary : public testing::TestWithParam<MissingCase> {};

// The second constructor argument names the library file. When loading fails, construction still
// succeeds, with no API object, a non-empty error and no objects created. reportMissingLibrary
// returns true and shows a message only on its first call.
TEST_P(MissingLibrary, ProgramGoesOnAndSaysOnceThatNoContentCanBePlaced) {
    velClient client(testFolders(), GetParam().library);
    EXPECT_FALSE(client.hasLibrary());
    EXPECT_EQ(velClient::apiObject(), nullptr);
    EXPECT_FALSE(client.loadError().empty());
    EXPECT_EQ(client.createObject(VELapi::kInstance), nullptr);
    ScriptedUi ui;
    client.setUi(&ui);
    EXPECT_TRUE(client.reportMissingLibrary());
    EXPECT_FALSE(client.reportMissingLibrary());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("no content can be placed"), std::string::npos);
}

// Two ways to fail are covered: the file is absent, or it loads but lacks the entry point. The
// name generator turns each case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(Cases, MissingLibrary,
                         testing::Values(MissingCase{"NoSuchFile", "libvelapi-missing.so"},
                                         // a library without the entry point
                                         MissingCase{"NoEntryPoint", PHOTOLOOM_RENDERER_LIBRARY}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program folder gains "VEL/" and the user folder only a trailing slash. Only the first entry
// carries flag 1. With false as the first argument, no list is returned.
TEST(VelClient, ContentFoldersAreTheProgramsAndTheUsers) {
    velClient client({"/opt/app", "/home/u/.local/share/Photoloom/VEL"});
    int count = 0;
    const VELapi::TextEntry* folders = client.contentFolders(true, count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(folders[0].text, "/opt/app/VEL/");
    EXPECT_STREQ(folders[1].text, "/home/u/.local/share/Photoloom/VEL/");
    EXPECT_EQ(folders[0].flag, 1);
    EXPECT_STREQ(client.programFolder().text, "/opt/app/");
    EXPECT_EQ(client.contentFolders(false, count), nullptr);
}

struct BusyCase {
    const char* name;
    // Numbers passed to notify in this order; each call expects false because none is a question.
    std::vector<int> kinds;   // notifications in order
    std::vector<bool> cursor; // cursor changes expected
    int count;                // counter afterwards
};

class BusyCursor : public testing::TestWithParam<BusyCase> {};

// In these cases kind 5 raises the counter and kind 6 lowers it, never below zero, and the cursor
// changes only when the counter passes between 0 and 1. Tracing {5, 6, 6, 5}: 0→1 turns it on, 1→0
// off, the extra 6 stays at 0 with no change, and 0→1 turns it on again, leaving 1.
TEST_P(BusyCursor, CounterNeverBelowZeroAndTheFirstCursorComesBack) {
    velClient client(testFolders());
    ScriptedUi ui;
    client.setUi(&ui);
    for (int kind : GetParam().kinds)
        EXPECT_FALSE(client.notify(kind, false, "c", "t"));
    EXPECT_EQ(ui.cursor, GetParam().cursor);
    EXPECT_EQ(client.busyCount(), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BusyCursor,
    testing::Values(BusyCase{"TwoOnOneOffKeepsWaiting", {5, 5, 6}, {true}, 1},
                    BusyCase{"SecondOffRestores", {5, 5, 6, 6}, {true, false}, 0},
                    BusyCase{"OffWithoutOnChangesNothing", {6}, {}, 0},
                    BusyCase{"OffTooOftenStaysAtZero", {5, 6, 6, 5}, {true, false, true}, 1},
                    BusyCase{"OtherKindsDoNothing", {0, 7, 99}, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// notify returns the user's answer only for a question; a plain warning returns false even though
// the answer stays No here.
TEST(VelClient, MessagesAnswerYesOnlyToAQuestion) {
    velClient client(testFolders());
    ScriptedUi ui;
    ui.answer = true;
    client.setUi(&ui);
    EXPECT_TRUE(client.notify(VELapi::kNotifyInformation, true, "Q", "Go on?"));
    ui.answer = false;
    EXPECT_FALSE(client.notify(VELapi::kNotifyInformation, true, "Q", "Go on?"));
    EXPECT_FALSE(client.notify(VELapi::kNotifyWarning, false, "W", "careful"));
    ASSERT_EQ(ui.messages.size(), 3u);
    EXPECT_EQ(ui.messages[2], "2 W: careful");
}

TEST(VelClient, AQuestionFromAWorkerIsNeverWaitedFor) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    // An application object is needed so the worker's requests can be posted and later delivered
    // by processEvents.
    QCoreApplication app(argc, argv);
    velClient client(testFolders());
    ScriptedUi ui;
    ui.answer = true;
    client.setUi(&ui);
    bool answer = true;
    // The worker returns at once (No) even though the user-interface thread
    // is not running its event loop.
    std::thread worker([&] {
        answer = client.notify(VELapi::kNotifyInformation, true, "Q", "Really?");
        client.notify(VELapi::kNotifyBusyOn, false, "", "");
    });
    worker.join();
    EXPECT_FALSE(answer);
    // Neither the message nor the cursor change has reached the user interface yet; both wait in
    // the event queue.
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.cursor.empty());
    // Delivers the posted events on this thread: one message, since busy-on adds a cursor change
    // and no message.
    QCoreApplication::processEvents();
    ASSERT_EQ(ui.messages.size(), 1u); // shown later, on the user-interface thread
    EXPECT_EQ(ui.lastThread, std::this_thread::get_id());
    EXPECT_EQ(ui.cursor, std::vector<bool>{true});
}

} // namespace
