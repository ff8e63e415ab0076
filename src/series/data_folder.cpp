#include "series/data_folder.h"

#include <cstdint>

#include "config/settings.h"
#include "log/log.h"
#include "platform/platform.h"
#include "text/make_path.h"
#include "text/txt.h"

namespace {

constexpr const char* kFolderKeyName = "HOLKMgr";
constexpr const char* kDriveValueName = "DRIVE";
constexpr const char* kKeyClass = "Application Global Data";
constexpr const char* kDataFolderName = "_DATA_";

// Closes an open registry key on every way out.
class OpenKey {
public:
    explicit OpenKey(platform::RegKey* key) : key_(key) {}
    ~OpenKey() { platform::Ops().regCloseKey(key_); }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    platform::RegKey* get() const { return key_; }

private:
    platform::RegKey* key_;
};

// The data folder below what the "DRIVE" value names. Where paths begin with a drive letter,
// only its first character counts, as the drive; an empty value gives a zero character, which
// ends the formatted text at once and leaves the path empty. Elsewhere the value names a
// folder, and only a path from the root counts: a drive letter or any other relative path
// would place the folder below the host's current folder, so it gives an empty path too.
void FormDataFolder(CTxt& value, CTxt& out) {
    if (platform::Ops().driveLetters) {
        const char letter = value.IsEmpty() ? '\0' : value.GetAt(0);
        out.Format("%c:/%s/%s", letter, kFolderKeyName, kDataFolderName);
        return;
    }
    if (value.IsEmpty() || !IsPathSeparator(value.GetAt(0))) {
        out.Assign("");
        return;
    }
    CTxt root(value.Str());
    NormalizeFolder(root);
    out.Format("%s/%s/%s", root.Str(), kFolderKeyName, kDataFolderName);
}

// The value's data as text, up to the first zero byte; false when it is missing or too large.
bool QueryString(platform::RegKey* key, const char* valueName, CTxt& out) {
    // One spare byte, so that data without a terminating zero still ends in one.
    char data[kRegValueCapacity + 1];
    std::uint32_t size = kRegValueCapacity;
    if (platform::Ops().regQueryValue(key, valueName, data, &size) != 0) return false;
    data[size < kRegValueCapacity ? size : kRegValueCapacity] = '\0';
    out.Assign(data);
    return true;
}

// Where the key may not be written (a process without administrator rights below the
// machine-wide root), only a value already stored can be had: a default could not be stored,
// and using it unstored would let each host decide for itself what every host should share.
int ReadStoredRegString(const char* keyPath, const char* valueName, CTxt& out) {
    platform::RegKey* handle = nullptr;
    const int opened = platform::Ops().regOpenKeyRead(keyPath, &handle);
    if (opened == platform::kRegNotFound) return kRegValueNotStorable;
    if (opened != 0) return -1;
    OpenKey key(handle);
    return QueryString(key.get(), valueName, out) ? 0 : kRegValueNotStorable;
}

}  // namespace

int ReadRegString(const char* valueName, CTxt& out, const char* defaultText, const char* keyName) {
    out.Free();
    CTxt keyPath;
    keyPath.Format("Software\\QEN\\%s", keyName);

    platform::RegKey* handle = nullptr;
    const int created = platform::Ops().regCreateKey(keyPath.Str(), kKeyClass, &handle);
    if (created == platform::kRegAccessDenied) return ReadStoredRegString(keyPath.Str(), valueName, out);
    if (created != 0) return -1;
    OpenKey key(handle);
    if (QueryString(key.get(), valueName, out)) return 0;

    out.Assign(defaultText != nullptr ? defaultText : "");
    const auto bytes = static_cast<std::uint32_t>(out.GetLength()) + 1;
    if (platform::Ops().regSetString(key.get(), valueName, out.Str(), bytes) != 0) return -2;
    return 0;
}

int GetDataFolder(CTxt& out) {
    char programFolder[kFolderCapacity] = {};
    // Without the program's folder (its path too long or not in the code page) there is no
    // drive to store: nothing is stored, so that a later host stores its own.
    if (GetProgramFolder(programFolder) < 0) {
        out.Assign("");
        return 0;
    }
    CTxt folder(programFolder);
    CTxt drive;
    folder.SplitPath(0, drive);

    CTxt value;
    if (ReadRegString(kDriveValueName, value, drive.Str(), kFolderKeyName) == kRegValueNotStorable) {
        LogTrace("WYX", 2,
                 "No data folder: the machine-wide value %s under Software\\QEN\\%s is not set, "
                 "and this process may not store it (access denied; run the installer or set it "
                 "as administrator)",
                 kDriveValueName, kFolderKeyName);
    }
    FormDataFolder(value, out);
    // An empty path names no folder; failures to create one are not the caller's concern.
    if (!out.IsEmpty()) MakePath(out.Str(), 0);
    return out.GetLength();
}
