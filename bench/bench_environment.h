// What the benchmarks run in: a host program in a temporary folder (settings file, logs,
// registry store and data folder all inside it), the seam kit's heap and task allocator that
// know the bytes they hold, and generated bars.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "trend/trend_vector.h"

namespace bench {

// Puts the library into a fresh home folder for the life of the process.
void EnterBenchHost();
// Gives the library the system's own heap and task allocator instead of the counting ones, so
// that the process holds exactly what the library holds.
void UseSystemHeap();

// Bytes the seam's allocators hold right now: what was asked for, and what the C library
// holds for it (rounded chunks with their size word, as a 64-bit glibc keeps them).
struct HeldBytes {
    std::int64_t requested = 0;
    std::int64_t held = 0;
    std::int64_t blocks = 0;
};
HeldBytes CurrentlyHeld();

struct BenchBar {
    std::int32_t date;  // (year - 1900) * 10000 + month * 100 + day
    std::int32_t time;  // HHMM
    float open, high, low, close;
};

// count bars of a random walk with a fixed seed, five minutes apart, every price positive:
// every call past the window produces a result.
std::vector<BenchBar> MakeBars(std::size_t count);

// The window of MakeParameters: the bars before the newest that a result is formed from.
constexpr std::int32_t kWindow = 20;

// The indicator's parameters as a chart sets them: window kWindow, smoothing 5, quiet.
TrendVector MakeParameters();
// Writes the bar and its number into the input slots.
void PutBar(TrendVector& vector, const BenchBar& bar, std::int32_t number);

}  // namespace bench
