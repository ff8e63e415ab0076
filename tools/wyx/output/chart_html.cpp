#include "output/chart_html.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "input/fields.h"
#include "calls/parameters.h"
#include "calls/replayer.h"

namespace wyx {

// The files inlined at build time: the chart library's script and licence from its npm package
// (empty when the build had no package), and the page's own script.
extern const unsigned char kChartLibraryScript[];
extern const std::size_t kChartLibraryScriptSize;
extern const unsigned char kChartLibraryLicence[];
extern const std::size_t kChartLibraryLicenceSize;
extern const unsigned char kChartPageScript[];
extern const std::size_t kChartPageScriptSize;

namespace {

std::string_view Embedded(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

std::string JsonNumber(float value) { return std::isfinite(value) ? FloatText(value) : "null"; }

// Seconds since 1970 with the bar's date and time read as UTC, which the chart library shows
// as they stand.
long long BarSeconds(const ChartBar& bar) {
    using namespace std::chrono;
    year_month_day day{year{bar.date / 10000}, month{static_cast<unsigned>(bar.date / 100 % 100)},
                       std::chrono::day{static_cast<unsigned>(bar.date % 100)}};
    long long days = sys_days{day}.time_since_epoch().count();
    return days * 86400 + bar.time / 10000 * 3600 + bar.time / 100 % 100 * 60 + bar.time % 100;
}

// One array a bar: time, open, high, low, close, volume, colour, then level and strength (null
// for bars without a result).
std::string BarsJson(const std::vector<ChartBar>& bars) {
    std::string out = "[";
    long long previous = 0;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const ChartBar& bar = bars[i];
        // The chart library needs rising times; bars of one second share none, but stay safe.
        long long seconds = BarSeconds(bar);
        if (i > 0 && seconds <= previous) seconds = previous + 1;
        previous = seconds;
        out += i == 0 ? "\n[" : ",\n[";
        out += std::to_string(seconds) + "," + JsonNumber(bar.open) + "," + JsonNumber(bar.high) + "," +
               JsonNumber(bar.low) + "," + JsonNumber(bar.close) + "," + JsonNumber(bar.volume) + ",\"" +
               FormatHexColour(bar.colour) + "\"";
        if (bar.produced) {
            out += "," + JsonNumber(bar.level) + "," + JsonNumber(bar.strength) + "]";
        } else {
            out += ",null,null]";
        }
    }
    return out + "]";
}

std::string DataJson(const HtmlChart& chart) {
    const ChartPicture& p = chart.picture;
    bool log = LayoutChart(p).logScale;
    return "{\"title\":" + JsonString(p.title) + ",\"withTime\":" + (p.withTime ? "true" : "false") +
           ",\"log\":" + (log ? "true" : "false") +
           ",\"volume\":" + (p.look.volume ? "true" : "false") + ",\"shown\":[" +
           std::to_string(chart.shown.first) + "," + std::to_string(chart.shown.end) +
           "],\"bars\":" + BarsJson(p.bars) + "}";
}

constexpr std::string_view kStyle = R"css(
html, body { margin: 0; height: 100%; font: 13px sans-serif; color: #262626; background: #fff; }
body { display: flex; flex-direction: column; }
header { padding: 8px 12px 4px; }
h1 { font-size: 15px; margin: 0 0 4px; }
.hint { color: #666; font-size: 12px; }
.hint label { margin-left: 1em; }
#chart { flex: 1; position: relative; min-height: 300px; }
#legend { position: absolute; z-index: 10; pointer-events: none; display: none; padding: 6px 8px;
          background: rgba(255, 255, 255, 0.92); border: 1px solid #bbb; border-radius: 3px;
          font: 12px monospace; white-space: pre; box-shadow: 0 1px 4px rgba(0, 0, 0, 0.15); }
#legend .swatch { display: inline-block; width: 10px; height: 10px; vertical-align: middle;
                  border: 1px solid #888; }
)css";

}  // namespace

bool HtmlChartsAvailable() { return kChartLibraryScriptSize > 0; }

std::string ChartHtml(const HtmlChart& chart) {
    std::string title = MarkupEscaped(chart.picture.title);
    std::string page;
    page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<title>" + title + "</title>\n<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n";
    page += "<header><h1>" + title + "</h1>\n<div class=\"hint\">Rising bars hollow, falling bars filled, "
            "coloured by the trend level. Drag to scroll, wheel to zoom, double-click a price scale "
            "to reset it.<label><input type=\"checkbox\" id=\"log-scale\"> log scale</label></div>"
            "</header>\n";
    page += "<div id=\"chart\"><div id=\"legend\"></div></div>\n";
    page += "<script id=\"wyx-data\" type=\"application/json\">" + DataJson(chart) + "</script>\n";
    page += "<!-- The chart library, inlined from its npm package lightweight-charts under this licence:\n";
    page += Embedded(kChartLibraryLicence, kChartLibraryLicenceSize);
    page += "\n-->\n<script>\n";
    page += Embedded(kChartLibraryScript, kChartLibraryScriptSize);
    page += "\n</script>\n<script>\n";
    page += Embedded(kChartPageScript, kChartPageScriptSize);
    page += "</script>\n</body>\n</html>\n";
    return page;
}

}  // namespace wyx
