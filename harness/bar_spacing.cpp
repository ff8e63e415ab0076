/*
 * Guesses a bar type from row gaps, taking the most common minute gap or else the most common day
 * gap.
 */
#include "harness/bar_spacing.h"

#include <algorithm>
#include <map>

#include "series/bar_types.h"

namespace {

// The most common of the values, the smallest on a tie; 0 when there are none.
long long MostCommon(const std::vector<long long>& values) {
    // The map iterates in ascending order, so the strict comparison below keeps the smallest value
    // on a tie.
    std::map<long long, int> counts;
    for (long long value : values) ++counts[value];
    long long best = 0;
    int bestCount = 0;
    for (auto [value, count] : counts) {
        if (count > bestCount) {
            best = value;
            bestCount = count;
        }
    }
    return best;
}

}  // namespace

SpacedBarType BarTypeOfSpacing(const std::vector<long long>& minutes,
                               const std::vector<long long>& days) {
    // With 3 minute gaps, 6 day gaps still mean intraday bars; 7 do not.
    if (!minutes.empty() && minutes.size() * 2 >= days.size()) {
        return {kIntradayBars, static_cast<int>(std::min(MostCommon(minutes), 1440LL))};
    }
    const long long gap = MostCommon(days);
    return {gap >= 20 ? kMonthlyBars : gap >= 5 ? kWeeklyBars : kDailyBars, 1};
}
