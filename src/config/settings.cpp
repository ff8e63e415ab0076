// The settings file and the folders around it, and the typed readers of its values.
//
//   OversizeNotice, CachedPath, the process-wide state: the refused file's size, the paths,
//   HomeState                   how the home folder was found
//   ReadExecutablePath,         the program's folder: the executable's folder, above a debug
//   ComputeProgramFolder        or release folder
//   FindHomeFolder,             the home folder of the settings and logs (QEN_WYX_HOME, beside
//   ComputeBesideExecutable,    the executable or else below the local application data
//   ComputeHomeFolder,          folder, or the user's state folder) and the settings file's
//   ComputeIniPath,             path in it, and what the log tells of a detour
//   DescribeDetour
//   LeadingNumber,              a value's number, and the files the profile functions may read
//   UsableSettingsFile
//   GetHomeFolder, GetIniPath,  the public operations
//   GetProgramFolder, DescribeHomeFolder,
//   ReadIni*, WriteIniString,
//   ResetSettingsCaches
#include "config/settings.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "text/make_path.h"
#include "text/txt.h"

namespace {

// Room of the typed readers' value buffer; longer values are read as their first 99 characters.
constexpr int kValueBufferSize = 100;

// A settings file larger than this is not read: no setting needs more than a few hundred
// bytes, and every new series would read it all again.
constexpr long long kMaxSettingsBytes = 1024 * 1024;

// The size of a settings file refused for its size, until the log writer takes it (once per
// process).
struct OversizeNotice {
    bool given = false;
    long long bytes = 0;
};
OversizeNotice gOversize;

// A process-wide path, computed on first use. Empty while not computed.
struct CachedPath {
    char text[kIniPathCapacity];
    int length;
};
CachedPath gHomeFolder{};
CachedPath gIniPath{};

// The name of the folder below the user's local application data folder that takes what the
// library cannot write beside the program.
constexpr const char* kFallbackFolderName = "qen-wyx";
// The settings file's base name there when the program's own name cannot be had.
constexpr const char* kFallbackBaseName = "QEN_WYX";

// Why the home folder is not the program's folder where the rules would put it there.
enum class Detour {
    kNone,
    kProgramFolderReadOnly,   // the program's folder cannot be written
    kProgramPathUnknown,      // the executable's path cannot be had, or names no folder
    kProgramPathTooLong,      // it does not fit into kMaxPath bytes
    kProgramPathNotInCodePage,
};

// How the home folder was found, kept with it until the caches are reset.
struct HomeState {
    Detour detour = Detour::kNone;
    // QEN_WYX_HOME is set to a folder the code page cannot name, and left aside.
    bool namedNotInCodePage = false;
    // The settings file beside a program folder that cannot be written is read, never written.
    bool iniReadOnly = false;
    char programFolder[kFolderCapacity] = "";
};
HomeState gHome;

int CopyOut(const CachedPath& cache, char* out) {
    std::memcpy(out, cache.text, static_cast<std::size_t>(cache.length) + 1);
    return cache.length;
}

void Store(CachedPath& cache, const CTxt& text) {
    cache.length = text.GetLength();
    std::memcpy(cache.text, text.characters, static_cast<std::size_t>(cache.length) + 1);
}

// True when folder ends with a separator, name in any letter case and another separator, each
// a character of its own.
bool EndsWithFolder(const CTxt& folder, const char* name) {
    const int nameLength = static_cast<int>(std::strlen(name));
    const int start = folder.GetLength() - nameLength - 2;
    if (start < 0 || !BeginsCharacter(folder.characters, start)) return false;
    const char* tail = folder.characters + start;
    if (!IsPathSeparator(tail[0]) || !IsPathSeparator(tail[nameLength + 1])) return false;
    for (int i = 0; i < nameLength; ++i) {
        if ((tail[1 + i] | 0x20) != name[i]) return false;
    }
    return true;
}

// Cuts the last n characters off text.
void CutTail(CTxt& text, int n) {
    text.length -= n;
    text.characters[text.length] = '\0';
}

// True when the last suffixLength characters of text equal suffix, letter case aside.
bool EndsWithText(const CTxt& text, const char* suffix) {
    const int suffixLength = static_cast<int>(std::strlen(suffix));
    if (text.GetLength() < suffixLength) return false;
    return CompareText(text.characters + text.GetLength() - suffixLength, suffix) == 0;
}

// The host program's executable path into path. Returns 1, or why it cannot be had: 0 (the
// platform cannot tell it) or a platform::PathFailure.
int ReadExecutablePath(CTxt& path) {
    char buffer[platform::kMaxPath] = {};
    const int n = platform::Ops().executablePath(buffer, platform::kMaxPath);
    if (n <= 0) return n < 0 ? n : 0;
    buffer[platform::kMaxPath - 1] = '\0';
    path.Assign(buffer);
    return 1;
}

// The program's folder into folder. Returns 1, or why there is none: 0 (the executable's path
// cannot be had or names no folder) or a platform::PathFailure.
int ComputeProgramFolder(CTxt& folder) {
    CTxt executable;
    if (const int read = ReadExecutablePath(executable); read != 1) return read;
    CTxt directory;
    executable.SplitPath(0, folder);
    // A path without a folder (or with a part too long to split) gives none.
    if (executable.SplitPath(1, directory) <= 0) return 0;

    // Lowering is only harmless where letter case does not tell file names apart.
    if (platform::Ops().caseBlindFileNames) LowerAsciiLetters(directory);
    if (EndsWithFolder(directory, "debug")) CutTail(directory, 7);
    if (EndsWithFolder(directory, "release")) CutTail(directory, 9);
    if (EndsWithSeparator(directory.characters, directory.length)) CutTail(directory, 1);
    folder.Append(directory.Str());
    return 1;
}

// The environment variable's value into value. Returns 1; 0 when it is unset, empty or too
// long for a folder; platform::kPathNotInCodePage when the code page cannot hold it.
int ReadVariableOrWhy(const char* name, CTxt& value) {
    char buffer[kFolderCapacity] = {};
    const int n = platform::Ops().environmentVariable(name, buffer, kFolderCapacity);
    if (n <= 0) return n == platform::kPathNotInCodePage ? n : 0;
    value.Assign(buffer);
    return 1;
}

bool ReadVariable(const char* name, CTxt& value) { return ReadVariableOrWhy(name, value) == 1; }

// Removes separators at the end, keeping a lone root separator.
void CutTrailingSeparators(CTxt& folder) {
    while (folder.length > 1 && EndsWithSeparator(folder.characters, folder.length)) {
        CutTail(folder, 1);
    }
}

enum class HomeRule { kNamed, kBesideExecutable, kUnknown };

// The folder for the settings file and the logs: QEN_WYX_HOME when set; beside the executable
// where the platform keeps them there; else the user's state folder, $XDG_STATE_HOME/qen-wyx
// (an absolute path only) or ~/.local/state/qen-wyx.
// A QEN_WYX_HOME that the code page cannot hold is left aside (and told in the log).
HomeRule FindHomeFolder(CTxt& folder) {
    const int named = ReadVariableOrWhy("QEN_WYX_HOME", folder);
    if (named == 1) {
        CutTrailingSeparators(folder);
        return HomeRule::kNamed;
    }
    gHome.namedNotInCodePage = named == platform::kPathNotInCodePage;
    if (platform::Ops().settingsBesideExecutable) return HomeRule::kBesideExecutable;
    CTxt base;
    if (ReadVariable("XDG_STATE_HOME", base) && base.characters[0] == '/') {
        CutTrailingSeparators(base);
        folder.Format("%s/qen-wyx", base.characters[1] == '\0' ? "" : base.Str());
    } else if (ReadVariable("HOME", base) && base.characters[0] == '/') {
        CutTrailingSeparators(base);
        folder.Format("%s/.local/state/qen-wyx", base.characters[1] == '\0' ? "" : base.Str());
    } else {
        return HomeRule::kUnknown;
    }
    return folder.length < kFolderCapacity ? HomeRule::kNamed : HomeRule::kUnknown;
}

// The library's folder below the user's local application data folder into folder; false
// where the platform has none, or it cannot be named.
bool LocalFallbackFolder(CTxt& folder) {
    char base[kFolderCapacity] = {};
    if (platform::Ops().localAppDataFolder(base, kFolderCapacity) <= 0) return false;
    CTxt root(base);
    CutTrailingSeparators(root);
    folder.Format("%s\\%s", root.Str(), kFallbackFolderName);
    return folder.length < kFolderCapacity;
}

Detour DetourFor(int programFolderFound) {
    switch (programFolderFound) {
        case 1: return Detour::kProgramFolderReadOnly;
        case platform::kPathTooLong: return Detour::kProgramPathTooLong;
        case platform::kPathNotInCodePage: return Detour::kProgramPathNotInCodePage;
        default: return Detour::kProgramPathUnknown;
    }
}

// The program's folder when the library can write there; otherwise its folder below the user's
// local application data folder, where there is one (else the program's folder as it is, whose
// files then cannot be written). False when neither can be had.
bool ComputeBesideExecutable(CTxt& folder) {
    const int found = ComputeProgramFolder(folder);
    if (found == 1 && platform::Ops().folderWritable(folder.Str())) return true;
    CTxt fallback;
    if (!LocalFallbackFolder(fallback)) return found == 1;
    gHome.detour = DetourFor(found);
    if (found == 1) {
        static_assert(platform::kMaxPath <= kFolderCapacity);
        std::memcpy(gHome.programFolder, folder.characters, static_cast<std::size_t>(folder.length) + 1);
    }
    // Failures show later, as files that cannot be written.
    MakePath(fallback.Str(), 0);
    folder.Assign(fallback.Str());
    return true;
}

// The home folder (see FindHomeFolder) into folder; false when there is none.
bool ComputeHomeFolder(CTxt& folder) {
    gHome = HomeState{};
    switch (FindHomeFolder(folder)) {
        case HomeRule::kNamed:
            // Failures show later, as files that cannot be written.
            MakePath(folder.Str(), 0);
            return true;
        case HomeRule::kBesideExecutable:
            return ComputeBesideExecutable(folder);
        case HomeRule::kUnknown:
            break;
    }
    return false;
}

// The settings file's base name: the executable's name without its extension and without a
// "Debug" or "Release" at its end. False when the executable's path cannot be had.
bool SettingsBaseName(CTxt& base) {
    CTxt executable;
    if (ReadExecutablePath(executable) != 1) return false;
    executable.SplitPath(2, base);
    if (EndsWithText(base, "Debug")) CutTail(base, 5);
    if (EndsWithText(base, "Release")) CutTail(base, 7);
    return true;
}

// The settings file in the home folder; beside a program folder that cannot be written, the
// one there when there is one (placed by an administrator: read, and never rewritten).
bool ComputeIniPath(CTxt& path) {
    char folder[kFolderCapacity];
    if (GetHomeFolder(folder) < 0) return false;
    CTxt base;
    if (!SettingsBaseName(base)) {
        if (gHome.detour == Detour::kNone) return false;
        base.Assign(kFallbackBaseName);
    }
    if (gHome.detour == Detour::kProgramFolderReadOnly) {
        path.Format("%s/%s.ini", gHome.programFolder, base.Str());
        BackslashesToSlashes(path);
        if (platform::Ops().fileSize(path.Str()) >= 0) {
            gHome.iniReadOnly = true;
            return true;
        }
    }
    path.Format("%s/%s.ini", folder, base.Str());
    BackslashesToSlashes(path);
    return true;
}

// What the log tells of a home folder found by a detour: where the files went and why.
void DescribeDetour(const char* home, const char* iniPath, CTxt& out) {
    CTxt settings;
    if (gHome.iniReadOnly) {
        settings.Format("settings read from %s (not rewritten)", iniPath);
    } else {
        settings.Format("settings in %s", iniPath[0] != '\0' ? iniPath : "(none)");
    }
    switch (gHome.detour) {
        case Detour::kProgramFolderReadOnly:
            out.Format("Program folder %s cannot be written: logs in %s, %s", gHome.programFolder, home,
                       settings.Str());
            return;
        case Detour::kProgramPathTooLong:
            out.Format("Program path longer than %d characters: no data folder, logs in %s, %s",
                       platform::kMaxPath - 1, home, settings.Str());
            return;
        case Detour::kProgramPathNotInCodePage:
            out.Format("Program path cannot be named in the system's code page: no data folder, logs in %s, %s",
                       home, settings.Str());
            return;
        case Detour::kProgramPathUnknown:
            out.Format("Program path unknown: no data folder, logs in %s, %s", home, settings.Str());
            return;
        case Detour::kNone:
            break;
    }
    out.Assign("");
}

// Copies text into out of size bytes, at most size - 1 characters.
int CopyText(const char* text, char* out, int size) {
    if (text == nullptr) text = "";
    const std::size_t room = static_cast<std::size_t>(size) - 1;
    std::size_t n = std::strlen(text);
    if (n > room) n = room;
    std::memcpy(out, text, n);
    out[n] = '\0';
    return static_cast<int>(n);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The leading decimal number of text: blanks skipped, an optional sign, then digits; 0 without
// digits, the nearest 32-bit limit beyond the range.
int LeadingNumber(const char* text) {
    while (IsBlank(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > limit) value = limit;
    }
    return static_cast<int>(negative ? -value : value);
}

// Whether the file at path may be handed to the profile functions: a regular file of at most
// kMaxSettingsBytes, or none at all yet (reads then give their defaults, a write creates it).
// A named pipe or a device would stall or feed the reader, a huge file cost every read.
bool UsableSettingsFile(const char* path) {
    const long long bytes = platform::Ops().fileSize(path);
    if (bytes == -1) return true;
    if (bytes < 0) return false;
    if (bytes <= kMaxSettingsBytes) return true;
    if (!gOversize.given && gOversize.bytes == 0) gOversize.bytes = bytes;
    return false;
}

}  // namespace

long long TakeOversizedSettingsNotice() {
    if (gOversize.given || gOversize.bytes == 0) return 0;
    gOversize.given = true;
    return gOversize.bytes;
}

long long MaxSettingsBytes() { return kMaxSettingsBytes; }

int GetHomeFolder(char* out) {
    out[0] = '\0';
    if (gHomeFolder.length == 0) {
        CTxt folder;
        try {
            if (!ComputeHomeFolder(folder)) return -1;
        } catch (const std::bad_alloc&) {
            return -1;
        }
        Store(gHomeFolder, folder);
    }
    return CopyOut(gHomeFolder, out);
}

int GetProgramFolder(char* out) {
    out[0] = '\0';
    CTxt folder;
    try {
        if (ComputeProgramFolder(folder) != 1) return -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // It fits: it is part of an executable path of fewer than kMaxPath bytes.
    static_assert(platform::kMaxPath <= kFolderCapacity);
    std::memcpy(out, folder.characters, static_cast<std::size_t>(folder.GetLength()) + 1);
    return folder.GetLength();
}

int GetIniPath(char* out) {
    out[0] = '\0';
    if (gIniPath.length == 0) {
        CTxt path;
        try {
            if (!ComputeIniPath(path)) return -1;
        } catch (const std::bad_alloc&) {
            return -1;
        }
        Store(gIniPath, path);
    }
    return CopyOut(gIniPath, out);
}

int ReadIniString(const char* section, const char* key, const char* def, char* out, int size,
                  const char* path) {
    if (out == nullptr || size <= 0) return 0;
    char iniPath[kIniPathCapacity];
    if (path == nullptr) {
        if (GetIniPath(iniPath) < 0) return CopyText(def, out, size);
        path = iniPath;
    }
    if (!UsableSettingsFile(path)) return CopyText(def, out, size);
    return platform::Ops().profileRead(section, key, def, out, size, path);
}

int WriteIniString(const char* section, const char* key, const char* value, const char* path) {
    char iniPath[kIniPathCapacity];
    if (path == nullptr) {
        if (GetIniPath(iniPath) < 0 || gHome.iniReadOnly) return 0;
        path = iniPath;
    }
    if (!UsableSettingsFile(path)) return 0;
    return platform::Ops().profileWrite(section, key, value, path);
}

int ReadIniInt(const char* section, const char* key, int def, const char* path) {
    char text[kValueBufferSize];
    const int n = ReadIniString(section, key, "", text, sizeof text, path);
    if (n <= 0) std::snprintf(text, sizeof text, "%d", def);
    char fallback[kValueBufferSize];
    std::memcpy(fallback, text, sizeof text);
    ReadIniString(section, key, fallback, text, sizeof text, path);

    const int value = LeadingNumber(text);
    char canonical[kValueBufferSize];
    std::snprintf(canonical, sizeof canonical, "%d", value);
    if (CompareText(canonical, text) != 0 || n <= 0) WriteIniString(section, key, canonical, path);
    return value;
}

int ReadIniFlag(const char* section, const char* key, int def, const char* path) {
    char text[kValueBufferSize];
    const int n = ReadIniString(section, key, "", text, sizeof text, path);
    const char* fallback = def == 1 ? "YES" : "NO";
    ReadIniString(section, key, fallback, text, sizeof text, path);

    const bool on = CompareText(text, "YES") == 0;
    const char* canonical = on ? "YES" : "NO";
    if (CompareText(canonical, text) != 0 || n <= 0) WriteIniString(section, key, canonical, path);
    return on ? 1 : 0;
}

int DescribeHomeFolder(CTxt& out) {
    out.Assign("");
    char home[kFolderCapacity];
    if (GetHomeFolder(home) < 0) return 0;
    char iniPath[kIniPathCapacity];
    GetIniPath(iniPath);
    DescribeDetour(home, iniPath, out);
    if (gHome.namedNotInCodePage) {
        CTxt named;
        named.Format("QEN_WYX_HOME cannot be named in the system's code page and is not used%s%s",
                     out.IsEmpty() ? "" : "; ", out.Str());
        out.Assign(named.Str());
    }
    return out.GetLength();
}

void ResetSettingsCaches() {
    gHomeFolder = CachedPath{};
    gIniPath = CachedPath{};
    gHome = HomeState{};
    gOversize = OversizeNotice{};
}
