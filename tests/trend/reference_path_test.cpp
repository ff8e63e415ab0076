// The optimised per-call path against the straightforward one: a long random replay, the same
// calls through both, every output bit of every call compared.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "trend_fixture.h"

namespace trend_test {
namespace {

// One host call: which chart, which bar, which prices.
struct ScriptedCall {
    int chart;
    Bar bar;
};

// Two charts with their own parameters; chart 2 is chart 0's symbol with another sensitivity,
// a second series that the same host alternates with.
const TrendParams kChartParams[] = {
    [] {
        TrendParams p;
        p.window = 20;
        p.smoothing = 5;
        p.quiet = 1;
        p.closeWeight = 50;
        return p;
    }(),
    [] {
        TrendParams p;
        p.window = 7;
        p.smoothing = 0;
        p.weightCurve = -2;
        return p;
    }(),
    [] {
        TrendParams p;
        p.window = 20;
        p.smoothing = 5;
        p.quiet = 1;
        p.closeWeight = 50;
        p.sensitivity = 25;
        return p;
    }(),
};
const char* const kChartSymbols[] = {"ES", "nq", "ES"};

// A random session: new bars, the newest bar sent again while it forms, gaps with a zero high,
// and reloads of a chart from its first bar. Chart 0 runs long enough for the magnitude ring
// of 10000 slots to wrap before its first reload.
std::vector<ScriptedCall> MakeScript(unsigned seed, int calls) {
    std::mt19937 random(seed);
    std::normal_distribution<float> step(0.0f, 0.6f);
    std::uniform_real_distribution<float> spread(0.01f, 2.0f);
    std::vector<ScriptedCall> script;
    float price[3] = {2500.0f, 13000.0f, 2500.0f};
    int number[3] = {0, 0, 0};
    for (int i = 0; i < calls; ++i) {
        const unsigned pick = random() % 100;
        const int chart = pick < 70 ? 0 : (pick < 97 ? 1 : 2);
        const unsigned what = random() % 1000;
        const bool reload = number[chart] > (chart == 0 ? 14000 : 500) && what < 2;
        const bool again = number[chart] > 0 && what >= 2 && what < 250;
        if (reload) {
            number[chart] = 1;
        } else if (!again) {
            number[chart] += (what >= 995) ? 3 : 1;  // now and then the host skips bars
        }
        price[chart] += step(random);
        if (price[chart] < 50.0f) price[chart] = 50.0f;
        Bar bar{static_cast<float>(number[chart]), price[chart] + spread(random),
                price[chart] - spread(random), price[chart] + step(random) * 0.3f,
                price[chart] + step(random) * 0.3f};
        if (what >= 985 && what < 995) bar.high = 0.0f;  // a gap in the host's data
        if (what == 984) bar.close = 0.0f;               // a missing close takes the high
        script.push_back({chart, bar});
    }
    return script;
}

class ReferencePathTest : public TrendTest {
protected:
    static TrendForms FormsOf(bool reference) {
        return reference ? TrendForms::kReference : TrendForms::kOptimised;
    }

    std::vector<Answer> Replay(const std::vector<ScriptedCall>& script, bool reference) {
        SeriesRegistry().DeleteAll();
        std::vector<Answer> answers;
        answers.reserve(script.size());
        for (const ScriptedCall& call : script) {
            TrendVector v = MakeVector(kChartParams[call.chart], call.bar);
            errorText[0] = '\0';
            const float result = Call(v, kChartSymbols[call.chart], FormsOf(reference));
            answers.push_back(AnswerOf(result, v, errorText));
        }
        return answers;
    }
};

TEST_F(ReferencePathTest, EveryOutputBitOfALongRandomReplayMatchesTheStraightforwardPath) {
    const std::uint32_t seed = testing_support::TestSeed();
    std::printf("ReferencePathTest QEN_TEST_SEED=%u\n", seed);
    SCOPED_TRACE("QEN_TEST_SEED=" + std::to_string(seed));
    const std::vector<ScriptedCall> script = MakeScript(seed, 40000);

    const std::vector<Answer> optimised = Replay(script, false);
    const std::vector<Answer> reference = Replay(script, true);

    ASSERT_EQ(optimised.size(), reference.size());
    int produced = 0;
    for (std::size_t i = 0; i < script.size(); ++i) {
        ASSERT_EQ(optimised[i], reference[i])
            << "call " << i << ": chart " << script[i].chart << ", bar " << script[i].bar.number;
        if (optimised[i].result == Bits(script[i].bar.number) && script[i].bar.number > 0) ++produced;
    }
    // The replay must reach the full history, or it compares nothing of interest.
    EXPECT_GT(produced, 30000);
}

// The optimised path keeps the newest 32 bars' prices and a window's weights up to 32 beside the
// stacks, and reads the records and the weight table beyond: windows on both sides of those
// bounds give the straightforward path's bits, with repeated bars, gaps and reloads.
TEST_F(ReferencePathTest, WindowsOnBothSidesOfTheKeptPricesMatchTheStraightforwardPath) {
    std::vector<ScriptedCall> script;
    for (const ScriptedCall& call : MakeScript(11, 12000)) {
        if (call.chart == 1) script.push_back(call);
    }
    for (const int window : {31, 32, 33, 40}) {
        SCOPED_TRACE("window " + std::to_string(window));
        TrendParams p = kChartParams[1];
        p.window = window;
        p.smoothing = 5;
        std::vector<Answer> answers[2];
        for (bool reference : {false, true}) {
            SeriesRegistry().DeleteAll();
            for (const ScriptedCall& call : script) {
                TrendVector v = MakeVector(p, call.bar);
                errorText[0] = '\0';
                const float result = Call(v, kChartSymbols[1], FormsOf(reference));
                answers[reference].push_back(AnswerOf(result, v, errorText));
            }
        }
        int produced = 0;
        for (std::size_t i = 0; i < script.size(); ++i) {
            ASSERT_EQ(answers[false][i], answers[true][i]) << "call " << i << ", bar " << script[i].bar.number;
            if (answers[false][i].result == Bits(script[i].bar.number) && script[i].bar.number > 0) ++produced;
        }
        EXPECT_GT(produced, 2000);
    }
}

// A bar appended to the list behind the trend engine's back (straight through the series
// manager) is summed from then on as the straightforward path sums it.
TEST_F(ReferencePathTest, ABarAppendedBehindTheEngineIsSummedLikeTheOthers) {
    TrendParams p = kChartParams[0];
    std::vector<Answer> answers[2];
    for (bool reference : {false, true}) {
        SeriesRegistry().DeleteAll();
        for (int n = 1; n <= 70; ++n) {
            if (n == 40) {
                const CQENDateTime dateTime{};
                OnlySeries().AddBar(dateTime, 90.0f, 130.0f, 80.0f, 125.0f, 0.0f, n, 0, 0);
                continue;
            }
            const float price = 100.0f + static_cast<float>(n % 7);
            TrendVector v = MakeVector(p, Bar{static_cast<float>(n), price + 1.0f, price - 1.0f, price, price});
            errorText[0] = '\0';
            const float result = Call(v, "ES", FormsOf(reference));
            answers[reference].push_back(AnswerOf(result, v, errorText));
        }
    }
    ASSERT_EQ(answers[false].size(), answers[true].size());
    for (std::size_t i = 0; i < answers[false].size(); ++i) EXPECT_EQ(answers[false][i], answers[true][i]) << "call " << i;
}

// A window bar with a zero high or low is left out of the sums: the optimised path must not
// divide by it either, nor by a weight of such a bar, or a host that traps division by zero
// would stop where the straightforward path goes on (and the host's sticky flags would differ).
constexpr int kWatchedExceptions = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;

TEST_F(ReferencePathTest, RaisesTheFloatingPointExceptionsOfTheStraightforwardPath) {
    std::vector<ScriptedCall> script = MakeScript(7, 3000);
    for (std::size_t i = 0; i < script.size(); i += 13) script[i].bar.high = 0.0f;
    for (std::size_t i = 5; i < script.size(); i += 17) script[i].bar.low = 0.0f;
    int raised[2];
    for (bool reference : {false, true}) {
        std::feclearexcept(FE_ALL_EXCEPT);
        Replay(script, reference);
        raised[reference] = std::fetestexcept(kWatchedExceptions);
    }
    EXPECT_EQ(raised[false], raised[true]) << "optimised " << raised[false] << ", straightforward "
                                           << raised[true];
}

// A steep weight curve rounds the weights of all but the first bar to 0; bars without prices
// in the window then must not be divided by them.
TEST_F(ReferencePathTest, RaisesNoExceptionForZeroWeightsOfBarsWithoutPrices) {
    TrendParams p;
    p.window = 3;
    p.weightCurve = -415;
    const Bar bars[] = {{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {3, 0, 0, 0, 0}, {4, 100, 90, 95, 95}};
    int raised[2];
    for (bool reference : {false, true}) {
        SeriesRegistry().DeleteAll();
        std::feclearexcept(FE_ALL_EXCEPT);
        for (const Bar& bar : bars) {
            TrendVector v = MakeVector(p, bar);
            Call(v, "ES", FormsOf(reference));
        }
        raised[reference] = std::fetestexcept(kWatchedExceptions);
    }
    EXPECT_EQ(raised[false], raised[true]) << "optimised " << raised[false] << ", straightforward "
                                           << raised[true];
}

// Series that go and come back between calls: the next call must find the registry as it is
// now, not as the previous call left it.
TEST_F(ReferencePathTest, CallsAfterTheRegistryChangedFindTheSeriesAnew) {
    const TrendParams& p = kChartParams[1];
    for (int n = 1; n <= 12; ++n) Send(p, Bar{static_cast<float>(n), 100.0f + static_cast<float>(n)});
    CBarMgr* before = &OnlySeries();
    EXPECT_EQ(before->GetBarCount(), 12);

    SeriesRegistry().DeleteAll();
    float result = -1;
    Send(p, Bar{13, 120}, &result);
    EXPECT_EQ(result, 0.0f);  // a new series, without history
    EXPECT_EQ(OnlySeries().GetBarCount(), 1);

    // Another series registered in front of the one found last does not hide it.
    SeriesRegistry().DeleteAll();
    Send(p, Bar{1, 100}, nullptr, "ES");
    Send(p, Bar{1, 100}, nullptr, "NQ");
    Send(p, Bar{2, 101}, nullptr, "NQ");
    ASSERT_EQ(SeriesRegistry().GetCount(), 2);
    EXPECT_EQ(SeriesRegistry().list.GetAt(1)->GetBarCount(), 2);
    EXPECT_EQ(SeriesRegistry().list.GetAt(0)->GetBarCount(), 1);
}

}  // namespace
}  // namespace trend_test
