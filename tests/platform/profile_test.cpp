// The POSIX profile functions: reads and writes of single keys in an INI file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/test_support.h"

using namespace std::string_literals;
using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

struct ReadResult {
    std::string text;
    int count;
};

ReadResult Read(const std::string& path, const char* section, const char* key, const char* def,
                int size = 256) {
    std::vector<char> out(static_cast<std::size_t>(size) + 1, '#');
    int count = platform::DefaultOps().profileRead(section, key, def, out.data(), size, path.c_str());
    return {std::string(out.data()), count};
}

int Write(const std::string& path, const char* section, const char* key, const char* value) {
    return platform::DefaultOps().profileWrite(section, key, value, path.c_str());
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

class ProfileTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.Join("Host64.ini");
};

struct ReadCase {
    const char* what;
    std::string file;
    const char* section;
    const char* key;
    std::string expected;
};

TEST_F(ProfileTest, ReadsTheFirstMatchingEntryOrTheDefault) {
    const std::string big(100 * 1024, 'x');
    const std::vector<ReadCase> cases = {
        {"missing section", "[Other]\nPivotLeft=5\n", "BarMgr", "PivotLeft", "dflt"},
        {"missing key", "[BarMgr]\nShowBars=5\n", "BarMgr", "PivotLeft", "dflt"},
        {"names match case-blind", "[barmgr]\npivotLEFT=5\n", "BarMgr", "PivotLeft", "5"},
        {"blanks around names and value", "  [ BarMgr ]  \n \t PivotLeft \t=  12 \t \n", "BarMgr",
         "PivotLeft", "12"},
        {"empty value is not the default", "[BarMgr]\nPivotLeft=\n", "BarMgr", "PivotLeft", ""},
        {"equals sign inside the value", "[A]\nk=a=b\n", "A", "k", "a=b"},
        {"CR LF line ends", "[A]\r\nk=v\r\nj=w\r\n", "A", "k", "v"},
        {"no final newline", "[A]\nk=v", "A", "k", "v"},
        {"duplicate keys: first wins", "[A]\nk=1\nk=2\n", "A", "k", "1"},
        {"duplicate sections: first wins", "[A]\nk=1\n[A]\nk=2\nj=3\n", "A", "k", "1"},
        {"duplicate sections: later one still seen", "[A]\nk=1\n[A]\nk=2\nj=3\n", "A", "j", "3"},
        {"key of another section", "[B]\nk=1\n[A]\nx=2\n", "A", "k", "dflt"},
        {"key above every section", "k=1\n[A]\nx=2\n", "A", "k", "dflt"},
        {"prefixes are not names", "[AB]\nk=1\n[A]\nkk=2\n", "A", "k", "dflt"},
        {"comment lines", "[A]\n;k=1\n# k=2\nk=3\n", "A", "k", "3"},
        {"line without equals sign", "[A]\nk\nk=4\n", "A", "k", "4"},
        {"byte-order mark", "\xEF\xBB\xBF[A]\nk=1\n", "A", "k", "1"},
        {"binary bytes", "\x01\xFF\n[A]\nk=\x01\x80\xFFz\n", "A", "k", "\x01\x80\xFFz"},
        {"value up to a zero byte", "[A]\nk=ab\0cd\n"s, "A", "k", "ab"},
        {"after a 100 KB line", "[A]\n" + big + "\nk=after\n", "A", "k", "after"},
    };
    for (const ReadCase& c : cases) {
        WriteFile(path, c.file);
        ReadResult got = Read(path, c.section, c.key, "dflt");
        EXPECT_EQ(got.text, c.expected) << c.what;
        EXPECT_EQ(got.count, static_cast<int>(c.expected.size())) << c.what;
    }
}

TEST_F(ProfileTest, ReadGivesTheDefaultWithoutAFile) {
    EXPECT_EQ(Read(path, "A", "k", "dflt").text, "dflt");
    EXPECT_EQ(Read(path, "A", "k", nullptr).count, 0);
    EXPECT_EQ(Read(dir.path(), "A", "k", "dflt").text, "dflt");  // a folder, not a file
    EXPECT_FALSE(FileExists(path));
}

TEST_F(ProfileTest, ReadPlacesAtMostSizeMinusOneCharacters) {
    WriteFile(path, "[A]\nk=abcdef\nlong=" + std::string(100 * 1024, 'y') + "\n");
    struct Case {
        const char* key;
        const char* def;
        int size;
        std::string expected;
    } cases[] = {
        {"k", "", 4, "abc"},
        {"k", "", 7, "abcdef"},
        {"k", "", 1, ""},
        {"missing", "123456", 4, "123"},
        {"long", "", 100, std::string(99, 'y')},
    };
    for (const Case& c : cases) {
        ReadResult got = Read(path, "A", c.key, c.def, c.size);
        EXPECT_EQ(got.text, c.expected) << c.key << " size " << c.size;
        EXPECT_EQ(got.count, static_cast<int>(c.expected.size())) << c.key << " size " << c.size;
    }
    char untouched = '#';
    EXPECT_EQ(platform::DefaultOps().profileRead("A", "k", "", &untouched, 0, path.c_str()), 0);
    EXPECT_EQ(untouched, '#');
}

struct WriteCase {
    const char* what;
    std::string before;
    std::string after;  // after writing k=v into section A
};

TEST_F(ProfileTest, WriteChangesOneLineAndKeepsTheRest) {
    const std::string big(100 * 1024, 'z');
    const std::vector<WriteCase> cases = {
        {"new key at the end of its section", "[A]\nx=1\n\n[B]\ny=2\n", "[A]\nx=1\nk=v\n\n[B]\ny=2\n"},
        {"key of an empty section", "[A]\n\n[B]\n", "[A]\nk=v\n\n[B]\n"},
        {"value replaced, key and blanks kept", "[a]\n  K = old \t\n", "[a]\n  K = v\n"},
        {"empty value replaced", "[A]\nk=\nx=1\n", "[A]\nk=v\nx=1\n"},
        {"new section at the end", "[B]\ny=2\n", "[B]\ny=2\n[A]\nk=v\n"},
        {"no final newline, new key", "[A]\nx=1", "[A]\nx=1\nk=v\n"},
        {"no final newline, new section", "[B]\ny=2", "[B]\ny=2\n[A]\nk=v\n"},
        {"no final newline, header only", "[A]", "[A]\nk=v\n"},
        {"CR LF, value replaced", "[A]\r\nk=1\r\nx=2\r\n", "[A]\r\nk=v\r\nx=2\r\n"},
        {"CR LF, new key", "[A]\r\nx=1\r\n[B]\r\n", "[A]\r\nx=1\r\nk=v\r\n[B]\r\n"},
        {"CR LF, new section", "[B]\r\ny=2\r\n", "[B]\r\ny=2\r\n[A]\r\nk=v\r\n"},
        {"duplicate keys: the first changes", "[A]\nk=1\nk=2\n", "[A]\nk=v\nk=2\n"},
        {"key only in the second of two sections", "[A]\nx=1\n[A]\nk=1\n", "[A]\nx=1\n[A]\nk=v\n"},
        {"new key goes into the first section", "[A]\nx=1\n[B]\n[A]\ny=2\n",
         "[A]\nx=1\nk=v\n[B]\n[A]\ny=2\n"},
        {"binary bytes elsewhere", "\x01\xFF\x80\n[A]\nk=1\n\0\0\n"s, "\x01\xFF\x80\n[A]\nk=v\n\0\0\n"s},
        {"100 KB lines elsewhere", big + "\n[A]\nk=1\n" + big, big + "\n[A]\nk=v\n" + big},
        {"comments kept", "; head\n[A]\n; about k\nk=1 ; old\n", "; head\n[A]\n; about k\nk=v\n"},
    };
    for (const WriteCase& c : cases) {
        WriteFile(path, c.before);
        EXPECT_NE(Write(path, "A", "k", "v"), 0) << c.what;
        EXPECT_EQ(ReadFile(path), c.after) << c.what;
        EXPECT_EQ(Read(path, "A", "k", "dflt").text, "v") << c.what;
    }
}

TEST_F(ProfileTest, WriteCreatesTheFileAndReadsBack) {
    ASSERT_NE(Write(path, "BarMgr", "PivotLeft", "20"), 0);
    ASSERT_NE(Write(path, "BarMgr", "ShowBars", "400"), 0);
    ASSERT_NE(Write(path, "SYS", "LogShowTime", "YES"), 0);
    ASSERT_NE(Write(path, "barmgr", "PIVOTLEFT", "21"), 0);
    EXPECT_EQ(ReadFile(path), "[BarMgr]\nPivotLeft=21\nShowBars=400\n[SYS]\nLogShowTime=YES\n");
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"Host64.ini"});
}

TEST_F(ProfileTest, WriteRefusesWhatALineCannotHold) {
    const std::string before = "[A]\nk=1\n";
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"A", "k", "1\n[B]\nx=2"}, {"A", "k", "1\r"}, {"A", "k=j", "1"}, {"A", "", "1"},
        {"A", "  ", "1"},          {"A", "[k", "1"},  {"A", ";k", "1"},  {"A]", "k", "1"},
        {"A\n", "k", "1"},         {nullptr, "k", "1"}, {"A", nullptr, "1"}, {"A", "k", nullptr},
    };
    WriteFile(path, before);
    for (const Case& c : cases) {
        EXPECT_EQ(Write(path, c.section, c.key, c.value), 0)
            << (c.section ? c.section : "null") << " / " << (c.key ? c.key : "null");
    }
    EXPECT_EQ(ReadFile(path), before);
}

// The new contents go to a file beside the settings file first; when that cannot be made, the
// settings file stays exactly as it was and nothing is left behind.
TEST_F(ProfileTest, FailedWriteLeavesTheOriginalIntact) {
    // A name of the longest length a folder can hold leaves no room for the temporary name.
    const std::string longest = dir.Join(std::string(255, 'n'));
    const std::string before = "[A]\r\nk=1\r\n";
    WriteFile(longest, before);
    ASSERT_EQ(ReadFile(longest), before);

    EXPECT_EQ(Write(longest, "A", "k", "2"), 0);
    EXPECT_EQ(Write(longest, "B", "j", "3"), 0);
    EXPECT_EQ(ReadFile(longest), before);
    EXPECT_EQ(FolderEntries(dir.path()).size(), 1u);
}

TEST_F(ProfileTest, WriteFailsWhereNoFileCanBe) {
    const std::string folder = dir.Join("sub");
    std::filesystem::create_directory(folder);
    EXPECT_EQ(Write(folder, "A", "k", "v"), 0);  // the path is a folder
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(Write(dir.Join("missing/Host64.ini"), "A", "k", "v"), 0);
    EXPECT_FALSE(FileExists(dir.Join("missing")));
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"sub"});
}

TEST_F(ProfileTest, WriteKeepsModeAndFollowsLinks) {
    WriteFile(path, "[A]\nk=1\n");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const std::string link = dir.Join("link.ini");
    std::filesystem::create_symlink(path, link);

    ASSERT_NE(Write(link, "A", "k", "2"), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(path), "[A]\nk=2\n");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A named pipe, a device or any other file that is not a regular one is read as missing and
// never written; neither waits for a writer or reader on the other side.
TEST_F(ProfileTest, SpecialFilesAreUnreadableAndNeverReplaced) {
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    EXPECT_EQ(Read(path, "A", "k", "dflt").text, "dflt");
    EXPECT_EQ(Write(path, "A", "k", "v"), 0);
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"Host64.ini"});

    EXPECT_EQ(Read("/dev/zero", "A", "k", "dflt").text, "dflt");
    EXPECT_EQ(Read("/dev/tty", "A", "k", "dflt").text, "dflt");
}

// A link whose target is not there yet, relative to the link's folder: the first write creates
// the target in its own folder and the link stays a link; a chain of links is followed to its
// end, and a chain that never ends is not written through.
TEST_F(ProfileTest, WriteThroughADanglingLinkCreatesItsTarget) {
    std::filesystem::create_directory(dir.Join("conf"));
    std::filesystem::create_symlink("conf/shared.ini", path);
    std::filesystem::create_symlink("../Host64.ini", dir.Join("conf/again.ini"));

    ASSERT_NE(Write(path, "A", "k", "1"), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(ReadFile(dir.Join("conf/shared.ini")), "[A]\nk=1\n");
    ASSERT_NE(Write(dir.Join("conf/again.ini"), "A", "k", "2"), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Join("conf/again.ini")));
    EXPECT_EQ(Read(path, "A", "k", "dflt").text, "2");
    EXPECT_EQ(FolderEntries(dir.Join("conf")).size(), 2u) << "no temporary file left";

    const std::string loop = dir.Join("loop.ini");
    std::filesystem::create_symlink("loop.ini", loop);
    EXPECT_EQ(Write(loop, "A", "k", "v"), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(loop));
}

// A writer killed between creating its temporary file and renaming it leaves the file behind;
// the next writer removes it, but only a file of that exact name whose process is gone.
TEST_F(ProfileTest, WriteRemovesTemporaryFilesOfDeadWriters) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child);
    const std::string alive = std::to_string(getppid());
    const std::vector<std::string> kept = {
        "Host64.ini." + alive + "-3.tmp",  // a writer still at work
        "Host64.ini." + dead + "-3.tmp.bak", "Host64.ini." + dead + ".tmp", "Host64.ini.x" + dead + "-1.tmp",
        "Other.ini." + dead + "-1.tmp",    "Host64.ini",
    };
    for (const std::string& name : kept) WriteFile(dir.Join(name), "[A]\n");
    WriteFile(dir.Join("Host64.ini." + dead + "-0.tmp"), "half");
    WriteFile(dir.Join("Host64.ini." + dead + "-17.tmp"), "half");

    ASSERT_NE(Write(path, "A", "k", "v"), 0);
    std::vector<std::string> left = FolderEntries(dir.path());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

// The file is parsed once and used again while it is the same version on disk: a change that
// keeps its identity, size and modification time is not seen (and so shows that nothing was
// read again), any change of those is. A file modified within the last two seconds is read again
// each time, since the file system's clock may not have moved since a change made in place.
TEST_F(ProfileTest, ReadsUseTheParsedFileWhileItsVersionHolds) {
    auto setModified = [&](std::time_t seconds) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    auto overwriteInPlace = [&](const std::string& content) {
        const int fd = open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, content.data(), content.size(), 0), static_cast<ssize_t>(content.size()));
        close(fd);
    };
    const std::time_t past = std::time(nullptr) - 60;
    WriteFile(path, "[A]\nk=1\n");
    setModified(past);
    EXPECT_EQ(Read(path, "A", "k", "dflt").text, "1");

    overwriteInPlace("[A]\nk=2\n");
    setModified(past);
    EXPECT_EQ(Read(path, "A", "k", "dflt").text, "1") << "read again although its version held";
    setModified(past + 1);
    EXPECT_EQ(Read(path, "A", "k", "dflt").text, "2");
    WriteFile(path, "[A]\nk=33\n");
    setModified(past + 1);
    EXPECT_EQ(Read(path, "A", "k", "dflt").text, "33") << "a new size";

    // Written by this process: the bytes it wrote are what it reads next.
    ASSERT_NE(Write(path, "A", "j", "4"), 0);
    EXPECT_EQ(Read(path, "A", "k", "dflt").text, "33");
    EXPECT_EQ(Read(path, "A", "j", "dflt").text, "4");

    // Modified just now: read again every time.
    WriteFile(path, "[A]\nk=5\n");
    EXPECT_EQ(Read(path, "A", "k", "dflt").text, "5");
    overwriteInPlace("[A]\nk=6\n");
    EXPECT_EQ(Read(path, "A", "k", "dflt").text, "6");

    std::filesystem::remove(path);
    EXPECT_EQ(Read(path, "A", "k", "dflt").text, "dflt");
}

}  // namespace
