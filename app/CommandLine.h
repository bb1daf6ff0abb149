#pragma once

#include <QString>
#include <QStringList>

// What the program takes from its command line.
struct CommandLine {
    // The arguments begin with "-a" (also "-a" followed by more letters):
    // an external host started the program. Nothing else is read then.
    bool externalHost = false;
    // A photograph or project to open: the first argument, unless it starts
    // with '-'.
    QString path;
    // "--quit": start, show the window and quit from the event loop (smoke
    // tests and the start-up benchmark).
    bool quit = false;
};

// arguments as QCoreApplication::arguments() gives them, program first.
CommandLine parseCommandLine(const QStringList& arguments);
