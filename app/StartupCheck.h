#pragma once

#include <string>

class QWidget;

// Why the program cannot go on after showing its main window (no screen to
// show it on, the window did not appear); empty when it can.
std::string startupError(const QWidget& window);
