// The live command: a feed's lines answered one at a time.
//
//   CheckLiveOptions, MakeLiveCaller   the options checked, the caller of the entry chosen
//   ReadDirective                      "# bar-type=intraday interval=5" above the header
//   LiveFeed                           the header, then each bar or tick into its call and the
//                                      answer written at once; re-sent bars, older lines, the
//                                      reload, bad lines
//   RunLiveCommand                     the lines read until the end or an interrupt, the summary
#include "live_command.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calls/calls.h"
#include "calls/replayer.h"
#include "input/bar_file.h"
#include "input/csv.h"
#include "input/fields.h"
#include "input/line_reader.h"
#include "output/results_csv.h"
#include "output/results_jsonl.h"
#include "system/interrupt.h"
#include "system/system.h"

namespace wyx {
namespace {

// The input's name in the messages, and the symbol when none is given.
constexpr char kInputName[] = "stdin";

// The result is whether error is still empty, so error must come in empty.
bool CheckLiveOptions(const LiveOptions& options, std::string& error) {
    const Parameters& p = options.replay.parameters;
    if (p.symbol.empty() || p.symbol.size() > kMaxSymbolLength) {
        error = "the symbol must have 1 to " + std::to_string(kMaxSymbolLength) + " characters";
    } else if (!std::isfinite(p.weightCurve) || !std::isfinite(p.sensitivity) ||
               !std::isfinite(p.closeWeight)) {
        error = "the weight curve, sensitivity and close weight must be finite numbers";
    }
    return error.empty();
}

// Starts from the linked entries and lets a named library replace them; the options then choose
// the record or the context entry. A null result means failure.
std::unique_ptr<Caller> MakeLiveCaller(const ReplayOptions& options, const EntryPoints& linked,
                                       LoadedLibrary& library, std::string& error) {
    EntryPoints entries = linked;
    if (!options.library.empty() && !LoadEntryPoints(options.library, library, entries, error)) {
        return nullptr;
    }
    if (options.record) return MakeRecordCaller(entries.record);
    std::unique_ptr<Caller> caller = MakeContextCaller(entries.context);
    if (caller == nullptr) error = "this build has no host simulator; run with --record";
    return caller;
}

// The bar type and interval that a comment line above the header names, as "key=value" words:
// "# bar-type=intraday interval=5". Other words are the comment's own. False with error for a
// value that does not read.
bool ReadDirective(std::string_view line, Parameters& p, std::string& error) {
    // Starts after the leading '#' marks. In "# bar-type=intraday interval=5" the blank at
    // position 1 gives an empty word, skipped for want of '='; the next words start at 2 and 20,
    // and npos ends the loop.
    std::size_t pos = line.find_first_not_of('#');
    while (pos != std::string_view::npos && pos < line.size()) {
        std::size_t end = line.find_first_of(" \t,;", pos);
        std::string_view word = line.substr(pos, end == std::string_view::npos ? end : end - pos);
        pos = end == std::string_view::npos ? end : line.find_first_not_of(" \t,;", end);
        std::size_t equals = word.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = word.substr(0, equals);
        std::string value(word.substr(equals + 1));
        // p is changed word by word, so a failure at a later word leaves the earlier ones applied;
        // callers that need all or nothing pass a copy.
        if (key == "bar-type" && !ParseBarType(value, p.barType)) {
            error = "unknown bar type " + ShownUtf8(value);
            return false;
        }
        if (key == "interval") {
            char* rest = nullptr;
            long long n = std::strtoll(value.c_str(), &rest, 10);
            // The end pointer refuses trailing text such as "5m". "interval=" needs the separate
            // empty test, because strtoll then stops at the terminator as it does after a good
            // number.
            if (value.empty() || *rest != '\0' || n < -kLargestExactInteger ||
                n > kLargestExactInteger) {
                error = "expected a whole number for the interval, found " + ShownUtf8(value);
                return false;
            }
            p.interval = static_cast<int>(n);
        }
    }
    return true;
}

std::string When(const Bar& bar, bool withTime) {
    return withTime ? FormatDate(bar.date) + " " + FormatTime(bar.time) : FormatDate(bar.date);
}

// Turns each line into at most one write. Take chooses the handler, the handlers and the
// sequence's callback build answer_, and Flush sends it. Until a header is accepted there is no
// sequence, so rows are taken only once header_ is true.
class LiveFeed {
public:
    LiveFeed(const LiveOptions& options, Caller& caller, std::ostream& out, std::ostream& err);

    // Answers one line; false when the answers can no longer be written.
    bool Take(const std::string& line, std::int64_t number, bool tooLong);
    void PrintSummary(std::uint64_t lines);

private:
    void TakeHeader(const std::string& line, std::int64_t number);
    void TakeRow(const std::string& line, std::int64_t number);
    bool SendRow(const Bar& bar, std::string& error);
    void StartSeries();
    void Answer(const Call& call, const Outcome& outcome);
    void Refuse(std::int64_t number, const std::string& reason);
    bool Flush();

    LiveOptions options_;
    // Refers into options_, the feed's own copy, so it must stay declared after options_ and
    // before replayer_, which is constructed from it.
    Parameters& parameters_;
    std::ostream& out_;
    std::ostream& err_;
    Replayer replayer_;
    BarRowReader rows_;
    std::unique_ptr<CallSequence> sequence_;
    CallPlan plan_;
    bool header_ = false;
    char separator_ = ',';
    bool withTime_ = false;
    std::vector<std::string> columns_;
    CsvRecord record_;
    std::string row_;
    std::string answer_;
    // The line being answered, kept for the callback, which is handed only the call.
    std::int64_t number_ = 0;
    // The last row accepted. Refused rows leave it alone, so they don't shift the time that later
    // rows are compared with.
    Bar last_;
    bool haveLast_ = false;
    // Counts from 1 and grows with each reload, so the number of reloads is pass_ - 1.
    int pass_ = 1;
    std::uint64_t barsBefore_ = 0;  // the bars of the series before the reloads
    std::uint64_t refused_ = 0;
    bool epochNoted_ = false;
};

ReadOptions LiveReadOptions(const LiveOptions& options, std::shared_ptr<const TimeZone> zone) {
    ReadOptions read;
    read.kind = options.ticks ? FileKind::Ticks : FileKind::Bars;
    read.dateFormat = options.replay.dateFormat;
    read.thousands = options.replay.thousands;
    read.zone = std::move(zone);
    return read;
}

std::shared_ptr<const TimeZone> ZoneOf(const ReplayOptions& options) {
    std::string ignored;  // checked before the feed is made
    return options.timeZone.empty() ? nullptr : FindTimeZone(options.timeZone, ignored);
}

LiveFeed::LiveFeed(const LiveOptions& options, Caller& caller, std::ostream& out,
                   std::ostream& err)
    : options_(options), parameters_(options_.replay.parameters), out_(out), err_(err),
      replayer_(parameters_, caller), rows_(LiveReadOptions(options, ZoneOf(options.replay))) {
    // The plan's bar type and interval wait for the header, since directives above it may still
    // change them.
    plan_.fromTicks = options.ticks;
    plan_.ticksAtOnce = true;
}

// Each path either leaves an answer for Flush or returns true early for a line that gets none. The
// length test comes first so that a cut line isn't parsed as if it were whole.
bool LiveFeed::Take(const std::string& line, std::int64_t number, bool tooLong) {
    number_ = number;
    answer_.clear();
    if (tooLong) {
        Refuse(number, "the line is longer than " + std::to_string(kMaxRecordBytes) +
                           " bytes, the longest the tool reads");
    } else if (Trim(line).empty() || (header_ && line[0] == '#')) {
        return true;  // blank lines and comments ask for no answer
    } else if (line[0] == '#') {
        std::string error;
        // Read into a copy, so that a directive with one good and one bad value changes nothing.
        Parameters named = parameters_;
        if (!ReadDirective(line, named, error)) {
            Refuse(number, error);
        } else {
            // A value given on the command line wins over the directive's.
            if (!options_.replay.barTypeGiven) parameters_.barType = named.barType;
            if (!options_.replay.intervalGiven) parameters_.interval = named.interval;
            return true;
        }
    } else if (!header_) {
        TakeHeader(line, number);
    } else {
        TakeRow(line, number);
    }
    return Flush();
}

// header_ is set only after every check has passed. A refused header therefore leaves the feed
// waiting, and the next line that is neither blank nor a comment is tried as the header.
void LiveFeed::TakeHeader(const std::string& line, std::int64_t number) {
    separator_ = DetectSeparator(line);
    CsvError csvError;
    InputProblem problem;
    if (!SplitCsvLine(line, separator_, number, record_, csvError)) {
        Refuse(number, InputProblem{number, csvError.column, "", csvError.message}.Describe(
                           kInputName));
        return;
    }
    if (!rows_.Header(record_, separator_, problem)) {
        Refuse(number, problem.Describe(kInputName));
        return;
    }
    // Fixes the bar type and interval for the run; comment lines after the header are skipped
    // unread.
    plan_.barType = parameters_.barType;
    plan_.interval = parameters_.interval;
    std::string error;
    if (!CheckCallPlan(plan_, error)) {
        Refuse(number, error);
        return;
    }
    header_ = true;
    // Intraday and tick bars show a time even when the input has no time column.
    withTime_ = rows_.HasTimeColumn() || parameters_.barType == kIntradayBars ||
                parameters_.barType == kTickBars;
    StartSeries();
    std::string header = ResultsCsvHeader(withTime_);
    // The names are taken from the CSV header so that JSON answers, built from the same CSV row,
    // match it column by column.
    columns_ = ResultsColumns(header);
    if (!options_.jsonl) {
        answer_ = header;
        return;
    }
    answer_ = "{\"line\":" + std::to_string(number) + ",\"columns\":[";
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        answer_ += (i == 0 ? "" : ",") + JsonString(columns_[i]);
    }
    answer_ += "]}\n";
}

// Adds the old sequence's bars to the total before replacing it, as the count goes with it. The
// callback holds this, so the feed must stay where it is while the sequence lives.
void LiveFeed::StartSeries() {
    if (sequence_ != nullptr) barsBefore_ += sequence_->Bars();
    sequence_ = std::make_unique<CallSequence>(
        plan_, [this](const Call& call) { Answer(call, replayer_.Send(call)); });
}

void LiveFeed::Answer(const Call& sent, const Outcome& outcome) {
    Call call = sent;
    // A new sequence isn't told which pass it belongs to, so the number is put on a copy of the
    // call here.
    call.pass = pass_;
    row_.clear();
    AppendResultsCsvRow(call, outcome, withTime_, row_);
    // Appended rather than assigned, so that if one row leads to several calls, each keeps its
    // answer.
    answer_ += options_.jsonl ? ResultsJsonLine(columns_, row_, number_) : row_;
}

// Splits, reads and sends the row; a failure at any step refuses the line and returns before last_
// is touched.
void LiveFeed::TakeRow(const std::string& line, std::int64_t number) {
    CsvError csvError;
    InputProblem problem;
    Bar bar;
    if (!SplitCsvLine(line, separator_, number, record_, csvError)) {
        Refuse(number, InputProblem{number, csvError.column, "", csvError.message}.Describe(
                           kInputName));
        return;
    }
    if (!rows_.Row(record_, bar, problem)) {
        Refuse(number, problem.Describe(kInputName));
        return;
    }
    // Asked after the row is read, and noted once per run on err, so that the answers on out stay
    // undisturbed.
    if (rows_.EpochDatesDetected() && !epochNoted_) {
        epochNoted_ = true;
        err_ << "wyx: the dates are epoch "
             << (rows_.DatesFormat().kind == DateFormat::UnixSeconds ? "seconds" : "milliseconds")
             << " (UTC); --date-format reads them otherwise\n";
    }
    std::string error;
    if (!SendRow(bar, error)) {
        Refuse(number, error);
        return;
    }
    last_ = bar;
    haveLast_ = true;
}

// The bar into its call: a new bar (or tick), the forming bar again at the same time stamp, or
// refused as older than the last one unless it starts the series over.
bool LiveFeed::SendRow(const Bar& bar, std::string& error) {
    // With the last bar at 10:05, one at 10:00 is refused or starts a reload, another at 10:05 is
    // sent again, and one at 10:10 is added. haveLast_ keeps the first row from being compared
    // with an unset bar.
    if (haveLast_ && bar.instant < last_.instant) {
        if (!options_.reloadOnOlder) {
            const char* what = options_.ticks ? "tick" : "bar";
            error = InputProblem{bar.line, 0, "",
                                 std::string("expected a ") + what +
                                     " not earlier than the one on line " +
                                     std::to_string(last_.line) + " (" +
                                     When(last_, withTime_) + "), found " + When(bar, withTime_) +
                                     "; the line is left out (--reload-on-older starts over)"}
                        .Describe(kInputName);
            return false;
        }
        // Both steps come before Add below, so that the older bar is the first of the new sequence
        // and its answer carries the new pass.
        ++pass_;
        StartSeries();
    } else if (haveLast_ && bar.instant == last_.instant && !options_.ticks) {
        return sequence_->Resend(bar, error);
    }
    return sequence_->Add(bar, error);
}

void LiveFeed::Refuse(std::int64_t number, const std::string& reason) {
    ++refused_;
    if (options_.jsonl) {
        answer_ = "{\"line\":" + std::to_string(number) + ",\"input_error\":" +
                  JsonString(reason) + "}\n";
    } else {
        answer_ = "error," + std::to_string(number) + ',' + CsvField(ShownUtf8(reason)) + '\n';
    }
}

// Flushed after each line because the feed may be waiting for the answer before it writes more. A
// false result ends the reading loop in RunLiveCommand.
bool LiveFeed::Flush() {
    out_.write(answer_.data(), static_cast<std::streamsize>(answer_.size()));
    out_.flush();
    return static_cast<bool>(out_);
}

void LiveFeed::PrintSummary(std::uint64_t lines) {
    ReplaySummary summary = replayer_.Summary();
    // Replaces the replayer's bar count with the sequences' own: 120 bars before a reload and 130
    // since give 250.
    summary.bars = barsBefore_ + (sequence_ != nullptr ? sequence_->Bars() : 0);
    err_ << "wyx: " << lines << " lines, " << refused_ << " refused, " << pass_ - 1
         << (pass_ == 2 ? " reload" : " reloads") << "; " << summary.Line() << "\n";
}

}  // namespace

int RunLiveCommand(const LiveOptions& given, const EntryPoints& linked, std::istream& in,
                   std::ostream& out, std::ostream& err) {
    LiveOptions options = given;
    Parameters& p = options.replay.parameters;
    if (!options.replay.symbolGiven) p.symbol = kInputName;
    // Ticks default to intraday bars of interval 5. The "given" flags stay false, so a directive
    // above the header can still replace these defaults; with a bar type given, the interval is
    // left as it came.
    if (options.ticks && !options.replay.barTypeGiven) p.barType = kIntradayBars;
    if (options.ticks && !options.replay.barTypeGiven && !options.replay.intervalGiven) {
        p.interval = 5;
    }
    std::string error;
    // Declared before caller and so destroyed after it, because the caller may hold entries of
    // this library.
    LoadedLibrary library;
    std::unique_ptr<Caller> caller;
    // The checks stop at the first failure, whose message is the one printed. CheckLiveOptions
    // must run first, while error is still empty.
    if (!CheckLiveOptions(options, error) ||
        (!options.replay.timeZone.empty() && FindTimeZone(options.replay.timeZone, error) == nullptr) ||
        (caller = MakeLiveCaller(options.replay, linked, library, error)) == nullptr) {
        err << "wyx: " << error << "\n";
        return 1;
    }
    LiveFeed feed(options, *caller, out, err);
    StopReadingOnInterrupt();
    LineReader lines(in);
    std::string line;
    bool tooLong = false;
    while (!Interrupted() && lines.Next(line, tooLong)) {
        if (!feed.Take(line, lines.Number(), tooLong)) break;
    }
    // Counts every line read, including blanks, comments and refused lines.
    feed.PrintSummary(static_cast<std::uint64_t>(lines.Number()));
    // 130 is the shell convention for a program ended by an interrupt: 128 plus signal number 2.
    return Interrupted() ? 130 : 0;
}

}  // namespace wyx
