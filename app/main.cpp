#include "CommandLine.h"
#include "MainWindow.h"
#include "MessageBoxReporter.h"
#include "ProgramPaths.h"
#include "Renderer.h"

#include <QApplication>
#include <QTimer>

#include <memory>

int main(int argc, char** argv)
{
    Renderer::SetExceptionHandler();

    QApplication app(argc, argv);
    QApplication::setApplicationName("Photoloom");
    QApplication::setOrganizationName("Quorvane");

    const CommandLine line = parseCommandLine(QCoreApplication::arguments());
    const ProgramPaths paths = ProgramPaths::ofExecutable();

    MessageBoxReporter imageMessages;
    setImageMessageReporter(&imageMessages);

    auto window = std::make_unique<MainWindow>(paths, line.externalHost);
    window->showMaximized();
    if (!line.path.isEmpty())
        QTimer::singleShot(0, window.get(), [&window, &line] { window->openPath(line.path); });

    // "--quit" starts the program and quits it from the event loop: the
    // smoke test that the whole start-up and shutdown path runs cleanly.
    if (line.quit)
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    const int status = app.exec();

    window.reset();
    setImageMessageReporter(nullptr);
    Renderer::UnsetExceptionHandler();
    return status;
}
