#include "MessageBoxReporter.h"
#include "ImageMessages.h"
#include "WaitFor.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "test_app_gui";
    static char* argv[] = {name, nullptr};
    // Never destroyed: input devices Qt makes as its children crash when it
    // is destroyed from an exit handler.
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

struct SeenBox {
    QString caption;
    QString text;
    bool critical = false;
};

// Closes the first message box that appears and remembers what it said.
void closeNextBox(SeenBox& seen) {
    auto* poll = new QTimer(&app());
    QObject::connect(poll, &QTimer::timeout, [poll, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = {box->windowTitle(), box->text(), box->icon() == QMessageBox::Critical};
        box->accept();
        poll->deleteLater();
    });
    poll->start(5);
}

} // namespace

TEST(MessageBoxReporter, ShowsAWorkersMemoryErrorOnTheInterfaceThread) {
    app();
    MessageBoxReporter reporter;
    ImageMessageReporter* previous = setImageMessageReporter(&reporter);

    SeenBox seen;
    closeNextBox(seen);
    std::atomic<bool> returned = false;
    std::thread worker([&] {
        reportImageError(kMemoryErrorCaption, kMemoryErrorText);
        returned = true;
    });
    // The worker waits for the box; the interface thread shows and closes it.
    if (!waitFor([&] { return returned.load(); })) {
        // A worker still blocked on the interface thread cannot be joined.
        ADD_FAILURE() << "the worker's message box was never shown and closed";
        std::abort();
    }
    worker.join();
    setImageMessageReporter(previous);

    EXPECT_EQ(seen.caption, QString(kMemoryErrorCaption));
    EXPECT_EQ(seen.text, QString(kMemoryErrorText));
    EXPECT_TRUE(seen.critical);
}
