// The staging folder of a replay's outputs across processes: what runs that died left is removed
// by the next, an interrupted run removes its own, and runs into one folder take turns to commit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "output/output_files.h"
#include "support/test_support.h"
#include "system/system.h"

namespace fs = std::filesystem;

namespace wyx {
namespace {

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The names of the folder's entries that are staging folders (".wyx-" and more).
std::vector<std::string> StagingEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(".wyx-")) names.push_back(name);
    }
    return names;
}

// The id of a process that has ended and been reaped.
long GonePid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return static_cast<long>(pid);
}

TEST(StagedOutputsTest, OnlyTheFoldersOfRunsThatAreGoneAreRemoved) {
    TempDir dir;
    std::string gone = ".wyx-" + std::to_string(GonePid()) + "-deadrunfolder";
    std::string live = ".wyx-" + std::to_string(getppid()) + "-liverunfolder";
    std::string unnamed = ".wyx-abcdefghijkl";  // no process in the name: nobody's to judge
    for (const std::string& name : {gone, live, unnamed}) {
        fs::create_directory(dir.Join(name));
        WriteFile(dir.Join(name + "/partial.csv"), "pass,bar_number\n1,");
    }
    // A link of a gone run's name is no staging folder: it stays, and so does what it names.
    fs::create_directory(dir.Join("kept"));
    WriteFile(dir.Join("kept/file.csv"), "x");
    std::string link = ".wyx-" + std::to_string(GonePid()) + "-link";
    fs::create_directory_symlink(dir.Join("kept"), dir.Join(link));

    StagedOutputs staged;
    std::string error;
    ASSERT_TRUE(staged.Open(dir.path(), {"a.csv"}, error)) << error;
    EXPECT_FALSE(fs::exists(dir.Join(gone)));
    EXPECT_TRUE(FileExists(dir.Join(live + "/partial.csv")));
    EXPECT_TRUE(FileExists(dir.Join(unnamed + "/partial.csv")));
    EXPECT_TRUE(fs::is_symlink(dir.Join(link)));
    EXPECT_TRUE(FileExists(dir.Join("kept/file.csv")));
}

TEST(StagedOutputsTest, ARunEndedByInterruptOrTerminationRemovesItsStagingFolder) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        pid_t pid = fork();
        if (pid == 0) {
            StagedOutputs staged;
            std::string error;
            if (!staged.Open(dir.path(), {"a.csv", "a.png"}, error)) _exit(2);
            WriteFile(staged.Staged("a.csv").string(), "pass,bar_number\n1,");
            raise(signal);
            _exit(3);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_TRUE(StagingEntries(dir.path()).empty());
    }
}

TEST(StagedOutputsTest, ACommitWaitsForAnotherRunsAndThenFailsNamingIt) {
    TempDir dir;
    StagedOutputs staged;
    std::string error;
    ASSERT_TRUE(staged.Open(dir.path(), {"a.csv"}, error)) << error;
    WriteFile(staged.Staged("a.csv").string(), "new");
    WriteFile(dir.Join("a.csv"), "old");

    ProcessLock other;
    long holder = 0;
    ASSERT_TRUE(other.Acquire(dir.Join(".wyx-commit.lock"), 0, holder, error)) << error;
    EXPECT_FALSE(staged.Commit({"a.csv"}, {}, error, 0));
    EXPECT_NE(error.find("another run (process " + std::to_string(ProcessId()) + ")"),
              std::string::npos)
        << error;
    EXPECT_EQ(ReadFile(dir.Join("a.csv")), "old");

    other.Release();
    EXPECT_TRUE(staged.Commit({"a.csv"}, {}, error, 0)) << error;
    EXPECT_EQ(ReadFile(dir.Join("a.csv")), "new");
    // Nothing of the lock stays behind.
    EXPECT_FALSE(fs::exists(dir.Join(".wyx-commit.lock")));
}

TEST(ProcessLockTest, AnotherProcessWaitsForTheLockAndGetsItOnceReleased) {
    TempDir dir;
    std::string path = dir.Join("lock");
    ProcessLock held;
    long holder = 0;
    std::string error;
    ASSERT_TRUE(held.Acquire(path, 0, holder, error)) << error;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        ProcessLock mine;
        long seen = 0;
        std::string reason;
        bool refused = !mine.Acquire(path, 0, seen, reason) && mine.WasBusy() && seen == getppid();
        char byte = 'x';
        if (write(ready[1], &byte, 1) != 1) _exit(4);
        // Waits for the parent's release below, however long it takes.
        bool taken = mine.Acquire(path, 600000, seen, reason);
        _exit(refused && taken ? 0 : 1);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    held.Release();
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace wyx
