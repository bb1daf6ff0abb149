/*
 * Keeps the one registered main window in an atomic pointer; a destroyed window clears it only if
 * the pointer still points at that window.
 */
#include "MainWindowInterface.h"

#include <atomic>

namespace {
std::atomic<MainWindowInterface*> theMainWindow{nullptr};
}

MainWindowInterface::~MainWindowInterface() {
    MainWindowInterface* self = this;
    theMainWindow.compare_exchange_strong(self, nullptr);
}

MainWindowInterface* MainWindowInterface::instance() {
    return theMainWindow.load();
}

void MainWindowInterface::setInstance(MainWindowInterface* window) {
    theMainWindow.store(window);
}
