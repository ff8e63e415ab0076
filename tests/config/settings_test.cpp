/*
 * Checks where the library places its home folder and settings file, and how the typed readers
 * treat the text they find there. The path tests replace the platform's operations with fakes that
 * give an executable path or environment variables, while the reader tests work on a real file in
 * a temporary folder. Folder and settings path are computed once per process, so fakes must be set
 * before the first call, and the caches are reset between tests. A reader may also write: it
 * stores a missing key's default and rewrites a value that is not in its plain form.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "log/log.h"
#include "support/test_support.h"

using testing_support::FakeHost;
using testing_support::ReadFile;
using testing_support::ScopedOperation;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// ---- Home folder beside the program, and settings path, from a faked executable path -------

std::string gExePath;
// Gives 0, meaning no path, when none is set or when the path and its closing zero byte do not
// fit: a path of exactly size characters is already refused.
int FakeExecutablePath(char* out, int size) {
    if (gExePath.empty() || static_cast<int>(gExePath.size()) >= size) return 0;
    std::memcpy(out, gExePath.c_str(), gExePath.size() + 1);
    return static_cast<int>(gExePath.size());
}

// One executable path and what must come of it. The folder keeps the separators of the path, while
// the settings path has forward slashes and takes the program's name without its extension and
// without a trailing "debug" or "release".
struct ProgramCase {
    bool caseBlind;  // the platform's file names ignore letter case
    const char* exe;
    const char* folder;
    const char* iniPath;
};

class ProgramFolderTest : public ::testing::TestWithParam<ProgramCase> {
protected:
    // Reset before and after, since a path cached by another test would hide this one's gExePath,
    // and this one's would leak into the next.
    void SetUp() override { ResetSettingsCaches(); }
    void TearDown() override { ResetSettingsCaches(); }
    ScopedOperation<int (*)(char*, int)> exe_{&platform::Operations::executablePath,
                                              FakeExecutablePath};
    testing_support::BesideExecutable rule_;
};

// Both calls return the length without the closing zero byte. gExePath must be set before the
// first of them, as the result is then kept.
TEST_P(ProgramFolderTest, FolderAndSettingsPath) {
    const ProgramCase& c = GetParam();
    ScopedOperation<bool> caseBlind(&platform::Operations::caseBlindFileNames, c.caseBlind);
    gExePath = c.exe;
    char folder[kFolderCapacity];
    char ini[kIniPathCapacity];
    EXPECT_EQ(GetHomeFolder(folder), static_cast<int>(std::strlen(c.folder)));
    EXPECT_STREQ(folder, c.folder);
    EXPECT_EQ(GetIniPath(ini), static_cast<int>(std::strlen(c.iniPath)));
    EXPECT_STREQ(ini, c.iniPath);
}

// Only a last folder named exactly "debug" or "release" is cut, so "MyDebug" stays. The letters A
// to Z after the drive are lowered in the folder but not in the program's name, and the byte 0xC4
// is left as it is.
INSTANTIATE_TEST_SUITE_P(
    Windows, ProgramFolderTest,
    ::testing::Values(
        ProgramCase{true, "C:\\Apps\\Chart\\Release\\Host64.exe", "C:\\apps\\chart",
                    "C:/apps/chart/Host64.ini"},
        ProgramCase{true, "C:\\Apps\\Chart\\Debug\\ChartDebug.exe", "C:\\apps\\chart",
                    "C:/apps/chart/Chart.ini"},
        ProgramCase{true, "C:\\Host.exe", "C:", "C:/Host.ini"},
        ProgramCase{true, "C:\\Apps\\HostRELEASE.exe", "C:\\apps", "C:/apps/Host.ini"},
        // Cutting "\debug\" takes the separator before it, so "\release\" no longer ends it.
        ProgramCase{true, "C:\\Apps\\Release\\Debug\\Host.exe", "C:\\apps\\release",
                    "C:/apps/release/Host.ini"},
        ProgramCase{true, "C:\\Apps\\Debug\\Release\\Host.exe", "C:\\apps\\debug",
                    "C:/apps/debug/Host.ini"},
        ProgramCase{true, "D:\\MyDebug\\\xC4PP\\Host.exe", "D:\\mydebug\\\xC4pp",
                    "D:/mydebug/\xC4pp/Host.ini"}));

// The build folder is recognised in either case here too, but the rest of the path keeps its case.
// For "/Host" the folder is empty with length 0, which is a valid answer and differs from the -1
// of an unknown folder.
INSTANTIATE_TEST_SUITE_P(
    Posix, ProgramFolderTest,
    ::testing::Values(
        ProgramCase{false, "/opt/Chart/Release/Host64", "/opt/Chart", "/opt/Chart/Host64.ini"},
        ProgramCase{false, "/opt/Chart/DEBUG/ChartDebug", "/opt/Chart", "/opt/Chart/Chart.ini"},
        ProgramCase{false, "/opt/Chart/debug/release/host.bin", "/opt/Chart/debug",
                    "/opt/Chart/debug/host.ini"},
        ProgramCase{false, "/opt/Chart/mydebug/Host", "/opt/Chart/mydebug",
                    "/opt/Chart/mydebug/Host.ini"},
        ProgramCase{false, "/Host", "", "/Host.ini"},
        // A Windows path on a platform that tells case apart keeps its case.
        ProgramCase{false, "C:\\Apps\\Chart\\Release\\Host64.exe", "C:\\Apps\\Chart",
                    "C:/Apps/Chart/Host64.ini"}));

// Borrows the fixture for tests run by TEST_F, which have no parameter, so GetParam must not be
// called in them.
class HomeFolderCacheTest : public ProgramFolderTest {};

// The second path is never looked at: the answer stays "/opt/first", which is 10 characters long,
// until the caches are reset.
TEST_F(HomeFolderCacheTest, PathsAreComputedOncePerProcess) {
    gExePath = "/opt/first/Host";
    char folder[kFolderCapacity];
    char ini[kIniPathCapacity];
    GetHomeFolder(folder);
    GetIniPath(ini);
    gExePath = "/opt/second/Other";
    EXPECT_EQ(GetHomeFolder(folder), 10);
    EXPECT_STREQ(folder, "/opt/first");
    GetIniPath(ini);
    EXPECT_STREQ(ini, "/opt/first/Host.ini");
}

// When the executable's path cannot be had, nothing is read from or written to a guessed file.
int gProfileCalls = 0;
int CountingProfileRead(const char*, const char*, const char*, char*, int, const char*) {
    ++gProfileCalls;
    return 0;
}
int CountingProfileWrite(const char*, const char*, const char*, const char*) {
    ++gProfileCalls;
    return 1;
}

// "Host.exe" has no folder part and is treated like an unknown path. The buffers start as "junk"
// to show that a failure empties them instead of leaving old text. The readers still answer, and a
// string default is cut to the buffer: 8 bytes hold the 7 characters "a long " and the zero byte.
TEST_F(HomeFolderCacheTest, UnknownExecutableGivesNoFolderAndDefaultSettings) {
    ScopedOperation read(&platform::Operations::profileRead, CountingProfileRead);
    ScopedOperation write(&platform::Operations::profileWrite, CountingProfileWrite);
    gProfileCalls = 0;
    for (const char* exe : {"", "Host.exe"}) {
        SCOPED_TRACE(exe);
        ResetSettingsCaches();
        gExePath = exe;
        char folder[kFolderCapacity] = "junk";
        char ini[kIniPathCapacity] = "junk";
        EXPECT_EQ(GetHomeFolder(folder), -1);
        EXPECT_STREQ(folder, "");
        EXPECT_EQ(GetIniPath(ini), -1);
        EXPECT_STREQ(ini, "");
        EXPECT_EQ(ReadIniInt("BarMgr", "PivotLeft", 20, nullptr), 20);
        EXPECT_EQ(ReadIniFlag("RELEASE", "WriteLog", 1, nullptr), 1);
        char out[8];
        EXPECT_EQ(ReadIniString("S", "K", "a long default", out, sizeof out, nullptr), 7);
        EXPECT_STREQ(out, "a long ");
        EXPECT_EQ(WriteIniString("S", "K", "v", nullptr), 0);
    }
    // Neither the readers nor WriteIniString may reach the profile functions without a settings
    // path.
    EXPECT_EQ(gProfileCalls, 0);
}

// ---- Home folder from the environment -------------------------------------------------------

// Folders the library asked to have made, in order; none is made on disk.
std::vector<std::string> gMadeFolders;
int RecordingMakeFolder(const char* path) {
    gMadeFolders.push_back(path);
    return 0;
}

// One set of environment variables and the folder and settings path they must lead to. An empty
// expected folder stands for the return value -1.
struct HomeCase {
    const char* name;
    bool besideExecutable;  // the platform's own rule
    std::vector<std::pair<std::string, std::string>> variables;
    const char* folder;   // expected home folder; "" for none
    const char* iniPath;  // expected settings path; "" for none
};

// The environment is faked so that the variables of the machine running the tests cannot decide
// the outcome: the cases without a home folder rely on HOME being unset unless the case sets it.
class HomeFolderTest : public ::testing::TestWithParam<HomeCase> {
protected:
    void SetUp() override {
        ResetSettingsCaches();
        gMadeFolders.clear();
    }
    void TearDown() override { ResetSettingsCaches(); }
    ScopedOperation<int (*)(char*, int)> exe_{&platform::Operations::executablePath,
                                              FakeExecutablePath};
    ScopedOperation<int (*)(const char*)> folders_{&platform::Operations::makeFolder,
                                                   RecordingMakeFolder};
    testing_support::FakeEnvironment environment_;
    // Where the machine's local application data folder would take the files of a program
    // folder that cannot be written, none is there.
    ScopedOperation<int (*)(char*, int)> noLocalFolder_{&platform::Operations::localAppDataFolder,
                                                        [](char*, int) { return 0; }};
};

TEST_P(HomeFolderTest, FolderAndSettingsPath) {
    const HomeCase& c = GetParam();
    ScopedOperation<bool> rule(&platform::Operations::settingsBesideExecutable, c.besideExecutable);
    ScopedOperation<bool> caseBlind(&platform::Operations::caseBlindFileNames, c.besideExecutable);
    // Only the last extension is cut from a program's name, so "python3.11" gives "python3.ini".
    gExePath = c.besideExecutable ? "C:\\Apps\\Chart\\Release\\Host64.exe" : "/usr/bin/python3.11";
    // The variables must be in place before GetHomeFolder is first called, because its answer is
    // kept for the rest of the test.
    for (const auto& [name, value] : c.variables) environment_.Set(name, value);
    char folder[kFolderCapacity];
    char ini[kIniPathCapacity];
    const int expected = *c.folder == '\0' ? -1 : static_cast<int>(std::strlen(c.folder));
    EXPECT_EQ(GetHomeFolder(folder), expected);
    EXPECT_STREQ(folder, c.folder);
    GetIniPath(ini);
    EXPECT_STREQ(ini, c.iniPath);
}

// Long enough that a folder containing it is refused, whichever variable names it.
const std::string kLongName(300, 'x');

// QEN_WYX_HOME is taken first and used as it stands, then XDG_STATE_HOME with "qen-wyx" added,
// then HOME with ".local/state/qen-wyx" added. An empty, relative or overlong value counts as
// unset where a case tries it, and the next rule applies. Separators at the end are dropped, so
// "/srv/wyx//" gives "/srv/wyx". A named folder keeps its letter case even on Windows, unlike the
// program's folder.
INSTANTIATE_TEST_SUITE_P(
    Rules, HomeFolderTest,
    ::testing::Values(
        HomeCase{"StateFolderOfHome", false, {{"HOME", "/home/ann"}},
                 "/home/ann/.local/state/qen-wyx", "/home/ann/.local/state/qen-wyx/python3.ini"},
        HomeCase{"XdgStateHome", false, {{"HOME", "/home/ann"}, {"XDG_STATE_HOME", "/var/st/"}},
                 "/var/st/qen-wyx", "/var/st/qen-wyx/python3.ini"},
        HomeCase{"RelativeXdgIsIgnored", false, {{"HOME", "/home/ann"}, {"XDG_STATE_HOME", "st"}},
                 "/home/ann/.local/state/qen-wyx", "/home/ann/.local/state/qen-wyx/python3.ini"},
        HomeCase{"EmptyXdgIsIgnored", false, {{"HOME", "/home/ann"}, {"XDG_STATE_HOME", ""}},
                 "/home/ann/.local/state/qen-wyx", "/home/ann/.local/state/qen-wyx/python3.ini"},
        HomeCase{"RootHome", false, {{"HOME", "/"}}, "/.local/state/qen-wyx",
                 "/.local/state/qen-wyx/python3.ini"},
        HomeCase{"NamedFolderWins", false,
                 {{"HOME", "/home/ann"}, {"XDG_STATE_HOME", "/var/st"}, {"QEN_WYX_HOME", "/srv/wyx//"}},
                 "/srv/wyx", "/srv/wyx/python3.ini"},
        HomeCase{"EmptyNamedFolderIsUnset", false, {{"HOME", "/home/ann"}, {"QEN_WYX_HOME", ""}},
                 "/home/ann/.local/state/qen-wyx", "/home/ann/.local/state/qen-wyx/python3.ini"},
        HomeCase{"NoHomeNoFolder", false, {}, "", ""},
        HomeCase{"RelativeHomeNoFolder", false, {{"HOME", "ann"}}, "", ""},
        HomeCase{"TooLongNoFolder", false, {{"HOME", "/" + kLongName}}, "", ""},
        HomeCase{"TooLongNamedFolderIsUnset", false,
                 {{"HOME", "/home/ann"}, {"QEN_WYX_HOME", "/" + kLongName}},
                 "/home/ann/.local/state/qen-wyx", "/home/ann/.local/state/qen-wyx/python3.ini"},
        HomeCase{"WindowsBesideExecutable", true, {{"HOME", "/home/ann"}, {"XDG_STATE_HOME", "/st"}},
                 "C:\\apps\\chart", "C:/apps/chart/Host64.ini"},
        HomeCase{"WindowsNamedFolder", true, {{"QEN_WYX_HOME", "D:\\Wyx\\Home\\"}},
                 "D:\\Wyx\\Home", "D:/Wyx/Home/Host64.ini"}),
    [](const ::testing::TestParamInfo<HomeCase>& info) { return std::string(info.param.name); });

// Parents are asked for before their children, starting below the root. The second GetHomeFolder
// answers from the cache, so the list holds each level once and not twice.
TEST_F(HomeFolderTest, StateFolderIsMadeLevelByLevelOnce) {
    ScopedOperation<bool> rule(&platform::Operations::settingsBesideExecutable, false);
    gExePath = "/opt/tools/wyx";
    environment_.Set("HOME", "/home/ann");
    char folder[kFolderCapacity];
    GetHomeFolder(folder);
    GetHomeFolder(folder);
    const std::vector<std::string> expected{"/home", "/home/ann", "/home/ann/.local",
                                            "/home/ann/.local/state",
                                            "/home/ann/.local/state/qen-wyx"};
    EXPECT_EQ(gMadeFolders, expected);
}

// The program's folder already exists, so nothing is made. The expected 10 is the length of
// "/opt/tools".
TEST_F(HomeFolderTest, BesideExecutableMakesNoFolder) {
    ScopedOperation<bool> rule(&platform::Operations::settingsBesideExecutable, true);
    gExePath = "/opt/tools/wyx";
    char folder[kFolderCapacity];
    EXPECT_EQ(GetHomeFolder(folder), 10);
    EXPECT_TRUE(gMadeFolders.empty());
}

// The whole road on disk: settings and the day's log land in the named folder, made with its
// parents, and nothing beside the executable.
TEST(HomeFolderOnDisk, SettingsAndLogsGoToTheNamedFolder) {
    TempDir dir;
    const std::string exeFolder = dir.Join("bin");
    std::filesystem::create_directory(exeFolder);
    // The program's name still decides the name of the settings file, so "tool" gives tool.ini in
    // the named folder.
    FakeHost host(exeFolder, "tool");
    ScopedOperation<bool> rule(&platform::Operations::settingsBesideExecutable, false);
    testing_support::FakeEnvironment environment;
    const std::string home = dir.Join("state/wyx-home");
    environment.Set("QEN_WYX_HOME", home);
    // Drops whatever was cached before QEN_WYX_HOME was set, so the first read below finds the
    // named folder.
    testing_support::ResetProcessCaches();
    // The read itself creates the settings file, because a missing key is stored with its default.
    EXPECT_EQ(ReadIniInt("BarMgr", "PivotLeft", 20, nullptr), 20);
    LogTrace("WYX", 1, "%s", "hello");
    EXPECT_NE(ReadFile(home + "/tool.ini").find("PivotLeft=20"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(home + "/logs"));
    EXPECT_TRUE(std::filesystem::is_empty(exeFolder));
    // Drops the paths into the temporary folder before that folder and the fakes go out of scope,
    // so later tests compute their own.
    testing_support::ResetProcessCaches();
}

// ---- Typed readers on a real settings file ---------------------------------------------------

std::vector<std::string> gWrites;
// Notes the write, then carries it out through the default operation. Going through the replaced
// operation instead would call this function again without end.
int RecordingProfileWrite(const char* section, const char* key, const char* value,
                          const char* path) {
    gWrites.push_back(std::string(section) + "/" + key + "=" + value);
    return platform::DefaultOps().profileWrite(section, key, value, path);
}

// Gives each test its own program folder with a real settings file. Stored and Store use the
// default operations directly, so what a test prepares or inspects does not appear in gWrites,
// which holds only the library's own writes.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override { gWrites.clear(); }
    // Reads a key's text straight from the file; "<missing>" when it is not there.
    std::string Stored(const char* section, const char* key) {
        char out[256];
        platform::DefaultOps().profileRead(section, key, "<missing>", out, sizeof out,
                                           host_.IniPath().c_str());
        return out;
    }
    void Store(const char* section, const char* key, const char* value) {
        platform::DefaultOps().profileWrite(section, key, value, host_.IniPath().c_str());
    }

    // The order of these members matters: host_ is built from the path of dir_, and members are
    // destroyed in reverse, so the folder outlasts the host that uses it.
    TempDir dir_;
    FakeHost host_{dir_.path()};
    ScopedOperation<int (*)(const char*, const char*, const char*, const char*)> write_{
        &platform::Operations::profileWrite, RecordingProfileWrite};
};

TEST_F(SettingsFileTest, SettingsPathLiesBesideTheHostProgram) {
    char ini[kIniPathCapacity];
    GetIniPath(ini);
    EXPECT_EQ(std::string(ini), host_.IniPath());
}

// The second read spells section and key in lower case and passes another default. Its answer of
// 20 shows that names match without regard to case and that a default does not replace a stored
// value.
TEST_F(SettingsFileTest, MissingIntegerTakesItsDefaultAndIsWritten) {
    EXPECT_EQ(ReadIniInt("BarMgr", "PivotLeft", 20, nullptr), 20);
    EXPECT_EQ(Stored("BarMgr", "PivotLeft"), "20");
    EXPECT_EQ(gWrites, std::vector<std::string>{"BarMgr/PivotLeft=20"});
    // Now present and canonical: read without a write.
    EXPECT_EQ(ReadIniInt("barmgr", "pivotleft", 99, nullptr), 20);
    EXPECT_EQ(gWrites.size(), 1u);
}

// A stored text, the number read from it and the text the file must hold afterwards. The text is
// left alone only when it is already the plain decimal form of that number.
struct IntCase {
    const char* stored;
    int value;
    const char* canonical;  // null when the text is left as it is
};

class ReadIniIntTest : public SettingsFileTest, public ::testing::WithParamInterface<IntCase> {};

// The default of 400 must not appear for a key that is present: "abc" and an empty value read as
// 0.
TEST_P(ReadIniIntTest, ReadsTheLeadingNumberAndCanonicalisesIt) {
    const IntCase& c = GetParam();
    Store("BarMgr", "ShowBars", c.stored);
    EXPECT_EQ(ReadIniInt("BarMgr", "ShowBars", 400, nullptr), c.value);
    if (c.canonical == nullptr) {
        EXPECT_TRUE(gWrites.empty());
        EXPECT_EQ(Stored("BarMgr", "ShowBars"), c.stored);
    } else {
        EXPECT_EQ(gWrites.size(), 1u);
        EXPECT_EQ(Stored("BarMgr", "ShowBars"), c.canonical);
    }
}

// Reading stops at the first character that cannot continue the number, so "12abc" gives 12 and "-
// 5" gives 0. Numbers beyond the range of an int are held at its nearest end, as 2147483648
// becomes 2147483647, and the limited number is written back.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadIniIntTest,
    ::testing::Values(IntCase{"400", 400, nullptr}, IntCase{"0400", 400, "400"},
                      IntCase{"abc", 0, "0"}, IntCase{"", 0, "0"}, IntCase{"12abc", 12, "12"},
                      IntCase{"+7", 7, "7"}, IntCase{"-0", 0, "0"}, IntCase{"-15", -15, nullptr},
                      IntCase{"- 5", 0, "0"}, IntCase{"2147483647", 2147483647, nullptr},
                      IntCase{"2147483648", 2147483647, "2147483647"},
                      IntCase{"99999999999999999999999", 2147483647, "2147483647"},
                      IntCase{"-2147483648", -2147483648, nullptr},
                      IntCase{"-2147483649", -2147483648, "-2147483648"},
                      IntCase{"-99999999999999999999999", -2147483648, "-2147483648"}));

// The first value is cut to a 1 and 98 zeros, still far beyond an int, so it reads as the largest
// one. In the second the digits end long before the cut, and the rewrite replaces the whole text,
// including the part that was not read.
TEST_F(SettingsFileTest, AValueOf100CharactersIsReadAsItsFirst99) {
    const std::string digits = "1" + std::string(98, '0') + "77";  // 101 characters
    Store("BarMgr", "MaxTLAge", digits.c_str());
    EXPECT_EQ(ReadIniInt("BarMgr", "MaxTLAge", 50, nullptr), 2147483647);
    Store("BarMgr", "MaxTLAge", ("12" + std::string(120, 'x')).c_str());
    EXPECT_EQ(ReadIniInt("BarMgr", "MaxTLAge", 50, nullptr), 12);
    EXPECT_EQ(Stored("BarMgr", "MaxTLAge"), "12");
}

// A row without a stored text must name a canonical one, since the test would otherwise compare
// the file's text with a null pointer.
struct FlagCase {
    const char* stored;  // null for a missing key
    int def;
    int on;
    const char* canonical;  // null when the text is left as it is
};

class ReadIniFlagTest : public SettingsFileTest, public ::testing::WithParamInterface<FlagCase> {};

// On a rewrite exactly one write is expected. "yes" and "no" count as canonical in any letter case
// and are not turned into capitals.
TEST_P(ReadIniFlagTest, OnOnlyForYesAndCanonicalised) {
    const FlagCase& c = GetParam();
    if (c.stored != nullptr) Store("SYS", "LogShowTime", c.stored);
    EXPECT_EQ(ReadIniFlag("SYS", "LogShowTime", c.def, nullptr), c.on);
    if (c.canonical == nullptr) {
        EXPECT_TRUE(gWrites.empty());
        EXPECT_EQ(Stored("SYS", "LogShowTime"), c.stored);
    } else {
        EXPECT_EQ(gWrites.size(), 1u);
        EXPECT_EQ(Stored("SYS", "LogShowTime"), c.canonical);
    }
}

// Only the word YES turns a flag on: "1" and "true" read as off and are replaced by NO, even when
// the default is 1. The default matters only for a missing key, and there only 1 means on, so a
// default of 2 gives 0 and stores NO.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadIniFlagTest,
    ::testing::Values(FlagCase{"YES", 0, 1, nullptr}, FlagCase{"yes", 0, 1, nullptr},
                      FlagCase{"yEs", 0, 1, nullptr}, FlagCase{"NO", 1, 0, nullptr},
                      FlagCase{"no", 1, 0, nullptr}, FlagCase{"1", 1, 0, "NO"},
                      FlagCase{"", 1, 0, "NO"}, FlagCase{"true", 1, 0, "NO"},
                      FlagCase{"YESS", 1, 0, "NO"}, FlagCase{nullptr, 1, 1, "YES"},
                      FlagCase{nullptr, 0, 0, "NO"}, FlagCase{nullptr, 2, 0, "NO"}));

// A settings file written by hand or damaged: binary bytes, a line of 100 KB, a repeated
// section and key, CR LF line ends and no final newline. Reading it does no harm, and a write
// keeps the rest of it.
TEST_F(SettingsFileTest, DamagedFileIsReadAndKeptByAWrite) {
    using namespace std::string_literals;
    // The s suffix keeps the zero byte and what follows it. As a plain literal the text would end
    // at that byte.
    const std::string head = "\x01\x02\xff\x00garbage\x7f\r\n"s;
    const std::string longLine = "Long=" + std::string(100 * 1024, 'x') + "\r\n";
    // The repeated section holds a different PivotLeft, so the 7 read below shows that the first
    // one wins.
    const std::string tail = "[barmgr]\r\nPivotLeft=9\r\nPivotRight=33";
    const std::string content =
        head + "[BarMgr]\r\nPivotLeft = 7 \r\n" + longLine + "ShowBars=12\r\n" + tail;
    WriteFile(host_.IniPath(), content);

    // The spaces around "7" do not count as part of the value, so it is already canonical and the
    // file keeps its exact bytes.
    EXPECT_EQ(ReadIniInt("BarMgr", "PivotLeft", 20, nullptr), 7);
    EXPECT_EQ(ReadIniInt("BarMgr", "ShowBars", 400, nullptr), 12);
    EXPECT_TRUE(gWrites.empty());
    EXPECT_EQ(ReadFile(host_.IniPath()), content);

    // The value starts with a letter, so it reads as 0 and that 0 replaces the 100 KB line. The
    // missing MaxTLAge is then added as 50, which is why the next read gives 50 and not its own
    // default of 51.
    EXPECT_EQ(ReadIniInt("BarMgr", "Long", 5, nullptr), 0);
    EXPECT_EQ(ReadIniInt("BarMgr", "MaxTLAge", 50, nullptr), 50);
    EXPECT_EQ(ReadIniInt("BarMgr", "MaxTLAge", 51, nullptr), 50);
    EXPECT_EQ(ReadIniInt("BarMgr", "ShowBars", 400, nullptr), 12);

    const std::string after = ReadFile(host_.IniPath());
#ifndef _WIN32
    // The system's profile functions on Windows keep such a line only up to a zero byte.
    EXPECT_EQ(after.rfind(head, 0), 0u);
#endif
    // The repeated section must come through the writes byte for byte. The long run of x is gone,
    // and since that removes far more than the new key adds, the file is shorter than before.
    EXPECT_NE(after.find(tail), std::string::npos);
    EXPECT_EQ(after.find(std::string(200, 'x')), std::string::npos);
    EXPECT_LT(after.size(), content.size());
}

// A settings file over the size limit is neither read nor written: every reader answers its
// default, and the file stays as it is. The refusal is told once per process. A file of exactly
// the limit is read.
TEST_F(SettingsFileTest, AFileOverTheSizeLimitIsNeitherReadNorWritten) {
    const std::string head = "[BarMgr]\r\nPivotLeft=7\r\n; ";
    const auto limit = static_cast<std::size_t>(MaxSettingsBytes());
    // The filler belongs to the comment line begun by "; ". Its length leaves room for the head
    // and the 2 bytes of the line end, so the file is the limit plus one byte.
    const std::string over = head + std::string(limit + 1 - head.size() - 2, 'x') + "\r\n";
    WriteFile(host_.IniPath(), over);
    ASSERT_EQ(ReadFile(host_.IniPath()).size(), limit + 1);

    // The file does hold PivotLeft=7, so an answer of 20 shows that it was not read.
    EXPECT_EQ(ReadIniInt("BarMgr", "PivotLeft", 20, nullptr), 20);
    EXPECT_EQ(ReadIniFlag("SYS", "LogShowTime", 1, nullptr), 1);
    EXPECT_TRUE(gWrites.empty());
    EXPECT_EQ(ReadFile(host_.IniPath()), over);
    // Taking the notice gives the size of the refused file and uses it up. The next read is
    // refused as well but raises no new notice, so the second call gives 0.
    EXPECT_EQ(TakeOversizedSettingsNotice(), static_cast<long long>(limit + 1));
    EXPECT_EQ(ReadIniInt("BarMgr", "PivotLeft", 20, nullptr), 20);
    EXPECT_EQ(TakeOversizedSettingsNotice(), 0);

    // Leaves out one filler character, which brings the file to exactly the limit, and the stored
    // 7 is read.
    WriteFile(host_.IniPath(), over.substr(0, head.size()) + over.substr(head.size() + 1));
    EXPECT_EQ(ReadIniInt("BarMgr", "PivotLeft", 20, nullptr), 7);
}

// A home folder that cannot hold files: the readers answer with their defaults.
TEST(SettingsUnwritable, ReadersGiveTheirDefaults) {
    TempDir dir;
    // A plain file stands where a parent folder would be needed, so the host's folder cannot be
    // made whatever rights the tests run with.
    WriteFile(dir.Join("plain-file"), "not a folder");
    FakeHost host(dir.Join("plain-file") + "/host");
    EXPECT_EQ(ReadIniInt("BarMgr", "PivotLeft", 20, nullptr), 20);
    // A negative default comes back unchanged, so it cannot be mistaken for a failure code.
    EXPECT_EQ(ReadIniInt("BarMgr", "SmoothLen", -3, nullptr), -3);
    EXPECT_EQ(ReadIniFlag("SYS", "LogShowTime", 1, nullptr), 1);
    EXPECT_EQ(ReadIniFlag("SYS", "LogFileFlushOnEach", 0, nullptr), 0);
    // Unlike the readers, the writer reports the failure, by returning 0.
    EXPECT_EQ(WriteIniString("SYS", "X", "1", nullptr), 0);
}

}  // namespace
