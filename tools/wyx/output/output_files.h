// The files a replay writes into its output folder: the results CSV and the chart as PNG and
// SVG, and as HTML when asked for. They are written into a private folder beside their targets
// and renamed into place only when every one of them is complete, so that a failed run leaves
// the folder as it was.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "output/chart.h"
#include "output/chart_html.h"
#include "system/system.h"
#include "calls/parameters.h"

namespace wyx {

// Where the text of the results CSV goes. Write and Close return false with the system's
// reason in error.
class TextSink {
public:
    virtual ~TextSink() = default;
    virtual bool Write(std::string_view text, std::string& error) = 0;
    virtual bool Close(std::string& error) = 0;
};

// A file created for writing; removed by nobody (it lives in a staging folder).
class FileSink : public TextSink {
public:
    ~FileSink() override;
    bool Open(const std::filesystem::path& path, std::string& error);
    bool Write(std::string_view text, std::string& error) override;
    bool Close(std::string& error) override;

private:
    std::FILE* file_ = nullptr;
    std::string name_;
};

// A stream such as standard output.
class StreamSink : public TextSink {
public:
    StreamSink(std::ostream& out, std::string name) : out_(out), name_(std::move(name)) {}
    bool Write(std::string_view text, std::string& error) override;
    bool Close(std::string& error) override;

private:
    std::ostream& out_;
    std::string name_;
};

// A private folder inside the output folder for the files of one run, ".wyx-<process id>-..."
// Whatever is still in it when the object goes is removed with it, and so it is when an
// interrupt or termination signal ends the run. Those of runs whose process is gone are
// removed by the next run into the folder.
class StagedOutputs {
public:
    StagedOutputs() = default;
    ~StagedOutputs();
    StagedOutputs(const StagedOutputs&) = delete;
    StagedOutputs& operator=(const StagedOutputs&) = delete;

    // How long Commit waits for another run's commit into the same folder, by default.
    static constexpr int kCommitWaitMilliseconds = 10000;

    // Makes the output folder when needed, removes the private folders that runs now gone
    // left in it, and makes this run's; names are the files that may be staged, removed by a
    // signal that ends the run.
    bool Open(const std::filesystem::path& folder, const std::vector<std::string>& names,
              std::string& error);
    const std::filesystem::path& Folder() const { return folder_; }
    std::filesystem::path Staged(const std::string& name) const { return staging_ / PathOf(name); }
    // Moves the files written into place (after checking that none of their targets is a
    // folder) and removes the targets in stale, files of an earlier run this one did not make.
    // Runs into one folder take turns for this step, so that the folder holds one run's set:
    // it waits up to waitMilliseconds for another run's, then fails naming that run.
    bool Commit(const std::vector<std::string>& written, const std::vector<std::string>& stale,
                std::string& error, int waitMilliseconds = kCommitWaitMilliseconds);

private:
    bool MoveIntoPlace(const std::vector<std::string>& written,
                       const std::vector<std::string>& stale, std::string& error);

    std::filesystem::path folder_;
    std::filesystem::path staging_;
};

// The timeframe as traders name it: "1 min", "5 min", "1 h", "daily", "weekly".
std::string TimeframeName(const Parameters& parameters);
// The title of a replay's chart: symbol, timeframe, parameters (the heading) and the dates
// shown, as valid UTF-8 whatever bytes the symbol holds.
std::string ChartHeading(const Parameters& parameters);
std::string ChartTitle(const Parameters& parameters, const std::vector<ChartBar>& bars);

// Draws the chart into name.png and name.svg of the staging folder. False with a reason.
bool WriteCharts(const ChartPicture& picture, const StagedOutputs& staged, const std::string& stem,
                 std::string& error);

// The HTML chart of every bar (those of the last pass), opening on shown, the bars the PNG shows.
HtmlChart HtmlChartOf(const Parameters& parameters, const std::vector<ChartBar>& shown,
                      std::vector<ChartBar> every, bool withTime, const ChartLook& look);

// Writes the HTML chart into name of the staging folder. False with a reason.
bool WriteHtmlChart(const HtmlChart& chart, const StagedOutputs& staged, const std::string& name,
                    std::string& error);

}  // namespace wyx
