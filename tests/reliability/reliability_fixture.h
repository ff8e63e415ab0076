// Test doubles of the reliability suites: a heap behind the seam that counts and can refuse the
// k-th allocation of a call and knows every live block, a builder of the bars of one series
// (over the trend tests' vector builder), and a fixture that puts the library into a fake host
// program in a temporary folder with its own machine-wide registry store.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "entry/entries.h"
#include "trend/trend_vector.h"
#include "platform/platform.h"
#include "series/registry.h"
#include "support/test_support.h"
#include "trend/trend_fixture.h"

namespace reliability_test {

// The seam's heap (plain and zeroing) and task allocator in one: counts the allocations,
// refuses the one with number failAt (1 is the first after Arm), and knows the bytes of every
// live block.
class CountingHeap {
public:
    long allocations = 0;
    long failAt = 0;  // 0: refuse none
    bool refused = false;
    std::size_t liveBytes = 0;
    std::size_t peakBytes = 0;
    std::unordered_map<void*, std::size_t> live;
    // Size of each allocation since Arm, task allocations as negative sizes.
    std::vector<long long> sizes;

    CountingHeap() : saved_(platform::Ops()) {
        active_ = this;
        platform::Ops().heapAlloc = HeapAlloc;
        platform::Ops().heapZeroAlloc = HeapZeroAlloc;
        platform::Ops().heapFree = Free;
        platform::Ops().taskAlloc = TaskAlloc;
        platform::Ops().taskFree = Free;
    }
    ~CountingHeap() {
        platform::Ops().heapAlloc = saved_.heapAlloc;
        platform::Ops().heapZeroAlloc = saved_.heapZeroAlloc;
        platform::Ops().heapFree = saved_.heapFree;
        platform::Ops().taskAlloc = saved_.taskAlloc;
        platform::Ops().taskFree = saved_.taskFree;
        // Blocks still live go back to the system heap they came from.
        active_ = nullptr;
    }
    CountingHeap(const CountingHeap&) = delete;
    CountingHeap& operator=(const CountingHeap&) = delete;

    // Starts counting afresh; refuses allocation number k of what follows (0: none).
    void Arm(long k) {
        allocations = 0;
        sizes.clear();
        failAt = k;
        refused = false;
    }
    void Disarm() { failAt = 0; }
    void ResetPeak() { peakBytes = liveBytes; }

private:
    static void* HeapAlloc(std::size_t bytes) { return Alloc(bytes, false); }
    static void* HeapZeroAlloc(std::size_t bytes) { return Alloc(bytes, false, true); }
    static void* TaskAlloc(std::size_t bytes) { return Alloc(bytes, true); }
    static void* Alloc(std::size_t bytes, bool task, bool zeroed = false) {
        CountingHeap& heap = *active_;
        ++heap.allocations;
        heap.sizes.push_back(task ? -static_cast<long long>(bytes) : static_cast<long long>(bytes));
        if (heap.failAt != 0 && heap.allocations == heap.failAt) {
            heap.refused = true;
            return nullptr;
        }
        void* block = zeroed ? std::calloc(bytes == 0 ? 1 : bytes, 1) : std::malloc(bytes == 0 ? 1 : bytes);
        if (block == nullptr) return nullptr;
        heap.live[block] = bytes;
        heap.liveBytes += bytes;
        if (heap.liveBytes > heap.peakBytes) heap.peakBytes = heap.liveBytes;
        return block;
    }
    static void Free(void* block) {
        if (block == nullptr) return;
        if (active_ != nullptr) {
            auto found = active_->live.find(block);
            if (found != active_->live.end()) {
                active_->liveBytes -= found->second;
                active_->live.erase(found);
            }
        }
        std::free(block);
    }

    static inline CountingHeap* active_ = nullptr;
    platform::Operations saved_;
};

using trend_test::kUntouched;
using trend_test::TrendParams;

// Bar n of a rising series: highs 100, 100, ... and then higher from bar 4 on.
inline TrendVector MakeBar(const TrendParams& p, float number, float high = 0.0f) {
    const float h = high != 0.0f ? high : (number < 4.0f ? 100.0f : 100.0f + number);
    return trend_test::MakeVector(p, trend_test::Bar{number, h, 90.0f, 95.0f + number / 10.0f, 95.0f});
}

// What one call gave: its result, its error text and its output slots.
struct Answer {
    float result = 0.0f;
    std::string errorText;
    float outputs[kSlotPer - kSlotMomentum + 1] = {};

    bool operator==(const Answer& other) const {
        return std::memcmp(&result, &other.result, sizeof result) == 0 && errorText == other.errorText &&
               std::memcmp(outputs, other.outputs, sizeof outputs) == 0;
    }
};

inline Answer CallTrend(const char* symbol, TrendVector v) {
    char errorText[1024] = "";
    Answer answer;
    answer.result = QEN_WY(symbol, &v, errorText);
    answer.errorText = errorText;
    for (int i = kSlotMomentum; i <= kSlotPer; ++i) answer.outputs[i - kSlotMomentum] = GetSlot(v, i);
    return answer;
}

inline std::ostream& operator<<(std::ostream& out, const Answer& a) {
    return out << a.result << " \"" << a.errorText << "\" level " << a.outputs[kSlotLevel - kSlotMomentum];
}

// A host program in a temporary folder, whose machine-wide registry store lies there too; the
// series registry and the process-wide caches are empty before and after each test.
class ReliabilityTest : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    std::string storeBefore;
    bool hadStore = false;

    void SetUp() override {
        if (const char* store = std::getenv("QEN_REGISTRY_FILE")) {
            hadStore = true;
            storeBefore = store;
        }
        UseStore(dir.Join("registry.ini"));
        SeriesRegistry().DeleteAll();
        testing_support::ResetProcessCaches();
    }
    void TearDown() override {
        SeriesRegistry().DeleteAll();
        testing_support::ResetProcessCaches();
        if (hadStore) {
            setenv("QEN_REGISTRY_FILE", storeBefore.c_str(), 1);
        } else {
            unsetenv("QEN_REGISTRY_FILE");
        }
    }
    static void UseStore(const std::string& path) { setenv("QEN_REGISTRY_FILE", path.c_str(), 1); }
};

}  // namespace reliability_test
