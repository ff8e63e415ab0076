// The replay command: one bar file through an entry of the library into the results CSV, the
// charts and a summary.
//
//   CheckOptions, MakeCaller   the options checked, and the caller of the entry they name
//   InferBarType               bar type and interval from the spacing of the first rows
//   SameFile, SizeOf           the checks of the output files against the inputs
//   Replay                     bars read, calls sent, outputs written, the outcome reported
//   LibraryLogLocation,        where the library's log and the bundled files are
//   FindBundledFile
//   RunReplayCommand           the command as the command line calls it
#include "replay_command.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>

#include "input/bar_file.h"
#include "output/chart.h"
#include "log/log.h"
#include "output/output_files.h"
#include "output/progress.h"
#include "output/results_csv.h"
#include "system/system.h"
#include "text/txt.h"
#include "input/zone.h"

namespace fs = std::filesystem;

namespace wyx {
namespace {

constexpr const char* kDailySample = "sample_daily.csv";
// The results CSV goes to its file in pieces of about this size.
constexpr std::size_t kWriteChunk = 1 << 20;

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

struct Entries {
    LoadedLibrary library;
    EntryPoints points;
};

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

// The most common of the values, the smallest on a tie; 0 when there are none.
long long MostCommon(const std::vector<long long>& values) {
    std::map<long long, int> counts;
    for (long long value : values) ++counts[value];
    long long best = 0;
    int bestCount = 0;
    for (auto [value, count] : counts) {
        if (count > bestCount) {
            best = value;
            bestCount = count;
        }
    }
    return best;
}

// The bar type and interval that the spacing of the first rows implies: intraday bars of the
// typical minutes between rows of one day, else daily, weekly or monthly bars by the typical
// days between rows.
void InferBarType(const std::deque<Bar>& rows, bool hasTime, int& barType, int& interval) {
    std::vector<long long> minutes;
    std::vector<long long> days;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const Bar& a = rows[i - 1];
        const Bar& b = rows[i];
        if (hasTime && a.date == b.date && b.instant > a.instant) {
            minutes.push_back(std::max(1LL, (b.instant - a.instant) / 60));
        }
        if (a.date != b.date) days.push_back(DaysSinceEpoch(b.date) - DaysSinceEpoch(a.date));
    }
    if (!minutes.empty() && minutes.size() * 2 >= days.size()) {
        barType = kIntradayBars;
        interval = static_cast<int>(std::min(MostCommon(minutes), 1440LL));
        return;
    }
    long long gap = MostCommon(days);
    barType = gap >= 20 ? kMonthlyBars : gap >= 5 ? kWeeklyBars : kDailyBars;
    interval = 1;
}


// Whether writing to target would replace one of the inputs, also through links.
bool SameFile(const fs::path& target, const std::string& input) {
    std::error_code failure;
    return !input.empty() && fs::exists(target, failure) && fs::equivalent(target, input, failure);
}

std::uint64_t SizeOf(const std::string& path) {
    std::error_code failure;
    std::uintmax_t size = fs::file_size(path, failure);
    return failure ? 0 : static_cast<std::uint64_t>(size);
}

int Replay(const ReplayOptions& options, const EntryPoints& linked, std::ostream& out,
           std::ostream& err, ReplayReport* report) {
    ReplayOptions o = options;
    Parameters& p = o.parameters;
    std::string error;
    auto fail = [&](const std::string& message) {
        err << "wyx: " << message << "\n";
        return 1;
    };
    if (!CheckOptions(o, error)) return fail(error);
    std::shared_ptr<const TimeZone> zone;
    if (!o.timeZone.empty() && (zone = FindTimeZone(o.timeZone, error)) == nullptr) {
        return fail(error);
    }
    bool fromTicks = !o.ticksPath.empty();
    std::string input = fromTicks ? o.ticksPath : o.barsPath;
    if (input.empty()) {
        input = FindBundledFile(kDailySample);
        if (input.empty()) return fail(std::string("cannot find the bundled sample ") + kDailySample);
    }
    std::error_code failure;
    if (fs::is_directory(input, failure)) {
        return fail(input + " is a folder, not a file of bars (wyx scan replays every file of a folder)");
    }
    std::string stem = fs::path(input).stem().string();
    if (!o.symbolGiven) p.symbol = stem.substr(0, kMaxSymbolLength);
    if (p.symbol.empty()) return fail("the input's name gives no symbol; name one with --symbol");

    bool toStandardOutput = o.outDir == "-";
    bool writeFiles = report == nullptr && !toStandardOutput;
    fs::path outFolder = toStandardOutput ? fs::path() : fs::path(o.outDir);
    const std::string csvName = stem + ".csv";
    const std::vector<std::string> chartNames = {stem + ".png", stem + ".svg"};
    const std::string htmlName = stem + ".html";
    if (writeFiles) {
        for (const std::string& name : {csvName, chartNames[0], chartNames[1], htmlName}) {
            for (const std::string& source : {input, o.library}) {
                if (SameFile(outFolder / name, source)) {
                    return fail("the results would replace the input " + source +
                                "; choose another --out folder");
                }
            }
        }
    }

    std::ifstream in(input, std::ios::binary);
    if (!in) return fail("cannot open " + input + ": " + ErrorText(errno));
    ReadOptions readOptions;
    readOptions.kind = fromTicks ? FileKind::Ticks : FileKind::Bars;
    readOptions.skipBad = o.skipBad;
    readOptions.dateFormat = o.dateFormat;
    readOptions.thousands = o.thousands;
    readOptions.zone = zone;
    BarReader reader(in, readOptions);
    reader.OnSkip([&](const InputProblem& skipped) {
        err << "wyx: skipped " << skipped.Describe(input) << "\n";
    });
    InputProblem problem;
    auto badInput = [&]() { return fail(problem.Describe(input) + "\nnothing was written"); };
    if (!reader.Start(problem)) return badInput();
    if (reader.NewestFirst()) {
        err << "wyx: " << input << " runs newest first; its rows are replayed oldest first\n";
    }
    if (reader.EpochDatesDetected()) {
        err << "wyx: " << input << " gives its dates as epoch "
            << (reader.DatesFormat().kind == DateFormat::UnixSeconds ? "seconds" : "milliseconds")
            << " (UTC); --date-format reads them otherwise\n";
    }
    if (reader.HasZone()) {
        err << "wyx: " << input << " gives times with a zone; they are ordered by the instant "
            << "and sent as "
            << (zone != nullptr ? "the wall-clock time in " + o.timeZone
                                : std::string("the wall-clock time written"))
            << "\n";
    }

    bool inferred = false;
    if (fromTicks) {
        if (!o.barTypeGiven) p.barType = kIntradayBars;
        if (!o.barTypeGiven && !o.intervalGiven) p.interval = 5;
    } else if (!o.barTypeGiven) {
        int interval = p.interval;
        InferBarType(reader.Ahead(), reader.HasTime(), p.barType, interval);
        if (!o.intervalGiven) p.interval = interval;
        inferred = true;
    }
    CallPlan plan;
    plan.intrabar = o.intrabar;
    plan.fromTicks = fromTicks;
    plan.barType = p.barType;
    plan.interval = p.interval;
    plan.reloadAt = o.reloadAt;
    if (!CheckCallPlan(plan, error)) return fail(error);

    Entries entries;
    std::unique_ptr<Caller> caller = MakeCaller(o, linked, entries, error);
    if (caller == nullptr) return fail(error);

    StagedOutputs staged;
    FileSink file;
    StreamSink standardOutput(out, "the results to standard output");
    TextSink* sink = nullptr;
    if (writeFiles) {
        if (!staged.Open(outFolder, error) || !file.Open(staged.Staged(csvName), error)) {
            return fail(error);
        }
        sink = &file;
    } else if (toStandardOutput) {
        sink = &standardOutput;
    }
    bool withTime = reader.HasTime();
    std::string buffer = sink != nullptr ? ResultsCsvHeader(withTime) : std::string();
    std::string writeError;
    auto flush = [&]() {
        if (sink != nullptr && writeError.empty() && !buffer.empty()) sink->Write(buffer, writeError);
        buffer.clear();
    };

    Replayer replayer(p, *caller);
    ChartRange chart(o.from, o.to, o.last, p.neutralColour);
    // The HTML chart holds every bar and opens on those of the chart's range.
    ChartRange every(0, 0, 0, p.neutralColour);
    ReplayReport latest;
    int firstDate = 0;
    int lastDate = 0;
    CallSequence sequence(plan, [&](const Call& call) {
        Outcome outcome = replayer.Send(call);
        if (sink != nullptr) {
            AppendResultsCsvRow(call, outcome, withTime, buffer);
            if (buffer.size() >= kWriteChunk) flush();
        }
        chart.Add(call, outcome);
        if (o.html) every.Add(call, outcome);
        if (call.lastOfBar) {
            latest.anyBar = true;
            latest.last = call;
            latest.outcome = outcome;
            if (firstDate == 0) firstDate = call.values.date;
            lastDate = call.values.date;
        }
    });
    {
        ProgressBar progress(err, SizeOf(input), StandardErrorIsTerminal() && report == nullptr);
        Bar bar;
        std::uint64_t rows = 0;
        while (writeError.empty() && reader.Next(bar, problem)) {
            if (!sequence.Add(bar, error)) return fail(error + "\nnothing was written");
            if (++rows % 4096 == 0) progress.Update(reader.BytesRead());
        }
        if (!problem.message.empty()) return badInput();
        if (!sequence.Finish(error)) return fail(error + "\nnothing was written");
    }
    if (reader.SkippedRows() > reader.GoodRows()) {
        return fail("more than half the rows of " + input + " would be skipped (" +
                    std::to_string(reader.SkippedRows()) + " of " +
                    std::to_string(reader.SkippedRows() + reader.GoodRows()) +
                    "); is it the file you meant?\nnothing was written");
    }
    flush();
    if (sink != nullptr && writeError.empty()) sink->Close(writeError);
    if (!writeError.empty()) {
        return fail(writeError + (writeFiles ? "\nnothing was written" : ""));
    }
    ReplaySummary& summary = replayer.Summary();
    summary.bars = sequence.Bars();

    std::ostream& info = toStandardOutput ? err : out;
    std::vector<std::string> written;
    std::vector<std::string> stale = chartNames;
    stale.push_back(htmlName);
    std::string chartNote;
    if (writeFiles) {
        written.push_back(csvName);
        std::vector<ChartBar> bars = chart.Bars();
        if (!o.chart) {
        } else if (!ChartsAvailable()) {
            chartNote = "chart: none (this build of wyx was made without cairo)\n";
        } else if (bars.empty()) {
            chartNote = "chart: none (no bars in the chosen range)\n";
        } else {
            ChartPicture picture;
            picture.bars = bars;
            picture.withTime = withTime;
            picture.title = ChartTitle(p, picture.bars);
            picture.look = o.look;
            if (!WriteCharts(picture, staged, stem, error)) {
                std::string staging = staged.Staged("").string();
                std::size_t at = error.find(staging);
                if (at != std::string::npos) error.replace(at, staging.size(), (staged.Folder() / "").string());
                return fail(error + "\nnothing was written");
            }
            written.insert(written.end(), chartNames.begin(), chartNames.end());
            stale = {htmlName};
        }
        std::string failure;
        if (o.chart && o.html && !bars.empty()) {
            if (!HtmlChartsAvailable()) {
                chartNote += "chart: no HTML (this build of wyx was made without the chart library's "
                             "npm package: run npm ci at the top of the clone and build again)\n";
            } else if (WriteHtmlChart(HtmlChartOf(p, bars, every.Bars(), withTime, o.look), staged,
                                      htmlName, failure)) {
                written.push_back(htmlName);
                stale.erase(std::find(stale.begin(), stale.end(), htmlName));
            } else {
                return fail(failure + "\nnothing was written");
            }
        }
        if (!staged.Commit(written, stale, error)) return fail(error);
        for (const std::string& name : written) {
            info << (name == csvName ? "results: " : "chart: ") << (staged.Folder() / name).string()
                 << "\n";
        }
        info << chartNote;
    }
    info << "bar type: " << BarTypeTitle(p) << (inferred ? " (from the rows' spacing)" : "") << "\n";
    info << summary.Line() << "\n";
    if (report == nullptr) info << "log: " << LibraryLogLocation() << "\n";
    if (summary.calls > 0 && summary.results == 0) {
        err << "wyx: warning: no call produced a result";
        if (static_cast<std::uint64_t>(std::max(p.window, 3)) >= summary.bars) {
            err << ": the window (" << p.window << ") is not shorter than the data (" << summary.bars
                << " bars)";
        }
        err << "\n";
    }
    if ((o.from != 0 || o.to != 0) && chart.Bars().empty() && chart.AnyBars()) {
        err << "wyx: warning: no bars in the chosen range; the data runs from " << FormatDate(firstDate)
            << " to " << FormatDate(lastDate) << "\n";
    }
    if (report != nullptr) {
        latest.symbol = p.symbol;
        latest.barType = BarTypeTitle(p);
        latest.summary = summary;
        *report = latest;
    }
    if (summary.errors > 0) {
        err << "wyx: " << summary.errors << " calls answered with an error; the first: "
            << summary.firstError << "\n";
        return 3;
    }
    return 0;
}

}  // namespace

std::string LibraryLogLocation() {
    CTxt path;
    if (GetLogPath(path) < 0) return "none (no folder for settings and logs; set QEN_WYX_HOME)";
    return path.Str();
}

std::string FindBundledFile(const std::string& name) {
    std::error_code ignored;
    std::string exe = ExecutablePath();
    if (!exe.empty()) {
        for (fs::path dir = fs::path(exe).parent_path(); !dir.empty(); dir = dir.parent_path()) {
            for (const fs::path& candidate : {dir / "data" / name, dir / "share/qen-wyx/data" / name}) {
                if (fs::is_regular_file(candidate, ignored)) return candidate.string();
            }
            if (dir == dir.parent_path()) break;
        }
    }
#ifdef WYX_SOURCE_DATA_DIR
    fs::path built = fs::path(WYX_SOURCE_DATA_DIR) / name;
    if (fs::is_regular_file(built, ignored)) return built.string();
#endif
    return {};
}

int RunReplayCommand(const ReplayOptions& options, const EntryPoints& linked, std::ostream& out,
                     std::ostream& err, ReplayReport* report) {
    try {
        return Replay(options, linked, out, err, report);
    } catch (const std::bad_alloc&) {
        err << "wyx: out of memory: the replay needs more memory than the system gives it\n";
        return 1;
    }
}

}  // namespace wyx
