// Shared test doubles of the series store: an in-memory machine-wide registry, a recorder of the
// folders the library creates, a heap that tracks its live blocks and can refuse one block
// size, and a fixture that puts the library into a fake host in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace series_test {

using testing_support::ScopedOperation;

// The registry below the machine-wide root, kept in memory. Replaces the four reg* operations
// for its lifetime.
class FakeRegistry {
public:
    struct Key {
        std::string className;
        std::map<std::string, std::string> values;  // raw bytes as stored
    };

    std::map<std::string, Key> keys;
    bool failCreate = false;
    bool failSet = false;
    int openKeys = 0;

    FakeRegistry()
        : create_(&platform::Operations::regCreateKey, Create),
          query_(&platform::Operations::regQueryValue, Query),
          set_(&platform::Operations::regSetString, Set),
          close_(&platform::Operations::regCloseKey, Close) {
        active_ = this;
    }
    ~FakeRegistry() { active_ = nullptr; }

    // Stores bytes as a value of key, as another program would have.
    void Put(const std::string& key, const std::string& name, const std::string& bytes) {
        keys[key].values[name] = bytes;
    }
    // The bytes of a value; "<missing>" when there is none.
    std::string Get(const std::string& key, const std::string& name) const {
        auto k = keys.find(key);
        if (k == keys.end()) return "<missing>";
        auto v = k->second.values.find(name);
        return v == k->second.values.end() ? "<missing>" : v->second;
    }

private:
    static int Create(const char* subKey, const char* className, platform::RegKey** key) {
        if (active_->failCreate) return 5;
        auto [entry, inserted] = active_->keys.try_emplace(subKey);
        if (inserted) entry->second.className = className;
        *key = reinterpret_cast<platform::RegKey*>(&entry->second);
        ++active_->openKeys;
        return 0;
    }
    static int Query(platform::RegKey* key, const char* name, void* data, std::uint32_t* size) {
        auto& values = reinterpret_cast<Key*>(key)->values;
        auto value = values.find(name);
        if (value == values.end()) return 2;
        if (value->second.size() > *size) return 234;
        std::memcpy(data, value->second.data(), value->second.size());
        *size = static_cast<std::uint32_t>(value->second.size());
        return 0;
    }
    static int Set(platform::RegKey* key, const char* name, const char* data, std::uint32_t size) {
        if (active_->failSet) return 5;
        reinterpret_cast<Key*>(key)->values[name] = std::string(data, size);
        return 0;
    }
    static void Close(platform::RegKey*) { --active_->openKeys; }

    static inline FakeRegistry* active_ = nullptr;
    ScopedOperation<int (*)(const char*, const char*, platform::RegKey**)> create_;
    ScopedOperation<int (*)(platform::RegKey*, const char*, void*, std::uint32_t*)> query_;
    ScopedOperation<int (*)(platform::RegKey*, const char*, const char*, std::uint32_t)> set_;
    ScopedOperation<void (*)(platform::RegKey*)> close_;
};

// Records every folder the library asks to create, creating none.
class FolderRecorder {
public:
    std::vector<std::string> folders;

    FolderRecorder() : make_(&platform::Operations::makeFolder, Make) { active_ = this; }
    ~FolderRecorder() { active_ = nullptr; }

private:
    static int Make(const char* path) {
        active_->folders.emplace_back(path);
        return 0;
    }
    static inline FolderRecorder* active_ = nullptr;
    ScopedOperation<int (*)(const char*)> make_;
};

// The seam's heap (plain and zeroing), tracking which blocks are live. Refuses every block of
// refuseBytes when set, and once the block that Refuse names.
class TrackingHeap {
public:
    std::set<void*> live;
    std::set<void*> freed;
    std::size_t refuseBytes = 0;
    bool refused = false;  // the block that Refuse names was refused

    TrackingHeap()
        : alloc_(&platform::Operations::heapAlloc, Alloc),
          zeroAlloc_(&platform::Operations::heapZeroAlloc, ZeroAlloc),
          free_(&platform::Operations::heapFree, Free) {
        active_ = this;
    }
    ~TrackingHeap() { active_ = nullptr; }

    bool IsLive(const void* block) const { return live.count(const_cast<void*>(block)) != 0; }
    // True when block was given back at least once (its address may have been handed out again).
    bool WasFreed(const void* block) const { return freed.count(const_cast<void*>(block)) != 0; }
    // Refuses, once, the block of bytes that comes after skipFirst others of that size.
    void Refuse(std::size_t bytes, int skipFirst = 0) {
        onceBytes_ = bytes;
        skip_ = skipFirst;
        refused = false;
    }

private:
    static void* Alloc(std::size_t bytes) { return Take(bytes, false); }
    static void* ZeroAlloc(std::size_t bytes) { return Take(bytes, true); }
    static void* Take(std::size_t bytes, bool zeroed) {
        TrackingHeap& heap = *active_;
        if (heap.refuseBytes != 0 && bytes == heap.refuseBytes) return nullptr;
        if (!heap.refused && heap.onceBytes_ != 0 && bytes == heap.onceBytes_ && heap.skip_-- == 0) {
            heap.refused = true;
            return nullptr;
        }
        void* block = zeroed ? std::calloc(bytes == 0 ? 1 : bytes, 1) : std::malloc(bytes == 0 ? 1 : bytes);
        if (block != nullptr) active_->live.insert(block);
        return block;
    }
    static void Free(void* block) {
        if (active_ != nullptr) {
            active_->live.erase(block);
            active_->freed.insert(block);
        }
        std::free(block);
    }
    static inline TrackingHeap* active_ = nullptr;
    std::size_t onceBytes_ = 0;
    int skip_ = 0;
    ScopedOperation<void* (*)(std::size_t)> alloc_;
    ScopedOperation<void* (*)(std::size_t)> zeroAlloc_;
    ScopedOperation<void (*)(void*)> free_;
};

// A host program in a temporary folder (no drive), with its own settings file, an in-memory
// registry and no real folder creation.
class SeriesTest : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    testing_support::FakeHost host{dir.path()};
    FakeRegistry registry;
    FolderRecorder folders;
};

}  // namespace series_test
