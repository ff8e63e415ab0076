// The one seam between the library and the machine it runs on.
//
// Everything the operating system supplies (memory, the executable's path, the profile
// functions, the machine-wide registry, the clock, folders, files and the message box) is
// reached through the table of operations below. Each platform fills the table with its
// defaults; a test replaces single entries to fake a clock or inject a failure, and puts the
// defaults back afterwards (see ScopedOperation in the test support).
//
// Nothing above src/platform/ includes a system header of the platform.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Local date and time of day, with milliseconds.
struct LocalTime {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
    int millisecond;
};

struct File;    // an open log file
struct RegKey;  // an open key of the machine-wide registry

// Longest executable path the library accepts, terminating zero included.
constexpr int kMaxPath = 260;

// Why a path could not be given (results below 0 of the path operations).
enum PathFailure : int {
    kPathTooLong = -1,        // longer than the room given
    kPathNotInCodePage = -2,  // a character that the 8-bit code page cannot hold
};

// Failures of the registry operations that callers tell apart (the system's own codes on
// Windows; every other failure is some other non-zero value).
enum RegistryFailure : int {
    kRegNotFound = 2,      // no such key or value
    kRegAccessDenied = 5,  // the access asked for is not granted
};

struct Operations {
    // Task allocator that holds text storage. Null when no storage can be had.
    void* (*taskAlloc)(std::size_t bytes);
    void (*taskFree)(void* block);

    // Heap for the library's objects and array storage. Null when no storage can be had.
    void* (*heapAlloc)(std::size_t bytes);
    // A block with every byte zero, released with heapFree like the heap's own. Storage that
    // must start cleared comes from here: the system hands out pages it has not yet touched
    // (and knows to be zero) instead of the library writing zeros over them.
    void* (*heapZeroAlloc)(std::size_t bytes);
    void (*heapFree)(void* block);

    // Blocks whose pages are backed only as they come into use: reserveBlock takes address
    // space for bytes (nothing usable yet), commitBlock makes bytes at offset usable (reading
    // zero) and answers non-zero when the system cannot back them (its commit limit reached),
    // releaseBlock gives the whole block back. Where the system backs pages only when they are
    // first written anyway, reserving takes the whole block and committing has nothing to do.
    void* (*reserveBlock)(std::size_t bytes);
    int (*commitBlock)(void* block, std::size_t offset, std::size_t bytes);
    void (*releaseBlock)(void* block);

    // Full path of the process's main executable (not of this library) into out, zero-terminated,
    // in the system's 8-bit code page. Returns its length; 0 when it cannot be had, or one of
    // the PathFailure codes (out empty).
    int (*executablePath)(char* out, int size);
    // The user's local application data folder (Windows: %LOCALAPPDATA%) into out, as
    // executablePath does; 0 where the platform has none.
    int (*localAppDataFolder)(char* out, int size);
    // Whether a new file can be made in folder (tried with a file that goes again at once).
    bool (*folderWritable)(const char* folder);
    // Whether byte c begins a character of two bytes in the system's 8-bit code page; the byte
    // after it may then be anything, a backslash or a capital letter among them.
    bool (*isLeadByte)(unsigned char c);

    // Profile read: the text of key in section of the INI file at path into out (at most size - 1
    // characters, zero-terminated); def when the file, the section or the key is missing.
    // Returns the number of characters placed.
    int (*profileRead)(const char* section, const char* key, const char* def, char* out, int size,
                       const char* path);
    // Profile write: sets key in section to value, creating file, section and key as needed.
    // Returns non-zero on success.
    int (*profileWrite)(const char* section, const char* key, const char* value, const char* path);

    // Registry below the machine-wide root, in its 32-bit view. Each returns 0 on success.
    // Create-or-open subKey with the given class text, non-volatile, full access;
    // kRegAccessDenied when full access is not granted (a standard user's process below the
    // machine-wide root).
    int (*regCreateKey)(const char* subKey, const char* className, RegKey** key);
    // Opens an existing subKey for reading only: kRegNotFound when it is missing. Values can be
    // queried through the key, not set.
    int (*regOpenKeyRead)(const char* subKey, RegKey** key);
    // Query value name into data; size holds the room on entry and the bytes stored on success.
    // Fails (non-zero) when the value is missing or does not fit.
    int (*regQueryValue)(RegKey* key, const char* name, void* data, std::uint32_t* size);
    // Set value name to a string of size bytes (terminating zero included).
    int (*regSetString)(RegKey* key, const char* name, const char* data, std::uint32_t size);
    void (*regCloseKey)(RegKey* key);

    // Clock.
    void (*localTime)(LocalTime* out);
    std::int64_t (*secondsSince1970)();

    // Creates one folder. 0 when created or already there, -1 otherwise.
    int (*makeFolder)(const char* path);

    // Size in bytes of the regular file at path, found without opening it to read and without
    // waiting: -1 when there is no such file, -2 when path names anything else (a folder, a
    // pipe, a device) or cannot be examined.
    std::int64_t (*fileSize)(const char* path);

    // Opens a file without newline translation and without excluding other readers or writers,
    // never waiting: for appending when append is true, emptied otherwise (under the writers'
    // lock, and still written at its end, so that no other writer's line is written over).
    // Null when the open fails or path names no regular file (a pipe, a device).
    File* (*openFile)(const char* path, bool append);
    // One unbuffered write of n bytes at the end of the file, whole or not at all: a write that
    // stops short is taken back. Returns the bytes written, or -1.
    long (*writeFile)(File* file, const void* data, std::size_t n);
    // Commits the file's data to stable storage. 0 on success.
    int (*commitFile)(File* file);
    void (*closeFile)(File* file);

    // Modal message box with an error icon, no owner and one OK button; returns when closed.
    void (*messageBox)(const char* text, const char* caption);
    // The same box without an icon.
    void (*plainMessageBox)(const char* text, const char* caption);

    // The value of the process's environment variable name into out, zero-terminated, in the
    // 8-bit code page. Returns its length, or -1 when the variable is not set or its value does
    // not fit into size bytes, or kPathNotInCodePage when the code page cannot hold the value.
    int (*environmentVariable)(const char* name, char* out, int size);

    // True where the settings file and the logs belong beside the host program's executable
    // (Windows, where the platform keeps them there); false where a program's folder is no place
    // for them and they go to the user's state folder (Linux). QEN_WYX_HOME overrides both.
    bool settingsBesideExecutable;

    // True where file names ignore letter case, so that the program's folder may be lowered
    // without naming another folder; false where case tells files apart.
    bool caseBlindFileNames;
    // True where absolute paths begin with a drive letter, so that the machine-wide "DRIVE"
    // value names a drive; false where it names a folder (a path from the root).
    bool driveLetters;
};

// A profile read that finds no file: def (empty when null) into out, as profileRead answers for
// a missing file. The read of a platform or an embedding that keeps no settings file.
int ProfileReadDefault(const char* section, const char* key, const char* def, char* out, int size,
                       const char* path);

// The table in force. Tests may change single entries; RestoreDefaults puts them all back.
Operations& Ops();
// The platform's own operations.
const Operations& DefaultOps();
void RestoreDefaults();

}  // namespace platform
