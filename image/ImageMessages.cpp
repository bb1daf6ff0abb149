/*
 * Sends picture error messages to one process-wide reporter, swapped atomically, so any thread may
 * install or report; with none installed, caption and text go to standard error.
 */
#include "ImageMessages.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<ImageMessageReporter*> installedReporter{nullptr};
}

ImageMessageReporter* setImageMessageReporter(ImageMessageReporter* reporter) {
    return installedReporter.exchange(reporter);
}

void reportImageError(const std::string& caption, const std::string& text) {
    if (ImageMessageReporter* reporter = installedReporter.load()) {
        reporter->showError(caption, text);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}
