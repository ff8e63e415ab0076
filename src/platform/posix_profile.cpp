// Profile functions of the POSIX build, over the INI file of posix_ini.h.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "platform/posix_ini.h"
#include "platform/posix_internal.h"

namespace platform::posix {
namespace {

// Copies text up to its first zero byte, at most size - 1 characters, into out.
int CopyOut(std::string_view text, char* out, int size) {
    text = text.substr(0, text.find('\0'));
    std::size_t n = text.size() < static_cast<std::size_t>(size - 1) ? text.size()
                                                                       : static_cast<std::size_t>(size - 1);
    if (n > 0) std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<int>(n);
}

// The settings file as last read or written, parsed once and used again while the file on disk
// is the same version: same identity, size and modification time. A version read within two
// seconds of its modification is read again next time, since a change made in place within the
// same tick of the file system's clock would leave its stamp as it was.
class CachedFile {
public:
    // The document at path, read only when the file changed since; kMissing and kFailed as
    // IniFile::Read gives them.
    IniFile::Load Load(const char* path, const IniFile** out) {
        struct stat info {};
        if (stat(path, &info) != 0) {
            Forget();
            return errno == ENOENT ? IniFile::Load::kMissing : IniFile::Load::kFailed;
        }
        if (!trusted_ || path_ != path || !SameVersion(info)) {
            Forget();
            IniFile::Load loaded = file_.Read(path);
            if (loaded != IniFile::Load::kRead) return loaded;
            path_ = path;
            trusted_ = file_.stamp().modifiedSeconds + kRacySeconds <= static_cast<long long>(std::time(nullptr));
        }
        *out = &file_;
        return IniFile::Load::kRead;
    }
    // Keeps a document just written to path: its stamp is that of the bytes written.
    void Keep(const char* path, IniFile&& written) {
        file_ = std::move(written);
        path_ = path;
        trusted_ = true;
    }
    void Forget() {
        path_.clear();
        trusted_ = false;
    }

private:
    static constexpr long long kRacySeconds = 2;

    bool SameVersion(const struct stat& info) const {
        const IniFile::Stamp& kept = file_.stamp();
        return kept.device == static_cast<unsigned long long>(info.st_dev) &&
               kept.inode == static_cast<unsigned long long>(info.st_ino) &&
               kept.size == static_cast<long long>(info.st_size) &&
               kept.modifiedSeconds == static_cast<long long>(info.st_mtim.tv_sec) &&
               kept.nanoseconds == static_cast<long>(info.st_mtim.tv_nsec);
    }

    std::string path_;
    IniFile file_;
    bool trusted_ = false;
};
CachedFile gSettings;

}  // namespace

int ProfileRead(const char* section, const char* key, const char* def, char* out, int size,
                const char* path) {
    if (out == nullptr || size <= 0) return 0;
    std::string_view fallback = def != nullptr ? def : "";
    if (section == nullptr || key == nullptr || path == nullptr) return CopyOut(fallback, out, size);
    try {
        const IniFile* file = nullptr;
        std::string_view value;
        if (gSettings.Load(path, &file) == IniFile::Load::kRead && file->Find(section, key, &value)) {
            return CopyOut(value, out, size);
        }
    } catch (const std::bad_alloc&) {
        // No room to hold the file: answer as for a missing key.
        gSettings.Forget();
    }
    return CopyOut(fallback, out, size);
}

int ProfileWrite(const char* section, const char* key, const char* value, const char* path) {
    if (section == nullptr || key == nullptr || value == nullptr || path == nullptr) return 0;
    try {
        const IniFile* cached = nullptr;
        IniFile::Load loaded = gSettings.Load(path, &cached);
        // A file that is there but cannot be read is never replaced: its contents would be lost.
        if (loaded == IniFile::Load::kFailed) return 0;
        IniFile file = loaded == IniFile::Load::kRead ? *cached : IniFile();
        if (!file.Set(section, key, value)) return 0;
        if (loaded == IniFile::Load::kRead && !file.changed()) return 1;
        if (!file.Write(path)) return 0;
        gSettings.Keep(path, std::move(file));
        return 1;
    } catch (const std::bad_alloc&) {
        gSettings.Forget();
        return 0;
    }
}

}  // namespace platform::posix
