// The entries under whatever floating-point state the host left: every rounding mode, flush-to-
// zero and denormals-are-zero, each x87 precision, unmasked exceptions as in a Delphi-built host.
// Every answer must be bit for bit the one given in the start state, no call may trap, and the
// caller's state (control and sticky flags) must read back exactly after every call.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "entry/entries.h"
#include "harness/faulty_simulator.h"
#include "support/caller_float_state.h"
#include "trend/trend_fixture.h"
#include "trend/trend_vector.h"

namespace trend_test {
namespace {

using testing_support::CallerFloatState;
using testing_support::CallInFloatState;
using testing_support::Describe;
using testing_support::FloatState;
using testing_support::HostileCallerStates;
using testing_support::kStartState;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kSubnormal = 1.0e-40f;

// Three charts whose keys print weight curves and close weights that round differently under
// other rounding modes (2.5, -1.5, 0.5), and whose weights go through the exponential and the
// logarithm.
const TrendParams kCharts[] = {
    [] { TrendParams p; p.window = 20; p.smoothing = 5; p.weightCurve = 2.5f; p.closeWeight = 50; return p; }(),
    [] { TrendParams p; p.window = 7; p.weightCurve = -1.5f; p.sensitivity = 0.5f; p.closeWeight = 0.5f; return p; }(),
    [] { TrendParams p; p.window = 30; p.smoothing = 3; p.weightCurve = 7.25f; p.sensitivity = 25; p.closeWeight = 100; return p; }(),
};
constexpr int kChartCount = static_cast<int>(sizeof kCharts / sizeof kCharts[0]);

// A session of the three charts with the edges a host's data brings: prices of NaN, 0,
// infinity, subnormal or huge, parameters of NaN, a bar type without a name, the newest bar
// sent again, and a reload from bar 1.
std::vector<TrendVector> MakeEdgeSession(unsigned seed, int calls) {
    std::mt19937 random(seed);
    std::normal_distribution<float> step(0.0f, 0.8f);
    std::vector<TrendVector> session;
    float price[kChartCount] = {2500.0f, 13.25f, 0.75f};
    int number[kChartCount] = {0, 0, 0};
    for (int i = 0; i < calls; ++i) {
        const int chart = static_cast<int>(random() % kChartCount);
        const unsigned what = random() % 1000;
        if (number[chart] > 300 && what < 3) {
            number[chart] = 1;
        } else if (number[chart] == 0 || what >= 200) {
            ++number[chart];
        }
        price[chart] += step(random) * price[chart] / 100.0f;
        if (!(price[chart] > 0.01f)) price[chart] = 0.5f;
        Bar bar{static_cast<float>(number[chart]), price[chart] * 1.01f, price[chart] * 0.99f,
                price[chart] + step(random) * 0.01f, price[chart]};
        TrendVector v = MakeVector(kCharts[chart], bar);
        SetSlot(v, kSlotValue5, price[chart] * 3.0f);
        if (what >= 900) {
            const float edges[] = {kNaN, 0.0f, -0.0f, kInf, -kInf, kSubnormal, -kSubnormal, 3.0e38f};
            const int slots[] = {kSlotOpen, kSlotHigh, kSlotLow, kSlotClose, kSlotValue5,
                                 kSlotWeightCurve, kSlotSensitivity, kSlotCloseWeight};
            SetSlot(v, slots[random() % std::size(slots)], edges[random() % std::size(edges)]);
        } else if (what >= 895) {
            SetSlot(v, kSlotBarType, 7.0f);  // no name: -101
        }
        session.push_back(v);
    }
    return session;
}

class FloatEnvironmentTest : public TrendTest {
protected:
    hostsim::FaultySimulator sim;

    void SetUp() override {
        TrendTest::SetUp();
        sim.SetRecording(false);
        if (!testing_support::kHasFloatState) GTEST_SKIP() << "no x86-64 floating-point state to set";
    }

    // Both trend entries on every vector of the session, each call made in state. Counts the
    // calls after which the caller's state did not read back as it was.
    std::vector<Answer> Replay(const std::vector<TrendVector>& session, const FloatState& state) {
        SeriesRegistry().DeleteAll();
        std::vector<Answer> answers;
        int changed = 0;
        std::string firstChange;
        auto check = [&](const testing_support::ReadBack& readBack, const char* entry, std::size_t call) {
            if (readBack.Kept() || changed++ > 0) return;
            firstChange = std::string(entry) + ", call " + std::to_string(call) + ": " + readBack.Describe();
        };
        for (std::size_t i = 0; i < session.size(); ++i) {
            TrendVector v = session[i];
            errorText[0] = '\0';
            testing_support::ReadBack readBack;
            const float result = CallInFloatState(state, &readBack, [&] { return QEN_WY("WY", &v, errorText); });
            check(readBack, "QEN_WY", i);
            answers.push_back(AnswerOf(result, v, errorText));

            for (int slot = 0; slot < kTrendInputSlots; ++slot) sim.SetElementFloat(slot, GetSlot(session[i], slot));
            errorText[0] = '\0';
            const int code = CallInFloatState(state, &readBack, [&] {
                return QEN_WY64("WY64", errorText, sim.Context());
            });
            check(readBack, "QEN_WY64", i);
            TrendVector elements{};
            for (int slot = kTrendFirstOutputSlot; slot < kTrendFirstOutputSlot + kTrendOutputSlots; ++slot) {
                SetSlot(elements, slot, sim.ElementFloat(slot).value_or(kNaN));
            }
            answers.push_back(AnswerOf(static_cast<float>(code), elements, errorText));
        }
        EXPECT_EQ(changed, 0) << "calls that changed the caller's state; the first: " << firstChange;
        return answers;
    }
};

void ExpectSameAnswers(const std::vector<Answer>& expected, const std::vector<Answer>& answers,
                       const std::string& state) {
    ASSERT_EQ(answers.size(), expected.size());
    int differing = 0;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (answers[i] == expected[i]) continue;
        if (++differing <= 3) {
            ADD_FAILURE() << "call " << i / 2 << " through " << (i % 2 ? "QEN_WY64" : "QEN_WY")
                          << " answers otherwise than in the start state";
        }
    }
    EXPECT_EQ(differing, 0) << "answers unlike the start state's in " << state;
}

TEST_F(FloatEnvironmentTest, EveryCallerStateGetsTheStartStatesBitsAndKeepsItsOwnState) {
    const unsigned seed = std::random_device{}();
    std::printf("FloatEnvironmentTest seed %u\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<TrendVector> session = MakeEdgeSession(seed, 1500);
    const std::vector<Answer> expected = Replay(session, kStartState);
    int produced = 0;
    for (std::size_t i = 0; i < expected.size(); i += 2) {
        produced += expected[i].result == Bits(GetSlot(session[i / 2], kSlotBarNumber));
    }
    EXPECT_GT(produced, 800) << "the session must reach full history";

    for (const CallerFloatState& caller : HostileCallerStates()) {
        SCOPED_TRACE(caller.name);
        ExpectSameAnswers(expected, Replay(session, caller.state), caller.name);
    }
}

// The control: the trend update called below the entries, with nothing guarding it, answers
// otherwise in the state a fast-math library leaves, so the states above do test something.
TEST_F(FloatEnvironmentTest, TheUnguardedUpdateAnswersOtherwiseInAHostileState) {
    const std::vector<TrendVector> session = MakeEdgeSession(11, 600);
    const FloatState fastMath = testing_support::FindCallerState("toward zero, FTZ, DAZ, x87 24-bit")->state;
    int differing = 0;
    std::vector<Answer> first;
    for (const FloatState& state : {kStartState, fastMath}) {
        SeriesRegistry().DeleteAll();
        for (std::size_t i = 0; i < session.size(); ++i) {
            TrendVector v = session[i];
            errorText[0] = '\0';
            testing_support::ReadBack after;
            const float result = CallInFloatState(state, &after, [&] { return RunTrendUpdate("WY", &v, errorText); });
            const Answer answer = AnswerOf(result, v, errorText);
            if (state == kStartState) {
                first.push_back(answer);
            } else {
                differing += !(answer == first[i]);
            }
        }
    }
    EXPECT_GT(differing, 100);
}

// Every way out of every entry: results, refusals, internal errors, the diagnostic boxes. Each
// way answers with its result and the texts it hands back.
TEST_F(FloatEnvironmentTest, EveryWayOutOfEveryEntryPutsTheCallersStateBack) {
    static std::string shown;
    testing_support::ScopedOperation<void (*)(const char*, const char*)> box(
        &platform::Operations::plainMessageBox,
        [](const char* text, const char* caption) { shown = std::string(text) + " | " + caption; });
    struct WayOut {
        const char* name;
        std::string (*call)(char* errorText, hostsim::FaultySimulator& sim);
    };
    static const WayOut ways[] = {
        {"QEN_WY unnamed bar type", [](char* errorText, hostsim::FaultySimulator&) {
             TrendVector v = MakeVector(TrendParams{}, Bar{1, 100});
             SetSlot(v, kSlotBarType, 7.0f);
             return std::to_string(Bits(QEN_WY("WAYS", &v, errorText))) + errorText;
         }},
        {"QEN_WY without a vector", [](char* errorText, hostsim::FaultySimulator&) {
             return std::to_string(Bits(QEN_WY("WAYS", nullptr, errorText))) + errorText;
         }},
        {"QEN_WY64 numeric text", [](char* errorText, hostsim::FaultySimulator& sim) {
             VARIANT text;
             V_VT(&text) = VT_BSTR;
             V_BSTR(&text) = SysAllocString(OLESTR("100.1"));
             sim.SetElement(kSlotHigh, text);
             VariantClear(&text);
             return std::to_string(QEN_WY64("WAYS64", errorText, sim.Context())) + errorText;
         }},
        {"QEN_WY64 without its array", [](char* errorText, hostsim::FaultySimulator& sim) {
             sim.SetVariableName("other");
             return std::to_string(QEN_WY64("WAYS64", errorText, sim.Context())) + errorText;
         }},
        {"QEN_WY64 failing host", [](char* errorText, hostsim::FaultySimulator& sim) {
             sim.FailAt(hostsim::Role::Array, 12);
             return std::to_string(QEN_WY64("WAYS64", errorText, sim.Context())) + errorText;
         }},
        {"QEN_Test1", [](char*, hostsim::FaultySimulator&) { return std::to_string(QEN_Test1("abc")) + shown; }},
        {"QEN_Test2", [](char*, hostsim::FaultySimulator&) {
             float values[4] = {kSubnormal, 0.1f, 0, 0};
             char caption[512] = "xy";
             const int result = QEN_Test2("abc", values, caption);
             return std::to_string(result) + shown + std::to_string(Bits(values[2]));
         }},
    };
    const TrendVector firstBar = MakeVector(TrendParams{}, Bar{1, 100});
    for (const WayOut& way : ways) {
        std::string expected;
        std::vector<FloatState> states = {kStartState};
        for (const CallerFloatState& caller : HostileCallerStates()) states.push_back(caller.state);
        for (const FloatState& state : states) {
            sim.ClearFailures();
            sim.SetVariableName("arrVal");
            for (int slot = 0; slot < 50; ++slot) sim.SetElementFloat(slot, GetSlot(firstBar, slot));
            SeriesRegistry().DeleteAll();
            errorText[0] = '\0';
            shown.clear();
            testing_support::ReadBack after;
            const std::string answer = CallInFloatState(state, &after, [&] { return way.call(errorText, sim); });
            EXPECT_TRUE(after.Kept()) << way.name << ": " << after.Describe();
            if (state == kStartState) expected = answer;
            EXPECT_EQ(answer, expected) << way.name << " in " << Describe(state);
        }
    }
}

}  // namespace
}  // namespace trend_test
