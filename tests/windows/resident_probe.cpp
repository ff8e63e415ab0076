// What zeroed heap blocks and whole series cost a Windows process, in committed bytes (the
// process's private commit) and in touched ones (its working set). Not a test: a measurement
// for the documentation, run by hand under wine or on Windows:
//
//   resident_probe.exe blocks <count> <bytes>   count zeroed blocks, five ways
//   resident_probe.exe series <series> <bars> [<most MB>]
//                                               QEN_WYX.dll fed series x bars through QEN_WY;
//                                               fails when the working set grew by more
//
// Under wine the working set is the Linux process's resident set.
#include <windows.h>
#include <psapi.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "trend/trend_vector.h"

namespace {

struct Memory {
    double committedMB = 0;   // private pages committed, summed over the address space
    double workingSetMB = 0;  // pages touched and resident
};

// The walk goes up the address space one region at a time: each query describes a run of pages
// with the same state, and the next one starts where that run ends. It stops when the query fails
// past the last user address. Mapped files and program images are left out, as they are not
// private. MB here means 1,000,000 bytes.
double CommittedPrivateMB() {
    double bytes = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) bytes += static_cast<double>(region.RegionSize);
    }
    return bytes / 1e6;
}

Memory Now() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return {CommittedPrivateMB(), static_cast<double>(counters.WorkingSetSize) / 1e6};
}

// Prints growth, not totals, so a figure is negative when memory was given back between the two
// snapshots.
void Print(const char* what, const Memory& before, const Memory& after) {
    std::printf("%-56s committed %9.1f MB  working set %9.1f MB\n", what, after.committedMB - before.committedMB,
                after.workingSetMB - before.workingSetMB);
}

// The list of blocks is reserved before the first snapshot, so its own growth is neither timed nor
// counted. Only the calls of take lie between the two clock readings, and the second snapshot
// comes before any block is given back. For example, 25,000 ticks at 10,000,000 ticks a second are
// 2,500 us, which for 1000 blocks prints as 2.5 us each.
template <class Take, class Give>
void MeasureBlocks(const char* what, int count, std::size_t bytes, Take take, Give give) {
    std::vector<void*> blocks;
    blocks.reserve(static_cast<std::size_t>(count));
    const Memory before = Now();
    LARGE_INTEGER start{}, end{}, ticksPerSecond{};
    QueryPerformanceFrequency(&ticksPerSecond);
    QueryPerformanceCounter(&start);
    for (int i = 0; i < count; ++i) blocks.push_back(take(bytes));
    QueryPerformanceCounter(&end);
    const double microseconds = static_cast<double>(end.QuadPart - start.QuadPart) * 1e6 /
                                static_cast<double>(ticksPerSecond.QuadPart) / count;
    char label[96];
    std::snprintf(label, sizeof label, "%s (%.1f us each)", what, microseconds);
    Print(label, before, Now());
    for (void* block : blocks) give(block);
}

// The five ways run one after another in the same process, each against its own starting snapshot.
// Pages the heap keeps from an earlier way are already in the next snapshot and do not show as
// growth, so the order of the calls can affect the figures.
int Blocks(int count, std::size_t bytes) {
    const HANDLE heap = GetProcessHeap();
    MeasureBlocks("calloc (the library's zeroed blocks)", count, bytes,
                  [](std::size_t n) { return std::calloc(n, 1); }, [](void* b) { std::free(b); });
    MeasureBlocks("HeapAlloc, HEAP_ZERO_MEMORY", count, bytes,
                  [heap](std::size_t n) { return HeapAlloc(heap, HEAP_ZERO_MEMORY, n); },
                  [heap](void* b) { HeapFree(heap, 0, b); });
    // Called through a pointer the compiler cannot see through, which would make the pair a calloc.
    static void* (*volatile clear)(void*, int, std::size_t) = std::memset;
    MeasureBlocks("malloc, then cleared by hand", count, bytes,
                  [](std::size_t n) { return clear(std::malloc(n), 0, n); }, [](void* b) { std::free(b); });
    // Bypasses the heap: each block is its own reservation, rounded up to whole pages. MEM_RELEASE
    // requires a size of 0 and frees the whole reservation.
    MeasureBlocks("VirtualAlloc (fresh pages)", count, bytes,
                  [](std::size_t n) { return VirtualAlloc(nullptr, n, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); },
                  [](void* b) { VirtualFree(b, 0, MEM_RELEASE); });
    MeasureBlocks("malloc, left untouched", count, bytes,
                  [](std::size_t n) { return std::malloc(n); }, [](void* b) { std::free(b); });
    return 0;
}

using WyEntry = float (*)(const char*, TrendVector*, char*);

void Put(TrendVector& v, int slot, float value) { v.slots[slot].value = value; }

// The first snapshot follows the loading of the library, so its image is not counted; the second
// precedes FreeLibrary, so what the library holds for the series still is. Only growth of the
// working set can fail the run; committed memory is just printed.
int Series(int series, int bars, double mostMB) {
    HMODULE library = LoadLibraryA("QEN_WYX.dll");
    if (library == nullptr) {
        std::fprintf(stderr, "QEN_WYX.dll cannot be loaded\n");
        return 1;
    }
    auto wy = reinterpret_cast<WyEntry>(reinterpret_cast<void*>(GetProcAddress(library, "QEN_WY")));
    TrendVector v{};
    Put(v, kSlotInterval, 5);
    Put(v, kSlotBarType, 1);
    Put(v, kSlotWindow, 20);
    Put(v, kSlotSmoothing, 5);
    Put(v, kSlotQuiet, 1);
    Put(v, kSlotSensitivity, 50);
    Put(v, kSlotCloseWeight, 50);
    char errorText[4096];
    char symbol[16];
    const Memory before = Now();
    const DWORD start = GetTickCount();
    for (int s = 0; s < series; ++s) {
        // A different symbol for each s, while the bar numbers start again from 1, makes every
        // pass a new series.
        std::snprintf(symbol, sizeof symbol, "S%05d", s);
        float price = 2500.0f;
        for (int n = 1; n <= bars; ++n) {
            // The remainder runs from 0 to 16, so a step lies between -0.40 and +0.40. For n = 1,
            // 7919 % 17 is 14, which gives +0.30. The steps repeat every 17 bars and cancel out,
            // so the price stays near its start and every run sees the same bars.
            price += static_cast<float>((n * 7919) % 17 - 8) * 0.05f;
            Put(v, kSlotDate, static_cast<float>(1190101 + n / 288));
            // 288 bars of 5 minutes fill a day. All divisions are of integers: bar 100 is minute
            // 500, so 500 / 60 * 100 gives 800 and 500 % 60 adds 20, making 820. At bar 288 the
            // time is 0 again and the date goes up by one.
            Put(v, kSlotTime, static_cast<float>((n % 288) * 5 / 60 * 100 + (n % 288) * 5 % 60));
            Put(v, kSlotOpen, price);
            Put(v, kSlotHigh, price + 1.0f);
            Put(v, kSlotLow, price - 1.0f);
            Put(v, kSlotClose, price + 0.25f);
            Put(v, kSlotBarNumber, static_cast<float>(n));
            wy(symbol, &v, errorText);
        }
    }
    const DWORD elapsed = GetTickCount() - start;
    char what[64];
    std::snprintf(what, sizeof what, "%d series x %d bars (%lu ms)", series, bars, static_cast<unsigned long>(elapsed));
    const Memory after = Now();
    Print(what, before, after);
    FreeLibrary(library);
    const double grewMB = after.workingSetMB - before.workingSetMB;
    if (grewMB > mostMB) {
        std::fprintf(stderr, "the working set grew by %.1f MB, more than %.1f MB\n", grewMB, mostMB);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "blocks") == 0) return Blocks(std::atoi(argv[2]), std::strtoull(argv[3], nullptr, 10));
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "series") == 0) {
        // Without a limit the growth is compared with infinity, so the run only measures.
        const double mostMB = argc == 5 ? std::strtod(argv[4], nullptr) : HUGE_VAL;
        return Series(std::atoi(argv[2]), std::atoi(argv[3]), mostMB);
    }
    std::fprintf(stderr, "usage: resident_probe.exe blocks <count> <bytes> | series <series> <bars> [<most MB>]\n");
    return 2;
}
