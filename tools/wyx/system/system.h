// The few operating-system services the replay tool needs beyond the standard library, kept in
// one place so that the Linux and the Windows build differ in one file only.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace wyx {

// File and folder names are UTF-8 text throughout the tool, on Windows too, where they reach the
// system as wide characters: every name a Windows user can give works, whatever the code page.
//
// The path of a UTF-8 name, and the UTF-8 name of a path.
std::filesystem::path PathOf(const std::string& utf8);
std::string TextOf(const std::filesystem::path& path);
// std::fopen of a UTF-8 name.
std::FILE* OpenFile(const std::string& utf8, const char* mode);
// The command line's arguments as UTF-8 (on Windows from the system's wide command line, so
// that no character is lost to the code page; elsewhere as given).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// True when standard error is a terminal (progress bars go only there).
bool StandardErrorIsTerminal();

// Full path of the running executable, UTF-8; empty when it cannot be had.
std::string ExecutablePath();

// The system's text for an error number (strerror).
std::string ErrorText(int error);

// Makes a new folder named prefix followed by random characters, readable and writable by this
// user alone. Returns its path, or empty with the reason in error.
std::string MakePrivateFolder(const std::string& prefix, std::string& error);

// This process's id.
long ProcessId();

// True when no process of that id runs any more. A process that runs, or one this process may
// not ask about, counts as running, so that nothing of a live run's is ever removed.
bool ProcessIsGone(long pid);

// The status of a regular file opened without waiting: a FIFO nobody writes, a device or a
// folder are refused at once instead of blocking the reader. Returns true for a regular file
// (through links); false with the reason in error ("not a regular file (a FIFO)", or the
// system's reason it cannot be opened).
bool CheckRegularFile(const std::string& path, std::string& error);

// While armed, an interrupt or termination signal that the process may catch removes the named
// files of one folder and the folder itself, then ends the process as the signal would have.
// One folder at a time; a signal the process was started ignoring stays ignored. On Windows
// nothing is armed: the next run into the folder removes what an interrupted one left.
void RemoveOnInterrupt(const std::string& folder, const std::vector<std::string>& files);
void StopRemovingOnInterrupt();

// Interrupt and termination signals wait while the object lives, so that a step of several
// renames is never cut in the middle (none on Windows).
class DeferredInterrupts {
public:
    DeferredInterrupts();
    ~DeferredInterrupts();
    DeferredInterrupts(const DeferredInterrupts&) = delete;
    DeferredInterrupts& operator=(const DeferredInterrupts&) = delete;

private:
    // The signals this object blocked, to unblock exactly those again (bit per signal).
    unsigned blocked_ = 0;
};

// An exclusive lock between processes, held on a file at a path of its own: the file is made
// when taken and removed when released, and a process that dies releases it with its
// descriptors. Acquire waits up to waitMilliseconds; when another process still holds it, it
// returns false with holder set to that process's id (0 when it cannot be told) and error to
// the reason.
class ProcessLock {
public:
    ProcessLock() = default;
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    bool Acquire(const std::string& path, int waitMilliseconds, long& holder, std::string& error);
    void Release();
    // Whether the last Acquire failed because another process held the lock to the end.
    bool WasBusy() const { return busy_; }

private:
    bool TryOnce(long& holder, std::string& error, bool& busy);

    std::string path_;
    bool busy_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// The number of processors, at least 1.
unsigned ProcessorCount();

// A shared library opened from a path, closed again when the object goes.
class LoadedLibrary {
public:
    LoadedLibrary() = default;
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // Opens the library at path. Returns false with a readable reason in error when it cannot.
    bool Open(const std::string& path, std::string& error);
    // Address of an exported symbol, or null when the library has none of that name.
    void* Symbol(const char* name) const;

private:
    void* handle_ = nullptr;
};

}  // namespace wyx
