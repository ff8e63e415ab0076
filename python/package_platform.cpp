#include "package_platform.h"

#include <atomic>
#include <cstring>

#include "config/settings.h"
#include "log/log.h"
#include "platform/platform.h"

namespace {

std::atomic<long> gLiveBlocks{0};
std::string gHomeFolder;  // the home folder in force; empty for none
bool gHomeFolderChosen = false;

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

}  // namespace

void InstallPackagePlatform() {
    platform::Operations& ops = platform::Ops();
    ops.heapAlloc = CountedHeapAlloc;
    ops.heapZeroAlloc = CountedHeapZeroAlloc;
    ops.heapFree = CountedHeapFree;
    ops.taskAlloc = CountedTaskAlloc;
    ops.taskFree = CountedTaskFree;
    SetFileOperations(false);
}

void UseFilesOf(const std::string& folder) {
    if (gHomeFolderChosen && folder == gHomeFolder) return;
    // The settings path and the day's log file belong to the home folder they were found in.
    ResetLogWriter();
    ResetSettingsCaches();
    gHomeFolder = folder;
    gHomeFolderChosen = true;
    SetFileOperations(!folder.empty());
}

long LiveBlocks() { return gLiveBlocks.load(); }
