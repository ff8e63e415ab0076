/*
 * Writes a run's files into a staging folder, moves them into the output folder together, and
 * composes the titles and the HTML chart that go into them. StagedOutputs::Open makes the staging
 * folder, the writers fill paths from Staged, and Commit renames them under a lock; the destructor
 * removes what is left. Commit needs an Open that succeeded, and a FileSink must likewise be
 * opened before Write or Close. Failures come back as false with a reason in error.
 */
#include "output/output_files.h"

#include <algorithm>
#include <cerrno>
#include <ostream>

#include "input/fields.h"
#include "system/system.h"
#include "series/bar_types.h"

namespace fs = std::filesystem;

namespace wyx {

FileSink::~FileSink() {
    // There is a file here only when Close was not called. A failure at this point goes
    // unreported, so a caller must use Close to know that the text was written.
    if (file_ != nullptr) std::fclose(file_);
}

bool FileSink::Open(const fs::path& path, std::string& error) {
    // Messages name the file alone, without the staging folder.
    name_ = TextOf(path.filename());
    file_ = OpenFile(TextOf(path), "wb");
    if (file_ == nullptr) {
        error = "cannot write " + name_ + ": " + ErrorText(errno);
        return false;
    }
    return true;
}

bool FileSink::Write(std::string_view text, std::string& error) {
    // Cleared so that an older errno is not taken for this failure's; EIO stands in when the call
    // sets none.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        error = "cannot write " + name_ + ": " + ErrorText(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

bool FileSink::Close(std::string& error) {
    errno = 0;
    bool flushed = std::fflush(file_) == 0;
    // Kept because fclose may overwrite errno, and a full disk may show only at this flush.
    int flushError = errno;
    bool closed = std::fclose(file_) == 0;
    // fclose gives up the stream even when it fails, so the destructor must not close it again.
    file_ = nullptr;
    if (!flushed || !closed) {
        error = "cannot write " + name_ + ": " + ErrorText(flushError != 0 ? flushError : errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

bool StreamSink::Write(std::string_view text, std::string& error) {
    errno = 0;
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out_) {
        error = "cannot write " + name_ + ": " + ErrorText(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

// The stream belongs to the caller and is only flushed. Its failure state lasts until cleared, so
// an earlier failed Write makes this fail too.
bool StreamSink::Close(std::string& error) {
    errno = 0;
    out_.flush();
    if (!out_) {
        error = "cannot write " + name_ + ": " + ErrorText(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

namespace {

constexpr std::string_view kStagingPrefix = ".wyx-";
// The lock of the commit step, beside the staging folders.
constexpr std::string_view kCommitLock = ".wyx-commit.lock";

// The process id in a staging folder's name (".wyx-<digits>-<letters>"), or 0.
long StagingOwner(std::string_view name) {
    if (!name.starts_with(kStagingPrefix)) return 0;
    name.remove_prefix(kStagingPrefix.size());
    std::size_t dash = name.find('-');
    // Nine digits at most keep the number within a 32-bit long. The commit lock's name has no
    // second dash and so gives 0.
    if (dash == 0 || dash == std::string_view::npos || dash > 9 || dash + 1 == name.size()) return 0;
    long pid = 0;
    for (char c : name.substr(0, dash)) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// Removes the staging folders of runs that died before they removed them: only folders of that
// name (never links), and only those of a process that is gone.
void RemoveDeadRunsFolders(const fs::path& folder) {
    std::error_code failure;
    const long self = ProcessId();
    // An error in listing the folder ends the loop without a report, so clearing up does not fail
    // the run.
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
        const long owner = StagingOwner(TextOf(it->path().filename()));
        // A folder with this process's own id may belong to another StagedOutputs still in use.
        if (owner <= 0 || owner == self || !ProcessIsGone(owner)) continue;
        std::error_code ignored;
        if (fs::is_directory(it->symlink_status(ignored))) fs::remove_all(it->path(), ignored);
    }
}

std::string WaitText(int milliseconds) {
    return milliseconds % 1000 == 0 ? std::to_string(milliseconds / 1000) + " s"
                                    : std::to_string(milliseconds) + " ms";
}

}  // namespace

StagedOutputs::~StagedOutputs() {
    if (staging_.empty()) return;
    StopRemovingOnInterrupt();
    std::error_code ignored;
    fs::remove_all(staging_, ignored);
}

bool StagedOutputs::Open(const fs::path& folder, const std::vector<std::string>& names,
                         std::string& error) {
    std::error_code failure;
    fs::create_directories(folder, failure);
    if (failure) {
        error = "cannot make the output folder " + TextOf(folder) + ": " + failure.message();
        return false;
    }
    // An absolute path keeps the target the same if the working directory changes before Commit.
    folder_ = fs::absolute(folder, failure);
    if (failure) folder_ = folder;
    RemoveDeadRunsFolders(folder_);
    // StagingOwner must be able to read this name back, or later runs would not find the folder to
    // remove it.
    std::string prefix = std::string(kStagingPrefix) + std::to_string(ProcessId()) + "-";
    std::string made = MakePrivateFolder(TextOf(folder_ / prefix), error);
    if (made.empty()) return false;
    staging_ = PathOf(made);
    RemoveOnInterrupt(made, names);
    return true;
}

bool StagedOutputs::Commit(const std::vector<std::string>& written,
                           const std::vector<std::string>& stale, std::string& error,
                           int waitMilliseconds) {
    // The lock and the deferral below both last until MoveIntoPlace has returned; the deferral
    // then ends first, the lock after it.
    ProcessLock lock;
    long holder = 0;
    if (!lock.Acquire(TextOf(folder_ / kCommitLock), waitMilliseconds, holder, error)) {
        // Any other failure keeps the reason Acquire gave.
        if (lock.WasBusy()) {
            std::string other = holder > 0 ? "another run (process " + std::to_string(holder) + ")"
                                           : "another run";
            error = other + " is moving its files into " + TextOf(folder_) + "; waited " +
                    WaitText(waitMilliseconds) + " for it";
        }
        return false;
    }
    // A signal now would leave the folder with some files of this run and some of the last.
    DeferredInterrupts deferred;
    return MoveIntoPlace(written, stale, error);
}

bool StagedOutputs::MoveIntoPlace(const std::vector<std::string>& written,
                                  const std::vector<std::string>& stale, std::string& error) {
    std::error_code failure;
    // Every target is checked before the first rename, so that a folder in the way stops the
    // commit with nothing moved. A link to a folder passes, since the rename replaces the link
    // itself.
    for (const std::string& name : written) {
        if (fs::is_directory(fs::symlink_status(folder_ / PathOf(name), failure))) {
            error = "cannot write " + TextOf(folder_ / PathOf(name)) + ": " + ErrorText(EISDIR);
            return false;
        }
    }
    for (const std::string& name : written) {
        fs::rename(staging_ / PathOf(name), folder_ / PathOf(name), failure);
        if (failure) {
            error = "cannot write " + TextOf(folder_ / PathOf(name)) + ": " + failure.message();
            return false;
        }
    }
    // Comes after the renames, so that old files stay as long as one can still fail. A removal
    // that fails is not reported, and a folder of that name is left alone.
    for (const std::string& name : stale) {
        // A link is removed itself, never what it points to.
        if (fs::is_regular_file(fs::symlink_status(folder_ / PathOf(name), failure)) ||
            fs::is_symlink(fs::symlink_status(folder_ / PathOf(name), failure))) {
            fs::remove(folder_ / PathOf(name), failure);
        }
    }
    return true;
}

std::string TimeframeName(const Parameters& p) {
    if (p.barType == kIntradayBars && p.interval > 0) {
        // 60 gives "1 h" and 240 "4 h", but 90 stays "90 min".
        return p.interval % 60 == 0 ? std::to_string(p.interval / 60) + " h" : std::to_string(p.interval) + " min";
    }
    return BarTypeTitle(p);
}

std::string ChartHeading(const Parameters& p) {
    return ShownUtf8(p.symbol) + "  |  " + TimeframeName(p) + "  |  window " + std::to_string(p.window) +
           ", smoothing " + std::to_string(p.smoothing) + ", weight curve " + FloatText(p.weightCurve) +
           ", sensitivity " + FloatText(p.sensitivity) + ", close weight " + FloatText(p.closeWeight) + "%";
}

std::string ChartTitle(const Parameters& p, const std::vector<ChartBar>& bars) {
    std::string title = ChartHeading(p);
    if (!bars.empty()) {
        // The bars must be in order of time, since only the first and last are read.
        title += "  |  " + FormatDate(bars.front().date) + " to " + FormatDate(bars.back().date);
    }
    return title;
}

bool WriteCharts(const ChartPicture& picture, const StagedOutputs& staged, const std::string& stem,
                 std::string& error) {
    // The SVG is tried only once the PNG has succeeded, so error holds the first reason.
    return WriteChartPng(picture, TextOf(staged.Staged(stem + ".png")), error) &&
           WriteChartSvg(picture, TextOf(staged.Staged(stem + ".svg")), error);
}

HtmlChart HtmlChartOf(const Parameters& parameters, const std::vector<ChartBar>& shown,
                      std::vector<ChartBar> every, bool withTime, const ChartLook& look) {
    HtmlChart chart;
    // The bars shown follow one another among every bar, and each has a time of its own.
    auto first = std::find_if(every.begin(), every.end(), [&](const ChartBar& bar) {
        // With nothing shown no bar matches: first becomes every.size() and the span is empty.
        return !shown.empty() && bar.date == shown.front().date && bar.time == shown.front().time;
    });
    // If the 200 bars shown start at index 800 of 1000, the span is 800 to 1000. Both ends must be
    // worked out before every is moved from below.
    chart.shown.first = static_cast<std::size_t>(first - every.begin());
    chart.shown.end = std::min(every.size(), chart.shown.first + shown.size());
    // The page adds the dates of the bars in view.
    chart.picture.title = ChartHeading(parameters);
    chart.picture.bars = std::move(every);
    chart.picture.withTime = withTime;
    chart.picture.look = look;
    chart.parameters = parameters;
    return chart;
}

bool WriteHtmlChart(const HtmlChart& chart, const StagedOutputs& staged, const std::string& name,
                    std::string& error) {
    FileSink file;
    // Close belongs in the chain because buffered text may fail to reach the disk only there; when
    // Write fails, the destructor closes the file.
    return file.Open(staged.Staged(name), error) && file.Write(ChartHtml(chart), error) && file.Close(error);
}

}  // namespace wyx
