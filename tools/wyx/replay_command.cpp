#include "replay_command.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "bar_file.h"
#include "calls.h"
#include "log/log.h"
#include "output_files.h"
#include "progress.h"
#include "replay.h"
#include "system.h"
#include "text/txt.h"

namespace fs = std::filesystem;

namespace wyx {
namespace {

constexpr const char* kDailySample = "sample_daily.csv";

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

// The forming states of every bar, from the input file and the options.
bool BuildStates(const ReplayOptions& o, const BarFile& file, FormingBars& states,
                 std::string& error) {
    if (!o.ticksPath.empty()) {
        return TickStates(file.bars, o.parameters.barType, o.parameters.interval, states, error);
    }
    states = o.intrabar > 1 ? IntrabarStates(file.bars, o.intrabar) : FinalStates(file.bars);
    return true;
}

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
    std::string stem = fs::path(input).stem().string();
    if (!o.symbolGiven) o.parameters.symbol = stem.substr(0, kMaxSymbolLength);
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
    if (o.reloadAt > static_cast<int>(states.size())) {
        return fail("--reload-at " + std::to_string(o.reloadAt) + " is beyond the last bar (" +
                    std::to_string(states.size()) + ")");
    }
    std::vector<Call> calls = SequenceCalls(states, o.reloadAt);
    if (calls.size() > static_cast<std::size_t>(kLargestExactInteger) ||
        states.size() > static_cast<std::size_t>(kLargestExactInteger)) {
        return fail("more bars than bar numbers a float carries exactly (16777216)");
    }

    Entries entries;
    std::unique_ptr<Caller> caller = MakeCaller(o, linked, entries, error);
    if (caller == nullptr) return fail(error);
    Replay replay;
    {
        ProgressBar progress(err, calls.size(), StandardErrorIsTerminal());
        replay = RunReplay(calls, states.size(), o.parameters, *caller,
                           [&](std::size_t done) { progress.Update(done); });
    }
    if (!WriteOutputs(o, stem, replay, file.hasTime, out, error)) return fail(error);
    out << replay.summary.Line() << "\n";
    out << "log: " << LibraryLogLocation() << "\n";
    if (replay.summary.errors > 0) {
        err << "wyx: " << replay.summary.errors << " calls answered with an error; the first: "
            << replay.summary.firstError << "\n";
        return 3;
    }
    return 0;
}

}  // namespace wyx
