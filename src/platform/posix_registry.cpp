// The machine-wide registry of the POSIX build: a file-backed store of our own.
//
// The store is an INI file (posix_ini.h) at /etc/qen/registry.ini, or wherever the environment
// variable QEN_REGISTRY_FILE names, looked up at each create-or-open. Each key is a section
// named by its path; its class text is the entry "\class"; each value is an entry "name=sz:data".
// Names and data are escaped so that any byte survives and none can change the file's lines:
// "\\" is a backslash, "\xHH" the byte HH. Names are matched without regard to letter case.
// A value written by hand without the "sz:" tag is read as that string and a terminating zero.
// A store over 1 MB (far more than any machine's keys fill) is unreadable: it is never parsed
// nor replaced, and every call on it fails as on a store that cannot be opened. A key opened
// for reading only refuses to set values, as the system's registry does.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/posix_ini.h"
#include "platform/posix_internal.h"

namespace platform {

// An open key: the store it was opened in, its section there, and whether it was opened for
// reading only.
struct RegKey {
    std::string store;
    std::string section;
    bool readOnly = false;
};

namespace posix {
namespace {

constexpr const char* kDefaultStore = "/etc/qen/registry.ini";
constexpr const char* kStoreVariable = "QEN_REGISTRY_FILE";
// An escaped name never starts with a backslash followed by a letter, so this cannot clash.
constexpr std::string_view kClassEntry = "\\class";
constexpr std::string_view kStringTag = "sz:";
// The largest store read, the same limit as the settings file's.
constexpr std::size_t kMaxStoreBytes = 1024 * 1024;

// Failure codes, after the ones the registry of the other platform gives.
constexpr int kNotFound = kRegNotFound;
constexpr int kAccessDenied = kRegAccessDenied;
constexpr int kOutOfMemory = 14;
constexpr int kInvalidParameter = 87;
constexpr int kMoreData = 234;
constexpr int kWriteFault = 29;

// Why a store could not be written: denied (a store of another owner, a read-only system), as a
// process without administrator rights is denied the system's registry, or some other fault
// (a folder missing, a disk full).
int WriteFailure(int error) {
    return (error == EACCES || error == EPERM || error == EROFS) ? kAccessDenied : kWriteFault;
}

std::string StorePath() {
    const char* path = std::getenv(kStoreVariable);
    return (path != nullptr && *path != '\0') ? path : kDefaultStore;
}

// Escapes a backslash, every control byte, DEL and every byte above it, and a blank at either
// end; in a name also the characters that end or start INI lines: "[", "]", "=", ";", "#".
std::string Escape(std::string_view text, bool name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        bool atEdge = i == 0 || i + 1 == text.size();
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7F || (c == ' ' && atEdge) ||
                   (name && std::strchr("[]=;#", c) != nullptr)) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes Escape; a backslash that starts no escape stands for itself.
std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
                   HexDigit(text[i + 2]) >= 0 && HexDigit(text[i + 3]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The data of a value entry: the tagged bytes, or a hand-written string with its zero.
std::string ValueData(std::string_view entry) {
    if (entry.starts_with(kStringTag)) {
        return Unescape(entry.substr(kStringTag.size()));
    }
    std::string data = Unescape(entry);
    data += '\0';
    return data;
}

void AddHeader(IniFile& store) {
    store.AppendLine("; Machine-wide keys of QEN programs, one section per key path.");
    store.AppendLine("; Names and data are escaped: \\\\ stands for a backslash, \\xHH for the byte HH.");
    store.AppendLine("; \\class holds a key's class text; each value is name=sz:data.");
}

// Creates the folder of a new store, one level only, as the system folder it normally sits in.
void MakeStoreFolder(const std::string& store) {
    std::size_t slash = store.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    mkdir(store.substr(0, slash).c_str(), 0755);
}

// The common start of opening subKey: the arguments checked, *key cleared and the store read;
// then open(path, store, loaded, section) gives the answer. A store that cannot be read gives
// kAccessDenied, and running out of memory kOutOfMemory.
template <class Open>
int WithStore(const char* subKey, RegKey** key, Open open) {
    if (key == nullptr) return kInvalidParameter;
    *key = nullptr;
    if (subKey == nullptr) return kInvalidParameter;
    try {
        const std::string path = StorePath();
        IniFile store;
        const IniFile::Load loaded = store.Read(path.c_str(), kMaxStoreBytes);
        if (loaded == IniFile::Load::kFailed) return kAccessDenied;
        return open(path, store, loaded, Escape(subKey, true));
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
}

}  // namespace

int RegCreateKey(const char* subKey, const char* className, RegKey** key) {
    return WithStore(subKey, key, [&](const std::string& path, IniFile& store, IniFile::Load loaded,
                                      const std::string& section) {
        if (!store.HasSection(section)) {
            if (loaded == IniFile::Load::kMissing) {
                AddHeader(store);
                MakeStoreFolder(path);
            }
            std::string classText = Escape(className != nullptr ? className : "", false);
            if (!store.Set(section, kClassEntry, classText)) return kInvalidParameter;
            errno = 0;
            if (!store.Write(path.c_str())) return WriteFailure(errno);
        }
        *key = new RegKey{path, section};
        return 0;
    });
}

int RegOpenKeyRead(const char* subKey, RegKey** key) {
    return WithStore(subKey, key, [&](const std::string& path, const IniFile& store,
                                      IniFile::Load loaded, const std::string& section) {
        if (loaded == IniFile::Load::kMissing || !store.HasSection(section)) return kNotFound;
        *key = new RegKey{path, section, true};
        return 0;
    });
}

int RegQueryValue(RegKey* key, const char* name, void* data, std::uint32_t* size) {
    if (key == nullptr || name == nullptr || size == nullptr) return kInvalidParameter;
    try {
        IniFile store;
        if (store.Read(key->store.c_str(), kMaxStoreBytes) != IniFile::Load::kRead) return kNotFound;
        std::string_view entry;
        if (!store.Find(key->section, Escape(name, true), &entry)) return kNotFound;
        std::string bytes = ValueData(entry);
        if (bytes.size() > UINT32_MAX) return kMoreData;
        auto needed = static_cast<std::uint32_t>(bytes.size());
        if (data != nullptr && needed > *size) {
            *size = needed;
            return kMoreData;
        }
        if (data != nullptr) std::memcpy(data, bytes.data(), needed);
        *size = needed;
        return 0;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
}

int RegSetString(RegKey* key, const char* name, const char* data, std::uint32_t size) {
    if (key == nullptr || name == nullptr || (data == nullptr && size != 0)) return kInvalidParameter;
    if (key->readOnly) return kAccessDenied;
    try {
        IniFile store;
        IniFile::Load loaded = store.Read(key->store.c_str(), kMaxStoreBytes);
        if (loaded == IniFile::Load::kFailed) return kAccessDenied;
        if (loaded == IniFile::Load::kMissing) AddHeader(store);
        std::string entry = std::string(kStringTag) + Escape(std::string_view(data, size), false);
        if (!store.Set(key->section, Escape(name, true), entry)) return kInvalidParameter;
        return store.Write(key->store.c_str()) ? 0 : kAccessDenied;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
}

void RegCloseKey(RegKey* key) { delete key; }

}  // namespace posix
}  // namespace platform
