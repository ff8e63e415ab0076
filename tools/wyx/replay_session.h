// One replay in stages: the options and the input resolved, the bar file opened, the caller of
// the entry chosen, the calls run and their results checked. `wyx replay` runs them all and
// writes the outputs around them; `wyx scan` runs them without outputs and takes the report of
// the last bar. A stage that fails keeps its fault, and the later stages do nothing.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "calls/callers.h"
#include "calls/calls.h"
#include "calls/parameters.h"
#include "calls/replayer.h"
#include "input/bar_file.h"
#include "input/fields.h"
#include "input/zone.h"
#include "output/chart.h"

namespace wyx {

struct ReplayOptions {
    std::string barsPath;        // empty: the bundled daily sample (unless ticksPath is given)
    std::string ticksPath;       // bars built from ticks, every tick sent as a call
    std::string outDir = "out";  // "-": the results CSV on standard output, no chart
    Parameters parameters;
    bool symbolGiven = false;    // else the symbol is the input file's name without extension
    bool barTypeGiven = false;   // else ticks make intraday bars, bar files the type their
                                 // rows imply
    bool intervalGiven = false;  // else ticks make 5-minute bars, bar files take the interval
                                 // their rows imply
    int intrabar = 1;
    int reloadAt = 0;
    bool record = false;  // QEN_WY on a record instead of QEN_WY64 on a host context
    std::string library;  // load the entries from this file instead of the linked ones
    bool skipBad = false;
    DateFormat dateFormat;
    std::string timeZone;   // IANA name: zoned times sent as this zone's wall clock
    char thousands = '\0';  // the numbers' thousands mark, '\0' for none
    int from = 0;           // chart range, YYYYMMDD; 0 for an open end
    int to = 0;
    std::size_t last = 300;  // chart of the last bars when no range is given; 0 for all
    bool chart = true;
    ChartLook look;     // scale, volume pane and size of the PNG and SVG
    bool html = false;  // also the interactive HTML chart of every bar
};

// Where the bundled samples are: a "data" folder beside the executable or above it, or the
// installed one (share/qen-wyx/data above the executable), else the one of the source tree this
// tool was built from. Empty when none holds the file.
std::string FindBundledFile(const std::string& name);

// Said when a replay runs out of memory.
inline constexpr char kReplayOutOfMemory[] =
    "out of memory: the replay needs more memory than the system gives it";

// What the user is told on the way, without the replay stopping.
enum class ReplayWarningKind {
    SkippedRow,   // a row left out under --skip-bad
    NewestFirst,  // the file runs newest first; its rows go oldest first
    EpochDates,   // the dates were found to be epoch seconds or milliseconds
    ZonedTimes,   // the times carry a zone
    NoResult,     // no call produced a result
};

struct ReplayWarning {
    ReplayWarningKind kind;
    std::string text;  // for the user, as the command line prints it after "wyx: "
};

// Why a replay stopped, or that some of its calls answered with errors.
struct ReplayFault {
    std::string message;  // for the user, without the command line's "wyx: "
    BarFileProblem input = BarFileProblem::None;  // the kind, when the bar file is at fault
    bool nothingWritten = false;  // said below the message: the replay left no file behind
    bool callErrors = false;      // every call went through, some answered with an error

    bool Any() const { return !message.empty(); }
    // 0 when there is no fault, 3 for calls that answered with errors, else 1.
    int ExitStatus() const { return !Any() ? 0 : callErrors ? 3 : 1; }
};

// What a replay ended with, for the screener: the last bar's final call and its answer.
struct ReplayReport {
    std::string symbol;   // these three once the calls have run
    std::string barType;  // as the summary names it: "daily", "intraday 15", ...
    ReplaySummary summary;
    bool anyBar = false;
    Call last;
    Outcome outcome;
    std::map<ReplayWarningKind, std::uint64_t> warnings;  // how many of each kind
    ReplayFault fault;
};

class ReplaySession {
public:
    // Told of every call and its answer as the calls go. Returns false to stop reading after
    // the bar at hand (the results could not be written).
    using CallObserver = std::function<bool(const Call&, const Outcome&)>;
    using WarningHandler = std::function<void(const ReplayWarning&)>;

    ReplaySession(ReplayOptions options, const EntryPoints& linked);
    ~ReplaySession();
    ReplaySession(const ReplaySession&) = delete;
    ReplaySession& operator=(const ReplaySession&) = delete;

    // Called with each warning as it arises; they are counted either way.
    void OnWarning(WarningHandler handler) { onWarning_ = std::move(handler); }
    // Draws a progress bar on terminal while the calls run (when the input is large).
    void ShowProgressOn(std::ostream& terminal) { progressOut_ = &terminal; }

    // The stages, in this order. Each returns false with the fault in Fault().
    // The options checked, the time zone found, the input file and the symbol chosen.
    bool ResolveInput();
    // The file's header and first rows read, and the bar type and interval they imply.
    bool OpenBarFile();
    // The plan that turns the bars into calls, and the caller of the entry.
    bool ChooseCaller();
    // Every bar read and its calls sent, each call and its answer to observe.
    bool RunCalls(const CallObserver& observe = {});
    // Warns when no call produced a result; fails when calls answered with errors.
    bool CheckResults();

    const ReplayFault& Fault() const { return fault_; }
    // The options with what the stages resolved: symbol, bar type and interval.
    const ReplayOptions& Options() const { return options_; }
    const std::string& Input() const { return input_; }
    // The input file's name without its extension, which names the output files.
    const std::string& Stem() const { return stem_; }
    bool WithTime() const;
    bool BarTypeInferred() const { return barTypeInferred_; }
    std::string BarTypeText() const;
    const ReplaySummary& Summary() const { return summary_; }
    // The dates of the first and the last bar sent; 0 before any.
    int FirstDate() const { return firstDate_; }
    int LastDate() const { return lastDate_; }
    std::uint64_t Warnings(ReplayWarningKind kind) const;

    ReplayReport Report() const;

private:
    bool Fail(std::string message, bool nothingWritten = false);
    bool FailOnInput(const InputProblem& problem);
    void Warn(ReplayWarningKind kind, std::string text);
    void NoteHowTheFileReads();
    void ChooseBarType();
    // Reads the bars into sequence while reading holds.
    bool ReadAndSend(CallSequence& sequence, const bool& reading);
    void Remember(const Call& call, const Outcome& outcome);

    ReplayOptions options_;
    EntryPoints linked_;
    WarningHandler onWarning_;
    std::ostream* progressOut_ = nullptr;
    ReplayFault fault_;
    std::map<ReplayWarningKind, std::uint64_t> warnings_;

    std::shared_ptr<const TimeZone> zone_;
    bool fromTicks_ = false;
    std::string input_;
    std::string stem_;
    std::ifstream in_;
    std::unique_ptr<BarReader> reader_;
    bool barTypeInferred_ = false;
    CallPlan plan_;
    LoadedLibrary library_;
    std::unique_ptr<Caller> caller_;

    bool ran_ = false;
    ReplaySummary summary_;
    bool anyBar_ = false;
    Call last_;
    Outcome lastOutcome_;
    int firstDate_ = 0;
    int lastDate_ = 0;
};

}  // namespace wyx
