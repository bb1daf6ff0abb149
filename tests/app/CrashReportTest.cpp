/*
 * Checks that crashreport writes a report when the process dies from a fault, a stack overflow or
 * std::terminate, including when the renderer's own handler sits in front. Each crash happens
 * inside EXPECT_EXIT, so a forked child dies and the parent reads the report from the fixture's
 * temporary folder afterwards. takePendingReport reports a written report once and leaves the file
 * in place.
 */
#include "CrashReport.h"
#include "Renderer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>

// Outside any anonymous namespace so that the backtrace can name them (the
// test program exports its symbols).
extern "C" [[gnu::noinline]] void photoloomCrashOnPurpose() {
    // volatile keeps the null store from being optimised away, so the write really faults at
    // address 0.
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

extern "C" [[gnu::noinline]] int photoloomRecurseForever(int depth) {
    // Each frame takes 512 bytes, which uses up the stack quickly. Adding pad[0] after the call
    // keeps each call from becoming a jump that reuses the frame.
    volatile char pad[512];
    pad[0] = char(depth);
    if (depth < 0)
        return 0;
    return photoloomRecurseForever(depth + 1) + pad[0];
}

namespace {

// In the child of a death test: installs the report and crashes on a worker
// thread that has its alternate stack, as the render service's workers do.
void crashOnWorker(const std::string& report, void (*crash)()) {
    // The handler is installed before the worker starts, and prepareThread gives the worker the
    // alternate stack that the overflow test needs.
    crashreport::install(report);
    std::thread worker([crash] {
        crashreport::prepareThread();
        crash();
    });
    worker.join();
}

QString readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

class CrashReportTest : public testing::Test {
protected:
    // The default ("fast") death tests fork: the child writes to this
    // fixture's folder.
    QTemporaryDir dir;
    // Declared after dir, so dir already exists when this initialiser asks it for a path.
    std::string report = dir.filePath("Photoloom.dmp").toStdString();
};

TEST_F(CrashReportTest, FaultOnAWorkerLeavesAReportWithABacktrace) {
    EXPECT_EXIT(crashOnWorker(report, [] { photoloomCrashOnPurpose(); }),
                testing::KilledBySignal(SIGSEGV), "");
    const QString text = readAll(QString::fromStdString(report));
    EXPECT_TRUE(text.startsWith("Photoloom crash report\n"));
    EXPECT_TRUE(text.contains("signal: 11 SIGSEGV")) << text.left(400).toStdString();
    EXPECT_TRUE(text.contains("address: 0x0000000000000000"));
    EXPECT_TRUE(text.contains("photoloomCrashOnPurpose")) << text.left(2000).toStdString();
    EXPECT_TRUE(text.contains("memory map:\n"));
    EXPECT_TRUE(text.contains("[stack]"));
}

TEST_F(CrashReportTest, SecondCrashOverwritesAndTheMessageIsDueOnce) {
    EXPECT_EXIT(crashOnWorker(report, [] { photoloomCrashOnPurpose(); }),
                testing::KilledBySignal(SIGSEGV), "");
    const QString first = readAll(QString::fromStdString(report));
    // A stack overflow on the worker: only its alternate stack lets the
    // handler run at all.
    EXPECT_EXIT(crashOnWorker(report, [] { photoloomRecurseForever(0); }),
                testing::KilledBySignal(SIGSEGV), "");
    const QString second = readAll(QString::fromStdString(report));
    // The second crash replaces the first report instead of appending to it: there is one header,
    // and only the second crash's function appears.
    EXPECT_NE(first, second);
    EXPECT_TRUE(second.contains("photoloomRecurseForever"));
    EXPECT_FALSE(second.contains("photoloomCrashOnPurpose"));
    EXPECT_EQ(second.count("Photoloom crash report"), 1);

    // The report counts as pending once only, and the file itself stays.
    EXPECT_TRUE(crashreport::takePendingReport(report));
    EXPECT_FALSE(crashreport::takePendingReport(report));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(report)));
}

TEST_F(CrashReportTest, TerminateWritesTheExceptionIntoTheReport) {
    auto throwOutOfThread = [this] {
        crashreport::install(report);
        // An exception leaving a std::thread function calls std::terminate, which aborts with
        // SIGABRT.
        std::thread worker([] { throw std::runtime_error("nobody catches this"); });
        worker.join();
    };
    EXPECT_EXIT(throwOutOfThread(), testing::KilledBySignal(SIGABRT), "");
    const QString text = readAll(QString::fromStdString(report));
    EXPECT_TRUE(
        text.contains("reason: std::terminate with an uncaught exception: nobody catches this"))
        << text.left(400).toStdString();
    EXPECT_TRUE(crashreport::takePendingReport(report));
}

TEST_F(CrashReportTest, TheRenderersHandlerInFrontPassesTheCrashOn) {
    auto crashBehindRenderer = [this] {
        crashreport::install(report);
        // Installed after the crash report, so the renderer's handler is the first to see the
        // signal; the report must still be written.
        Renderer::SetExceptionHandler();
        std::thread worker([] {
            crashreport::prepareThread();
            photoloomCrashOnPurpose();
        });
        worker.join();
    };
    EXPECT_EXIT(crashBehindRenderer(), testing::KilledBySignal(SIGSEGV), "");
    EXPECT_TRUE(readAll(QString::fromStdString(report)).contains("photoloomCrashOnPurpose"));
}

TEST_F(CrashReportTest, NoCrashNoMessage) {
    // The fixture's folder is new, so no report can be pending.
    EXPECT_FALSE(crashreport::takePendingReport(report));
}

} // namespace
