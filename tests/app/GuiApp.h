#pragma once

#include <QApplication>

// The one widget application of a GUI test program.
inline QApplication& guiApp()
{
    static int argc = 1;
    static char name[] = "test_shell";
    static char* argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}
