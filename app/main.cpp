#include "ClientUi.h"
#include "CommandLine.h"
#include "CrashReport.h"
#include "MainWindow.h"
#include "MessageBoxReporter.h"
#include "ProgramPaths.h"
#include "Renderer.h"
#include "ShellTexts.h"
#include "StartupCheck.h"
#include "VelClient.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// The crash handlers of this process and of the renderer, in force from
// construction to destruction; the renderer's passes everything on to ours.
class CrashHandlers {
public:
    explicit CrashHandlers(const QString& reportPath) {
        if (!crashreport::install(reportPath.toStdString()))
            std::fprintf(stderr, "photoloom: crash reports are off (cannot use %s)\n",
                         qPrintable(reportPath));
        Renderer::SetExceptionHandler();
    }
    ~CrashHandlers() {
        Renderer::UnsetExceptionHandler();
        crashreport::uninstall();
    }
    CrashHandlers(const CrashHandlers&) = delete;
    CrashHandlers& operator=(const CrashHandlers&) = delete;
};

void showCrashMessage() {
    QMessageBox box(QMessageBox::Critical, texts::kErrorCaption, texts::kCrashMessage,
                    QMessageBox::Ok);
    box.exec();
}

} // namespace

// Start-up and shutdown in a fixed order: crash handlers, command line,
// content client, main window, event loop; then the other way round.
int main(int argc, char** argv) {
    // The program folder and the user's folders are known once Qt is up.
    QApplication app(argc, argv);
    QApplication::setApplicationName("Photoloom");
    QApplication::setOrganizationName("Quorvane");
    const ProgramPaths paths = ProgramPaths::ofExecutable();
    const QString crashReport = paths.crashReportFile();
    CrashHandlers crashHandlers(crashReport);

    const CommandLine line = parseCommandLine(QCoreApplication::arguments());

    MessageBoxReporter imageMessages;
    setImageMessageReporter(&imageMessages);
    QtClientUi clientUi;
    velClient content(velClient::defaultFolders());
    content.setUi(&clientUi);

    auto window = std::make_unique<MainWindow>(paths, false);
    window->showMaximized();
    if (const std::string error = startupError(*window); !error.empty()) {
        std::fprintf(stderr, "photoloom: cannot start: %s\n", error.c_str());
        window.reset();
        setImageMessageReporter(nullptr);
        return 1;
    }
    if (line.externalHost)
        window->enterExternalMode();
    if (crashreport::takePendingReport(crashReport.toStdString()))
        QTimer::singleShot(0, window.get(), showCrashMessage);
    if (!content.hasLibrary()) {
        std::fprintf(stderr, "photoloom: %s\n", content.loadError().c_str());
        QTimer::singleShot(0, window.get(), [&content] { content.reportMissingLibrary(); });
    }
    if (!line.path.isEmpty())
        QTimer::singleShot(0, window.get(), [&window, &line] { window->openPath(line.path); });

    // "--quit" starts the program and quits it from the event loop: the
    // smoke test that the whole start-up and shutdown path runs cleanly.
    if (line.quit)
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    const int status = app.exec();

    window.reset();
    content.setUi(nullptr);
    setImageMessageReporter(nullptr);
    return status;
}
