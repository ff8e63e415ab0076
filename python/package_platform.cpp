#include "package_platform.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "entry/embedding.h"
#include "platform/platform.h"

namespace {

std::atomic<long> gLiveBlocks{0};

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

// The lock over the settings caches, the log writer and the file operations, and the home
// folder in force.
std::shared_mutex gCoreState;
// Taken on the way to gCoreState in either mode, so that a call waiting to hold it alone is
// not passed by ever new sharers.
std::mutex gCoreStateGate;

}  // namespace

void InstallPackagePlatform() {
    platform::Operations& ops = platform::Ops();
    ops.heapAlloc = CountedHeapAlloc;
    ops.heapZeroAlloc = CountedHeapZeroAlloc;
    ops.heapFree = CountedHeapFree;
    ops.taskAlloc = CountedTaskAlloc;
    ops.taskFree = CountedTaskFree;
    std::unique_lock<std::shared_mutex> alone(gCoreState);
    embedding::InstallEmbedding();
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
        if (embedding::NoFilesInForce()) return;
        shared_.unlock();
    }
    if (shared_.owns_lock()) shared_.unlock();
    {
        std::lock_guard<std::mutex> gate(gCoreStateGate);
        alone_ = std::unique_lock<std::shared_mutex>(gCoreState);
    }
    embedding::UseHomeFolder(folder_);
}

void CoreHold::Release() {
    if (alone_.owns_lock()) alone_.unlock();
    if (shared_.owns_lock()) shared_.unlock();
}
