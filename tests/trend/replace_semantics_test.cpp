// Replace semantics of the newest bar: sending a bar first with provisional values and then
// with its final ones gives, on the final sends, the momentum and the raw sums of a stream
// that sends each bar once with its final values. The magnitude average keeps the provisional
// magnitude, and the run count and the same-bar flag count every call, so only slots 50, 53
// and 54 are held to this.
#include <gtest/gtest.h>

#include <cstdio>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "trend/trend_fixture.h"

namespace trend_test {
namespace {

// A random walk of positive prices; a seed from QEN_TEST_SEED replays a failure.
std::vector<Bar> RandomBars(std::mt19937& random, int count) {
    std::uniform_real_distribution<float> step(-0.02f, 0.02f);
    std::uniform_real_distribution<float> spread(0.0f, 0.01f);
    std::vector<Bar> bars;
    float close = 100.0f;
    for (int n = 1; n <= count; ++n) {
        close *= 1.0f + step(random);
        const float high = close * (1.0f + spread(random));
        const float low = close * (1.0f - spread(random));
        bars.push_back(Bar{static_cast<float>(n), high, low, close, close * (1.0f + step(random))});
    }
    return bars;
}

// Provisional values of a bar: anything, zeros and a close of 0 included.
Bar Provisional(std::mt19937& random, const Bar& final) {
    std::uniform_real_distribution<float> factor(0.8f, 1.25f);
    Bar bar = final;
    bar.high *= factor(random);
    bar.low *= factor(random);
    bar.close = random() % 8 == 0 ? 0.0f : final.close * factor(random);
    if (random() % 16 == 0) bar.high = 0.0f;
    return bar;
}

class ReplaceSemanticsTest : public TrendTest {};

TEST_F(ReplaceSemanticsTest, FinalSendsMatchASingleSendOfEachBar) {
    const std::uint32_t seed = testing_support::TestSeed();
    std::printf("ReplaceSemanticsTest QEN_TEST_SEED=%u\n", seed);
    SCOPED_TRACE("QEN_TEST_SEED=" + std::to_string(seed));
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);

    TrendParams p;
    p.window = 6;
    p.smoothing = 4;
    p.closeWeight = 60;
    p.quiet = 1;
    const std::vector<Bar> bars = RandomBars(random, 400);

    bool producing = false;  // from the first bar with a result on, bars are sent twice
    int compared = 0;
    for (const Bar& bar : bars) {
        float once = -1;
        const TrendVector single = Send(p, bar, &once, "ONCE");
        if (producing) {
            float provisionalResult = -1;
            Send(p, Provisional(random, bar), &provisionalResult, "TWICE");
            EXPECT_EQ(provisionalResult, bar.number);
        }
        float twice = -1;
        const TrendVector final = Send(p, bar, &twice, "TWICE");
        ASSERT_EQ(twice, once) << "bar " << bar.number;
        if (once > 0.0f) {
            for (int slot : {kSlotMomentum, kSlotSumLow, kSlotSumClose}) {
                ASSERT_EQ(Bits(GetSlot(final, slot)), Bits(GetSlot(single, slot)))
                    << "bar " << bar.number << ", slot " << slot;
            }
            EXPECT_EQ(GetSlot(final, kSlotSameBar), producing ? 1.0f : 0.0f);
            ++compared;
            producing = true;
        }
    }
    EXPECT_EQ(compared, 400 - 6);
}

}  // namespace
}  // namespace trend_test
