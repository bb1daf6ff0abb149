/*
 * Installs one chaining handler for five fatal signals and puts the earlier actions back on unset.
 * The installed flag makes both calls idempotent, so a second install never saves the handler's
 * own action over the originals.
 */
#include "Renderer.h"

#include <csignal>

namespace {

// The fatal signals the program's crash report listens to.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = int(sizeof kFatalSignals / sizeof kFatalSignals[0]);

// Indexed like kFatalSignals; filled by SetExceptionHandler and read inside the handler.
struct sigaction previousActions[kSignalCount];
bool installed = false;

int slotOf(int signal) {
    for (int i = 0; i < kSignalCount; ++i)
        if (kFatalSignals[i] == signal)
            return i;
    return -1;
}

// Passes the signal on, unchanged, to whatever was installed before us; with
// nothing before us the default action ends the process. Async-signal-safe.
void chainedHandler(int signal, siginfo_t* info, void* context) {
    const int slot = slotOf(signal);
    // A signal outside the table gets a zeroed action, which takes the default path below.
    const struct sigaction previous = slot >= 0 ? previousActions[slot] : (struct sigaction){};
    if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler) {
        previous.sa_handler(signal);
        return;
    }
    // An earlier default or ignore action both end here: the default action is restored and the
    // signal raised again, so the process ends as it would without this handler.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

} // namespace

void Renderer::SetExceptionHandler() {
    if (installed)
        return;
    struct sigaction action {};
    action.sa_sigaction = chainedHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kFatalSignals[i], &action, &previousActions[i]);
    installed = true;
}

void Renderer::UnsetExceptionHandler() {
    if (!installed)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kFatalSignals[i], &previousActions[i], nullptr);
    installed = false;
}
