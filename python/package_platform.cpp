#include "package_platform.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "config/settings.h"
#include "log/log.h"
#include "platform/platform.h"

namespace {

std::atomic<long> gLiveBlocks{0};
std::string gHomeFolder;  // what QEN_WYX_HOME reads as: the folder in force; empty for none

void* CountedHeapAlloc(std::size_t bytes) {
    void* block = platform::DefaultOps().heapAlloc(bytes);
    if (block != nullptr) ++gLiveBlocks;
    return block;
}
void* CountedHeapZeroAlloc(std::size_t bytes) {
    void* block = platform::DefaultOps().heapZeroAlloc(bytes);
    if (block != nullptr) ++gLiveBlocks;
    return block;
}
void CountedHeapFree(void* block) {
    if (block != nullptr) --gLiveBlocks;
    platform::DefaultOps().heapFree(block);
}
void* CountedTaskAlloc(std::size_t bytes) {
    void* block = platform::DefaultOps().taskAlloc(bytes);
    if (block != nullptr) ++gLiveBlocks;
    return block;
}
void CountedTaskFree(void* block) {
    if (block != nullptr) --gLiveBlocks;
    platform::DefaultOps().taskFree(block);
}

// Without a home folder: every setting reads as its default, nothing is written or created.
int NoProfileRead(const char*, const char*, const char* def, char* out, int size, const char*) {
    if (out == nullptr || size <= 0) return 0;
    const char* text = def != nullptr ? def : "";
    int n = static_cast<int>(std::strlen(text));
    if (n > size - 1) n = size - 1;
    std::memcpy(out, text, static_cast<std::size_t>(n));
    out[n] = '\0';
    return n;
}
int NoProfileWrite(const char*, const char*, const char*, const char*) { return 1; }
platform::File* NoFile(const char*, bool) { return nullptr; }
int NoFolder(const char*) { return 0; }
int NoRegistryKey(const char*, const char*, platform::RegKey**) { return 1; }

// QEN_WYX_HOME names the chosen home folder; other variables as the process has them.
int FolderVariable(const char* name, char* out, int size) {
    if (std::strcmp(name, "QEN_WYX_HOME") != 0) {
        return platform::DefaultOps().environmentVariable(name, out, size);
    }
    if (out == nullptr || size <= 0 || static_cast<int>(gHomeFolder.size()) >= size) return 0;
    std::memcpy(out, gHomeFolder.c_str(), gHomeFolder.size() + 1);
    return static_cast<int>(gHomeFolder.size());
}

void SetFileOperations(bool withFiles) {
    platform::Operations& ops = platform::Ops();
    const platform::Operations& defaults = platform::DefaultOps();
    ops.profileRead = withFiles ? defaults.profileRead : NoProfileRead;
    ops.profileWrite = withFiles ? defaults.profileWrite : NoProfileWrite;
    ops.openFile = withFiles ? defaults.openFile : NoFile;
    ops.makeFolder = withFiles ? defaults.makeFolder : NoFolder;
    ops.regCreateKey = withFiles ? defaults.regCreateKey : NoRegistryKey;
    ops.environmentVariable = FolderVariable;
}

// The lock over the settings caches, the log writer and the file operations, and the folder
// they are set up for.
std::shared_mutex gCoreState;
// Taken on the way to gCoreState in either mode, so that a call waiting to hold it alone is
// not passed by ever new sharers.
std::mutex gCoreStateGate;
std::string gFolderInForce;
bool gFolderChosen = false;

// With the lock held alone: folder's files in force. Without files, the log writer is started
// at once (it finds no file to open), so that a failure logged by a call that shares the lock
// only reads the writer's state.
void PutInForce(const std::string& folder) {
    if (gFolderChosen && folder == gFolderInForce) return;
    // The settings path and the day's log file belong to the home folder they were found in.
    ResetLogWriter();
    ResetSettingsCaches();
    gHomeFolder = folder;
    gFolderInForce = folder;
    gFolderChosen = true;
    SetFileOperations(!folder.empty());
    if (folder.empty()) LogWrite("*FLUSH", "", 0);
}

}  // namespace

void InstallPackagePlatform() {
    platform::Operations& ops = platform::Ops();
    ops.heapAlloc = CountedHeapAlloc;
    ops.heapZeroAlloc = CountedHeapZeroAlloc;
    ops.heapFree = CountedHeapFree;
    ops.taskAlloc = CountedTaskAlloc;
    ops.taskFree = CountedTaskFree;
    std::unique_lock<std::shared_mutex> alone(gCoreState);
    SetFileOperations(false);
    PutInForce("");
}

long LiveBlocks() { return gLiveBlocks.load(); }

void CoreHold::Before(bool quiet) {
    if (alone_.owns_lock()) {
        if (!quiet || !folder_.empty()) return;  // covers every call
        // The series' first call is done: let the others in again.
        alone_.unlock();
    }
    if (quiet && shared_.owns_lock()) return;
    if (quiet && folder_.empty()) {
        {
            std::lock_guard<std::mutex> gate(gCoreStateGate);
            shared_ = std::shared_lock<std::shared_mutex>(gCoreState);
        }
        if (gFolderChosen && gFolderInForce.empty()) return;
        shared_.unlock();
    }
    if (shared_.owns_lock()) shared_.unlock();
    {
        std::lock_guard<std::mutex> gate(gCoreStateGate);
        alone_ = std::unique_lock<std::shared_mutex>(gCoreState);
    }
    PutInForce(folder_);
}

void CoreHold::Release() {
    if (alone_.owns_lock()) alone_.unlock();
    if (shared_.owns_lock()) shared_.unlock();
}
