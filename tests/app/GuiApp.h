#pragma once

#include <QApplication>

// The one widget application of a GUI test program. It is never destroyed:
// Qt makes input devices on the fly as children of the application, and
// destroying the application from an exit handler crashes in their
// destructors; the process ends with it instead.
inline QApplication& guiApp() {
    static int argc = 1;
    static char name[] = "test_shell";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}
