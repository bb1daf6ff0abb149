/*
 * Resolves the program folder to an absolute, cleaned path ending in '/'. The settings, autosave
 * and crash report files go there when the folder and the file can be written, otherwise to a
 * standard per-user location. Help always comes from the program folder.
 */
#include "ProgramPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString withSlash(QString folder) {
    if (!folder.endsWith('/'))
        folder += '/';
    return folder;
}

} // namespace

ProgramPaths ProgramPaths::ofExecutable() {
    return ProgramPaths(QCoreApplication::applicationDirPath());
}

// A relative folder resolves against the current directory, and cleanPath drops '.' and '..'
// parts; for example, "bin/../app" ends as an absolute ".../app/".
ProgramPaths::ProgramPaths(const QString& programFolder)
    : programFolder_(withSlash(QDir::cleanPath(QDir(programFolder).absolutePath()))) {
}

QString ProgramPaths::writableFolderFor(const QString& fileName, const QString& fallback) const {
    const QFileInfo folder(programFolder_);
    const QFileInfo file(programFolder_ + fileName);
    // A file not yet created needs only a writable folder. An existing read-only file sends it to
    // the fallback, which mkpath creates along with any missing parents.
    if (folder.isDir() && folder.isWritable() && (!file.exists() || file.isWritable()))
        return programFolder_;
    QDir().mkpath(fallback);
    return withSlash(fallback);
}

QString ProgramPaths::settingsFile() const {
    return writableFolderFor(kSettingsName,
                             QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)) +
           kSettingsName;
}

QString ProgramPaths::autosaveFile() const {
    return writableFolderFor(kAutosaveName,
                             QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)) +
           kAutosaveName;
}

QString ProgramPaths::crashReportFile() const {
    return writableFolderFor(kCrashReportName,
                             QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)) +
           kCrashReportName;
}

QString ProgramPaths::helpFile() const {
    return programFolder_ + kHelpName;
}
