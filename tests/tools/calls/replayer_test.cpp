// Replays through a stand-in entry: what reaches the entry on each call, what the summary counts,
// and the results CSV.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "calls/replayer.h"
#include "output/results_csv.h"

namespace wyx {
namespace {

// Sends made-up calls through FakeEntry and checks the records it was given, the counts and
// timings of the summary, and the CSV text of the results. CallsFor turns a list of closes into
// one call per bar, and RunReplay passes these to a Replayer and collects the outcomes. FakeEntry
// chooses its answer from the bar number and the sign of the close. It has no context argument, so
// it logs to the global gSeen, which a test must clear before its replay.
struct Seen {
    int barNumber;
    bool outputsZero;
};
std::vector<Seen> gSeen;

// Answers 0.0 for bars 1 and 2, an error for a negative close, else the bar number with
// outputs made from the inputs.
float FakeEntry(const char* symbol, TrendVector* v, char* errorText) {
    bool zero = true;
    // Later bars write outputs below, so a record reused without clearing would show up here on
    // the next call.
    for (int slot = kTrendFirstOutputSlot; slot < kTrendVectorSlots; ++slot) {
        zero = zero && GetSlot(*v, slot) == 0.0f;
    }
    int bar = static_cast<int>(GetSlot(*v, kSlotBarNumber));
    gSeen.push_back({bar, zero});
    // Tested before the bar number, so a negative close is an error on bars 1 and 2 too.
    if (GetSlot(*v, kSlotClose) < 0) {
        // snprintf writes at most 63 characters and the terminator, so a long symbol is cut short.
        std::snprintf(errorText, 64, "Missing Bar Details Sym=%s, bad", symbol);
        return -101.0f;
    }
    if (bar <= 2) return 0.0f;
    // Each value tells its slot, such as 0.75 for slot 53, so a CSV column read from the wrong
    // slot shows. Colour and level are set after the loop so that their own values last.
    for (int slot = kFirstResultSlot; slot <= kLastResultSlot; ++slot) SetSlot(*v, slot, 0.25f * static_cast<float>(slot - 50));
    SetSlot(*v, kSlotBarColour, 0x0000FF);  // red
    SetSlot(*v, kSlotLevel, 3);
    return static_cast<float>(bar);
}

std::vector<Call> CallsFor(const std::vector<float>& closes) {
    std::vector<Bar> bars;
    for (std::size_t i = 0; i < closes.size(); ++i) {
        Bar bar;
        // Adding the index to the date gives real days for up to 22 closes, the last being
        // 20190131.
        bar.date = 20190110 + static_cast<int>(i);
        bar.time = 93000;
        bar.open = bar.high = bar.low = 1.0f;
        bar.close = closes[i];
        bars.push_back(bar);
    }
    std::vector<Call> calls;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        Call call;
        call.barIndex = static_cast<int>(i);
        call.barNumber = call.barIndex + 1;
        call.values = bars[i];
        call.lastOfBar = true;
        calls.push_back(call);
    }
    return calls;
}

struct Replayed {
    std::vector<Outcome> outcomes;
    ReplaySummary summary;
};

Replayed RunReplay(const std::vector<Call>& calls, const Parameters& p, Caller& caller) {
    Replayer replayer(p, caller);
    Replayed replayed;
    for (const Call& call : calls) replayed.outcomes.push_back(replayer.Send(call));
    replayed.summary = replayer.Summary();
    // Each call is a bar of its own here, so the number of calls serves as the bar count.
    replayed.summary.bars = calls.size();
    return replayed;
}

TEST(ReplayTest, EveryCallGetsAFreshRecordAndTheSummaryCountsWhatCameBack) {
    gSeen.clear();
    std::unique_ptr<Caller> caller = MakeRecordCaller(&FakeEntry);
    Parameters p;
    p.symbol = "ABC";
    // Bars 1 and 2 answer 0 and count only as calls, 3 and 5 give results, and the negative closes
    // of 4 and 6 give errors.
    Replayed replay = RunReplay(CallsFor({1, 1, 1, -1, 1, -1}), p, *caller);
    ASSERT_EQ(gSeen.size(), 6u);
    for (std::size_t i = 0; i < gSeen.size(); ++i) {
        EXPECT_EQ(gSeen[i].barNumber, static_cast<int>(i) + 1);
        EXPECT_TRUE(gSeen[i].outputsZero) << "call " << i + 1;
    }
    const ReplaySummary& s = replay.summary;
    EXPECT_EQ(s.bars, 6u);
    EXPECT_EQ(s.calls, 6u);
    EXPECT_EQ(s.results, 2u);
    EXPECT_EQ(s.errors, 2u);
    EXPECT_EQ(s.firstError, "Missing Bar Details Sym=ABC, bad");
    EXPECT_EQ(replay.outcomes[4].error, "");  // a later success keeps no old text
    // rfind with position 0 tests for a prefix; the timings that follow differ from run to run.
    EXPECT_EQ(s.Line().rfind("6 bars, 6 calls, 2 results, 2 errors, ", 0), 0u) << s.Line();
}

TEST(ReplayTest, SummaryLineKeepsTheFirstCallApart) {
    struct Case {
        std::size_t calls;
        double seconds;
        double first;
        const char* line;
    };
    // For three calls the mean is 10008 us / 3 = 3336 us, and the others take (10008 - 10000) / 2
    // = 4 us each. No calls must not divide by zero, and a single call has no others to set apart.
    const Case cases[] = {
        {0, 0.0, 0.0, "0 bars, 0 calls, 0 results, 0 errors, 0.000 us per call"},
        {1, 0.002, 0.002, "0 bars, 1 calls, 0 results, 0 errors, 2000.000 us per call"},
        {3, 0.010008, 0.01,
         "0 bars, 3 calls, 0 results, 0 errors, 3336.000 us per call (the first 10.000 ms, "
         "the others 4.000 us each)"},
    };
    for (const Case& c : cases) {
        ReplaySummary s;
        s.calls = c.calls;
        s.secondsInCalls = c.seconds;
        s.secondsInFirstCall = c.first;
        EXPECT_EQ(s.Line(), c.line);
    }
}

TEST(ReplayTest, ResultsCsvHoldsInputsResultAndNamedSlots) {
    gSeen.clear();
    std::unique_ptr<Caller> caller = MakeRecordCaller(&FakeEntry);
    Parameters p;
    // The comma and quotes reach the error text through the symbol, which forces the CSV to quote
    // that field and double its quotes.
    p.symbol = "A,\"B\"";
    std::vector<Call> calls = CallsFor({1.5f, 1, -1, 0.1f});
    Replayed replay = RunReplay(calls, p, *caller);
    std::string csv = ResultsCsvHeader(true);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        AppendResultsCsvRow(calls[i], replay.outcomes[i], true, csv);
    }
    // Rows with a zero or error result leave the named slots empty, but the error row keeps its
    // -101.
    EXPECT_EQ(csv,
              "pass,bar_number,date,time,open,high,low,close,volume,result,error,momentum,same_bar,"
              "strength,low_momentum,close_momentum,momentum_average,normalised_momentum,level,"
              "colour,strength_unlimited,run_count,direction,level_percent\n"
              "1,1,2019-01-10,09:30:00,1,1,1,1.5,0,0,,,,,,,,,,,,,,\n"
              "1,2,2019-01-11,09:30:00,1,1,1,1,0,0,,,,,,,,,,,,,,\n"
              "1,3,2019-01-12,09:30:00,1,1,1,-1,0,-101,\"Missing Bar Details Sym=A,\"\"B\"\", bad\","
              ",,,,,,,,,,,,\n"
              "1,4,2019-01-13,09:30:00,1,1,1,0.1,0,4,,0,0.25,0.5,0.75,1,1.25,1.5,3,#FF0000,2.25,2.5,"
              "2.75,3\n");
}

TEST(FloatTextTest, EveryFloatReadsBackBitForBit) {
    // The fixed seed repeats the same bit patterns on every run, so a failure can be reproduced.
    std::mt19937 random(12345);
    for (int i = 0; i < 200000; ++i) {
        std::uint32_t bits = random();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        // The payload bits of a NaN do not survive as text.
        if (std::isnan(value)) continue;
        std::string text = FloatText(value);
        float back = std::strtof(text.c_str(), nullptr);
        std::uint32_t backBits;
        std::memcpy(&backBits, &back, sizeof back);
        // Comparing bits catches a lost sign, since 0.0f == -0.0f.
        ASSERT_EQ(backBits, bits) << text;
    }
    EXPECT_EQ(FloatText(0.1f), "0.1");
    EXPECT_EQ(FloatText(-0.0f), "-0");
}

}  // namespace
}  // namespace wyx
