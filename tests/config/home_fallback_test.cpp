// Where the settings file and the logs go when the program's folder cannot take them (it cannot
// be written, or its path is too long or not in the code page): the library's folder below the
// user's local application data folder. And program folders in a code page of double-byte
// characters, read character by character.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/settings.h"
#include "log/log.h"
#include "support/test_support.h"
#include "text/make_path.h"
#include "text/txt.h"

using testing_support::ScopedOperation;

namespace {

constexpr const char* kLocal = "C:\\Users\\Ann\\AppData\\Local";
constexpr const char* kFallback = "C:\\Users\\Ann\\AppData\\Local\\qen-wyx";

// The executable's path as the seam gives it: a path, or one of the failures.
std::string gExePath;
int gExeFailure = 0;
int FakeExecutablePath(char* out, int size) {
    if (gExeFailure != 0) return gExeFailure;
    if (static_cast<int>(gExePath.size()) >= size) return platform::kPathTooLong;
    std::memcpy(out, gExePath.c_str(), gExePath.size() + 1);
    return static_cast<int>(gExePath.size());
}

std::string gLocalAppData;
int FakeLocalAppData(char* out, int size) {
    if (gLocalAppData.empty() || static_cast<int>(gLocalAppData.size()) >= size) return 0;
    std::memcpy(out, gLocalAppData.c_str(), gLocalAppData.size() + 1);
    return static_cast<int>(gLocalAppData.size());
}

std::set<std::string> gWritable;
std::vector<std::string> gProbed;
bool FakeWritable(const char* folder) {
    gProbed.push_back(folder);
    return gWritable.count(folder) != 0;
}

// Settings files kept in memory: path -> section/key -> value.
std::map<std::string, std::map<std::string, std::string>> gFiles;
std::vector<std::string> gWrittenPaths;
std::int64_t FakeFileSize(const char* path) { return gFiles.count(path) != 0 ? 100 : -1; }
int FakeProfileRead(const char* section, const char* key, const char* def, char* out, int size,
                    const char* path) {
    std::string text = def != nullptr ? def : "";
    if (auto file = gFiles.find(path); file != gFiles.end()) {
        if (auto value = file->second.find(std::string(section) + "/" + key); value != file->second.end()) {
            text = value->second;
        }
    }
    const int n = std::min(static_cast<int>(text.size()), size - 1);
    std::memcpy(out, text.data(), static_cast<std::size_t>(n));
    out[n] = '\0';
    return n;
}
int FakeProfileWrite(const char* section, const char* key, const char* value, const char* path) {
    gWrittenPaths.push_back(path);
    gFiles[path][std::string(section) + "/" + key] = value;
    return 1;
}

// The lead bytes of code page 932.
bool LeadByteOf932(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// A Windows host whose program path, local application data folder, folders that can be
// written, settings files and folders made are all faked.
class HomeFallbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        gExePath = "C:\\Program Files\\Chart\\Host64.exe";
        gExeFailure = 0;
        gLocalAppData = kLocal;
        gWritable.clear();
        gProbed.clear();
        gFiles.clear();
        gWrittenPaths.clear();
        testing_support::ResetProcessCaches();
    }
    void TearDown() override { testing_support::ResetProcessCaches(); }

    std::string Home() {
        char folder[kFolderCapacity];
        return GetHomeFolder(folder) < 0 ? "<none>" : folder;
    }
    std::string Ini() {
        char path[kIniPathCapacity];
        return GetIniPath(path) < 0 ? "<none>" : path;
    }
    std::string Description() {
        CTxt text;
        DescribeHomeFolder(text);
        return text.Str();
    }

    // First, so that the fakes below take the place of its own.
    testing_support::BesideExecutable rule_;
    ScopedOperation<int (*)(char*, int)> exe_{&platform::Operations::executablePath, FakeExecutablePath};
    ScopedOperation<int (*)(char*, int)> local_{&platform::Operations::localAppDataFolder, FakeLocalAppData};
    ScopedOperation<bool (*)(const char*)> writable_{&platform::Operations::folderWritable, FakeWritable};
    ScopedOperation<std::int64_t (*)(const char*)> size_{&platform::Operations::fileSize, FakeFileSize};
    ScopedOperation<int (*)(const char*, const char*, const char*, char*, int, const char*)> read_{
        &platform::Operations::profileRead, FakeProfileRead};
    ScopedOperation<int (*)(const char*, const char*, const char*, const char*)> write_{
        &platform::Operations::profileWrite, FakeProfileWrite};
    ScopedOperation<bool> caseBlind_{&platform::Operations::caseBlindFileNames, true};
    seam_kit::FolderRecorder folders_;
};

TEST_F(HomeFallbackTest, WritableProgramFolderKeepsEverythingBesideTheProgram) {
    gWritable = {"C:\\program files\\chart"};
    EXPECT_EQ(Home(), "C:\\program files\\chart");
    EXPECT_EQ(Ini(), "C:/program files/chart/Host64.ini");
    EXPECT_EQ(Description(), "");
    EXPECT_TRUE(folders_.folders.empty());
}

TEST_F(HomeFallbackTest, ReadOnlyProgramFolderSendsSettingsAndLogsToTheLocalFolder) {
    EXPECT_EQ(Home(), kFallback);
    EXPECT_EQ(Ini(), "C:/Users/Ann/AppData/Local/qen-wyx/Host64.ini");
    EXPECT_EQ(folders_.folders.back(), "C:/Users/Ann/AppData/Local/qen-wyx");
    EXPECT_EQ(Description(), std::string("Program folder C:\\program files\\chart cannot be written: logs in ") +
                                 kFallback + ", settings in C:/Users/Ann/AppData/Local/qen-wyx/Host64.ini");
    // The settings file there fills itself as beside the program.
    EXPECT_EQ(ReadIniInt("BarMgr", "PivotLeft", 20, nullptr), 20);
    EXPECT_EQ(gFiles["C:/Users/Ann/AppData/Local/qen-wyx/Host64.ini"]["BarMgr/PivotLeft"], "20");
}

TEST_F(HomeFallbackTest, SettingsFilePlacedBesideTheProgramIsReadAndNeverRewritten) {
    const std::string beside = "C:/program files/chart/Host64.ini";
    gFiles[beside]["BarMgr/PivotLeft"] = "0035";
    EXPECT_EQ(Home(), kFallback);
    EXPECT_EQ(Ini(), beside);
    EXPECT_EQ(ReadIniInt("BarMgr", "PivotLeft", 20, nullptr), 35);
    EXPECT_EQ(ReadIniFlag("RELEASE", "WriteLog", 1, nullptr), 1);
    EXPECT_TRUE(gWrittenPaths.empty());
    EXPECT_EQ(gFiles[beside]["BarMgr/PivotLeft"], "0035");
    EXPECT_NE(Description().find("settings read from " + beside + " (not rewritten)"), std::string::npos);
}

TEST_F(HomeFallbackTest, ProgramPathThatCannotBeUsedSendsEverythingToTheLocalFolder) {
    struct Case {
        int failure;
        std::string exe;
        const char* told;
    };
    const Case cases[] = {
        {platform::kPathTooLong, "", "Program path longer than 259 characters: no data folder"},
        {0, "C:\\" + std::string(300, 'x') + "\\Host64.exe",
         "Program path longer than 259 characters: no data folder"},
        {platform::kPathNotInCodePage, "", "Program path cannot be named in the system's code page: no data folder"},
        {0, "", "Program path unknown: no data folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        testing_support::ResetProcessCaches();
        gExeFailure = c.failure;
        gExePath = c.exe;
        EXPECT_EQ(Home(), kFallback);
        EXPECT_EQ(Ini(), "C:/Users/Ann/AppData/Local/qen-wyx/QEN_WYX.ini");
        EXPECT_EQ(Description().rfind(c.told, 0), 0u) << Description();
        EXPECT_TRUE(gProbed.empty());
    }
}

TEST_F(HomeFallbackTest, WithoutALocalFolderTheProgramFolderStays) {
    gLocalAppData.clear();
    EXPECT_EQ(Home(), "C:\\program files\\chart");
    EXPECT_EQ(Ini(), "C:/program files/chart/Host64.ini");
    EXPECT_EQ(Description(), "");
}

TEST_F(HomeFallbackTest, NamedHomeFolderWinsOverTheFallback) {
    testing_support::FakeEnvironment environment;
    environment.Set("QEN_WYX_HOME", "D:\\Wyx");
    EXPECT_EQ(Home(), "D:\\Wyx");
    EXPECT_EQ(Ini(), "D:/Wyx/Host64.ini");
    EXPECT_TRUE(gProbed.empty());
    EXPECT_EQ(Description(), "");
}

int UnnamableHome(const char* name, char* out, int) {
    out[0] = '\0';
    return std::strcmp(name, "QEN_WYX_HOME") == 0 ? platform::kPathNotInCodePage : -1;
}

TEST_F(HomeFallbackTest, NamedHomeFolderOutsideTheCodePageIsLeftAsideAndTold) {
    ScopedOperation<int (*)(const char*, char*, int)> variables(&platform::Operations::environmentVariable,
                                                                 UnnamableHome);
    gWritable = {"C:\\program files\\chart"};
    EXPECT_EQ(Home(), "C:\\program files\\chart");
    EXPECT_EQ(Description(), "QEN_WYX_HOME cannot be named in the system's code page and is not used");
}

// The log's first lines: the opening line with the log's path in the local folder, then why.
TEST_F(HomeFallbackTest, LogOpensInTheLocalFolderAndSaysWhy) {
    seam_kit::MemoryLog log;
    seam_kit::FixedClock clock({2019, 1, 11, 15, 30, 0, 0}, 1547220600);
    LogTrace("WYX", 1, "%s", "first");
    ASSERT_EQ(log.paths.size(), 1u);
    EXPECT_EQ(log.paths[0], "C:/Users/Ann/AppData/Local/qen-wyx/logs/20190111/QEN_WYX.log");
    ASSERT_GE(log.events.size(), 3u);
    EXPECT_NE(log.events[0].find("====== Opening C:/Users/Ann/AppData/Local/qen-wyx/logs/20190111"),
              std::string::npos);
    EXPECT_NE(log.text.find("a|Program folder C:\\program files\\chart cannot be written: logs in"),
              std::string::npos);
    EXPECT_NE(log.text.find("a|first"), std::string::npos);
    // The writer lets go of the log while the fake file is still there.
    ResetLogWriter();
}

// ---- Program folders in code page 932 ------------------------------------------------------
//
// 0x95 0x5C is a kanji whose second byte is a backslash, 0x83 0x41 a katakana whose second byte
// is a capital A: neither ends a folder or is lowered.

struct CodePageCase {
    const char* name;
    bool doubleBytes;  // the code page has lead bytes (932) or not (1252)
    const char* exe;
    const char* folder;
    const char* iniPath;
    std::size_t logFolders;  // folders made along the log's path, from the drive down
};

class CodePageFolderTest : public HomeFallbackTest, public ::testing::WithParamInterface<CodePageCase> {};

TEST_P(CodePageFolderTest, FolderLoweredAndSeparatedCharacterByCharacter) {
    const CodePageCase& c = GetParam();
    ScopedOperation<bool (*)(unsigned char)> lead(&platform::Operations::isLeadByte,
                                                  c.doubleBytes ? LeadByteOf932 : platform::DefaultOps().isLeadByte);
    gExePath = c.exe;
    gWritable = {c.folder};
    EXPECT_EQ(Home(), c.folder);
    EXPECT_EQ(Ini(), c.iniPath);

    // The log's folders are made along the same characters.
    CTxt logPath;
    ASSERT_GT(GetLogPath(logPath), 0);
    MakePath(logPath.Str(), 1);
    const std::string log = logPath.Str();
    const std::string folder = std::string(c.iniPath).substr(0, std::strlen(c.iniPath) - std::strlen("/Host64.ini"));
    EXPECT_EQ(log.rfind(folder + "/logs/", 0), 0u) << log;
    EXPECT_EQ(folders_.folders.size(), c.logFolders);
    for (const std::string& made : folders_.folders) {
        EXPECT_EQ(log.compare(0, made.size() + 1, made + "/"), 0) << made;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, CodePageFolderTest,
    ::testing::Values(
        CodePageCase{"Trail5CAnd41", true, "C:\\Apps\\\x95\x5C\x83\x41\\Host64.exe", "C:\\apps\\\x95\x5C\x83\x41",
                     "C:/apps/\x95\x5C\x83\x41/Host64.ini", 5},
        // A folder ending in the kanji keeps its last byte: it is no separator to remove.
        CodePageCase{"Trail5CLast", true, "C:\\Apps\\\x95\x5C\\Host64.exe", "C:\\apps\\\x95\x5C",
                     "C:/apps/\x95\x5C/Host64.ini", 5},
        // "\x95\\Debug" is one folder, the kanji and "Debug": not a debug folder to cut.
        CodePageCase{"KanjiDebug", true, "C:\\Apps\\\x95\\Debug\\Host64.exe", "C:\\apps\\\x95\\debug",
                     "C:/apps/\x95\\debug/Host64.ini", 5},
        CodePageCase{"KatakanaThenRelease", true, "C:\\\x83\x41\\Release\\Host64.exe", "C:\\\x83\x41",
                     "C:/\x83\x41/Host64.ini", 4},
        // Code page 1252: single bytes, the letters outside A to Z keep their case.
        CodePageCase{"Latin1252", false, "C:\\Kurse \xDC\\Debug\\Host64.exe", "C:\\kurse \xDC",
                     "C:/kurse \xDC/Host64.ini", 4}),
    [](const ::testing::TestParamInfo<CodePageCase>& info) { return std::string(info.param.name); });

TEST(CodePageTextTest, SeparatorsAndLettersCharacterByCharacter) {
    ScopedOperation<bool (*)(unsigned char)> lead(&platform::Operations::isLeadByte, LeadByteOf932);
    CTxt text("C:\\\x95\x5C\\A\x83\x41\\");
    BackslashesToSlashes(text);
    EXPECT_STREQ(text.Str(), "C:/\x95\x5C/A\x83\x41/");
    LowerAsciiLetters(text);
    EXPECT_STREQ(text.Str(), "c:/\x95\x5C/a\x83\x41/");
    EXPECT_TRUE(EndsWithSeparator("\x95\x5C\\", 3));
    EXPECT_FALSE(EndsWithSeparator("\x95\x5C", 2));
    EXPECT_FALSE(BeginsCharacter("\x95\x5C", 1));

    CTxt folder("C:\\\x95\x5C\\\\");
    NormalizeFolder(folder);
    EXPECT_STREQ(folder.Str(), "C:/\x95\x5C");

    CTxt path("C:\\\x95\x5C\\name\x83\x5C.ini");
    CTxt part;
    path.SplitPath(1, part);
    EXPECT_STREQ(part.Str(), "\\\x95\x5C\\");
    path.SplitPath(5, part);
    EXPECT_STREQ(part.Str(), "name\x83\x5C.ini");
}

}  // namespace
