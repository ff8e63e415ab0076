// The forms of the window sums against the one-at-a-time reference: the same bits and the same
// floating-point exceptions on series whose prices include gaps, NaN, infinities and extremes.
#include "trend/momentum.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "numeric/ptr_array.h"
#include "series/bar_mgr.h"
#include "trend_fixture.h"

namespace trend_test {
namespace {

struct SumBits {
    std::uint64_t high, low, close;
    std::int32_t usableBars;
    bool operator==(const SumBits&) const = default;
};

SumBits BitsOf(const MomentumSums& sums) {
    return {std::bit_cast<std::uint64_t>(sums.high), std::bit_cast<std::uint64_t>(sums.low),
            std::bit_cast<std::uint64_t>(sums.close), sums.usableBars};
}

// The forms this processor can run besides the reference.
std::vector<WindowForm> FastForms() {
    std::vector<WindowForm> forms = {WindowForm::kPairs};
    if (FastestWindowForm() == WindowForm::kColumns) {
        forms.push_back(WindowForm::kQuads);
        forms.push_back(WindowForm::kColumns);
    }
    return forms;
}

constexpr int kWatchedExceptions = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;

// A price of a window bar: mostly ordinary, sometimes a gap or a value at the edge of floats.
float DrawPrice(std::mt19937& random) {
    switch (random() % 24) {
        case 0: return 0.0f;
        case 1: return -std::uniform_real_distribution<float>(0.0f, 100.0f)(random);
        case 2: return std::numeric_limits<float>::quiet_NaN();
        case 3: return std::numeric_limits<float>::infinity();
        case 4: return std::numeric_limits<float>::denorm_min();
        case 5: return std::numeric_limits<float>::max();
        case 6: return -0.0f;
        default: return std::uniform_real_distribution<float>(50.0f, 150.0f)(random);
    }
}

class WindowFormTest : public TrendTest {
protected:
    CBarMgr series;
    SFltArray weights;

    void Fill(std::mt19937& random, int bars, int weightCount, float weightCurve) {
        series.Reset(1);
        for (int n = 1; n <= bars; ++n) {
            const CQENDateTime none{};
            series.AddBar(none, 0.0f, DrawPrice(random), DrawPrice(random), DrawPrice(random), 0.0f,
                          n, 0, 0);
            // AddBar puts the high in place of a close that is not positive: put it back, so
            // that the window sees such closes too.
            series.GetBarFromNewest(0)->close = DrawPrice(random);
        }
        weights.RemoveAll();
        FillWindowWeights(weights, weightCount, weightCurve);
    }
};

TEST_F(WindowFormTest, EveryFormGivesTheBitsAndExceptionsOfTheReference) {
    const std::uint32_t seed = testing_support::TestSeed();
    std::printf("WindowFormTest seed %u\n", seed);
    SCOPED_TRACE("QEN_TEST_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    const float curves[] = {0.0f, 5.0f, -2.0f, -415.0f};  // -415: weights that round to 0
    for (int round = 0; round < 300; ++round) {
        const int window = 3 + static_cast<int>(random() % 60);
        const int bars = 1 + static_cast<int>(random() % (window + 10));
        const int weightCount = static_cast<int>(random() % (window + 1));  // often short
        Fill(random, bars, weightCount, curves[random() % 4]);
        std::feclearexcept(FE_ALL_EXCEPT);
        const SumBits expected = BitsOf(SumWindowChanges(series, weights, window, WindowForm::kOneAtATime));
        const int expectedRaised = std::fetestexcept(kWatchedExceptions);
        for (const WindowForm form : FastForms()) {
            SCOPED_TRACE("form " + std::to_string(static_cast<int>(form)) + ", round " +
                         std::to_string(round) + ", window " + std::to_string(window) + ", bars " +
                         std::to_string(bars));
            std::feclearexcept(FE_ALL_EXCEPT);
            EXPECT_EQ(BitsOf(SumWindowChanges(series, weights, window, form)), expected);
            EXPECT_EQ(std::fetestexcept(kWatchedExceptions), expectedRaised);
        }
    }
}

// A steep curve rounds every weight past the first to 0: a bar without prices there must not
// be divided by it, in any lane.
TEST_F(WindowFormTest, BarsWithoutPricesAreNotDividedByTheirZeroWeights) {
    const CQENDateTime none{};
    for (int n = 1; n <= 4; ++n) {
        const float price = n == 4 ? 100.0f : (n == 3 ? 90.0f : 0.0f);
        series.AddBar(none, price, price, price, price, 0.0f, n, 0, 0);
    }
    FillWindowWeights(weights, 3, -415.0f);
    ASSERT_EQ(weights.GetValue(1), 0.0f);
    for (const WindowForm form : {WindowForm::kOneAtATime, WindowForm::kPairs, WindowForm::kQuads,
                                   WindowForm::kColumns}) {
        SCOPED_TRACE(static_cast<int>(form));
        std::feclearexcept(FE_ALL_EXCEPT);
        const MomentumSums sums = SumWindowChanges(series, weights, 3, form);
        EXPECT_EQ(std::fetestexcept(kWatchedExceptions), 0);
        EXPECT_EQ(sums.usableBars, 1);
    }
}

// The bar list keeps its cells in chunks: a window that starts in one chunk and ends in the next
// is read bar by bar, one inside a chunk through its cells. Both give the reference's bits; the
// field after a record's prices (a signalling NaN here) is never taken into the arithmetic.
TEST_F(WindowFormTest, WindowsAcrossTheBarListsChunksGiveTheBitsOfTheReference) {
    constexpr int kWindow = 23;
    const CQENDateTime none{};
    std::mt19937 random(7);
    FillWindowWeights(weights, kWindow - 2, 0.0f);
    const float signalling = std::numeric_limits<float>::signaling_NaN();
    for (int n = 1; n <= kPagedChunkCells + kWindow + 5; ++n) {
        const float price = std::uniform_real_distribution<float>(50.0f, 150.0f)(random);
        ASSERT_GE(series.AddBar(none, price, price + 1.0f, price - 1.0f, price, signalling, n, 0, 0), 0);
        if (n < kPagedChunkCells - 5) continue;
        SCOPED_TRACE("bars " + std::to_string(n));
        std::feclearexcept(FE_ALL_EXCEPT);
        const SumBits expected = BitsOf(SumWindowChanges(series, weights, kWindow, WindowForm::kOneAtATime));
        ASSERT_EQ(std::fetestexcept(kWatchedExceptions), 0);
        for (const WindowForm form : FastForms()) {
            SCOPED_TRACE(static_cast<int>(form));
            EXPECT_EQ(BitsOf(SumWindowChanges(series, weights, kWindow, form)), expected);
            EXPECT_EQ(std::fetestexcept(kWatchedExceptions), 0);
        }
    }
}

TEST_F(WindowFormTest, AnEmptySeriesAndAShortOneSumWhatTheyHold) {
    std::mt19937 random(1);
    for (const WindowForm form : {WindowForm::kOneAtATime, WindowForm::kPairs, WindowForm::kQuads,
                                   WindowForm::kColumns}) {
        SCOPED_TRACE(static_cast<int>(form));
        series.Reset(1);
        EXPECT_EQ(BitsOf(SumWindowChanges(series, weights, 20, form)), BitsOf(MomentumSums{}));
        // Newest 110 against bars of 100: each change is 100 / weight; the table covers one bar,
        // the other weighs 1000.
        const CQENDateTime none{};
        for (int n = 1; n <= 3; ++n) {
            const float price = n == 3 ? 110.0f : 100.0f;
            series.AddBar(none, price, price, price, price, 0.0f, n, 0, 0);
        }
        weights.RemoveAll();
        FillWindowWeights(weights, 1, 0.0f);
        const MomentumSums sums = SumWindowChanges(series, weights, 20, form);
        const double change = (110.0 / 100.0 - 1.0) * 1000.0;
        EXPECT_EQ(sums.high, change / 1.0 + change / 1000.0);
        EXPECT_EQ(sums.close, sums.high);
        EXPECT_EQ(sums.usableBars, 2);
    }
}

}  // namespace
}  // namespace trend_test
