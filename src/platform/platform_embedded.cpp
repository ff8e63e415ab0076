// The embedded side of the seam: the operations of a build that runs inside another program's
// runtime and keeps no files of its own (the WebAssembly module, the R package). The heap is the
// C library's, the clock the C library's; there are no files, folders, settings file, registry
// or message box: every setting reads as its default and nothing is written.
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "platform/c_library_clock.h"
#include "platform/defaults.h"
#include "platform/embedded.h"
#include "platform/platform.h"

namespace platform {
namespace {

// Allocations still granted before every one fails; negative for no limit.
long gAllocationsLeft = -1;

bool Granted() {
    if (gAllocationsLeft < 0) return true;
    if (gAllocationsLeft == 0) return false;
    --gAllocationsLeft;
    return true;
}

void* HeapAlloc(std::size_t bytes) { return Granted() ? std::malloc(bytes == 0 ? 1 : bytes) : nullptr; }
void* HeapZeroAlloc(std::size_t bytes) {
    return Granted() ? std::calloc(bytes == 0 ? 1 : bytes, 1) : nullptr;
}
void HeapFree(void* block) { std::free(block); }

// The linear memory has no pages to commit: a block is usable whole as soon as it is had.
int CommitBlock(void*, std::size_t, std::size_t) { return 0; }

int NoExecutablePath(char* out, int size) {
    if (out != nullptr && size > 0) out[0] = '\0';
    return 0;
}

int NoLocalAppDataFolder(char* out, int size) {
    if (out != nullptr && size > 0) out[0] = '\0';
    return 0;
}
bool NoFolderWritable(const char*) { return false; }
bool NoLeadBytes(unsigned char) { return false; }

int NoProfileWrite(const char*, const char*, const char*, const char*) { return 0; }

int NoRegistryKey(const char*, const char*, RegKey**) { return 1; }
int NoRegistryKeyToRead(const char*, RegKey**) { return 1; }
int NoRegistryValue(RegKey*, const char*, void*, std::uint32_t*) { return 1; }
int NoRegistryString(RegKey*, const char*, const char*, std::uint32_t) { return 1; }
void NoRegistryClose(RegKey*) {}

int NoFolder(const char*) { return -1; }
std::int64_t NoFileSize(const char*) { return -1; }
File* NoFile(const char*, bool) { return nullptr; }
long NoWrite(File*, const void*, std::size_t) { return -1; }
int NoCommit(File*) { return -1; }
void NoClose(File*) {}
void NoMessageBox(const char*, const char*) {}
int NoEnvironmentVariable(const char*, char*, int) { return -1; }

}  // namespace

void LimitAllocations(long granted) { gAllocationsLeft = granted < 0 ? -1 : granted; }

Operations MakeDefaultOperations() {
    Operations ops{};
    ops.taskAlloc = HeapAlloc;
    ops.taskFree = HeapFree;
    ops.heapAlloc = HeapAlloc;
    ops.heapZeroAlloc = HeapZeroAlloc;
    ops.heapFree = HeapFree;
    ops.reserveBlock = HeapZeroAlloc;
    ops.commitBlock = CommitBlock;
    ops.releaseBlock = HeapFree;
    ops.executablePath = NoExecutablePath;
    ops.localAppDataFolder = NoLocalAppDataFolder;
    ops.folderWritable = NoFolderWritable;
    ops.isLeadByte = NoLeadBytes;
    ops.profileRead = ProfileReadDefault;
    ops.profileWrite = NoProfileWrite;
    ops.regCreateKey = NoRegistryKey;
    ops.regOpenKeyRead = NoRegistryKeyToRead;
    ops.regQueryValue = NoRegistryValue;
    ops.regSetString = NoRegistryString;
    ops.regCloseKey = NoRegistryClose;
    ops.localTime = c_library::LocalClock;
    ops.secondsSince1970 = c_library::SecondsSince1970;
    ops.makeFolder = NoFolder;
    ops.fileSize = NoFileSize;
    ops.openFile = NoFile;
    ops.writeFile = NoWrite;
    ops.commitFile = NoCommit;
    ops.closeFile = NoClose;
    ops.messageBox = NoMessageBox;
    ops.plainMessageBox = NoMessageBox;
    ops.environmentVariable = NoEnvironmentVariable;
    ops.settingsBesideExecutable = false;
    ops.caseBlindFileNames = false;
    ops.driveLetters = false;
    return ops;
}

}  // namespace platform
