#pragma once

#include <string>

// The crash report: when a fatal signal (segmentation fault, bus error,
// arithmetic error, illegal instruction, abort) reaches any thread, or
// std::terminate runs, a text report is written to one file: what happened,
// the faulting address, the thread, a backtrace and the memory map. Each
// crash overwrites the previous report. A signal handler cannot show a
// window, so a marker beside the report tells the next start to show the
// crash message once; the report itself is kept.
//
// Threads: install and uninstall on the first thread before other threads
// start; prepareThread on every thread that should survive a stack overflow
// long enough to write the report (the handler runs on that thread's
// alternate stack). The handlers themselves are async-signal-safe.
namespace crashreport {

// Installs the handlers, writing to reportPath (copied). False when the path
// is too long to keep or the handlers could not be installed.
bool install(const std::string& reportPath);
// Puts back the handlers that were in force before install.
void uninstall();
// Gives the calling thread an alternate signal stack, freed when the thread
// ends. Harmless when the handlers are not installed.
void prepareThread();
// True, once, when a crash left a report since the last call (the marker is
// removed); the report stays.
bool takePendingReport(const std::string& reportPath);
// The marker that the handlers leave beside the report.
std::string markerPath(const std::string& reportPath);

} // namespace crashreport
