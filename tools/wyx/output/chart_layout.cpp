/*
 * Turns a chart's bars and look into pixel positions and colours, and gathers the bars to draw.
 * LayoutChart sets the edges of the panes, the price range and the width of a bar; PriceY, VolumeY
 * and LevelY read those to place a value, so they need a layout it has filled. y grows downwards:
 * each maps a share of 0 to its pane's bottom and 1 to its top. MergedPerColumn thins a long list,
 * and ChartRange::Add collects bars call by call.
 */
#include <algorithm>
#include <cmath>

#include "output/chart.h"

namespace wyx {
namespace {

constexpr double kMarginLeft = 30;   // the vertical axis titles
constexpr double kMarginRight = 84;  // price labels and the last price's tag, as terminals have
constexpr double kMarginTop = 54;  // the title, and the colour key under it
constexpr double kMarginBottom = 50;  // time labels, the range's first and last dates
constexpr double kPaneGap = 22;
constexpr double kLevelRange = 11;    // the lower pane shows -11 to 11
constexpr double kAutoLogRatio = 10;  // highest high over lowest low beyond which prices go log
constexpr double kVolumeHeadroom = 1.1;

// Shares of the height the panes split between them.
struct PaneShares {
    double price, volume;
};
constexpr PaneShares kWithVolume{0.56, 0.14};
constexpr PaneShares kWithoutVolume{0.68, 0.0};

bool AnyVolume(const std::vector<ChartBar>& bars) {
    return std::any_of(bars.begin(), bars.end(),
                       [](const ChartBar& bar) { return std::isfinite(bar.volume) && bar.volume > 0; });
}

// The lowest and highest of every finite price of the bars; false when there is none.
bool PriceRange(const std::vector<ChartBar>& bars, double& low, double& high) {
    // The first finite price replaces what low and high held; without one the caller's values
    // stay, and SetPriceRange relies on that for its 0 to 1.
    bool any = false;
    for (const ChartBar& bar : bars) {
        for (float price : {bar.open, bar.high, bar.low, bar.close}) {
            if (!std::isfinite(price)) continue;
            low = any ? std::min(low, static_cast<double>(price)) : price;
            high = any ? std::max(high, static_cast<double>(price)) : price;
            any = true;
        }
    }
    return any;
}

// Logarithms need prices above zero, so a low of 0 or less is drawn linear even when Logarithmic
// is asked for. Automatic goes by the ratio: 5 to 60 is 12 and goes log, 10 to 100 is exactly 10
// and stays linear.
bool UseLogScale(PriceScale scale, double low, double high) {
    if (low <= 0 || scale == PriceScale::Linear) return false;
    return scale == PriceScale::Logarithmic || high / low > kAutoLogRatio;
}

void SetPriceRange(const ChartPicture& picture, ChartLayout& layout) {
    double low = 0;
    double high = 1;
    PriceRange(picture.bars, low, high);
    layout.logScale = UseLogScale(picture.look.scale, low, high);
    if (layout.logScale) {
        double pad = (std::log(high) - std::log(low)) * 0.04;
        // Equal prices would leave priceMin equal to priceMax, and PriceY would divide by zero.
        if (pad <= 0) pad = 0.01;
        layout.priceMin = std::exp(std::log(low) - pad);
        layout.priceMax = std::exp(std::log(high) + pad);
        return;
    }
    double pad = (high - low) * 0.04;
    // A flat price of 200 gets 2 on each side, one of 20 the minimum of 0.5.
    if (pad <= 0) pad = std::max(std::fabs(high) * 0.01, 0.5);
    layout.priceMin = low - pad;
    layout.priceMax = high + pad;
}

}  // namespace

double ChartLayout::BodyLeft(std::size_t bar) const { return std::round(X(bar) - bodyWidth / 2); }

double ChartLayout::PriceY(double price) const {
    double share = 0;
    if (logScale) {
        // A price of zero or below has no logarithm; it lands on the pane's bottom instead.
        double clamped = std::max(price, priceMin);
        share = std::log(clamped / priceMin) / std::log(priceMax / priceMin);
    } else {
        share = (price - priceMin) / (priceMax - priceMin);
    }
    return priceBottom - share * (priceBottom - priceTop);
}

double ChartLayout::VolumeY(double volume) const {
    double share = volumeMax > 0 ? volume / volumeMax : 0;
    return volumeBottom - share * (volumeBottom - volumeTop);
}

double ChartLayout::LevelY(double level) const {
    double share = (level + kLevelRange) / (2 * kLevelRange);
    return lowerBottom - share * (lowerBottom - lowerTop);
}

ChartLayout LayoutChart(const ChartPicture& picture) {
    ChartLayout layout;
    layout.left = kMarginLeft;
    layout.right = std::max(layout.left + 1, picture.look.width - kMarginRight);
    bool volume = picture.look.volume && AnyVolume(picture.bars);
    PaneShares shares = volume ? kWithVolume : kWithoutVolume;
    double gaps = volume ? 2 * kPaneGap : kPaneGap;
    double top = kMarginTop;
    // However small the height asked for, panes stays at least as large as gaps, so no pane turns
    // flat or upside down.
    double bottom = std::max(top + 2 * gaps, picture.look.height - kMarginBottom);
    // At height 600 with volume, bottom is 550, gaps 44 and panes 452: prices get 253.12, volume
    // 63.28 and the lower pane the remaining 135.6.
    double panes = bottom - top - gaps;
    layout.priceTop = top;
    layout.priceBottom = top + panes * shares.price;
    layout.lowerTop = layout.priceBottom + kPaneGap;
    if (volume) {
        layout.volumeTop = layout.priceBottom + kPaneGap;
        layout.volumeBottom = layout.volumeTop + panes * shares.volume;
        layout.lowerTop = layout.volumeBottom + kPaneGap;
        for (const ChartBar& bar : picture.bars) {
            if (std::isfinite(bar.volume)) layout.volumeMax = std::max<double>(layout.volumeMax, bar.volume);
        }
        layout.volumeMax *= kVolumeHeadroom;
    }
    layout.lowerBottom = bottom;
    SetPriceRange(picture, layout);

    // An empty list counts as one bar, so that the slot is not a division by zero.
    std::size_t count = std::max<std::size_t>(picture.bars.size(), 1);
    layout.slot = (layout.right - layout.left) / static_cast<double>(count);
    // A gap of at least a pixel between bodies; a slot of kReadableSlot gets kReadableBody.
    double body = std::max(1.0, std::floor(layout.slot * 0.75));
    // An odd width puts the wick in the middle column of the body.
    if (body >= 4 && std::fmod(body, 2) == 0) body -= 1;
    // A slot of 8 gives 6, which is even and becomes 5; a slot of 1 gives 0, raised to 1.
    layout.bodyWidth = body;
    return layout;
}

std::size_t BarsThatFit(const ChartLook& look) {
    double plot = std::max(1.0, look.width - kMarginLeft - kMarginRight);
    return std::max<std::size_t>(1, static_cast<std::size_t>(plot / kReadableSlot));
}

// Levels -1 to 1 keep the plain neutral colour; beyond them each 8-bit channel moves from neutral
// towards the target by a tenth a level, up to 10. A channel going from 128 to 0 is 64 at level 5.
std::int32_t KeyColour(const ChartLook& look, int level) {
    std::int32_t target = level > 1 ? look.upColour : level < -1 ? look.downColour : look.neutralColour;
    double share = std::min(1.0, std::abs(level) / 10.0);
    std::int32_t colour = 0;
    for (int shift : {0, 8, 16}) {
        int from = look.neutralColour >> shift & 0xFF;
        int to = target >> shift & 0xFF;
        colour |= static_cast<std::int32_t>(std::lround(from + (to - from) * share)) << shift;
    }
    return colour;
}

std::vector<ChartBar> MergedPerColumn(const std::vector<ChartBar>& bars, const ChartLook& look) {
    auto columns = static_cast<std::size_t>(std::max(1.0, look.width - kMarginLeft - kMarginRight));
    if (bars.size() <= columns) return bars;
    std::vector<ChartBar> merged;
    merged.reserve(columns);
    // Runs of neighbouring bars differ in length by one at most: 1000 bars in 400 columns give the
    // first column bars 0 and 1, the second bars 2 to 4. There are more bars than columns here, so
    // no run is empty.
    for (std::size_t column = 0; column < columns; ++column) {
        std::size_t first = column * bars.size() / columns;
        std::size_t end = (column + 1) * bars.size() / columns;
        // Date, time, close, colour, level and strength are those of the run's last bar.
        ChartBar bar = bars[end - 1];
        bar.open = bars[first].open;
        bar.volume = 0;
        for (std::size_t i = first; i < end; ++i) {
            bar.high = std::max(bar.high, bars[i].high);
            bar.low = std::min(bar.low, bars[i].low);
            if (std::isfinite(bars[i].volume)) bar.volume += bars[i].volume;
        }
        merged.push_back(bar);
    }
    return merged;
}

std::string MarkupEscaped(std::string_view text) {
    std::string out;
    for (char ch : text) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            // The cast matters where char is signed: the bytes of UTF-8 text above 0x7F would be
            // negative and dropped. Line breaks are dropped too.
            default:
                // Control characters have no place in XML 1.0 text.
                if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t') out += ch;
        }
    }
    return out;
}

void ChartRange::Add(const Call& call, const Outcome& outcome) {
    if (call.pass != pass_) {
        // A later pass draws the chart anew.
        pass_ = call.pass;
        bars_.clear();
        anyBars_ = false;
    }
    if (!call.lastOfBar) return;
    // Set before the date test, so it tells a pass whose bars all lie outside the dates from one
    // without bars.
    anyBars_ = true;
    const Bar& values = call.values;
    // A 0 in from_ or to_ leaves that end open; both dates are themselves included.
    bool byDate = from_ != 0 || to_ != 0;
    if (byDate && ((from_ != 0 && values.date < from_) || (to_ != 0 && values.date > to_))) return;
    ChartBar bar;
    bar.date = values.date;
    bar.time = values.time;
    bar.open = values.open;
    bar.high = values.high;
    bar.low = values.low;
    bar.close = values.close;
    bar.volume = values.volume;
    bar.produced = outcome.Produced();
    bar.colour = neutralColour_;
    if (bar.produced) {
        bar.colour = ToColourValue(outcome.Output(kSlotBarColour));
        bar.level = outcome.Output(kSlotLevel);
        bar.strength = outcome.Output(kSlotStrength);
    }
    bars_.push_back(bar);
    // last_ counts only when no dates are given, and 0 means no limit. One bar comes in and one
    // goes, so the latest last_ bars remain.
    if (!byDate && last_ != 0 && bars_.size() > last_) bars_.pop_front();
}

}  // namespace wyx
