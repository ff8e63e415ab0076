/*
 * Turns argv into one run of the replay, scan or live command and returns the exit status. Each
 * subcommand has a struct that CLI11 writes into: numbers and flags go straight into the options,
 * while colours, dates, the bar type and the chart size arrive as texts. After the parse,
 * FinishReplay converts and checks the texts of the chosen subcommand, and Main then copies the
 * finished options to where the scan or live command expects them. The options are bound by
 * reference, so the structs are set up before the parse and must not move until it is over.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <new>
#include <string>
#include <utility>

#include "input/bar_file.h"
#include "input/fields.h"
#include "live_command.h"
#include "output/chart.h"
#include "output/chart_html.h"
#include "replay_command.h"
#include "scan.h"
#include "series/bar_types.h"
#include "trend/indicator_parameters.h"

namespace wyx {
namespace {

// The replay command's options as the command line gives them: most land in ReplayOptions
// directly, the rest as texts that FinishReplay turns into their values.
struct ReplayCommandLine {
    // Must stay the first member: the initialisers of the colour and bar type texts below read
    // options.parameters, and members are initialised in the order they are declared.
    ReplayOptions options;
    // substr(1) drops the character in front of the hex digits, so that the default shown in the
    // help has the RRGGBB form the option asks for.
    std::string upColour = FormatHexColour(options.parameters.upColour).substr(1);
    std::string neutralColour = FormatHexColour(options.parameters.neutralColour).substr(1);
    std::string downColour = FormatHexColour(options.parameters.downColour).substr(1);
    std::string barType = BarTypeName(options.parameters.barType);
    std::string from;
    std::string to;
    std::string dateFormat;
    std::string thousands;
    // The negative flags are stored as typed; FinishReplay inverts them into o.chart and
    // o.look.volume.
    bool noChart = false;
    // Two flags for three states: with neither given, FinishReplay leaves the scale of the chart
    // look as it was.
    bool logScale = false;
    bool linearScale = false;
    bool noVolume = false;
    // Stays empty unless --size is given, and the chart look then keeps its own width and height.
    std::string size;
    std::string theme = "light";
    // Set by SetupReplay only. FinishReplay treats null, as scan and live leave it, like a --last
    // that was not typed.
    CLI::Option* lastOption = nullptr;
    // Null until AddReplayingCommand runs. Main relies on that for scan, which the Windows build
    // does not add.
    CLI::App* command = nullptr;
    // Null for scan, which has no --symbol option; FinishReplay tests for it.
    CLI::Option* symbol = nullptr;
    // This and intervalOption are read by FinishReplay without a null test, so AddIndicatorOptions
    // must have run on the same struct first.
    CLI::Option* barTypeOption = nullptr;
    CLI::Option* intervalOption = nullptr;
};

// The help of an indicator parameter's option: the parameter table's text, the form of its value
// where the kind asks for one (colours as hex, the shown names of the bar types) and its slot,
// inside the text's closing parenthesis when it ends with one.
std::string ParameterHelp(const ParameterInfo& parameter) {
    std::string help(parameter.help);
    if (parameter.kind == ParameterKind::Colour) help += ", hex RRGGBB";
    if (parameter.kind == ParameterKind::BarType) {
        help += ':';
        for (const BarTypeInfo& type : kBarTypes) {
            // The address comparison recognises the first entry, so the names read ": A, B, C"
            // without a leading comma.
            help += &type == kBarTypes ? " " : ", ";
            help += type.names.front();
        }
    }
    std::string slot = "slot " + std::to_string(parameter.slot);
    // For slot 2, "length (in bars)" becomes "length (in bars; slot 2)" and a plain "length"
    // becomes "length (slot 2)". The colour form is appended earlier, so a colour's text no longer
    // ends with a parenthesis here and gets the second form.
    if (!help.empty() && help.back() == ')') {
        help.insert(help.size() - 1, "; " + slot);
    } else {
        help += " (" + slot + ")";
    }
    return help;
}

// Adds the options that shape every replay, of one file or of many, bound to line.
void AddIndicatorOptions(CLI::App* command, ReplayCommandLine& line) {
    // Shared by the window, smoothing and interval. The bar type code gets the same bounds in
    // FinishReplay, because it is still a text while the parser runs.
    const auto integers = CLI::Range(-kLargestExactInteger, kLargestExactInteger);
    // capture_default_str reads the bound variable at this moment, so line must already hold its
    // defaults when the options are added.
    command->add_option("--window", line.options.parameters.window,
                       ParameterHelp(ParameterAt(kSlotWindow)))
        ->capture_default_str()->check(integers);
    command->add_option("--smoothing", line.options.parameters.smoothing,
                       ParameterHelp(ParameterAt(kSlotSmoothing)))
        ->capture_default_str()->check(integers);
    command->add_option("--weight-curve", line.options.parameters.weightCurve,
                       ParameterHelp(ParameterAt(kSlotWeightCurve)))
        ->capture_default_str();
    command->add_option("--sensitivity", line.options.parameters.sensitivity,
                       ParameterHelp(ParameterAt(kSlotSensitivity)))
        ->capture_default_str();
    command->add_option("--close-weight", line.options.parameters.closeWeight,
                       ParameterHelp(ParameterAt(kSlotCloseWeight)))
        ->capture_default_str();
    // Both spellings name one option. The value is bound to a text and not to the parameter, so a
    // malformed colour is reported by FinishReplay and not by the parser.
    command->add_option("--up-colour,--up-color", line.upColour,
                       ParameterHelp(ParameterAt(kSlotUpColour)))
        ->capture_default_str();
    command->add_option("--neutral-colour,--neutral-color", line.neutralColour,
                       ParameterHelp(ParameterAt(kSlotNeutralColour)))
        ->capture_default_str();
    command->add_option("--down-colour,--down-color", line.downColour,
                       ParameterHelp(ParameterAt(kSlotDownColour)))
        ->capture_default_str();
    // The option itself is kept because its count tells a typed value from the default, even when
    // the two are equal.
    line.barTypeOption = command->add_option(
        "--bar-type", line.barType, ParameterHelp(ParameterAt(kSlotBarType)));
    line.barTypeOption->capture_default_str();
    line.intervalOption = command->add_option(
        "--interval", line.options.parameters.interval, ParameterHelp(ParameterAt(kSlotInterval)));
    line.intervalOption->capture_default_str()->check(integers);
    command->add_flag("--quiet", line.options.parameters.quiet,
                     ParameterHelp(ParameterAt(kSlotQuiet)));
    command->add_flag("--record", line.options.record,
                     "call QEN_WY on a parameter record instead of QEN_WY64 on the simulated "
                     "platform");
    command->add_option("--library", line.options.library,
                       "load QEN_WY and QEN_WY64 from this library file (the one you will deploy) "
                       "instead of the copy linked into wyx");
    command->add_flag("--skip-bad", line.options.skipBad,
                     "skip malformed rows and rows out of time order, reporting each, instead of "
                     "stopping");
    // Any text passes here; ParseDateFormat judges it in FinishReplay.
    command->add_option("--date-format", line.dateFormat,
                       "how the dates are written when not as YYYY-MM-DD or YYYYMMDD: a pattern "
                       "such as %d.%m.%Y or %m/%d/%Y (%H, %M, %S for a time), unix (epoch "
                       "seconds) or unix-ms (epoch milliseconds)");
    // Adjacent literals join into one description, which lets the preprocessor put the Windows
    // remark into the middle of the sentence.
    command->add_option("--tz", line.options.timeZone,
                        "send times that carry a zone (such as Z or -05:00, and epoch times) as "
                        "the wall-clock time of this zone, an IANA name such as America/New_York"
#ifdef _WIN32
                        " (not in this Windows build, which has no time-zone database)"
#endif
                        "; rows without a zone are then refused");
    // The check admits single characters only, which is why FinishReplay can take the first
    // character as the whole mark.
    command->add_option("--thousands", line.thousands,
                        "the mark between thousands in the numbers: ',' (then '.' is the decimal "
                        "mark), '.' (then ','), ' ' or \"'\"")
        ->check(CLI::IsMember({",", ".", " ", "'"}));
}

// Adds a subcommand that replays files with the options that shape every replay, bound to line.
CLI::App* AddReplayingCommand(CLI::App& app, const std::string& name,
                              const std::string& description, ReplayCommandLine& line) {
    // Stored in line as well as returned, since Main later asks the stored command whether it was
    // parsed.
    line.command = app.add_subcommand(name, description);
    AddIndicatorOptions(line.command, line);
    return line.command;
}

// What the replay writes besides its results, as this build can: PNG and SVG charts (with
// cairo), the HTML chart (with the chart library's npm package).
std::string ChartsText() {
    // Every text that is not empty starts with a comma, because SetupReplay places the result
    // between "results as CSV" and the full stop.
    if (ChartsAvailable()) {
        return HtmlChartsAvailable() ? ", chart as PNG and SVG (and HTML with --html)" : ", chart as PNG and SVG";
    }
    return HtmlChartsAvailable() ? ", chart as HTML with --html" : "";
}

// Adds the replay subcommand to app, its options bound to line. Options of charts that this
// build cannot draw are still taken (a script may pass them), but left out of the help.
void SetupReplay(CLI::App& app, ReplayCommandLine& line) {
    CLI::App* command = AddReplayingCommand(
        app, "replay",
        "Replay BARS.csv (the bundled daily sample when none is given): one call per bar through "
        "QEN_WY64 on a simulated platform, results as CSV" + ChartsText() + ".", line);
    // Positional and not marked as required, so that a replay without a file is accepted and can
    // use the sample.
    command->add_option("bars", line.options.barsPath,
                       "CSV of bars: Date (YYYY-MM-DD or YYYYMMDD), optional Time, Open, High, Low, "
                       "Close, optional Volume; ',' or ';' separated");
    command->add_option("--ticks", line.options.ticksPath,
                       "build the bars from a CSV of ticks (Date, Time, Price, optional Volume) or "
                       "of small bars, sending every tick as a call of the forming bar; bars are "
                       "5-minute intraday bars unless --bar-type says otherwise");
    command->add_option("-o,--out", line.options.outDir, "folder for the results CSV and the chart")
        ->capture_default_str();
    // The default is spelled out in the help text, since it depends on a file name that is not
    // known while the options are set up.
    line.symbol = command->add_option("--symbol", line.options.parameters.symbol,
                                      "instrument symbol, part of the series key "
                                      "[default: the input file's name]");
    // Both ends of the range are allowed; 1 sends each bar once.
    command->add_option("--intrabar", line.options.intrabar,
                       "send each bar K times with the same bar number as it forms: its open, "
                       "then partial highs, lows and closes, then the final values")
        ->capture_default_str()->check(CLI::Range(1, 1000));
    command->add_option("--reload-at", line.options.reloadAt,
                       "after bar N, restart the chart from bar 1, as the platform does on a "
                       "reload (0: never)")
        ->capture_default_str()->check(CLI::Range(0, kLargestExactInteger));
    // Both dates stay texts here, so the parser accepts anything; FinishReplay checks them after
    // the parse.
    command->add_option("--from", line.from, "first date of the chart (YYYY-MM-DD)");
    command->add_option("--to", line.to, "last date of the chart (YYYY-MM-DD)");
    // Kept so that FinishReplay lowers only the default number of bars. A typed number, 0
    // included, is left as it is.
    line.lastOption = command->add_option("--last", line.options.last,
                        "chart the last N bars when no --from or --to is given (by default at most "
                        "as many as leave candle bodies 3 px wide); 0 charts every bar")
        ->capture_default_str()->check(CLI::Range(0, kLargestExactInteger));
    command->add_flag("--no-chart", line.noChart, "write the results only");
    // Kept in a variable for --linear-scale below, which excludes it. Giving both flags is a parse
    // error, so FinishReplay sees at most one of them set.
    auto* logScale = command->add_flag(
        "--log-scale", line.logScale,
        "prices on a logarithmic scale [default: when the highest high is over 10 times the "
        "lowest low]");
    command->add_flag("--linear-scale", line.linearScale, "prices on a linear scale, however far they range")
        ->excludes(logScale);
    command->add_flag("--no-volume", line.noVolume, "leave the volume pane out of the chart");
    // The group decides whether CLI11 lists an option in the help. The two image options follow
    // ChartsAvailable, while --html follows HtmlChartsAvailable on its own.
    const std::string imageGroup = ChartsAvailable() ? "Options" : "";
    // default_str sets only the text shown in the help and leaves line.size alone. The size really
    // used without the option is that of ChartLook, so the two must be kept in step.
    command->add_option("--size", line.size, "width and height of the PNG and SVG chart in pixels, as WxH")
        ->default_str("1400x800")->group(imageGroup);
    // With only these two words allowed, FinishReplay can take everything but "dark" as light.
    command->add_option("--theme", line.theme, "colours of the PNG and SVG chart around the bars")
        ->capture_default_str()->check(CLI::IsMember({"light", "dark"}))->group(imageGroup);
    command->add_flag("--html", line.options.html,
                      ChartsAvailable() ? "also write <name>.html: an interactive chart of every bar for the "
                                          "browser, self-contained (it opens on the bars the PNG shows)"
                                        : "also write <name>.html: an interactive chart of every bar for the "
                                          "browser, self-contained")
        ->group(HtmlChartsAvailable() ? "Options" : "");
}

// "1400x800" into width and height, each within the sizes a chart may have.
bool ParseChartSize(const std::string& text, ChartLook& look) {
    // The look is written only after every test has passed, so a refused text leaves its size
    // unchanged.
    int width = 0;
    int height = 0;
    char end = 0;
    // The %c is there to catch trailing text: "1400x800" converts two items and passes,
    // "1400x800px" converts three and "1400" only one, so both are refused.
    if (std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &end) != 2) return false;
    if (width < kChartMinWidth || height < kChartMinHeight || width > kChartMaxSide || height > kChartMaxSide) {
        return false;
    }
    look.width = width;
    look.height = height;
    return true;
}

// Turns the parsed texts into the options' values. Returns false with the fault in error.
bool FinishReplay(ReplayCommandLine& line, std::string& error) {
    // Must run after the parse and on the struct of the subcommand that was parsed. It stops at
    // the first fault, by which time some options may already be changed, so the options are
    // usable only when it returns true.
    ReplayOptions& o = line.options;
    Parameters& p = o.parameters;
    o.symbolGiven = line.symbol != nullptr && line.symbol->count() > 0;
    // Counts occurrences instead of comparing values: typing the default bar type is still a
    // choice, and counts as given.
    o.barTypeGiven = line.barTypeOption->count() > 0;
    o.intervalGiven = line.intervalOption->count() > 0;
    if (!ParseDateFormat(line.dateFormat, o.dateFormat, error)) return false;
    // Without --thousands the mark in the options keeps its initial value.
    if (!line.thousands.empty()) o.thousands = line.thousands[0];
    o.chart = !line.noChart;
    o.look.volume = !line.noVolume;
    if (line.logScale) o.look.scale = PriceScale::Logarithmic;
    if (line.linearScale) o.look.scale = PriceScale::Linear;
    // Has to come before the default range at the end, since BarsThatFit works from the look that
    // this changes.
    if (!line.size.empty() && !ParseChartSize(line.size, o.look)) {
        error = "--size takes WIDTHxHEIGHT in pixels, from " + std::to_string(kChartMinWidth) + "x" +
                std::to_string(kChartMinHeight) + " to " + std::to_string(kChartMaxSide) + "x" +
                std::to_string(kChartMaxSide) + ": " + line.size;
        return false;
    }
    if (!ParseHexColour(line.upColour, p.upColour) ||
        !ParseHexColour(line.neutralColour, p.neutralColour) ||
        !ParseHexColour(line.downColour, p.downColour)) {
        error = "colours are hex RRGGBB, such as 00A000 for green";
        return false;
    }
    o.look.theme = line.theme == "dark" ? ChartTheme::Dark : ChartTheme::Light;
    // Copied only after the hex texts are parsed, so that the chart is drawn in the colours the
    // indicator is given.
    o.look.upColour = p.upColour;
    o.look.neutralColour = p.neutralColour;
    o.look.downColour = p.downColour;
    if (!ParseBarType(line.barType, p.barType)) {
        error = "unknown bar type " + line.barType;
        return false;
    }
    // The parser's range check cannot cover a text, so the code that came out of it is held here
    // to the bounds the other whole-number parameters have.
    if (p.barType < -kLargestExactInteger || p.barType > kLargestExactInteger) {
        error = "the bar type code is out of range";
        return false;
    }
    // Pairs each text with the option it fills, so both dates go through the same checks. A text
    // that was not given leaves its date alone, and the range test below reads 0 as no date.
    for (auto [text, date] : {std::pair{&line.from, &o.from}, std::pair{&line.to, &o.to}}) {
        if (text->empty()) continue;
        DateTime when;
        std::string message;
        // Uses a default DateFormat, so --date-format applies to the rows of a file but not to
        // these two options. A date with a time, such as "2019-01-11 09:30", is refused, and the
        // parser's own message gives way to one that names the options.
        if (!ParseDate(*text, DateFormat{}, when, message) || when.hasTime) {
            error = "--from and --to take dates as YYYY-MM-DD: " + *text;
            return false;
        }
        *date = when.date;
    }
    // The default range stays readable: no more bars than leave room for hollow bodies.
    if ((line.lastOption == nullptr || line.lastOption->count() == 0) && o.from == 0 && o.to == 0) {
        // Only ever lowers the number: with room for 300 bars, a default of 500 becomes 300 and
        // one of 200 stays. A typed --last or either date skips this step.
        o.last = std::min(o.last, BarsThatFit(o.look));
    }
    return true;
}

// The parser fills replay and the scan-only options in scan. Main copies replay.options into
// scan.replay once FinishReplay has completed them, so scan.replay holds nothing from the command
// line before that.
struct ScanCommandLine {
    ReplayCommandLine replay;
    ScanOptions scan;
};

#ifndef _WIN32
// Adds the scan subcommand to app, its options bound to line.
void SetupScan(CLI::App& app, ScanCommandLine& line) {
    CLI::App* command = AddReplayingCommand(
        app, "scan",
        "Replay every FILE (or every .csv and .txt file of a FOLDER), each in a process of its "
        "own, and print one row per file with the last bar's reading.", line.replay);
    // Required, unlike the replay's file: a scan without a path is a fault of the command line.
    command->add_option("paths", line.scan.paths, "files of bars, or folders of them")->required();
    // No default is captured, since the number of processors is described in the help text
    // instead.
    command->add_option("-j,--jobs", line.scan.jobs, "files replayed at once [default: one per processor]")
        ->check(CLI::Range(1, 1024));
    command->add_option("--format", line.scan.format, "table, csv or json")
        ->capture_default_str()->check(CLI::IsMember({"table", "csv", "json"}));
    command->add_option("--sort", line.scan.sort,
                        "file (in the order given), level (highest level first) or symbol")
        ->capture_default_str()->check(CLI::IsMember({"file", "level", "symbol"}));
}
#endif

// Laid out like ScanCommandLine, with live.replay filled by Main after FinishReplay. The format
// stays a text until Main turns it into the jsonl flag.
struct LiveCommandLine {
    ReplayCommandLine replay;
    LiveOptions live;
    std::string format = "csv";
};

// Adds the live subcommand to app, its options bound to line.
void SetupLive(CLI::App& app, LiveCommandLine& line) {
    CLI::App* command = AddReplayingCommand(
        app, "live",
        "Answer a feed on standard input line by line: a header, then bars (or ticks with "
        "--ticks), each answered at once by its results row on standard output; a bar at the "
        "time of the last one is the forming bar sent again.", line.replay);
    // AddIndicatorOptions has no --symbol, so live adds its own. Storing it in line.replay lets
    // FinishReplay set symbolGiven just as it does for the replay.
    line.replay.symbol = command->add_option("--symbol", line.replay.options.parameters.symbol,
                                             "instrument symbol, part of the series key "
                                             "[default: stdin]");
    // Bound to a flag of LiveOptions, separate from the replay's --ticks, which takes the path of
    // a file.
    command->add_flag("--ticks", line.live.ticks,
                      "the lines are ticks (Date, Time, Price, optional Volume) or small bars, "
                      "built into bars as the replay's --ticks does, each answered at once");
    command->add_option("--format", line.format, "csv (rows of the results CSV) or jsonl")
        ->capture_default_str()->check(CLI::IsMember({"csv", "jsonl"}));
    command->add_flag("--reload-on-older", line.live.reloadOnOlder,
                      "a line older than the last starts the series over from bar 1, as the "
                      "platform's reload does, instead of being refused");
}

}  // namespace

// Sets up the subcommands, parses, finishes the options of the one that was named and runs it. The
// linked entries are passed on to whichever command runs.
int Main(int argc, char** argv, const EntryPoints& linked) {
    CLI::App app{"wyx: replays the WYX Trend indicator on a CSV of bars, as the platform calls it, "
                 "and writes its results and a chart."};
    app.set_version_flag("--version", std::string("wyx ") + WYX_VERSION);
    // Exactly one subcommand must be named. This is what allows the code below to conclude that it
    // is the replay when it is neither scan nor live.
    app.require_subcommand(1);
    // Options start with '-' everywhere: a path such as /data/bars.csv is never an option.
    app.allow_windows_style_options(false);
    ReplayCommandLine replay;
    SetupReplay(app, replay);
    ScanCommandLine scan;
#ifndef _WIN32
    // The screener replays each file in a process of its own, which the Windows build cannot start.
    SetupScan(app, scan);
#endif
    LiveCommandLine live;
    SetupLive(app, live);
    try {
        // --help and --version leave the parse by an exception too. For these app.exit returns 0,
        // which is kept, while its various codes for faults all become 2.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // The parser prints the help or the fault; every fault of the command line exits with 2.
        return app.exit(e) == 0 ? 0 : 2;
    }
    std::string error;
    // The null test covers the Windows build, where SetupScan is not called. The live command is
    // set up in every build and needs no such test.
    bool scanning = scan.replay.command != nullptr && scan.replay.command->parsed();
    bool living = live.replay.command->parsed();
    // Only the chosen struct is finished. A fault found here exits with 2, like one found by the
    // parser, because it too lies in the command line.
    if (!FinishReplay(scanning ? scan.replay : living ? live.replay : replay, error)) {
        std::cerr << "wyx: " << error << "\n";
        return 2;
    }
    try {
        if (scanning) {
            // Copied after FinishReplay and not before; an earlier copy would miss the colours,
            // dates and bar type it fills in.
            scan.scan.replay = scan.replay.options;
            return RunScanCommand(scan.scan, linked, std::cout, std::cerr);
        }
        if (living) {
            live.live.replay = live.replay.options;
            // The parser admits only "csv" and "jsonl", so false means csv.
            live.live.jsonl = live.format == "jsonl";
            return RunLiveCommand(live.live, linked, std::cin, std::cout, std::cerr);
        }
        return RunReplayCommand(replay.options, linked, std::cout, std::cerr);
    } catch (const std::bad_alloc&) {
        // Status 1 keeps a run that ran out of memory apart from a malformed command line, which
        // gives 2.
        std::cerr << "wyx: out of memory\n";
        return 1;
    }
}

}  // namespace wyx
