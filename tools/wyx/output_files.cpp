#include "output_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "chart.h"
#include "chart_html.h"
#include "fields.h"

namespace fs = std::filesystem;

namespace wyx {
namespace {

// Writes beside the target and renames over it, so that no half-written file is ever left.
template <class WriteFn>
bool WriteReplacing(const fs::path& target, WriteFn write, std::string& error) {
    fs::path temporary = target;
    temporary += ".part";
    if (!write(temporary.string(), error)) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    }
    std::error_code failure;
    fs::rename(temporary, target, failure);
    if (failure) {
        error = "cannot write " + target.string() + ": " + failure.message();
        fs::remove(temporary, failure);
        return false;
    }
    return true;
}

bool WriteText(const std::string& path, const std::string& content, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

std::string ChartTitle(const ReplayOptions& o, const std::vector<ChartBar>& bars) {
    const Parameters& p = o.parameters;
    std::string type = BarTypeName(p.barType);
    if (p.barType == kTickBars || p.barType == kIntradayBars || p.barType > kMonthlyBars) {
        type += " " + std::to_string(p.interval);
    }
    std::string title = p.symbol + "  |  " + type + "  |  window " + std::to_string(p.window) +
                        ", smoothing " + std::to_string(p.smoothing) + ", weight curve " +
                        FloatText(p.weightCurve) + ", sensitivity " + FloatText(p.sensitivity) +
                        ", close weight " + FloatText(p.closeWeight) + "%";
    if (!bars.empty()) {
        title += "  |  " + FormatDate(bars.front().date) + " to " + FormatDate(bars.back().date);
    }
    return title;
}

// The PNG and the SVG, or a note why there are none.
bool WriteStaticCharts(const ChartPicture& picture, const fs::path& stem, std::ostream& out,
                       std::string& error) {
    if (!ChartsAvailable()) {
        out << "chart: none (this build of wyx was made without cairo)\n";
        return true;
    }
    fs::path png = stem.string() + ".png";
    fs::path svg = stem.string() + ".svg";
    auto writePng = [&](const std::string& path, std::string& e) { return WriteChartPng(picture, path, e); };
    auto writeSvg = [&](const std::string& path, std::string& e) { return WriteChartSvg(picture, path, e); };
    if (!WriteReplacing(png, writePng, error) || !WriteReplacing(svg, writeSvg, error)) return false;
    out << "chart: " << png.string() << "\n";
    out << "chart: " << svg.string() << "\n";
    return true;
}

bool WriteHtmlChart(const HtmlChart& page, const fs::path& stem, std::ostream& out, std::string& error) {
    if (!HtmlChartsAvailable()) {
        out << "chart: no HTML (this build of wyx was made without the chart library's npm "
               "package: run npm ci at the top of the clone and build again)\n";
        return true;
    }
    fs::path html = stem.string() + ".html";
    auto writeHtml = [&](const std::string& path, std::string& e) { return WriteText(path, ChartHtml(page), e); };
    if (!WriteReplacing(html, writeHtml, error)) return false;
    out << "chart: " << html.string() << "\n";
    return true;
}

}  // namespace

bool WriteOutputs(const ReplayOptions& o, const std::string& stem, const Replay& replay,
                  bool withTime, std::ostream& out, std::string& error) {
    std::error_code failure;
    fs::create_directories(o.outDir, failure);
    if (failure) {
        error = "cannot make the output folder " + o.outDir + ": " + failure.message();
        return false;
    }
    fs::path folder = fs::absolute(o.outDir, failure);
    if (failure) folder = o.outDir;
    std::ostringstream csv;
    WriteResultsCsv(csv, replay.rows, withTime);
    fs::path csvPath = folder / (stem + ".csv");
    auto writeCsv = [&](const std::string& path, std::string& e) { return WriteText(path, csv.str(), e); };
    if (!WriteReplacing(csvPath, writeCsv, error)) return false;
    out << "results: " << csvPath.string() << "\n";
    if (!o.chart) return true;
    std::vector<ChartBar> all = ChartBarsOf(replay.rows, o.parameters.neutralColour);
    BarSpan span = ChartRange(all, o.from, o.to, o.last);
    if (span.first == span.end) {
        out << "chart: none (no bars in the chosen range)\n";
        return true;
    }
    ChartPicture picture;
    picture.bars.assign(all.begin() + static_cast<std::ptrdiff_t>(span.first),
                        all.begin() + static_cast<std::ptrdiff_t>(span.end));
    picture.withTime = withTime;
    picture.title = ChartTitle(o, picture.bars);
    picture.look = o.look;
    if (!WriteStaticCharts(picture, folder / stem, out, error)) return false;
    if (!o.html) return true;
    HtmlChart page;
    page.picture = picture;
    page.picture.bars = std::move(all);
    page.picture.title = ChartTitle(o, page.picture.bars);
    page.shown = span;
    return WriteHtmlChart(page, folder / stem, out, error);
}

}  // namespace wyx
