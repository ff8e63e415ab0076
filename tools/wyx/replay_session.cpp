// The stages of a replay.
//
//   CheckOptions               the options that cannot go together or are out of range
//   InferBarType               bar type and interval from the spacing of the first rows
//   ResolveInput               options, time zone, input file and symbol
//   OpenBarFile                the reader started, the notes on how the file reads, the bar type
//   ChooseCaller               the plan of the calls and the caller of the entry they name
//   RunCalls, ReadAndSend      every bar read and its calls sent, the last bar remembered
//   CheckResults               a run without results warned of, calls with errors a fault
//   Report                     what the screener takes of it
//   FindBundledFile            where the bundled samples are
#include "replay_session.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <vector>

#include "harness/bar_spacing.h"
#include "output/progress.h"
#include "system/system.h"

namespace fs = std::filesystem;

namespace wyx {
namespace {

// Works through one replay as a chain of stages that share the session's members: the options
// settle the input, the reader opened on it supplies the rows that imply the bar type, and the
// plan and caller built from those drive the calls. Every stage starts by testing the stored fault
// and gives up if there is one, so the order matters and the first failure is the one kept. During
// the calls, each row goes from the reader into the call sequence, which hands its calls back to a
// callback that sends, remembers and shows them to the observer. The report can be taken after any
// outcome.
constexpr const char* kDailySample = "sample_daily.csv";
// Rows between two updates of the progress bar.
constexpr std::uint64_t kRowsPerProgressUpdate = 4096;

// The first rule broken supplies the message and the rest go untested. Success is read from the
// message still being empty, so error must come in empty.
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
        // A limit of 0 is an open end, so the order is compared only when both are set: 20240105
        // with no end passes, 20240105 to 20240101 does not.
        error = "the weight curve, sensitivity and close weight must be finite numbers";
    } else if (o.from != 0 && o.to != 0 && o.from > o.to) {
        error = "--from must not be later than --to";
    }
    return error.empty();
}

// The bar type and interval that the spacing of the first rows implies.
void InferBarType(const std::deque<Bar>& rows, bool hasTime, int& barType, int& interval) {
    // Each pair of neighbouring rows adds to at most one list: a gap in minutes within one date,
    // or a gap in days across two dates. Rows at 09:30 and 09:35 of one day give 300 / 60 = 5.
    // Fewer than two rows leave both lists empty.
    std::vector<long long> minutes;
    std::vector<long long> days;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const Bar& a = rows[i - 1];
        const Bar& b = rows[i];
        if (hasTime && a.date == b.date && b.instant > a.instant) {
            // Rows less than a minute apart would divide to 0, so 20 seconds counts as 1 minute.
            minutes.push_back(std::max(1LL, (b.instant - a.instant) / 60));
        }
        if (a.date != b.date) days.push_back(DaysSinceEpoch(b.date) - DaysSinceEpoch(a.date));
    }
    const SpacedBarType spaced = BarTypeOfSpacing(minutes, days);
    barType = spaced.barType;
    interval = spaced.interval;
}

// The error code overload does not throw; a size that cannot be read, as for a pipe, becomes 0.
// The result serves only as the progress bar's total.
std::uint64_t SizeOf(const std::string& path) {
    std::error_code failure;
    std::uintmax_t size = fs::file_size(PathOf(path), failure);
    return failure ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

ReplaySession::ReplaySession(ReplayOptions options, const EntryPoints& linked)
    : options_(std::move(options)), linked_(linked) {}

ReplaySession::~ReplaySession() = default;

// Returns false so that a stage can record its fault and leave in one statement. The message must
// not be empty, since an empty one counts as no fault.
bool ReplaySession::Fail(std::string message, bool nothingWritten) {
    fault_.message = std::move(message);
    fault_.nothingWritten = nothingWritten;
    return false;
}

bool ReplaySession::FailOnInput(const InputProblem& problem) {
    // The kind is kept beside the text because the scan looks at it: NoPriceHeader makes it open
    // the file again as ticks.
    fault_.input = problem.kind;
    return Fail(problem.Describe(input_), true);
}

void ReplaySession::Warn(ReplayWarningKind kind, std::string text) {
    // Counted before the handler runs, and also when no handler is set.
    ++warnings_[kind];
    if (onWarning_) onWarning_(ReplayWarning{kind, std::move(text)});
}

std::uint64_t ReplaySession::Warnings(ReplayWarningKind kind) const {
    // Looks the kind up without operator[], which would insert an entry and cannot be used in a
    // const method.
    auto found = warnings_.find(kind);
    return found == warnings_.end() ? 0 : found->second;
}

bool ReplaySession::WithTime() const { return reader_ != nullptr && reader_->HasTime(); }

std::string ReplaySession::BarTypeText() const { return BarTypeTitle(options_.parameters); }

bool ReplaySession::ResolveInput() {
    if (fault_.Any()) return false;
    std::string error;
    if (!CheckOptions(options_, error)) return Fail(error);
    // The assignment runs only when a zone was named. Otherwise zone_ stays null, which later
    // means that times are sent as written.
    if (!options_.timeZone.empty() && (zone_ = FindTimeZone(options_.timeZone, error)) == nullptr) {
        return Fail(error);
    }
    fromTicks_ = !options_.ticksPath.empty();
    input_ = fromTicks_ ? options_.ticksPath : options_.barsPath;
    if (input_.empty()) {
        input_ = FindBundledFile(kDailySample);
        if (input_.empty())
            return Fail(std::string("cannot find the bundled sample ") + kDailySample);
    }
    // A path that does not exist is no folder either, so it passes here and fails when the file is
    // opened.
    std::error_code failure;
    if (fs::is_directory(PathOf(input_), failure)) {
        return Fail(input_ +
                    " is a folder, not a file of bars (wyx scan replays every file of a folder)");
    }
    // "-" is standard input, which names the outputs and the symbol "stdin".
    stem_ = input_ == "-" ? "stdin" : TextOf(PathOf(input_).stem());
    Parameters& p = options_.parameters;
    // CheckOptions ran before this name was derived, so the cut to the maximum length and the test
    // for an empty symbol below keep its rule for the derived symbol too.
    if (!options_.symbolGiven) p.symbol = stem_.substr(0, kMaxSymbolLength);
    if (p.symbol.empty()) return Fail("the input's name gives no symbol; name one with --symbol");
    return true;
}

bool ReplaySession::OpenBarFile() {
    if (fault_.Any()) return false;
    bool standardInput = input_ == "-";
    // Binary mode hands over the bytes as stored, with no line end translation on Windows.
    if (!standardInput) in_.open(PathOf(input_), std::ios::binary);
    if (!standardInput && !in_) return Fail("cannot open " + input_ + ": " + ErrorText(errno));
    ReadOptions read;
    read.kind = fromTicks_ ? FileKind::Ticks : FileKind::Bars;
    read.skipBad = options_.skipBad;
    read.dateFormat = options_.dateFormat;
    read.thousands = options_.thousands;
    read.zone = zone_;
    // The reader goes on reading from this stream in later stages. in_ is a member declared before
    // reader_, so it outlives the reader.
    reader_ = std::make_unique<BarReader>(standardInput ? std::cin : in_, read);
    // Set before Start, which already reads rows and may skip some. Capturing this holds because a
    // session can be neither copied nor moved.
    reader_->OnSkip([this](const InputProblem& skipped) {
        Warn(ReplayWarningKind::SkippedRow, "skipped " + skipped.Describe(input_));
    });
    InputProblem problem;
    if (!reader_->Start(problem)) return FailOnInput(problem);
    NoteHowTheFileReads();
    // Needs the rows that Start has read ahead, so it cannot come earlier.
    ChooseBarType();
    return true;
}

void ReplaySession::NoteHowTheFileReads() {
    if (reader_->NewestFirst()) {
        Warn(ReplayWarningKind::NewestFirst,
             input_ + " runs newest first; its rows are replayed oldest first");
    }
    if (reader_->EpochDatesDetected()) {
        bool seconds = reader_->DatesFormat().kind == DateFormat::UnixSeconds;
        Warn(ReplayWarningKind::EpochDates, input_ + " gives its dates as epoch " +
                                                (seconds ? "seconds" : "milliseconds") +
                                                " (UTC); --date-format reads them otherwise");
    }
    if (reader_->HasZone()) {
        Warn(ReplayWarningKind::ZonedTimes,
             input_ + " gives times with a zone; they are ordered by the instant and sent as " +
                 (zone_ != nullptr ? "the wall-clock time in " + options_.timeZone
                                   : std::string("the wall-clock time written")));
    }
}

void ReplaySession::ChooseBarType() {
    Parameters& p = options_.parameters;
    if (fromTicks_) {
        if (!options_.barTypeGiven) p.barType = kIntradayBars;
        // The 5 minutes apply only when neither type nor interval was given; a given type keeps
        // the interval already in the parameters.
        if (!options_.barTypeGiven && !options_.intervalGiven) p.interval = 5;
    } else if (!options_.barTypeGiven) {
        // The inference writes to a local, so that an interval given by the user survives: with 15
        // given and rows 5 minutes apart, only the bar type is taken from the rows.
        int interval = p.interval;
        InferBarType(reader_->Ahead(), reader_->HasTime(), p.barType, interval);
        if (!options_.intervalGiven) p.interval = interval;
        barTypeInferred_ = true;
    }
}

bool ReplaySession::ChooseCaller() {
    if (fault_.Any()) return false;
    const Parameters& p = options_.parameters;
    // The plan copies the bar type and interval, so it must be filled after OpenBarFile has
    // settled them.
    plan_.intrabar = options_.intrabar;
    plan_.fromTicks = fromTicks_;
    plan_.barType = p.barType;
    plan_.interval = p.interval;
    plan_.reloadAt = options_.reloadAt;
    std::string error;
    if (!CheckCallPlan(plan_, error)) return Fail(error);
    // Starts from the linked entries and lets a named library replace them. The library is held in
    // a member declared before caller_, so the caller is destroyed first.
    EntryPoints entries = linked_;
    if (!options_.library.empty() && !LoadEntryPoints(options_.library, library_, entries, error)) {
        return Fail(error);
    }
    if (options_.record) {
        caller_ = MakeRecordCaller(entries.record);
    } else if ((caller_ = MakeContextCaller(entries.context)) == nullptr) {
        return Fail("this build has no host simulator; replay with --record");
    }
    return true;
}

void ReplaySession::Remember(const Call& call, const Outcome& outcome) {
    // Calls made while a bar is still forming are passed over, so the report shows a bar's final
    // call and its answer.
    if (!call.lastOfBar) return;
    anyBar_ = true;
    last_ = call;
    lastOutcome_ = outcome;
    // 0 stands for no date yet, so only the first bar remembered sets it.
    if (firstDate_ == 0) firstDate_ = call.values.date;
    lastDate_ = call.values.date;
}

bool ReplaySession::RunCalls(const CallObserver& observe) {
    if (fault_.Any()) return false;
    // Dereferences the caller, so ChooseCaller must have succeeded before.
    Replayer replayer(options_.parameters, *caller_);
    // Shared by reference with ReadAndSend. The observer's refusal clears it, but it is tested
    // only between rows, so the remaining calls of the row at hand are still sent.
    bool reading = true;
    CallSequence sequence(plan_, [&](const Call& call) {
        Outcome outcome = replayer.Send(call);
        Remember(call, outcome);
        if (observe && !observe(call, outcome)) reading = false;
    });
    if (!ReadAndSend(sequence, reading)) return false;
    std::uint64_t skipped = reader_->SkippedRows();
    std::uint64_t good = reader_->GoodRows();
    // Judged only once all rows are read, after the calls went out. 6 skipped against 5 good fails
    // as "6 of 11"; 5 against 5 passes. On failure ran_ stays false and the report carries no
    // summary.
    if (skipped > good) {
        return Fail("more than half the rows of " + input_ + " would be skipped (" +
                        std::to_string(skipped) + " of " + std::to_string(skipped + good) +
                        "); is it the file you meant?",
                    true);
    }
    summary_ = replayer.Summary();
    // The bar count comes from the sequence, which builds the bars; the replayer sees only calls.
    summary_.bars = sequence.Bars();
    ran_ = true;
    return true;
}

bool ReplaySession::ReadAndSend(CallSequence& sequence, const bool& reading) {
    // The bar is cleared from its line before the caller says anything more. Without a
    // terminal it draws nothing, into a stream that goes nowhere.
    std::ostream nowhere(nullptr);
    ProgressBar progress(progressOut_ != nullptr ? *progressOut_ : nowhere, SizeOf(input_),
                         progressOut_ != nullptr);
    std::string error;
    InputProblem problem;
    Bar bar;
    std::uint64_t rows = 0;
    // The flag is tested first, so no further row is read once the observer has refused.
    while (reading && reader_->Next(bar, problem)) {
        if (!sequence.Add(bar, error)) return Fail(error, true);
        // The count is raised before the test, so the first update comes at row 4096 and not at
        // the first row.
        if (++rows % kRowsPerProgressUpdate == 0) progress.Update(reader_->BytesRead());
    }
    // Next returns false both at the end of the input and on a bad row; only the problem's kind
    // tells them apart.
    if (problem.kind != BarFileProblem::None) return FailOnInput(problem);
    if (!sequence.Finish(error)) return Fail(error, true);
    return true;
}

bool ReplaySession::CheckResults() {
    if (fault_.Any()) return false;
    const Parameters& p = options_.parameters;
    if (summary_.calls > 0 && summary_.results == 0) {
        std::string text = "warning: no call produced a result";
        // Raising the window to at least 3 also keeps a negative one from turning huge in the
        // unsigned cast. A window of 20 adds this reason for 20 bars, but not for 21.
        if (static_cast<std::uint64_t>(std::max(p.window, 3)) >= summary_.bars) {
            text += ": the window (" + std::to_string(p.window) +
                    ") is not shorter than the data (" + std::to_string(summary_.bars) + " bars)";
        }
        Warn(ReplayWarningKind::NoResult, text);
    }
    if (summary_.errors > 0) {
        // Set before the fault is stored, it turns the exit status from 1 into 3.
        fault_.callErrors = true;
        return Fail(std::to_string(summary_.errors) +
                    " calls answered with an error; the first: " + summary_.firstError);
    }
    return true;
}

ReplayReport ReplaySession::Report() const {
    ReplayReport report;
    // Until the calls have run to the end, symbol, bar type and summary stay at their defaults.
    // The last bar may still be filled in after a failed run, so the fault has to be looked at
    // first.
    if (ran_) {
        report.symbol = options_.parameters.symbol;
        report.barType = BarTypeText();
        report.summary = summary_;
    }
    report.anyBar = anyBar_;
    report.last = last_;
    report.outcome = lastOutcome_;
    report.warnings = warnings_;
    report.fault = fault_;
    return report;
}

std::string FindBundledFile(const std::string& name) {
    std::error_code ignored;
    std::string exe = ExecutablePath();
    if (!exe.empty()) {
        // Climbs from the executable's folder to the root, so the nearest match wins: /opt/a/bin,
        // /opt/a, /opt, then /. In each folder "data" is tried before the installed place.
        for (fs::path dir = PathOf(exe).parent_path(); !dir.empty(); dir = dir.parent_path()) {
            for (const fs::path& candidate :
                 {dir / "data" / name, dir / "share/qen-wyx/data" / name}) {
                if (fs::is_regular_file(candidate, ignored)) return TextOf(candidate);
            }
            // The parent of the root is the root itself, so without this the loop would never end.
            if (dir == dir.parent_path()) break;
        }
    }
#ifdef WYX_SOURCE_DATA_DIR
    // The path fixed at build time is the last resort, tried after every folder above the
    // executable.
    fs::path built = fs::path(WYX_SOURCE_DATA_DIR) / name;
    if (fs::is_regular_file(built, ignored)) return TextOf(built);
#endif
    return {};
}

}  // namespace wyx
