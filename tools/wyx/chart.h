// The chart of a replay: candles painted with the bar colour, and below them the level as a
// histogram with the strength as a line, over a date axis, under a title.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "replay.h"

namespace wyx {

struct ChartBar {
    int date = 0;
    int time = 0;
    float open = 0.0f;
    float high = 0.0f;
    float low = 0.0f;
    float close = 0.0f;
    bool produced = false;     // the bar has a result; else it is drawn in the neutral colour
    std::int32_t colour = 0;   // red in bits 0 to 7, green 8 to 15, blue 16 to 23
    float level = 0.0f;        // -10 to 10
    float strength = 0.0f;     // -10 to 10
};

struct ChartPicture {
    std::string title;
    std::vector<ChartBar> bars;
    bool withTime = false;  // bars carry times of day (intraday charts)
    int width = 1400;
    int height = 800;
};

// Where things go on the canvas, in pixels from its top left corner.
struct ChartLayout {
    double left = 0, right = 0;                 // plot area, both panes
    double priceTop = 0, priceBottom = 0;       // candle pane
    double lowerTop = 0, lowerBottom = 0;       // level and strength pane
    double priceMin = 0, priceMax = 0;          // prices at priceBottom and priceTop
    double slot = 0;                            // horizontal room of one bar
    double bodyWidth = 0;                       // width of a candle body

    double X(std::size_t bar) const { return left + slot * (static_cast<double>(bar) + 0.5); }
    double PriceY(double price) const;
    // Levels and strengths run from -10 at the bottom to 10 at the top of the lower pane.
    double LevelY(double level) const;
};

ChartLayout LayoutChart(const ChartPicture& picture);

// The bars a chart shows, collected call by call as a replay runs: each bar's final call of the
// replay's last pass, from the date from to the date to (YYYYMMDD, both included; 0 for open
// ends), or, when both are 0, the last `last` bars (all when last is 0). Bars without a result
// get the neutral colour.
class ChartRange {
public:
    ChartRange(int from, int to, std::size_t last, std::int32_t neutralColour)
        : from_(from), to_(to), last_(last), neutralColour_(neutralColour) {}

    void Add(const Call& call, const Outcome& outcome);
    std::vector<ChartBar> Bars() const { return {bars_.begin(), bars_.end()}; }
    // Whether any bar of the last pass came by, in the range or not.
    bool AnyBars() const { return anyBars_; }

private:
    int from_;
    int to_;
    std::size_t last_;
    std::int32_t neutralColour_;
    int pass_ = 0;
    bool anyBars_ = false;
    std::deque<ChartBar> bars_;
};

// False when this build draws no charts (it was made without cairo).
bool ChartsAvailable();
// Draws the chart into a PNG or an SVG file. Returns false with a reason in error.
bool WriteChartPng(const ChartPicture& picture, const std::string& path, std::string& error);
bool WriteChartSvg(const ChartPicture& picture, const std::string& path, std::string& error);

}  // namespace wyx
