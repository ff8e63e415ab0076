// POSIX side of the seam: the operations of a Linux build.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/platform.h"
#include "platform/defaults.h"
#include "platform/posix_internal.h"

namespace platform {
namespace {

void* HeapAlloc(std::size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
// Fresh pages of a large block come from the kernel, which maps them only when first touched.
void* HeapZeroAlloc(std::size_t bytes) { return std::calloc(bytes == 0 ? 1 : bytes, 1); }
void HeapFree(void* block) { std::free(block); }

int ExecutablePath(char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    ssize_t n = readlink("/proc/self/exe", out, static_cast<std::size_t>(size));
    if (n <= 0 || n >= size) {
        out[0] = '\0';
        return 0;
    }
    out[n] = '\0';
    return static_cast<int>(n);
}

int EnvironmentVariable(const char* name, char* out, int size) {
    const char* value = std::getenv(name);
    if (value == nullptr || out == nullptr || size <= 0) return -1;
    const std::size_t n = std::strlen(value);
    if (n >= static_cast<std::size_t>(size)) return -1;
    std::memcpy(out, value, n + 1);
    return static_cast<int>(n);
}

void LocalClock(LocalTime* out) {
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm parts{};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &parts);
    out->year = parts.tm_year + 1900;
    out->month = parts.tm_mon + 1;
    out->day = parts.tm_mday;
    out->hour = parts.tm_hour;
    out->minute = parts.tm_min;
    out->second = parts.tm_sec;
    out->millisecond = static_cast<int>(now.tv_usec / 1000);
}

std::int64_t SecondsSince1970() { return static_cast<std::int64_t>(std::time(nullptr)); }

int MakeFolder(const char* path) {
    if (mkdir(path, 0777) == 0) return 0;
    if (errno == EEXIST) {
        struct stat info {};
        if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) return 0;
    }
    return -1;
}

// A log file: a plain descriptor, so that every write goes to the kernel at once.
struct PosixFile {
    int fd;
};

File* OpenFile(const char* path, bool append) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = open(path, flags, 0666);
    if (fd < 0) return nullptr;
    auto* file = static_cast<PosixFile*>(std::malloc(sizeof(PosixFile)));
    if (file == nullptr) {
        close(fd);
        return nullptr;
    }
    file->fd = fd;
    return reinterpret_cast<File*>(file);
}

long WriteFile(File* file, const void* data, std::size_t n) {
    return posix::WriteAll(reinterpret_cast<PosixFile*>(file)->fd, data, n) ? static_cast<long>(n) : -1;
}

int CommitFile(File* file) { return fsync(reinterpret_cast<PosixFile*>(file)->fd) == 0 ? 0 : -1; }

void CloseFile(File* file) {
    auto* f = reinterpret_cast<PosixFile*>(file);
    close(f->fd);
    std::free(f);
}

void MessageBox(const char* text, const char* caption) {
    std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    if (isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "Press Enter to continue...");
        std::fflush(stderr);
        int c;
        while ((c = std::getchar()) != EOF && c != '\n') {
        }
    }
}

}  // namespace

Operations MakeDefaultOperations() {
    Operations ops{};
    ops.taskAlloc = HeapAlloc;
    ops.taskFree = HeapFree;
    ops.heapAlloc = HeapAlloc;
    ops.heapZeroAlloc = HeapZeroAlloc;
    ops.heapFree = HeapFree;
    ops.executablePath = ExecutablePath;
    ops.profileRead = posix::ProfileRead;
    ops.profileWrite = posix::ProfileWrite;
    ops.regCreateKey = posix::RegCreateKey;
    ops.regQueryValue = posix::RegQueryValue;
    ops.regSetString = posix::RegSetString;
    ops.regCloseKey = posix::RegCloseKey;
    ops.localTime = LocalClock;
    ops.secondsSince1970 = SecondsSince1970;
    ops.makeFolder = MakeFolder;
    ops.openFile = OpenFile;
    ops.writeFile = WriteFile;
    ops.commitFile = CommitFile;
    ops.closeFile = CloseFile;
    ops.messageBox = MessageBox;
    ops.plainMessageBox = MessageBox;  // a console line has no icon to leave out
    ops.environmentVariable = EnvironmentVariable;
    // Settings and logs go to the user's state folder, not beside whatever program loaded us.
    ops.settingsBesideExecutable = false;
    // Linux file names tell letter case apart: a lowered folder would name another one.
    ops.caseBlindFileNames = false;
    return ops;
}

}  // namespace platform
