/*
 * Checks how window messages reach a QObject window. Message numbers map to Qt user event types. A
 * view notifier posts a repaint from a worker thread and runs its refresh callback. A composite
 * receiver delivers a result at once and posts progress steps. A recording window keeps the type
 * of each event it gets, and one QCoreApplication, built on first use, supplies the event loop.
 * The same file checks the Qt filter string built from the photograph filters.
 */
#include "WindowEvents.h"
#include "RawImage.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Records the custom events it receives.
class Window : public QObject {
public:
    bool event(QEvent* e) override {
        types.push_back(e->type());
        // Only the result event carries an image, so the static cast is made only after the type
        // has been matched.
        if (e->type() == eventTypeOf(MSG_STATUS_RESULT))
            resultWidth = static_cast<FinalImageEvent*>(e)->image().getWidth();
        return QObject::event(e);
    }
    std::vector<int> types;
    int resultWidth = 0;
};

// The function-local static makes one application for the whole test binary; argc and argv are
// static because QCoreApplication needs them valid for its lifetime.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

TEST(WindowEvents, MessageNumbersMapToUserEvents) {
    EXPECT_EQ(MSG_REPAINT_VIEW, 0x8009);
    EXPECT_EQ(MSG_STATUS_STEP, 0x8005);
    EXPECT_EQ(MSG_STATUS_RESULT, 0x8008);
    // For 0x8009 the test expects QEvent::User + 9.
    EXPECT_EQ(eventTypeOf(MSG_REPAINT_VIEW), QEvent::User + 9);
}

TEST(WindowEvents, RepaintIsPostedFromAnyThreadAndCallsAreQueued) {
    app();
    Window window;
    int refreshes = 0;
    PostingViewNotifier notifier(
        &window, [&] { ++refreshes; }, nullptr);
    std::thread worker([&] {
        notifier.repaintView();
        notifier.refreshLayerList();
        notifier.backgroundChanged(); // no callback: nothing happens
    });
    worker.join();
    EXPECT_TRUE(window.types.empty()) << "posted, not sent";
    QCoreApplication::processEvents();
    ASSERT_FALSE(window.types.empty());
    EXPECT_EQ(window.types[0], eventTypeOf(MSG_REPAINT_VIEW));
    // One refresh callback ran, and backgroundChanged with its null callback added nothing.
    EXPECT_EQ(refreshes, 1);
}

TEST(WindowEvents, ResultIsSentSynchronouslyAndProgressPosted) {
    app();
    Window window;
    PostingCompositeReceiver receiver(&window);
    const RawImage image(7, 1, 3, nullptr);
    receiver.showResult(image); // same thread: delivered at once
    EXPECT_EQ(window.resultWidth, 7);
    receiver.postProgress();
    receiver.postProgress();
    QCoreApplication::processEvents();
    int steps = 0;
    // Counts the step events among all recorded types; each comparison adds 0 or 1.
    for (int t : window.types)
        steps += t == eventTypeOf(MSG_STATUS_STEP);
    EXPECT_EQ(steps, 2);
}

} // namespace

#include "BackgroundLayer.h"
#include "QtUserDialogs.h"

namespace {

// The expected string has nine entries joined by ";;", each a description followed by its patterns
// in parentheses. The last check expects a description that already ends in its own parenthesised
// pattern to come through unchanged, with no separator for a single filter.
TEST(QtUserDialogs, TurnsThePhotographFiltersIntoAQtFilterString) {
    const QString filter = QtUserDialogs::filterString(photoFileFilters());
    const QStringList entries = filter.split(";;");
    ASSERT_EQ(entries.size(), 9);
    EXPECT_EQ(entries[0],
              "Supported Images (*.bmp *.jpg *.jpeg *.gif *.png *.tif *.tiff *.wmf *.emf)");
    EXPECT_EQ(entries[3], "JPEG (*.jpg, *.jpeg) (*.jpg *.jpeg)");
    EXPECT_EQ(entries[8], "All (*.*)");
    EXPECT_EQ(QtUserDialogs::filterString({{"Photoloom Project (*.plp)", "*.plp"}}),
              "Photoloom Project (*.plp)");
}

} // namespace
