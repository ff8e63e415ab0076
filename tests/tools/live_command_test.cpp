// wyx live: the built tool driven through pipes, one line written and its answer read before
// the next (so that no buffering can hide), against the replay of the same data; and the lines
// it refuses, in process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "live_command.h"
#include "output/results_jsonl.h"
#include "support/test_support.h"

namespace wyx {
namespace {

using testing_support::FakeHost;
using testing_support::ReadFile;
using testing_support::TempDir;

// Holds the live command to the answers of a replay over the same data. WyxProcess runs the built
// executable with pipes on its three standard streams. The LivePipeTest fixture uses it to take a
// replay's output as the expected lines, then feeds live line by line and collects one answer for
// each. The later tests start no process: Answers runs RunLiveCommand on string streams, so that
// refusals, reloads and JSON output show in plain text. The fixture's helpers close the input,
// read the output to its end and only then wait for the exit code, an order that keeps either side
// from blocking on the other.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The built wyx with its standard input, output and error on pipes; the library keeps its
// settings and logs in home.
class WyxProcess {
public:
    WyxProcess(const std::vector<std::string>& args, const std::string& home) {
        int in[2], out[2], err[2];
        // In each pair, index 0 is the end to read from and index 1 the end to write to. Without
        // its pipes a test has nothing to talk to, so a failure here stops the whole test program.
        if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            // dup2 makes copies at descriptors 0, 1 and 2, which survive execv, so all six
            // originals can be closed afterwards.
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            // in[1] matters most here: a child holding the write end of its own input would not
            // see end of file after the parent's CloseInput.
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
            // Set after the fork, so only the child's environment changes.
            setenv("QEN_WYX_HOME", home.c_str(), 1);
            // execv wants pointers to non-const char and a null pointer at the end. The pointers
            // lead into args, which stays alive until the call.
            std::vector<char*> argv{const_cast<char*>(WYX_EXECUTABLE)};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(WYX_EXECUTABLE, argv.data());
            // Reached only when execv fails. _exit leaves out the exit handlers and stream buffers
            // copied from the test program, which would otherwise run or be flushed twice.
            _exit(127);
        }
        // The parent gives up the child's ends. If it kept out[1] or err[1] open, ReadAll would
        // wait for an end of file that cannot come.
        close(in[0]);
        close(out[1]);
        close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }
    // The input is closed first, so that a child still reading sees the end of its data. Wait runs
    // only if the test has not already collected the child, since it sets pid_ to -1.
    ~WyxProcess() {
        CloseInput();
        close(out_);
        close(err_);
        if (pid_ > 0) Wait();
    }

    void Write(const std::string& text) {
        // write may take only part of the text, so each round goes on from the first byte not yet
        // taken.
        for (std::size_t done = 0; done < text.size();) {
            ssize_t n = write(in_, text.data() + done, text.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    void CloseInput() {
        if (in_ >= 0) close(in_);
        // The -1 makes a second call do nothing; the destructor calls this again after a test has
        // closed the input itself.
        in_ = -1;
    }
    // The next line of standard output; empty after 20 s without one (a hang, not a timing).
    std::string ReadLine() {
        std::string line;
        for (;;) {
            // One read can bring several lines or a piece of one. With "ab\ncd" pending, this call
            // returns "ab" and "cd" stays for the next.
            std::size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            pollfd ready{out_, POLLIN, 0};
            // The limit starts afresh for each chunk, not for the whole line.
            if (poll(&ready, 1, 20000) <= 0) return {};
            char buffer[4096];
            ssize_t n = read(out_, buffer, sizeof buffer);
            // At end of output, text without a newline is not returned but stays in pending_,
            // where RestOfOutput picks it up.
            if (n <= 0) return {};
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Blocks until the write end of the pipe is closed, in practice until the child ends. Call it
    // only once the child has a reason to stop: its input closed or an interrupt sent.
    std::string ReadAll(int fd) {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    // pending_ comes first because ReadLine may have read past the line it returned.
    std::string RestOfOutput() { return pending_ + ReadAll(out_); }
    std::string Error() { return ReadAll(err_); }
    void Interrupt() { kill(pid_, SIGINT); }
    // Gives the exit code, or 128 plus the signal number as a shell does, so a child killed by
    // SIGINT (2) gives 130. Clearing pid_ keeps the destructor from waiting for the same child
    // again.
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string pending_;
};

class LivePipeTest : public ::testing::Test {
protected:
    // The results CSV of wyx replay with args, on standard output.
    std::string Replay(std::vector<std::string> args) {
        args.insert(args.begin(), "replay");
        for (const char* more : {"--no-chart", "-o", "-", "--symbol", "LIVE"}) args.push_back(more);
        WyxProcess replay(args, home.path());
        replay.CloseInput();
        // Read to the end before Wait: the results can be larger than a pipe holds, and a child
        // blocked on a full pipe would not exit.
        std::string results = replay.RestOfOutput();
        EXPECT_EQ(replay.Wait(), 0) << replay.Error();
        return results;
    }
    // Feeds lines to wyx live with args one at a time, each answer read before the next line.
    std::vector<std::string> Live(std::vector<std::string> args,
                                  const std::vector<std::string>& feed) {
        args.insert(args.begin(), "live");
        for (const char* more : {"--symbol", "LIVE"}) args.push_back(more);
        WyxProcess live(args, home.path());
        std::vector<std::string> answers;
        for (const std::string& line : feed) {
            live.Write(line + "\n");
            answers.push_back(live.ReadLine());
            // Stopping at the first missing answer makes a hang cost one time limit instead of one
            // for each remaining line. The shorter list then fails the caller's comparison.
            if (answers.back().empty()) break;  // no answer came
        }
        live.CloseInput();
        // Each line fed has had its one answer by now, so anything left over is an answer too
        // many.
        EXPECT_EQ(live.RestOfOutput(), "");
        EXPECT_EQ(live.Wait(), 0);
        return answers;
    }

    // One folder for each test, shared by its replay and live runs, so both work with the same
    // settings.
    TempDir home;
    std::string data = WYX_DATA_DIR;
};

TEST_F(LivePipeTest, ReSentFormingBarsAnswerAsTheReplayOfIntrabarSteps) {
    // The replay's intrabar steps, fed back as bars: every step but the last of a bar comes at
    // the time of the one before it, the forming bar sent again.
    std::vector<std::string> expected = Lines(Replay({data + "/sample_daily.csv", "--intrabar", "3"}));
    // Guards the comparison below: a replay that printed next to nothing would make a feed just as
    // short, and the two could agree without testing much.
    ASSERT_GT(expected.size(), 3000u);
    std::vector<std::string> feed{"Date,Open,High,Low,Close,Volume"};
    // Starts at 1 because expected[0] is the column line, which answers the feed's own header.
    // Fields 2 to 7 of a result row are the date, open, high, low, close and volume.
    for (std::size_t i = 1; i < expected.size(); ++i) {
        CsvRecord row;
        CsvError error;
        ASSERT_TRUE(SplitCsvLine(expected[i], ',', 1, row, error));
        feed.push_back(row.fields[2] + ',' + row.fields[3] + ',' + row.fields[4] + ',' +
                       row.fields[5] + ',' + row.fields[6] + ',' + row.fields[7]);
    }
    EXPECT_EQ(Live({"--bar-type", "daily"}, feed), expected);
}

TEST_F(LivePipeTest, TicksAnswerAtOnceAsTheReplayOfTicks) {
    std::vector<std::string> expected = Lines(Replay({"--ticks", data + "/sample_ticks.csv"}));
    EXPECT_EQ(Live({"--ticks"}, Lines(ReadFile(data + "/sample_ticks.csv"))), expected);
}

TEST_F(LivePipeTest, AnInterruptEndsTheFeedWithTheSummary) {
    WyxProcess live({"live"}, home.path());
    live.Write("Date,Open,High,Low,Close\n2020-01-02,1,2,0.5,1.5\n");
    // Both answers, the column line and the row of pass 1, bar 1, are read before the interrupt.
    // That way both lines have been handled and the counts in the summary are settled.
    EXPECT_NE(live.ReadLine(), "");
    EXPECT_EQ(live.ReadLine().substr(0, 4), "1,1,");
    live.Interrupt();
    // The input is still open here, so it is the interrupt and not an end of file that ends the
    // feed and lets Error reach its end.
    EXPECT_NE(live.Error().find("2 lines, 0 refused, 0 reloads; 1 bars, 1 calls"), std::string::npos);
    EXPECT_EQ(live.Wait(), 130);
}

TEST_F(LivePipeTest, ReplayReadsADashAsStandardInput) {
    std::string file = data + "/sample_daily.csv";
    WyxProcess replay({"replay", "-", "--no-chart", "-o", "-", "--symbol", "LIVE"}, home.path());
    replay.Write(ReadFile(file));
    replay.CloseInput();
    EXPECT_EQ(replay.RestOfOutput(), Replay({file}));
}

// The answers of an in-process feed, one per answered line.
std::vector<std::string> Answers(const LiveOptions& options, const std::string& feed,
                                 std::string* summary = nullptr) {
    TempDir dir;
    FakeHost host(dir.path());
    std::istringstream in(feed);
    std::ostringstream out;
    std::ostringstream err;
    // The command must return 0 even when it refuses lines: a refusal is an answer, not a failure
    // of the run.
    EXPECT_EQ(RunLiveCommand(options, LinkedEntryPoints(), in, out, err), 0);
    if (summary != nullptr) *summary = err.str();
    return Lines(out.str());
}

bool StartsWith(const std::string& text, const std::string& start) {
    // compare cuts its count to the length of text, so a text shorter than start simply does not
    // match.
    return text.compare(0, start.size(), start) == 0;
}

// The first fields of an answer: "1,2,2020-01-03" of a row, "error,5" of a refused line.
std::string Head(const std::string& answer, int fields) {
    std::size_t end = 0;
    // The search starts at 0 the first time and one past the last comma after that. For 3 fields
    // of "1,2,2020-01-03,x" end moves to 1, 3 and 14, which leaves "1,2,2020-01-03". With too few
    // commas it becomes npos and the whole text is returned.
    for (int i = 0; i < fields && end != std::string::npos; ++i) end = answer.find(',', end + (i > 0));
    return answer.substr(0, end);
}

TEST(LiveFeedTest, BadLinesAndOlderStampsAreAnsweredAndTheFeedGoesOn) {
    struct Case {
        const char* name;
        bool reloadOnOlder;
        const char* line;       // after a header and bars of 2 and 3 January 2020
        const char* answer;     // the first three fields of its answer
        const char* reason;     // part of a refusal's reason
        const char* next;       // the answer to a bar of 6 January then
    };
    // The last column shows what each line did to the numbering. A refused line takes no number,
    // so the next bar is 3 of pass 1. A reload starts pass 2 with the older bar as its bar 1, so
    // the next is 2. A bar sent again stays bar 2.
    const Case cases[] = {
        {"too few fields", false, "2020-01-04,1,2", "error,6,\"stdin:6: column 4", "expected 5 fields", "1,3,2020-01-06"},
        {"bad number", false, "2020-01-04,1,x,1,1", "error,6,\"stdin:6: column 3 (High)", "expected a number", "1,3,2020-01-06"},
        {"bad date", false, "2020-13-04,1,2,1,1", "error,6,\"stdin:6: column 1 (Date)", "", "1,3,2020-01-06"},
        {"open quote", false, "2020-01-04,\"1,2,1,1", "error,6,stdin:6: column 2", "no closing quote", "1,3,2020-01-06"},
        {"older stamp", false, "2020-01-01,1,2,1,1", "error,6,\"stdin:6: expected a bar not earlier than the one on line 5 (2020-01-03)", "found 2020-01-01", "1,3,2020-01-06"},
        {"older stamp reloads", true, "2020-01-01,1,2,1,1", "2,1,2020-01-01", "", "2,2,2020-01-06"},
        {"same stamp re-sends", false, "2020-01-03,1,3,1,2", "1,2,2020-01-03", "", "1,3,2020-01-06"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveOptions options;
        options.reloadOnOlder = c.reloadOnOlder;
        std::string summary;
        std::vector<std::string> answers = Answers(
            options, "# bar-type=daily\nDate,Open,High,Low,Close\n2020-01-02,1,2,0.5,1.5\n\n"
                     "2020-01-03,1,2,0.5,1.5\n" + std::string(c.line) + "\n2020-01-06,1,2,1,1\n",
            &summary);
        ASSERT_EQ(answers.size(), 5u);  // the comment and the blank line ask for no answer
        EXPECT_EQ(answers[0].substr(0, 15), "pass,bar_number");
        EXPECT_EQ(answers[1].substr(0, 15), "1,1,2020-01-02,");
        EXPECT_TRUE(StartsWith(answers[3], c.answer)) << answers[3];
        EXPECT_NE(answers[3].find(c.reason), std::string::npos) << answers[3];
        EXPECT_EQ(Head(answers[4], 3), c.next);
        // The summary counts all lines read, including the comment and the blank line that got no
        // answer.
        EXPECT_NE(summary.find("7 lines"), std::string::npos) << summary;
    }
}

TEST(LiveFeedTest, AHeaderThatDoesNotReadIsRefusedAndTheNextLineTriedAsOne) {
    LiveOptions options;
    options.jsonl = true;
    std::vector<std::string> answers = Answers(
        options, "2020-01-02,1,2,0.5,1.5\n# interval=x\nDate;Open;High;Low;Close\n2020-01-02;1;2;0,5;1,5\n");
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_TRUE(StartsWith(answers[0], "{\"line\":1,\"input_error\":\"stdin:1: expected")) << answers[0];
    EXPECT_NE(answers[1].find("expected a whole number for the interval"), std::string::npos);
    EXPECT_TRUE(StartsWith(answers[2], "{\"line\":3,\"columns\":[\"pass\",\"bar_number\",")) << answers[2];
    EXPECT_TRUE(StartsWith(answers[3], "{\"line\":4,\"pass\":1,\"bar_number\":1,\"date\":\"2020-01-02\",\"open\":1,")) << answers[3];
    EXPECT_NE(answers[3].find("\"close\":1.5,"), std::string::npos);
}

TEST(LiveFeedTest, JsonLinesCarryNonFiniteNumbersAsNullAndTextsAsStrings) {
    std::vector<std::string> columns = ResultsColumns("pass,date,level,strength,colour,error\n");
    // The CSV quoting is undone before the JSON quoting is put on: the doubled quotes around b
    // become single ones, then each gets a backslash.
    EXPECT_EQ(ResultsJsonLine(columns, "1,2020-01-02,nan,-inf,#00A000,\"12, a \"\"b\"\"\"\n", 7),
              "{\"line\":7,\"pass\":1,\"date\":\"2020-01-02\",\"level\":null,\"strength\":null,"
              "\"colour\":\"#00A000\",\"error\":\"12, a \\\"b\\\"\"}\n");
    // The column decides the type, not the look of the value: 01 under colour and 12 under error
    // stay strings, while an empty number becomes null.
    EXPECT_EQ(ResultsJsonLine(columns, "1,2020-01-02,-1e-05,,01,12\n", 8),
              "{\"line\":8,\"pass\":1,\"date\":\"2020-01-02\",\"level\":-1e-05,\"strength\":null,"
              "\"colour\":\"01\",\"error\":\"12\"}\n");
}

}  // namespace
}  // namespace wyx
