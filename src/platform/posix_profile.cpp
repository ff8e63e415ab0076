// Profile functions of the POSIX build, over the INI file of posix_ini.h.
#include <cstring>
#include <new>
#include <string_view>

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

}  // namespace

int ProfileRead(const char* section, const char* key, const char* def, char* out, int size,
                const char* path) {
    if (out == nullptr || size <= 0) return 0;
    std::string_view fallback = def != nullptr ? def : "";
    if (section == nullptr || key == nullptr || path == nullptr) return CopyOut(fallback, out, size);
    try {
        IniFile file;
        std::string_view value;
        if (file.Read(path) == IniFile::Load::kRead && file.Find(section, key, &value)) {
            return CopyOut(value, out, size);
        }
    } catch (const std::bad_alloc&) {
        // No room to hold the file: answer as for a missing key.
    }
    return CopyOut(fallback, out, size);
}

int ProfileWrite(const char* section, const char* key, const char* value, const char* path) {
    if (section == nullptr || key == nullptr || value == nullptr || path == nullptr) return 0;
    try {
        IniFile file;
        IniFile::Load loaded = file.Read(path);
        // A file that is there but cannot be read is never replaced: its contents would be lost.
        if (loaded == IniFile::Load::kFailed) return 0;
        if (!file.Set(section, key, value)) return 0;
        if (loaded == IniFile::Load::kRead && !file.changed()) return 1;
        return file.Write(path) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

}  // namespace platform::posix
