// QEN_WYX.dll with QEN_WYX_HOME set in the process's environment: the settings file and the
// day's log go to the folder the variable names (made when missing), and nothing is written
// beside the program. Also the platform's own environment operation, on real variables, and its
// read-only open of the registry key that the DLL made.
//
// The program expects a fresh folder of its own with the DLL beside it (run-loader.sh copies
// both there); the variable is set before the DLL is loaded, so before any of its caches fill.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/platform.h"
#include "five_bars.h"
#include "qen_wyx.h"

namespace {

using windows_test::WyEntry;

struct Session {
    std::string programFolder;
    std::string home;   // what QEN_WYX_HOME names: a folder that does not exist yet
    std::string days[2];  // the local date before and after the calls
    float lastResult = -1.0f;
};

Session gSession;

std::string Today() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", now.wYear, now.wMonth, now.wDay);
    return text;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    WIN32_FIND_DATAA entry{};
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = entry.cFileName;
        if (name != "." && name != "..") names.insert(name);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return names;
}

class SessionEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        Session& s = gSession;
        char path[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        s.programFolder = std::string(path).substr(0, std::string(path).find_last_of('\\'));
        s.home = s.programFolder.substr(0, 2) + "\\Settings\\Wyx Home";
        ASSERT_TRUE(SetEnvironmentVariableA("QEN_WYX_HOME", s.home.c_str()));

        s.days[0] = Today();
        HMODULE module = LoadLibraryA("QEN_WYX.dll");
        ASSERT_NE(module, nullptr) << "LoadLibraryA failed: " << GetLastError();
        auto entry = reinterpret_cast<WyEntry>(
            reinterpret_cast<void*>(GetProcAddress(module, "QEN_WY")));
        ASSERT_NE(entry, nullptr);
        s.lastResult = windows_test::SendFiveBars(entry, "HOME");
        s.days[1] = Today();
    }
};

TEST(HomeFolder, SettingsFileAndDayLogLandInTheNamedFolderAndNothingBesideTheProgram) {
    EXPECT_EQ(gSession.lastResult, 5.0f);
    const std::string ini = gSession.home + "\\LoaderHost.ini";
    char writeLog[16] = {};
    EXPECT_GT(GetPrivateProfileStringA("RELEASE", "WriteLog", "", writeLog, sizeof writeLog,
                                       ini.c_str()),
              0u)
        << "no settings file " << ini;
    EXPECT_STREQ(writeLog, "YES");

    std::string log;
    for (const std::string& day : gSession.days) {
        log = ReadWholeFile(gSession.home + "\\logs\\" + day + "\\QEN_WYX.log");
        if (!log.empty()) break;
    }
    EXPECT_NE(log.find("a|Starting WYX Trend"), std::string::npos)
        << "no day's log below " << gSession.home << "\\logs";

    EXPECT_EQ(NamesIn(gSession.programFolder),
              (std::set<std::string>{"LoaderHost.exe", "QEN_WYX.dll"}));
}

TEST(HomeFolder, EnvironmentOperationReadsTheProcessesVariables) {
    const auto read = platform::DefaultOps().environmentVariable;
    const std::string value = "D:\\Charts\\Wyx Home";
    ASSERT_TRUE(SetEnvironmentVariableA("QEN_WYX_PROBE", value.c_str()));
    char out[64] = "untouched";
    EXPECT_EQ(read("QEN_WYX_PROBE", out, sizeof out), static_cast<int>(value.size()));
    EXPECT_EQ(std::string(out), value);
    // Room for the value but not its terminating zero is too little.
    EXPECT_EQ(read("QEN_WYX_PROBE", out, static_cast<int>(value.size())), -1);

    // A value that code page 1252 cannot hold (Cyrillic) is told as such, never given with "?".
    if (GetACP() == 1252) {
        ASSERT_TRUE(SetEnvironmentVariableW(L"QEN_WYX_PROBE", L"D:\\\x0414\x043e\x043c"));
        EXPECT_EQ(read("QEN_WYX_PROBE", out, sizeof out), platform::kPathNotInCodePage);
        EXPECT_STREQ(out, "");
    }

    ASSERT_TRUE(SetEnvironmentVariableA("QEN_WYX_PROBE", nullptr));
    EXPECT_EQ(read("QEN_WYX_PROBE", out, sizeof out), -1);
}

// The key the DLL made (the drive of the program's folder, 32-bit view) opened as a process
// without administrator rights opens it: read, and refused any value.
TEST(HomeFolder, RegistryKeyOpenedForReadingGivesTheDriveAndSetsNothing) {
    const platform::Operations& ops = platform::DefaultOps();
    platform::RegKey* key = nullptr;
    EXPECT_EQ(ops.regOpenKeyRead("Software\\QEN\\NoSuchKey", &key), platform::kRegNotFound);
    EXPECT_EQ(key, nullptr);
    ASSERT_EQ(ops.regOpenKeyRead("Software\\QEN\\HOLKMgr", &key), 0);
    char data[16] = {};
    std::uint32_t size = sizeof data;
    ASSERT_EQ(ops.regQueryValue(key, "DRIVE", data, &size), 0);
    EXPECT_EQ(std::string(data, size), gSession.programFolder.substr(0, 2) + '\0');
    EXPECT_EQ(ops.regSetString(key, "DRIVE", "Z:", 3), platform::kRegAccessDenied);
    ops.regCloseKey(key);

    ASSERT_EQ(ops.regOpenKeyRead("Software\\QEN\\HOLKMgr", &key), 0);
    size = sizeof data;
    ASSERT_EQ(ops.regQueryValue(key, "DRIVE", data, &size), 0);
    EXPECT_EQ(std::string(data, size), gSession.programFolder.substr(0, 2) + '\0');
    ops.regCloseKey(key);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new SessionEnvironment);
    return RUN_ALL_TESTS();
}
