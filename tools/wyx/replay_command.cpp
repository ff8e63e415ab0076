// The replay command: the stages of a replay session with the outputs around them, the results
// CSV, the charts and a summary.
//
//   SameFile                   the check of the output files against the inputs
//   ResultsWriter              the results CSV written in pieces as the calls go
//   ReplayOutputs              the results CSV and the charts, staged and moved into place
//   Replay                     the session's stages and the outputs, the outcome reported
//   LibraryLogLocation         where the library's log is
//   RunReplayCommand           the command as the command line calls it
#include "replay_command.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "log/log.h"
#include "output/chart.h"
#include "output/output_files.h"
#include "output/results_csv.h"
#include "system/system.h"
#include "text/txt.h"

namespace fs = std::filesystem;

namespace wyx {
namespace {

// The results CSV goes to its file in pieces of about this size.
constexpr std::size_t kWriteChunk = 1 << 20;

// Whether writing to target would replace one of the inputs, also through links.
bool SameFile(const fs::path& target, const std::string& input) {
    std::error_code failure;
    return !input.empty() && fs::exists(target, failure) && fs::equivalent(target, PathOf(input), failure);
}

bool Failed(ReplayFault& fault, std::string message, bool nothingWritten) {
    fault.message = std::move(message);
    fault.nothingWritten = nothingWritten;
    return false;
}

// The results CSV, kept in a buffer that goes to the sink whenever it holds kWriteChunk bytes.
// After a failed write it writes nothing more and keeps the reason.
class ResultsWriter {
public:
    ResultsWriter(TextSink& sink, bool withTime)
        : sink_(sink), withTime_(withTime), buffer_(ResultsCsvHeader(withTime)) {}

    bool Add(const Call& call, const Outcome& outcome) {
        AppendResultsCsvRow(call, outcome, withTime_, buffer_);
        if (buffer_.size() >= kWriteChunk) Flush();
        return error_.empty();
    }
    bool Close() {
        Flush();
        if (error_.empty()) sink_.Close(error_);
        return error_.empty();
    }
    const std::string& Error() const { return error_; }

private:
    void Flush() {
        if (error_.empty() && !buffer_.empty()) sink_.Write(buffer_, error_);
        buffer_.clear();
    }

    TextSink& sink_;
    bool withTime_;
    std::string buffer_;
    std::string error_;
};

// What `wyx replay` writes: the results CSV as the calls go, into a staged file of the output
// folder or onto standard output, and after the last call the charts; the staged files are
// moved into place together.
class ReplayOutputs {
public:
    // The session has resolved its input, which names the files.
    ReplayOutputs(const ReplaySession& session, std::ostream& out);

    // False when one of the files would replace an input.
    bool CheckTargets(ReplayFault& fault) const;
    // The staging folder and the results' file in it, or standard output. The session has
    // opened its bar file, which tells whether the rows have times.
    bool Open(ReplayFault& fault);
    // One call's row of the results and bar of the charts. False once a write has failed.
    bool Take(const Call& call, const Outcome& outcome);
    // The results closed, the charts written, the files moved into place and named on info.
    bool Finish(std::ostream& info, ReplayFault& fault);
    // Whether a range was asked for that holds none of the bars.
    bool RangeMissedTheBars() const;

private:
    bool WriteImageCharts(const std::vector<ChartBar>& bars, ReplayFault& fault);
    bool WriteHtml(const std::vector<ChartBar>& bars, ReplayFault& fault);

    const ReplaySession& session_;
    const ReplayOptions& options_;
    bool toFiles_;
    fs::path folder_;
    std::string csvName_;
    std::vector<std::string> chartNames_;
    std::string htmlName_;
    StagedOutputs staged_;
    FileSink file_;
    StreamSink standardOutput_;
    std::unique_ptr<ResultsWriter> results_;
    ChartRange chart_;
    // The HTML chart holds every bar and opens on those of the chart's range.
    ChartRange every_;
    std::vector<std::string> written_;
    std::vector<std::string> stale_;
    std::string chartNote_;
};

ReplayOutputs::ReplayOutputs(const ReplaySession& session, std::ostream& out)
    : session_(session),
      options_(session.Options()),
      toFiles_(options_.outDir != "-"),
      folder_(toFiles_ ? PathOf(options_.outDir) : fs::path()),
      csvName_(session.Stem() + ".csv"),
      chartNames_{session.Stem() + ".png", session.Stem() + ".svg"},
      htmlName_(session.Stem() + ".html"),
      standardOutput_(out, "the results to standard output"),
      chart_(options_.from, options_.to, options_.last, options_.parameters.neutralColour),
      every_(0, 0, 0, options_.parameters.neutralColour) {}

bool ReplayOutputs::CheckTargets(ReplayFault& fault) const {
    if (!toFiles_) return true;
    for (const std::string& name : {csvName_, chartNames_[0], chartNames_[1], htmlName_}) {
        for (const std::string& source : {session_.Input(), options_.library}) {
            if (SameFile(folder_ / PathOf(name), source)) {
                return Failed(fault,
                              "the results would replace the input " + source +
                                  "; choose another --out folder",
                              false);
            }
        }
    }
    return true;
}

bool ReplayOutputs::Open(ReplayFault& fault) {
    std::string error;
    if (toFiles_ &&
        (!staged_.Open(folder_, {csvName_, chartNames_[0], chartNames_[1], htmlName_}, error) ||
         !file_.Open(staged_.Staged(csvName_), error))) {
        return Failed(fault, error, false);
    }
    results_ = std::make_unique<ResultsWriter>(
        toFiles_ ? static_cast<TextSink&>(file_) : standardOutput_, session_.WithTime());
    return true;
}

bool ReplayOutputs::Take(const Call& call, const Outcome& outcome) {
    bool writing = results_->Add(call, outcome);
    chart_.Add(call, outcome);
    if (options_.html) every_.Add(call, outcome);
    return writing;
}

bool ReplayOutputs::WriteImageCharts(const std::vector<ChartBar>& bars, ReplayFault& fault) {
    if (!options_.chart) return true;
    if (!ChartsAvailable()) {
        chartNote_ = "chart: none (this build of wyx was made without cairo)\n";
        return true;
    }
    if (bars.empty()) {
        chartNote_ = "chart: none (no bars in the chosen range)\n";
        return true;
    }
    ChartPicture picture;
    picture.bars = bars;
    picture.withTime = session_.WithTime();
    picture.title = ChartTitle(options_.parameters, picture.bars);
    picture.look = options_.look;
    std::string error;
    if (!WriteCharts(picture, staged_, session_.Stem(), error)) {
        // The user knows the output folder, not the private one inside it.
        std::string staging = TextOf(staged_.Staged(""));
        std::size_t at = error.find(staging);
        if (at != std::string::npos)
            error.replace(at, staging.size(), TextOf(staged_.Folder() / ""));
        return Failed(fault, error, true);
    }
    written_.insert(written_.end(), chartNames_.begin(), chartNames_.end());
    stale_ = {htmlName_};
    return true;
}

bool ReplayOutputs::WriteHtml(const std::vector<ChartBar>& bars, ReplayFault& fault) {
    if (!options_.chart || !options_.html || bars.empty()) return true;
    if (!HtmlChartsAvailable()) {
        chartNote_ +=
            "chart: no HTML (this build of wyx was made without the chart library's "
            "npm package: run npm ci at the top of the clone and build again)\n";
        return true;
    }
    std::string error;
    HtmlChart chart =
        HtmlChartOf(options_.parameters, bars, every_.Bars(), session_.WithTime(), options_.look);
    if (!WriteHtmlChart(chart, staged_, htmlName_, error)) return Failed(fault, error, true);
    written_.push_back(htmlName_);
    stale_.erase(std::find(stale_.begin(), stale_.end(), htmlName_));
    return true;
}

bool ReplayOutputs::Finish(std::ostream& info, ReplayFault& fault) {
    if (!results_->Close()) return Failed(fault, results_->Error(), toFiles_);
    if (!toFiles_) return true;
    written_ = {csvName_};
    stale_ = chartNames_;
    stale_.push_back(htmlName_);
    std::vector<ChartBar> bars = chart_.Bars();
    if (!WriteImageCharts(bars, fault) || !WriteHtml(bars, fault)) return false;
    std::string error;
    // A run that waited in vain for another's commit has put none of its files in place.
    if (!staged_.Commit(written_, stale_, error)) return Failed(fault, error, false);
    for (const std::string& name : written_) {
        info << (name == csvName_ ? "results: " : "chart: ") << TextOf(staged_.Folder() / PathOf(name))
             << "\n";
    }
    info << chartNote_;
    return true;
}

bool ReplayOutputs::RangeMissedTheBars() const {
    return (options_.from != 0 || options_.to != 0) && chart_.Bars().empty() && chart_.AnyBars();
}

void Print(const ReplayFault& fault, std::ostream& err) {
    err << "wyx: " << fault.message << (fault.nothingWritten ? "\nnothing was written" : "")
        << "\n";
}

int Failure(const ReplayFault& fault, std::ostream& err) {
    Print(fault, err);
    return fault.ExitStatus();
}

// The stages of the session, with the outputs opened before the calls and finished after them.
int Replay(const ReplayOptions& options, const EntryPoints& linked, std::ostream& out,
           std::ostream& err) {
    ReplaySession session(options, linked);
    session.OnWarning(
        [&err](const ReplayWarning& warning) { err << "wyx: " << warning.text << "\n"; });
    if (StandardErrorIsTerminal()) session.ShowProgressOn(err);
    if (!session.ResolveInput()) return Failure(session.Fault(), err);
    ReplayOutputs outputs(session, out);
    ReplayFault fault;
    if (!outputs.CheckTargets(fault)) return Failure(fault, err);
    if (!session.OpenBarFile() || !session.ChooseCaller()) return Failure(session.Fault(), err);
    if (!outputs.Open(fault)) return Failure(fault, err);
    auto take = [&outputs](const Call& call, const Outcome& outcome) {
        return outputs.Take(call, outcome);
    };
    if (!session.RunCalls(take)) return Failure(session.Fault(), err);

    std::ostream& info = options.outDir == "-" ? err : out;
    if (!outputs.Finish(info, fault)) return Failure(fault, err);
    info << "bar type: " << session.BarTypeText()
         << (session.BarTypeInferred() ? " (from the rows' spacing)" : "") << "\n";
    info << session.Summary().Line() << "\n";
    info << "log: " << LibraryLogLocation() << "\n";
    bool resultsWent = session.CheckResults();
    if (outputs.RangeMissedTheBars()) {
        err << "wyx: warning: no bars in the chosen range; the data runs from "
            << FormatDate(session.FirstDate()) << " to " << FormatDate(session.LastDate()) << "\n";
    }
    return resultsWent ? 0 : Failure(session.Fault(), err);
}

}  // namespace

std::string LibraryLogLocation() {
    CTxt path;
    if (GetLogPath(path) < 0) return "none (no folder for settings and logs; set QEN_WYX_HOME)";
    return path.Str();
}

int RunReplayCommand(const ReplayOptions& options, const EntryPoints& linked, std::ostream& out,
                     std::ostream& err) {
    try {
        return Replay(options, linked, out, err);
    } catch (const std::bad_alloc&) {
        err << "wyx: " << kReplayOutOfMemory << "\n";
        return 1;
    }
}

}  // namespace wyx
