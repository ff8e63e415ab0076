// The calls a platform makes while a chart fills: one per bar, or several per bar while it forms
// (intrabar steps or ticks), and the whole chart again after a reload. Bars go in one at a time
// and calls come out as soon as they are known, so that a replay holds no more than a bar.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "input/bar_file.h"
#include "series/bar_types.h"
#include "trend/indicator_parameters.h"

namespace wyx {

// One call of the entry.
struct Call {
    int pass = 1;          // 2 for the calls after a reload
    int barIndex = 0;      // 0-based bar of the chart
    int barNumber = 1;     // the running number sent, barIndex + 1
    Bar values;            // the bar as sent
    bool lastOfBar = false;  // the final state of the bar within its pass
};

// How bars become calls.
struct CallPlan {
    // Each bar in intrabar states: its open first (all four prices at the open), then highs,
    // lows and closes moving from the open toward their final values, then the final bar.
    int intrabar = 1;
    // Bars built from ticks (or small bars) at barType and interval, one call per tick with the
    // bar as it stands after that tick. Tick bars hold interval ticks each, intraday bars
    // interval minutes counted from midnight (stamped with their start), daily, weekly (Monday
    // to Sunday) and monthly bars the ticks of their period (stamped with the first tick's date).
    bool fromTicks = false;
    int barType = static_cast<int>(ParameterAt(kSlotBarType).sentByDefault);
    int interval = static_cast<int>(ParameterAt(kSlotInterval).sentByDefault);
    // Each tick's bar sent as soon as the tick is in, not held until the next tick tells whether
    // it was the bar's last (a live feed cannot wait for it); the calls' lastOfBar stays false.
    bool ticksAtOnce = false;
    // When 1 or more: the chart sent again from bar 1 once bar reloadAt has been sent.
    int reloadAt = 0;
};

// False with a reason in error when the plan cannot build its bars (ticks into bar types that the
// bar type table does not mark fromTicks, or intervals below 1 for such bar types whose interval
// counts).
bool CheckCallPlan(const CallPlan& plan, std::string& error);

class CallSequence {
public:
    using Send = std::function<void(const Call&)>;

    CallSequence(const CallPlan& plan, Send send);

    // Takes the next bar (or tick) and sends the calls it completes. False with error when the
    // bars outnumber the bar numbers a float carries exactly.
    bool Add(const Bar& bar, std::string& error);
    // Sends the forming bar again with the values of bar, under its bar number, as a live feed
    // re-sends the bar it is forming. Bars only, not ticks; false with error before any bar.
    bool Resend(const Bar& bar, std::string& error);
    // Sends what is left after the last bar. False with error when reloadAt is beyond the last bar.
    bool Finish(std::string& error);

    std::uint64_t Bars() const { return bars_; }

private:
    void Emit(const Bar& state, bool lastOfBar);
    void Forward(Call call);
    void SendReload();

    CallPlan plan_;
    Send send_;
    std::uint64_t bars_ = 0;
    // The tick state waiting to learn whether the next tick starts a new bar.
    bool pending_ = false;
    Bar pendingState_;
    long long period_ = 0;
    int ticksInBar_ = 0;
    double volume_ = 0.0;
    Bar forming_;
    // The calls of the first pass, kept to be sent again at the reload.
    std::vector<Call> firstPass_;
    bool reloaded_ = false;
};

}  // namespace wyx
