// The settings file and the registry store read from arbitrary file bytes.
//
// Settings: every typed reader gives a value and leaves the key in its canonical form, so that
// a second read gives the same value and changes nothing; the log writer starts on the file.
// Registry store: the data folder is empty, a drive's "HOLKMgr/_DATA_" where paths have drive
// letters or a root folder's elsewhere, and a value the store created reads back as it was
// stored.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "config/settings.h"
#include "fuzz_support.h"
#include "log/log.h"
#include "platform/platform.h"
#include "series/data_folder.h"
#include "text/txt.h"

using fuzz_support::Fail;

namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string KeyText(const char* section, const char* key) {
    char text[100];
    ReadIniString(section, key, "<missing>", text, sizeof text, nullptr);
    return text;
}

void CheckIntegers(const std::string& iniPath) {
    static const struct { const char* key; int def; } kIntegers[] = {
        {"PivotLeft", 20}, {"PivotRight", 20}, {"ShowBars", 400}, {"SmoothLen", 0},
        {"MaxTLAge", 50}, {"MaxPivAge1", 300}, {"MaxPivAge2", 60},
    };
    for (const auto& setting : kIntegers) {
        const int value = ReadIniInt("BarMgr", setting.key, setting.def, nullptr);
        char canonical[16];
        std::snprintf(canonical, sizeof canonical, "%d", value);
        if (KeyText("BarMgr", setting.key) != canonical) {
            Fail("an integer setting is not canonical after its read", setting.key);
        }
        const std::string before = ReadWhole(iniPath);
        if (ReadIniInt("BarMgr", setting.key, setting.def, nullptr) != value) {
            Fail("a second read of an integer setting gives another value", setting.key);
        }
        if (ReadWhole(iniPath) != before) Fail("a second read of a canonical setting rewrote the file", setting.key);
    }
}

void CheckFlags() {
    static const struct { const char* section; const char* key; int def; } kFlags[] = {
        {"RELEASE", "WriteLog", 1}, {"SYS", "LogFileAppend", 1}, {"SYS", "LogShowTime", 1},
        {"SYS", "LogFileFlushOnEach", 0},
    };
    for (const auto& flag : kFlags) {
        const int on = ReadIniFlag(flag.section, flag.key, flag.def, nullptr);
        if (CompareText(KeyText(flag.section, flag.key).c_str(), on == 1 ? "YES" : "NO") != 0) {
            Fail("a flag is not canonical after its read", flag.key);
        }
        if (ReadIniFlag(flag.section, flag.key, flag.def, nullptr) != on) {
            Fail("a second read of a flag gives another value", flag.key);
        }
    }
}

// Any section, key and room: the text placed fits the room and its length is the answer.
void CheckStringReads(FuzzedDataProvider& in) {
    for (int i = 0; i < 3; ++i) {
        const std::string section = in.ConsumeRandomLengthString(16);
        const std::string key = in.ConsumeRandomLengthString(16);
        const int size = in.ConsumeIntegralInRange<int>(1, 120);
        std::string out(static_cast<std::size_t>(size), '\x7F');
        const int n = ReadIniString(section.c_str(), key.c_str(), "default", out.data(), size, nullptr);
        if (n < 0 || n > size - 1 || std::strlen(out.c_str()) != static_cast<std::size_t>(n)) {
            Fail("a string read does not fit its room", std::to_string(n) + " of " + std::to_string(size));
        }
    }
}

void FuzzSettingsFile(FuzzedDataProvider& in) {
    const std::string iniPath = fuzz_support::HomeFolder() + "/Host64.ini";
    WriteWhole(iniPath, in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, 4096)));
    CheckStringReads(in);
    CheckIntegers(iniPath);
    CheckFlags();
    LogTrace("WYX", 1, "%s", "settings read");
}

// "<letter>:/HOLKMgr/_DATA_" where paths begin with a drive letter, "/<folder>/HOLKMgr/_DATA_"
// (or "/HOLKMgr/_DATA_") elsewhere.
bool IsDataFolder(const std::string& folder) {
    const std::string tail = "/HOLKMgr/_DATA_";
    if (platform::Ops().driveLetters) return folder.size() == 17 && folder.compare(1, 16, ":" + tail) == 0;
    return folder.size() >= tail.size() && folder[0] == '/' &&
           folder.compare(folder.size() - tail.size(), tail.size(), tail) == 0;
}

void FuzzRegistryStore(FuzzedDataProvider& in) {
    const std::string store = fuzz_support::Folder() + "/registry.ini";
    WriteWhole(store, in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, 4096)));
    CTxt folder;
    const int length = GetDataFolder(folder);
    if (length != folder.GetLength()) Fail("the data folder's length is not its text's");
    if (length != 0 && !IsDataFolder(folder.Str())) {
        Fail("the data folder is neither empty nor a drive's or a root folder's", folder.Str());
    }

    // A value under any key name: what the first read gives, stored or found, reads back alike.
    std::string keyName = in.ConsumeRandomLengthString(24);
    std::string valueName = in.ConsumeRandomLengthString(24);
    std::string text = in.ConsumeRandomLengthString(64);
    keyName = keyName.substr(0, keyName.find('\0'));
    valueName = valueName.substr(0, valueName.find('\0'));
    text = text.substr(0, text.find('\0'));
    CTxt first;
    CTxt second;
    const int firstResult = ReadRegString(valueName.c_str(), first, text.c_str(), keyName.c_str());
    const int secondResult = ReadRegString(valueName.c_str(), second, "<other>", keyName.c_str());
    if (firstResult < -2 || firstResult > 0) Fail("an answer ReadRegString never gives");
    if (firstResult == 0 && (secondResult != 0 || std::strcmp(first.Str(), second.Str()) != 0)) {
        Fail("a value does not read back as it was stored or found",
             std::string(first.Str()) + " / " + second.Str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz_support::StartInput();
    if (in.ConsumeBool()) {
        FuzzSettingsFile(in);
    } else {
        FuzzRegistryStore(in);
    }
    fuzz_support::EndInput();
    return 0;
}
