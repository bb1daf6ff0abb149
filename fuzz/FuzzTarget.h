#pragma once

// Every fuzz target defines this entry point; libFuzzer calls it in fuzzing
// builds, FuzzMain.cpp feeds it the seed corpus in the ordinary test build.
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
