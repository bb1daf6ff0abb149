/*
 * Turns the program's arguments into a CommandLine, dropping the program name and "--quit"
 * wherever it stands, then reading only the first remaining argument.
 */
#include "CommandLine.h"

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine line;
    QStringList rest = arguments.mid(1);
    line.quit = rest.removeAll("--quit") > 0;
    if (rest.isEmpty())
        return line;
    const QString& first = rest.front();
    if (first.startsWith("-a"))
        line.externalHost = true;
    else if (!first.isEmpty() && !first.startsWith('-'))
        line.path = first;
    return line;
}
