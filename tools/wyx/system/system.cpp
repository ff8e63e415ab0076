#include "system/system.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <filesystem>
#include <vector>

namespace wyx {
namespace {

std::filesystem::path AbsolutePath(const std::string& path) {
    std::error_code ignored;
    std::filesystem::path full = std::filesystem::absolute(PathOf(path), ignored);
    return full.empty() ? PathOf(path) : full;
}

// Random characters for names nobody can guess.
std::string RandomSuffix() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string suffix;
    for (int i = 0; i < 12; ++i) suffix += kLetters[device() % (sizeof kLetters - 1)];
    return suffix;
}

// Polls of a lock another process holds, this far apart.
constexpr auto kLockPoll = std::chrono::milliseconds(20);

#ifndef _WIN32
// The process id a text begins with (at most 9 digits), or 0.
long LeadingNumber(const char* text, std::size_t size) {
    long value = 0;
    for (std::size_t i = 0; i < size && i < 9 && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}
#endif

}  // namespace

std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string TextOf(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::FILE* OpenFile(const std::string& utf8, const char* mode) {
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(PathOf(utf8).c_str(), wideMode.c_str());
#else
    return std::fopen(utf8.c_str(), mode);
#endif
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        std::vector<std::string> arguments;
        for (int i = 0; i < count; ++i) arguments.push_back(TextOf(std::filesystem::path(wide[i])));
        LocalFree(wide);
        return arguments;
    }
#endif
    return std::vector<std::string>(argv, argv + argc);
}

bool ProcessLock::Acquire(const std::string& path, int waitMilliseconds, long& holder,
                          std::string& error) {
    Release();
    path_ = path;
    busy_ = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    for (;;) {
        bool busy = false;
        holder = 0;
        if (TryOnce(holder, error, busy)) return true;
        if (!busy) return false;
        // A holder of -1 is a lock file removed while it was being taken: try again at once.
        if (holder == -1) continue;
        if (std::chrono::steady_clock::now() >= deadline) {
            busy_ = true;
            error = holder > 0 ? "another run (process " + std::to_string(holder) + ") holds " + path
                               : "another run holds " + path;
            return false;
        }
        std::this_thread::sleep_for(kLockPoll);
    }
}

ProcessLock::~ProcessLock() { Release(); }

std::string ErrorText(int error) { return std::strerror(error); }

unsigned ProcessorCount() {
    unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}

std::string MakePrivateFolder(const std::string& prefix, std::string& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = prefix + RandomSuffix();
#ifdef _WIN32
        if (CreateDirectoryW(PathOf(path).c_str(), nullptr)) return path;
        if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
        error = "cannot make " + path + " (Windows error " + std::to_string(GetLastError()) + ")";
        return {};
#else
        if (mkdir(path.c_str(), 0700) == 0) return path;
        if (errno == EEXIST) continue;
        error = "cannot make a folder in " + TextOf(PathOf(prefix).parent_path()) +
                ": " + ErrorText(errno);
        return {};
#endif
    }
    error = "cannot make a folder of a new name beside " + prefix;
    return {};
}

#ifdef _WIN32

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

std::string ExecutablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return TextOf(std::filesystem::path(std::wstring(buffer.data(), n)));
        if (buffer.size() > 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

LoadedLibrary::~LoadedLibrary() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

bool LoadedLibrary::Open(const std::string& path, std::string& error) {
    // A full path is loaded from exactly there, never searched for; its own dependencies are
    // looked for beside it first.
    std::filesystem::path exact = AbsolutePath(path);
    HMODULE module = LoadLibraryExW(exact.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        error = "cannot load " + path + " (Windows error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    handle_ = module;
    return true;
}

void* LoadedLibrary::Symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}


long ProcessId() { return static_cast<long>(GetCurrentProcessId()); }

bool ProcessIsGone(long pid) {
    if (pid <= 0) return false;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
    bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

bool CheckRegularFile(const std::string& path, std::string& error) {
    std::error_code failure;
    std::filesystem::file_status status = std::filesystem::status(PathOf(path), failure);
    if (failure) {
        error = failure.message();
        return false;
    }
    if (std::filesystem::is_regular_file(status)) return true;
    error = std::filesystem::is_directory(status) ? "not a regular file (a folder)"
                                                  : "not a regular file";
    return false;
}

// No handler: the console's control handler runs on a thread of its own while the files are
// still open, and Windows removes no open file. The next run removes the folder instead.
void RemoveOnInterrupt(const std::string&, const std::vector<std::string>&) {}
void StopRemovingOnInterrupt() {}

DeferredInterrupts::DeferredInterrupts() = default;
DeferredInterrupts::~DeferredInterrupts() = default;

bool ProcessLock::TryOnce(long& holder, std::string& error, bool& busy) {
    // Opened to nobody else and removed when closed: the open file itself is the lock, and a
    // process that ends closes it.
    HANDLE file = CreateFileW(PathOf(path_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD reason = GetLastError();
        // A file about to be removed by its holder refuses access until it is gone.
        if (reason == ERROR_SHARING_VIOLATION || reason == ERROR_ACCESS_DENIED) {
            busy = true;
            holder = 0;
            return false;
        }
        error = "cannot make " + path_ + " (Windows error " + std::to_string(reason) + ")";
        return false;
    }
    handle_ = file;
    return true;
}

void ProcessLock::Release() {
    if (handle_ == nullptr) return;
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

#else

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

LoadedLibrary::~LoadedLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

bool LoadedLibrary::Open(const std::string& path, std::string& error) {
    // dlopen searches the library path for a bare name; a full path keeps it to the named file.
    std::string exact = AbsolutePath(path).string();
    // RTLD_LOCAL keeps its symbols to itself, so the copy linked into this tool stays separate.
    void* handle = dlopen(exact.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "cannot load " + path;
        return false;
    }
    handle_ = handle;
    return true;
}

void* LoadedLibrary::Symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return dlsym(handle_, name);
}


long ProcessId() { return static_cast<long>(getpid()); }

bool ProcessIsGone(long pid) {
    if (pid <= 0 || static_cast<long>(static_cast<pid_t>(pid)) != pid) return false;
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool CheckRegularFile(const std::string& path, std::string& error) {
    // O_NONBLOCK opens a FIFO at once, writer or none; O_NOCTTY keeps a terminal from becoming
    // this process's.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = ErrorText(errno);
        return false;
    }
    struct stat info {};
    int statError = fstat(fd, &info) == 0 ? 0 : errno;
    close(fd);
    if (statError != 0) {
        error = ErrorText(statError);
        return false;
    }
    if (S_ISREG(info.st_mode)) return true;
    const char* kind = S_ISFIFO(info.st_mode)  ? "a FIFO"
                       : S_ISDIR(info.st_mode) ? "a folder"
                       : S_ISCHR(info.st_mode) ? "a character device"
                       : S_ISBLK(info.st_mode) ? "a block device"
                       : S_ISSOCK(info.st_mode) ? "a socket"
                                                : "of an unknown kind";
    error = std::string("not a regular file (") + kind + ")";
    return false;
}

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM};

// What the handler removes; written only while no handler is installed.
std::string gInterruptFolder;
std::vector<std::string> gInterruptFiles;
volatile sig_atomic_t gInterruptArmed = 0;
struct sigaction gPreviousActions[2];
bool gInstalled[2] = {false, false};

// Only calls that are safe in a signal handler: unlink, rmdir, raise.
extern "C" void RemoveAndEnd(int signal) {
    if (gInterruptArmed) {
        for (const std::string& file : gInterruptFiles) unlink(file.c_str());
        rmdir(gInterruptFolder.c_str());
    }
    // SA_RESETHAND has put back the default action; the signal ends the process on return.
    raise(signal);
}

}  // namespace

void RemoveOnInterrupt(const std::string& folder, const std::vector<std::string>& files) {
    StopRemovingOnInterrupt();
    gInterruptFolder = folder;
    gInterruptFiles.clear();
    for (const std::string& name : files) gInterruptFiles.push_back(folder + "/" + name);
    gInterruptArmed = 1;
    for (int i = 0; i < 2; ++i) {
        struct sigaction action {};
        action.sa_handler = &RemoveAndEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        struct sigaction previous {};
        if (sigaction(kInterrupts[i], nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
        gInstalled[i] = sigaction(kInterrupts[i], &action, &gPreviousActions[i]) == 0;
    }
}

void StopRemovingOnInterrupt() {
    for (int i = 0; i < 2; ++i) {
        if (gInstalled[i]) sigaction(kInterrupts[i], &gPreviousActions[i], nullptr);
        gInstalled[i] = false;
    }
    gInterruptArmed = 0;
    gInterruptFiles.clear();
    gInterruptFolder.clear();
}

DeferredInterrupts::DeferredInterrupts() {
    sigset_t set;
    sigset_t before;
    sigemptyset(&set);
    for (int signal : kInterrupts) sigaddset(&set, signal);
    if (sigprocmask(SIG_BLOCK, &set, &before) != 0) return;
    for (int i = 0; i < 2; ++i) {
        if (sigismember(&before, kInterrupts[i]) == 0) blocked_ |= 1u << i;
    }
}

DeferredInterrupts::~DeferredInterrupts() {
    sigset_t set;
    sigemptyset(&set);
    for (int i = 0; i < 2; ++i) {
        if ((blocked_ & (1u << i)) != 0) sigaddset(&set, kInterrupts[i]);
    }
    if (blocked_ != 0) sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool ProcessLock::TryOnce(long& holder, std::string& error, bool& busy) {
    int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot make " + path_ + ": " + ErrorText(errno);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int reason = errno;
        char text[32] = {};
        ssize_t n = pread(fd, text, sizeof text - 1, 0);
        close(fd);
        if (reason != EWOULDBLOCK) {
            error = "cannot lock " + path_ + ": " + ErrorText(reason);
            return false;
        }
        busy = true;
        holder = n > 0 ? LeadingNumber(text, static_cast<std::size_t>(n)) : 0;
        return false;
    }
    // The holder before may have removed the file between its open and its lock here: the lock
    // counts only on the file the path still names.
    struct stat held {};
    struct stat named {};
    if (fstat(fd, &held) != 0 || lstat(path_.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev) {
        close(fd);
        busy = true;
        holder = -1;
        return false;
    }
    // The id lets a waiter name this run; without it the lock holds all the same.
    std::string pid = std::to_string(ProcessId()) + "\n";
    bool recorded = ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) >= 0;
    (void)recorded;
    fd_ = fd;
    return true;
}

void ProcessLock::Release() {
    if (fd_ < 0) return;
    // Removed while still held, so that no other run takes a lock on a file about to go.
    unlink(path_.c_str());
    close(fd_);
    fd_ = -1;
}

#endif

}  // namespace wyx
