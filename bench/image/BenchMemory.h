#pragma once

#include <cstdint>
#include <functional>

// Peak memory of one call, measured two ways:
// - heapBytes: the highest number of bytes held through operator new during
//   the call, above what was held before it (global operator new/delete are
//   replaced in this program to count them); sees our own allocations only.
// - rssBytes: the rise of the process's peak resident set (VmHWM, reset via
//   /proc/self/clear_refs before the call) over its resident set before the
//   call; sees every allocation, malloc and thread stacks included.
struct PeakMemory {
    uint64_t heapBytes = 0;
    uint64_t rssBytes = 0;
};

PeakMemory measurePeakMemory(const std::function<void()>& call);
