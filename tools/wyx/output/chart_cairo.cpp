// Drawing of the chart with cairo, on an image surface for PNG and on an SVG surface. cairo's
// SVG surface turns text into glyph outlines; for SVG the labels are kept aside and written as
// text elements instead, so that they can be searched, selected and restyled.
//
//   Rgb, Theme, Label, Canvas     colours, pieces of text, and where the drawing goes
//   DrawPriceAxis, DrawCandles,   the upper pane: prices on the right with the last price's
//   DrawLastPrice, DrawVolumePane tag, candles, the volume below them
//   DrawLevelAxis, DrawLowerPane  the lower pane: level bars in the bar colours, the strength line
//   DrawTimeAxis, DrawTitle,      the time axis, the title cut to fit, the colour key, frames
//   DrawKey, DrawFrame, Draw      and the whole chart (bars denser than pixels merged first)
//   DrawOn, SvgText               one surface drawn, and the labels kept as SVG text elements
//   WriteChartPng, WriteChartSvg  the chart's files
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "output/chart.h"
#include "output/output_files.h"
#include "input/fields.h"

namespace wyx {
namespace {

struct Rgb {
    double r, g, b;
};

// A colour value of the platform: red in bits 0 to 7, green 8 to 15, blue 16 to 23.
Rgb FromColourValue(std::int32_t value) {
    auto bits = static_cast<std::uint32_t>(value);
    return {(bits & 0xFF) / 255.0, (bits >> 8 & 0xFF) / 255.0, (bits >> 16 & 0xFF) / 255.0};
}

// The colour mixed with another: share 0 keeps it, 1 gives the other.
Rgb Mixed(Rgb c, Rgb other, double share) {
    return {c.r + (other.r - c.r) * share, c.g + (other.g - c.g) * share, c.b + (other.b - c.b) * share};
}

// The colours around the bars; the bars keep the indicator's colours in either theme.
struct Theme {
    Rgb background, frame, grid, majorGrid, text, axisTitle, strengthLine;
};
constexpr Theme kLightTheme{{1, 1, 1},          {0.55, 0.55, 0.55}, {0.9, 0.9, 0.9},   {0.8, 0.8, 0.8},
                            {0.15, 0.15, 0.15}, {0.4, 0.4, 0.4},    {0.12, 0.23, 0.58}};
constexpr Theme kDarkTheme{{0.09, 0.10, 0.12}, {0.40, 0.42, 0.45}, {0.17, 0.18, 0.21}, {0.26, 0.27, 0.31},
                           {0.86, 0.87, 0.89}, {0.62, 0.63, 0.66}, {0.50, 0.66, 1.0}};

constexpr double kLabelSize = 11;
constexpr double kTitleSize = 15;
constexpr double kTimeLabelRoom = 64;
constexpr double kPriceLabelRoom = 18;

// A piece of text: its baseline starts at x, y for align 0, is centred there for 0.5 and ends
// there for 1; vertical text runs upwards.
struct Label {
    double x, y;
    std::string text;
    double size;
    bool bold;
    double align;
    bool vertical;
    Rgb colour;
};

// Where the chart goes: cairo draws the shapes, and the text too unless it is kept for SVG.
struct Canvas {
    cairo_t* cr;
    std::vector<Label>* keptText;  // null: cairo draws the text
    const Theme& theme;
};

void SetColour(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

void Text(const Canvas& canvas, const Label& label) {
    if (canvas.keptText != nullptr) {
        canvas.keptText->push_back(label);
        return;
    }
    cairo_t* cr = canvas.cr;
    cairo_save(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           label.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, label.size);
    SetColour(cr, label.colour);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, label.text.c_str(), &extents);
    cairo_translate(cr, label.x, label.y);
    if (label.vertical) cairo_rotate(cr, -M_PI / 2);
    cairo_move_to(cr, -extents.x_advance * label.align, 0);
    cairo_show_text(cr, label.text.c_str());
    cairo_restore(cr);
}

void SmallText(const Canvas& canvas, double x, double y, const std::string& text, double align) {
    Text(canvas, {x, y, text, kLabelSize, false, align, false, canvas.theme.text});
}

// Labels of the value axes stand right of the plot, as trading terminals put them.
void AxisLabel(const Canvas& canvas, const ChartLayout& l, double y, const std::string& text) {
    SmallText(canvas, l.right + 6, y + 4, text, 0.0);
}

void AxisTitle(const Canvas& canvas, double top, double bottom, const std::string& text) {
    Text(canvas, {16, (top + bottom) / 2, text, kLabelSize, false, 0.5, true, canvas.theme.axisTitle});
}

double TextWidth(cairo_t* cr, const std::string& text, double size, bool bold) {
    cairo_save(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_restore(cr);
    return extents.x_advance;
}

void HorizontalLine(cairo_t* cr, const ChartLayout& l, double y, Rgb colour) {
    SetColour(cr, colour);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, l.left, std::round(y) + 0.5);
    cairo_line_to(cr, l.right, std::round(y) + 0.5);
    cairo_stroke(cr);
}

void VerticalLine(cairo_t* cr, double x, double top, double bottom) {
    cairo_move_to(cr, std::floor(x) + 0.5, top);
    cairo_line_to(cr, std::floor(x) + 0.5, bottom);
}

std::string PriceText(double price, int decimals) {
    char label[64];
    std::snprintf(label, sizeof label, "%.*f", decimals, price + 0.0);
    return label;
}

void DrawPriceAxis(const Canvas& c, const ChartLayout& l) {
    for (const PriceTick& tick : PriceTicks(l, kPriceLabelRoom)) {
        double y = l.PriceY(tick.price);
        HorizontalLine(c.cr, l, y, c.theme.grid);
        AxisLabel(c, l, y, PriceText(tick.price, tick.decimals));
    }
    AxisTitle(c, l.priceTop, l.priceBottom, l.logScale ? "price (log scale)" : "price");
}

// The last close: a dotted line across the pane and a tag on the axis in the bar's colour, its
// text in black or white, whichever stands out more.
void DrawLastPrice(const Canvas& c, const ChartPicture& picture, const ChartLayout& l) {
    if (picture.bars.empty() || !std::isfinite(picture.bars.back().close)) return;
    const ChartBar& bar = picture.bars.back();
    double y = std::round(l.PriceY(bar.close)) + 0.5;
    if (y < l.priceTop || y > l.priceBottom) return;
    int decimals = 0;
    for (const PriceTick& tick : PriceTicks(l, kPriceLabelRoom)) decimals = std::max(decimals, tick.decimals);
    double magnitude = std::fabs(bar.close) > 0 ? std::floor(std::log10(std::fabs(bar.close))) : 0;
    // Cents below 10,000, four significant digits below 1.
    int wanted = magnitude < 0 ? static_cast<int>(3 - magnitude) : magnitude < 4 ? 2 : 0;
    decimals = std::clamp(std::max(decimals, wanted), 0, 8);
    Rgb colour = FromColourValue(bar.colour);
    cairo_t* cr = c.cr;
    SetColour(cr, colour);
    cairo_set_line_width(cr, 1);
    const double dash[] = {2, 2};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_move_to(cr, l.left, y);
    cairo_line_to(cr, l.right, y);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_rectangle(cr, l.right + 1, y - 8, 80, 16);
    cairo_fill(cr);
    double light = 0.299 * colour.r + 0.587 * colour.g + 0.114 * colour.b;
    Text(c, {l.right + 6, y + 4, PriceText(bar.close, decimals), kLabelSize, true, 0.0, false,
             light > 0.55 ? Rgb{0, 0, 0} : Rgb{1, 1, 1}});
}

// The middle pixel column of a bar: its wick, and the middle of its body.
double WickX(const ChartLayout& l, std::size_t bar) {
    return l.BodyLeft(bar) + std::floor((l.bodyWidth - 1) / 2) + 0.5;
}

// Rising bars are hollow: an outline in the bar colour around the background, the wick stopping
// at the body. Falling and unchanged bars are filled. A body too narrow to show a hollow inside
// is filled either way.
void DrawCandle(const Canvas& c, const ChartLayout& l, const ChartBar& bar, std::size_t i) {
    cairo_t* cr = c.cr;
    Rgb colour = FromColourValue(bar.colour);
    double left = l.BodyLeft(i);
    double top = std::round(l.PriceY(std::max(bar.open, bar.close)));
    double bottom = std::max(top + 1, std::round(l.PriceY(std::min(bar.open, bar.close))));
    double x = WickX(l, i);
    bool hollow = Rising(bar) && l.HollowBodies() && bottom - top >= 3;
    SetColour(cr, colour);
    cairo_set_line_width(cr, 1);
    if (hollow) {
        cairo_move_to(cr, x, l.PriceY(bar.high));
        cairo_line_to(cr, x, top);
        cairo_move_to(cr, x, bottom);
        cairo_line_to(cr, x, l.PriceY(bar.low));
        cairo_stroke(cr);
        SetColour(cr, c.theme.background);
        cairo_rectangle(cr, left, top, l.bodyWidth, bottom - top);
        cairo_fill(cr);
        SetColour(cr, colour);
        cairo_rectangle(cr, left + 0.5, top + 0.5, l.bodyWidth - 1, bottom - top - 1);
        cairo_stroke(cr);
        return;
    }
    cairo_move_to(cr, x, l.PriceY(bar.high));
    cairo_line_to(cr, x, l.PriceY(bar.low));
    cairo_stroke(cr);
    cairo_rectangle(cr, left, top, l.bodyWidth, bottom - top);
    cairo_fill(cr);
}

void DrawCandles(const Canvas& c, const ChartPicture& picture, const ChartLayout& l) {
    for (std::size_t i = 0; i < picture.bars.size(); ++i) DrawCandle(c, l, picture.bars[i], i);
}

// 1500 as "1.5K", 2300000 as "2.3M".
std::string VolumeText(double volume) {
    static constexpr std::pair<double, const char*> kUnits[] = {{1e9, "B"}, {1e6, "M"}, {1e3, "K"}};
    char text[32];
    for (auto [size, suffix] : kUnits) {
        if (volume >= size) {
            std::snprintf(text, sizeof text, "%.*f%s", volume >= 10 * size ? 0 : 1, volume / size, suffix);
            return text;
        }
    }
    std::snprintf(text, sizeof text, "%.0f", volume);
    return text;
}

void DrawVolumePane(const Canvas& c, const ChartPicture& picture, const ChartLayout& l) {
    cairo_t* cr = c.cr;
    double top = l.volumeMax / 1.1;
    double step = std::pow(10.0, std::floor(std::log10(top)));
    double label = std::floor(top / step) * step;
    HorizontalLine(cr, l, l.VolumeY(label), c.theme.grid);
    AxisLabel(c, l, l.VolumeY(label), VolumeText(label));
    AxisLabel(c, l, l.volumeBottom - 4, "0");
    cairo_save(cr);
    cairo_rectangle(cr, l.left, l.volumeTop, l.right - l.left, l.volumeBottom - l.volumeTop);
    cairo_clip(cr);
    for (std::size_t i = 0; i < picture.bars.size(); ++i) {
        const ChartBar& bar = picture.bars[i];
        if (!std::isfinite(bar.volume) || bar.volume <= 0) continue;
        double y = std::round(l.VolumeY(bar.volume));
        SetColour(cr, Mixed(FromColourValue(bar.colour), c.theme.background, 0.45));
        cairo_rectangle(cr, l.BodyLeft(i), y, l.bodyWidth, std::max(1.0, l.volumeBottom - y));
        cairo_fill(cr);
    }
    cairo_restore(cr);
    AxisTitle(c, l.volumeTop, l.volumeBottom, "volume");
}

void DrawLevelAxis(const Canvas& c, const ChartLayout& l) {
    for (int level : {-10, -5, 0, 5, 10}) {
        double y = l.LevelY(level);
        HorizontalLine(c.cr, l, y, level == 0 ? c.theme.frame : c.theme.grid);
        AxisLabel(c, l, y, std::to_string(level));
    }
    AxisTitle(c, l.lowerTop, l.lowerBottom, "level, strength");
}

void DrawLowerPane(const Canvas& c, const ChartPicture& picture, const ChartLayout& l) {
    cairo_t* cr = c.cr;
    double zero = std::round(l.LevelY(0));
    for (std::size_t i = 0; i < picture.bars.size(); ++i) {
        const ChartBar& bar = picture.bars[i];
        if (!bar.produced || bar.level == 0 || !std::isfinite(bar.level)) continue;
        double y = std::round(l.LevelY(bar.level));
        SetColour(cr, FromColourValue(bar.colour));
        // Where bars are a pixel column or less apart the bars touch and read as an area.
        double width = l.slot < 2 ? std::max(1.0, std::ceil(l.slot)) : l.bodyWidth;
        cairo_rectangle(cr, l.slot < 2 ? std::floor(l.left + l.slot * i) : l.BodyLeft(i), std::min(y, zero),
                        width, std::fabs(zero - y));
        cairo_fill(cr);
    }
    SetColour(cr, c.theme.strengthLine);
    // A thin line over dense bars, so that the level bars stay visible beneath it.
    cairo_set_line_width(cr, l.slot >= 4 ? 1.5 : 1.0);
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

void DrawTimeAxis(const Canvas& c, const ChartPicture& picture, const ChartLayout& l) {
    cairo_t* cr = c.cr;
    std::vector<std::pair<double, double>> panes = {{l.priceTop, l.priceBottom}, {l.lowerTop, l.lowerBottom}};
    if (l.HasVolume()) panes.emplace_back(l.volumeTop, l.volumeBottom);
    for (const TimeTick& tick : TimeTicks(picture, l, kTimeLabelRoom)) {
        double x = WickX(l, tick.bar);
        SetColour(cr, tick.major ? c.theme.majorGrid : c.theme.grid);
        cairo_set_line_width(cr, 1);
        for (auto [top, bottom] : panes) VerticalLine(cr, x, top, bottom);
        cairo_stroke(cr);
        Text(c, {x, l.lowerBottom + 16, tick.text, kLabelSize, tick.major, 0.5, false, c.theme.text});
    }
    if (picture.bars.empty()) return;
    // The first and last bars' dates, so that the reader knows where the range starts and ends.
    auto when = [&](const ChartBar& bar) {
        return picture.withTime ? FormatDate(bar.date) + " " + FormatTime(bar.time).substr(0, 5)
                                : FormatDate(bar.date);
    };
    SmallText(c, l.left, l.lowerBottom + 36, when(picture.bars.front()), 0.0);
    SmallText(c, l.right, l.lowerBottom + 36, when(picture.bars.back()), 1.0);
    Text(c, {(l.left + l.right) / 2, l.lowerBottom + 36, picture.withTime ? "date and time" : "date",
             kLabelSize, false, 0.5, false, c.theme.axisTitle});
}

// The text cut at a character's end with an ellipsis where it is wider than room.
std::string FittedText(cairo_t* cr, std::string text, double size, bool bold, double room) {
    if (TextWidth(cr, text, size, bold) <= room) return text;
    const std::string ellipsis = "\u2026";
    while (!text.empty() && TextWidth(cr, text + ellipsis, size, bold) > room) {
        // Off with the last UTF-8 character: its continuation bytes, then its first byte.
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
        if (!text.empty()) text.pop_back();
    }
    return text + ellipsis;
}

// The key to the colours, left on the line under the title: a swatch for each level from -10
// to 10, blended as the indicator blends the bar colours; then, on the right, the candles' key,
// which names hollow bodies only when the chart's bodies are wide enough to show them.
void DrawKey(const Canvas& c, const ChartPicture& picture, const ChartLayout& l) {
    cairo_t* cr = c.cr;
    double y = l.priceTop - 8;
    double x = l.left;
    SmallText(c, x, y, "level -10", 0.0);
    x += TextWidth(cr, "level -10", kLabelSize, false) + 4;
    for (int level = -10; level <= 10; ++level) {
        SetColour(cr, FromColourValue(KeyColour(picture.look, level)));
        cairo_rectangle(cr, x, y - 9, 7, 10);
        cairo_fill(cr);
        x += 7;
    }
    SmallText(c, x + 4, y, "10", 0.0);
    std::string candles = l.HollowBodies() ? "bar colour by level; rising bars hollow, falling bars filled"
                                           : "bar colour by level";
    SmallText(c, l.right, y, candles, 1.0);
}

void DrawTitle(const Canvas& c, const std::string& title, const ChartLayout& l) {
    double room = l.right + 60 - l.left;
    Text(c, {l.left, 22, FittedText(c.cr, title, kTitleSize, true, room), kTitleSize, true, 0.0, false,
             c.theme.text});
}

void DrawFrame(const Canvas& c, const ChartLayout& l, double top, double bottom) {
    SetColour(c.cr, c.theme.frame);
    cairo_set_line_width(c.cr, 1);
    cairo_rectangle(c.cr, l.left + 0.5, top + 0.5, l.right - l.left - 1, bottom - top);
    cairo_stroke(c.cr);
}

void Clipped(cairo_t* cr, const ChartLayout& l, double top, double bottom, auto draw) {
    cairo_save(cr);
    cairo_rectangle(cr, l.left, top, l.right - l.left, bottom - top);
    cairo_clip(cr);
    draw();
    cairo_restore(cr);
}

void Draw(const Canvas& c, const ChartPicture& whole) {
    cairo_t* cr = c.cr;
    ChartPicture picture = whole;
    picture.bars = MergedPerColumn(whole.bars, whole.look);
    ChartLayout l = LayoutChart(picture);
    SetColour(cr, c.theme.background);
    cairo_paint(cr);
    DrawPriceAxis(c, l);
    DrawLevelAxis(c, l);
    DrawTimeAxis(c, picture, l);
    if (l.HasVolume()) DrawVolumePane(c, picture, l);
    // Candles and levels stay inside their panes.
    Clipped(cr, l, l.priceTop, l.priceBottom, [&] { DrawCandles(c, picture, l); });
    Clipped(cr, l, l.lowerTop, l.lowerBottom, [&] { DrawLowerPane(c, picture, l); });
    DrawFrame(c, l, l.priceTop, l.priceBottom);
    if (l.HasVolume()) DrawFrame(c, l, l.volumeTop, l.volumeBottom);
    DrawFrame(c, l, l.lowerTop, l.lowerBottom);
    DrawLastPrice(c, picture, l);
    SmallText(c, l.right, l.lowerTop - 7, "level (bars), strength (line)", 1.0);
    DrawTitle(c, picture.title, l);
    DrawKey(c, picture, l);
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
    static const bool registered = std::atexit([] {
        cairo_debug_reset_static_data();
        FcFini();
    }) == 0;
    (void)registered;
}

bool DrawOn(cairo_surface_t* surface, const ChartPicture& picture, std::vector<Label>* keptText,
            std::string& error) {
    ReleaseFontCachesAtExit();
    if (!Check(cairo_surface_status(surface), "cannot make the chart", error)) return false;
    Context cr(cairo_create(surface), cairo_destroy);
    Draw({cr.get(), keptText, picture.look.theme == ChartTheme::Dark ? kDarkTheme : kLightTheme}, picture);
    return Check(cairo_status(cr.get()), "cannot draw the chart", error);
}

std::string SvgText(const Label& label) {
    const char* anchor = label.align == 0 ? "start" : label.align == 1 ? "end" : "middle";
    char head[512];
    std::snprintf(head, sizeof head,
                  "<text x=\"%.2f\" y=\"%.2f\" font-family=\"sans-serif\" font-size=\"%g\"%s "
                  "text-anchor=\"%s\" fill=\"rgb(%d,%d,%d)\"",
                  label.x, label.y, label.size, label.bold ? " font-weight=\"bold\"" : "", anchor,
                  static_cast<int>(std::lround(label.colour.r * 255)),
                  static_cast<int>(std::lround(label.colour.g * 255)),
                  static_cast<int>(std::lround(label.colour.b * 255)));
    std::string element = head;
    if (label.vertical) {
        char rotate[96];
        std::snprintf(rotate, sizeof rotate, " transform=\"rotate(-90 %.2f %.2f)\"", label.x, label.y);
        element += rotate;
    }
    return element + ">" + MarkupEscaped(label.text) + "</text>\n";
}

cairo_status_t AppendTo(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The chart's bytes into a file the tool opens and checks itself, so that a failed write
// reports the system's reason (cairo's own file writing keeps only "error while writing").
bool WriteFile(const std::string& path, std::string_view bytes, std::string& error) {
    FileSink file;
    return file.Open(path, error) && file.Write(bytes, error) && file.Close(error);
}

}  // namespace

bool ChartsAvailable() { return true; }

bool WriteChartPng(const ChartPicture& picture, const std::string& path, std::string& error) {
    std::string png;
    {
        Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.look.width, picture.look.height),
                        cairo_surface_destroy);
        if (!DrawOn(surface.get(), picture, nullptr, error)) return false;
        if (!Check(cairo_surface_write_to_png_stream(surface.get(), AppendTo, &png), "cannot make the chart",
                   error)) {
            return false;
        }
    }
    return WriteFile(path, png, error);
}

bool WriteChartSvg(const ChartPicture& picture, const std::string& path, std::string& error) {
    std::string svg;
    std::vector<Label> text;
    {
        Surface surface(cairo_svg_surface_create_for_stream(AppendTo, &svg, picture.look.width, picture.look.height),
                        cairo_surface_destroy);
        // Sized in pixels, as --size promises, not in points.
        cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
        if (!DrawOn(surface.get(), picture, &text, error)) return false;
        cairo_surface_finish(surface.get());
        if (!Check(cairo_surface_status(surface.get()), "cannot make the chart", error)) return false;
    }
    std::size_t end = svg.rfind("</svg>");
    if (end == std::string::npos) {
        error = "cannot make the chart: cairo wrote no complete SVG";
        return false;
    }
    std::string labels;
    for (const Label& label : text) labels += SvgText(label);
    svg.insert(end, labels);
    return WriteFile(path, svg, error);
}

}  // namespace wyx
