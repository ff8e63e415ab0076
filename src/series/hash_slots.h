// HashSlots: an open-addressing table of values under 64-bit hashes, on the seam's heap, and
// the two hashes the registry files its series under.
//
// The table only holds hashes and values; whether a value found under a hash is the one
// looked for is the caller's test, so that equal hashes of different texts do no harm. The
// table is never more than half full, so a search ends at an empty slot after a few steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

template <class Value, Value kNone>
class HashSlots {
public:
    HashSlots() = default;
    ~HashSlots() { Release(); }
    HashSlots(const HashSlots&) = delete;
    HashSlots& operator=(const HashSlots&) = delete;

    std::int32_t Count() const { return count_; }

    // The first value stored under hash for which matches(value) holds; kNone otherwise.
    template <class Matches>
    Value Find(std::uint64_t hash, Matches matches) const {
        if (slots_ == nullptr) return kNone;
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.value == kNone) return kNone;
            if (slot.hash == hash && matches(slot.value)) return slot.value;
        }
    }

    // Room for one more value; false when the larger table cannot be had (the table is then
    // as it was).
    bool MakeRoom() {
        const std::size_t capacity = slots_ == nullptr ? 0 : mask_ + 1;
        if (2 * (static_cast<std::size_t>(count_) + 1) <= capacity) return true;
        return Rehash(capacity == 0 ? kFirstCapacity : 2 * capacity);
    }

    // Stores value (not kNone) under hash; MakeRoom must have succeeded before.
    void Insert(std::uint64_t hash, Value value) {
        PutInto(slots_, mask_, hash, value);
        ++count_;
    }

    // Calls visit(value) for every stored value, in no particular order.
    template <class Visit>
    void ForEach(Visit visit) const {
        ForEachSlot([&](const Slot& slot) { visit(slot.value); });
    }

    // Forgets every value and returns the storage.
    void Release() {
        if (slots_ != nullptr) platform::Ops().heapFree(slots_);
        slots_ = nullptr;
        mask_ = 0;
        count_ = 0;
    }

private:
    struct Slot {
        std::uint64_t hash;
        Value value;
    };
    static constexpr std::size_t kFirstCapacity = 16;
    static constexpr std::size_t kMaxCapacity = std::size_t{1} << 30;

    static void PutInto(Slot* slots, std::size_t mask, std::uint64_t hash, Value value) {
        std::size_t i = hash & mask;
        while (slots[i].value != kNone) i = (i + 1) & mask;
        slots[i] = Slot{hash, value};
    }

    bool Rehash(std::size_t capacity) {
        if (capacity > kMaxCapacity) return false;
        auto* grown = static_cast<Slot*>(platform::Ops().heapAlloc(capacity * sizeof(Slot)));
        if (grown == nullptr) return false;
        for (std::size_t i = 0; i < capacity; ++i) grown[i] = Slot{0, kNone};
        ForEachSlot([&](const Slot& slot) { PutInto(grown, capacity - 1, slot.hash, slot.value); });
        if (slots_ != nullptr) platform::Ops().heapFree(slots_);
        slots_ = grown;
        mask_ = capacity - 1;
        return true;
    }

    template <class Visit>
    void ForEachSlot(Visit visit) const {
        if (slots_ == nullptr) return;
        for (std::size_t i = 0; i <= mask_; ++i) {
            if (slots_[i].value != kNone) visit(slots_[i]);
        }
    }

    Slot* slots_ = nullptr;
    std::size_t mask_ = 0;  // capacity - 1; the capacity is a power of two
    std::int32_t count_ = 0;
};

// A well-mixed 64-bit hash of size bytes, eight at a time.
inline std::uint64_t HashBytes(const void* bytes, std::size_t size) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    const auto* at = static_cast<const unsigned char*>(bytes);
    std::uint64_t hash = size * kMultiplier;
    for (; size >= 8; size -= 8, at += 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    std::uint64_t tail = 0;
    if (size > 0) std::memcpy(&tail, at, size);
    hash = (hash ^ tail) * kMultiplier;
    return hash ^ (hash >> 32);
}
