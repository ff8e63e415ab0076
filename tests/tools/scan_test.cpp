// The screener over a folder with a stand-in entry: one row per file, the failed ones reported
// without stopping the others, in each format and order.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>

#include "scan.h"
#include "support/test_support.h"

namespace wyx {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// The level is the close of the bar, from bar 2 on; a close above 1000 gives an error.
float LevelIsTheClose(const char*, TrendVector* v, char* errorText) {
    if (GetSlot(*v, kSlotClose) > 1000) {
        std::snprintf(errorText, 32, "Internal Error (%d)", 19);
        return -104.0f;
    }
    float bar = GetSlot(*v, kSlotBarNumber);
    if (bar < 2) return 0.0f;
    SetSlot(*v, kSlotLevel, GetSlot(*v, kSlotClose));
    SetSlot(*v, kSlotStrength, GetSlot(*v, kSlotClose) + 0.5f);
    SetSlot(*v, kSlotRunCount, bar);
    SetSlot(*v, kSlotDirection, 1);
    SetSlot(*v, kSlotBarColour, 0x0000FF);
    return bar;
}

class ScanCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir.Join("AAA.csv"), "Date,Open,High,Low,Close\n2019-01-10,1,1,1,1\n2019-01-11,1,1,1,3\n");
        WriteFile(dir.Join("BBB.csv"), "Date,Open,High,Low,Close\n2019-01-10,1,1,1,1\n2019-01-14,1,1,1,7\n");
        WriteFile(dir.Join("CCC.csv"), "Date,Open,High,Low,Close\n2019-01-10,1,x,1,1\n");
        WriteFile(dir.Join("TTT.csv"), "Date,Time,Price\n2019-01-10,09:30,1\n2019-01-10,09:31,4\n");
        WriteFile(dir.Join("notes.md"), "not scanned");
        entries.record = &LevelIsTheClose;
        options.paths = {dir.path()};
        options.replay.record = true;
        options.jobs = 2;
    }
    int Run() { return RunScanCommand(options, entries, out, err); }

    TempDir dir;
    EntryPoints entries;
    ScanOptions options;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(ScanCommandTest, OneRowPerFileAndTheFailedOnesSayWhy) {
    EXPECT_EQ(Run(), 3);
    EXPECT_EQ(out.str(),
              "symbol  last                 level  strength  run_count  direction  colour   error\n"
              "AAA     2019-01-11               3       3.5          2          1  #FF0000\n"
              "BBB     2019-01-14               7       7.5          2          1  #FF0000\n"
              "CCC                                                                          " +
                  dir.Join("CCC.csv") + ":2: column 3 (High): expected a number, found \"x\"\n"
              "TTT     2019-01-10 09:30:00                                                  no result yet\n");
}

TEST_F(ScanCommandTest, SortedByLevelAsCsvOrJson) {
    options.paths = {dir.Join("AAA.csv"), dir.Join("BBB.csv")};
    options.sort = "level";
    options.format = "csv";
    EXPECT_EQ(Run(), 0) << err.str();
    EXPECT_EQ(out.str(),
              "symbol,last,level,strength,run_count,direction,colour,error\n"
              "BBB,2019-01-14,7,7.5,2,1,#FF0000,\n"
              "AAA,2019-01-11,3,3.5,2,1,#FF0000,\n");
    out.str("");
    options.format = "json";
    EXPECT_EQ(Run(), 0);
    EXPECT_NE(out.str().find("{\"file\": \"" + dir.Join("BBB.csv") +
                             "\", \"symbol\": \"BBB\", \"last\": \"2019-01-14\", \"level\": 7, "
                             "\"strength\": 7.5, \"run_count\": 2, \"direction\": 1, \"colour\": "
                             "\"#FF0000\"}"),
              std::string::npos)
        << out.str();
}

// The screener judges a file by the kinds and the faults its session gives, not by their words:
// a file of ticks is known by the kind of its header's fault (wherever the header is), and a
// fault is the row's error as it stands, even one that speaks of a newest-first file.
TEST_F(ScanCommandTest, EachFileIsJudgedByKindsAndFaultsNotByWording) {
    struct Case {
        const char* what;
        std::string text;
        int date;           // of the last bar; 0 when the file fails
        std::string error;  // after the file's name, or on its own when it names no file
        bool namesFile;
    };
    const Case cases[] = {
        {"ticks", "Date,Time,Price\n2019-01-10,09:30,1\n2019-01-10,09:31,4\n", 20190110, "", false},
        {"ticks below blank lines", "\n\nDate,Time,Price\n2019-01-10,09:30,1\n", 20190110, "",
         false},
        {"bars without an open", "Date,High,Low,Close\n2019-01-10,1,1,1\n", 0,
         ":1: expected a header with a column for the open, naming Date, Open, High, Low, Close "
         "(Time and Volume optional)",
         true},
        {"a newest-first file out of order",
         "Date,Open,High,Low,Close\n2019-01-15T10:00:00Z,1,1,1,1\n2019-01-14T10:00:00Z,1,1,1,1\n"
         "2019-01-13T10:00:00Z,1,1,1,1\n2019-01-16T10:00:00Z,1,1,1,1\n",
         0,
         ":5: column 1 (Date): expected a bar earlier than the one on line 4 "
         "(2019-01-13 10:00:00), found 2019-01-16 10:00:00; this file runs newest first, and "
         "every row must be earlier than the row above it",
         true},
        {"calls answering with errors",
         "Date,Open,High,Low,Close\n2019-01-10,1,1,1,1\n2019-01-11,1,1,1,2000\n",
         0, "1 calls answered with an error; the first: Internal Error (19)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = dir.Join("F.csv");
        WriteFile(file, c.text);
        ScanRow row = ScanRowOf(file, ReplayForScan(file, options.replay, entries));
        EXPECT_EQ(row.ok, c.date != 0);
        EXPECT_EQ(row.date, c.date);
        EXPECT_EQ(row.error, (c.namesFile ? file : "") + c.error);
    }
}

TEST(ScanRowTest, AFaultIsTheRowsErrorWhateverItsWordsAndWarningsFailNothing) {
    ReplayReport report;
    report.anyBar = true;
    report.last.values.date = 20190111;
    report.warnings[ReplayWarningKind::SkippedRow] = 3;
    report.warnings[ReplayWarningKind::NewestFirst] = 1;
    EXPECT_TRUE(ScanRowOf("x.csv", report).ok);
    // Texts that the screener once took for warnings, or cut off, are faults like any other.
    for (const char* message : {"warning: a fault worded as a warning", "skipped x.csv:3",
                                "x.csv:5: this file runs newest first", "nothing was written",
                                "wyx: a fault that names the tool"}) {
        SCOPED_TRACE(message);
        report.fault.message = std::string(message) + "\nmore that a table has no room for";
        ScanRow row = ScanRowOf("x.csv", report);
        EXPECT_FALSE(row.ok);
        EXPECT_EQ(row.error, message);
    }
}

TEST_F(ScanCommandTest, AFileWithoutRoomForItsPipeFailsInsteadOfHanging) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime makes pipes of its own to check that memory can be read (its
    // type checks of every stream call among them), and this test leaves it none.
    GTEST_SKIP() << "needs a process whose every descriptor is its own";
#endif
    options.paths = {dir.Join("AAA.csv")};
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Room for one more descriptor only, so the pipe to the file's process cannot be made.
        int free = dup(0);
        close(free);
        rlimit limit{static_cast<rlim_t>(free + 1), static_cast<rlim_t>(free + 1)};
        setrlimit(RLIMIT_NOFILE, &limit);
        alarm(10);
        bool said = Run() == 3 && out.str().find("cannot start a process") != std::string::npos;
        _exit(said ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Inputs the screener cannot read get rows of their own at once: a FIFO nobody writes named
// beside a regular file, a link into nothing in a folder (the folder itself reads well).
TEST_F(ScanCommandTest, FilesItCannotReadGetTheirOwnRowsWithoutWaiting) {
    ASSERT_EQ(mkfifo(dir.Join("pipe.csv").c_str(), 0600), 0);
    options.paths = {dir.Join("AAA.csv"), dir.Join("pipe.csv")};
    options.format = "csv";
    EXPECT_EQ(Run(), 3);
    EXPECT_EQ(out.str(), "symbol,last,level,strength,run_count,direction,colour,error\n"
                         "AAA,2019-01-11,3,3.5,2,1,#FF0000,\n"
                         "pipe,,,,,,,cannot open " + dir.Join("pipe.csv") +
                             ": not a regular file (a FIFO)\n");

    TempDir folder;
    WriteFile(folder.Join("AAA.csv"), "Date,Open,High,Low,Close\n2019-01-10,1,1,1,1\n2019-01-11,1,1,1,3\n");
    ASSERT_EQ(symlink(folder.Join("nowhere.csv").c_str(), folder.Join("gone.csv").c_str()), 0);
    ASSERT_EQ(mkfifo(folder.Join("skipped.csv").c_str(), 0600), 0);  // a folder's FIFOs are left out
    options.paths = {folder.path()};
    out.str("");
    EXPECT_EQ(Run(), 3);
    EXPECT_EQ(out.str(), "symbol,last,level,strength,run_count,direction,colour,error\n"
                         "AAA,2019-01-11,3,3.5,2,1,#FF0000,\n"
                         "gone,,,,,,,cannot open " + folder.Join("gone.csv") +
                             ": No such file or directory\n");
    EXPECT_EQ(err.str(), "");
}

TEST_F(ScanCommandTest, ControlCharactersOfNamesAreEscapedInTheTable) {
    TempDir folder;
    const std::string name = "\x1b[2J\x1b]0;owned\x07\xc2\x9bx";
    WriteFile(folder.Join(name + ".csv"), "Date,Open,High,Low,Close\n2019-01-10,1,x,1,1\n");
    options.paths = {folder.path()};
    EXPECT_EQ(Run(), 3);
    const std::string shown = "\\u001b[2J\\u001b]0;owned\\u0007\\u009bx";
    EXPECT_EQ(out.str().find_first_of("\x1b\x07"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("\xc2\x9b"), std::string::npos) << out.str();
    // The symbol column (the file's name) and the error that names the file.
    EXPECT_NE(out.str().find(shown + "  "), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("/" + shown + ".csv:2:"), std::string::npos) << out.str();
}

// Every JSON the screener writes, read by a strict parser: rows with results that are not
// finite, rows without results, and error rows with every awkward byte.
TEST(ScanJsonTest, EveryRowIsValidJson) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    ScanRow finite;
    finite.file = "a.csv";
    finite.ok = finite.produced = true;
    finite.symbol = "A";
    finite.date = 20190110;
    finite.level = 3;
    finite.strength = 0.5f;
    finite.colour = "#FF0000";
    ScanRow notFinite = finite;
    notFinite.level = inf;
    notFinite.strength = -nan;
    notFinite.runCount = nan;
    notFinite.direction = -inf;
    ScanRow noResult = finite;
    noResult.produced = false;
    ScanRow failed;
    failed.file = std::string("\"q\"\\\x1b\x01\xff\t\n<&>.csv", 14);
    failed.error = "cannot open " + failed.file + ": no";
    std::ostringstream json;
    PrintScanRows({finite, notFinite, noResult, failed}, "json", json);
    EXPECT_NE(json.str().find("\"level\": null, \"strength\": null, \"run_count\": null, "
                              "\"direction\": null"),
              std::string::npos)
        << json.str();

    TempDir dir;
    WriteFile(dir.Join("rows.json"), json.str());
    // json.loads takes NaN and Infinity unless told not to; a bad control character it refuses.
    std::string check =
        "python3 -c 'import json, sys\n"
        "def refuse(name): sys.exit(\"not JSON: \" + name)\n"
        "rows = json.loads(open(sys.argv[1], encoding=\"utf-8\").read(), parse_constant=refuse)\n"
        "sys.exit(0 if len(rows) == 4 else \"rows: %d\" % len(rows))' " +
        dir.Join("rows.json");
    EXPECT_EQ(std::system(check.c_str()), 0) << json.str();
}

}  // namespace
}  // namespace wyx
