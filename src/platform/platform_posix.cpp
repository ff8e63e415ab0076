// POSIX side of the seam: the operations of a Linux build.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/platform.h"
#include "platform/c_library_clock.h"
#include "platform/defaults.h"
#include "platform/posix_internal.h"

namespace platform {
namespace {

void* HeapAlloc(std::size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
// Fresh pages of a large block come from the kernel, which maps them only when first touched.
void* HeapZeroAlloc(std::size_t bytes) { return std::calloc(bytes == 0 ? 1 : bytes, 1); }
void HeapFree(void* block) { std::free(block); }

// The kernel maps a large zeroed block's pages only when they are first touched: the block is
// committed as it is used without being asked.
void* ReserveBlock(std::size_t bytes) { return std::calloc(bytes == 0 ? 1 : bytes, 1); }
int CommitBlock(void*, std::size_t, std::size_t) { return 0; }
void ReleaseBlock(void* block) { std::free(block); }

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

// Linux has no folder of that kind: the user's state folder takes the settings and logs.
int NoLocalAppDataFolder(char* out, int size) {
    if (out != nullptr && size > 0) out[0] = '\0';
    return 0;
}

bool FolderWritable(const char* folder) { return access(folder, W_OK) == 0; }

// File names are bytes, read as UTF-8: no byte of a character of several is an ASCII one.
bool NoLeadBytes(unsigned char) { return false; }

int MakeFolder(const char* path) {
    if (mkdir(path, 0777) == 0) return 0;
    if (errno == EEXIST) {
        struct stat info {};
        if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) return 0;
    }
    return -1;
}

std::int64_t FileSize(const char* path) {
    struct stat info {};
    if (stat(path, &info) != 0) return errno == ENOENT || errno == ENOTDIR ? -1 : -2;
    return S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : -2;
}

// A log file: a plain descriptor, so that every write goes to the kernel at once.
struct PosixFile {
    int fd;
    // A line that could be neither written whole nor taken back was left cut: the next line
    // starts with a line end of its own, so that it is not joined to the cut one.
    bool cutLineLeft;
};

// Writers of one log file in several processes take turns: each holds an exclusive lock on
// one byte far past any data while it changes the file, so that a line can be measured,
// written and, when it did not fit, taken back before another writer adds to the file.
// The lock is only ever held for one write, so waiting for it is short; a lock that cannot
// be had within a second (a process that keeps it) leaves the write as without the lock.
class WriteTurn {
public:
    explicit WriteTurn(int fd) : fd_(fd) {
        for (int attempt = 0; attempt < kQuickAttempts + kPausedAttempts; ++attempt) {
            struct flock lock = Range(F_WRLCK);
            held_ = fcntl(fd_, F_SETLK, &lock) == 0;
            if (held_ || (errno != EACCES && errno != EAGAIN && errno != EINTR)) return;
            if (attempt < kQuickAttempts) {
                sched_yield();
            } else {
                const timespec pause{0, 1000000};  // 1 ms
                nanosleep(&pause, nullptr);
            }
        }
    }
    ~WriteTurn() {
        if (!held_) return;
        struct flock lock = Range(F_UNLCK);
        fcntl(fd_, F_SETLK, &lock);
    }
    WriteTurn(const WriteTurn&) = delete;
    WriteTurn& operator=(const WriteTurn&) = delete;

private:
    // Another writer holds the lock for one write: first ask again at once, then once a
    // millisecond, a second in all.
    static constexpr int kQuickAttempts = 1000;
    static constexpr int kPausedAttempts = 1000;
    // Byte 2^63 - 2: no log file reaches it, so the lock never stands in a reader's way.
    static struct flock Range(short type) {
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = static_cast<off_t>(INT64_MAX - 1);
        lock.l_len = 1;
        return lock;
    }

    int fd_;
    bool held_ = false;
};

// The log file is always opened for appending, so that no writer ever writes over another's
// lines; "emptied" means cut to nothing under the writers' lock right after the open. The open
// never waits (a named pipe without a reader fails at once) and anything but a regular file
// is refused, as a file that cannot be opened is.
File* OpenFile(const char* path, bool append) {
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = open(path, flags, 0666);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    auto* file = static_cast<PosixFile*>(std::malloc(sizeof(PosixFile)));
    if (file == nullptr) {
        close(fd);
        return nullptr;
    }
    *file = PosixFile{fd, false};
    if (!append) {
        WriteTurn turn(fd);
        if (ftruncate(fd, 0) != 0) {
            // The old lines stay; the new ones follow them.
        }
    }
    return reinterpret_cast<File*>(file);
}

// Writes data at the end of the file whole, or cuts the file back to where it began; when
// even the cut fails, marks the line left cut.
bool WriteWholeOrNothing(PosixFile* f, const void* data, std::size_t n) {
    const off_t start = lseek(f->fd, 0, SEEK_END);
    if (posix::WriteAll(f->fd, data, n)) return true;
    if (start < 0 || ftruncate(f->fd, start) != 0) f->cutLineLeft = true;
    return false;
}

// One line, whole or not at all: a write that stops short (a full disk) is taken back, and a
// line left cut is ended before the next one.
long WriteFile(File* file, const void* data, std::size_t n) {
    auto* f = reinterpret_cast<PosixFile*>(file);
    WriteTurn turn(f->fd);
    if (f->cutLineLeft) {
        f->cutLineLeft = false;
        if (!WriteWholeOrNothing(f, "\r\n", 2)) return -1;
    }
    return WriteWholeOrNothing(f, data, n) ? static_cast<long>(n) : -1;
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
    ops.reserveBlock = ReserveBlock;
    ops.commitBlock = CommitBlock;
    ops.releaseBlock = ReleaseBlock;
    ops.executablePath = ExecutablePath;
    ops.localAppDataFolder = NoLocalAppDataFolder;
    ops.folderWritable = FolderWritable;
    ops.isLeadByte = NoLeadBytes;
    ops.profileRead = posix::ProfileRead;
    ops.profileWrite = posix::ProfileWrite;
    ops.regCreateKey = posix::RegCreateKey;
    ops.regOpenKeyRead = posix::RegOpenKeyRead;
    ops.regQueryValue = posix::RegQueryValue;
    ops.regSetString = posix::RegSetString;
    ops.regCloseKey = posix::RegCloseKey;
    ops.localTime = c_library::LocalClock;
    ops.secondsSince1970 = c_library::SecondsSince1970;
    ops.makeFolder = MakeFolder;
    ops.fileSize = FileSize;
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
    // Paths start at the root, not at a drive: "DRIVE" names a folder.
    ops.driveLetters = false;
    return ops;
}

}  // namespace platform
