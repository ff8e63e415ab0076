// Smoke program: reads a setting and writes a log line the way the library does inside its
// host, with this program as the host. The settings file and the day's log file end up
// beside the program; both paths are printed. Exits with 1 when either file is missing.
#include <cstdio>
#include <filesystem>
#include <string>

#include "config/settings.h"
#include "log/log.h"
#include "platform/platform.h"
#include "text/txt.h"

namespace {

// The log writer's file for the given day below the host folder.
std::string LogFilePath(const char* hostFolder, const platform::LocalTime& day) {
    CTxt folder(hostFolder);
    NormalizeFolder(folder);
    char dayPart[32];
    std::snprintf(dayPart, sizeof dayPart, "/logs/%04d%02d%02d/", day.year, day.month, day.day);
    return folder.Str() + std::string(dayPart) + "QEN_WYX.log";
}

bool Report(const char* what, const std::string& path) {
    bool there = std::filesystem::exists(path);
    std::printf("%-14s %s%s\n", what, path.c_str(), there ? "" : "  (missing)");
    return there;
}

}  // namespace

int main() {
    platform::LocalTime today{};
    platform::Ops().localTime(&today);

    char hostFolder[kHostFolderCapacity];
    char iniPath[kIniPathCapacity];
    GetHostFolder(hostFolder);
    GetIniPath(iniPath);

    int showBars = ReadIniInt("BarMgr", "ShowBars", 400, nullptr);
    bool logging = ReadIniFlag("RELEASE", "WriteLog", 1, nullptr) == 1;
    LogTrace("SMOKE", 1, "Smoke run, ShowBars=%d", showBars);
    LogTrace("*CLOSE", 0, "%s", "done");

    bool ok = Report("Settings file:", iniPath);
    if (logging) {
        ok = Report("Log file:", LogFilePath(hostFolder, today)) && ok;
    } else {
        std::printf("Log file:      none, WriteLog is off in [RELEASE] of the settings file\n");
    }
    return ok ? 0 : 1;
}
