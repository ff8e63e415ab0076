#include "log/log.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "config/settings.h"
#include "support/seam_kit.h"
#include "support/test_support.h"
#include "text/make_path.h"
#include "text/txt.h"

using testing_support::FakeHost;
using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::ScopedOperation;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// ---- Fakes behind the seam -------------------------------------------------------------------

// Counters around the real file operations, not the kit's MemoryLog: these tests read the day's
// file from the disk, with its append and truncate rules.
int gCommits = 0;
int CountingCommit(platform::File* file) {
    ++gCommits;
    return platform::DefaultOps().commitFile(file);
}
// Used by the POSIX-only cases below.
[[maybe_unused]] int NoCommit(platform::File*) { return 0; }

int gOpens = 0;
platform::File* CountingOpen(const char* path, bool append) {
    ++gOpens;
    return platform::DefaultOps().openFile(path, append);
}

std::vector<std::string> gBoxes;
void RecordingMessageBox(const char* text, const char* caption) {
    gBoxes.push_back(std::string(caption) + ":" + text);
}

std::vector<std::string> gKeysRead;
int RecordingProfileRead(const char* section, const char* key, const char* def, char* out,
                         int size, const char* path) {
    gKeysRead.push_back(std::string(section) + "/" + key);
    return platform::DefaultOps().profileRead(section, key, def, out, size, path);
}

// The log writer with its host program in a temporary folder and a fixed clock.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        gCommits = 0;
        gOpens = 0;
        gBoxes.clear();
        gKeysRead.clear();
    }

    std::string LogPath() const { return dir_.path() + "/logs/20240305/QEN_WYX.log"; }
    std::string Log() const { return ReadFile(LogPath()); }
    std::string InitLine(char mark = ' ') const {
        return std::string("INIT            |14:03:07.125") + mark + "|====== Opening " + LogPath() +
               " ======\r\n";
    }
    void Setting(const char* section, const char* key, const char* value) {
        platform::DefaultOps().profileWrite(section, key, value, host_.IniPath().c_str());
    }

    TempDir dir_;
    FakeHost host_{dir_.path()};
    seam_kit::FixedClock clock_{{2024, 3, 5, 14, 3, 7, 125}, 1700000000};
    ScopedOperation<int (*)(platform::File*)> commit_{&platform::Operations::commitFile,
                                                      CountingCommit};
    ScopedOperation<platform::File* (*)(const char*, bool)> open_{&platform::Operations::openFile,
                                                                  CountingOpen};
    ScopedOperation<void (*)(const char*, const char*)> box_{&platform::Operations::messageBox,
                                                             RecordingMessageBox};
    ScopedOperation<int (*)(const char*, const char*, const char*, char*, int, const char*)> read_{
        &platform::Operations::profileRead, RecordingProfileRead};
};

// ---- Opening and line layout -----------------------------------------------------------------

TEST_F(LogTest, FirstMessageOpensTheDayFileWithAnInitLine) {
    EXPECT_EQ(LogTrace("WYX", 1, "Starting WYX Trend (Ver %s), Bar=%d -> %d", "1.2a", 0, 7), 0);
    EXPECT_EQ(Log(), InitLine() +
                         "WYX             |14:03:07.125a|Starting WYX Trend (Ver 1.2a), Bar=0 -> 7\r\n");
    EXPECT_EQ(gOpens, 1);
    EXPECT_EQ(gCommits, 1);  // the opening commits the file

    // Every log setting has been asked for, and so is listed in the settings file.
    char value[16];
    for (const char* key : {"LogFileAppend", "LogShowTime", "LogFileFlushOnEach"}) {
        EXPECT_GT(platform::DefaultOps().profileRead("SYS", key, "", value, sizeof value,
                                                     host_.IniPath().c_str()),
                  0)
            << key;
    }
    EXPECT_GT(platform::DefaultOps().profileRead("RELEASE", "WriteLog", "", value, sizeof value,
                                                 host_.IniPath().c_str()),
              0);

    // The day's file is kept past midnight; the settings are not read again for a line.
    clock_.time.day = 6;
    const auto reads = gKeysRead.size();
    LogTrace("WYX", 0, "next day");
    EXPECT_EQ(gKeysRead.size(), reads);
    EXPECT_NE(Log().find("|next day\r\n"), std::string::npos);
    EXPECT_EQ(gOpens, 1);
}

TEST_F(LogTest, LineLayout) {
    struct Case {
        const char* channel;
        int level;
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {"WYX", 0, "plain", "WYX             |14:03:07.125 |plain\r\n"},
        {"ChannelOfTwentyChars", 2, "cut", "ChannelOfTwentyC|14:03:07.125b|cut\r\n"},
        {"SixteenCharsLong", 3, "exact", "SixteenCharsLong|14:03:07.125c|exact\r\n"},
        {"DateTime", -4, "negative", "DateTime        |14:03:07.125 |negative\r\n"},
        {"WYX", 1, "one\r\ntwo\rthree\nfour", "WYX             |14:03:07.125a|one++two+three+four\r\n"},
        {"WYX", 2, "%s%n%x", "WYX             |14:03:07.125b|%s%n%x\r\n"},
        {nullptr, 1, "no channel", "14:03:07.125a|no channel\r\n"},
        {"*OPENX", 0, "not a command", "*OPENX          |14:03:07.125 |not a command\r\n"},
        {"", 0, "empty channel", "                |14:03:07.125 |empty channel\r\n"},
    };
    LogTrace("WYX", 0, "%s", "first");
    for (const Case& c : cases) {
        const std::string before = Log();
        EXPECT_EQ(LogTrace(c.channel, c.level, "%s", c.text), 0);
        EXPECT_EQ(Log().substr(before.size()), c.line) << c.text;
    }
    // Text already built is written as it stands, never read as a format.
    const std::string before = Log();
    EXPECT_EQ(LogWrite("WYX", "%s%n%x%s", 0), 0);
    EXPECT_EQ(Log().substr(before.size()), "WYX             |14:03:07.125 |%s%n%x%s\r\n");
}

TEST_F(LogTest, ClockPiecesArePaddedAndLargeLevelsStayDefined) {
    clock_.time = {2024, 3, 5, 1, 2, 3, 4};
    LogTrace("WYX", 26, "z");
    LogTrace("WYX", 2147483647, "max");
    const std::string log = Log();
    EXPECT_NE(log.find("WYX             |01:02:03.004z|z\r\n"), std::string::npos);
    EXPECT_NE(log.find("|01:02:03.004\x5f|max\r\n"), std::string::npos);
}

TEST_F(LogTest, WithoutTimeALineIsChannelBarAndText) {
    Setting("SYS", "LogShowTime", "no");
    LogTrace("WYX", 2, "quiet");
    EXPECT_EQ(Log(), "INIT            |====== Opening " + LogPath() + " ======\r\n" +
                         "WYX             |quiet\r\n");
    // Read once per process: a later change does not count.
    Setting("SYS", "LogShowTime", "YES");
    LogTrace("WYX", 2, "still quiet");
    EXPECT_NE(Log().find("WYX             |still quiet\r\n"), std::string::npos);
}

TEST_F(LogTest, AppendKeepsTheDayFileAndAppendOffEmptiesIt) {
    LogTrace("WYX", 0, "from the first run");
    ResetLogWriter();
    LogTrace("WYX", 0, "from the second run");
    EXPECT_EQ(Log(), InitLine() + "WYX             |14:03:07.125 |from the first run\r\n" +
                         InitLine() + "WYX             |14:03:07.125 |from the second run\r\n");

    ResetLogWriter();
    Setting("SYS", "LogFileAppend", "NO");
    LogTrace("WYX", 0, "from the third run");
    EXPECT_EQ(Log(), InitLine() + "WYX             |14:03:07.125 |from the third run\r\n");
}

// A settings file too large to read: the log opens with its defaults and tells so once, in the
// line after the INIT line.
TEST_F(LogTest, ASettingsFileTooLargeToReadIsToldOnce) {
    const auto bytes = static_cast<std::size_t>(MaxSettingsBytes()) + 100;
    std::string content = "[SYS]\r\nLogShowTime=NO\r\n;";
    content.resize(bytes, 'x');
    WriteFile(host_.IniPath(), content);
    LogTrace("WYX", 0, "first");
    LogTrace("WYX", 0, "second");
    char notice[256];
    std::snprintf(notice, sizeof notice, "WYX             |14:03:07.125b|Settings file %s not read: %zu bytes, over %lld; defaults used\r\n",
                  host_.IniPath().c_str(), bytes, MaxSettingsBytes());
    EXPECT_EQ(Log(), InitLine() + notice + "WYX             |14:03:07.125 |first\r\n" +
                         "WYX             |14:03:07.125 |second\r\n");
}

// ---- Settings that switch logging off --------------------------------------------------------

TEST_F(LogTest, WriteLogOffCreatesNothingAndReadsNoOtherLogSetting) {
    Setting("RELEASE", "WriteLog", "NO");
    EXPECT_EQ(LogTrace("WYX", 1, "dropped"), 0);
    EXPECT_EQ(LogTrace("*OPENLOG", 0, "%s", ""), 0);
    EXPECT_EQ(LogTrace("WYX", 2, "dropped too"), 0);
    EXPECT_EQ(LogTrace("*FLUSH", 1, "Saving Logfile..."), 0);

    EXPECT_FALSE(FileExists(dir_.path() + "/logs"));
    EXPECT_EQ(gOpens, 0);
    EXPECT_EQ(gCommits, 0);
    // The switch itself was read, and nothing else.
    EXPECT_EQ(std::set<std::string>(gKeysRead.begin(), gKeysRead.end()),
              std::set<std::string>{"RELEASE/WriteLog"});
    const std::string ini = ReadFile(host_.IniPath());
    EXPECT_EQ(ini.find("LogFileAppend"), std::string::npos);
    EXPECT_EQ(ini.find("LogShowTime"), std::string::npos);
    EXPECT_EQ(ini.find("LogFileFlushOnEach"), std::string::npos);
}

TEST_F(LogTest, UnwritableHomeFolderLeavesLoggingOffForTheProcess) {
    WriteFile(dir_.Join("plain-file"), "not a folder");
    FakeHost host(dir_.Join("plain-file") + "/host");
    EXPECT_EQ(LogTrace("WYX", 1, "nowhere to go"), 0);
    EXPECT_EQ(LogTrace("WYX", 1, "still nowhere"), 0);
    EXPECT_EQ(LogTrace("*FLUSH", 1, "Saving Logfile..."), 0);
    EXPECT_EQ(LogTrace("*CLOSE", 1, "x"), 0);
    EXPECT_EQ(gOpens, 1);  // the opening is not repeated after the failed open
    EXPECT_EQ(gCommits, 0);
}

// ---- Commands ----------------------------------------------------------------------------------

TEST_F(LogTest, CommandsMatchInAnyLetterCase) {
    LogTrace("WYX", 0, "line");
    const int afterOpen = gCommits;
    EXPECT_EQ(LogTrace("*flush", 1, "Saving Logfile..."), 0);
    EXPECT_EQ(gCommits, afterOpen + 1);
    EXPECT_EQ(LogTrace("*Flush", 1, "%s", "x"), 0);
    EXPECT_EQ(gCommits, afterOpen + 2);
    EXPECT_EQ(Log().find("Saving"), std::string::npos);  // command texts are not written

    const std::string before = Log();
    EXPECT_EQ(LogTrace("*cLoSe", 0, "x"), 0);
    EXPECT_EQ(gCommits, afterOpen + 3);
    EXPECT_EQ(LogTrace("WYX", 2, "after close"), 0);
    EXPECT_EQ(LogTrace("*FLUSH", 1, "x"), 0);
    EXPECT_EQ(Log(), before);
    EXPECT_EQ(gCommits, afterOpen + 3);
}

TEST_F(LogTest, FlushWithAnEmptyMessageDoesNothingAtAll) {
    EXPECT_EQ(LogTrace("*FLUSH", 1, "%s", ""), 0);
    EXPECT_EQ(LogTrace("*FLUSH", 1, "%c", '\0'), 0);
    EXPECT_FALSE(FileExists(dir_.path() + "/logs"));
    EXPECT_TRUE(gKeysRead.empty());
    EXPECT_EQ(gCommits, 0);
}

TEST_F(LogTest, OpenLogAnswersEachCase) {
    LogTrace("WYX", 0, "open by itself");
    const std::string other = dir_.Join("other.log");
    EXPECT_EQ(LogTrace("*OPENLOG", 0, "%s", other.c_str()), -1);
    EXPECT_FALSE(FileExists(other));

    LogTrace("*CLOSE", 0, "x");
    WriteFile(other, "old content\r\n");
    EXPECT_EQ(LogTrace("*openlog", 0, "%s", other.c_str()), 1);
    LogTrace("WYX", 1, "into the other file");
    EXPECT_EQ(ReadFile(other), "old content\r\nINIT            |14:03:07.125 |====== Opening " +
                                   other + " ======\r\nWYX             |14:03:07.125a|into the other file\r\n");

    LogTrace("*CLOSE", 0, "x");
    EXPECT_EQ(LogTrace("*OPENLOG", 1, "%s", other.c_str()), 1);  // level 1 empties the file
    EXPECT_EQ(ReadFile(other), "INIT            |14:03:07.125 |====== Opening " + other + " ======\r\n");

    LogTrace("*CLOSE", 0, "x");
    EXPECT_EQ(LogTrace("*OPENLOG", 0, "%s", dir_.Join("missing/x.log").c_str()), -2);
    // A path of exactly 999 characters opens; one more is refused.
    std::string longPath = dir_.path();
    while (longPath.size() < 999 - 250) longPath += "/" + std::string(200, 'f');
    MakePath(longPath.c_str(), 0);
    longPath += "/" + std::string(999 - longPath.size() - 1, 'p');
    ASSERT_EQ(longPath.size(), 999u);
    const int opens = gOpens;
    EXPECT_EQ(LogTrace("*OPENLOG", 0, "%s/", longPath.c_str()), -2);
    EXPECT_EQ(gOpens, opens);  // refused without trying
#ifdef _WIN32
    // The system's 8-bit file functions stop at 260 characters: the writer tries the open and
    // passes the refusal on.
    EXPECT_EQ(LogTrace("*OPENLOG", 0, "%s", longPath.c_str()), -2);
    EXPECT_EQ(gOpens, opens + 1);
#else
    EXPECT_EQ(LogTrace("*OPENLOG", 0, "%s", longPath.c_str()), 1);
    EXPECT_TRUE(FileExists(longPath));
#endif
}

TEST_F(LogTest, OverlongMessageIsCutAndAnnounced) {
    const std::string text(12000, 'm');
    EXPECT_EQ(LogTrace("WYX", 0, "%s", text.c_str()), 0);
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0], "LOGTRACE Buffer overrun!:" + std::string(9999, 'm'));
    EXPECT_NE(Log().find("|" + std::string(9999, 'm') + "\r\n"), std::string::npos);

    LogTrace("WYX", 0, "%s", std::string(9999, 'k').c_str());
    EXPECT_EQ(gBoxes.size(), 1u);
}

// ---- Commit batching -------------------------------------------------------------------------

TEST_F(LogTest, EveryTwentyFirstLineCommits) {
    LogTrace("WYX", 0, "line 1");
    EXPECT_EQ(gCommits, 1);
    for (int i = 2; i <= 20; ++i) LogTrace("WYX", 0, "line %d", i);
    EXPECT_EQ(gCommits, 1);
    LogTrace("WYX", 0, "line 21");
    EXPECT_EQ(gCommits, 2);
    for (int i = 1; i <= 20; ++i) LogTrace("WYX", 0, "more %d", i);
    EXPECT_EQ(gCommits, 2);
    LogTrace("WYX", 0, "the 21st after the commit");
    EXPECT_EQ(gCommits, 3);
}

TEST_F(LogTest, ALineMoreThanTenSecondsAfterTheLastCommitCommits) {
    LogTrace("WYX", 0, "start");
    EXPECT_EQ(gCommits, 1);
    clock_.seconds += 10;
    LogTrace("WYX", 0, "ten seconds on");
    EXPECT_EQ(gCommits, 1);
    clock_.seconds += 1;
    LogTrace("WYX", 0, "eleven seconds on");
    EXPECT_EQ(gCommits, 2);
    clock_.seconds += 5;
    LogTrace("WYX", 0, "five more");
    EXPECT_EQ(gCommits, 2);
    clock_.seconds = -2000000000;  // a clock that jumps far back commits nothing by time
    LogTrace("WYX", 0, "clock jumped");
    EXPECT_EQ(gCommits, 2);
    clock_.seconds = 2000000000;
    LogTrace("WYX", 0, "clock jumped again");
    EXPECT_EQ(gCommits, 3);
}

TEST_F(LogTest, FlushOnEachCommitsEveryLine) {
    Setting("SYS", "LogFileFlushOnEach", "YES");
    LogTrace("WYX", 0, "one");
    const int afterFirst = gCommits;
    LogTrace("WYX", 0, "two");
    LogTrace("WYX", 0, "three");
    EXPECT_EQ(gCommits, afterFirst + 2);

    // Read once per open (one typed read is two profile reads): switching it off takes
    // effect with the next opening only.
    int reads = 0;
    for (const std::string& key : gKeysRead) reads += key == "SYS/LogFileFlushOnEach";
    EXPECT_EQ(reads, 2);
    Setting("SYS", "LogFileFlushOnEach", "NO");
    LogTrace("WYX", 0, "four");
    EXPECT_EQ(gCommits, afterFirst + 3);
    LogTrace("*CLOSE", 0, "x");
    LogTrace("*OPENLOG", 0, "%s", LogPath().c_str());
    const int afterReopen = gCommits;
    LogTrace("WYX", 0, "five");
    LogTrace("WYX", 0, "six");
    EXPECT_EQ(gCommits, afterReopen);
}

// ---- Failures inside the writer ------------------------------------------------------------------

void* NoStorage(std::size_t) { return nullptr; }

TEST_F(LogTest, NoStorageLosesTheMessageButNeverThrows) {
    LogTrace("WYX", 0, "before");
    {
        ScopedOperation task(&platform::Operations::taskAlloc, NoStorage);
        ScopedOperation heap(&platform::Operations::heapAlloc, NoStorage);
        EXPECT_NO_THROW(EXPECT_EQ(LogTrace("WYX", 0, "lost"), 0));
        EXPECT_NO_THROW(EXPECT_EQ(LogWrite("WYX", "lost", 0), 0));
    }
    LogTrace("WYX", 0, "after");
    const std::string log = Log();
    EXPECT_EQ(log.find("lost"), std::string::npos);
    EXPECT_NE(log.find("|after\r\n"), std::string::npos);
}

// The opening steps run once per process: when they find no storage, no file is ever opened,
// and the messages that follow, with storage back, are dropped.
TEST_F(LogTest, NoStorageAtTheFirstCallLeavesLoggingOff) {
    {
        ScopedOperation task(&platform::Operations::taskAlloc, NoStorage);
        EXPECT_NO_THROW(EXPECT_EQ(LogTrace("WYX", 0, "first"), 0));
    }
    EXPECT_EQ(LogTrace("WYX", 0, "second"), 0);
    EXPECT_EQ(LogTrace("*OPENLOG", 0, "%s", ""), 0);
    EXPECT_EQ(LogTrace("WYX", 2, "third"), 0);
    EXPECT_EQ(gOpens, 0);
    EXPECT_FALSE(FileExists(LogPath()));
    EXPECT_FALSE(FileExists(dir_.path() + "/logs"));
}

// ---- Two processes sharing the day's file --------------------------------------------------------

#ifndef _WIN32
// Windows has no fork; its side has a test of its own with two processes
// (tests/windows/shared_log_test.cpp).

// Waits for both writer processes, which must end well.
void WaitForWriters(const pid_t (&children)[2]) {
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST_F(LogTest, TwoProcessesAppendingLeaveOnlyWholeLines) {
    constexpr int kLines = 10000;
    ScopedOperation quick(&platform::Operations::commitFile, NoCommit);
    pid_t children[2];
    for (int id = 0; id < 2; ++id) {
        children[id] = fork();
        ASSERT_GE(children[id], 0);
        if (children[id] == 0) {
            for (int i = 0; i < kLines; ++i) LogTrace(id == 0 ? "FIRST" : "SECOND", 1, "line %05d", i);
            LogTrace("*CLOSE", 0, "done");
            _exit(0);
        }
    }
    WaitForWriters(children);

    const char* const channels[2] = {"FIRST", "SECOND"};
    EXPECT_EQ(testing_support::TwoWriterLogFault(Log(), channels, kLines), "");
}

// With "LogFileAppend" off the second process empties the day's file while the first is still
// writing: the first one's lines before that are gone, but every line after it is kept whole
// and none is written over another.
TEST_F(LogTest, AppendOffEmptiesTheFileButNeverWritesOverAnotherWriter) {
    constexpr int kLines = 20000;
    constexpr int kHalf = kLines / 2;
    Setting("SYS", "LogFileAppend", "NO");
    ScopedOperation quick(&platform::Operations::commitFile, NoCommit);
    // The first writer stops halfway until the second has opened (and emptied) the file; then
    // both write at once.
    int halfway[2];
    int opened[2];
    ASSERT_EQ(pipe(halfway), 0);
    ASSERT_EQ(pipe(opened), 0);
    pid_t children[2];
    for (int id = 0; id < 2; ++id) {
        children[id] = fork();
        ASSERT_GE(children[id], 0);
        if (children[id] != 0) continue;
        char signal = 0;
        if (id == 1 && read(halfway[0], &signal, 1) != 1) _exit(2);
        for (int i = 0; i < kLines; ++i) {
            LogTrace(id == 0 ? "FIRST" : "SECOND", 1, "line %05d", i);
            if (id == 0 && i == kHalf && (write(halfway[1], "h", 1) != 1 || read(opened[0], &signal, 1) != 1)) {
                _exit(2);
            }
            if (id == 1 && i == 0 && write(opened[1], "o", 1) != 1) _exit(2);
        }
        LogTrace("*CLOSE", 0, "done");
        _exit(0);
    }
    WaitForWriters(children);
    for (int fd : {halfway[0], halfway[1], opened[0], opened[1]}) close(fd);

    // The file holds the second writer's INIT line, its lines in full and the first writer's
    // from the first line after halfway on, each writer's in order.
    const char* const channels[2] = {"FIRST", "SECOND"};
    const int firstKept[2] = {kHalf + 1, 0};
    EXPECT_EQ(testing_support::EmptiedLogFault(Log(), channels, kLines, firstKept, 1), "");
}
#endif  // !_WIN32

// ---- Folders ---------------------------------------------------------------------------------------

TEST(NormalizeFolderTest, SlashesForwardAndNoneAtTheEnd) {
    const char* cases[][2] = {
        {"C:\\apps\\chart", "C:/apps/chart"}, {"C:\\apps\\\\//", "C:/apps"},
        {"/opt/x/", "/opt/x"},                {"///", ""},
        {"", ""},                             {"a\\b/c", "a/b/c"},
    };
    for (const auto& c : cases) {
        CTxt folder(c[0]);
        NormalizeFolder(folder);
        EXPECT_STREQ(folder.Str(), c[1]) << c[0];
        EXPECT_EQ(folder.GetLength(), static_cast<int>(std::strlen(c[1])));
    }
    CTxt none;
    NormalizeFolder(none);
    EXPECT_EQ(none.characters, nullptr);
}

}  // namespace
