// The test kit of the platform seam: fakes of single groups of seam operations that the unit
// tests, the fuzz targets and the benchmarks share. Each fake replaces its operations when it is
// made and puts the previous ones back when it goes; at most one of each kind lives at a time.
//
//   ScopedOperation   one entry of the seam's table, for the length of a scope
//   FaultyHeap        the heap (plain and zeroing), the blocks committed as used and the task
//                     allocator: live blocks and bytes, allocation faults ("fail after n", by
//                     size, beyond a largest block)
//   MemoryLog         the log writer's file, kept in memory, with the rules of its lines checked
//   FolderRecorder    folder creation, recorded and not done
//   FixedClock        local time and seconds since 1970, standing still
//   MemoryRegistry    the registry below the machine-wide root, kept in memory, with its
//                     refusals of a process without administrator rights
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/platform.h"

namespace seam_kit {

// Replaces one entry of the seam's table and puts the previous one back at the end of the scope:
//   ScopedOperation clock(&platform::Operations::localTime, FakeClock);
template <class Fn>
class ScopedOperation {
public:
    ScopedOperation(Fn platform::Operations::*entry, Fn replacement)
        : entry_(entry), previous_(platform::Ops().*entry) {
        platform::Ops().*entry_ = replacement;
    }
    ~ScopedOperation() { platform::Ops().*entry_ = previous_; }
    ScopedOperation(const ScopedOperation&) = delete;
    ScopedOperation& operator=(const ScopedOperation&) = delete;

private:
    Fn platform::Operations::*entry_;
    Fn previous_;
};

// The seam's heap, its zeroing allocation, its blocks committed as used and the task allocator
// in one, over the C library's heap. Knows every live block and its size, counts what it hands
// out (zeroed blocks, reserved blocks and each commit of one in the same count; a reserved block
// is live and counted at its whole size, as on a system that commits as pages are touched), and
// refuses what it is told to (a refused commit fails as at the system's commit limit):
// - FailAfter(n): the allocation after the next n ones (0: the very next), once;
// - RefuseSize(bytes): every block of exactly that size;
// - RefuseOnce(bytes, skip): the block of that size that follows skip others of it;
// - SetLargestBlock(bytes): every block larger than that, as on a machine whose memory is taken;
// - RefuseAll(): every allocation, until RefuseAll(false).
// Blocks still live when the heap goes are given back to the C library by their owners as usual.
class FaultyHeap {
public:
    // What the heap stands in for: the seam's heap and its task allocator, or the heap alone.
    enum Covers { kHeapAndTaskAllocator, kHeapOnly };

    explicit FaultyHeap(Covers covers = kHeapAndTaskAllocator);
    ~FaultyHeap();
    FaultyHeap(const FaultyHeap&) = delete;
    FaultyHeap& operator=(const FaultyHeap&) = delete;

    // Starts counting afresh (Allocations, Sizes, Refused) and refuses the allocation after the
    // next `after` ones; a negative value refuses none.
    void FailAfter(long after);
    // Keeps the size of every allocation for Sizes (off at first).
    void RecordSizes(bool on = true) { recordSizes_ = on; }
    // Refuses no further allocation by count; the counts go on.
    void StopFailing() { failAfter_ = -1; }
    void RefuseSize(std::size_t bytes);
    void RefuseOnce(std::size_t bytes, int skipFirst = 0);
    void SetLargestBlock(std::size_t bytes);  // 0: no limit
    void RefuseAll(bool on = true) { refuseAll_ = on; }

    // An injected refusal happened since FailAfter or RefuseOnce.
    bool Refused() const { return refused_; }
    // Allocations asked for since FailAfter (or since the heap was made), refused ones included.
    long Allocations() const { return allocations_; }
    // Their sizes in order, task allocations as negative sizes, while RecordSizes is on.
    const std::vector<long long>& Sizes() const { return sizes_; }

    long LiveBlocks() const { return static_cast<long>(live_.size()); }
    std::size_t LiveBytes() const { return liveBytes_; }
    // The most bytes live at once since the heap was made or ResetPeak.
    std::size_t PeakBytes() const { return peakBytes_; }
    void ResetPeak() { peakBytes_ = liveBytes_; }
    // What the C library (a 64-bit glibc) holds for the live blocks: each block with its size
    // word, rounded up to 16, at least 32 bytes.
    std::int64_t HeldBytes() const { return heldBytes_; }
    bool IsLive(const void* block) const;
    std::set<void*> LiveSet() const;
    // True when block was given back at least once (its address may have been handed out again).
    bool WasFreed(const void* block) const;
    // Releases of blocks this heap never handed out (or handed out and took back already).
    long StrayReleases() const { return strayReleases_; }

private:
    static void* HeapAlloc(std::size_t bytes);
    static void* HeapZeroAlloc(std::size_t bytes);
    static void* TaskAlloc(std::size_t bytes);
    static void* Alloc(std::size_t bytes, bool task, bool zeroed = false);
    static void Free(void* block);
    static int Commit(void* block, std::size_t offset, std::size_t bytes);
    bool RefuseThisOne(std::size_t bytes);

    static inline FaultyHeap* active_ = nullptr;
    long failAfter_ = -1;
    std::size_t refuseSize_ = 0;
    std::size_t onceSize_ = 0;
    int onceSkip_ = 0;
    std::size_t largestBlock_ = 0;
    bool refuseAll_ = false;
    bool refused_ = false;
    bool recordSizes_ = false;
    long allocations_ = 0;
    std::vector<long long> sizes_;
    std::unordered_map<void*, std::size_t> live_;
    std::unordered_set<void*> freed_;
    std::size_t liveBytes_ = 0;
    std::size_t peakBytes_ = 0;
    std::int64_t heldBytes_ = 0;
    long strayReleases_ = 0;
    ScopedOperation<void* (*)(std::size_t)> heapAlloc_;
    ScopedOperation<void* (*)(std::size_t)> heapZeroAlloc_;
    ScopedOperation<void (*)(void*)> heapFree_;
    ScopedOperation<void* (*)(std::size_t)> reserveBlock_;
    ScopedOperation<int (*)(void*, std::size_t, std::size_t)> commitBlock_;
    ScopedOperation<void (*)(void*)> releaseBlock_;
    std::optional<ScopedOperation<void* (*)(std::size_t)>> taskAlloc_;
    std::optional<ScopedOperation<void (*)(void*)>> taskFree_;
};

// The log writer's file, kept in memory: every write is appended to text, and opening, writing,
// committing and closing are recorded. The file's rules are checked as it goes: every write is
// one whole line ending in CR LF with no other line break and no zero byte, and only the open
// file is written, committed or closed; what breaks them is listed in faults.
class MemoryLog {
public:
    std::string text;
    std::vector<std::string> paths;   // the paths opened, in order
    std::vector<std::string> events;  // each write's text, and kCommit for each commit
    int commits = 0;
    long lines = 0;
    bool open = false;
    bool writesFail = false;   // writes fail as on a full disk (and are still recorded)
    bool commitsFail = false;
    std::vector<std::string> faults;

    static constexpr const char* kCommit = "<commit>";

    MemoryLog();
    ~MemoryLog();
    MemoryLog(const MemoryLog&) = delete;
    MemoryLog& operator=(const MemoryLog&) = delete;

    // The lines (without CR LF) that contain needle.
    std::vector<std::string> LinesWith(const std::string& needle) const;
    // Forgets what was written (the file stays open or closed as it is).
    void Clear();

private:
    static platform::File* Open(const char* path, bool append);
    static long Write(platform::File* file, const void* data, std::size_t n);
    static int Commit(platform::File* file);
    static void Close(platform::File* file);
    bool IsOpen(platform::File* file, const char* what);

    static inline MemoryLog* active_ = nullptr;
    ScopedOperation<platform::File* (*)(const char*, bool)> open_;
    ScopedOperation<long (*)(platform::File*, const void*, std::size_t)> write_;
    ScopedOperation<int (*)(platform::File*)> commit_;
    ScopedOperation<void (*)(platform::File*)> close_;
};

// Records every folder the library asks to create, creating none.
class FolderRecorder {
public:
    std::vector<std::string> folders;

    FolderRecorder();
    ~FolderRecorder();
    FolderRecorder(const FolderRecorder&) = delete;
    FolderRecorder& operator=(const FolderRecorder&) = delete;

private:
    static int Make(const char* path);
    static inline FolderRecorder* active_ = nullptr;
    ScopedOperation<int (*)(const char*)> make_;
};

// A clock standing at time (local) and seconds (since 1970) until they are changed.
class FixedClock {
public:
    platform::LocalTime time;
    std::int64_t seconds;

    FixedClock(const platform::LocalTime& at, std::int64_t secondsSince1970);
    ~FixedClock();
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

private:
    static void Local(platform::LocalTime* out);
    static std::int64_t Seconds();
    static inline FixedClock* active_ = nullptr;
    ScopedOperation<void (*)(platform::LocalTime*)> local_;
    ScopedOperation<std::int64_t (*)()> seconds_;
};

// The registry below the machine-wide root, kept in memory: keys by their path, values as the
// raw bytes stored. Creating a key fails while failCreate is set, and is refused as access
// denied while standardUser is set (as for a process without administrator rights, which may
// still open existing keys for reading); opening for reading fails while failOpenRead is set;
// setting a value is refused as access denied while failSet is set and through a key opened
// for reading. openKeys counts the keys opened and not yet closed.
class MemoryRegistry {
public:
    struct Key {
        std::string className;
        std::map<std::string, std::string> values;
    };

    std::map<std::string, Key> keys;
    bool failCreate = false;
    bool standardUser = false;
    bool failOpenRead = false;
    bool failSet = false;
    int openKeys = 0;

    MemoryRegistry();
    ~MemoryRegistry();
    MemoryRegistry(const MemoryRegistry&) = delete;
    MemoryRegistry& operator=(const MemoryRegistry&) = delete;

    // Stores bytes as a value of key, as another program would have.
    void Put(const std::string& key, const std::string& name, const std::string& bytes);
    // The bytes of a value; "<missing>" when there is none.
    std::string Get(const std::string& key, const std::string& name) const;

private:
    struct Handle;
    static platform::RegKey* Open(Key& key, bool readOnly);
    static int Create(const char* subKey, const char* className, platform::RegKey** key);
    static int OpenRead(const char* subKey, platform::RegKey** key);
    static int Query(platform::RegKey* key, const char* name, void* data, std::uint32_t* size);
    static int Set(platform::RegKey* key, const char* name, const char* data, std::uint32_t size);
    static void Close(platform::RegKey* key);

    static inline MemoryRegistry* active_ = nullptr;
    ScopedOperation<int (*)(const char*, const char*, platform::RegKey**)> create_;
    ScopedOperation<int (*)(const char*, platform::RegKey**)> openRead_;
    ScopedOperation<int (*)(platform::RegKey*, const char*, void*, std::uint32_t*)> query_;
    ScopedOperation<int (*)(platform::RegKey*, const char*, const char*, std::uint32_t)> set_;
    ScopedOperation<void (*)(platform::RegKey*)> close_;
};

}  // namespace seam_kit
