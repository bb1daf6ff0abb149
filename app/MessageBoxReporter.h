#pragma once

#include "ImageMessages.h"

// Shows the picture code's failures (the image memory error, a failed load)
// as error message boxes. Callable from any thread; a worker waits until the
// user has closed the box.
class MessageBoxReporter : public ImageMessageReporter {
public:
    void showError(const std::string& caption, const std::string& text) override;
};
