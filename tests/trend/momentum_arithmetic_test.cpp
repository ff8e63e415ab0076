// The scalar steps of the momentum arithmetic, by tables of cases: no series, no registry, no
// log. The window sums have tests of their own (momentum_test.cpp).
#include "trend/momentum.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "numeric/ptr_array.h"

namespace {

// Checks the scalar helpers of the momentum code against small tables and formulas written out in
// the tests. Where the rounding itself matters, results are compared through their bit patterns,
// which also tell 0 from -0.
std::uint32_t Bits(float x) { return std::bit_cast<std::uint32_t>(x); }

TEST(MomentumTest, CombinesMomentaWithTheCloseWeight) {
    struct Case {
        float closeWeight;
        float k;
    };
    // The weight is a percentage: 50 gives 0.5 and 250 gives 2.5, so there is no upper limit at 1,
    // while negative weights become 0.
    for (const Case& c : {Case{50, 0.5f}, Case{0, 0.0f}, Case{-20, 0.0f}, Case{250, 2.5f}}) {
        EXPECT_EQ(CloseWeightFactor(c.closeWeight), c.k) << c.closeWeight;
    }
    EXPECT_TRUE(std::isnan(CloseWeightFactor(std::nanf(""))));
    // The close counts k times and the high and low once each, divided by k + 2: (0.5 * 2 + 4) /
    // 2.5 = 2.
    EXPECT_EQ(Bits(CombineMomenta(0.5f, 3.0f, 1.0f, 2.0f)), Bits((0.5f * 2.0f + (1.0f + 3.0f)) / 2.5f));
    MomentumSums sums;
    sums.high = 3.0;
    sums.low = 1.0;
    sums.close = 2.0;
    // The sum in double, the division in single precision.
    EXPECT_EQ(Bits(CombineUnsmoothed(sums, 0.1f)),
              Bits(static_cast<float>(static_cast<double>(0.1f) * 2.0 + 4.0) / 2.1f));
}

TEST(MomentumTest, CountsTheRunOfLevelsOfOneSign) {
    struct Case {
        float runCount;
        float lastLevel;
        std::int32_t level;
        float expected;
    };
    // A level of the same sign as the last adds one to the run, any other restarts it at 1. Zero
    // is a sign of its own, so 0 after 0 goes on to 4 but 0 after -4 restarts.
    const Case cases[] = {
        {0, 0, 0, 1},   {3, 2, 5, 4},   {3, 2, -1, 1}, {3, -4, -10, 4},
        {3, -4, 0, 1},  {3, 0, 0, 4},   {3, 0, 1, 1},  {7, 10, 10, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CountRun(c.runCount, c.lastLevel, c.level), c.expected)
            << c.runCount << " " << c.lastLevel << " " << c.level;
    }
    EXPECT_EQ(Direction(7), 1.0f);
    EXPECT_EQ(Direction(0), 0.0f);
    EXPECT_EQ(Direction(-1), -1.0f);
}

TEST(MomentumTest, WindowWeightsFollowTheCurve) {
    struct Case {
        float curve;
        double base;
    };
    for (const Case& c : {Case{0.0f, 1.0}, Case{5.0f, 2.0}, Case{-1.0f, WeightBase(-1.0f)}}) {
        SCOPED_TRACE(c.curve);
        SFltArray weights;
        FillWindowWeights(weights, 4, c.curve);
        ASSERT_EQ(weights.GetSize(), 4);
        for (int i = 1; i <= 4; ++i) {
            // This is i to the power 1 / base: with base 2 the fourth weight is 2, with base 1 it
            // is 4.
            const auto expected = static_cast<float>(std::exp(std::log(static_cast<double>(i)) / c.base));
            EXPECT_EQ(Bits(weights.GetValue(i - 1)), Bits(expected)) << i;
        }
    }
}

}  // namespace
