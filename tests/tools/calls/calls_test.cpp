// The calls of a replay: one per bar, the intrabar steps, bars built from ticks, and reloads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calls/calls.h"
#include "calls/parameters.h"
#include "series/bar_types.h"

namespace wyx {
namespace {

// Dates are written as the number yyyymmdd and times as hhmmss, so 93412 is 9:34:12.
Bar MakeBar(int date, int time, float open, float high, float low, float close, float volume = 0) {
    Bar bar;
    bar.date = date;
    bar.time = time;
    bar.open = open;
    bar.high = high;
    bar.low = low;
    bar.close = close;
    bar.volume = volume;
    return bar;
}

// "pass:bar open/high/low/close" of every call, '*' marking each bar's last.
std::vector<std::string> Describe(const std::vector<Call>& calls) {
    std::vector<std::string> out;
    for (const Call& c : calls) {
        const Bar& b = c.values;
        char text[96];
        // %g drops trailing zeros, so 10.0f reads "10" and 12.5f reads "12.5" in the expected
        // texts.
        std::snprintf(text, sizeof text, "%d:%d %g/%g/%g/%g%s", c.pass, c.barNumber, b.open, b.high,
                      b.low, b.close, c.lastOfBar ? "*" : "");
        out.push_back(text);
    }
    return out;
}

// Every call the sequence sends for these bars (or ticks) under plan.
std::vector<Call> CallsOf(const std::vector<Bar>& bars, const CallPlan& plan) {
    std::vector<Call> calls;
    // The callback copies each call into the list, which is declared first because the sequence
    // refers to it.
    CallSequence sequence(plan, [&](const Call& call) { calls.push_back(call); });
    std::string error;
    for (const Bar& bar : bars) EXPECT_TRUE(sequence.Add(bar, error)) << error;
    // Finish has to follow the last bar: a reload beyond the end shows only here, and so does the
    // end of the last bar built from ticks.
    EXPECT_TRUE(sequence.Finish(error)) << error;
    return calls;
}

// A reloadAt of 0 means no reload.
CallPlan Intrabar(int steps, int reloadAt = 0) {
    CallPlan plan;
    plan.intrabar = steps;
    plan.reloadAt = reloadAt;
    return plan;
}

CallPlan FromTicks(int barType, int interval) {
    CallPlan plan;
    plan.fromTicks = true;
    plan.barType = barType;
    plan.interval = interval;
    return plan;
}

// The last state of every bar: the bar as it stands when complete.
std::vector<Bar> FinalBars(const std::vector<Call>& calls) {
    std::vector<Bar> finals;
    for (const Call& call : calls) {
        // With several calls for a bar only the marked one holds its complete values, so each bar
        // appears once for every pass.
        if (call.lastOfBar) finals.push_back(call.values);
    }
    return finals;
}

TEST(CallSequenceTest, IntrabarSendsTheOpenThenPartialValuesThenTheFinalBar) {
    std::vector<Bar> bars = {MakeBar(20190110, 0, 10, 14, 6, 12, 100),
                             MakeBar(20190111, 0, 12, 13, 11, 11.5f, 50)};
    std::vector<Call> calls = CallsOf(bars, Intrabar(3));
    // The second of three steps is halfway from the open to the final values: for the first bar
    // the high goes from 10 toward 14 and stands at 12, the low at 8 and the close at 11.
    EXPECT_EQ(Describe(calls), (std::vector<std::string>{
                                   "1:1 10/10/10/10", "1:1 10/12/8/11", "1:1 10/14/6/12*",
                                   "1:2 12/12/12/12", "1:2 12/12.5/11.5/11.75", "1:2 12/13/11/11.5*"}));
    // Volume grows in the same way, half of 100 at the middle step.
    EXPECT_EQ(calls[1].values.volume, 50.0f);
    EXPECT_EQ(calls[2].values.volume, 100.0f);
    EXPECT_EQ(calls[4].values.date, 20190111);
}

TEST(CallSequenceTest, TheFinalCallOfABarSendsItsValuesUnchanged) {
    // Interpolating toward a value can land one ulp off; the last call must not.
    std::vector<Bar> bars = {MakeBar(20190110, 0, 0.1f, 0.7f, 0.3f, 0.6999999f, 3)};
    std::vector<Call> calls = CallsOf(bars, Intrabar(7));
    ASSERT_EQ(calls.size(), 7u);
    const Bar& last = calls.back().values;
    // Exact comparison is meant here; a tolerance would hide the very difference this test looks
    // for.
    EXPECT_EQ(last.high, 0.7f);
    EXPECT_EQ(last.close, 0.6999999f);
    EXPECT_EQ(last.volume, 3.0f);
}

TEST(CallSequenceTest, ReloadSendsTheChartAgainFromBarOneAfterBarN) {
    std::vector<Bar> bars;
    for (int i = 0; i < 4; ++i) bars.push_back(MakeBar(20190110 + i, 0, 1, 2, 0.5f, 1.5f + i));
    // Two steps for each bar and a reload after bar 2 make 4 calls in pass one, then 8 in pass
    // two, which runs through all four bars.
    std::vector<Call> calls = CallsOf(bars, Intrabar(2, 2));
    std::vector<std::string> order;
    for (const Call& c : calls) order.push_back(std::to_string(c.pass) + ":" + std::to_string(c.barNumber));
    EXPECT_EQ(order, (std::vector<std::string>{"1:1", "1:1", "1:2", "1:2", "2:1", "2:1", "2:2", "2:2",
                                               "2:3", "2:3", "2:4", "2:4"}));
    // Index 4 is the first call of the second pass, so it carries the date of bar one again.
    EXPECT_EQ(calls[4].values.date, 20190110);
    EXPECT_EQ(CallsOf(bars, Intrabar(1)).size(), 4u);
    // A reload after the very last bar is allowed and sends all four bars twice.
    EXPECT_EQ(CallsOf(bars, Intrabar(1, 4)).size(), 8u);
    // A reload beyond the last bar is known only at the end.
    CallSequence sequence(Intrabar(1, 5), [](const Call&) {});
    std::string error;
    // Every bar is accepted, as more could still follow; only Finish can tell that a fifth never
    // came.
    for (const Bar& bar : bars) ASSERT_TRUE(sequence.Add(bar, error));
    EXPECT_FALSE(sequence.Finish(error));
    EXPECT_EQ(error, "--reload-at 5 is beyond the last bar (4)");
}

// Above 2 to the 24th, 16777216, a float no longer holds every whole number: 16777217 would round
// back to 16777216 and two bars would share a number.
TEST(CallSequenceTest, BarsPastTheLargestExactFloatAreRefusedNotMisnumbered) {
    CallSequence sequence(Intrabar(1), [](const Call&) {});
    std::string error;
    Bar bar = MakeBar(20190110, 0, 1, 1, 1, 1);
    // Runs through the whole range, so the callback throws the calls away instead of storing them,
    // and the assertion stops at the first refusal.
    for (int i = 0; i < kLargestExactInteger; ++i) ASSERT_TRUE(sequence.Add(bar, error));
    EXPECT_FALSE(sequence.Add(bar, error));
    EXPECT_NE(error.find("more than 16777216 bars"), std::string::npos) << error;
}

TEST(TickBarsTest, EveryTickUpdatesTheFormingIntradayBar) {
    std::vector<Bar> ticks = {
        MakeBar(20230306, 93000, 10, 10, 10, 10, 1), MakeBar(20230306, 93412, 11, 11, 11, 11, 2),
        MakeBar(20230306, 93459, 9, 9, 9, 9, 3),     MakeBar(20230306, 93500, 9.5f, 9.5f, 9.5f, 9.5f, 4),
        MakeBar(20230307, 93200, 8, 8, 8, 8, 5),
    };
    // With five minute bars the first three ticks fall between 9:30 and 9:35, and 9:35:00 already
    // opens the next bar. Each tick gives one call, but whether it is the bar's last shows only
    // when the next tick or Finish arrives.
    std::vector<Call> calls = CallsOf(ticks, FromTicks(kIntradayBars, 5));
    EXPECT_EQ(Describe(calls),
              (std::vector<std::string>{"1:1 10/10/10/10", "1:1 10/11/10/11", "1:1 10/11/9/9*",
                                        "1:2 9.5/9.5/9.5/9.5*", "1:3 8/8/8/8*"}));
    std::vector<Bar> finals = FinalBars(calls);
    EXPECT_EQ(finals[0].time, 93000);
    // The volumes of the three ticks add up: 1 + 2 + 3.
    EXPECT_EQ(finals[0].volume, 6.0f);
    EXPECT_EQ(finals[1].time, 93500);
    EXPECT_EQ(finals[2].date, 20230307);
    EXPECT_EQ(finals[2].time, 93000);  // stamped with the start of its five minutes
}

TEST(TickBarsTest, PeriodsOfEachBarType) {
    std::vector<Bar> ticks = {
        MakeBar(20230227, 100000, 1, 1, 1, 1), MakeBar(20230228, 100000, 2, 2, 2, 2),  // Mon, Tue
        MakeBar(20230301, 100000, 3, 3, 3, 3), MakeBar(20230305, 100000, 4, 4, 4, 4),  // Wed, Sun
        MakeBar(20230306, 100000, 5, 5, 5, 5),                                          // Mon
    };
    struct Case {
        int type;
        int interval;
        std::vector<int> firstDates;
    };
    // Pairs of ticks leave the fifth alone in an unfinished bar, which Finish still completes. The
    // week runs from Monday to Sunday, so 5 March belongs to the bar of 27 February and the 6th
    // opens a new one, while the month changes between the second and third tick.
    const Case cases[] = {
        {kTickBars, 2, {20230227, 20230301, 20230306}},
        {kDailyBars, 1, {20230227, 20230228, 20230301, 20230305, 20230306}},
        {kWeeklyBars, 1, {20230227, 20230306}},
        {kMonthlyBars, 1, {20230227, 20230301}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<int> dates;
        for (const Bar& bar : FinalBars(CallsOf(ticks, FromTicks(c.type, c.interval)))) {
            dates.push_back(bar.date);
        }
        EXPECT_EQ(dates, c.firstDates);
    }
}

// Bars are built from ticks for the table's fromTicks types only, and for those whose interval
// counts only with an interval of 1 or more; a refusal names the types that can be built.
TEST(TickBarsTest, BuildsTheBarTypesTheTableMarksFromTicks) {
    // Goes through the table itself, so a bar type added there is checked as well.
    for (const BarTypeInfo& type : kBarTypes) {
        SCOPED_TRACE(type.name);
        std::string error;
        EXPECT_EQ(CheckCallPlan(FromTicks(type.code, 1), error), type.fromTicks) << error;
        if (!type.fromTicks) {
            // A refusal must name each type that can be built, by the first of its names.
            for (const BarTypeInfo& built : kBarTypes) {
                if (built.fromTicks) {
                    EXPECT_NE(error.find(built.names.front()), std::string::npos);
                }
            }
            continue;
        }
        error.clear();
        // An interval of 0 is refused only for types that use one; the others ignore it.
        EXPECT_EQ(CheckCallPlan(FromTicks(type.code, 0), error), !type.hasInterval) << error;
    }
    std::string error;
    EXPECT_FALSE(CheckCallPlan(FromTicks(7, 3), error));  // a code without a name
    // The sentence is compared whole, so marking a further type as built from ticks changes this
    // text too.
    EXPECT_EQ(error, "bars can be built from ticks for the bar types tick, intraday, daily, weekly "
                     "and monthly only");
    EXPECT_FALSE(CheckCallPlan(FromTicks(kIntradayBars, 0), error));
    EXPECT_EQ(error, "the interval must be 1 or more to build tick or intraday bars");
}

}  // namespace
}  // namespace wyx
