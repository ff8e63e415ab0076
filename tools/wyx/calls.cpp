/*
 * Expands bars or ticks into the ordered calls a filling chart would make. One of three builders
 * first turns the input into a list of states per bar, then SequenceCalls flattens those lists
 * into numbered calls. The final state sits last in its bar's list, which is how SequenceCalls
 * recognises it. Building from ticks relies on time order, because a tick is compared only with
 * the newest bar.
 */
#include "calls.h"

#include <algorithm>

namespace wyx {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
long DaysFromCivil(int yyyymmdd) {
    long y = yyyymmdd / 10000;
    long m = yyyymmdd / 100 % 100;
    long d = yyyymmdd % 100;
    // Years are counted from March, so the leap day ends a year and needs no case of its own;
    // 1970-01-01 belongs to year 1969 here.
    y -= m <= 2 ? 1 : 0;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    // Day within the March-based year, 0 for 1 March; 1 January gives (153 * 10 + 2) / 5 = 306.
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// 1970-01-01 was a Thursday; weeks here start on Monday.
long WeekOf(int yyyymmdd) {
    long days = DaysFromCivil(yyyymmdd) + 3;
    // Division truncates toward zero, so negative values are shifted to round down: Sunday
    // 1969-12-28 gives -1 and lands in week -1, not week 0.
    return days >= 0 ? days / 7 : (days - 6) / 7;
}

float Between(float from, float to, double share) {
    return static_cast<float>(static_cast<double>(from) +
                              (static_cast<double>(to) - static_cast<double>(from)) * share);
}

// Minutes since midnight of a time HHMMSS.
int MinuteOfDay(int time) { return time / 10000 * 60 + time / 100 % 100; }

// The period a tick falls into; equal keys form one bar.
long long PeriodOf(const Bar& tick, int barType, int interval) {
    switch (barType) {
        case kIntradayBars:
            // The factor 10000 leaves room for the slot within the day, at most 1439 for a valid
            // time, so a bar does not cross midnight.
            return static_cast<long long>(tick.date) * 10000 + MinuteOfDay(tick.time) / interval;
        case kDailyBars:
            return tick.date;
        case kWeeklyBars:
            return WeekOf(tick.date);
        default:
            return tick.date / 100;
    }
}

int PeriodStartTime(const Bar& tick, int interval) {
    int start = MinuteOfDay(tick.time) / interval * interval;
    return start / 60 * 10000 + start % 60 * 100;
}

}  // namespace

FormingBars FinalStates(const std::vector<Bar>& bars) {
    FormingBars states;
    states.reserve(bars.size());
    for (const Bar& bar : bars) states.push_back({bar});
    return states;
}

FormingBars IntrabarStates(const std::vector<Bar>& bars, int steps) {
    if (steps <= 1) return FinalStates(bars);
    FormingBars states;
    states.reserve(bars.size());
    for (const Bar& bar : bars) {
        std::vector<Bar> forming;
        forming.reserve(static_cast<std::size_t>(steps));
        for (int k = 0; k + 1 < steps; ++k) {
            // There are at least two steps here, so the divisor is not zero. With 4 steps the
            // shares are 0, 1/3 and 2/3: an open of 10 and a high of 16 give highs 10, 12 and 14,
            // then 16 from the full bar.
            double share = static_cast<double>(k) / (steps - 1);
            Bar partial = bar;
            partial.high = Between(bar.open, bar.high, share);
            partial.low = Between(bar.open, bar.low, share);
            partial.close = Between(bar.open, bar.close, share);
            partial.volume = static_cast<float>(static_cast<double>(bar.volume) * share);
            forming.push_back(partial);
        }
        forming.push_back(bar);
        states.push_back(std::move(forming));
    }
    return states;
}

bool TickStates(const std::vector<Bar>& ticks, int barType, int interval, FormingBars& out,
                std::string& error) {
    out.clear();
    if (barType < kTickBars || barType > kMonthlyBars) {
        error = "bars can be built from ticks for the bar types tick, intraday, daily, weekly and "
                "monthly only";
        return false;
    }
    if ((barType == kTickBars || barType == kIntradayBars) && interval < 1) {
        error = "the interval must be 1 or more to build tick or intraday bars";
        return false;
    }
    long long period = 0;
    int ticksInBar = 0;
    double volume = 0.0;
    for (const Bar& tick : ticks) {
        const long long key = barType == kTickBars ? 0 : PeriodOf(tick, barType, interval);
        const bool newBar =
            out.empty() || (barType == kTickBars ? ticksInBar >= interval : key != period);
        if (newBar) {
            Bar bar = tick;
            if (barType == kIntradayBars) bar.time = PeriodStartTime(tick, interval);
            if (barType >= kDailyBars) bar.time = 0;
            period = key;
            ticksInBar = 1;
            // The running sum stays in double and is rounded only for the stored state, so float
            // rounding does not pile up over a long bar.
            volume = tick.volume;
            bar.volume = static_cast<float>(volume);
            out.push_back({bar});
            continue;
        }
        // Works on a copy, so the earlier states stay as they were; open, date and time remain as
        // the first tick set them.
        Bar bar = out.back().back();
        bar.high = std::max(bar.high, tick.high);
        bar.low = std::min(bar.low, tick.low);
        bar.close = tick.close;
        volume += tick.volume;
        bar.volume = static_cast<float>(volume);
        bar.line = tick.line;
        ++ticksInBar;
        out.back().push_back(bar);
    }
    return true;
}

std::vector<Call> SequenceCalls(const FormingBars& bars, int reloadAt) {
    std::vector<Call> calls;
    auto send = [&](int pass, std::size_t count) {
        for (std::size_t i = 0; i < count && i < bars.size(); ++i) {
            const std::vector<Bar>& states = bars[i];
            for (std::size_t k = 0; k < states.size(); ++k) {
                Call call;
                call.pass = pass;
                call.barIndex = static_cast<int>(i);
                call.barNumber = static_cast<int>(i) + 1;
                call.values = states[k];
                call.lastOfBar = k + 1 == states.size();
                calls.push_back(call);
            }
        }
    };
    // With 3 bars and reloadAt 2, bars 1 and 2 go out as pass 1, then bars 1 to 3 as pass 2. A
    // reloadAt past the last bar sends the chart twice.
    if (reloadAt >= 1) send(1, static_cast<std::size_t>(reloadAt));
    send(reloadAt >= 1 ? 2 : 1, bars.size());
    return calls;
}

}  // namespace wyx
