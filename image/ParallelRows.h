#pragma once

#include <cstdint>
#include <functional>

// Calls body(first, last) on contiguous bands that together cover rows
// [0, rows), one band per hardware thread, and returns when all are done.
// Small jobs (rows × bytesPerRow below a threshold) run on the calling thread.
// The bands never overlap, so body may write its own rows without locking.
void parallelRows(int rows, uint64_t bytesPerRow, const std::function<void(int, int)>& body);
