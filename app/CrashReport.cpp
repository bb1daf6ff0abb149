/*
 * Installs handlers for the fatal signals and for std::terminate that write a plain-text report
 * with raw system calls only, then let the process end by the default action. install copies both
 * paths into fixed arrays, warms up the unwinder and keeps the previous handlers for uninstall.
 * prepareThread gives each calling thread its own alternate stack, so a handler can still run
 * after a stack overflow. Both handlers pass through claimReport, so one thread writes the report
 * and the empty marker, and takePendingReport on the next start consumes that marker.
 */
#include "CrashReport.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = int(sizeof kFatalSignals / sizeof kFatalSignals[0]);
// Each stored path, with its terminating zero, must fit in this many bytes. install checks only
// the marker path, which is the report path plus four characters, so the report path then fits
// too.
constexpr size_t kPathCapacity = 4096;

// Fixed storage: nothing may be allocated once a crash is being reported.
char reportFile[kPathCapacity];
char markerFile[kPathCapacity];
struct sigaction previousActions[kSignalCount];
std::terminate_handler previousTerminate = nullptr;
bool installed = false;
// Kernel thread id of the thread writing the report, or 0 while none is. claimReport sets it once
// by compare-exchange, and nothing resets it.
std::atomic<long> reportingThread{0};

// ---- async-signal-safe output ----

class Out {
public:
    explicit Out(int fd) : fd_(fd) {}
    Out& text(const char* s) {
        if (s)
            put(s, std::strlen(s));
        return *this;
    }
    // Digits come out least significant first and are then reversed, so 305 gives 5, 0, 3 and then
    // "305". The do-while writes "0" for zero, and 20 digits cover any 64-bit value.
    Out& number(unsigned long value) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value && n < 24);
        char out[24];
        for (int i = 0; i < n; ++i)
            out[i] = digits[n - 1 - i];
        put(out, size_t(n));
        return *this;
    }
    // Always writes 18 characters, zero-padded, taking 4 bits per digit from the top down: 255
    // gives 0x00000000000000ff.
    Out& hex(unsigned long value) {
        char out[2 + 16];
        out[0] = '0';
        out[1] = 'x';
        for (int i = 0; i < 16; ++i)
            out[2 + i] = "0123456789abcdef"[(value >> (60 - 4 * i)) & 0xf];
        put(out, sizeof out);
        return *this;
    }
    // Loops over partial writes. An error or a zero-byte write ends the output silently, because a
    // handler has nowhere to report it.
    void put(const char* data, size_t size) {
        while (size > 0) {
            const ssize_t written = ::write(fd_, data, size);
            if (written <= 0)
                return;
            data += written;
            size -= size_t(written);
        }
    }

private:
    int fd_;
};

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV (segmentation fault)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGFPE:
        return "SIGFPE (arithmetic error)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    case SIGABRT:
        return "SIGABRT (abort)";
    default:
        return "signal";
    }
}

// Copies through a stack buffer with read and write only, so nothing is allocated. A file that
// cannot be opened is skipped.
void copyFile(Out& out, const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        out.put(buffer, size_t(got));
    }
    ::close(fd);
}

// Writes the whole report; reason is one line, address is shown when known.
void writeReport(const char* reason, int signal, const siginfo_t* info) {
    // O_TRUNC makes each crash replace the previous report, and mode 0600 leaves the file to its
    // owner alone.
    const int fd = ::open(reportFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    Out out(fd);
    out.text("Photoloom crash report\n");
    out.text("reason: ").text(reason).text("\n");
    if (signal) {
        out.text("signal: ").number(unsigned(signal)).text(" ").text(signalName(signal)).text("\n");
        if (info) {
            out.text("code: ").number(unsigned(info->si_code)).text("\n");
            out.text("address: ").hex(reinterpret_cast<unsigned long>(info->si_addr)).text("\n");
        }
    }
    out.text("process: ").number(unsigned(::getpid())).text("\n");
    out.text("thread: ").number(unsigned(::syscall(SYS_gettid))).text("\n");
    out.text("\nbacktrace:\n");
    void* frames[128];
    const int count = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, count, fd);
    out.text("\nmemory map:\n");
    copyFile(out, "/proc/self/maps");
    ::close(fd);

    // The marker is made only after the report has been closed. It stays empty: takePendingReport
    // checks only that it exists.
    const int marker = ::open(markerFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (marker >= 0)
        ::close(marker);
}

// Lets only the first crashing thread write; a second one waits for the
// process to end. The same thread crashing inside the report goes on to
// the default action.
bool claimReport() {
    // The exchange stores this thread's id only while no thread holds the claim. On failure,
    // expected receives the holder's id, which separates a crash inside the report on this same
    // thread from a crash on a second thread.
    const long self = ::syscall(SYS_gettid);
    long expected = 0;
    if (reportingThread.compare_exchange_strong(expected, self))
        return true;
    if (expected == self)
        return false;
    // A second crashing thread sleeps here until the first thread's default action ends the
    // process.
    for (;;)
        ::pause();
}

void endWithDefault(int signal) {
    // The handler goes back to SIG_DFL first, because raising the signal while onSignal is still
    // installed would only enter onSignal again.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // Delivered when the handler returns (the signal is blocked inside it);
    // a fault that returns also faults again, now with the default action.
    ::raise(signal);
}

// A fault inside writeReport on the reporting thread skips the report and goes straight to the
// default action, so the process ends instead of looping.
void onSignal(int signal, siginfo_t* info, void* /*context*/) {
    if (claimReport())
        writeReport("fatal signal", signal, info);
    endWithDefault(signal);
}

void onTerminate() {
    // Not a signal context: the exception may be looked at.
    const char* reason = "std::terminate without an active exception";
    char what[512] = {};
    // current_exception is non-null when terminate runs for an uncaught exception. Rethrowing it
    // is how its what() text is reached; exceptions not derived from std::exception leave what
    // empty.
    if (std::exception_ptr current = std::current_exception()) {
        reason = "std::terminate with an uncaught exception";
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            // Copying at most sizeof - 1 bytes leaves the initializer's zero at the end, so a long
            // message is cut at 511 characters.
            std::strncpy(what, e.what(), sizeof what - 1);
        } catch (...) {
        }
    }
    if (claimReport()) {
        if (what[0]) {
            char line[640];
            std::strncpy(line, reason, sizeof line - 1);
            // Each strncat limit is the space still free minus one, which keeps room for the
            // terminating zero when reason and what together overrun 640 bytes.
            std::strncat(line, ": ", sizeof line - std::strlen(line) - 1);
            std::strncat(line, what, sizeof line - std::strlen(line) - 1);
            writeReport(line, 0, nullptr);
        } else {
            writeReport(reason, 0, nullptr);
        }
    }
    // SIGABRT goes back to its default before abort, so abort ends the process directly instead of
    // entering onSignal.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGABRT, &fallback, nullptr);
    std::abort();
}

// Held by a thread_local in prepareThread, so the destructor runs when the thread exits. It
// disables the alternate stack before freeing its memory, so no signal is delivered onto freed
// memory.
struct AltStack {
    void* memory = nullptr;
    ~AltStack() {
        if (!memory)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        std::free(memory);
    }
};

} // namespace

namespace crashreport {

std::string markerPath(const std::string& reportPath) {
    return reportPath + ".new";
}

bool install(const std::string& reportPath) {
    const std::string marker = markerPath(reportPath);
    // A second install is refused while the first is in force.
    if (installed || marker.size() >= kPathCapacity)
        return false;
    std::memcpy(reportFile, reportPath.c_str(), reportPath.size() + 1);
    std::memcpy(markerFile, marker.c_str(), marker.size() + 1);
    // The first backtrace loads the unwinder, which allocates: do it now,
    // not inside a handler.
    void* warm[2];
    ::backtrace(warm, 2);

    struct sigaction action {};
    action.sa_sigaction = onSignal;
    // SA_ONSTACK moves the handler onto the thread's alternate stack when prepareThread set one
    // up. With the empty mask, only the handled signal itself is blocked while the handler runs.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        // previousActions is filled in kFatalSignals order, and uninstall walks it in the same
        // order to restore each signal.
        if (::sigaction(kFatalSignals[i], &action, &previousActions[i]) != 0)
            return false;
    }
    previousTerminate = std::set_terminate(onTerminate);
    installed = true;
    // The installing thread gets its alternate stack here. Every other thread must call
    // prepareThread itself.
    prepareThread();
    return true;
}

void uninstall() {
    if (!installed)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kFatalSignals[i], &previousActions[i], nullptr);
    std::set_terminate(previousTerminate);
    installed = false;
}

void prepareThread() {
    thread_local AltStack stack;
    if (stack.memory)
        return;
    // Takes at least 64 KiB, whatever SIGSTKSZ is, to leave room for writeReport's stack buffers:
    // 4096 bytes for copying, 640 for the line and 128 frame pointers.
    const size_t size = std::max<size_t>(size_t(SIGSTKSZ), 64 * 1024);
    void* memory = std::malloc(size);
    if (!memory)
        return;
    stack_t alternate{};
    alternate.ss_sp = memory;
    alternate.ss_size = size;
    // When sigaltstack fails, nothing is kept and stack.memory stays null, so a later call on this
    // thread tries again.
    if (::sigaltstack(&alternate, nullptr) != 0) {
        std::free(memory);
        return;
    }
    stack.memory = memory;
}

bool takePendingReport(const std::string& reportPath) {
    const std::string marker = markerPath(reportPath);
    // Only the marker is checked and removed; the report file is never touched.
    if (::access(marker.c_str(), F_OK) != 0)
        return false;
    ::unlink(marker.c_str());
    return true;
}

} // namespace crashreport
