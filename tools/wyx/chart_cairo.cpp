// Drawing of the chart with cairo, on an image surface for PNG and on an SVG surface.
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "chart.h"
#include "fields.h"

namespace wyx {
namespace {

struct Rgb {
    // Each channel runs from 0 to 1, as cairo takes them.
    double r, g, b;
};

// A colour value of the platform: red in bits 0 to 7, green 8 to 15, blue 16 to 23.
Rgb FromColourValue(std::int32_t value) {
    auto bits = static_cast<std::uint32_t>(value);
    // Bits above 23 are dropped. The value 0x0080FF gives red 1.0, green about 0.5 and blue 0.
    return {(bits & 0xFF) / 255.0, (bits >> 8 & 0xFF) / 255.0, (bits >> 16 & 0xFF) / 255.0};
}

Rgb Darker(Rgb c) { return {c.r * 0.6, c.g * 0.6, c.b * 0.6}; }

void SetColour(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

constexpr Rgb kBackground{1, 1, 1};
constexpr Rgb kFrame{0.55, 0.55, 0.55};
constexpr Rgb kGrid{0.9, 0.9, 0.9};
constexpr Rgb kText{0.15, 0.15, 0.15};
constexpr Rgb kStrengthLine{0.12, 0.23, 0.58};

// A step of 1, 2 or 5 times a power of ten that cuts span into about `parts` pieces.
double NiceStep(double span, int parts) {
    double raw = span / parts;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        // Takes the first factor that is not below the raw step, so the pieces number at most
        // about `parts`. A span of 30 in 6 parts gives raw 5 and step 5; a span of 47 gives raw
        // 7.83 and step 10.
        if (raw <= factor * power) return factor * power;
    }
    return 10 * power;
}

// Draws text with its baseline at y. An alignX of 0 starts it at x, 0.5 centres it there and 1
// ends it there. The font must be set beforehand, since the measured width depends on it.
void Text(cairo_t* cr, double x, double y, const std::string& text, double alignX) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    // Subtracting the bearing places the visible ink, not the pen position, at the wanted edge.
    cairo_move_to(cr, x - extents.width * alignX - extents.x_bearing, y);
    cairo_show_text(cr, text.c_str());
}

void HorizontalLine(cairo_t* cr, const ChartLayout& l, double y, Rgb colour, double width) {
    SetColour(cr, colour);
    cairo_set_line_width(cr, width);
    // cairo's whole coordinates lie between pixels; the added half centres a line of width 1 on
    // one pixel row instead of smearing it over two.
    cairo_move_to(cr, l.left, std::round(y) + 0.5);
    cairo_line_to(cr, l.right, std::round(y) + 0.5);
    cairo_stroke(cr);
}

void DrawPriceAxis(cairo_t* cr, const ChartLayout& l) {
    double step = NiceStep(l.priceMax - l.priceMin, 6);
    // Enough decimals to tell neighbouring labels apart: for step 0.05 the logarithm is about
    // -1.3, its floor -2, hence two decimals. Steps of 1 and above need none.
    int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step))));
    cairo_set_font_size(cr, 11);
    // Starts at the first multiple of step inside the range, so that labels are round numbers:
    // with a minimum of 98.7 and step 5 the first is 100.
    for (double price = std::ceil(l.priceMin / step) * step; price <= l.priceMax; price += step) {
        double y = l.PriceY(price);
        HorizontalLine(cr, l, y, kGrid, 1);
        char label[64];
        std::snprintf(label, sizeof label, "%.*f", decimals, price);
        SetColour(cr, kText);
        Text(cr, l.left - 8, y + 4, label, 1.0);
    }
}

void DrawCandles(cairo_t* cr, const ChartPicture& picture, const ChartLayout& l) {
    double wick = std::clamp(l.slot * 0.12, 1.0, 2.0);
    for (std::size_t i = 0; i < picture.bars.size(); ++i) {
        const ChartBar& bar = picture.bars[i];
        Rgb colour = FromColourValue(bar.colour);
        double x = l.X(i);
        SetColour(cr, colour);
        cairo_set_line_width(cr, wick);
        cairo_move_to(cr, x, l.PriceY(bar.high));
        cairo_line_to(cr, x, l.PriceY(bar.low));
        cairo_stroke(cr);
        // Pixel rows grow downward, so the higher of open and close gives the top edge.
        double top = l.PriceY(std::max(bar.open, bar.close));
        double bottom = l.PriceY(std::min(bar.open, bar.close));
        // A bar that closes at its open would have a body of no height; one pixel keeps it
        // visible.
        double height = std::max(1.0, bottom - top);
        cairo_rectangle(cr, x - l.bodyWidth / 2, top, l.bodyWidth, height);
        cairo_fill_preserve(cr);
        // The outline appears only where the body leaves room for it. At the default width of 1400
        // the plot is 1296 pixels wide, which allows outlines for up to 181 bars.
        if (l.bodyWidth >= 5) {
            SetColour(cr, Darker(colour));
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        } else {
            // cairo_fill_preserve kept the rectangle as the current path. Without dropping it, the
            // next bar's wick stroke would outline this body as well.
            cairo_new_path(cr);
        }
    }
}

void DrawLevelAxis(cairo_t* cr, const ChartLayout& l) {
    cairo_set_font_size(cr, 11);
    for (int level : {-10, -5, 0, 5, 10}) {
        double y = l.LevelY(level);
        HorizontalLine(cr, l, y, level == 0 ? kFrame : kGrid, 1);
        SetColour(cr, kText);
        Text(cr, l.left - 8, y + 4, std::to_string(level), 1.0);
    }
}

// Draws the histogram first and the strength line over it. Levels are not clamped here; the clip
// set by Draw cuts off what leaves the pane.
void DrawLowerPane(cairo_t* cr, const ChartPicture& picture, const ChartLayout& l) {
    double zero = l.LevelY(0);
    for (std::size_t i = 0; i < picture.bars.size(); ++i) {
        const ChartBar& bar = picture.bars[i];
        if (!bar.produced || bar.level == 0) continue;
        double y = l.LevelY(bar.level);
        SetColour(cr, FromColourValue(bar.colour));
        // A positive level reaches up from the zero line and a negative one hangs below it, so the
        // upper edge is whichever row is smaller.
        cairo_rectangle(cr, l.X(i) - l.bodyWidth / 2, std::min(y, zero), l.bodyWidth,
                        std::fabs(zero - y));
        cairo_fill(cr);
    }
    SetColour(cr, kStrengthLine);
    cairo_set_line_width(cr, 1.5);
    // Tells whether the previous bar gave a point. After a bar without a usable strength the next
    // point starts with a move, which leaves a gap in the line instead of bridging it.
    bool drawing = false;
    for (std::size_t i = 0; i < picture.bars.size(); ++i) {
        const ChartBar& bar = picture.bars[i];
        if (!bar.produced || !std::isfinite(bar.strength)) {
            drawing = false;
            continue;
        }
        double y = l.LevelY(std::clamp(bar.strength, -10.0f, 10.0f));
        if (drawing) {
            cairo_line_to(cr, l.X(i), y);
        } else {
            cairo_move_to(cr, l.X(i), y);
        }
        drawing = true;
    }
    cairo_stroke(cr);
}

void DrawLegend(cairo_t* cr, const ChartLayout& l) {
    SetColour(cr, kText);
    cairo_set_font_size(cr, 11);
    Text(cr, l.right, l.lowerTop - 7, "level (bars), strength (line)", 1.0);
}

// The calendar unit between two date labels, from the finest that leaves room for its labels.
enum class Unit { Hour, Day, Month, Quarter, Year };

// Gives bars in the same calendar unit the same number. Keys are compared only between
// neighbouring bars and for one unit at a time.
long long UnitKey(const ChartBar& bar, Unit unit) {
    switch (unit) {
        // Times are HHMMSS here: 20240315 at 143000 gives 2024031514.
        case Unit::Hour: return static_cast<long long>(bar.date) * 100 + bar.time / 10000;
        case Unit::Day: return bar.date;
        case Unit::Month: return bar.date / 100;
        // The year followed by a quarter digit from 0 to 3: May 2024 gives 20240 + (5 - 1) / 3 =
        // 20241.
        case Unit::Quarter: return bar.date / 10000 * 10 + (bar.date / 100 % 100 - 1) / 3;
        case Unit::Year: return bar.date / 10000;
    }
    return 0;
}

// The label shows the bar's own date or time, not the start of its unit: if the first bar of an
// hour is stamped 93500, it reads "09:35".
std::string DateLabel(const ChartBar& bar, Unit unit) {
    char text[32];
    int year = bar.date / 10000;
    int month = bar.date / 100 % 100;
    int day = bar.date % 100;
    switch (unit) {
        case Unit::Hour:
            std::snprintf(text, sizeof text, "%02d:%02d", bar.time / 10000, bar.time / 100 % 100);
            break;
        case Unit::Day: std::snprintf(text, sizeof text, "%02d-%02d", month, day); break;
        case Unit::Month:
        case Unit::Quarter: std::snprintf(text, sizeof text, "%04d-%02d", year, month); break;
        case Unit::Year: std::snprintf(text, sizeof text, "%04d", year); break;
    }
    return text;
}

// Picks the finest unit whose changes all fit the width, then marks the bars where that unit
// changes. The marks go on both panes, with the labels below the lower one.
void DrawDateAxis(cairo_t* cr, const ChartPicture& picture, const ChartLayout& l) {
    constexpr double kLabelRoom = 72;
    // At the default width this is 1296 / 72 = 18 labels.
    std::size_t room = static_cast<std::size_t>((l.right - l.left) / kLabelRoom);
    // Stays in force when even the years change too often; the distance check below then thins the
    // labels out.
    Unit chosen = Unit::Year;
    for (Unit unit : {Unit::Hour, Unit::Day, Unit::Month, Unit::Quarter, Unit::Year}) {
        // Charts without times of day start at months, so a year of daily bars has about 12
        // changes and gets month labels.
        if ((unit == Unit::Hour || unit == Unit::Day) && !picture.withTime) continue;
        std::size_t changes = 0;
        for (std::size_t i = 1; i < picture.bars.size(); ++i) {
            if (UnitKey(picture.bars[i], unit) != UnitKey(picture.bars[i - 1], unit)) ++changes;
        }
        if (changes <= room) {
            chosen = unit;
            break;
        }
    }
    cairo_set_font_size(cr, 11);
    // Far enough left that the first change is never skipped for lack of distance.
    double lastX = -1e9;
    for (std::size_t i = 1; i < picture.bars.size(); ++i) {
        if (UnitKey(picture.bars[i], chosen) == UnitKey(picture.bars[i - 1], chosen)) continue;
        double x = l.X(i);
        // Changes may be few yet crowded together, so the room between labels is checked here as
        // well. A skipped change loses its grid line too.
        if (x - lastX < kLabelRoom) continue;
        lastX = x;
        SetColour(cr, kGrid);
        cairo_set_line_width(cr, 1);
        for (auto [top, bottom] : {std::pair{l.priceTop, l.priceBottom}, std::pair{l.lowerTop, l.lowerBottom}}) {
            cairo_move_to(cr, std::round(x) + 0.5, top);
            cairo_line_to(cr, std::round(x) + 0.5, bottom);
        }
        cairo_stroke(cr);
        SetColour(cr, kText);
        Text(cr, x, l.lowerBottom + 18, DateLabel(picture.bars[i], chosen), 0.5);
    }
    if (!picture.bars.empty()) {
        // The first and last dates of the range, so that the reader knows where it starts and ends.
        SetColour(cr, kText);
        Text(cr, l.left, l.lowerBottom + 36, FormatDate(picture.bars.front().date), 0.0);
        Text(cr, l.right, l.lowerBottom + 36, FormatDate(picture.bars.back().date), 1.0);
    }
}

void DrawFrames(cairo_t* cr, const ChartLayout& l) {
    SetColour(cr, kFrame);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, l.left + 0.5, l.priceTop + 0.5, l.right - l.left - 1, l.priceBottom - l.priceTop);
    cairo_rectangle(cr, l.left + 0.5, l.lowerTop + 0.5, l.right - l.left - 1, l.lowerBottom - l.lowerTop);
    cairo_stroke(cr);
}

// The order sets what covers what: background, grids with their labels, then candles and levels,
// and last the frames, which cover the clipped edges.
void Draw(cairo_t* cr, const ChartPicture& picture) {
    ChartLayout l = LayoutChart(picture);
    SetColour(cr, kBackground);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    DrawPriceAxis(cr, l);
    DrawLevelAxis(cr, l);
    DrawDateAxis(cr, picture, l);
    // Candles and levels stay inside their panes.
    cairo_save(cr);
    cairo_rectangle(cr, l.left, l.priceTop, l.right - l.left, l.priceBottom - l.priceTop);
    cairo_clip(cr);
    DrawCandles(cr, picture, l);
    // Ends the clip. Left in force, it would intersect with the lower pane's clip and nothing
    // would be drawn there.
    cairo_restore(cr);
    cairo_save(cr);
    cairo_rectangle(cr, l.left, l.lowerTop, l.right - l.left, l.lowerBottom - l.lowerTop);
    cairo_clip(cr);
    DrawLowerPane(cr, picture, l);
    cairo_restore(cr);
    DrawFrames(cr, l);
    DrawLegend(cr, l);
    SetColour(cr, kText);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 15);
    Text(cr, l.left, 30, picture.title, 0.0);
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

bool Check(cairo_status_t status, const std::string& what, std::string& error) {
    if (status == CAIRO_STATUS_SUCCESS) return true;
    error = what + ": " + cairo_status_to_string(status);
    return false;
}

// cairo and fontconfig keep font caches for the life of the process. Handing them back at exit
// leaves nothing for a leak checker to report, so that real leaks of the tool stand out.
void ReleaseFontCachesAtExit() {
    // A static's initialiser runs once, so the handler is registered a single time however many
    // charts are written. cairo goes first because its font caches can still hold fontconfig
    // objects.
    static const bool registered = std::atexit([] {
        cairo_debug_reset_static_data();
        FcFini();
    }) == 0;
    (void)registered;
}

bool DrawOn(cairo_surface_t* surface, const ChartPicture& picture, std::string& error) {
    ReleaseFontCachesAtExit();
    if (!Check(cairo_surface_status(surface), "cannot make the chart", error)) return false;
    Context cr(cairo_create(surface), cairo_destroy);
    Draw(cr.get(), picture);
    // A cairo context keeps its first error and ignores later drawing, so one check after all the
    // drawing is enough.
    return Check(cairo_status(cr.get()), "cannot draw the chart", error);
}

}  // namespace

bool ChartsAvailable() { return true; }

bool WriteChartPng(const ChartPicture& picture, const std::string& path, std::string& error) {
    // The format has an alpha channel, but Draw paints an opaque background first, so the picture
    // has no transparent parts.
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height),
                    cairo_surface_destroy);
    if (!DrawOn(surface.get(), picture, error)) return false;
    return Check(cairo_surface_write_to_png(surface.get(), path.c_str()), "cannot write " + path, error);
}

bool WriteChartSvg(const ChartPicture& picture, const std::string& path, std::string& error) {
    Surface surface(cairo_svg_surface_create(path.c_str(), picture.width, picture.height),
                    cairo_surface_destroy);
    if (!DrawOn(surface.get(), picture, error)) return false;
    // The SVG is completed only when the surface is finished, so the status must be read
    // afterwards to catch errors in writing the file.
    cairo_surface_finish(surface.get());
    return Check(cairo_surface_status(surface.get()), "cannot write " + path, error);
}

}  // namespace wyx
