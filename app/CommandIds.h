#pragma once

// Identifiers of the main window's commands, as the menu items carry them.
inline constexpr int kCmdAbout = 104;
inline constexpr int kCmdExit = 105;
inline constexpr int kCmdOpenBackground = 32771;
inline constexpr int kCmdRenderFinal = 32772;
inline constexpr int kCmdSaveProject = 32778;
inline constexpr int kCmdLoadProject = 32779;
inline constexpr int kCmdRenderToImageEditor = 32780;
inline constexpr int kCmdRenderShow = 32781; // no menu item: the F5 key
inline constexpr int kCmdCloseProject = 32782;
inline constexpr int kCmdHelp = 32783;
// Beyond the original menus: the layers as a layered file for image editors.
inline constexpr int kCmdExportLayers = 32800;
// The recent projects "File1" to "File5".
inline constexpr int kCmdRecentFirst = 32785;
inline constexpr int kRecentCount = 5;
inline constexpr int kCmdRecentLast = kCmdRecentFirst + kRecentCount - 1;

// The main window's timer for the autosave, and its period.
inline constexpr int kAutosaveTimer = 57;
inline constexpr int kAutosavePeriodMs = 120000;
