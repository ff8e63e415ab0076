// The remaining POSIX operations of the seam: memory, executable path, clock, folders, files,
// message box, and putting replaced entries back.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/test_support.h"

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

const platform::Operations& Ops() { return platform::DefaultOps(); }

TEST(PosixOps, ExecutablePathIsTheRunningProgram) {
    char path[platform::kMaxPath];
    int length = Ops().executablePath(path, sizeof path);
    ASSERT_GT(length, 0);
    EXPECT_EQ(length, static_cast<int>(std::strlen(path)));
    EXPECT_EQ(path[0], '/');
    EXPECT_EQ(std::filesystem::path(path).filename(), "test_platform");

    char small[4] = "###";
    EXPECT_EQ(Ops().executablePath(small, sizeof small), 0);
    EXPECT_EQ(small[0], '\0');
}

TEST(PosixOps, EnvironmentVariablesAreReadWhole) {
    setenv("QEN_TEST_VARIABLE", "/srv/wyx", 1);
    char value[16] = "###";
    EXPECT_EQ(Ops().environmentVariable("QEN_TEST_VARIABLE", value, sizeof value), 8);
    EXPECT_STREQ(value, "/srv/wyx");
    char small[8];
    EXPECT_EQ(Ops().environmentVariable("QEN_TEST_VARIABLE", small, sizeof small), -1);
    setenv("QEN_TEST_VARIABLE", "", 1);
    EXPECT_EQ(Ops().environmentVariable("QEN_TEST_VARIABLE", value, sizeof value), 0);
    unsetenv("QEN_TEST_VARIABLE");
    EXPECT_EQ(Ops().environmentVariable("QEN_TEST_VARIABLE", value, sizeof value), -1);
    // Settings and logs do not go beside the program on this platform.
    EXPECT_FALSE(Ops().settingsBesideExecutable);
}

TEST(PosixOps, MemoryBlocksAreUsable) {
    for (auto [alloc, release] : {std::pair{Ops().heapAlloc, Ops().heapFree},
                                  std::pair{Ops().heapZeroAlloc, Ops().heapFree},
                                  std::pair{Ops().taskAlloc, Ops().taskFree}}) {
        void* empty = alloc(0);
        ASSERT_NE(empty, nullptr);
        release(empty);
        auto* block = static_cast<char*>(alloc(100));
        ASSERT_NE(block, nullptr);
        std::memset(block, 'x', 100);
        release(block);
    }
}

// A block from the zeroing heap reads as zero, also where the heap had used the memory before.
TEST(PosixOps, ZeroedBlocksHoldOnlyZeros) {
    for (std::size_t bytes : {std::size_t{24}, std::size_t{4096}, std::size_t{800000}}) {
        auto* used = static_cast<char*>(Ops().heapAlloc(bytes));
        ASSERT_NE(used, nullptr);
        std::memset(used, 0x5a, bytes);
        Ops().heapFree(used);
        auto* block = static_cast<char*>(Ops().heapZeroAlloc(bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::count(block, block + bytes, 0), static_cast<std::ptrdiff_t>(bytes)) << bytes;
        Ops().heapFree(block);
    }
}

TEST(PosixOps, ClockGivesAPlausibleLocalTime) {
    platform::LocalTime now{};
    Ops().localTime(&now);
    EXPECT_GE(now.year, 2024);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12);
    EXPECT_TRUE(now.day >= 1 && now.day <= 31);
    EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
    EXPECT_TRUE(now.minute >= 0 && now.minute <= 59);
    EXPECT_TRUE(now.second >= 0 && now.second <= 60);
    EXPECT_TRUE(now.millisecond >= 0 && now.millisecond <= 999);
    EXPECT_GT(Ops().secondsSince1970(), 1700000000);
}

TEST(PosixOps, MakeFolderCountsAnExistingFolderAsSuccess) {
    TempDir dir;
    const std::string folder = dir.Join("logs");
    const std::string file = dir.Join("file");
    WriteFile(file, "x");
    EXPECT_EQ(Ops().makeFolder(folder.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(Ops().makeFolder(folder.c_str()), 0);
    EXPECT_EQ(Ops().makeFolder(file.c_str()), -1);
    EXPECT_EQ(Ops().makeFolder(dir.Join("missing/logs").c_str()), -1);
}

TEST(PosixOps, FilesAppendOrStartEmpty) {
    TempDir dir;
    const std::string path = dir.Join("QEN_WYX.log");
    auto writeText = [](platform::File* file, const std::string& text) {
        return Ops().writeFile(file, text.data(), text.size());
    };

    platform::File* first = Ops().openFile(path.c_str(), true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(writeText(first, "one\r\n"), 5);
    // A second writer of the same file adds behind whatever is there, never over it.
    platform::File* second = Ops().openFile(path.c_str(), true);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(writeText(second, "two\r\n"), 5);
    EXPECT_EQ(writeText(first, "three\r\n"), 7);
    EXPECT_EQ(Ops().commitFile(first), 0);
    EXPECT_EQ(ReadFile(path), "one\r\ntwo\r\nthree\r\n") << "written unbuffered";
    Ops().closeFile(first);
    Ops().closeFile(second);

    platform::File* emptied = Ops().openFile(path.c_str(), false);
    ASSERT_NE(emptied, nullptr);
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_EQ(writeText(emptied, "new\n"), 4);
    Ops().closeFile(emptied);
    EXPECT_EQ(ReadFile(path), "new\n");

    EXPECT_EQ(Ops().openFile(dir.Join("missing/x.log").c_str(), true), nullptr);
    EXPECT_EQ(Ops().openFile(dir.path().c_str(), true), nullptr);
}

// A log path that names a named pipe or a device is refused at once, as a file that cannot be
// opened is: with a reader on the pipe, without one, or a character device.
TEST(PosixOps, FilesOtherThanRegularOnesAreRefusedWithoutWaiting) {
    TempDir dir;
    const std::string pipe = dir.Join("QEN_WYX.log");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    for (bool append : {true, false}) {
        EXPECT_EQ(Ops().openFile(pipe.c_str(), append), nullptr) << "no reader";
        const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        EXPECT_EQ(Ops().openFile(pipe.c_str(), append), nullptr) << "with a reader";
        close(reader);
        EXPECT_EQ(Ops().openFile("/dev/null", append), nullptr);
    }
}

// A file opened emptied is still written at its end: a second writer that empties it later
// takes the earlier lines with it, but never has its own lines written over.
TEST(PosixOps, EmptiedFilesAreWrittenAtTheirEnd) {
    TempDir dir;
    const std::string path = dir.Join("QEN_WYX.log");
    auto writeText = [](platform::File* file, const std::string& text) {
        return Ops().writeFile(file, text.data(), text.size());
    };
    platform::File* first = Ops().openFile(path.c_str(), false);
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(writeText(first, "first\r\n"), 7);
    platform::File* second = Ops().openFile(path.c_str(), false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(writeText(second, "second\r\n"), 8);
    EXPECT_EQ(writeText(first, "first again\r\n"), 13);
    Ops().closeFile(first);
    Ops().closeFile(second);
    EXPECT_EQ(ReadFile(path), "second\r\nfirst again\r\n");
}

// A line that does not fit on the disk is not left cut: the file goes back to where the line
// began, and the next line that fits follows whole. The disk is made full for the process by a
// file size limit, which cuts a write short exactly as a full disk does.
TEST(PosixOps, ALineThatDoesNotFitIsTakenBackWhole) {
    TempDir dir;
    const std::string path = dir.Join("QEN_WYX.log");
    WriteFile(path, "0123456789\r\n");  // 12 bytes
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        platform::File* file = Ops().openFile(path.c_str(), true);
        const rlimit full{20, RLIM_INFINITY};  // room for 8 more bytes
        setrlimit(RLIMIT_FSIZE, &full);
        const std::string cut = "this line is cut\r\n";
        const std::string fits = "short\r\n";
        const bool refused = Ops().writeFile(file, cut.data(), cut.size()) == -1;
        const bool written = Ops().writeFile(file, fits.data(), fits.size()) == 7;
        const rlimit room{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &room);
        const bool later = Ops().writeFile(file, cut.data(), cut.size()) == 18;
        Ops().closeFile(file);
        _exit(refused && written && later ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "write results";
    EXPECT_EQ(ReadFile(path), "0123456789\r\nshort\r\nthis line is cut\r\n");
}

TEST(PosixOps, MessageBoxShowsCaptionAndTextOnStandardError) {
    if (isatty(STDIN_FILENO)) GTEST_SKIP() << "would wait for Enter on a terminal";
    ::testing::internal::CaptureStderr();
    Ops().messageBox("text of the box", "LOGTRACE Buffer overrun!");
    std::string shown = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("LOGTRACE Buffer overrun!"), std::string::npos) << shown;
    EXPECT_NE(shown.find("text of the box"), std::string::npos) << shown;
}

int FailingFolder(const char*) { return -1; }

TEST(PosixOps, RestoreDefaultsPutsReplacedEntriesBack) {
    platform::Ops().makeFolder = FailingFolder;
    EXPECT_NE(platform::Ops().makeFolder, Ops().makeFolder);
    platform::RestoreDefaults();
    EXPECT_EQ(platform::Ops().makeFolder, Ops().makeFolder);
}

}  // namespace
