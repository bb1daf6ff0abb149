/*
 * Checks first for a primary screen, then that the main window is visible, returning the first
 * failure's reason or an empty string.
 */
#include "StartupCheck.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

std::string startupError(const QWidget& window) {
    if (!QGuiApplication::primaryScreen())
        return "there is no screen to show the main window on";
    if (!window.isVisible())
        return "the main window could not be shown";
    return {};
}
