/*
 * Constant texts of the shell: product and window names, message-box captions, and the questions
 * and messages shown to the user, several with a %1 placeholder.
 */
#pragma once

// The program's own texts: captions, questions and messages of the shell.
namespace texts {

// The base from which the four captions below are built, one per kind of message box: error,
// warning, question and information.
inline constexpr const char* kProductName = "Quorvane Photoloom";
inline constexpr const char* kWindowClassName = "QUORVANEPHOTOLOOM";
inline constexpr const char* kErrorCaption = "Quorvane Photoloom Error";
inline constexpr const char* kWarningCaption = "Quorvane Photoloom Warning";
inline constexpr const char* kQuestionCaption = "Quorvane Photoloom Question";
inline constexpr const char* kInformationCaption = "Quorvane Photoloom Information";

// Two lines joined by an embedded newline, shown as one message.
inline constexpr const char* kAbout = "Quorvane Photoloom Version 2005.3.0.0\n"
                                      "Copyright (C) Quorvane. All rights reserved.";

// The save questions differ only by the action that follows: loading, closing the project,
// quitting or exporting.
inline constexpr const char* kSaveBeforeLoad =
    "Do you want to save your current Quorvane Photoloom project?";
inline constexpr const char* kReallyCloseProject = "Do you really want to close your project?";
inline constexpr const char* kSaveBeforeClosingProject =
    "Do you want to save your Quorvane Photoloom project before closing?";
inline constexpr const char* kSaveOnExit = "Do you want to save your Quorvane Photoloom project?";
inline constexpr const char* kSaveBeforeExport =
    "Do you want to save your project before exporting?";

inline constexpr const char* kCrashMessage =
    "An unhandled error has occurred.  A dump file has been generated.\n"
    "This file can assist us in preventing this problem in the future.\n"
    "Please contact Quorvane Technical Support for further information.";

// Beyond the original program's texts.
inline constexpr const char* kJobRunningOnExit =
    "A background load or final render is still running.\n"
    "Do you want to stop it and quit Quorvane Photoloom?";
// Each %1 here stands for a path or file name and must be filled in before the text is shown.
inline constexpr const char* kRecentProjectMissing =
    "The project \"%1\" cannot be found.\n"
    "Do you want to remove it from the list of recent projects?";
inline constexpr const char* kHelpNotOpened =
    "The help could not be opened.\nIt should be at \"%1\".";
inline constexpr const char* kCannotOpenYet =
    "This version of Quorvane Photoloom cannot open \"%1\".";

// File-dialog filter syntax: a description, then a glob in parentheses matching names ending in
// .plp.
inline constexpr const char* kProjectFilter = "Photoloom Project (*.plp)";
inline constexpr const char* kFinalImageNotSaved =
    "The final image could not be saved to \"%1\".\nNo final render window was opened.";
inline constexpr const char* kBackgroundNotOpened =
    "The image \"%1\" cannot be opened.\nThe background was not changed.";

} // namespace texts
