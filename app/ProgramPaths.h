#pragma once

#include <QString>

// Where the program finds its files and where it keeps its own. The program
// folder is the executable's folder (content, placement object, help). The
// settings file, the autosave and the crash report go there too when it is
// writable, otherwise to the user's config folder (settings) and data
// folder (autosave, crash report).
class ProgramPaths {
public:
    // The paths of the running executable.
    static ProgramPaths ofExecutable();
    // The paths of a given program folder (tests, tools).
    explicit ProgramPaths(const QString& programFolder);

    // Ends with '/'.
    const QString& programFolder() const { return programFolder_; }
    QString settingsFile() const;
    QString autosaveFile() const;
    QString crashReportFile() const;
    QString helpFile() const;

    static constexpr const char* kSettingsName = "Photoloom.ini";
    static constexpr const char* kAutosaveName = "autosave.plp";
    static constexpr const char* kCrashReportName = "Photoloom.dmp";
    static constexpr const char* kHelpName = "help/index.html";

private:
    // The folder for fileName: the program folder when the file can be
    // written there, else fallback (made when missing). Ends with '/'.
    QString writableFolderFor(const QString& fileName, const QString& fallback) const;

    QString programFolder_;
};
