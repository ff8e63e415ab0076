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
// The parameter panel's: the WebAssembly module (an ES module with the wasm inlined), the
// package's binding over it and the panel's script; all empty without the module.
extern const unsigned char kChartCoreModule[];
extern const std::size_t kChartCoreModuleSize;
extern const unsigned char kChartCoreBinding[];
extern const std::size_t kChartCoreBindingSize;
extern const unsigned char kChartPanelScript[];
extern const std::size_t kChartPanelScriptSize;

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

const char* ScaleName(PriceScale scale) {
    switch (scale) {
        case PriceScale::Linear: return "linear";
        case PriceScale::Logarithmic: return "log";
        case PriceScale::Automatic: break;
    }
    return "auto";
}

// The colours of the key, levels -10 to 10.
std::string KeyJson(const ChartLook& look) {
    std::string out = "[";
    for (int level = -10; level <= 10; ++level) {
        out += (level == -10 ? "\"" : ",\"") + FormatHexColour(KeyColour(look, level)) + "\"";
    }
    return out + "]";
}

// The replay's parameters by the names of the parameter table, where the panel starts.
std::string ParametersJson(const Parameters& p) {
    return "{\"window\":" + std::to_string(p.window) + ",\"smoothing\":" + std::to_string(p.smoothing) +
           ",\"weight_curve\":" + JsonNumber(p.weightCurve) + ",\"sensitivity\":" + JsonNumber(p.sensitivity) +
           ",\"close_weight\":" + JsonNumber(p.closeWeight) + ",\"up_colour\":" + std::to_string(p.upColour) +
           ",\"neutral_colour\":" + std::to_string(p.neutralColour) +
           ",\"down_colour\":" + std::to_string(p.downColour) + ",\"bar_type\":" + std::to_string(p.barType) +
           ",\"interval\":" + std::to_string(p.interval) + ",\"quiet\":" + (p.quiet ? "true" : "false") +
           ",\"symbol\":" + JsonString(p.symbol) + "}";
}

std::string DataJson(const HtmlChart& chart) {
    const ChartPicture& p = chart.picture;
    return "{\"title\":" + JsonString(p.title) + ",\"withTime\":" + (p.withTime ? "true" : "false") +
           ",\"scale\":\"" + ScaleName(p.look.scale) + "\",\"key\":" + KeyJson(p.look) +
           ",\"volume\":" + (p.look.volume ? "true" : "false") + ",\"shown\":[" +
           std::to_string(chart.shown.first) + "," + std::to_string(chart.shown.end) +
           "],\"parameters\":" + ParametersJson(chart.parameters) + ",\"bars\":" + BarsJson(p.bars) + "}";
}

// Light colours unless the page's script sets data-theme="dark" (from the browser's preference
// or the toggle); the chart itself takes its colours from the script.
constexpr std::string_view kStyle = R"css(
:root { --text: #262626; --muted: #666; --background: #fff; --line: #bbb; color-scheme: light; }
:root[data-theme="dark"] { --text: #d8dadf; --muted: #9a9ca3; --background: #17191e; --line: #4a4d55;
                           color-scheme: dark; }
html, body { margin: 0; height: 100%; font: 13px sans-serif; color: var(--text); background: var(--background); }
body { display: flex; flex-direction: column; }
header { padding: 8px 12px 2px; }
h1 { font-size: 15px; margin: 0 0 4px; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.hint { color: var(--muted); font-size: 12px; }
.hint label, .hint button { margin-left: 1em; }
.hint button { font: inherit; color: inherit; background: none; border: 1px solid var(--line); border-radius: 3px; }
#readout { padding: 2px 12px 4px; font: 12px monospace; white-space: pre; min-height: 16px; }
.swatch { display: inline-block; width: 10px; height: 10px; vertical-align: middle; }
#readout .swatch { margin-left: 8px; border: 1px solid var(--line); }
#key .swatch { width: 7px; }
#chart { flex: 1; position: relative; min-height: 300px; }
#panel { padding: 2px 12px 4px; display: flex; flex-wrap: wrap; gap: 4px 18px; align-items: center; font-size: 12px; }
#panel label { display: inline-flex; gap: 6px; align-items: center; }
#panel input[type=number] { width: 5.5em; font: inherit; }
#panel input[type=range] { width: 110px; }
#panel .hint { margin-left: auto; }
)css";

}  // namespace

bool HtmlChartsAvailable() { return kChartLibraryScriptSize > 0; }

bool HtmlChartPanelAvailable() { return kChartCoreModuleSize > 0; }

std::string ChartHtml(const HtmlChart& chart) {
    std::string title = MarkupEscaped(chart.picture.title);
    std::string page;
    page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<title>" + title + "</title>\n<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n";
    page += "<header><h1>" + title + "  |  <span id=\"view-dates\"></span></h1>\n<div class=\"hint\">"
            "<span id=\"key\">level -10 <span id=\"key-swatches\"></span> 10: bar colour by level; rising bars "
            "hollow, falling bars filled.</span> Drag to scroll, wheel to zoom (out to every bar), double-click "
            "a price scale to reset it.<label><input type=\"checkbox\" id=\"log-scale\"> log scale</label>"
            "<button type=\"button\" id=\"theme\">dark theme</button></div></header>\n";
    page += "<div id=\"readout\"><span id=\"readout-text\"></span><span class=\"swatch\" id=\"readout-swatch\"></span></div>\n";
    page += HtmlChartPanelAvailable()
                ? "<div id=\"panel\"></div>\n"
                : "<div id=\"panel\" class=\"hint\">No parameter panel: this build of wyx was made without the "
                  "WebAssembly module (scripts/build-wasm.sh).</div>\n";
    page += "<div id=\"chart\"></div>\n";
    page += "<script id=\"wyx-data\" type=\"application/json\">" + DataJson(chart) + "</script>\n";
    page += "<!-- The chart library, inlined from its npm package lightweight-charts under this licence:\n";
    page += Embedded(kChartLibraryLicence, kChartLibraryLicenceSize);
    page += "\n-->\n<script>\n";
    page += Embedded(kChartLibraryScript, kChartLibraryScriptSize);
    page += "\n</script>\n<script>\n";
    page += Embedded(kChartPageScript, kChartPageScriptSize);
    page += "</script>\n";
    if (HtmlChartPanelAvailable()) {
        // One module: the core's loader (its WebAssembly inlined), the package's binding, the panel.
        page += "<script type=\"module\">\n";
        page += Embedded(kChartCoreModule, kChartCoreModuleSize);
        page += "\n";
        page += Embedded(kChartCoreBinding, kChartCoreBindingSize);
        page += "\n";
        page += Embedded(kChartPanelScript, kChartPanelScriptSize);
        page += "</script>\n";
    }
    page += "</body>\n</html>\n";
    return page;
}

}  // namespace wyx
