// The screener over a folder with a stand-in entry: one row per file, the failed ones reported
// without stopping the others, in each format and order.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "scan.h"
#include "support/test_support.h"

namespace wyx {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// The level is the close of the bar, from bar 2 on.
float LevelIsTheClose(const char*, TrendVector* v, char*) {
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

}  // namespace
}  // namespace wyx
