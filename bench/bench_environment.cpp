#include "bench_environment.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "platform/platform.h"

namespace bench {
namespace {

std::string gExecutablePath;
HeldBytes gHeld;

int BenchExecutablePath(char* out, int size) {
    if (static_cast<int>(gExecutablePath.size()) >= size) return 0;
    std::memcpy(out, gExecutablePath.c_str(), gExecutablePath.size() + 1);
    return static_cast<int>(gExecutablePath.size());
}

// What the C library (a 64-bit glibc) holds for a block of bytes: the bytes and its size word,
// rounded up to 16, at least 32.
std::int64_t ChunkFor(std::size_t bytes) {
    const std::size_t chunk = (bytes + sizeof(std::size_t) + 15) & ~std::size_t{15};
    return static_cast<std::int64_t>(chunk < 32 ? 32 : chunk);
}

void Count(std::size_t bytes, int sign) {
    gHeld.requested += sign * static_cast<std::int64_t>(bytes);
    gHeld.held += sign * ChunkFor(bytes);
    gHeld.blocks += sign;
}

void* (*gHeapAlloc)(std::size_t);
void* (*gHeapZeroAlloc)(std::size_t);
void (*gHeapFree)(void*);
void* (*gTaskAlloc)(std::size_t);
void (*gTaskFree)(void*);

// Each block carries its requested size in a header of our own, so that a free can take it
// off again; the header itself is not counted.
constexpr std::size_t kHeader = 16;

void* WithHeader(void* raw, std::size_t bytes) {
    if (raw == nullptr) return nullptr;
    std::memcpy(raw, &bytes, sizeof bytes);
    Count(bytes, 1);
    return static_cast<char*>(raw) + kHeader;
}

void* Unwrapped(void* block) {
    void* raw = static_cast<char*>(block) - kHeader;
    std::size_t bytes;
    std::memcpy(&bytes, raw, sizeof bytes);
    Count(bytes, -1);
    return raw;
}

void* CountingHeapAlloc(std::size_t bytes) { return WithHeader(gHeapAlloc(bytes + kHeader), bytes); }
void* CountingHeapZeroAlloc(std::size_t bytes) { return WithHeader(gHeapZeroAlloc(bytes + kHeader), bytes); }
void CountingHeapFree(void* block) { if (block != nullptr) gHeapFree(Unwrapped(block)); }
void* CountingTaskAlloc(std::size_t bytes) { return WithHeader(gTaskAlloc(bytes + kHeader), bytes); }
void CountingTaskFree(void* block) { if (block != nullptr) gTaskFree(Unwrapped(block)); }

}  // namespace

void EnterBenchHost() {
    static bool entered = false;
    if (entered) return;
    entered = true;
    std::string folder = (std::filesystem::temp_directory_path() / "qen-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("no temporary folder");
    // The data folder's path is relative on this platform: keep it inside the host folder too.
    std::filesystem::current_path(folder);
    setenv("QEN_REGISTRY_FILE", (folder + "/registry.ini").c_str(), 1);
    setenv("QEN_WYX_HOME", folder.c_str(), 1);
    gExecutablePath = folder + "/Host64";
    platform::Operations& ops = platform::Ops();
    ops.executablePath = BenchExecutablePath;
    gHeapAlloc = ops.heapAlloc;
    gHeapZeroAlloc = ops.heapZeroAlloc;
    gHeapFree = ops.heapFree;
    gTaskAlloc = ops.taskAlloc;
    gTaskFree = ops.taskFree;
    ops.heapAlloc = CountingHeapAlloc;
    ops.heapZeroAlloc = CountingHeapZeroAlloc;
    ops.heapFree = CountingHeapFree;
    ops.taskAlloc = CountingTaskAlloc;
    ops.taskFree = CountingTaskFree;
}

void UseSystemHeap() {
    platform::Operations& ops = platform::Ops();
    const platform::Operations& system = platform::DefaultOps();
    ops.heapAlloc = system.heapAlloc;
    ops.heapZeroAlloc = system.heapZeroAlloc;
    ops.heapFree = system.heapFree;
    ops.taskAlloc = system.taskAlloc;
    ops.taskFree = system.taskFree;
}

HeldBytes CurrentlyHeld() { return gHeld; }

std::vector<BenchBar> MakeBars(std::size_t count) {
    std::mt19937 random(20190111);
    std::normal_distribution<float> step(0.0f, 0.4f);
    std::uniform_real_distribution<float> range(0.05f, 1.5f);
    std::vector<BenchBar> bars;
    bars.reserve(count);
    float price = 2500.0f;
    int day = 0;
    int minute = 0;
    for (std::size_t i = 0; i < count; ++i) {
        price += step(random);
        if (price < 100.0f) price = 100.0f;
        const float high = price + range(random);
        const float low = price - range(random);
        BenchBar bar{};
        bar.date = 119 * 10000 + (1 + (day / 28) % 12) * 100 + 1 + day % 28;
        bar.time = (minute / 60) * 100 + minute % 60;
        bar.open = price;
        bar.high = (i % 97 == 96) ? 0.0f : high;
        bar.low = low;
        bar.close = price + step(random) * 0.5f;
        bars.push_back(bar);
        minute += 5;
        if (minute >= 24 * 60) {
            minute = 0;
            ++day;
        }
    }
    return bars;
}

TrendVector MakeParameters() {
    TrendVector v{};
    SetSlot(v, kSlotInterval, 5);
    SetSlot(v, kSlotBarType, 1);
    SetSlot(v, kSlotWindow, 20);
    SetSlot(v, kSlotSmoothing, 5);
    SetSlot(v, kSlotQuiet, 1);
    SetSlot(v, kSlotWeightCurve, 0);
    SetSlot(v, kSlotSensitivity, 50);
    SetSlot(v, kSlotUpColour, 0x00C000);
    SetSlot(v, kSlotNeutralColour, 0x808080);
    SetSlot(v, kSlotDownColour, 0x0000C0);
    SetSlot(v, kSlotCloseWeight, 50);
    return v;
}

void PutBar(TrendVector& v, const BenchBar& bar, std::int32_t number) {
    SetSlot(v, kSlotDate, static_cast<float>(bar.date));
    SetSlot(v, kSlotTime, static_cast<float>(bar.time));
    SetSlot(v, kSlotOpen, bar.open);
    SetSlot(v, kSlotHigh, bar.high);
    SetSlot(v, kSlotLow, bar.low);
    SetSlot(v, kSlotClose, bar.close);
    SetSlot(v, kSlotBarNumber, static_cast<float>(number));
}

}  // namespace bench
