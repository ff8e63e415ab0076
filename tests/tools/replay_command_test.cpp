// The replay command end to end with a stand-in entry: what it writes, what it refuses, and
// that a refused input leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "input/fields.h"
#include "replay_command.h"
#include "input/zone.h"
#include "support/test_support.h"

namespace wyx {
namespace {

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The entry is a plain function pointer with no context argument, so what it was sent reaches the
// tests through these globals. They hold the last call's values and outlive a test: only the call
// count is set back in SetUp, so the others mean something only after a run that made calls.
std::string gSymbol;
float gBarType = -1;
float gInterval = -1;
int gCalls = 0;

// Answers with the bar number from bar 3 on; a close above 1000 gives an error.
float FakeEntry(const char* symbol, TrendVector* v, char* errorText) {
    gSymbol = symbol;
    gBarType = GetSlot(*v, kSlotBarType);
    gInterval = GetSlot(*v, kSlotInterval);
    ++gCalls;
    // Tested before the bar number, so a high close answers with an error even on bars 1 and 2,
    // where the answer would otherwise be 0.
    if (GetSlot(*v, kSlotClose) > 1000) {
        // The text is 19 characters here, 20 bytes with its end, so it fits the 32 given as the
        // bound.
        std::snprintf(errorText, 32, "Internal Error (%d)", 19);
        return -104.0f;
    }
    float bar = GetSlot(*v, kSlotBarNumber);
    // Zero stands for a call without a result. Over four bars, calls 1 and 2 answer 0 and calls 3
    // and 4 answer 3 and 4, which is where a count of 2 results comes from.
    if (bar < 3) return 0.0f;
    SetSlot(*v, kSlotLevel, 4);
    SetSlot(*v, kSlotBarColour, 0x00FF00);
    return bar;
}

class ReplayCommandTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so options and streams start fresh, but the
    // globals do not. The output folder is only named here, not created: a successful run has to
    // make it itself.
    void SetUp() override {
        gCalls = 0;
        entries.record = &FakeEntry;
        options.record = true;
        options.outDir = dir.Join("out");
    }
    // Returns the full path, ready for barsPath or ticksPath. Results and symbol take their name
    // from this file's stem, so the name chosen here decides what a test looks for later.
    std::string Input(const std::string& name, const std::string& content) {
        WriteFile(dir.Join(name), content);
        return dir.Join(name);
    }
    // Uses the members as they stand, so a test changes options and runs again. Both streams keep
    // growing over runs: clear one with str("") before checking a message that an earlier run may
    // have printed too.
    int Run() { return RunReplayCommand(options, entries, out, err); }
    bool OutputFolderEmpty() const {
        // A folder that was never created counts as empty. The exists test has to come first,
        // since is_empty throws on a missing path.
        return !std::filesystem::exists(options.outDir) || std::filesystem::is_empty(options.outDir);
    }

    TempDir dir;
    EntryPoints entries;
    ReplayOptions options;
    std::ostringstream out;
    std::ostringstream err;
};

// Four consecutive weekdays, Thursday to Tuesday, so the rows read as daily in spite of the
// weekend gap. The last line ends in a newline because some tests append further rows to it.
const char* kBars =
    "Date,Open,High,Low,Close,Volume\n"
    "2019-01-10,10,11,9,10.5,100\n"
    "2019-01-11,10.5,12,10,11.5,100\n"
    "2019-01-14,11.5,12.5,11,12,100\n"
    "2019-01-15,12,13,11.5,12.5,100\n";

TEST_F(ReplayCommandTest, WritesResultsAndChartAndPrintsWhere) {
    options.barsPath = Input("ABC.csv", kBars);
    ASSERT_EQ(Run(), 0) << err.str();
    std::string csv = options.outDir + "/ABC.csv";
    EXPECT_NE(out.str().find("results: " + csv), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("chart: " + options.outDir + "/ABC.png"), std::string::npos);
    EXPECT_NE(out.str().find("chart: " + options.outDir + "/ABC.svg"), std::string::npos);
    EXPECT_NE(out.str().find("4 bars, 4 calls, 2 results, 0 errors"), std::string::npos);
    EXPECT_TRUE(FileExists(options.outDir + "/ABC.png"));
    EXPECT_TRUE(FileExists(options.outDir + "/ABC.svg"));
    std::string text = ReadFile(csv);
    // Pass 1, bar 4, the bar's own six fields, then the result 4 and an empty error field.
    EXPECT_NE(text.find("\n1,4,2019-01-15,12,13,11.5,12.5,100,4,,"), std::string::npos) << text;
    EXPECT_EQ(gSymbol, "ABC");  // the file's name when no symbol is given
    EXPECT_EQ(gBarType, 2.0f);
    for (const auto& entry : std::filesystem::directory_iterator(options.outDir)) {
        // extension() gives only the last suffix, so a leftover such as ABC.csv.part would show up
        // here as ".part".
        EXPECT_EQ(entry.path().extension().string().find(".part"), std::string::npos);
    }
}

// Names are UTF-8 text all through the tool (on Windows they reach the system as wide
// characters): an input and an output folder with letters beyond ASCII, Latin and Cyrillic.
TEST_F(ReplayCommandTest, NamesBeyondAsciiAreReadAndWritten) {
    for (const char* name : {"Kurse \u00dc", "\u041a\u0443\u0440\u0441\u044b"}) {
        options.barsPath = Input(std::string(name) + ".csv", kBars);
        options.outDir = dir.Join(std::string("out ") + name);
        ASSERT_EQ(Run(), 0) << err.str();
        EXPECT_TRUE(FileExists(options.outDir + "/" + name + ".csv")) << name;
        EXPECT_EQ(gSymbol, name);
    }
}

TEST_F(ReplayCommandTest, AMalformedFileIsNamedAndNothingIsWritten) {
    options.barsPath = Input("bad.csv", "Date,Open,High,Low,Close\n2019-01-10,1,2,0.5,1\n"
                                        "2019-01-11,1,two,0.5,1\n");
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(err.str().find("bad.csv:3: column 3 (High): expected a number, found \"two\""),
              std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("nothing was written"), std::string::npos);
    // The first data row is good, yet no call was made for it: the file is read to its end before
    // the first call.
    EXPECT_EQ(gCalls, 0);
    EXPECT_TRUE(OutputFolderEmpty());
}

TEST_F(ReplayCommandTest, RefusedOptionsWriteNothing) {
    struct Case {
        const char* what;
        // A lambda without captures converts to this plain pointer. Each one spoils a single thing
        // in options that are otherwise good.
        void (*apply)(ReplayOptions&);
        const char* message;
    };
    const Case cases[] = {
        {"reload beyond the bars", [](ReplayOptions& o) { o.reloadAt = 5; },
         "--reload-at 5 is beyond the last bar (4)"},
        {"ticks and intrabar", [](ReplayOptions& o) { o.ticksPath = o.barsPath; o.barsPath.clear(); o.intrabar = 2; },
         "choose one"},
        {"a missing file", [](ReplayOptions& o) { o.barsPath += ".missing"; }, "cannot open"},
        {"a library that is no library", [](ReplayOptions& o) { o.library = o.barsPath; }, "ABC.csv"},
        {"an empty symbol", [](ReplayOptions& o) { o.symbolGiven = true; o.parameters.symbol.clear(); },
         "the symbol must have 1 to 255 characters"},
        {"an unknown time zone", [](ReplayOptions& o) { o.timeZone = "Mars/Olympus_Mons"; },
         "Mars/Olympus_Mons"},
    };
    std::string bars = Input("ABC.csv", kBars);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from new options keeps one case's change out of the next. barsPath has to be
        // set before apply, because several cases copy it or add to it.
        options = ReplayOptions{};
        options.record = true;
        options.outDir = dir.Join("out");
        options.barsPath = bars;
        c.apply(options);
        // Without this, a message left by an earlier case could satisfy the search below.
        err.str("");
        EXPECT_EQ(Run(), 1);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        EXPECT_TRUE(OutputFolderEmpty());
    }
}

// The added bar closes at 2000, above the entry's limit of 1000. Unlike refused input, which ends
// with 1 and writes nothing, errors from calls end with 3 and the results are still written, with
// the error's code and text in the row.
TEST_F(ReplayCommandTest, CallsAnsweringWithErrorsAreWrittenAndFailTheRun) {
    std::string text = std::string(kBars) + "2019-01-16,12,13,11.5,2000,100\n";
    options.barsPath = Input("ABC.csv", text);
    EXPECT_EQ(Run(), 3);
    EXPECT_NE(err.str().find("1 calls answered with an error; the first: Internal Error (19)"),
              std::string::npos)
        << err.str();
    EXPECT_NE(ReadFile(options.outDir + "/ABC.csv").find(",-104,Internal Error (19),"),
              std::string::npos);
}

TEST_F(ReplayCommandTest, SkipBadReportsEachSkippedRow) {
    std::string text = std::string(kBars) + "2019-01-16,x,13,11.5,12,100\n2019-01-17,12,13,11.5,12,100\n";
    options.barsPath = Input("ABC.csv", text);
    options.skipBad = true;
    EXPECT_EQ(Run(), 0) << err.str();
    EXPECT_NE(err.str().find("skipped " + options.barsPath + ":6: column 2 (Open)"), std::string::npos)
        << err.str();
    EXPECT_NE(out.str().find("5 bars, 5 calls"), std::string::npos);
}

TEST_F(ReplayCommandTest, TicksMakeFiveMinuteBarsUnlessTold) {
    // The ticks at 09:30:01 and 09:31:00 share the bar that starts at 09:30, and 09:35:10 opens
    // the next. Each tick makes a call, hence 2 bars but 3 calls.
    options.ticksPath = Input("T.csv", "Date,Time,Price\n2023-03-06,09:30:01,10\n2023-03-06,09:31:00,11\n"
                                       "2023-03-06,09:35:10,12\n");
    options.chart = false;
    ASSERT_EQ(Run(), 0) << err.str();
    EXPECT_EQ(gBarType, 1.0f);
    EXPECT_EQ(gInterval, 5.0f);
    EXPECT_NE(out.str().find("2 bars, 3 calls"), std::string::npos) << out.str();
    EXPECT_FALSE(FileExists(options.outDir + "/T.png"));
}

// Both paths have the stem ABC, so the results would go to ABC.csv in the output folder, which is
// the input itself. The second path names it only through a link, so comparing the path texts
// would miss it. The refusal comes before any call.
TEST_F(ReplayCommandTest, TheResultsNeverReplaceAnInputEvenThroughALink) {
    std::filesystem::create_directories(options.outDir);
    std::string input = options.outDir + "/ABC.csv";
    WriteFile(input, kBars);
    std::filesystem::create_symlink(input, dir.Join("ABC.csv"));
    for (const std::string& path : {input, dir.Join("ABC.csv")}) {
        SCOPED_TRACE(path);
        options.barsPath = path;
        err.str("");
        EXPECT_EQ(Run(), 1);
        EXPECT_NE(err.str().find("the results would replace the input"), std::string::npos) << err.str();
        EXPECT_EQ(gCalls, 0);
    }
    EXPECT_EQ(ReadFile(input), kBars);
}

TEST_F(ReplayCommandTest, AFailedWriteLeavesTheFolderAsItWasAndSaysWhy) {
    // A folder under the chart's name makes that one output impossible to put in place. The
    // outputs stand or fall together: the old CSV must survive, no PNG may appear, and the loop
    // below finds no staging entry left over.
    std::filesystem::create_directories(options.outDir + "/ABC.svg");
    WriteFile(options.outDir + "/ABC.csv", "old");
    options.barsPath = Input("ABC.csv", kBars);
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(err.str().find("ABC.svg: Is a directory"), std::string::npos) << err.str();
    EXPECT_EQ(ReadFile(options.outDir + "/ABC.csv"), "old");
    EXPECT_FALSE(FileExists(options.outDir + "/ABC.png"));
    for (const auto& entry : std::filesystem::directory_iterator(options.outDir)) {
        EXPECT_TRUE(entry.path().filename() == "ABC.svg" || entry.path().filename() == "ABC.csv")
            << entry.path();
    }
}

TEST_F(ReplayCommandTest, PlantedLinksAreReplacedNeverFollowed) {
    std::filesystem::create_directories(options.outDir);
    std::string victim = dir.Join("victim");
    WriteFile(victim, "precious");
    // Links sit at final names and at names with ".part" added. Opening any of them for writing
    // would change the victim's text.
    for (const char* name : {"ABC.csv.part", "ABC.csv", "ABC.png", "ABC.svg.part"}) {
        std::filesystem::create_symlink(victim, options.outDir + "/" + name);
    }
    options.barsPath = Input("ABC.csv", kBars);
    ASSERT_EQ(Run(), 0) << err.str();
    EXPECT_EQ(ReadFile(victim), "precious");
    // symlink_status looks at the entry itself. Plain status would follow a link that was still
    // there and report the victim, a regular file, so the check would pass wrongly.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(options.outDir + "/ABC.csv")));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(options.outDir + "/ABC.png")));
}

// A chart left from the first run would look as if it belonged to the new results, so a run with
// the chart off has to remove both the PNG and the SVG.
TEST_F(ReplayCommandTest, ARunWithoutAChartRemovesTheChartOfAnEarlierRun) {
    options.barsPath = Input("ABC.csv", kBars);
    ASSERT_EQ(Run(), 0) << err.str();
    ASSERT_TRUE(FileExists(options.outDir + "/ABC.png"));
    options.chart = false;
    ASSERT_EQ(Run(), 0) << err.str();
    EXPECT_TRUE(FileExists(options.outDir + "/ABC.csv"));
    EXPECT_FALSE(FileExists(options.outDir + "/ABC.png"));
    EXPECT_FALSE(FileExists(options.outDir + "/ABC.svg"));
}

TEST_F(ReplayCommandTest, AnySymbolIsCharted) {
    options.barsPath = Input("ABC.csv", kBars);
    options.symbolGiven = true;
    options.parameters.symbol = "A\xff\xfe B";
    ASSERT_EQ(Run(), 0) << err.str();
    EXPECT_TRUE(FileExists(options.outDir + "/ABC.svg"));
    // A byte that is not valid UTF-8 is shown as an escape. FF can't occur in UTF-8, C3 A9 is a
    // valid letter and stays, and ED A0 80 would encode a surrogate, which UTF-8 forbids, so its
    // three bytes are escaped one by one.
    EXPECT_EQ(ShownUtf8("A\xff\xc3\xa9\xed\xa0\x80"), "A\\xFF\xc3\xa9\\xED\\xA0\\x80");
}

TEST_F(ReplayCommandTest, TheBarTypeComesFromTheRowsUnlessGiven) {
    struct Case {
        const char* what;
        std::string rows;
        bool ticks;
        bool intervalGiven;
        float barType;
        float interval;
    };
    const char* minutes = "Date,Time,Open,High,Low,Close\n2019-01-10,09:30,1,1,1,1\n"
                          "2019-01-10,09:31,1,1,1,1\n2019-01-10,09:32,1,1,1,1\n";
    // The spacing of the rows decides the type: one day gives 2, one minute 1, seven days 3, and
    // month ends 28 and 29 days apart 4. An interval of 15 replaces the interval sent but leaves
    // daily rows at type 2.
    const Case cases[] = {
        {"daily rows", kBars, false, false, 2, 1},
        {"daily rows and an interval", kBars, false, true, 2, 15},
        {"one-minute rows", minutes, false, false, 1, 1},
        {"weekly rows", "Date,Open,High,Low,Close\n2019-01-07,1,1,1,1\n2019-01-14,1,1,1,1\n"
                        "2019-01-21,1,1,1,1\n", false, false, 3, 1},
        {"monthly rows", "Date,Open,High,Low,Close\n2019-01-31,1,1,1,1\n2019-02-28,1,1,1,1\n"
                         "2019-03-29,1,1,1,1\n", false, false, 4, 1},
        {"ticks and an interval", minutes, true, true, 1, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options = ReplayOptions{};
        options.record = true;
        options.chart = false;
        options.outDir = dir.Join("out");
        (c.ticks ? options.ticksPath : options.barsPath) = Input("R.csv", c.rows);
        // The flag is separate from the value, so that an interval the user chose can be told from
        // the default.
        options.intervalGiven = c.intervalGiven;
        if (c.intervalGiven) options.parameters.interval = 15;
        out.str("");
        ASSERT_EQ(Run(), 0) << err.str();
        EXPECT_EQ(gBarType, c.barType);
        EXPECT_EQ(gInterval, c.interval);
        EXPECT_NE(out.str().find("bar type: "), std::string::npos) << out.str();
    }
}

TEST_F(ReplayCommandTest, RunsWithoutResultsOrChartBarsWarn) {
    options.barsPath = Input("ABC.csv", "Date,Open,High,Low,Close\n2019-01-10,1,1,1,1\n"
                                        "2019-01-15,1,1,1,1\n");
    // Two bars never reach bar 3, where the entry starts to give results, and the start date lies
    // after the last bar. Both conditions only warn: the run still ends with 0.
    options.parameters.window = 6000;
    options.from = 20200101;
    EXPECT_EQ(Run(), 0);
    EXPECT_NE(err.str().find("warning: no call produced a result: the window (6000) is not shorter "
                             "than the data (2 bars)"),
              std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("warning: no bars in the chosen range; the data runs from 2019-01-10 "
                             "to 2019-01-15"),
              std::string::npos)
        << err.str();
}

TEST_F(ReplayCommandTest, ANewestFirstFileIsTurnedRoundAndSkippingMostRowsFails) {
    // Every date is earlier than the one before, so the whole file is reversed and no row is lost,
    // even with skipBad set.
    options.barsPath = Input("N.csv", "Date,Open,High,Low,Close\n2019-01-15,1,1,1,1\n"
                                      "2019-01-14,1,1,1,1\n2019-01-11,1,1,1,1\n");
    options.skipBad = true;
    ASSERT_EQ(Run(), 0) << err.str();
    EXPECT_NE(err.str().find("runs newest first"), std::string::npos) << err.str();
    EXPECT_NE(out.str().find("3 bars, 3 calls"), std::string::npos) << out.str();

    // The second date rises, so this file isn't simply newest first. The last three rows fall
    // before 2019-01-11 and would be skipped; 3 of 5 is more than half, which fails the run
    // although skipBad is set.
    options.barsPath = Input("M.csv", "Date,Open,High,Low,Close\n2019-01-10,1,1,1,1\n"
                                      "2019-01-11,1,1,1,1\n2019-01-09,1,1,1,1\n2019-01-08,1,1,1,1\n"
                                      "2019-01-07,1,1,1,1\n");
    err.str("");
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(err.str().find("more than half the rows of " + options.barsPath +
                             " would be skipped (3 of 5)"),
              std::string::npos)
        << err.str();
    EXPECT_FALSE(FileExists(options.outDir + "/M.csv"));
}

TEST_F(ReplayCommandTest, UnreadableInputsSayWhy) {
    options.barsPath = dir.path();
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(err.str().find("is a folder, not a file of bars"), std::string::npos) << err.str();
    options.barsPath = dir.Join("missing.csv");
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(err.str().find("cannot open " + options.barsPath + ": No such file or directory"),
              std::string::npos)
        << err.str();
}

TEST_F(ReplayCommandTest, LongInputNamesAreWritten) {
    // With its extension the name has 254 bytes, just within the 255 that common file systems
    // allow. A temporary name made by adding ".part" would be too long.
    options.barsPath = Input(std::string(250, 'n') + ".csv", kBars);
    // Keeps the symbol already in the options instead of taking the long file name.
    options.symbolGiven = true;
    ASSERT_EQ(Run(), 0) << err.str();
    EXPECT_TRUE(FileExists(options.outDir + "/" + std::string(250, 'n') + ".svg"));
}

TEST_F(ReplayCommandTest, ZonedTimesAreSentAsTheWallClockOfTheZoneAskedFor) {
    if (!TimeZonesAvailable()) GTEST_SKIP() << "this build has no time-zone database";
    // New York leaves daylight time at 06:00 UTC on this day. 05:30Z less four hours is 01:30, and
    // 06:30Z less five is 01:30 again. Both bars must be kept, so equal wall-clock times may not
    // be taken for a repeated row.
    const std::string zoned = "Date,Open,High,Low,Close\n"
                              "2023-11-05T04:30:00Z,1,1,1,1\n"
                              "2023-11-05T05:30:00Z,1,1,1,1\n"
                              "2023-11-05T06:30:00Z,1,1,1,1\n"
                              "2023-11-05T07:30:00Z,1,1,1,1\n";
    options.barsPath = Input("NY.csv", zoned);
    // A dash sends the CSV to the output stream, where the rows are looked up below.
    options.outDir = "-";
    options.timeZone = "America/New_York";
    ASSERT_EQ(Run(), 0) << err.str();
    // The fall-back hour: 01:30 daylight time, then 01:30 standard time.
    for (const char* row : {"\n1,1,2023-11-05,00:30:00,", "\n1,2,2023-11-05,01:30:00,",
                            "\n1,3,2023-11-05,01:30:00,", "\n1,4,2023-11-05,02:30:00,"}) {
        EXPECT_NE(out.str().find(row), std::string::npos) << row << "\n" << out.str();
    }
    EXPECT_NE(err.str().find("sent as the wall-clock time in America/New_York"), std::string::npos)
        << err.str();
    // Without --tz the times go as written.
    out.str("");
    options.timeZone.clear();
    ASSERT_EQ(Run(), 0) << err.str();
    EXPECT_NE(out.str().find("\n1,1,2023-11-05,04:30:00,"), std::string::npos) << out.str();
}

TEST_F(ReplayCommandTest, TheResultsCanGoToStandardOutput) {
    options.barsPath = Input("ABC.csv", kBars);
    options.outDir = "-";
    ASSERT_EQ(Run(), 0) << err.str();
    // rfind with position 0 can match only at the very start, so nothing may precede the header.
    // The summary goes to the error stream in this mode, which keeps the output pure CSV for
    // whatever reads it.
    EXPECT_EQ(out.str().rfind("pass,bar_number,date,", 0), 0u) << out.str();
    EXPECT_NE(out.str().find("\n1,4,2019-01-15,"), std::string::npos);
    EXPECT_NE(err.str().find("4 bars, 4 calls"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace wyx
