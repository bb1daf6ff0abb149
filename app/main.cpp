#include "MessageBoxReporter.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Photoloom");

    MessageBoxReporter imageMessages;
    setImageMessageReporter(&imageMessages);

    QMainWindow window;
    window.setWindowTitle("Photoloom");
    window.showMaximized();

    // "--quit" starts the program and quits it from the event loop: the
    // smoke test that the whole start-up and shutdown path runs cleanly.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quit") == 0)
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
    }
    const int status = app.exec();
    setImageMessageReporter(nullptr);
    return status;
}
