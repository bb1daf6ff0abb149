#include "ControlPanel.h"
#include "GuiApp.h"
#include "MainWindow.h"
#include "SettledScreen.h"

#include <QDir>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

// Runs on a real X server (xvfb-run): the window as a user sees it.
TEST(Screenshot, MainWindowFillsTheScreenWithItsMenuAndWorkArea) {
    guiApp();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QTemporaryDir folder;
    MainWindow window{ProgramPaths(folder.path()), false};
    window.showMaximized();
    const QImage shot =
        settledScreen([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
    ASSERT_FALSE(shot.isNull()) << "the window was not shown and painted";
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Without a window manager nothing maximizes; the window was made with
    // the work area's size anyway.
    EXPECT_EQ(window.geometry(), screen->availableGeometry());

    QDir().mkpath(PHOTOLOOM_SHELL_RESULTS);
    const QString file = QString(PHOTOLOOM_SHELL_RESULTS) + "/main-window.png";
    EXPECT_TRUE(shot.save(file));
    std::printf("screenshot: %s\n", qPrintable(file));

    // The image view's frame is grey (its backdrop lies in its middle), up to
    // the control panel.
    QWidget* work = window.centralWidget();
    const QPoint frame = work->mapToGlobal(QPoint(work->width() - ControlPanel::kWidth - 10, 10));
    EXPECT_EQ(shot.pixelColor(frame), QColor(128, 128, 128));
    const QRect menu(window.menuBar()->mapToGlobal(QPoint(0, 0)), window.menuBar()->size());
    EXPECT_GT(menu.height(), 10);
    EXPECT_NE(shot.pixelColor(menu.center()), QColor(128, 128, 128));
}
