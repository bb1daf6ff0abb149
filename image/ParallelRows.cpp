#include "ParallelRows.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace {
// Below this much work a thread start costs more than it saves.
constexpr uint64_t kMinimumParallelBytes = 256 * 1024;
} // namespace

void parallelRows(int rows, uint64_t bytesPerRow, const std::function<void(int, int)>& body) {
    if (rows <= 0)
        return;
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const int bands = static_cast<int>(std::min<uint64_t>(hardware, static_cast<uint64_t>(rows)));
    if (bands <= 1 || static_cast<uint64_t>(rows) * bytesPerRow < kMinimumParallelBytes) {
        body(0, rows);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(static_cast<size_t>(bands - 1));
    auto bandStart = [&](int band) {
        return static_cast<int>(static_cast<int64_t>(rows) * band / bands);
    };
    int started = 1;
    try {
        for (; started < bands; ++started)
            workers.emplace_back(body, bandStart(started), bandStart(started + 1));
    } catch (const std::system_error&) {
        // No more threads to be had: the rest is done here.
    }
    body(0, bandStart(1));
    if (started < bands)
        body(bandStart(started), rows);
    for (std::thread& worker : workers)
        worker.join();
}
