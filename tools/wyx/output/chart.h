// The chart of a replay: candles in the bar colour (rising bars hollow, falling bars filled),
// volume bars when the data has volume, and below them the level as a histogram with the
// strength as a line, over a time axis, under a title. Drawn as PNG and SVG, or written as an
// interactive HTML page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "calls/replayer.h"

namespace wyx {

struct ChartBar {
    int date = 0;
    int time = 0;
    float open = 0.0f;
    float high = 0.0f;
    float low = 0.0f;
    float close = 0.0f;
    float volume = 0.0f;
    bool produced = false;     // the bar has a result; else it is drawn in the neutral colour
    std::int32_t colour = 0;   // red in bits 0 to 7, green 8 to 15, blue 16 to 23
    float level = 0.0f;        // -10 to 10
    float strength = 0.0f;     // -10 to 10
};

// A rising bar closes above its open; it is drawn hollow, every other bar filled.
inline bool Rising(const ChartBar& bar) { return bar.close > bar.open; }

enum class PriceScale {
    Automatic,    // logarithmic when the highest high is more than 10 times the lowest low
    Linear,
    Logarithmic,  // needs prices above 0; falls back to linear otherwise
};

enum class ChartTheme { Light, Dark };

// What the command line chooses of a chart's looks.
struct ChartLook {
    PriceScale scale = PriceScale::Automatic;
    bool volume = true;  // a volume pane, when some bar has volume
    int width = 1400;    // of the PNG and SVG; the HTML chart fills the browser's window
    int height = 800;
    ChartTheme theme = ChartTheme::Light;  // of the PNG and SVG; the page follows the browser
    // The indicator's colours, for the key: levels blend from neutral toward up or down.
    std::int32_t upColour = 0x00A000;
    std::int32_t neutralColour = 0x808080;
    std::int32_t downColour = 0x0000FF;
};

// The colour of a level in the key, as the indicator blends it: neutral for -1 to 1, else
// neutral moved toward the up or the down colour by the level's tenth.
std::int32_t KeyColour(const ChartLook& look, int level);

// The narrowest candle body that shows a hollow inside, and the room a bar needs for it.
constexpr double kReadableBody = 3;
constexpr double kReadableSlot = 4;
// The most bars a chart of this size shows with readable bodies: the default range's length.
std::size_t BarsThatFit(const ChartLook& look);

struct ChartPicture {
    std::string title;
    std::vector<ChartBar> bars;
    bool withTime = false;  // bars carry times of day (intraday charts)
    ChartLook look;
};

// The sizes --size accepts, in pixels.
constexpr int kChartMinWidth = 320;
constexpr int kChartMinHeight = 240;
constexpr int kChartMaxSide = 16000;

// Where things go on the canvas, in pixels from its top left corner.
struct ChartLayout {
    double left = 0, right = 0;                 // plot area, all panes
    double priceTop = 0, priceBottom = 0;       // candle pane
    double volumeTop = 0, volumeBottom = 0;     // volume pane; both 0 when there is none
    double lowerTop = 0, lowerBottom = 0;       // level and strength pane
    double priceMin = 0, priceMax = 0;          // prices at priceBottom and priceTop
    double volumeMax = 0;                       // volume at volumeTop
    bool logScale = false;
    double slot = 0;                            // horizontal room of one bar
    double bodyWidth = 0;                       // width of a candle body, whole pixels

    // Whether rising bodies are wide enough to be drawn hollow.
    bool HollowBodies() const { return bodyWidth >= kReadableBody; }

    bool HasVolume() const { return volumeBottom > volumeTop; }
    double X(std::size_t bar) const { return left + slot * (static_cast<double>(bar) + 0.5); }
    // The first pixel column of a bar's body; its wick runs through the column in the middle.
    double BodyLeft(std::size_t bar) const;
    double PriceY(double price) const;
    double VolumeY(double volume) const;
    // Levels and strengths run from -10 at the bottom to 10 at the top of the lower pane.
    double LevelY(double level) const;
};

ChartLayout LayoutChart(const ChartPicture& picture);

// The bars of a chart with more bars than pixel columns, merged into one bar per column (first
// open, highest high, lowest low, last close, summed volume, the last bar's result), so that
// the drawing and its SVG stay as large as the picture whatever the number of bars.
std::vector<ChartBar> MergedPerColumn(const std::vector<ChartBar>& bars, const ChartLook& look);

struct PriceTick {
    double price = 0;
    int decimals = 0;  // for its label
};

// The prices that get a grid line and a label: steps of 1, 2 or 5 times a power of ten on a
// linear scale; on a logarithmic one 1, 2 and 5 (or 1 alone) in each decade, no two closer
// than minSpacing pixels.
std::vector<PriceTick> PriceTicks(const ChartLayout& layout, double minSpacing);

// A label of the time axis, at the first bar of a new minute, hour, day, month or year.
struct TimeTick {
    std::size_t bar = 0;
    std::string text;
    bool major = false;  // the first bar of a coarser unit: a new day on an intraday chart, a new year
};

// Labels for any span from minutes to decades: the finest unit whose changes leave room for
// their labels, each label at least minSpacing pixels from the one before.
std::vector<TimeTick> TimeTicks(const ChartPicture& picture, const ChartLayout& layout,
                                double minSpacing);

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

// The text with &, <, > and " as entities and without control characters, for SVG and HTML.
std::string MarkupEscaped(std::string_view text);

// False when this build draws no charts (it was made without cairo).
bool ChartsAvailable();
// Draws the chart into a PNG or an SVG file (its text as text elements). Returns false with a
// reason in error.
bool WriteChartPng(const ChartPicture& picture, const std::string& path, std::string& error);
bool WriteChartSvg(const ChartPicture& picture, const std::string& path, std::string& error);

}  // namespace wyx
