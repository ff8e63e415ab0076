// The indicator's own rounding of the strength into a level and of the blend into channels.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "trend/quantize.h"

namespace {

// Tables of inputs and exact answers pin down the rounding rules, which differ between the
// helpers: RoundToStep treats negative halves unlike positive ones, while RoundScaled is symmetric
// about zero. The later tests build on these rules, from strength to level and from level to the
// blended bar colour. A change to either rounding therefore shows up in several tables.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(RoundToStep, RoundsHalvesUpAndTruncatesTowardZero) {
    // The quotient gets 0.5 added and is then truncated toward zero, so negative values lean
    // upward: -2 becomes -1.5 and then -1, and -1.49 becomes -0.99 and then 0. 5e9 shows that the
    // result is not squeezed through a 32-bit integer.
    const struct {
        float x;
        float expected;
    } cases[] = {
        {2.0f, 2.0f},    {2.5f, 3.0f},    {0.5f, 1.0f},    {0.3f, 0.0f},
        {-0.3f, 0.0f},   {-0.5f, 0.0f},   {-1.49f, 0.0f},  {-1.5f, -1.0f},
        {-2.0f, -1.0f},  {-2.5f, -2.0f},  {-12.0f, -11.0f}, {5e9f, 5e9f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoundToStep(c.x, 1.0f), c.expected) << "x = " << c.x;
    }
    EXPECT_EQ(RoundToStep(7.0f, 5.0f), 5.0f);   // 1.4 + 0.5 truncates to 1
    EXPECT_EQ(RoundToStep(8.0f, 5.0f), 10.0f);  // 1.6 + 0.5 truncates to 2
}

TEST(RoundToStep, LeavesValueUnchangedWithoutPositiveStep) {
    // A NaN step is not positive either, so it must leave the value alone like 0 and -1.
    for (float step : {0.0f, -1.0f, kNaN}) {
        EXPECT_EQ(RoundToStep(2.7f, step), 2.7f);
        EXPECT_EQ(RoundToStep(-3.2f, step), -3.2f);
    }
    EXPECT_TRUE(std::isnan(RoundToStep(kNaN, 1.0f)));
}

TEST(RoundScaled, AddsFiftyOneHundredthsAwayFromZero) {
    // The sum is truncated after the 0.51 is added: 0.48 reaches 0.99 and gives 0, while 0.49
    // reaches 1 and gives 1. Negative values mirror this.
    const struct {
        float x;
        std::int32_t expected;
    } cases[] = {
        {0.49f, 1}, {0.48f, 0},  {0.5f, 1},   {2.5f, 3},    {-2.5f, -3},
        {-0.48f, 0}, {-0.49f, -1}, {0.0f, 0}, {127.5f, 128},
        // Beyond 32 bits, and no number at all, the truncating conversion answers -2^31.
        {3e9f, INT32_MIN}, {kNaN, INT32_MIN}, {kInf, INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoundScaled(c.x, 1), c.expected) << "x = " << c.x;
    }
}

TEST(BlendColour, MovesEachChannelByItsRoundedShare) {
    // The difference of each channel is scaled and rounded as in RoundScaled, then added to the
    // starting channel. From 0x00 to 0xFF at 50 percent the share is 127.5, which rounds to 128 or
    // 0x80. In the row with -5 the ends become 0 and 0xFFFFFF, and 30 percent of 255 is 76.5,
    // rounded to 77 or 0x4D.
    const struct {
        std::int32_t from;
        std::int32_t to;
        float percentage;
        std::int32_t expected;
    } cases[] = {
        {0x00, 0xFF, 50, 0x80},  {0x00, 0xFF, 20, 0x33},  {0xFF, 0x00, 20, 0xCC},
        {0x80, 0x00, 50, 0x40},  {0x80, 0xFF, 50, 0xC0},
        // The same in channels 1 and 2.
        {0x0000, 0xFF00, 20, 0x3300}, {0xFF0000, 0x000000, 20, 0xCC0000},
        // Whole blends, and percentages beyond the ends.
        {0x102030, 0xF0E0D0, 100, 0xF0E0D0}, {0x102030, 0xF0E0D0, 0, 0x102030},
        {0x102030, 0xF0E0D0, 150, 0xF0E0D0}, {0x102030, 0xF0E0D0, -20, 0x102030},
        // Colours beyond 24 bits are limited first.
        {-5, 0x7FFFFFFF, 30, 0x4D4D4D},
        // A share that is no number leaves from as it is.
        {0x102030, 0xF0E0D0, kNaN, 0x102030},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BlendColour(c.from, c.to, c.percentage), c.expected)
            << std::hex << c.from << " -> " << c.to << " at " << c.percentage;
    }
}

TEST(LevelFromStrength, RoundsThenLimitsAndNeverGivesZeroForNonZeroStrength) {
    // The rounding is that of RoundToStep with a step of 1, so the signs are not symmetric: 2
    // stays 2 but -2 gives -1. A strength of 0.3 would round to 0 and is lifted to 1, and -12
    // rounds to -11 before the limit makes it -10.
    const struct {
        float t;
        std::int32_t level;
    } cases[] = {
        {0.0f, 0},    {-0.0f, 0},  {0.3f, 1},    {-0.3f, -1},  {1.0f, 1},   {2.0f, 2},
        {-1.5f, -1},  {-2.0f, -1}, {-2.5f, -2},  {9.6f, 10},   {12.0f, 10}, {-12.0f, -10},
        {1e-30f, 1},  {-1e-30f, -1},
        // Far beyond the level's range the sign still decides.
        {5e9f, 10},   {-5e9f, -10}, {kInf, 10}, {-kInf, -10},
        // No strength, no level.
        {kNaN, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LevelFromStrength(c.t), c.level) << "t = " << c.t;
    }
}

TEST(ReportedStrength, ReportsSmallStrengthsAsOneAndLimitsToTen) {
    // Strengths are limited but not rounded, so 1.5 stays 1.5. Zero falls on the negative side and
    // is reported as -1.
    const struct {
        float t;
        float s;
    } cases[] = {
        {0.0f, -1.0f}, {0.5f, 1.0f},  {1.0f, 1.0f},   {-0.5f, -1.0f}, {-1.0f, -1.0f},
        {1.5f, 1.5f},  {-2.0f, -2.0f}, {10.0f, 10.0f}, {12.0f, 10.0f}, {-12.0f, -10.0f},
        {kInf, 10.0f}, {-kInf, -10.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReportedStrength(c.t), c.s) << "t = " << c.t;
    }
    // NaN passes through here, whereas LevelFromStrength turns it into 0. It stands outside the
    // table because NaN never compares equal.
    EXPECT_TRUE(std::isnan(ReportedStrength(kNaN)));
}

TEST(ChooseBarColour, BlendsTowardUpOrDownOnlyBeyondLevelOne) {
    const std::int32_t up = 0x0000FF;
    const std::int32_t neutral = 0x000000;
    const std::int32_t down = 0xFF0000;
    // The share is ten times the level and keeps its sign. Levels from -1 to 1 still report their
    // share, such as 10 for level 1, but both colours stay neutral.
    const struct {
        std::int32_t level;
        float per;
        std::int32_t rgb1;
        std::int32_t rgbBar;
    } cases[] = {
        {5, 50.0f, up, 0x000080},     {10, 100.0f, up, up},        {2, 20.0f, up, 0x000033},
        {1, 10.0f, neutral, neutral}, {0, 0.0f, neutral, neutral}, {-1, -10.0f, neutral, neutral},
        {-2, -20.0f, down, 0x330000}, {-10, -100.0f, down, down},
    };
    for (const auto& c : cases) {
        const BarColour colour = ChooseBarColour(c.level, up, neutral, down);
        EXPECT_EQ(colour.per, c.per) << "level " << c.level;
        EXPECT_EQ(colour.rgb0, neutral);
        EXPECT_EQ(colour.rgb1, c.rgb1) << "level " << c.level;
        EXPECT_EQ(colour.rgbBar, c.rgbBar) << "level " << c.level;
    }
}

// Every level a call gives, and a few beyond: the share and the colour of the level's own
// formula, level * 100 / 10 blended by BlendColour, with the divisions made while the test runs.
TEST(ChooseBarColour, GivesTheShareAndColourOfTheLevelsFormula) {
    volatile float hundred = 100.0f;
    volatile float ten = 10.0f;
    // The last row has colours outside 24 bits, so the limiting of channels is covered too.
    const std::int32_t colours[][3] = {{0x0000FF, 0x000000, 0xFF0000}, {0x12AB34, 0x808080, 0xFEDCBA},
                                       {-5, 0x1000000, 0x7F7F7F}};
    for (const auto& c : colours) {
        // Beyond level 10 the share passes 100, up to 130 at level 13, and the blend must stop at
        // the full colour.
        for (std::int32_t level = -13; level <= 13; ++level) {
            const float per = static_cast<float>(level) * hundred / ten;
            const std::int32_t rgb1 = level > 1 ? c[0] : (level < -1 ? c[2] : c[1]);
            const BarColour colour = ChooseBarColour(level, c[0], c[1], c[2]);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(colour.per), std::bit_cast<std::uint32_t>(per)) << level;
            // The share is negative for falling levels, and BlendColour treats a negative
            // percentage as no blend at all, so the magnitude is passed.
            EXPECT_EQ(colour.rgbBar, BlendColour(c[1], rgb1, std::fabs(per))) << level;
        }
    }
}

}  // namespace
