// Parameters far beyond everyday use: windows of millions of bars, smoothing past the stacks'
// limit, ten thousand series at once. Each works or fails with its documented answer, and the
// memory it costs is measured through the seam's heap (printed for the documentation).
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "log/log.h"
#include "reliability_fixture.h"
#include "series/series_fixture.h"

namespace reliability_test {
namespace {

using testing_support::FakeHost;

void Report(const char* what, std::size_t bytes) {
    std::printf("memory: %s: %.1f MB\n", what, static_cast<double>(bytes) / 1e6);
    ::testing::Test::RecordProperty(what, std::to_string(bytes));
}

class ExtremeParametersTest : public ReliabilityTest {
protected:
    FakeHost host{dir.path()};
    seam_kit::MemoryRegistry registry;
};

TEST_F(ExtremeParametersTest, WindowsOfMillionsWaitForHistoryAndCostTheirWeightTable) {
    const struct {
        float window;
        bool tableFits;  // at most the largest array of 536,870,911 cells
    } cases[] = {{1000000, true}, {5000000, true}, {536870912.0f, false}, {2147483520.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        SeriesRegistry().DeleteAll();
        seam_kit::FaultyHeap heap;
        TrendParams p;
        p.window = c.window;
        heap.ResetPeak();
        for (float bar = 1; bar <= 5; ++bar) {
            const Answer a = CallTrend("ES", MakeBar(p, bar));
            EXPECT_EQ(a.result, 0.0f) << a;  // a window of N needs N + 1 bars
        }
        // The weight table holds one 8-byte cell per weight; a table beyond the largest array
        // stays empty and the window's bars weigh alike.
        const std::size_t table = static_cast<std::size_t>(c.window) * sizeof(void*);
        if (c.tableFits) {
            EXPECT_GE(heap.PeakBytes(), table);
            EXPECT_LT(heap.PeakBytes(), table + (std::size_t{2} << 20));
            Report(c.window == 1000000 ? "window 1000000" : "window 5000000", heap.PeakBytes());
        } else {
            EXPECT_LT(heap.PeakBytes(), std::size_t{2} << 20);
        }
        SeriesRegistry().DeleteAll();
    }
}

TEST_F(ExtremeParametersTest, SmoothingBeyondTheStackLimitLeavesTheMomentaUnsmoothed) {
    const auto answers = [](float smoothing, const char* symbol) {
        TrendParams p;
        p.smoothing = smoothing;
        std::vector<Answer> out;
        for (float bar : {1, 2, 3, 4, 5, 6, 6, 7}) out.push_back(CallTrend(symbol, MakeBar(p, bar)));
        return out;
    };
    seam_kit::FaultyHeap heap;
    const std::vector<Answer> atLimit = answers(1000000, "AT");
    Report("smoothing 1000000", heap.PeakBytes());
    EXPECT_GE(heap.PeakBytes(), 3 * 4000000u);
    EXPECT_EQ(atLimit.back().result, 7.0f);

    SeriesRegistry().DeleteAll();
    const std::vector<Answer> unsmoothed = answers(0, "RAW");
    SeriesRegistry().DeleteAll();
    heap.ResetPeak();
    const std::vector<Answer> beyond = answers(1000001, "BEYOND");
    EXPECT_LT(heap.PeakBytes(), std::size_t{4} << 20);
    for (std::size_t i = 0; i < beyond.size(); ++i) EXPECT_EQ(beyond[i], unsmoothed[i]) << "call " << i;
    for (float smoothing : {2147483520.0f, -2147483648.0f}) {
        EXPECT_EQ(answers(smoothing, "HUGE").back(), unsmoothed.back()) << smoothing;
    }
}

// The seam's heap for many series: large blocks come from their own mappings, and pages that
// hold only zeroes are handed back to the system after each call. No byte the library reads
// changes (a page handed back reads as zeroes again), so the test measures what the library
// asks for without holding it all resident.
// Not the kit's FaultyHeap: that one keeps every block resident, which ten thousand series
// would not fit.
class ZeroPageHeap {
public:
    std::size_t liveBytes = 0;
    std::size_t peakBytes = 0;

    ZeroPageHeap() { active_ = this; }
    ~ZeroPageHeap() { active_ = nullptr; }

    // Looks at each large block once, after the call that took it.
    void HandBackZeroPages() {
        for (auto& [block, bytes] : fresh_) {
            auto* pages = static_cast<unsigned char*>(block);
            for (std::size_t at = kPage; at + kPage <= RoundUp(bytes + kHeader); at += kPage) {
                if (IsZero(pages + at)) madvise(pages + at, kPage, MADV_DONTNEED);
            }
        }
        fresh_.clear();
    }

private:
    static constexpr std::size_t kPage = 4096;
    static constexpr std::size_t kLarge = 32 * 1024;
    static constexpr std::size_t kHeader = 16;  // the block's size, before what the caller gets

    static std::size_t RoundUp(std::size_t n) { return (n + kPage - 1) / kPage * kPage; }
    static bool IsZero(const unsigned char* page) {
        for (std::size_t i = 0; i < kPage; ++i) {
            if (page[i] != 0) return false;
        }
        return true;
    }

    static void* Alloc(std::size_t bytes) {
        ZeroPageHeap& heap = *active_;
        heap.liveBytes += bytes;
        if (heap.liveBytes > heap.peakBytes) heap.peakBytes = heap.liveBytes;
        if (bytes < kLarge) {
            auto* block = static_cast<std::size_t*>(std::malloc(bytes + kHeader));
            block[0] = bytes;
            return reinterpret_cast<unsigned char*>(block) + kHeader;
        }
        void* mapping = mmap(nullptr, RoundUp(bytes + kHeader), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapping == MAP_FAILED) return nullptr;
        static_cast<std::size_t*>(mapping)[0] = bytes;
        heap.fresh_[mapping] = bytes;
        return static_cast<unsigned char*>(mapping) + kHeader;
    }
    // A fresh mapping is zero already; a small block is cleared here.
    static void* ZeroAlloc(std::size_t bytes) {
        void* block = Alloc(bytes);
        if (block != nullptr && bytes < kLarge) std::memset(block, 0, bytes);
        return block;
    }
    static void Free(void* block) {
        if (block == nullptr) return;
        void* start = static_cast<unsigned char*>(block) - kHeader;
        const std::size_t bytes = static_cast<std::size_t*>(start)[0];
        active_->liveBytes -= bytes;
        if (bytes < kLarge) {
            std::free(start);
            return;
        }
        active_->fresh_.erase(start);
        munmap(start, RoundUp(bytes + kHeader));
    }

    static inline ZeroPageHeap* active_ = nullptr;
    std::unordered_map<void*, std::size_t> fresh_;  // large blocks not yet looked at
    seam_kit::ScopedOperation<void* (*)(std::size_t)> alloc_{&platform::Operations::heapAlloc, Alloc};
    seam_kit::ScopedOperation<void* (*)(std::size_t)> zeroAlloc_{&platform::Operations::heapZeroAlloc,
                                                                 ZeroAlloc};
    seam_kit::ScopedOperation<void (*)(void*)> free_{&platform::Operations::heapFree, Free};
    // Blocks committed as used: a fresh mapping, whose pages the system backs when touched.
    static int Commit(void*, std::size_t, std::size_t) { return 0; }
    seam_kit::ScopedOperation<void* (*)(std::size_t)> reserve_{&platform::Operations::reserveBlock, ZeroAlloc};
    seam_kit::ScopedOperation<int (*)(void*, std::size_t, std::size_t)> commit_{&platform::Operations::commitBlock,
                                                                               Commit};
    seam_kit::ScopedOperation<void (*)(void*)> release_{&platform::Operations::releaseBlock, Free};
};

TEST_F(ExtremeParametersTest, TenThousandSeriesLiveSideBySide) {
    constexpr int kSeries = 10000;
    ZeroPageHeap heap;
    TrendParams p;
    char symbol[32];
    for (int bar = 1; bar <= 2; ++bar) {
        for (int i = 0; i < kSeries; ++i) {
            std::snprintf(symbol, sizeof symbol, "S%05d", i);
            TrendVector v = MakeBar(p, static_cast<float>(bar));
            SetSlot(v, kSlotQuiet, 1.0f);
            ASSERT_EQ(CallTrend(symbol, v).result, 0.0f) << symbol;
            heap.HandBackZeroPages();
        }
    }
    EXPECT_EQ(SeriesRegistry().GetCount(), kSeries);
    // Every series still finds its own state: the first and the last produce on their fourth bar.
    for (const char* s : {"S00000", "S09999"}) {
        EXPECT_EQ(CallTrend(s, MakeBar(p, 3)).result, 0.0f);
        EXPECT_EQ(CallTrend(s, MakeBar(p, 4)).result, 4.0f);
    }
    Report("10000 series of 2 bars", heap.peakBytes);
    // Each series holds its bar list's first chunk of cells and the 10,000 slots of its
    // magnitude average.
    EXPECT_GE(heap.peakBytes, kSeries * (std::size_t{kPagedChunkCells} * 8u + 10000u * 4u));
    SeriesRegistry().DeleteAll();
    EXPECT_EQ(heap.liveBytes, 0u);
}

}  // namespace
}  // namespace reliability_test
