#include <algorithm>
#include <cmath>

#include "chart.h"

namespace wyx {
namespace {

constexpr double kMarginLeft = 80;
constexpr double kMarginRight = 24;
constexpr double kMarginTop = 48;
constexpr double kMarginBottom = 44;
constexpr double kPaneGap = 22;
constexpr double kPriceShare = 0.68;  // of the height both panes share
constexpr double kLevelRange = 11;    // the lower pane shows -11 to 11

}  // namespace

double ChartLayout::PriceY(double price) const {
    double share = (price - priceMin) / (priceMax - priceMin);
    return priceBottom - share * (priceBottom - priceTop);
}

double ChartLayout::LevelY(double level) const {
    double share = (level + kLevelRange) / (2 * kLevelRange);
    return lowerBottom - share * (lowerBottom - lowerTop);
}

ChartLayout LayoutChart(const ChartPicture& picture) {
    ChartLayout layout;
    layout.left = kMarginLeft;
    layout.right = std::max(layout.left + 1, picture.width - kMarginRight);
    double top = kMarginTop;
    double bottom = std::max(top + 2 * kPaneGap, picture.height - kMarginBottom);
    double panes = bottom - top - kPaneGap;
    layout.priceTop = top;
    layout.priceBottom = top + panes * kPriceShare;
    layout.lowerTop = layout.priceBottom + kPaneGap;
    layout.lowerBottom = bottom;

    double low = 0;
    double high = 0;
    bool any = false;
    for (const ChartBar& bar : picture.bars) {
        if (!std::isfinite(bar.low) || !std::isfinite(bar.high)) continue;
        low = any ? std::min(low, static_cast<double>(bar.low)) : bar.low;
        high = any ? std::max(high, static_cast<double>(bar.high)) : bar.high;
        any = true;
    }
    if (!any) {
        low = 0;
        high = 1;
    }
    double pad = (high - low) * 0.04;
    if (pad <= 0) pad = std::max(std::fabs(high) * 0.01, 0.5);
    layout.priceMin = low - pad;
    layout.priceMax = high + pad;

    std::size_t count = std::max<std::size_t>(picture.bars.size(), 1);
    layout.slot = (layout.right - layout.left) / static_cast<double>(count);
    layout.bodyWidth = std::max(1.0, std::floor(layout.slot * 0.7));
    return layout;
}

std::vector<ChartBar> ChartBarsOf(const std::vector<ReplayRow>& rows, std::int32_t neutralColour) {
    int lastPass = rows.empty() ? 1 : rows.back().call.pass;
    std::vector<ChartBar> bars;
    for (const ReplayRow& row : rows) {
        if (row.call.pass != lastPass || !row.call.lastOfBar) continue;
        const Bar& values = row.call.values;
        ChartBar bar;
        bar.date = values.date;
        bar.time = values.time;
        bar.open = values.open;
        bar.high = values.high;
        bar.low = values.low;
        bar.close = values.close;
        bar.produced = row.outcome.Produced();
        bar.colour = neutralColour;
        if (bar.produced) {
            const auto& out = row.outcome.outputs;
            bar.colour = ToColourValue(out[kSlotBarColour - kTrendFirstOutputSlot]);
            bar.level = out[kSlotLevel - kTrendFirstOutputSlot];
            bar.strength = out[kSlotStrength - kTrendFirstOutputSlot];
        }
        bars.push_back(bar);
    }
    return bars;
}

std::vector<ChartBar> SelectChartRange(const std::vector<ChartBar>& bars, int from, int to,
                                       std::size_t last) {
    if (from == 0 && to == 0) {
        std::size_t keep = last == 0 ? bars.size() : std::min(last, bars.size());
        return std::vector<ChartBar>(bars.end() - static_cast<std::ptrdiff_t>(keep), bars.end());
    }
    std::vector<ChartBar> selected;
    for (const ChartBar& bar : bars) {
        if (from != 0 && bar.date < from) continue;
        if (to != 0 && bar.date > to) continue;
        selected.push_back(bar);
    }
    return selected;
}

}  // namespace wyx
