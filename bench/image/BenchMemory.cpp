/*
 * Replaces the global operator new and delete so that each block they hand out carries its size in
 * a header and is added to a process-wide count of held bytes, with a peak kept beside it.
 * measurePeakMemory sets the peak to the current count, resets the kernel's peak resident set,
 * runs the call, and then reports two figures. The first is the highest count reached above the
 * starting count. The second is the rise of VmHWM over the VmRSS read just before the call. The
 * counters are shared atomics, so allocations by other threads during the call are counted as
 * well.
 */
#include "BenchMemory.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Each block carries its size in front so that delete can subtract it.
constexpr size_t kHeader = alignof(std::max_align_t);

std::atomic<uint64_t> heldBytes{0};
std::atomic<uint64_t> peakBytes{0};

void* countedAllocate(size_t size) {
    void* raw = std::malloc(size + kHeader);
    if (!raw)
        return nullptr;
    *static_cast<size_t*>(raw) = size;
    // fetch_add returns the count before the add, so adding size gives the count after this block:
    // 100 held plus a 40-byte block gives 140.
    const uint64_t held = heldBytes.fetch_add(size) + size;
    uint64_t peak = peakBytes.load();
    // On failure compare_exchange_weak reloads peak with the stored value, so the loop ends once
    // the stored peak is at least held, even when another thread raised it meanwhile.
    while (held > peak && !peakBytes.compare_exchange_weak(peak, held)) {
    }
    return static_cast<char*>(raw) + kHeader;
}

void countedFree(void* block) {
    if (!block)
        return;
    void* raw = static_cast<char*>(block) - kHeader;
    // Subtracts the size that countedAllocate wrote into the header, one header width before the
    // pointer it returned.
    heldBytes.fetch_sub(*static_cast<size_t*>(raw));
    std::free(raw);
}

// A field of /proc/self/status in bytes (it is given in kB).
uint64_t statusBytes(const char* field) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    uint64_t kilobytes = 0;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            // strtoull skips the spaces after the colon and stops at " kB". The result stays 0
            // when the field is absent or the file cannot be opened.
            kilobytes = std::strtoull(line + length + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kilobytes * 1024;
}

void resetPeakResidentSet() {
    if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        // Writing 5 to clear_refs makes Linux reset VmHWM to the current resident set, so the
        // later VmHWM reflects only the measured call.
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

} // namespace

void* operator new(size_t size) {
    if (void* block = countedAllocate(size))
        return block;
    throw std::bad_alloc();
}

void* operator new[](size_t size) {
    return operator new(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return countedAllocate(size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return countedAllocate(size);
}

void operator delete(void* block) noexcept {
    countedFree(block);
}

void operator delete[](void* block) noexcept {
    countedFree(block);
}

void operator delete(void* block, size_t) noexcept {
    countedFree(block);
}

void operator delete[](void* block, size_t) noexcept {
    countedFree(block);
}

PeakMemory measurePeakMemory(const std::function<void()>& call) {
    const uint64_t heldBefore = heldBytes.load();
    peakBytes.store(heldBefore);
    resetPeakResidentSet();
    const uint64_t residentBefore = statusBytes("VmRSS");
    call();
    PeakMemory peak;
    // peakBytes was set to heldBefore and only rises, so this difference cannot go below zero.
    peak.heapBytes = peakBytes.load() - heldBefore;
    const uint64_t residentPeak = statusBytes("VmHWM");
    // Unsigned subtraction would wrap if the resident peak read lower than the earlier VmRSS, so
    // that case reports 0.
    peak.rssBytes = residentPeak > residentBefore ? residentPeak - residentBefore : 0;
    return peak;
}
