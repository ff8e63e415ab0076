// QEN_WYX.dll as the platform meets it: loaded with LoadLibraryA from the program's folder, its
// entries taken by name, QEN_WY64 driven through host objects with real COM vtables, and then
// what a user finds on the machine: the settings file beside the program, the "DRIVE" value in
// the registry's 32-bit view, the data folder on that drive and the day's log file.
//
// The program expects a fresh folder of its own (run-loader.sh copies it there with the DLL) and
// removes the registry key itself; the whole session runs once, before the tests look at what
// it left behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness/faulty_simulator.h"
#include "trend/record_slots.h"

namespace {

using Wy64Entry = int (*)(const char*, char*, IQenContext*);

const char* const kEntryNames[] = {"QEN_WY64", "QEN_WY", "QEN_Test1", "QEN_Test2"};
const char* const kQenKey = "Software\\QEN\\HOLKMgr";
const char* const kRedirectedQenKey = "Software\\WOW6432Node\\QEN\\HOLKMgr";

// Bars of the session: bar numbers 1 to kBars, one window of kWindow bars.
constexpr int kBars = 40;
constexpr int kWindow = 10;

struct CallResult {
    int result = 0;
    std::vector<std::optional<float>> outputs;  // elements 50 to 69, none when not a float
};

std::string ProgramPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of("\\/")); }

std::string DayText(const SYSTEMTIME& day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", day.wYear, day.wMonth, day.wDay);
    return text;
}

std::string Today() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return DayText(now);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The keys and values of one INI section, through the system's profile functions.
std::map<std::string, std::string> IniSection(const std::string& file, const char* section) {
    std::vector<char> buffer(32768);
    const DWORD n = GetPrivateProfileSectionA(section, buffer.data(),
                                              static_cast<DWORD>(buffer.size()), file.c_str());
    std::map<std::string, std::string> entries;
    for (const char* entry = buffer.data(); entry < buffer.data() + n && *entry != '\0';
         entry += std::strlen(entry) + 1) {
        const std::string line = entry;
        const auto equals = line.find('=');
        entries[line.substr(0, equals)] = equals == std::string::npos ? "" : line.substr(equals + 1);
    }
    return entries;
}

// Everything the session left behind, gathered once.
struct Session {
    std::string programFolder;
    std::string daysSeen[2];  // the local date before and after the session
    HMODULE module = nullptr;
    std::string modulePath;
    std::vector<CallResult> bars;  // one per bar number 1 to kBars
    CallResult repeatedNewest;
    CallResult withoutArray;
    std::string withoutArrayText;
    long referencesHeld = -1;
    bool overReleased = true;
};

Session gSession;

void SetInputs(hostsim::HostSimulator& sim, int bar, float closeOffset) {
    const float base = 100.0f + static_cast<float>(bar);
    const float inputs[21] = {
        119 * 10000 + 1 * 100 + 11,   // 0: 11 January 2019
        static_cast<float>(900 + bar),  // 1: HHMM
        base,                          // 2: open
        base + 1.0f,                   // 3: high
        base - 1.0f,                   // 4: low
        base + 0.5f + closeOffset,     // 5: close
        0.0f,                          // 6
        static_cast<float>(bar),       // 7: bar number
        5.0f,                          // 8: interval
        1.0f,                          // 9: intraday bars
        0.0f,
        kWindow,                       // 11: N
        0.0f,                          // 12: no smoothing
        0.0f,                          // 13: start line logged
        0.0f,                          // 14: linear weights
        50.0f,                         // 15: sensitivity
        0.0f,
        0x00FF00,                      // 17: up colour
        0x808080,                      // 18: neutral colour
        0x0000FF,                      // 19: down colour
        50.0f,                         // 20: close weight
    };
    for (LONG i = 0; i < 50; ++i) sim.SetElementFloat(i, i < 21 ? inputs[i] : 0.0f);
    for (LONG i = 50; i < 70; ++i) sim.SetElementFloat(i, -1.0f);  // the script's stale values
}

CallResult Call(Wy64Entry entry, hostsim::HostSimulator& sim, char* errorText) {
    CallResult call;
    call.result = entry("LOADER", errorText, sim.Context());
    for (LONG i = 50; i < 70; ++i) call.outputs.push_back(sim.ElementFloat(i));
    return call;
}

class SessionEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        Session& s = gSession;
        s.programFolder = FolderOf(ProgramPath());
        // The library is to find the registry without its key, as on a new machine.
        const LONG removed = RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kQenKey, KEY_WOW64_32KEY, 0);
        ASSERT_TRUE(removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND) << removed;
        s.daysSeen[0] = Today();
        s.module = LoadLibraryA("QEN_WYX.dll");
        ASSERT_NE(s.module, nullptr) << "LoadLibraryA failed: " << GetLastError();
        char path[MAX_PATH] = {};
        GetModuleFileNameA(s.module, path, MAX_PATH);
        s.modulePath = path;
        auto entry = reinterpret_cast<Wy64Entry>(
            reinterpret_cast<void*>(GetProcAddress(s.module, "QEN_WY64")));
        ASSERT_NE(entry, nullptr);

        hostsim::FaultySimulator sim;
        char errorText[1024] = "untouched";
        for (int bar = 1; bar <= kBars; ++bar) {
            SetInputs(sim, bar, 0.0f);
            s.bars.push_back(Call(entry, sim, errorText));
        }
        SetInputs(sim, kBars, 0.25f);
        s.repeatedNewest = Call(entry, sim, errorText);
        s.referencesHeld = sim.HeldReferences();
        s.overReleased = sim.OverReleased();

        sim.SetMissing(hostsim::Role::Array);
        s.withoutArray = Call(entry, sim, errorText);
        s.withoutArrayText = errorText;
        s.daysSeen[1] = Today();
    }
};

std::string IniPath() { return gSession.programFolder + "\\LoaderHost.ini"; }

// The day's log file, whichever of the two dates the session's first log line saw.
std::string LogText(std::string* day = nullptr) {
    for (const std::string& candidate : gSession.daysSeen) {
        const std::string text =
            ReadWholeFile(gSession.programFolder + "\\logs\\" + candidate + "\\QEN_WYX.log");
        if (text.empty()) continue;
        if (day != nullptr) *day = candidate;
        return text;
    }
    return "";
}

// The program's folder as the library forms it (the home folder here): drive, then the directory
// in lower case.
std::string LoweredProgramFolder() {
    std::string folder = gSession.programFolder;
    for (std::size_t i = 2; i < folder.size(); ++i) {
        if (folder[i] >= 'A' && folder[i] <= 'Z') folder[i] = static_cast<char>(folder[i] - 'A' + 'a');
    }
    return folder;
}

TEST(Loader, FindsTheFourEntriesByTheirPlainNamesInTheDllBesideTheProgram) {
    ASSERT_NE(gSession.module, nullptr);
    EXPECT_EQ(FolderOf(gSession.modulePath), gSession.programFolder);
    for (const char* name : kEntryNames) {
        EXPECT_NE(GetProcAddress(gSession.module, name), nullptr) << name;
    }
    // Neither decorated names nor the code behind the entries are reachable.
    for (const char* name : {"_QEN_WY@24", "QEN_WY@24", "RunTrendUpdate", "LogTrace"}) {
        EXPECT_EQ(GetProcAddress(gSession.module, name), nullptr) << name;
    }
}

// Without a display the system refuses the message box at once (headless wine), so what can be
// seen here is what crosses the boundary: the result, the two floats and the caption.
TEST(Loader, DiagnosticEntriesAnswerThroughTheirArguments) {
    ASSERT_NE(gSession.module, nullptr);
    auto test1 = reinterpret_cast<int (*)(const char*)>(
        reinterpret_cast<void*>(GetProcAddress(gSession.module, "QEN_Test1")));
    auto test2 = reinterpret_cast<int (*)(const char*, float*, char*)>(
        reinterpret_cast<void*>(GetProcAddress(gSession.module, "QEN_Test2")));
    ASSERT_NE(test1, nullptr);
    ASSERT_NE(test2, nullptr);

    EXPECT_EQ(test1("abc"), 0);
    float values[4] = {1.5f, -2.0f, 0.0f, 0.0f};
    char caption[512] = "xy";
    EXPECT_EQ(test2("abc", values, caption), 0);
    EXPECT_EQ(values[0], 1.5f);
    EXPECT_EQ(values[1], -2.0f);
    EXPECT_EQ(values[2], 20.01f);
    EXPECT_EQ(values[3], 21.18f);
    EXPECT_STREQ(caption, "New Text Received: abc Val1=1.500000/-2.000000 Out:20.010000/21.180000 xy");
}

TEST(Loader, Wy64AnswersEveryBarThroughTheScriptArray) {
    ASSERT_EQ(gSession.bars.size(), static_cast<std::size_t>(kBars));
    for (int bar = 1; bar <= kBars; ++bar) {
        SCOPED_TRACE("bar " + std::to_string(bar));
        const CallResult& call = gSession.bars[bar - 1];
        // A result needs the window's bars before the newest one.
        EXPECT_EQ(call.result, bar <= kWindow ? 0 : bar);
        ASSERT_EQ(call.outputs.size(), 20u);
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(call.outputs[i].has_value()) << "element " << 50 + i << " is no float";
        }
        for (int i = kResultSlotCount; i < 20; ++i) EXPECT_EQ(*call.outputs[i], 0.0f) << 50 + i;
        if (call.result == 0) {
            for (int i = 0; i < 20; ++i) EXPECT_EQ(*call.outputs[i], 0.0f) << 50 + i;
            continue;
        }
        const float level = *call.outputs[7];
        EXPECT_EQ(*call.outputs[1], 0.0f);  // a new bar
        EXPECT_GT(level, 0.0f);             // prices rise with every bar
        EXPECT_LE(level, 10.0f);
        EXPECT_EQ(*call.outputs[11], 1.0f);  // direction
        EXPECT_EQ(*call.outputs[12], level * 10.0f);
        if (bar > kWindow + 1) {
            EXPECT_EQ(*call.outputs[10], *gSession.bars[bar - 2].outputs[10] + 1.0f);  // run count
        }
    }
    EXPECT_EQ(gSession.repeatedNewest.result, kBars);
    EXPECT_EQ(gSession.repeatedNewest.outputs[1], 1.0f);  // the newest bar updated in place
}

TEST(Loader, HostObjectsAreReleasedAfterEveryCall) {
    EXPECT_EQ(gSession.referencesHeld, 0);
    EXPECT_FALSE(gSession.overReleased);
}

TEST(Loader, MissingArrayIsReportedToTheScriptAndToTheLog) {
    const std::string text = "QEN_WY64 Error#6 occured - arrQENTRD1 missingA";
    EXPECT_EQ(gSession.withoutArray.result, -101);
    EXPECT_EQ(gSession.withoutArrayText, text);
    EXPECT_NE(LogText().find("c|sendError: " + text + "\r\n"), std::string::npos);
}

TEST(Loader, SettingsFileBesideTheProgramListsEverySettingAskedFor) {
    const std::map<std::string, std::string> barMgr = {
        {"PivotLeft", "20"}, {"PivotRight", "20"}, {"ShowBars", "400"}, {"SmoothLen", "0"},
        {"MaxTLAge", "50"},  {"MaxPivAge1", "300"}, {"MaxPivAge2", "60"},
    };
    const std::map<std::string, std::string> release = {{"WriteLog", "YES"}};
    const std::map<std::string, std::string> sys = {
        {"LogFileAppend", "YES"}, {"LogShowTime", "YES"}, {"LogFileFlushOnEach", "NO"}};
    EXPECT_EQ(IniSection(IniPath(), "BarMgr"), barMgr);
    EXPECT_EQ(IniSection(IniPath(), "RELEASE"), release);
    EXPECT_EQ(IniSection(IniPath(), "SYS"), sys);
}

TEST(Loader, DriveValueIsCreatedInTheRegistrysThirtyTwoBitView) {
    // The 32-bit view of HKLM\Software is the WOW6432Node branch of the 64-bit one.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRedirectedQenKey, 0, KEY_READ | KEY_WOW64_64KEY, &key),
              ERROR_SUCCESS);
    char data[64] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "DRIVE", nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 3u);  // the drive and its terminating zero
    EXPECT_EQ(std::string(data), gSession.programFolder.substr(0, 2));
    char className[64] = {};
    DWORD classSize = sizeof className;
    EXPECT_EQ(RegQueryInfoKeyA(key, className, &classSize, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(className, "Application Global Data");
    RegCloseKey(key);

    HKEY native = nullptr;
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kQenKey, 0, KEY_READ | KEY_WOW64_64KEY, &native),
              ERROR_SUCCESS)
        << "the key was made in the 64-bit view";
    if (native != nullptr) RegCloseKey(native);
}

TEST(Loader, DataFolderIsCreatedOnTheProgramsDrive) {
    const std::string drive = gSession.programFolder.substr(0, 2);
    EXPECT_TRUE(IsFolder(drive + "\\HOLKMgr\\_DATA_"));
}

TEST(Loader, DayLogOpensWithItsInitLineAndEndsEveryLineWithCrLf) {
    std::string day;
    const std::string log = LogText(&day);
    ASSERT_FALSE(log.empty()) << "no log file below " << gSession.programFolder << "\\logs";
    const std::string path = LoweredProgramFolder() + "/logs/" + day + "/QEN_WYX.log";
    std::string slashed = path;
    for (char& c : slashed) c = c == '\\' ? '/' : c;

    const std::string firstLine = log.substr(0, log.find("\r\n") + 2);
    EXPECT_EQ(firstLine.substr(0, 17), "INIT            |");
    EXPECT_EQ(firstLine.substr(29), " |====== Opening " + slashed + " ======\r\n");
    EXPECT_NE(log.find("WYX             |"), std::string::npos);
    EXPECT_NE(log.find("a|Starting WYX Trend"), std::string::npos);

    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    std::istringstream lines(log);
    int lineNumber = 0;
    for (std::string line; std::getline(lines, line);) {
        ++lineNumber;
        ASSERT_FALSE(line.empty()) << "line " << lineNumber << " ends with LF alone";
        EXPECT_EQ(line.back(), '\r') << "line " << lineNumber << " ends with LF alone";
        EXPECT_EQ(line.find('\r'), line.size() - 1) << "line " << lineNumber << " holds a CR";
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new SessionEnvironment);
    return RUN_ALL_TESTS();
}
