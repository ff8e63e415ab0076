// The calls a platform makes while a chart fills: one per bar, or several per bar while it forms
// (intrabar steps or ticks), and the whole chart again after a reload.
#pragma once

#include <string>
#include <vector>

#include "bar_file.h"

namespace wyx {

// The bar type codes whose bars the tool can build from ticks.
enum BarTypeCode {
    kTickBars = 0,
    kIntradayBars = 1,
    kDailyBars = 2,
    kWeeklyBars = 3,
    kMonthlyBars = 4,
};

// The successive states of every bar while it forms; the last state of each is the final bar.
using FormingBars = std::vector<std::vector<Bar>>;

// Each bar alone, as one final state.
FormingBars FinalStates(const std::vector<Bar>& bars);

// Each bar in steps states: its open first (all four prices at the open), then highs, lows and
// closes moving from the open toward their final values, then the final bar itself.
FormingBars IntrabarStates(const std::vector<Bar>& bars, int steps);

// Bars built from ticks (or small bars) at the chart's bar type and interval, with one state per
// tick: the bar as it stands after that tick. Tick bars hold interval ticks each, intraday bars
// interval minutes counted from midnight (stamped with their start), daily, weekly (Monday to
// Sunday) and monthly bars the ticks of their period (stamped with the first tick's date).
// Returns false with a reason in error for other bar types or intervals below 1.
bool TickStates(const std::vector<Bar>& ticks, int barType, int interval, FormingBars& out,
                std::string& error);

// One call of the entry.
struct Call {
    int pass = 1;          // 2 for the calls after a reload
    int barIndex = 0;      // 0-based bar of the chart
    int barNumber = 1;     // the running number sent, barIndex + 1
    Bar values;            // the bar as sent
    bool lastOfBar = false;  // the final state of the bar within its pass
};

// Every call in order: each bar's states with its running number, and, when reloadAt is 1 or
// more, the chart sent again from bar 1 once bar reloadAt has been sent.
std::vector<Call> SequenceCalls(const FormingBars& bars, int reloadAt);

}  // namespace wyx
