// The bar type that the spacing of a series' rows implies, for callers that read bars without
// being told their type (the replay tool, the R package): intraday bars of the typical minutes
// between rows of one day, else daily, weekly or monthly bars by the typical days between rows.
#pragma once

#include <vector>

struct SpacedBarType {
    int barType;   // a k<Name>Bars code
    int interval;  // minutes for intraday bars, else 1
};

// minutes: the minutes (at least 1) between consecutive rows of one day; days: the days between
// consecutive rows of different days. Ties go to the smaller gap; no rows give daily bars.
SpacedBarType BarTypeOfSpacing(const std::vector<long long>& minutes,
                               const std::vector<long long>& days);
