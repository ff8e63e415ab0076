/*
 * Streams bars or ticks into calls row by row, holding only the forming bar and the calls a reload
 * must repeat. The order is CheckCallPlan, then Add for each row, then Finish; Add divides by the
 * interval without checking it again. Add builds a state, Emit numbers it from the bar count, and
 * Forward settles its pass and hands it to send_. Unless ticksAtOnce is set, tick states go out
 * one tick late.
 */
#include "calls/calls.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "calls/parameters.h"

namespace wyx {
namespace {

// 1970-01-01 was a Thursday; weeks here start on Monday.
long long WeekOf(int yyyymmdd) {
    long long days = DaysSinceEpoch(yyyymmdd) + 3;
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
    // Cuts to whole intervals since midnight: 09:33 at 5 minutes is minute 573, cut to 570 and
    // stamped 93000.
    int start = MinuteOfDay(tick.time) / interval * interval;
    return start / 60 * 10000 + start % 60 * 100;
}

// The shown names of the bar types that pick chooses, in table order: "a, b and c".
template <typename Pick>
std::string BarTypeNames(Pick pick, const char* lastJoin) {
    std::vector<std::string_view> names;
    for (const BarTypeInfo& type : kBarTypes) {
        if (pick(type)) names.push_back(type.names.front());
    }
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? std::string(" ") + lastJoin + " " : ", ";
        text += names[i];
    }
    return text;
}

}  // namespace

bool CheckCallPlan(const CallPlan& plan, std::string& error) {
    // Type and interval matter only when ticks are grouped, so other plans pass unchecked.
    if (!plan.fromTicks) return true;
    const BarTypeInfo* type = FindBarType(plan.barType);
    if (type == nullptr || !type->fromTicks) {
        error = "bars can be built from ticks for the bar types " +
                BarTypeNames([](const BarTypeInfo& t) { return t.fromTicks; }, "and") + " only";
        return false;
    }
    if (type->hasInterval && plan.interval < 1) {
        error = "the interval must be 1 or more to build " +
                BarTypeNames([](const BarTypeInfo& t) { return t.fromTicks && t.hasInterval; },
                             "or") +
                " bars";
        return false;
    }
    return true;
}

CallSequence::CallSequence(const CallPlan& plan, Send send) : plan_(plan), send_(std::move(send)) {}

void CallSequence::SendReload() {
    reloaded_ = true;
    for (Call call : firstPass_) {
        call.pass = 2;
        send_(call);
    }
    // Later calls go straight out as pass 2 and are not recorded, so the stored ones are no longer
    // needed.
    firstPass_.clear();
    firstPass_.shrink_to_fit();
}

void CallSequence::Forward(Call call) {
    if (plan_.reloadAt < 1) {
        send_(call);
        return;
    }
    // With reloadAt 2, the calls of bar indexes 0 and 1 are sent and recorded; the first call of
    // index 2 sets off the replay, then goes out itself as pass 2.
    if (!reloaded_ && call.barIndex < plan_.reloadAt) {
        send_(call);
        firstPass_.push_back(call);
        return;
    }
    if (!reloaded_) SendReload();
    call.pass = 2;
    send_(call);
}

void CallSequence::Emit(const Bar& state, bool lastOfBar) {
    Call call;
    // bars_ already counts the bar being sent, so it must be at least 1 here.
    call.barIndex = static_cast<int>(bars_ - 1);
    call.barNumber = call.barIndex + 1;
    call.values = state;
    call.lastOfBar = lastOfBar;
    Forward(call);
}

bool CallSequence::Add(const Bar& bar, std::string& error) {
    bool newBar = true;
    long long key = 0;
    if (plan_.fromTicks) {
        key = plan_.barType == kTickBars ? 0 : PeriodOf(bar, plan_.barType, plan_.interval);
        newBar = bars_ == 0 ||
                 (plan_.barType == kTickBars ? ticksInBar_ >= plan_.interval : key != period_);
    }
    // Checked before any state changes, and only for a row that opens a bar; ticks joining the
    // current bar add no number.
    if (newBar && bars_ >= static_cast<std::uint64_t>(kLargestExactInteger)) {
        error = "more than " + std::to_string(kLargestExactInteger) +
                " bars: bar numbers travel as floats, which carry no larger whole number exactly";
        return false;
    }
    if (!plan_.fromTicks) {
        ++bars_;
        // An intrabar of 1 or less skips the loop; 3 gives shares 0 and 0.5 before the final bar.
        for (int k = 0; k + 1 < plan_.intrabar; ++k) {
            double share = static_cast<double>(k) / (plan_.intrabar - 1);
            Bar partial = bar;
            partial.high = Between(bar.open, bar.high, share);
            partial.low = Between(bar.open, bar.low, share);
            partial.close = Between(bar.open, bar.close, share);
            partial.volume = static_cast<float>(static_cast<double>(bar.volume) * share);
            Emit(partial, false);
        }
        Emit(bar, true);
        return true;
    }
    // Whether the held state was its bar's last is known only now that the next tick is here. It
    // must go out before bars_ grows, or it would carry the new bar's number.
    if (pending_) Emit(pendingState_, newBar);
    if (newBar) {
        ++bars_;
        forming_ = bar;
        if (plan_.barType == kIntradayBars) forming_.time = PeriodStartTime(bar, plan_.interval);
        if (plan_.barType >= kDailyBars) forming_.time = 0;
        period_ = key;
        ticksInBar_ = 1;
        volume_ = bar.volume;
    } else {
        forming_.high = std::max(forming_.high, bar.high);
        forming_.low = std::min(forming_.low, bar.low);
        forming_.close = bar.close;
        volume_ += bar.volume;
        forming_.volume = static_cast<float>(volume_);
        forming_.line = bar.line;
        ++ticksInBar_;
    }
    if (plan_.ticksAtOnce) {
        // Sent without waiting for the next tick, so in this mode no call is flagged as the last
        // of its bar.
        Emit(forming_, false);
        return true;
    }
    pendingState_ = forming_;
    pending_ = true;
    return true;
}

bool CallSequence::Resend(const Bar& bar, std::string& error) {
    if (bars_ == 0 || plan_.fromTicks) {
        error = bars_ == 0 ? "no bar is forming yet" : "ticks update the forming bar themselves";
        return false;
    }
    // bars_ is left alone, so the call repeats the number of the newest bar.
    Emit(bar, true);
    return true;
}

bool CallSequence::Finish(std::string& error) {
    // No further tick will release the held state. It goes first because it may itself belong to
    // the bar after reloadAt and set off the reload, which the test below then sees.
    if (pending_) Emit(pendingState_, true);
    pending_ = false;
    if (plan_.reloadAt < 1 || reloaded_) return true;
    if (bars_ < static_cast<std::uint64_t>(plan_.reloadAt)) {
        error = "--reload-at " + std::to_string(plan_.reloadAt) + " is beyond the last bar (" +
                std::to_string(bars_) + ")";
        return false;
    }
    // Reached when the chart has exactly reloadAt bars, so no later bar came to start the replay.
    SendReload();
    return true;
}

}  // namespace wyx
