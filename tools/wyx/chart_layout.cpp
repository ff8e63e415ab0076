/*
 * Computes the geometry the drawing code uses and collects the bars to be drawn. LayoutChart
 * splits the canvas into two panes and fits the price scale to the bars; PriceY and LevelY then
 * map values to pixel rows with the layout it filled. ChartRange::Add runs earlier, during the
 * replay, and keeps the final state of each bar wanted.
 */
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
    // Needs priceMax above priceMin, which the padding in LayoutChart ensures.
    double share = (price - priceMin) / (priceMax - priceMin);
    return priceBottom - share * (priceBottom - priceTop);
}

double ChartLayout::LevelY(double level) const {
    // Level 0 gives share 0.5, the middle of the pane; level 10 gives 21 / 22, just below its top.
    double share = (level + kLevelRange) / (2 * kLevelRange);
    return lowerBottom - share * (lowerBottom - lowerTop);
}

ChartLayout LayoutChart(const ChartPicture& picture) {
    ChartLayout layout;
    layout.left = kMarginLeft;
    layout.right = std::max(layout.left + 1, picture.width - kMarginRight);
    double top = kMarginTop;
    // On a very small canvas the panes still share at least one gap's height, 22 pixels. At height
    // 800 they share 756 - 48 - 22 = 686.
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
        // One infinite or NaN price would spoil the scale for the whole chart.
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
    // Without any price range the scale would divide by zero: bars all at 100 get a pad of 1 and a
    // scale from 99 to 101.
    if (pad <= 0) pad = std::max(std::fabs(high) * 0.01, 0.5);
    layout.priceMin = low - pad;
    layout.priceMax = high + pad;

    std::size_t count = std::max<std::size_t>(picture.bars.size(), 1);
    layout.slot = (layout.right - layout.left) / static_cast<double>(count);
    // For 100 bars at the default width the slot is 12.96 and the body 9 pixels.
    layout.bodyWidth = std::max(1.0, std::floor(layout.slot * 0.7));
    return layout;
}

void ChartRange::Add(const Call& call, const Outcome& outcome) {
    // Comes before the lastOfBar test, so that even an intrabar call of a new pass clears the old
    // bars.
    if (call.pass != pass_) {
        // A later pass draws the chart anew.
        pass_ = call.pass;
        bars_.clear();
        anyBars_ = false;
    }
    if (!call.lastOfBar) return;
    // Set before the date test, which lets a caller tell an empty range from a replay without
    // bars.
    anyBars_ = true;
    const Bar& values = call.values;
    bool byDate = from_ != 0 || to_ != 0;
    if (byDate && ((from_ != 0 && values.date < from_) || (to_ != 0 && values.date > to_))) return;
    ChartBar bar;
    bar.date = values.date;
    bar.time = values.time;
    bar.open = values.open;
    bar.high = values.high;
    bar.low = values.low;
    bar.close = values.close;
    bar.produced = outcome.Produced();
    bar.colour = neutralColour_;
    if (bar.produced) {
        const auto& out = outcome.outputs;
        // Outputs are indexed from the first output slot, not from the start of the record.
        bar.colour = ToColourValue(out[kSlotBarColour - kTrendFirstOutputSlot]);
        bar.level = out[kSlotLevel - kTrendFirstOutputSlot];
        bar.strength = out[kSlotStrength - kTrendFirstOutputSlot];
    }
    bars_.push_back(bar);
    if (!byDate && last_ != 0 && bars_.size() > last_) bars_.pop_front();
}

}  // namespace wyx
