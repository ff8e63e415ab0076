// The Windows side's settings reads: answered from one parse of the file per version, with what
// the system's own GetPrivateProfileStringA answers, the file read again when it changed, and
// the settings' rules (size limit, regular files only) kept.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/platform.h"
#include "platform/windows_internal.h"
#include "support/test_support.h"

namespace {

using platform::windows::ProfileCountsSoFar;
using testing_support::TempDir;
using testing_support::WriteFile;

void SetWrittenTime(const std::string& path, const FILETIME& time);

// Sets the file's last-write time to seconds before now (its creation time stays).
void SetWrittenAgo(const std::string& path, int seconds) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER steps{};
    steps.LowPart = now.dwLowDateTime;
    steps.HighPart = now.dwHighDateTime;
    steps.QuadPart -= static_cast<ULONGLONG>(seconds) * 10000000ULL;
    SetWrittenTime(path, FILETIME{steps.LowPart, steps.HighPart});
}

FILETIME WrittenTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data));
    return data.ftLastWriteTime;
}

void SetWrittenTime(const std::string& path, const FILETIME& time) {
    HANDLE handle = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(handle, nullptr, nullptr, &time));
    CloseHandle(handle);
}

std::string Read(const std::string& path, const char* section, const char* key, const char* def, int size = 100) {
    std::vector<char> out(static_cast<std::size_t>(size) + 1, '#');
    platform::DefaultOps().profileRead(section, key, def, out.data(), size, path.c_str());
    return out.data();
}

class WindowsProfileTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.Join("Host64.ini");
};

// For files as the library writes them and as people edit them, every read answers what the
// system answers, and answers it from the parse (no read is left to the system).
TEST_F(WindowsProfileTest, AnswersWhatTheSystemAnswers) {
    const std::vector<std::string> files = {
        "[BarMgr]\r\nPivotLeft=20\r\nShowBars=400\r\n[RELEASE]\r\nWriteLog=YES\r\n",
        "; settings\n\n  [ barmgr ]  \n \t pivotleft \t=  12 \t\n# note\nShowBars\nShowBars=7\n",
        "[BarMgr]\rPivotLeft=1\r\r[BarMgr]\rShowBars=9\r[Other]\rPivotLeft=3",
        "PivotLeft=5\n[BarMgr]x]\nPivotLeft=\"q q\"\nShowBars='7'\nSmoothLen=\"\n[BarMgr\nMaxTLAge=a=b\n",
        "[BarMgr]\nPivotLeft=\"abc\"\nShowBars=\"abcdef\"\nSmoothLen=\n;PivotRight=4\nPivotRight=6\n",
    };
    const char* sections[] = {"BarMgr", "barmgr ", "BarMgr]x", "Other", "RELEASE", "Missing"};
    const char* keys[] = {"PivotLeft", " showbars", "SmoothLen", "PivotRight", "MaxTLAge", "WriteLog", ";PivotRight"};
    const char* defaults[] = {"", "dflt  ", "'20'", "   "};
    for (const std::string& file : files) {
        WriteFile(path, file);
        SetWrittenAgo(path, 60);
        const long systemReads = ProfileCountsSoFar().systemReads;
        for (const char* section : sections) {
            for (const char* key : keys) {
                for (const char* def : defaults) {
                    for (int size : {2, 4, 5, 100}) {
                        char expected[128];
                        const int expectedCount =
                            static_cast<int>(GetPrivateProfileStringA(section, key, def, expected, size, path.c_str()));
                        char got[128];
                        const int count = platform::DefaultOps().profileRead(section, key, def, got, size, path.c_str());
                        ASSERT_EQ(std::string(got), std::string(expected))
                            << file << "\n[" << section << "] " << key << " default '" << def << "' size " << size;
                        ASSERT_EQ(count, expectedCount);
                    }
                }
            }
        }
        EXPECT_EQ(ProfileCountsSoFar().systemReads, systemReads) << file;
    }
}

// The settings of a new series, seven values read through the typed readers (two reads and two
// checks of the file each), cost one parse of the file and no read by the system.
TEST_F(WindowsProfileTest, TheSettingsOfANewSeriesCostOneParse) {
    WriteFile(path, "[BarMgr]\r\nPivotLeft=20\r\nPivotRight=20\r\nShowBars=400\r\nSmoothLen=0\r\n"
                    "MaxTLAge=50\r\nMaxPivAge1=300\r\nMaxPivAge2=60\r\n");
    SetWrittenAgo(path, 60);
    const platform::windows::ProfileCounts before = ProfileCountsSoFar();
    const char* keys[] = {"PivotLeft", "PivotRight", "ShowBars", "SmoothLen", "MaxTLAge", "MaxPivAge1", "MaxPivAge2"};
    const int expected[] = {20, 20, 400, 0, 50, 300, 60};
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 7; ++i) EXPECT_EQ(ReadIniInt("BarMgr", keys[i], -1, path.c_str()), expected[i]);
    }
    const platform::windows::ProfileCounts after = ProfileCountsSoFar();
    EXPECT_EQ(after.parses - before.parses, 1);
    EXPECT_EQ(after.systemReads - before.systemReads, 0);

    // A missing key is written back through the system, and the next read parses the new file.
    EXPECT_EQ(ReadIniInt("BarMgr", "Added", 8, path.c_str()), 8);
    EXPECT_EQ(Read(path, "BarMgr", "Added", "dflt"), "8");
    EXPECT_EQ(ProfileCountsSoFar().parses - after.parses, 1);
}

// A file changed by hand is read again: a new last-write time, a new size, another file renamed
// into its place. A change that keeps all of those is not seen, which shows that nothing was read
// again while the version held; a file written within the last two seconds is read each time.
TEST_F(WindowsProfileTest, AFileChangedByHandIsReadAgain) {
    WriteFile(path, "[A]\nk=1\n");
    SetWrittenAgo(path, 60);
    EXPECT_EQ(Read(path, "A", "k", "dflt"), "1");
    const FILETIME written = WrittenTime(path);
    WriteFile(path, "[A]\nk=3\n");
    SetWrittenTime(path, written);
    EXPECT_EQ(Read(path, "A", "k", "dflt"), "1") << "read again although its version held";

    SetWrittenAgo(path, 40);
    EXPECT_EQ(Read(path, "A", "k", "dflt"), "3") << "a new last-write time";
    WriteFile(path, "[A]\nk=44\n");
    SetWrittenAgo(path, 40);
    EXPECT_EQ(Read(path, "A", "k", "dflt"), "44") << "a new size";

    // Another file of the same size renamed over it, as editors save. (Its creation time tells
    // it apart on Windows; wine derives that time from the last-write time, so there a file put
    // in place with the very same last-write time would not be told apart.)
    const std::string other = dir.Join("other.ini");
    WriteFile(other, "[A]\nk=55\n");
    SetWrittenAgo(other, 30);
    ASSERT_TRUE(MoveFileExA(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Read(path, "A", "k", "dflt"), "55") << "another file in its place";

    // Written just now: read again every time.
    WriteFile(path, "[A]\nk=6\n");
    EXPECT_EQ(Read(path, "A", "k", "dflt"), "6");
    WriteFile(path, "[A]\nk=7\n");
    EXPECT_EQ(Read(path, "A", "k", "dflt"), "7");

    ASSERT_TRUE(DeleteFileA(path.c_str()));
    EXPECT_EQ(Read(path, "A", "k", "dflt"), "dflt");
}

// The settings' rules hold with the parse kept: a file grown past the size limit and a path that
// names a folder or a device are not read, also after a version of them was.
TEST_F(WindowsProfileTest, TheSizeLimitAndRegularFilesOnlyStillHold) {
    WriteFile(path, "[A]\nk=1\n");
    SetWrittenAgo(path, 60);
    char out[16];
    ReadIniString("A", "k", "dflt", out, sizeof out, path.c_str());
    EXPECT_STREQ(out, "1");
    WriteFile(path, "[A]\nk=2\n" + std::string(static_cast<std::size_t>(MaxSettingsBytes()), ';'));
    SetWrittenAgo(path, 60);
    ReadIniString("A", "k", "dflt", out, sizeof out, path.c_str());
    EXPECT_STREQ(out, "dflt") << "over the size limit";

    ASSERT_TRUE(DeleteFileA(path.c_str()));
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
    EXPECT_EQ(platform::DefaultOps().fileSize(path.c_str()), -2);
    ReadIniString("A", "k", "dflt", out, sizeof out, path.c_str());
    EXPECT_STREQ(out, "dflt") << "a folder";
    EXPECT_EQ(Read(path, "A", "k", "dflt"), "dflt");
    ASSERT_TRUE(RemoveDirectoryA(path.c_str()));

    EXPECT_EQ(platform::DefaultOps().fileSize("NUL"), -2);
    EXPECT_EQ(platform::DefaultOps().fileSize("\\\\.\\NUL"), -2);
    ReadIniString("A", "k", "dflt", out, sizeof out, "\\\\.\\NUL");
    EXPECT_STREQ(out, "dflt") << "a device";
}

}  // namespace
