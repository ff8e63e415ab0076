/*
 * Writes a replay's results CSV and then its charts, each through WriteReplacing. The CSV is in
 * place before charts are considered, so a missing chart backend or an empty range still counts as
 * success. Files are replaced one at a time, not as a set: when a chart fails, the function
 * returns false but the files already renamed stay.
 */
#include "output_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "chart.h"
#include "fields.h"

namespace fs = std::filesystem;

namespace wyx {
namespace {

// Writes beside the target and renames over it, so that no half-written file is ever left.
template <class WriteFn>
bool WriteReplacing(const fs::path& target, WriteFn write, std::string& error) {
    // The suffix goes after the whole name, so "a.csv" is written as "a.csv.part" in the same
    // folder and the rename stays within one directory.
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
        // The reason is already in error, so failure can be reused here and the outcome of the
        // removal is ignored.
        fs::remove(temporary, failure);
        return false;
    }
    return true;
}

// The stream is tested once, after the close: a failed open, write or final flush all leave it in
// a failed state. Binary mode keeps the line ends as they are in content.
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
    // The other bar types are named without their interval.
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
    // An absolute path only makes the printed names clearer, so the folder as given will do when
    // none can be had.
    if (failure) folder = o.outDir;
    std::ostringstream csv;
    WriteResultsCsv(csv, replay.rows, withTime);
    fs::path csvPath = folder / (stem + ".csv");
    auto writeCsv = [&](const std::string& path, std::string& e) { return WriteText(path, csv.str(), e); };
    if (!WriteReplacing(csvPath, writeCsv, error)) return false;
    out << "results: " << csvPath.string() << "\n";
    if (!o.chart) return true;
    if (!ChartsAvailable()) {
        out << "chart: none (this build of wyx was made without cairo)\n";
        return true;
    }
    std::vector<ChartBar> all = ChartBarsOf(replay.rows, o.parameters.neutralColour);
    ChartPicture picture;
    // The range is chosen before the title is made, because the title takes its dates from the
    // first and last chosen bars.
    picture.bars = SelectChartRange(all, o.from, o.to, o.last);
    picture.withTime = withTime;
    picture.title = ChartTitle(o, picture.bars);
    if (picture.bars.empty()) {
        out << "chart: none (no bars in the chosen range)\n";
        return true;
    }
    fs::path png = folder / (stem + ".png");
    fs::path svg = folder / (stem + ".svg");
    auto writePng = [&](const std::string& path, std::string& e) { return WriteChartPng(picture, path, e); };
    auto writeSvg = [&](const std::string& path, std::string& e) { return WriteChartSvg(picture, path, e); };
    if (!WriteReplacing(png, writePng, error) || !WriteReplacing(svg, writeSvg, error)) return false;
    out << "chart: " << png.string() << "\n";
    out << "chart: " << svg.string() << "\n";
    return true;
}

}  // namespace wyx
