// The per-call trend update: series life, the worked examples, smoothing of repeated bars, and
// the failures with their codes, texts and stages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <regex>
#include <set>
#include <string>

#include "numeric/calc_stack.h"
#include "numeric/ptr_array.h"
#include "series/bar_data.h"
#include "trend/momentum.h"
#include "trend/trend_fixture.h"

namespace trend_test {
namespace {

// sumHigh of the worked examples: three bars back at hi, linear weights 1, 2, 3.
double LinearSum(double h0, double hi) {
    double sum = 0.0;
    for (int i = 1; i <= 3; ++i) sum += (h0 / hi - 1.0) * 1000.0 / i;
    return sum;
}

class TrendEngineTest : public TrendTest {};

TEST_F(TrendEngineTest, FirstCallStartsTheSeriesWithALogLine) {
    float result = -1;
    const TrendVector v = Send(TrendParams{}, Bar{1, 100}, &result);
    EXPECT_EQ(result, 0.0f);
    EXPECT_TRUE(OutputsUntouched(v));
    EXPECT_EQ(OnlySeries().GetBarCount(), 1);
    EXPECT_EQ(OnlySeries().lastBarNumber, 1);

    const auto lines = log.LinesWith("Starting WYX Trend");
    ASSERT_EQ(lines.size(), 1u) << log.text;
    // Channel column, time stamp with level mark "a", then the text with the build's date and
    // time in the compiler's forms.
    const std::regex expected(
        "WYX {13}\\|\\d\\d:\\d\\d:\\d\\d\\.\\d{3}a\\|Starting WYX Trend \\(Ver 1\\.2a, "
        "[A-Z][a-z]{2} [ 1-3]\\d \\d{4} \\d\\d:\\d\\d:\\d\\d\\), "
        "ID=QENWYX_ES_Intra0005_3_0_50_0_0, Bar=-1 -> 1");
    EXPECT_TRUE(std::regex_match(lines[0], expected)) << lines[0];
}

TEST_F(TrendEngineTest, QuietFlagKeepsTheStartOutOfTheLog) {
    TrendParams quiet;
    quiet.quiet = 1;
    float result = -1;
    Send(quiet, Bar{1, 100}, &result);
    EXPECT_EQ(result, 0.0f);
    EXPECT_EQ(OnlySeries().GetBarCount(), 1);
    EXPECT_TRUE(log.LinesWith("WYX Trend").empty()) << log.text;
}

TEST_F(TrendEngineTest, FirstResultComesWithBarNPlusOne) {
    for (int n = 1; n <= 3; ++n) {
        float result = -1;
        const TrendVector v = Send(TrendParams{}, Bar{static_cast<float>(n), 100}, &result);
        EXPECT_EQ(result, 0.0f) << "bar " << n;
        EXPECT_TRUE(OutputsUntouched(v)) << "bar " << n;
    }
    float result = -1;
    const TrendVector v = Send(TrendParams{}, Bar{4, 105}, &result);
    EXPECT_EQ(result, 4.0f);
    EXPECT_FALSE(OutputsUntouched(v));
}

TEST_F(TrendEngineTest, WorkedExamplesOfARiseAndAFall) {
    const struct {
        float high;
        int level;
        float direction;
        float per;
        float colour;
    } cases[] = {
        // 20 % from black toward blue; level -1 keeps the neutral colour.
        {110, 2, 1, 20, 0x000033},
        {90, -1, -1, -10, 0x000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.high);
        SeriesRegistry().DeleteAll();
        SendFlat(TrendParams{}, 3);
        float result = -1;
        const TrendVector v = Send(TrendParams{}, Bar{4, c.high}, &result);
        ASSERT_EQ(result, 4.0f);

        const double sumHigh = LinearSum(c.high, 100);
        EXPECT_NEAR(sumHigh, (c.high > 100 ? 1 : -1) * 183.3333, 1e-3);
        const float fMom = GetSlot(v, kSlotMomentum);
        EXPECT_EQ(fMom, static_cast<float>(sumHigh) / 2.0f);  // half of sumHigh
        EXPECT_EQ(GetSlot(v, kSlotSameBar), 0.0f);
        EXPECT_EQ(GetSlot(v, kSlotSumLow), 0.0f);
        EXPECT_EQ(GetSlot(v, kSlotSumClose), 0.0f);
        EXPECT_EQ(GetSlot(v, kSlotMeanMagnitude), std::fabs(fMom));  // its first value
        // fMom * 100 rounds before the division: the float next to 100 toward zero, where
        // fMom * (100 / MomAvgAll) would give 100 itself. t is that divided by 50.
        const float normalised = std::nextafter(100.0f, 0.0f) * c.direction;
        EXPECT_EQ(GetSlot(v, kSlotNormalised), normalised);
        const float t = GetSlot(v, kSlotT);
        EXPECT_EQ(t, normalised / 50.0f);
        EXPECT_EQ(t, std::nextafter(2.0f, 0.0f) * c.direction);
        EXPECT_EQ(GetSlot(v, kSlotStrength), t);  // beyond 1 the strength is t itself
        EXPECT_EQ(GetSlot(v, kSlotLevel), static_cast<float>(c.level));
        EXPECT_EQ(GetSlot(v, kSlotDirection), c.direction);
        EXPECT_EQ(GetSlot(v, kSlotRunCount), 1.0f);
        EXPECT_EQ(GetSlot(v, kSlotPercent), c.per);
        EXPECT_EQ(GetSlot(v, kSlotBarColour), c.colour);
    }
}

TEST_F(TrendEngineTest, FlatPricesGiveNoStrength) {
    SendFlat(TrendParams{}, 3);
    float result = -1;
    const TrendVector v = Send(TrendParams{}, Bar{4, 100}, &result);
    ASSERT_EQ(result, 4.0f);
    EXPECT_EQ(GetSlot(v, kSlotMomentum), 0.0f);
    EXPECT_EQ(GetSlot(v, kSlotMeanMagnitude), 0.0f);
    EXPECT_EQ(GetSlot(v, kSlotNormalised), 0.0f);
    EXPECT_EQ(GetSlot(v, kSlotT), 0.0f);
    EXPECT_EQ(GetSlot(v, kSlotLevel), 0.0f);
    EXPECT_EQ(GetSlot(v, kSlotDirection), 0.0f);
    EXPECT_EQ(GetSlot(v, kSlotStrength), -1.0f);
    EXPECT_EQ(GetSlot(v, kSlotBarColour), 0.0f);
}

TEST_F(TrendEngineTest, RunCountFollowsTheSignOfTheLevel) {
    SendFlat(TrendParams{}, 3);
    const struct {
        float high;
        float level;  // sign only
        float runCount;
    } bars[] = {
        {100, 0, 1}, {100, 0, 2},               // flat: level 0, counted from the new series
        {110, 1, 1}, {110, 1, 2}, {110, 1, 3},  // rising against older bars
        {110, 0, 1},                            // the whole window at 110: level 0 again
        {90, -1, 1}, {90, -1, 2},
    };
    float number = 4;
    for (const auto& bar : bars) {
        const TrendVector v = Send(TrendParams{}, Bar{number, bar.high});
        const float level = GetSlot(v, kSlotLevel);
        EXPECT_EQ((level > 0) - (level < 0), bar.level) << "bar " << number;
        EXPECT_EQ(GetSlot(v, kSlotRunCount), bar.runCount) << "bar " << number;
        number += 1;
    }
}

TEST_F(TrendEngineTest, ZeroHighInsideTheWindowHoldsBackResults) {
    const float highs[] = {100, 0, 100, 100, 100, 100};
    const float expected[] = {0, 0, 0, 0, 0, 6};  // bar 2 leaves the window of bar 6
    for (int n = 1; n <= 6; ++n) {
        float result = -1;
        Send(TrendParams{}, Bar{static_cast<float>(n), highs[n - 1]}, &result);
        EXPECT_EQ(result, expected[n - 1]) << "bar " << n;
    }
}

TEST_F(TrendEngineTest, CloseOfZeroIsReplacedOnlyWhenTheBarIsNew) {
    Send(TrendParams{}, Bar{1, 100, 90, 0});
    EXPECT_EQ(+OnlySeries().GetBarFromNewest(0)->close, 100.0f);
    Send(TrendParams{}, Bar{1, 100, 90, 0});
    EXPECT_EQ(+OnlySeries().GetBarFromNewest(0)->close, 0.0f);
    EXPECT_EQ(OnlySeries().GetBarCount(), 1);
}

TEST_F(TrendEngineTest, SameBarOverwritesTheNewestRecordInPlace) {
    TrendParams p;
    SendFlat(p, 3);
    Send(p, Bar{4, 110, 91, 96, 80});
    const TrendVector v = Send(p, Bar{4, 112, 92, 97, 81});
    EXPECT_EQ(GetSlot(v, kSlotSameBar), 1.0f);
    CBarMgr& series = OnlySeries();
    ASSERT_EQ(series.GetBarCount(), 4);
    const CBarMgrData& newest = *series.GetBarFromNewest(0);
    EXPECT_EQ(+newest.barNumber, 4);
    EXPECT_EQ(+newest.high, 112.0f);
    EXPECT_EQ(+newest.low, 92.0f);
    EXPECT_EQ(+newest.close, 97.0f);
    EXPECT_EQ(+newest.open, 81.0f);  // below the low, and kept so: no correction in place
}

// The bar's date-time comes from slots 0 and 1 through a cleared value; a rejected date or time
// leaves what the setter leaves, and the bar is stored all the same.
TEST_F(TrendEngineTest, BarIsStampedWithTheDateAndTimeOfItsSlots) {
    const struct {
        float date;
        float time;
        CQENDateTime stamp;
    } cases[] = {
        {119 * 10000 + 1 * 100 + 11, 1852, {119, 1, 11, 18, 52, 0}},
        {119 * 10000 + 12 * 100 + 31, 5.9f, {119, 12, 31, 0, 5, 0}},
        {0, 1852, {0, 0, 0, 18, 52, 0}},                    // 19000000: date rejected, time kept
        {119 * 10000 + 1 * 100 + 11, 2401, {0, 0, 0, 0, 0, 0}},  // 240100: nothing taken
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.date) + " " + std::to_string(c.time));
        SeriesRegistry().DeleteAll();
        TrendVector v = MakeVector(TrendParams{}, Bar{1, 100});
        SetSlot(v, kSlotDate, c.date);
        SetSlot(v, kSlotTime, c.time);
        EXPECT_EQ(Call(v), 0.0f);
        ASSERT_EQ(OnlySeries().GetBarCount(), 1);
        const CQENDateTime stored = OnlySeries().GetBarFromNewest(0)->dateTime;
        EXPECT_EQ(std::memcmp(&stored, &c.stamp, sizeof stored), 0);
    }

    // The same bar sent again with another date keeps the stamp of its first call.
    SeriesRegistry().DeleteAll();
    Send(TrendParams{}, Bar{1, 100});
    TrendVector again = MakeVector(TrendParams{}, Bar{1, 101});
    SetSlot(again, kSlotDate, 120 * 10000 + 6 * 100 + 1);
    SetSlot(again, kSlotTime, 930);
    Call(again);
    const CQENDateTime kept = OnlySeries().GetBarFromNewest(0)->dateTime;
    const CQENDateTime first = {119, 1, 11, 18, 52, 0};
    EXPECT_EQ(std::memcmp(&kept, &first, sizeof kept), 0);
    EXPECT_EQ(+OnlySeries().GetBarFromNewest(0)->high, 101.0f);
}

// The momentum stacks take the smoothing length when it is 2 or more and they can be sized;
// otherwise they stay unsized and the momenta go unsmoothed. The magnitude stack always holds
// 10000 values.
TEST_F(TrendEngineTest, StacksAreSizedFromTheSmoothingLength) {
    const struct {
        float smoothing;
        std::int32_t length;
    } cases[] = {{0, 0}, {1, 0}, {2, 2}, {7, 7}, {-3, 0}, {1000001, 0}};
    // Bar 5 at 120 after 100, 100, 100, 110: the raw sums of a window of 3.
    const double rawHigh = (120.0 / 110.0 - 1.0) * 1000.0 / 1 + (120.0 / 100.0 - 1.0) * 1000.0 / 2 +
                           (120.0 / 100.0 - 1.0) * 1000.0 / 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.smoothing);
        SeriesRegistry().DeleteAll();
        TrendParams p;
        p.smoothing = c.smoothing;
        SendFlat(p, 3);
        Send(p, Bar{4, 110});
        const TrendVector v = Send(p, Bar{5, 120});

        const TrendState& state = OnlySeries().trendState;
        for (const SCalcStack* stack : {state.highStack, state.lowStack, state.closeStack}) {
            ASSERT_NE(stack, nullptr);
            EXPECT_EQ(stack->length, c.length);
        }
        ASSERT_NE(state.magnitudeStack, nullptr);
        EXPECT_EQ(state.magnitudeStack->length, kMagnitudeSlots);
        EXPECT_EQ(kMagnitudeSlots, 10000);

        const float raw = static_cast<float>(0.0 * 0.0 + (0.0 + rawHigh)) / 2.0f;
        if (c.length == 0) {
            EXPECT_EQ(GetSlot(v, kSlotMomentum), raw);
        } else {
            EXPECT_LT(GetSlot(v, kSlotMomentum), raw);  // pulled toward bar 4's momentum
        }
    }
}

TEST_F(TrendEngineTest, ReloadAfterFiveHundredBarsStartsOver) {
    SendFlat(TrendParams{}, 500);
    float result = -1;
    Send(TrendParams{}, Bar{1, 100}, &result);
    EXPECT_EQ(result, 0.0f);
    EXPECT_EQ(OnlySeries().GetBarCount(), 1);
    EXPECT_EQ(OnlySeries().lastBarNumber, 1);

    const auto reloads = log.LinesWith("Reload WYX Trend (Ver 1.2a, ");
    ASSERT_EQ(reloads.size(), 1u) << log.text;
    EXPECT_NE(reloads[0].find(", ID=QENWYX_ES_Intra0005_3_0_50_0_0, Bar=500 -> 1"),
              std::string::npos)
        << reloads[0];
    EXPECT_EQ(log.LinesWith("Starting WYX Trend").size(), 1u);
}

TEST_F(TrendEngineTest, BarNumbersOfZeroOrLessStartOverOnEveryCall) {
    for (int call = 0; call < 6; ++call) {
        float result = -1;
        Send(TrendParams{}, Bar{0, 100.0f + call}, &result);
        EXPECT_EQ(result, 0.0f);
        EXPECT_EQ(OnlySeries().GetBarCount(), 1);
        EXPECT_EQ(OnlySeries().lastBarNumber, 1);
    }
    EXPECT_EQ(log.LinesWith("Starting WYX Trend").size(), 6u);
}

// Smoothing length 3: alpha is 2 / (3 + 1) = 0.5.
TEST_F(TrendEngineTest, FirstProducingBarSentTwiceSmoothsFromZero) {
    TrendParams p;
    p.smoothing = 3;
    SendFlat(p, 3);
    const TrendVector first = Send(p, Bar{4, 110});
    EXPECT_EQ(GetSlot(first, kSlotMomentum), static_cast<float>(LinearSum(110, 100)) / 2.0f);

    const TrendVector again = Send(p, Bar{4, 120});
    const float smoothedHigh = 0.5f * (static_cast<float>(LinearSum(120, 100)) - 0.0f) + 0.0f;
    EXPECT_EQ(GetSlot(again, kSlotMomentum), (0.0f + smoothedHigh) / 2.0f);
    EXPECT_EQ(GetSlot(again, kSlotSameBar), 1.0f);
    EXPECT_EQ(GetSlot(again, kSlotMeanMagnitude), GetSlot(first, kSlotMeanMagnitude));
    EXPECT_EQ(GetSlot(again, kSlotRunCount), 2.0f);
}

TEST_F(TrendEngineTest, RepeatedBarWithSmoothingMatchesASingleFinalCall) {
    TrendParams p;
    p.smoothing = 3;
    for (const char* symbol : {"ONCE", "TWICE"}) {
        SendFlat(p, 3, 100, symbol);
        Send(p, Bar{4, 110}, nullptr, symbol);
    }
    const TrendVector once = Send(p, Bar{5, 120, 91, 99}, nullptr, "ONCE");
    const TrendVector provisional = Send(p, Bar{5, 131, 89, 93}, nullptr, "TWICE");
    const TrendVector final = Send(p, Bar{5, 120, 91, 99}, nullptr, "TWICE");

    EXPECT_EQ(GetSlot(provisional, kSlotSameBar), 0.0f);
    EXPECT_EQ(GetSlot(final, kSlotSameBar), 1.0f);
    EXPECT_EQ(Bits(GetSlot(final, kSlotMomentum)), Bits(GetSlot(once, kSlotMomentum)));
    EXPECT_EQ(Bits(GetSlot(final, kSlotSumLow)), Bits(GetSlot(once, kSlotSumLow)));
    EXPECT_EQ(Bits(GetSlot(final, kSlotSumClose)), Bits(GetSlot(once, kSlotSumClose)));
    // The magnitude average keeps what the provisional call added; the run counts every call.
    EXPECT_EQ(GetSlot(final, kSlotMeanMagnitude), GetSlot(provisional, kSlotMeanMagnitude));
    EXPECT_EQ(GetSlot(final, kSlotRunCount), GetSlot(provisional, kSlotRunCount) + 1.0f);
}

TEST_F(TrendEngineTest, SmoothingOfZeroOrOneLeavesTheMomentaRaw) {
    const float highs[] = {100, 101, 99, 104, 108, 103, 111};
    const float closes[] = {95, 96, 94, 101, 99, 100, 104};
    TrendVector last[3];
    const float lengths[] = {0, 1, 5};
    for (int s = 0; s < 3; ++s) {
        TrendParams p;
        p.smoothing = lengths[s];
        p.closeWeight = 50;
        for (int n = 1; n <= 7; ++n) last[s] = Send(p, Bar{static_cast<float>(n), highs[n - 1], 90, closes[n - 1]});
    }
    EXPECT_EQ(Bits(GetSlot(last[0], kSlotMomentum)), Bits(GetSlot(last[1], kSlotMomentum)));
    EXPECT_NE(GetSlot(last[0], kSlotMomentum), GetSlot(last[2], kSlotMomentum));
    for (int slot : {kSlotSumLow, kSlotSumClose}) {
        EXPECT_EQ(Bits(GetSlot(last[0], slot)), Bits(GetSlot(last[2], slot))) << "slot " << slot;
    }
}

TEST_F(TrendEngineTest, CloseWeightScalesTheCloseMomentum) {
    // Closes rise by a tenth on bar 4: sumClose = sum of (104.5 / 95 - 1) * 1000 / i.
    double sumClose = 0.0;
    for (int i = 1; i <= 3; ++i) sumClose += (104.5 / 95.0 - 1.0) * 1000.0 / i;
    const double sumHigh = LinearSum(110, 100);
    const struct {
        float closeWeight;
        float expected;
    } cases[] = {
        {-50, static_cast<float>(0.0 * sumClose + (0.0 + sumHigh)) / 2.0f},  // k raised to 0
        {0, static_cast<float>(0.0 * sumClose + (0.0 + sumHigh)) / 2.0f},
        {100, static_cast<float>(1.0 * sumClose + (0.0 + sumHigh)) / 3.0f},
        {50, static_cast<float>(0.5 * sumClose + (0.0 + sumHigh)) / 2.5f},
    };
    for (const auto& c : cases) {
        TrendParams p;
        p.closeWeight = c.closeWeight;
        SendFlat(p, 3);
        const TrendVector v = Send(p, Bar{4, 110, 90, 104.5f});
        EXPECT_EQ(GetSlot(v, kSlotMomentum), c.expected) << "close weight " << c.closeWeight;
        EXPECT_EQ(GetSlot(v, kSlotSumClose), static_cast<float>(sumClose));
    }
}

TEST(WeightBase, ShapesTheWindowWeights) {
    EXPECT_EQ(WeightBase(0.0f), 1.0f);
    EXPECT_EQ(WeightBase(5.0f), 2.0f);
    EXPECT_EQ(WeightBase(0.3f), 0.3f / 5.0f + 1.0f);
    // 1 - c in single precision, ln(1 / (1 - c)) in double, rounded before the division by 6.
    EXPECT_EQ(WeightBase(-1.0f), static_cast<float>(std::log(1.0 / 2.0)) / 6.0f + 1.0f);
    EXPECT_EQ(WeightBase(-0.1f),
              static_cast<float>(std::log(1.0 / static_cast<double>(1.0f - -0.1f))) / 6.0f + 1.0f);
    EXPECT_EQ(WeightBase(std::nanf("")), 2.0f);
}

TEST_F(TrendEngineTest, WeightCurveOfFiveWeighsBySquareRoots) {
    TrendParams p;
    p.weightCurve = 5;
    SendFlat(p, 3);
    const TrendVector v = Send(p, Bar{4, 110});
    double sumHigh = 0.0;
    for (int i = 1; i <= 3; ++i) {
        const double w = static_cast<float>(std::exp(std::log(static_cast<double>(i)) / 2.0));
        sumHigh += (110.0 / 100.0 - 1.0) * 1000.0 / w;
    }
    EXPECT_EQ(GetSlot(v, kSlotMomentum), static_cast<float>(sumHigh) / 2.0f);
    const SFltArray& weights = *OnlySeries().trendState.weights;
    ASSERT_EQ(weights.GetSize(), 3);
    EXPECT_FLOAT_EQ(weights.GetValue(1), std::sqrt(2.0f));
}

TEST_F(TrendEngineTest, SeriesKeyNamesTheParametersThatTellSeriesApart) {
    const struct {
        const char* symbol;
        TrendParams params;
        const char* key;
    } cases[] = {
        {"ES", TrendParams{}, "QENWYX_ES_Intra0005_3_0_50_0_0"},
        {"es", TrendParams{}, "QENWYX_ES_Intra0005_3_0_50_0_0"},  // letter case ignored
        {"ES", [] { TrendParams p; p.weightCurve = 0.3f; return p; }(), "QENWYX_ES_Intra0005_3_0_50_0_0"},
        {"ES", [] { TrendParams p; p.window = 2.7f; p.sensitivity = -5; return p; }(), "QENWYX_ES_Intra0005_3_0_50_0_0"},
        {"ES", [] { TrendParams p; p.window = 25.9f; p.smoothing = 4; return p; }(), "QENWYX_ES_Intra0005_25_4_50_0_0"},
        {"ES", [] { TrendParams p; p.sensitivity = 0.5f; p.closeWeight = -50; return p; }(), "QENWYX_ES_Intra0005_3_0_20_0_-50"},
        {"ES", [] { TrendParams p; p.barType = 2; p.interval = 77; p.weightCurve = -2; return p; }(), "QENWYX_ES_Daily_3_0_50_-2_0"},
    };
    for (const auto& c : cases) Send(c.params, Bar{1, 100}, nullptr, c.symbol);

    std::set<std::string> keys;
    for (std::int32_t i = 0; i < SeriesRegistry().GetCount(); ++i) {
        keys.insert(SeriesRegistry().list.GetAt(i)->key.Str());
    }
    const std::set<std::string> expected = {
        "QENWYX_ES_Intra0005_3_0_50_0_0", "QENWYX_ES_Intra0005_25_4_50_0_0",
        "QENWYX_ES_Intra0005_3_0_20_0_-50", "QENWYX_ES_Daily_3_0_50_-2_0"};
    EXPECT_EQ(keys, expected);
}

TEST_F(TrendEngineTest, UnnamedBarTypeFailsBeforeAnySeriesIsLookedUp) {
    TrendParams p;
    p.barType = 7;
    TrendVector v = MakeVector(p, Bar{1, 100});
    EXPECT_EQ(Call(v, "%s%n"), -101.0f);
    const std::string message = "Missing Bar Details Sym=%s%n, Invalid BarType 7 (Int 5)";
    EXPECT_EQ(ErrorText(), message);
    EXPECT_EQ(errorText[message.size() + 1], 'X');  // the copy ends with its zero
    EXPECT_TRUE(OutputsUntouched(v));
    EXPECT_EQ(SeriesRegistry().GetCount(), 0);
    const auto lines = log.LinesWith(message);
    ASSERT_EQ(lines.size(), 1u) << log.text;
    EXPECT_NE(lines[0].find("b|Missing"), std::string::npos) << lines[0];
}

TEST_F(TrendEngineTest, SeriesManagerThatCannotBeMadeFailsWithTheKey) {
    seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
    heap.RefuseOnce(sizeof(CBarMgr));
    TrendVector v = MakeVector(TrendParams{}, Bar{1, 100});
    EXPECT_EQ(Call(v, "%s%n"), -102.0f);
    const std::string message = "Missing Bar Mgr Sym=%s%n ID=QENWYX_%s%n_Intra0005_3_0_50_0_0";
    EXPECT_EQ(ErrorText(), message);
    EXPECT_TRUE(OutputsUntouched(v));
    EXPECT_EQ(SeriesRegistry().GetCount(), 0);
    EXPECT_EQ(log.LinesWith(message).size(), 1u) << log.text;
}

// An allocation refused at a chosen point answers -104.0 with the stage reached, commits the
// log, leaks nothing, and leaves the library working.
TEST_F(TrendEngineTest, InternalErrorReportsItsStageAndTheLibraryGoesOn) {
    const struct {
        const char* what;
        std::size_t bytes;
        int stage;
    } cases[] = {
        {"bar record", sizeof(CBarMgrData), 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
            heap.RefuseOnce(c.bytes);
            const int commitsBefore = log.commits;
            TrendVector v = MakeVector(TrendParams{}, Bar{1, 100});
            EXPECT_EQ(Call(v), -104.0f);
            EXPECT_TRUE(heap.Refused());
            const std::string message = "Internal Error (" + std::to_string(c.stage) + ")";
            EXPECT_EQ(ErrorText(), message);
            EXPECT_TRUE(OutputsUntouched(v));
            EXPECT_EQ(log.LinesWith("b|" + message).size(), 1u) << log.text;
            EXPECT_GT(log.commits, commitsBefore);

            for (int n = 1; n <= 4; ++n) {
                float result = -1;
                Send(TrendParams{}, Bar{static_cast<float>(n), n == 4 ? 110.0f : 100.0f}, &result);
                EXPECT_EQ(result, n == 4 ? 4.0f : 0.0f) << "bar " << n;
            }
            SeriesRegistry().DeleteAll();
            EXPECT_TRUE(heap.LiveBlocks() == 0);
        }
        log.text.clear();
    }
}

// At the commit limit every call of a series fails the same way. The caller hears of it on
// every call; the log once per series, and again only after a call of the series succeeded.
TEST_F(TrendEngineTest, CommitRefusedOnEveryCallIsLoggedOncePerSeries) {
    seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
    const char* const symbols[] = {"ES", "NQ"};
    // Each bar list's first page is full; the next bar needs a page committed.
    for (const char* symbol : symbols) SendFlat(TrendParams{}, kPagedCommitCells, 100, symbol);
    const std::size_t page = kPagedCommitCells * sizeof(void*);
    const std::string message = "Internal Error (13)";
    int bar = kPagedCommitCells;
    // Every series called in turn, each call answering -104 and the message.
    auto failEach = [&](int rounds) {
        for (int round = 0; round < rounds; ++round) {
            ++bar;
            for (const char* symbol : symbols) {
                SCOPED_TRACE(std::string(symbol) + " bar " + std::to_string(bar));
                std::memset(errorText, 'X', sizeof errorText);
                TrendVector v = MakeVector(TrendParams{}, Bar{static_cast<float>(bar), 100});
                EXPECT_EQ(Call(v, symbol), -104.0f);
                EXPECT_EQ(ErrorText(), message);
                EXPECT_TRUE(OutputsUntouched(v));
            }
        }
    };

    heap.RefuseSize(page);
    failEach(1);
    EXPECT_EQ(log.LinesWith(message).size(), 2u) << log.text;
    // Nor is the log committed again for the repeats.
    const int commits = log.commits;
    failEach(50);
    EXPECT_EQ(log.LinesWith(message).size(), 2u) << log.text;
    EXPECT_EQ(log.commits, commits);

    // ES gets its page and fills it; NQ is not called, so its condition lasts.
    heap.RefuseSize(0);
    CBarMgr& es = *SeriesRegistry().list.GetAt(0);  // made first
    ASSERT_NE(std::string(es.key.Str()).find("ES"), std::string::npos);
    while (es.GetBarCount() < 2 * kPagedCommitCells) {
        float result = -1;
        Send(TrendParams{}, Bar{static_cast<float>(++bar), 100}, &result, "ES");
        ASSERT_EQ(result, static_cast<float>(bar));
    }
    heap.RefuseSize(page);
    failEach(50);
    EXPECT_EQ(log.LinesWith(message).size(), 3u) << log.text;
}

// A series whose magnitude ring needs its next page at the commit limit: the call answers as
// for a bar that cannot be stored and the series stays as it was, so that once the page can be
// had it goes on with the bits of a series never refused.
TEST_F(TrendEngineTest, RefusedMagnitudePageFailsTheCallAndKeepsTheSeries) {
    seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
    const TrendParams p;  // window 3: bar n adds magnitude n - 3
    const auto barOf = [](int n) {
        return Bar{static_cast<float>(n), 100.0f + static_cast<float>(n % 7), 90.0f - static_cast<float>(n % 3),
                   95.0f + static_cast<float>(n % 5)};
    };
    // Its magnitude is the first of the ring's second page; its bar list has room.
    const int refusedBar = static_cast<int>(kRingCommitSlots) + 4;
    for (int n = 1; n < refusedBar; ++n) {
        for (const char* symbol : {"ES", "NQ"}) Send(p, barOf(n), nullptr, symbol);
    }
    heap.RefuseSize(kRingCommitSlots * sizeof(float));
    TrendVector v = MakeVector(p, barOf(refusedBar));
    EXPECT_EQ(Call(v, "ES"), -104.0f);
    EXPECT_EQ(ErrorText(), "Internal Error (13)");
    EXPECT_TRUE(OutputsUntouched(v));

    heap.RefuseSize(0);
    for (int n = refusedBar; n < refusedBar + 5; ++n) {
        SCOPED_TRACE("bar " + std::to_string(n));
        TrendVector es = MakeVector(p, barOf(n));
        const Answer esAnswer = AnswerOf(Call(es, "ES"), es, errorText);
        TrendVector nq = MakeVector(p, barOf(n));
        const Answer nqAnswer = AnswerOf(Call(nq, "NQ"), nq, errorText);
        EXPECT_EQ(esAnswer.result, Bits(static_cast<float>(n)));
        EXPECT_TRUE(esAnswer == nqAnswer);
    }
}

TEST_F(TrendEngineTest, InternalErrorWithoutTextStorageStillReachesTheCaller) {
    {
        ScopedOperation<void* (*)(std::size_t)> noText(&platform::Operations::taskAlloc,
                                                       [](std::size_t) -> void* { return nullptr; });
        TrendVector v = MakeVector(TrendParams{}, Bar{1, 100});
        EXPECT_EQ(Call(v), -104.0f);
        EXPECT_EQ(ErrorText(), "Internal Error (2)");
        EXPECT_TRUE(OutputsUntouched(v));
    }
    float result = -1;
    Send(TrendParams{}, Bar{1, 100}, &result);
    EXPECT_EQ(result, 0.0f);
}

TEST_F(TrendEngineTest, NullArgumentsNeverCrash) {
    EXPECT_EQ(RunTrendUpdate("ES", nullptr, errorText), -104.0f);
    EXPECT_EQ(ErrorText(), "Internal Error (0)");

    TrendParams unnamed;
    unnamed.barType = 7;
    TrendVector v = MakeVector(unnamed, Bar{1, 100});
    EXPECT_EQ(RunTrendUpdate("ES", &v, nullptr), -101.0f);
    EXPECT_EQ(RunTrendUpdate(nullptr, &v, errorText), -101.0f);
    EXPECT_EQ(ErrorText(), "Missing Bar Details Sym=, Invalid BarType 7 (Int 5)");
}

}  // namespace
}  // namespace trend_test
