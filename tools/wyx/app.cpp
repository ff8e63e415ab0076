/*
 * Turns a command line into one replay and its output files. Main binds the options to a
 * ReplayOptions, converts those that arrive as text, and passes it to RunReplayCommand, which
 * reads the bars or ticks, expands them into forming states, orders these as calls and runs them
 * through the linked or loaded entry points. The results CSV and chart are written only after the
 * replay has finished, each under a temporary name first. The exit status is 0 for success, 1 for
 * a failed run, 2 for a faulty command line and 3 when calls were answered with errors.
 */
#include "app.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "bars.h"
#include "log/log.h"
#include "text/txt.h"
#include "calls.h"
#include "chart.h"
#include "progress.h"
#include "replay.h"
#include "system.h"

namespace fs = std::filesystem;

namespace wyx {
namespace {

constexpr const char* kDailySample = "sample_daily.csv";
// Integers travel as floats, which hold every integer up to this one exactly.
constexpr int kLargestExactInteger = 16777216;

// Binary mode hands the line ends to the parser as they stand in the file. An empty file counts as
// read: copying no characters sets the fail bit of text, not the bad bit of in. content is changed
// only on success.
bool ReadWholeFile(const std::string& path, std::string& content, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    content = text.str();
    return true;
}

// Writes beside the target and renames over it, so that no half-written file is ever left.
template <class WriteFn>
bool WriteReplacing(const fs::path& target, WriteFn write, std::string& error) {
    // The temporary file lies in the target's own folder, so the rename does not have to cross
    // file systems.
    fs::path temporary = target;
    temporary += ".part";
    if (!write(temporary.string(), error)) {
        // A separate error code keeps the message that write left in error.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    }
    std::error_code failure;
    fs::rename(temporary, target, failure);
    if (failure) {
        // The message is built before the clean-up, because remove puts its own outcome in
        // failure.
        error = "cannot write " + target.string() + ": " + failure.message();
        fs::remove(temporary, failure);
        return false;
    }
    return true;
}

// The stream is tested only after close, which flushes the last buffered bytes, so a disk that
// fills up at the very end is still noticed. A failed open needs no test of its own, as the stream
// stays in its failed state through the later steps.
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

// The interval is named only for tick and intraday bars and for codes above monthly; daily, weekly
// and monthly titles leave it out. The dates are those of the first and last bar drawn, which can
// lie inside the range asked for.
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

// The forming states of every bar, from the input file and the options.
bool BuildStates(const ReplayOptions& o, const BarFile& file, FormingBars& states,
                 std::string& error) {
    // With ticks, file.bars holds the rows of the tick file, and only here are they gathered into
    // bars of the chosen type and interval. This is the one way that can fail.
    if (!o.ticksPath.empty()) {
        return TickStates(file.bars, o.parameters.barType, o.parameters.interval, states, error);
    }
    // An intrabar count of 1 takes the plain path with only the final values of each bar.
    states = o.intrabar > 1 ? IntrabarStates(file.bars, o.intrabar) : FinalStates(file.bars);
    return true;
}

// Reports the first fault found, and expects error to be empty on entry, since an empty error is
// what counts as success. Giving no input at all passes, because the bundled sample is chosen
// later. The symbol tested is the one in the options; a symbol taken from the file name is cut to
// length afterwards. A date of 0 means no bound, so --from and --to are compared only when both
// are set.
bool CheckOptions(const ReplayOptions& o, std::string& error) {
    const Parameters& p = o.parameters;
    if (!o.barsPath.empty() && !o.ticksPath.empty()) {
        error = "give either a bar file or --ticks, not both";
    } else if (!o.ticksPath.empty() && o.intrabar > 1) {
        error = "--intrabar and --ticks both shape the calls of a forming bar; choose one";
    } else if (p.symbol.empty() || p.symbol.size() > kMaxSymbolLength) {
        error = "the symbol must have 1 to " + std::to_string(kMaxSymbolLength) + " characters";
    } else if (!std::isfinite(p.weightCurve) || !std::isfinite(p.sensitivity) ||
               !std::isfinite(p.closeWeight)) {
        error = "the weight curve, sensitivity and close weight must be finite numbers";
    } else if (o.from != 0 && o.to != 0 && o.from > o.to) {
        error = "--from must not be later than --to";
    }
    return error.empty();
}

// Lives in RunReplayCommand and is declared there before the caller, so the caller is destroyed
// first and does not outlive the library whose functions it calls.
struct Entries {
    LoadedLibrary library;
    EntryPoints points;
};

// Starts from the linked entry points and lets --library replace them. Returns null with error set
// when the library cannot be loaded, or when no context caller can be made and --record was not
// given.
std::unique_ptr<Caller> MakeCaller(const ReplayOptions& o, const EntryPoints& linked,
                                   Entries& entries, std::string& error) {
    entries.points = linked;
    if (!o.library.empty() && !LoadEntryPoints(o.library, entries.library, entries.points, error)) {
        return nullptr;
    }
    if (o.record) return MakeRecordCaller(entries.points.record);
    std::unique_ptr<Caller> caller = MakeContextCaller(entries.points.context);
    if (caller == nullptr) error = "this build has no host simulator; replay with --record";
    return caller;
}

// The CSV comes first and holds every row of the replay; --from, --to and --last narrow only the
// chart. A chart that cannot be drawn, for want of chart support or of bars in the range, is
// reported and still counts as success. A chart that fails to be written makes the run fail, but
// the CSV stays.
bool WriteOutputs(const ReplayOptions& o, const std::string& stem, const Replay& replay,
                  bool withTime, std::ostream& out, std::string& error) {
    std::error_code failure;
    fs::create_directories(o.outDir, failure);
    // A folder that already exists is no error, so the error code is tested and not the return
    // value.
    if (failure) {
        error = "cannot make the output folder " + o.outDir + ": " + failure.message();
        return false;
    }
    // The absolute path is for the lines printed below; when it cannot be found, the folder is
    // used as given.
    fs::path folder = fs::absolute(o.outDir, failure);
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
    // The SVG is not tried when the PNG fails, and the two paths are printed only once both files
    // are in place.
    if (!WriteReplacing(png, writePng, error) || !WriteReplacing(svg, writeSvg, error)) return false;
    out << "chart: " << png.string() << "\n";
    out << "chart: " << svg.string() << "\n";
    return true;
}

}  // namespace

std::string LibraryLogLocation() {
    CTxt path;
    if (GetLogPath(path) < 0) return "none (no folder for settings and logs; set QEN_WYX_HOME)";
    return path.Str();
}

// Climbs from the program's folder to the root and takes the first match, so the nearest folder
// wins, and within a folder "data" comes before "share/qen-wyx/data". For /opt/wyx/bin/wyx it
// looks below /opt/wyx/bin, /opt/wyx, /opt and /. The data folder compiled into the build comes
// last. Returns an empty string when nothing is found.
std::string FindBundledFile(const std::string& name) {
    std::error_code ignored;
    std::string exe = ExecutablePath();
    if (!exe.empty()) {
        for (fs::path dir = fs::path(exe).parent_path(); !dir.empty(); dir = dir.parent_path()) {
            for (const fs::path& candidate : {dir / "data" / name, dir / "share/qen-wyx/data" / name}) {
                if (fs::is_regular_file(candidate, ignored)) return candidate.string();
            }
            // The root is its own parent, so without this the climb would never end.
            if (dir == dir.parent_path()) break;
        }
    }
#ifdef WYX_SOURCE_DATA_DIR
    fs::path built = fs::path(WYX_SOURCE_DATA_DIR) / name;
    if (fs::is_regular_file(built, ignored)) return built.string();
#endif
    return {};
}

// The order matters: everything that can be refused by looking at the options or the input is
// checked before a library is loaded or a call is made. The command works on its own copy of the
// options, because it fills in the input path, symbol and bar type.
int RunReplayCommand(const ReplayOptions& options, const EntryPoints& linked, std::ostream& out,
                     std::ostream& err) {
    ReplayOptions o = options;
    std::string error;
    auto fail = [&](const std::string& message) {
        err << "wyx: " << message << "\n";
        return 1;
    };
    if (!CheckOptions(o, error)) return fail(error);
    std::string input = o.ticksPath.empty() ? o.barsPath : o.ticksPath;
    if (input.empty()) {
        input = FindBundledFile(kDailySample);
        if (input.empty()) return fail(std::string("cannot find the bundled sample ") + kDailySample);
        o.barsPath = input;
    }
    // The stem names the output files as well as the default symbol: data/es.csv gives es.csv,
    // es.png and es.svg in the output folder, and the symbol es, cut to the longest length
    // allowed.
    std::string stem = fs::path(input).stem().string();
    if (!o.symbolGiven) o.parameters.symbol = stem.substr(0, kMaxSymbolLength);
    // Sets type and interval together, so giving either option on the command line keeps both as
    // they are in the options.
    if (!o.ticksPath.empty() && !o.barTypeGiven) {
        o.parameters.barType = kIntradayBars;
        o.parameters.interval = 5;
    }

    std::string content;
    if (!ReadWholeFile(input, content, error)) return fail(error);
    ReadOptions readOptions;
    readOptions.kind = o.ticksPath.empty() ? FileKind::Bars : FileKind::Ticks;
    readOptions.skipBad = o.skipBad;
    BarFile file;
    InputProblem problem;
    if (!ReadBarFile(content, readOptions, file, problem)) {
        return fail(problem.Describe(input) + "\nnothing was written");
    }
    for (const InputProblem& skipped : file.skipped) {
        err << "wyx: skipped " << skipped.Describe(input) << "\n";
    }
    FormingBars states;
    if (!BuildStates(o, file, states, error)) return fail(error);
    // This bound needs the number of bars, so it cannot be checked while the command line is
    // parsed. Reloading at the last bar itself is allowed, and 0 passes as no reload.
    if (o.reloadAt > static_cast<int>(states.size())) {
        return fail("--reload-at " + std::to_string(o.reloadAt) + " is beyond the last bar (" +
                    std::to_string(states.size()) + ")");
    }
    std::vector<Call> calls = SequenceCalls(states, o.reloadAt);
    // Past this limit neighbouring bar numbers would become the same float: 16777217 rounds to
    // 16777216, and two bars would look like one. Calls are counted as well as bars, since a
    // forming bar or a reload makes more calls than there are bars.
    if (calls.size() > static_cast<std::size_t>(kLargestExactInteger) ||
        states.size() > static_cast<std::size_t>(kLargestExactInteger)) {
        return fail("more bars than bar numbers a float carries exactly (16777216)");
    }

    Entries entries;
    std::unique_ptr<Caller> caller = MakeCaller(o, linked, entries, error);
    if (caller == nullptr) return fail(error);
    Replay replay;
    {
        // The block ends the progress bar's life before anything else is printed. It draws on err,
        // which keeps out free for the results.
        ProgressBar progress(err, calls.size(), StandardErrorIsTerminal());
        replay = RunReplay(calls, states.size(), o.parameters, *caller,
                           [&](std::size_t done) { progress.Update(done); });
    }
    if (!WriteOutputs(o, stem, replay, file.hasTime, out, error)) return fail(error);
    out << replay.summary.Line() << "\n";
    out << "log: " << LibraryLogLocation() << "\n";
    // Calls answered with an error do not stop the replay or its files: the outputs are already
    // written here, and only the exit status and this message tell of them.
    if (replay.summary.errors > 0) {
        err << "wyx: " << replay.summary.errors << " calls answered with an error; the first: "
            << replay.summary.firstError << "\n";
        return 3;
    }
    return 0;
}

// The options are bound by reference to o and to the local strings, so these must live until
// parsing is over, and the defaults shown in the help are the values they hold when each option is
// added. Colours, bar type and dates are taken as text and converted after parsing, so that their
// faults get messages of their own and exit with 2.
int Main(int argc, char** argv, const EntryPoints& linked) {
    CLI::App app{"wyx: replays the WYX Trend indicator on a CSV of bars, as the platform calls it, "
                 "and writes its results and a chart."};
    // A command line without a subcommand is a parse fault and exits with 2.
    app.require_subcommand(1);
    // Options start with '-' everywhere: a path such as /data/bars.csv is never an option.
    app.allow_windows_style_options(false);
    CLI::App* replay = app.add_subcommand(
        "replay",
        "Replay BARS.csv (the bundled daily sample when none is given): one call per bar through "
        "QEN_WY64 on a simulated platform, results as CSV, chart as PNG and SVG.");
    ReplayOptions o;
    Parameters& p = o.parameters;
    // Drops the leading character of the formatted colour, so that the default in the help looks
    // as the user would type it, RRGGBB.
    std::string upColour = FormatHexColour(p.upColour).substr(1);
    std::string neutralColour = FormatHexColour(p.neutralColour).substr(1);
    std::string downColour = FormatHexColour(p.downColour).substr(1);
    std::string barType = BarTypeName(p.barType);
    std::string from;
    std::string to;
    // Both ends are included. The same limit serves the window, smoothing and interval here and
    // the bar type code below.
    const auto integers = CLI::Range(-kLargestExactInteger, kLargestExactInteger);

    replay->add_option("bars", o.barsPath,
                       "CSV of bars: Date (YYYY-MM-DD or YYYYMMDD), optional Time, Open, High, Low, "
                       "Close, optional Volume; ',' or ';' separated");
    replay->add_option("--ticks", o.ticksPath,
                       "build the bars from a CSV of ticks (Date, Time, Price, optional Volume) or "
                       "of small bars, sending every tick as a call of the forming bar; bars are "
                       "5-minute intraday bars unless --bar-type says otherwise");
    replay->add_option("-o,--out", o.outDir, "folder for the results CSV and the chart")
        ->capture_default_str();
    auto* symbol = replay->add_option("--symbol", p.symbol,
                                      "instrument symbol, part of the series key "
                                      "[default: the input file's name]");
    replay->add_option("--window", p.window,
                       "window length N: the bars the momentum compares with (slot 11; below 3 "
                       "counts as 3)")
        ->capture_default_str()->check(integers);
    replay->add_option("--smoothing", p.smoothing,
                       "smoothing length: exponential smoothing of the momenta over this many "
                       "bars, 1 or less for none (slot 12)")
        ->capture_default_str()->check(integers);
    replay->add_option("--weight-curve", p.weightCurve,
                       "shape of the window weights: 0 linear, above 0 flatter, below 0 steeper "
                       "(slot 14)")
        ->capture_default_str();
    replay->add_option("--sensitivity", p.sensitivity,
                       "normalised momentum per level step; 0 or less means 50, values below 20 "
                       "count as 20 (slot 15)")
        ->capture_default_str();
    replay->add_option("--close-weight", p.closeWeight,
                       "weight of the close momentum beside high and low, in percent (slot 20)")
        ->capture_default_str();
    replay->add_option("--up-colour,--up-color", upColour,
                       "colour of the strongest up level, hex RRGGBB (slot 17)")
        ->capture_default_str();
    replay->add_option("--neutral-colour,--neutral-color", neutralColour,
                       "colour of levels -1 to 1, hex RRGGBB (slot 18)")
        ->capture_default_str();
    replay->add_option("--down-colour,--down-color", downColour,
                       "colour of the strongest down level, hex RRGGBB (slot 19)")
        ->capture_default_str();
    auto* barTypeOption = replay->add_option(
        "--bar-type", barType,
        "bar type: tick, intraday, daily, weekly, monthly, pf, kase, linebreak, momentum, range, "
        "or a code (slot 9)");
    barTypeOption->capture_default_str();
    auto* intervalOption = replay->add_option(
        "--interval", p.interval, "bar interval: ticks or minutes per bar, box size... (slot 8)");
    intervalOption->capture_default_str()->check(integers);
    replay->add_flag("--quiet", p.quiet,
                     "keep the start and reload lines of each series out of the library's log "
                     "(slot 13)");
    replay->add_option("--intrabar", o.intrabar,
                       "send each bar K times with the same bar number as it forms: its open, "
                       "then partial highs, lows and closes, then the final values")
        ->capture_default_str()->check(CLI::Range(1, 1000));
    // Only negative numbers are refused here; the upper bound is checked in RunReplayCommand once
    // the bars are known.
    replay->add_option("--reload-at", o.reloadAt,
                       "after bar N, restart the chart from bar 1, as the platform does on a "
                       "reload (0: never)")
        ->capture_default_str()->check(CLI::NonNegativeNumber);
    replay->add_flag("--record", o.record,
                     "call QEN_WY on a parameter record instead of QEN_WY64 on the simulated "
                     "platform");
    replay->add_option("--library", o.library,
                       "load QEN_WY and QEN_WY64 from this library file (the one you will deploy) "
                       "instead of the copy linked into wyx");
    replay->add_flag("--skip-bad", o.skipBad,
                     "skip malformed rows and rows out of time order, reporting each, instead of "
                     "stopping");
    replay->add_option("--from", from, "first date of the chart (YYYY-MM-DD)");
    replay->add_option("--to", to, "last date of the chart (YYYY-MM-DD)");
    replay->add_option("--last", o.last, "chart the last N bars when no --from or --to is given")
        ->capture_default_str();
    bool noChart = false;
    replay->add_flag("--no-chart", noChart, "write the results only");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // The parser prints the help or the fault; every fault of the command line exits with 2.
        return app.exit(e) == 0 ? 0 : 2;
    }
    // Counts whether the option appeared, not whether its value differs from the default, so a
    // symbol typed by the user is kept even when it equals the default.
    o.symbolGiven = symbol->count() > 0;
    o.barTypeGiven = barTypeOption->count() > 0 || intervalOption->count() > 0;
    o.chart = !noChart;
    auto usage = [](const std::string& message) {
        std::cerr << "wyx: " << message << "\n";
        return 2;
    };
    if (!ParseHexColour(upColour, p.upColour) || !ParseHexColour(neutralColour, p.neutralColour) ||
        !ParseHexColour(downColour, p.downColour)) {
        return usage("colours are hex RRGGBB, such as 00A000 for green");
    }
    if (!ParseBarType(barType, p.barType)) return usage("unknown bar type " + barType);
    // The bar type is parsed as text, since it may be a name or a code, so the range check on the
    // other integer options does not cover it.
    if (p.barType < -kLargestExactInteger || p.barType > kLargestExactInteger) {
        return usage("the bar type code is out of range");
    }
    // An empty text leaves the date at 0, which means no bound on that side.
    for (auto [text, date] : {std::pair{&from, &o.from}, std::pair{&to, &o.to}}) {
        if (text->empty()) continue;
        int time = 0;
        bool hadTime = false;
        std::string message;
        // ParseDate can also read a time of day, so a date followed by a time parses well and has
        // to be refused separately.
        if (!ParseDate(*text, *date, time, hadTime, message) || hadTime) {
            return usage("--from and --to take dates as YYYY-MM-DD: " + *text);
        }
    }
    return RunReplayCommand(o, linked, std::cout, std::cerr);
}

}  // namespace wyx
