// Windows side of the seam: the operations of the DLL, on the system's own services.
//
//   TaskAlloc, TaskFree            the task allocator
//   DirectBlocks, TakeDirectBlock, the heap: large zeroed blocks straight from the system's
//   Heap*                          virtual memory (and listed), the rest from the C runtime
//   ReserveBlock, CommitBlock,     blocks of address space whose pages are committed as used
//   ReleaseBlock
//   ToCodePage, ExecutablePath,    the process and its environment, asked for in wide
//   LocalAppDataFolder,            characters and given in the code page (or refused where it
//   EnvironmentVariable,           cannot name them); the write probe of a folder; the code
//   FolderWritable, LeadByte       page's lead bytes
//   FileStamp, KnownVersion,       the settings file: parsed once per version, the system's
//   SettingsFiles, Profile*        profile functions behind it, and the check that a path names
//   FileSize                       a file on a disk, which that version answers too
//   Registry*                      the registry
//   LocalClock, SecondsSince1970,  the clocks and the folders
//   MakeFolder
//   LogFile, WriteTurn, CutFileTo  the log file: opened for appending, shared between
//   OpenLogFile, WriteLogFile,     processes that take turns, a line written whole or not at all
//   CloseLogFile
//   ShowMessageBox                 message boxes
//   MakeDefaultOperations          the seam's table of these operations
#include <windows.h>
#include <objbase.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "platform/defaults.h"
#include "platform/platform.h"
#include "platform/profile_lookup.h"
#include "platform/windows_internal.h"

namespace platform {
namespace {

// Seconds between 1 January 1601 (the start of the system's file time) and 1 January 1970.
constexpr std::int64_t kEpochOffsetSeconds = 11644473600LL;
// File time counts 100-nanosecond steps.
constexpr std::int64_t kFileTimeStepsPerSecond = 10000000LL;

// Both allocators answer a request for no bytes with a usable block, as on the other platforms.
void* TaskAlloc(std::size_t bytes) { return CoTaskMemAlloc(bytes == 0 ? 1 : bytes); }
void TaskFree(void* block) { CoTaskMemFree(block); }

// Zeroed blocks of this size and more come straight from the system's virtual memory, whose
// fresh pages read as zero and join the working set only when first written. The heap serves
// blocks below its own threshold (about 1 MB) from its segments and clears them page by page,
// which makes every page of, say, an 800 KB bar list resident at once. 64 KB is the granularity
// in which the system hands out address space, so smaller blocks would waste most of theirs.
constexpr std::size_t kDirectBlockBytes = 64 * 1024;
// Every reservation begins at a multiple of the allocation granularity, itself a multiple of the
// page size: a block at any other address is the heap's without looking it up.
constexpr std::uintptr_t kPageBytes = 4096;

// Holds an exclusive lock for its lifetime.
class Lock {
public:
    explicit Lock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~Lock() { ReleaseSRWLockExclusive(&lock_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    SRWLOCK& lock_;
};

// The blocks taken straight from the system and not yet released, so that the release can tell
// them from the heap's blocks. An address is listed only while our reservation there stands, and
// no heap block can lie inside a reservation of ours; so whatever the heap keeps where (its own
// large blocks may well begin a reservation of theirs), a heap block is never taken for one of
// these. An open-addressing table of addresses with linear probing, in pages of its own from the
// system (never from the heap it stands beside), released when it empties, under one lock.
class DirectBlocks {
public:
    // Lists block; false when the table cannot grow to hold it.
    bool Add(void* block) {
        Lock lock(lock_);
        if ((used_ + 1) * 2 > capacity_ && !Grow()) return false;
        Place(slots_, capacity_, block);
        ++used_;
        return true;
    }

    // Takes block off the list; false when it is not listed.
    bool Remove(void* block) {
        Lock lock(lock_);
        if (used_ == 0) return false;
        std::size_t at = Home(block, capacity_);
        while (slots_[at] != block) {
            if (slots_[at] == nullptr) return false;
            at = (at + 1) & (capacity_ - 1);
        }
        CloseGap(at);
        if (--used_ == 0) {
            VirtualFree(slots_, 0, MEM_RELEASE);
            slots_ = nullptr;
            capacity_ = 0;
        }
        return true;
    }

private:
    static constexpr std::size_t kFirstCapacity = 1024;  // one page of addresses, twice over

    // The slot where the search for block starts; capacity is a power of two.
    static std::size_t Home(const void* block, std::size_t capacity) {
        const std::uint64_t page = reinterpret_cast<std::uintptr_t>(block) / kPageBytes;
        return static_cast<std::size_t>(page * 0x9E3779B97F4A7C15ull >> 32) & (capacity - 1);
    }

    static void Place(void** slots, std::size_t capacity, void* block) {
        std::size_t at = Home(block, capacity);
        while (slots[at] != nullptr) at = (at + 1) & (capacity - 1);
        slots[at] = block;
    }

    // Twice the room (fresh pages, all slots empty), every address moved over.
    bool Grow() {
        const std::size_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
        auto** slots = static_cast<void**>(
            VirtualAlloc(nullptr, capacity * sizeof(void*), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (slots == nullptr) return false;
        for (std::size_t i = 0; i < capacity_; ++i) {
            if (slots_[i] != nullptr) Place(slots, capacity, slots_[i]);
        }
        if (slots_ != nullptr) VirtualFree(slots_, 0, MEM_RELEASE);
        slots_ = slots;
        capacity_ = capacity;
        return true;
    }

    // Empties slot gap and moves back every later address of its run whose search starts at or
    // before the gap, so that no search stops short at an empty slot.
    void CloseGap(std::size_t gap) {
        const std::size_t mask = capacity_ - 1;
        for (std::size_t next = (gap + 1) & mask; slots_[next] != nullptr; next = (next + 1) & mask) {
            const std::size_t home = Home(slots_[next], capacity_);
            // Distances along the run, which may wrap past the table's end.
            if (((next - home) & mask) >= ((next - gap) & mask)) {
                slots_[gap] = slots_[next];
                gap = next;
            }
        }
        slots_[gap] = nullptr;
    }

    SRWLOCK lock_ = SRWLOCK_INIT;
    void** slots_ = nullptr;
    std::size_t capacity_ = 0;  // 0 or a power of two
    std::size_t used_ = 0;
};

constinit DirectBlocks directBlocks;

// A committed block of fresh pages, listed; null when the system or the list refuses it.
void* TakeDirectBlock(std::size_t bytes) {
    void* block = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (block == nullptr) return nullptr;
    if (directBlocks.Add(block)) return block;
    VirtualFree(block, 0, MEM_RELEASE);
    return nullptr;
}

void* HeapAllocate(std::size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

// Large blocks straight from the system; smaller ones, and any the system refuses, from the
// C runtime's zeroing allocation (the heap's allocation with HEAP_ZERO_MEMORY).
void* HeapZeroAllocate(std::size_t bytes) {
    if (bytes >= kDirectBlockBytes) {
        if (void* block = TakeDirectBlock(bytes)) return block;
    }
    return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void HeapRelease(void* block) {
    const bool pageStart = block != nullptr && reinterpret_cast<std::uintptr_t>(block) % kPageBytes == 0;
    if (pageStart && directBlocks.Remove(block)) {
        VirtualFree(block, 0, MEM_RELEASE);
        return;
    }
    std::free(block);
}

// Address space only; its pages are backed (and counted against the commit limit) as they
// are committed.
void* ReserveBlock(std::size_t bytes) {
    return VirtualAlloc(nullptr, bytes == 0 ? 1 : bytes, MEM_RESERVE, PAGE_READWRITE);
}

int CommitBlock(void* block, std::size_t offset, std::size_t bytes) {
    if (block == nullptr || bytes == 0) return block == nullptr ? -1 : 0;
    void* at = static_cast<char*>(block) + offset;
    return VirtualAlloc(at, bytes, MEM_COMMIT, PAGE_READWRITE) == at ? 0 : -1;
}

void ReleaseBlock(void* block) {
    if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

// A wide text in the system's 8-bit code page into out of size bytes, zero-terminated. Returns
// its length, or a PathFailure with out empty: a character the code page has no byte for
// (which the system would give as "?"), or no room. 0 for an empty text.
int ToCodePage(const wchar_t* wide, int wideLength, char* out, int size) {
    out[0] = '\0';
    if (wideLength <= 0) return 0;
    // The UTF-8 code page holds every character and takes neither the flag nor the question.
    const bool utf8 = GetACP() == CP_UTF8;
    BOOL lost = FALSE;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int n = WideCharToMultiByte(CP_ACP, flags, wide, wideLength, nullptr, 0, nullptr, utf8 ? nullptr : &lost);
    if (n <= 0 || lost) return kPathNotInCodePage;
    if (n >= size) return kPathTooLong;
    WideCharToMultiByte(CP_ACP, flags, wide, wideLength, out, size, nullptr, nullptr);
    out[n] = '\0';
    return n;
}

// Longest path the system's wide functions know, in characters.
constexpr DWORD kLongestWidePath = 32768;

int ExecutablePath(char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    out[0] = '\0';
    // Asked for in wide characters, so that a folder the code page cannot name is told as such
    // instead of coming back with "?" in it. With no module the system answers for the
    // process's main executable, not for this DLL; a path that does not fit comes back cut.
    auto* wide = static_cast<wchar_t*>(std::malloc(kLongestWidePath * sizeof(wchar_t)));
    if (wide == nullptr) return 0;
    const DWORD n = GetModuleFileNameW(nullptr, wide, kLongestWidePath);
    int result = 0;
    if (n >= kLongestWidePath) {
        result = kPathTooLong;
    } else if (n > 0) {
        result = ToCodePage(wide, static_cast<int>(n), out, size);
    }
    std::free(wide);
    return result;
}

// A variable's value in wide characters into value; false when it is unset or empty.
bool WideVariable(const wchar_t* name, std::wstring* value) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return false;
    value->assign(n, L'\0');
    n = GetEnvironmentVariableW(name, value->data(), n);
    if (n == 0 || n >= value->size()) return false;
    value->resize(n);
    return true;
}

// %LOCALAPPDATA%, or the AppData\Local folder of the user's profile where that is unset.
int LocalAppDataFolder(char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    out[0] = '\0';
    try {
        std::wstring folder;
        if (!WideVariable(L"LOCALAPPDATA", &folder)) {
            if (!WideVariable(L"USERPROFILE", &folder)) return 0;
            folder += L"\\AppData\\Local";
        }
        return ToCodePage(folder.data(), static_cast<int>(folder.size()), out, size);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Made anew and gone when closed; a name of this process's own, so that hosts side by side
// never meet at it.
bool FolderWritable(const char* folder) {
    char probe[MAX_PATH + 64];
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int n = std::snprintf(probe, sizeof probe, "%s\\.qen-wyx-probe-%lu-%d.tmp", folder,
                                    static_cast<unsigned long>(GetCurrentProcessId()), attempt);
        if (n <= 0 || n >= static_cast<int>(sizeof probe)) return false;
        HANDLE file = CreateFileA(probe, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                  nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

bool LeadByte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

int EnvironmentVariable(const char* name, char* out, int size) {
    if (out == nullptr || size <= 0) return -1;
    out[0] = '\0';
    // Read in wide characters, so that a value the code page cannot hold is told as such.
    try {
        const int nameLength = static_cast<int>(std::strlen(name));
        std::wstring wideName(static_cast<std::size_t>(nameLength), L'\0');
        for (int i = 0; i < nameLength; ++i) wideName[static_cast<std::size_t>(i)] = static_cast<unsigned char>(name[i]);
        std::wstring value;
        if (!WideVariable(wideName.c_str(), &value)) {
            // Set to the empty text, or unset.
            return GetEnvironmentVariableW(wideName.c_str(), nullptr, 0) == 1 ? 0 : -1;
        }
        const int n = ToCodePage(value.data(), static_cast<int>(value.size()), out, size);
        if (n == kPathTooLong) return -1;
        return n;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// The version of a file as its attributes tell it, found without opening it: attributes,
// creation and last-write times and size. A file put in the place of another (made anew, or
// renamed over it) brings a creation time of its own.
struct FileStamp {
    DWORD attributes = 0;
    FILETIME created{};
    FILETIME written{};
    DWORD sizeHigh = 0;
    DWORD sizeLow = 0;
};

bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

bool SameStamp(const FileStamp& a, const FileStamp& b) {
    return a.attributes == b.attributes && SameTime(a.created, b.created) && SameTime(a.written, b.written) &&
           a.sizeHigh == b.sizeHigh && a.sizeLow == b.sizeLow;
}

std::int64_t SizeOf(const FileStamp& stamp) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(stamp.sizeHigh) << 32) | stamp.sizeLow);
}

// The stamp of path; false (error set) when the system cannot tell it.
bool StampOf(const char* path, FileStamp* stamp, DWORD* error) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
        *error = GetLastError();
        return false;
    }
    *stamp = {data.dwFileAttributes, data.ftCreationTime, data.ftLastWriteTime, data.nFileSizeHigh,
              data.nFileSizeLow};
    return true;
}

std::uint64_t Steps(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Whether the file was last written long enough ago that a change would show in its stamp: a
// change made within the same tick of the file system's clock (two seconds on some) may leave
// the last-write time as it was.
bool Settled(const FileStamp& stamp) {
    constexpr std::uint64_t kRacySteps = 2 * static_cast<std::uint64_t>(kFileTimeStepsPerSecond);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return Steps(stamp.written) + kRacySteps <= Steps(now);
}

// A path and the version of the file there that was last examined.
struct KnownVersion {
    std::string path;
    FileStamp stamp;
    bool settled = false;

    bool Holds(const char* p, const FileStamp& s) const { return settled && path == p && SameStamp(stamp, s); }
};

// A file named in the system's table of profile files kept in the registry instead: its reads
// are the system's own.
// Where the file name begins in path: behind its last separator, found character by character
// (the second byte of a double-byte character may be a backslash).
const char* NameIn(const char* path) {
    const char* name = path;
    for (const char* c = path; *c != '\0'; c += IsDBCSLeadByte(static_cast<BYTE>(*c)) && c[1] != '\0' ? 2 : 1) {
        if (*c == '\\' || *c == '/') name = c + 1;
    }
    return name;
}

bool MappedToRegistry(const char* path) {
    const char* name = NameIn(path);
    const std::string subKey = std::string("Software\\Microsoft\\Windows NT\\CurrentVersion\\IniFileMapping\\") + name;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// The bytes of the file on a disk at path, which must be as large as stamp says; false when it
// cannot be opened or read whole, is no file on a disk, or is larger than most bytes.
bool ReadDiskFile(const char* path, const FileStamp& stamp, std::size_t most, std::string* bytes) {
    const std::int64_t size = SizeOf(stamp);
    if (size < 0 || static_cast<std::uint64_t>(size) > most) return false;
    HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool whole = GetFileType(handle) == FILE_TYPE_DISK;
    if (whole) {
        bytes->resize(static_cast<std::size_t>(size));
        DWORD got = 0;
        whole = size == 0 || (::ReadFile(handle, bytes->data(), static_cast<DWORD>(size), &got, nullptr) &&
                              got == static_cast<DWORD>(size));
    }
    CloseHandle(handle);
    return whole;
}

// The settings file parsed once per version, and the file last found to lie on a disk, so that
// the settings of a new series cost one parse instead of a dozen reads by the system and the
// checks that a path names a regular file cost no open while its version holds. Writes go through
// the system's own function, so the file stays as its tools write it; every write drops the
// parse.
class SettingsFiles {
public:
    // Answers the read from the parse of the file's current version into *answer; false when
    // the system must answer: the file is missing or unreadable, or its text or the path is
    // beyond the rules of ProfileDocument.
    bool Read(const char* section, const char* key, const char* def, char* out, int size, const char* path,
              int* answer) {
        FileStamp stamp;
        DWORD error = 0;
        if (!StampOf(path, &stamp, &error) || (stamp.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
        Lock lock(lock_);
        try {
            if (!parsed_.Holds(path, stamp)) Parse(path, stamp);
            if (!covered_) return false;
            std::string_view value;
            const bool found = document_.Find(section, key, &value);
            *answer = PlaceProfileAnswer(found, value, def, out, size);
            return true;
        } catch (const std::bad_alloc&) {
            parsed_ = {};
            covered_ = false;
            return false;
        }
    }

    void DropParse() {
        Lock lock(lock_);
        parsed_ = {};
        covered_ = false;
        document_.Assign({});
    }

    // Whether path, of this stamp, was found to be a file on a disk.
    bool KnownDiskFile(const char* path, const FileStamp& stamp) {
        Lock lock(lock_);
        return onDisk_.Holds(path, stamp);
    }
    void NoteDiskFile(const char* path, const FileStamp& stamp) {
        Lock lock(lock_);
        try {
            onDisk_ = {path, stamp, Settled(stamp)};
        } catch (const std::bad_alloc&) {
            onDisk_ = {};
        }
    }

    void CountSystemRead() {
        Lock lock(lock_);
        ++counts_.systemReads;
    }
    windows::ProfileCounts Counts() {
        Lock lock(lock_);
        return counts_;
    }

private:
    // Larger files are left to the system: no settings file comes near.
    static constexpr std::size_t kMostParsedBytes = 4 * 1024 * 1024;

    void Parse(const char* path, const FileStamp& stamp) {
        parsed_ = {};
        covered_ = false;
        std::string bytes;
        if (!ReadDiskFile(path, stamp, kMostParsedBytes, &bytes)) return;
        ++counts_.parses;
        covered_ = !MappedToRegistry(path) && document_.Assign(std::move(bytes));
        // A version the rules do not cover is remembered too, and left to the system.
        parsed_ = {path, stamp, Settled(stamp)};
    }

    SRWLOCK lock_ = SRWLOCK_INIT;
    KnownVersion parsed_;
    bool covered_ = false;
    ProfileDocument document_;
    KnownVersion onDisk_;
    windows::ProfileCounts counts_{};
};

SettingsFiles& Settings() {
    static SettingsFiles files;
    return files;
}

// A path that the system resolves as a file does: with a folder in it (a bare name is taken
// from the system's folder).
bool HasFolder(const char* path) { return NameIn(path) != path; }

int ProfileRead(const char* section, const char* key, const char* def, char* out, int size,
                const char* path) {
    if (out == nullptr || size <= 0) return 0;
    if (path != nullptr && HasFolder(path) && CoveredRead(section, key, def, size)) {
        int answer = 0;
        if (Settings().Read(section, key, def, out, size, path, &answer)) return answer;
    }
    Settings().CountSystemRead();
    DWORD n = GetPrivateProfileStringA(section, key, def, out, static_cast<DWORD>(size), path);
    return static_cast<int>(n);
}

int ProfileWrite(const char* section, const char* key, const char* value, const char* path) {
    const bool written = WritePrivateProfileStringA(section, key, value, path) != 0;
    Settings().DropParse();
    return written ? 1 : 0;
}

HKEY AsHandle(RegKey* key) { return reinterpret_cast<HKEY>(key); }

static_assert(kRegNotFound == ERROR_FILE_NOT_FOUND && kRegAccessDenied == ERROR_ACCESS_DENIED,
              "the registry's failure codes are the system's own");

// The machine-wide store in its 32-bit view, whatever the process's own width: 64-bit and
// 32-bit hosts share one "DRIVE" value.
constexpr REGSAM kRegistryView = KEY_WOW64_32KEY;

int RegistryCreateKey(const char* subKey, const char* className, RegKey** key) {
    if (key == nullptr) return -1;
    *key = nullptr;
    HKEY handle = nullptr;
    DWORD disposition = 0;
    LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, const_cast<char*>(className),
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | kRegistryView,
                                  nullptr, &handle, &disposition);
    if (status != ERROR_SUCCESS) return static_cast<int>(status);
    *key = reinterpret_cast<RegKey*>(handle);
    return 0;
}

int RegistryOpenKeyRead(const char* subKey, RegKey** key) {
    if (key == nullptr) return -1;
    *key = nullptr;
    HKEY handle = nullptr;
    LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ | kRegistryView, &handle);
    if (status != ERROR_SUCCESS) return static_cast<int>(status);
    *key = reinterpret_cast<RegKey*>(handle);
    return 0;
}

int RegistryQueryValue(RegKey* key, const char* name, void* data, std::uint32_t* size) {
    if (size == nullptr) return -1;
    DWORD bytes = *size;
    LONG status = RegQueryValueExA(AsHandle(key), name, nullptr, nullptr, static_cast<BYTE*>(data),
                                   &bytes);
    if (status != ERROR_SUCCESS) return static_cast<int>(status);
    *size = bytes;
    return 0;
}

int RegistrySetString(RegKey* key, const char* name, const char* data, std::uint32_t size) {
    LONG status = RegSetValueExA(AsHandle(key), name, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(data), size);
    return status == ERROR_SUCCESS ? 0 : static_cast<int>(status);
}

void RegistryCloseKey(RegKey* key) {
    if (key != nullptr) RegCloseKey(AsHandle(key));
}

void LocalClock(LocalTime* out) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    out->year = now.wYear;
    out->month = now.wMonth;
    out->day = now.wDay;
    out->hour = now.wHour;
    out->minute = now.wMinute;
    out->second = now.wSecond;
    out->millisecond = now.wMilliseconds;
}

std::int64_t SecondsSince1970() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER steps{};
    steps.LowPart = now.dwLowDateTime;
    steps.HighPart = now.dwHighDateTime;
    return static_cast<std::int64_t>(steps.QuadPart / kFileTimeStepsPerSecond) - kEpochOffsetSeconds;
}

int MakeFolder(const char* path) {
    if (CreateDirectoryA(path, nullptr)) return 0;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        DWORD attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    }
    return -1;
}

std::int64_t FileSize(const char* path) {
    FileStamp stamp;
    DWORD error = 0;
    if (!StampOf(path, &stamp, &error)) {
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? -1 : -2;
    }
    if (stamp.attributes & FILE_ATTRIBUTE_DIRECTORY) return -2;
    if (Settings().KnownDiskFile(path, stamp)) return SizeOf(stamp);
    // Only a handle tells a file on a disk from a device or a pipe.
    HANDLE handle = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return -2;
    LARGE_INTEGER size{};
    const bool onDisk = GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size);
    CloseHandle(handle);
    if (!onDisk) return -2;
    if (size.QuadPart == SizeOf(stamp)) Settings().NoteDiskFile(path, stamp);
    return static_cast<std::int64_t>(size.QuadPart);
}

// An open log file: the system's handle, opened for appending only, and its path, through
// which the file is cut back (a handle that appends cannot move the end of the file).
struct LogFile {
    HANDLE handle;
    // A line that could be neither written whole nor taken back was left cut: the next line
    // starts with a line end of its own, so that it is not joined to the cut one.
    bool cutLineLeft;
    char path[1024];
};

LogFile* AsLogFile(File* file) { return reinterpret_cast<LogFile*>(file); }

// Writers of one file in several processes take turns, each holding an exclusive lock on one
// byte far past any data while it changes the file. The system appends a write whole by itself,
// but some implementations of its interface (Wine's among them) find the end of the file and
// then write, in two steps, so that two processes could write over each other's lines; and a
// line that did not fit must be taken back before another writer adds to the file.
// The lock is only ever held for one write, so waiting for it is short; a lock that cannot be
// had within a second (a process that keeps it, or hangs while holding it) leaves the write as
// it would be without the lock, so that the host's call never hangs on another process.
class WriteTurn {
public:
    explicit WriteTurn(HANDLE handle) : handle_(handle) {
        const ULONGLONG deadline = GetTickCount64() + kPatienceMilliseconds;
        for (int attempt = 0;; ++attempt) {
            OVERLAPPED at = LockPosition();
            held_ = LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
            if (held_ || GetLastError() != ERROR_LOCK_VIOLATION || GetTickCount64() >= deadline) return;
            // First ask again at once, then once a millisecond (or at the system's timer tick).
            if (attempt < kQuickAttempts) {
                SwitchToThread();
            } else {
                Sleep(1);
            }
        }
    }
    ~WriteTurn() {
        if (!held_) return;
        OVERLAPPED at = LockPosition();
        UnlockFileEx(handle_, 0, 1, 0, &at);
    }
    WriteTurn(const WriteTurn&) = delete;
    WriteTurn& operator=(const WriteTurn&) = delete;

private:
    static constexpr ULONGLONG kPatienceMilliseconds = 1000;
    static constexpr int kQuickAttempts = 1000;
    // Byte 2^63 - 2: no log file reaches it, so the lock never stands in a reader's way.
    static OVERLAPPED LockPosition() {
        OVERLAPPED at{};
        at.Offset = 0xFFFFFFFEu;
        at.OffsetHigh = 0x7FFFFFFFu;
        return at;
    }

    HANDLE handle_;
    bool held_ = false;
};

// Cuts the file back to size bytes through a handle of its own; false when that fails.
bool CutFileTo(const LogFile& file, LONGLONG size) {
    HANDLE cutter = CreateFileA(file.path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (cutter == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER at{};
    at.QuadPart = size;
    const bool cut = SetFilePointerEx(cutter, at, nullptr, FILE_BEGIN) && SetEndOfFile(cutter);
    CloseHandle(cutter);
    return cut;
}

File* OpenLogFile(const char* path, bool append) {
    const std::size_t length = std::strlen(path);
    if (length >= sizeof LogFile::path) return nullptr;
    // Append access (with read access, which the write lock needs, and the size query) and no
    // write access: the system then puts every write at the end of the file as it is at that
    // moment, so several processes can add lines to one file, also one that another of them
    // empties. Other readers and writers are never excluded. Writes are not buffered in the
    // process. Anything but a file on a disk (a device, a pipe) is refused.
    const DWORD access = FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES;
    HANDLE handle = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    auto* file = static_cast<LogFile*>(std::malloc(sizeof(LogFile)));
    if (file == nullptr || GetFileType(handle) != FILE_TYPE_DISK) {
        std::free(file);
        CloseHandle(handle);
        return nullptr;
    }
    file->handle = handle;
    file->cutLineLeft = false;
    std::memcpy(file->path, path, length + 1);
    if (!append) {
        // Emptied under the writers' lock: no other writer is in the middle of a line.
        WriteTurn turn(handle);
        CutFileTo(*file, 0);
    }
    return reinterpret_cast<File*>(file);
}

// Writes data at the end of the file whole, or cuts the file back to where it began; when
// even the cut fails, marks the line left cut.
bool WriteWholeOrNothing(LogFile& file, const void* data, std::size_t n) {
    LARGE_INTEGER start{};
    const bool measured = GetFileSizeEx(file.handle, &start) != 0;
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < n) {
        DWORD chunk = n - done > MAXDWORD ? MAXDWORD : static_cast<DWORD>(n - done);
        DWORD written = 0;
        if (!::WriteFile(file.handle, bytes + done, chunk, &written, nullptr) || written == 0) {
            if (!measured || !CutFileTo(file, start.QuadPart)) file.cutLineLeft = true;
            return false;
        }
        done += written;
    }
    return true;
}

// One line, whole or not at all: a write that stops short (a full disk) is taken back, and a
// line left cut is ended before the next one.
long WriteLogFile(File* file, const void* data, std::size_t n) {
    LogFile& f = *AsLogFile(file);
    WriteTurn turn(f.handle);
    if (f.cutLineLeft) {
        f.cutLineLeft = false;
        if (!WriteWholeOrNothing(f, "\r\n", 2)) return -1;
    }
    if (!WriteWholeOrNothing(f, data, n)) return -1;
    return n > static_cast<std::size_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(n);
}

int CommitLogFile(File* file) { return FlushFileBuffers(AsLogFile(file)->handle) ? 0 : -1; }

void CloseLogFile(File* file) {
    CloseHandle(AsLogFile(file)->handle);
    std::free(file);
}

void ShowMessageBox(const char* text, const char* caption) {
    MessageBoxA(nullptr, text, caption, MB_ICONERROR | MB_OK);
}

void ShowPlainMessageBox(const char* text, const char* caption) {
    MessageBoxA(nullptr, text, caption, MB_OK);
}

}  // namespace

windows::ProfileCounts windows::ProfileCountsSoFar() { return Settings().Counts(); }

Operations MakeDefaultOperations() {
    Operations ops{};
    ops.taskAlloc = TaskAlloc;
    ops.taskFree = TaskFree;
    ops.heapAlloc = HeapAllocate;
    ops.heapZeroAlloc = HeapZeroAllocate;
    ops.heapFree = HeapRelease;
    ops.reserveBlock = ReserveBlock;
    ops.commitBlock = CommitBlock;
    ops.releaseBlock = ReleaseBlock;
    ops.executablePath = ExecutablePath;
    ops.localAppDataFolder = LocalAppDataFolder;
    ops.folderWritable = FolderWritable;
    ops.isLeadByte = LeadByte;
    ops.profileRead = ProfileRead;
    ops.profileWrite = ProfileWrite;
    ops.regCreateKey = RegistryCreateKey;
    ops.regOpenKeyRead = RegistryOpenKeyRead;
    ops.regQueryValue = RegistryQueryValue;
    ops.regSetString = RegistrySetString;
    ops.regCloseKey = RegistryCloseKey;
    ops.localTime = LocalClock;
    ops.secondsSince1970 = SecondsSince1970;
    ops.makeFolder = MakeFolder;
    ops.fileSize = FileSize;
    ops.openFile = OpenLogFile;
    ops.writeFile = WriteLogFile;
    ops.commitFile = CommitLogFile;
    ops.closeFile = CloseLogFile;
    ops.messageBox = ShowMessageBox;
    ops.plainMessageBox = ShowPlainMessageBox;
    ops.environmentVariable = EnvironmentVariable;
    // The platform keeps its scripts' settings and logs beside its own executable.
    ops.settingsBesideExecutable = true;
    ops.caseBlindFileNames = true;
    ops.driveLetters = true;
    return ops;
}

}  // namespace platform
