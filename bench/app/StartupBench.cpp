// Start-up time of "photoloom --quit" (crash handlers, content library,
// render service with its workers, settings, main window, shutdown) against
// a bare Qt program that shows one maximized window and quits, both started
// as new processes in the same run. Prints the ratio of the fastest runs
// (aim: at most 2).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string programFolder() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    std::string exe(path, size_t(n));
    return exe.substr(0, exe.find_last_of('/'));
}

// Runs program once; false when it could not be started or failed.
bool runOnce(const std::string& program, const char* argument) {
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double fastest[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};

void startAndQuit(benchmark::State& state, const std::string& program, const char* argument,
                  int slot) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!runOnce(program, argument)) {
            state.SkipWithError(("cannot run " + program).c_str());
            return;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        fastest[slot] = std::min(fastest[slot], seconds);
    }
}

void BM_BareQtWindow(benchmark::State& state) {
    startAndQuit(state, programFolder() + "/startup_baseline_window", nullptr, 0);
}

void BM_PhotoloomStartAndQuit(benchmark::State& state) {
    startAndQuit(state, programFolder() + "/photoloom", "--quit", 1);
}

BENCHMARK(BM_BareQtWindow)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoloomStartAndQuit)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (fastest[0] < std::numeric_limits<double>::max() &&
        fastest[1] < std::numeric_limits<double>::max())
        std::printf(
            "start-up: photoloom %.1f ms, bare Qt window %.1f ms, ratio %.2f (aim: at most 2)\n",
            fastest[1] * 1e3, fastest[0] * 1e3, fastest[1] / fastest[0]);
    return 0;
}
