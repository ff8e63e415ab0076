/*
 * Each fake swaps entries of the seam's table for its own static functions while it lives. Those
 * entries are plain function pointers that carry no object, so the static functions reach their
 * fake through the class's active_ pointer, set by the constructor and cleared by the destructor.
 * A second fake of the same kind would take that pointer over. The code under test calls the seam
 * as usual, while the test sets switches on the fake beforehand and reads its records afterwards.
 * Nothing here locks the shared state.
 */
#include "support/seam_kit.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace seam_kit {

// ---- FaultyHeap ------------------------------------------------------------------------------

namespace {

// What a 64-bit glibc holds for a block of bytes: the bytes and its size word, rounded up to
// 16, at least 32.
std::int64_t ChunkFor(std::size_t bytes) {
    // Adding 15 and clearing the low four bits rounds up to 16: 24 bytes with an 8-byte size word
    // stay at 32, while 25 bytes become 48.
    const std::size_t chunk = (bytes + sizeof(std::size_t) + 15) & ~std::size_t{15};
    return static_cast<std::int64_t>(chunk < 32 ? 32 : chunk);
}

}  // namespace

FaultyHeap::FaultyHeap(Covers covers)
    : heapAlloc_(&platform::Operations::heapAlloc, HeapAlloc),
      heapZeroAlloc_(&platform::Operations::heapZeroAlloc, HeapZeroAlloc),
      heapFree_(&platform::Operations::heapFree, Free),
      reserveBlock_(&platform::Operations::reserveBlock, HeapZeroAlloc),
      commitBlock_(&platform::Operations::commitBlock, Commit),
      releaseBlock_(&platform::Operations::releaseBlock, Free) {
    // With kHeapOnly both optionals stay empty, so the task allocator's entries keep what they
    // held before.
    if (covers == kHeapAndTaskAllocator) {
        taskAlloc_.emplace(&platform::Operations::taskAlloc, TaskAlloc);
        taskFree_.emplace(&platform::Operations::taskFree, Free);
    }
    active_ = this;
}

// The table entries are put back after this body, when the members go. Free therefore copes with a
// null active_.
FaultyHeap::~FaultyHeap() { active_ = nullptr; }

// Only the counts start afresh; live blocks and byte totals carry on, so this may be called in the
// middle of a test.
void FaultyHeap::FailAfter(long after) {
    failAfter_ = after;
    refused_ = false;
    allocations_ = 0;
    sizes_.clear();
}

void FaultyHeap::RefuseSize(std::size_t bytes) { refuseSize_ = bytes; }

// refused_ has to be cleared here, because RefuseThisOne passes over this rule while it is set.
void FaultyHeap::RefuseOnce(std::size_t bytes, int skipFirst) {
    onceSize_ = bytes;
    onceSkip_ = skipFirst;
    refused_ = false;
}

void FaultyHeap::SetLargestBlock(std::size_t bytes) { largestBlock_ = bytes; }

bool FaultyHeap::IsLive(const void* block) const {
    return live_.count(const_cast<void*>(block)) != 0;
}

std::set<void*> FaultyHeap::LiveSet() const {
    std::set<void*> blocks;
    for (const auto& [block, bytes] : live_) blocks.insert(block);
    return blocks;
}

// Stray releases count as well, since Free notes every block it is given while the heap is active.
bool FaultyHeap::WasFreed(const void* block) const {
    return freed_.count(const_cast<void*>(block)) != 0;
}

bool FaultyHeap::RefuseThisOne(std::size_t bytes) {
    // The countdown runs only while it is not negative. FailAfter(2) sees 2, 1, then 0 and refuses
    // the third allocation, leaving -1, which turns the rule off.
    if (failAfter_ >= 0 && failAfter_-- == 0) {
        refused_ = true;
        return true;
    }
    // The order of the tests matters: a skip is used up only by a block of the right size that the
    // count above let through.
    if (onceSize_ != 0 && bytes == onceSize_ && !refused_ && onceSkip_-- == 0) {
        refused_ = true;
        onceSize_ = 0;
        return true;
    }
    // These standing rules leave refused_ alone, so Refused reports only the two one-time rules
    // above.
    if (refuseAll_ || (refuseSize_ != 0 && bytes == refuseSize_)) return true;
    return largestBlock_ != 0 && bytes > largestBlock_;
}

void* FaultyHeap::HeapAlloc(std::size_t bytes) { return Alloc(bytes, false); }
void* FaultyHeap::HeapZeroAlloc(std::size_t bytes) { return Alloc(bytes, false, true); }
void* FaultyHeap::TaskAlloc(std::size_t bytes) { return Alloc(bytes, true); }

// Counting and recording come before the refusal, so refused requests show up in both Allocations
// and Sizes.
void* FaultyHeap::Alloc(std::size_t bytes, bool task, bool zeroed) {
    FaultyHeap& heap = *active_;
    ++heap.allocations_;
    if (heap.recordSizes_) {
        heap.sizes_.push_back(task ? -static_cast<long long>(bytes) : static_cast<long long>(bytes));
    }
    if (heap.RefuseThisOne(bytes)) return nullptr;
    // malloc(0) may return null, which a caller would take for a refusal, so one byte is requested
    // while live_ still records 0.
    const std::size_t room = bytes == 0 ? 1 : bytes;
    void* block = zeroed ? std::calloc(room, 1) : std::malloc(room);
    if (block == nullptr) return nullptr;
    heap.live_[block] = bytes;
    heap.liveBytes_ += bytes;
    heap.heldBytes_ += ChunkFor(bytes);
    if (heap.liveBytes_ > heap.peakBytes_) heap.peakBytes_ = heap.liveBytes_;
    return block;
}

int FaultyHeap::Commit(void* block, std::size_t offset, std::size_t bytes) {
    FaultyHeap& heap = *active_;
    ++heap.allocations_;
    if (heap.recordSizes_) heap.sizes_.push_back(static_cast<long long>(bytes));
    if (heap.RefuseThisOne(bytes)) return -1;
    // live_ is keyed by start address, so a pointer into the middle of a block is not found and
    // fails. In a 4096-byte block, offset 4000 takes 96 bytes but not 97.
    auto found = heap.live_.find(block);
    // A commit past the block's end would be a fault of the caller.
    return found != heap.live_.end() && offset + bytes <= found->second ? 0 : -1;
}

void FaultyHeap::Free(void* block) {
    if (block == nullptr) return;
    if (active_ != nullptr) {
        FaultyHeap& heap = *active_;
        auto found = heap.live_.find(block);
        if (found == heap.live_.end()) {
            // The size of such a block is unknown, so the byte totals stay as they are.
            ++heap.strayReleases_;
        } else {
            heap.liveBytes_ -= found->second;
            heap.heldBytes_ -= ChunkFor(found->second);
            heap.live_.erase(found);
        }
        heap.freed_.insert(block);
    }
    std::free(block);
}

// ---- MemoryLog -------------------------------------------------------------------------------

MemoryLog::MemoryLog()
    : open_(&platform::Operations::openFile, Open),
      write_(&platform::Operations::writeFile, Write),
      commit_(&platform::Operations::commitFile, Commit),
      close_(&platform::Operations::closeFile, Close) {
    active_ = this;
}

MemoryLog::~MemoryLog() { active_ = nullptr; }

// Splitting happens at LF over the whole text, not per write: "two" followed by "th\nree\r\n"
// gives the lines "twoth" and "ree".
std::vector<std::string> MemoryLog::LinesWith(const std::string& needle) const {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find(needle) != std::string::npos) found.push_back(line);
    }
    return found;
}

void MemoryLog::Clear() {
    text.clear();
    events.clear();
    paths.clear();
    faults.clear();
    commits = 0;
    lines = 0;
}

// Open hands out the log's own address as the file, so any other pointer is caught here. A breach
// is only noted; Write and Commit still record what they were given.
bool MemoryLog::IsOpen(platform::File* file, const char* what) {
    if (file == reinterpret_cast<platform::File*>(this) && open) return true;
    faults.push_back(std::string(what) + " of a file not open");
    return false;
}

// The append flag is ignored: text is kept across openings. A second opening without a close is
// listed as a fault but still gets the same handle.
platform::File* MemoryLog::Open(const char* path, bool) {
    MemoryLog& log = *active_;
    if (log.open) log.faults.emplace_back("the log file was opened twice");
    log.paths.emplace_back(path != nullptr ? path : "");
    log.open = true;
    return reinterpret_cast<platform::File*>(&log);
}

long MemoryLog::Write(platform::File* file, const void* data, std::size_t n) {
    MemoryLog& log = *active_;
    log.IsOpen(file, "write");
    const std::string written(static_cast<const char*>(data), n);
    // The length is tested first because n - 2 would wrap around for 0 or 1.
    if (n < 2 || written[n - 2] != '\r' || written[n - 1] != '\n') {
        log.faults.push_back("a log line without CR LF at its end: " + written);
    } else if (written.find_first_of(std::string("\r\n\0", 3)) < n - 2) {
        // The set is built with length 3 so that its zero byte counts. In "one\r\n" the first hit
        // is at 3, which equals n - 2 and passes; in "th\nree\r\n" it is at 2, before 6.
        log.faults.push_back("a log line holds a line break or a zero byte: " + written);
    }
    log.text += written;
    log.events.push_back(written);
    ++log.lines;
    return log.writesFail ? -1 : static_cast<long>(n);
}

int MemoryLog::Commit(platform::File* file) {
    MemoryLog& log = *active_;
    log.IsOpen(file, "commit");
    ++log.commits;
    // The marker sits among the writes, so a test can see which lines came before a commit.
    log.events.emplace_back(kCommit);
    return log.commitsFail ? -1 : 0;
}

void MemoryLog::Close(platform::File* file) {
    MemoryLog& log = *active_;
    if (log.IsOpen(file, "close")) log.open = false;
}

// ---- FolderRecorder --------------------------------------------------------------------------

FolderRecorder::FolderRecorder() : make_(&platform::Operations::makeFolder, Make) { active_ = this; }
FolderRecorder::~FolderRecorder() { active_ = nullptr; }

// Reports success although no folder exists afterwards. The path must not be null, as a string is
// built from it.
int FolderRecorder::Make(const char* path) {
    active_->folders.emplace_back(path);
    return 0;
}

// ---- FixedClock ------------------------------------------------------------------------------

FixedClock::FixedClock(const platform::LocalTime& at, std::int64_t secondsSince1970)
    : time(at),
      seconds(secondsSince1970),
      local_(&platform::Operations::localTime, Local),
      seconds_(&platform::Operations::secondsSince1970, Seconds) {
    active_ = this;
}

FixedClock::~FixedClock() { active_ = nullptr; }

// Both functions read the public members at every call, so assigning to them moves the clock.
// Changing time does not shift seconds, nor the reverse.
void FixedClock::Local(platform::LocalTime* out) { *out = active_->time; }
std::int64_t FixedClock::Seconds() { return active_->seconds; }

// ---- MemoryRegistry --------------------------------------------------------------------------

namespace {

constexpr int kFailed = 1;  // a failure that is neither of the two below
constexpr int kDenied = platform::kRegAccessDenied;
constexpr int kNotFound = platform::kRegNotFound;
// Returned by Query when the caller's buffer is too small for the value.
constexpr int kMoreData = 234;

}  // namespace

// An open key: the key it stands for and whether it was opened for reading only.
struct MemoryRegistry::Handle {
    // Points into the keys map, whose entries stay in place when others are added; a key must not
    // be erased while a handle to it is open.
    Key* key;
    bool readOnly;
};

MemoryRegistry::MemoryRegistry()
    : create_(&platform::Operations::regCreateKey, Create),
      openRead_(&platform::Operations::regOpenKeyRead, OpenRead),
      query_(&platform::Operations::regQueryValue, Query),
      set_(&platform::Operations::regSetString, Set),
      close_(&platform::Operations::regCloseKey, Close) {
    active_ = this;
}

MemoryRegistry::~MemoryRegistry() { active_ = nullptr; }

// Bypasses the failure switches, and makes the key with an empty class name if it is not there
// yet.
void MemoryRegistry::Put(const std::string& key, const std::string& name, const std::string& bytes) {
    keys[key].values[name] = bytes;
}

std::string MemoryRegistry::Get(const std::string& key, const std::string& name) const {
    auto k = keys.find(key);
    if (k == keys.end()) return "<missing>";
    auto v = k->second.values.find(name);
    return v == k->second.values.end() ? "<missing>" : v->second;
}

// Every opening gets its own Handle, so one key can be open for reading and for writing at once.
// Close must be called once for each.
platform::RegKey* MemoryRegistry::Open(Key& key, bool readOnly) {
    ++active_->openKeys;
    return reinterpret_cast<platform::RegKey*>(new Handle{&key, readOnly});
}

int MemoryRegistry::Create(const char* subKey, const char* className, platform::RegKey** key) {
    if (active_->failCreate) return kFailed;
    if (active_->standardUser) return kDenied;
    auto [entry, inserted] = active_->keys.try_emplace(subKey);
    // An existing key keeps its class name and values.
    if (inserted) entry->second.className = className;
    *key = Open(entry->second, false);
    return 0;
}

int MemoryRegistry::OpenRead(const char* subKey, platform::RegKey** key) {
    if (active_->failOpenRead) return kFailed;
    auto entry = active_->keys.find(subKey);
    if (entry == active_->keys.end()) return kNotFound;
    *key = Open(entry->second, true);
    return 0;
}

int MemoryRegistry::Query(platform::RegKey* key, const char* name, void* data, std::uint32_t* size) {
    auto& values = reinterpret_cast<Handle*>(key)->key->values;
    auto value = values.find(name);
    if (value == values.end()) return kNotFound;
    // On entry size holds the buffer's capacity. When it is too small, neither data nor size is
    // changed.
    if (value->second.size() > *size) return kMoreData;
    std::memcpy(data, value->second.data(), value->second.size());
    *size = static_cast<std::uint32_t>(value->second.size());
    return 0;
}

int MemoryRegistry::Set(platform::RegKey* key, const char* name, const char* data, std::uint32_t size) {
    auto* handle = reinterpret_cast<Handle*>(key);
    if (active_->failSet || handle->readOnly) return kDenied;
    // Exactly size bytes are stored, including a final zero if the caller counted it; Query adds
    // none of its own.
    handle->key->values[name] = std::string(data, size);
    return 0;
}

void MemoryRegistry::Close(platform::RegKey* key) {
    delete reinterpret_cast<Handle*>(key);
    --active_->openKeys;
}

}  // namespace seam_kit
