#include "numeric/calc_stack.h"

#include <algorithm>

#include "log/log.h"
#include "numeric/partial_sums.h"
#include "numeric/prefetch.h"
#include "platform/platform.h"

namespace {

constexpr const char* kChannel = "CalcPack";

// Storage of a ring above kWholeRingSlots slots, and of its partial sums, is reserved and
// committed a page at a time as it comes into use, so that a short series commits the few pages
// it writes; smaller storage comes whole from the heap.
bool CommittedAsUsed(std::int32_t capacity) { return capacity > kWholeRingSlots; }

bool Inline(std::int32_t capacity) { return capacity <= kInlineRingSlots; }

void ReleaseStorage(void* block, std::int32_t capacity) {
    if (block == nullptr) return;
    if (CommittedAsUsed(capacity)) {
        platform::Ops().releaseBlock(block);
    } else {
        platform::Ops().heapFree(block);
    }
}

// Slots rounded up to whole pages of kRingCommitSlots, at most end.
std::uint32_t WholePages(std::uint32_t slots, std::uint32_t end) {
    const std::uint32_t pages = (slots + kRingCommitSlots - 1) / kRingCommitSlots;
    return std::min(pages * kRingCommitSlots, end);
}

// Commits the floats of block from slot committed up to wanted (at most end), a page at a
// time; false when the system cannot back one, committed then counting those it could.
bool CommitFloats(void* block, std::uint32_t& committed, std::uint32_t wanted, std::uint32_t end) {
    while (committed < wanted) {
        const std::uint32_t slots = std::min(kRingCommitSlots, end - committed);
        if (platform::Ops().commitBlock(block, committed * sizeof(float), slots * sizeof(float)) != 0) {
            return false;
        }
        committed += slots;
    }
    return true;
}

// A cleared ring of n slots; null when no storage can be had.
float* TakeRing(SCalcStack& stack, std::int32_t n) {
    if (Inline(n)) {
        for (float& slot : stack.inlineSlots) slot = 0.0f;
        return stack.inlineSlots;
    }
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(float);
    if (!CommittedAsUsed(n)) return static_cast<float*>(platform::Ops().heapZeroAlloc(bytes));
    void* block = platform::Ops().reserveBlock(bytes);
    if (block == nullptr) return nullptr;
    stack.committedSlots = 0;
    if (!CommitFloats(block, stack.committedSlots, kRingCommitSlots, static_cast<std::uint32_t>(n))) {
        platform::Ops().releaseBlock(block);
        stack.committedSlots = 0;
        return nullptr;
    }
    return static_cast<float*>(block);
}

// Where the partial sums' last page starts, as a slot: the sums of the slots lie first (a float
// per slot), the tie flags and block offsets behind them, and those are written whole, so that
// page and the rest are committed when the storage is taken.
std::uint32_t SumsTailSlot(std::int32_t capacity) {
    return static_cast<std::uint32_t>(capacity) / kRingCommitSlots * kRingCommitSlots;
}

float* TakePartialSums(SCalcStack& stack) {
    const std::size_t bytes = PartialSumBytes(stack.capacity);
    if (!CommittedAsUsed(stack.capacity)) return static_cast<float*>(platform::Ops().heapAlloc(bytes));
    void* block = platform::Ops().reserveBlock(bytes);
    if (block == nullptr) return nullptr;
    const std::size_t tail = SumsTailSlot(stack.capacity) * sizeof(float);
    if (platform::Ops().commitBlock(block, tail, bytes - tail) != 0) {
        platform::Ops().releaseBlock(block);
        return nullptr;
    }
    stack.committedSums = 0;
    return static_cast<float*>(block);
}

// The partial sums of every held slot usable (whole pages, so that a refold reading to the end
// of a block of sums stays inside them).
bool CommitSumsOfHeldSlots(SCalcStack& stack) {
    if (!CommittedAsUsed(stack.capacity)) return true;
    const std::uint32_t tail = SumsTailSlot(stack.capacity);
    return CommitFloats(stack.partialSums, stack.committedSums, WholePages(stack.count, tail), tail);
}

// Logs an add the system cannot back; false.
[[gnu::cold, gnu::noinline]] bool RefuseAdd(const SCalcStack& stack) {
    LogTrace(kChannel, 0, "Out of Memory (Max=%d)", stack.capacity);
    return false;
}

// The slot of the next add usable; logs when the system cannot back it.
inline bool RoomForAdd(SCalcStack& stack) { return stack.MakeRoomForNextAdd() || RefuseAdd(stack); }

// Writes x at pos, wrapping to the first slot only now that another value arrives. Inline:
// a call of it cost about a third of what it does.
[[gnu::always_inline]] inline void RingWrite(SCalcStack& stack, float x) {
    const auto slots = static_cast<std::uint32_t>(stack.capacity);
    if (stack.pos >= slots && slots != 0) stack.pos = 0;
    NoteSlotWrite(stack, stack.pos, stack.values[stack.pos], x);
    stack.values[stack.pos] = x;
    ++stack.pos;
    if (stack.count < slots) ++stack.count;
}

// Adds up the held slots from slot 0 on, in slot order, in single precision.
float LiteralFold(const SCalcStack& stack) { return FoldInSlotOrder(stack.values, stack.count); }

// Room for the partial sums, taken once per ring and committed as the held slots grow. Without
// it AddMA folds literally (and refolds from the first slot once it has room again).
bool HasPartialSums(SCalcStack& stack) {
    if (stack.partialSums == nullptr) {
        stack.partialSums = TakePartialSums(stack);
        ForgetPartialSums(stack);
    }
    return stack.partialSums != nullptr && CommitSumsOfHeldSlots(stack);
}

}  // namespace


SCalcStack& SCalcStack::Clear() {
    pos = 0;
    count = 0;
    capacity = 0;
    length = 0;
    average = 0.0f;
    values = nullptr;
    partialSums = nullptr;
    for (float& slot : inlineSlots) slot = 0.0f;
    partialValid = 0;
    foldedEnd = 0;
    lastWritten = 0;
    unorderedValues = 0;
    committedSlots = 0;
    committedSums = 0;
    return *this;
}

void SCalcStack::Free() {
    // Both were taken for this capacity; a small ring is the stack's own.
    if (values != inlineSlots) ReleaseStorage(values, capacity);
    values = nullptr;
    ReleaseStorage(partialSums, capacity);
    partialSums = nullptr;
    committedSlots = 0;
    committedSums = 0;
    ForgetPartialSums(*this);
    count = 0;
    capacity = 0;
    length = 0;
}

int SCalcStack::SetLength(std::int32_t n) {
    // The same length keeps the storage and only empties it.
    if (values == nullptr || n != length) {
        Free();
        if (n <= 0) return 1;
        if (n > kMaxStackLength) {
            LogTrace(kChannel, 0, "Excessive Stack Length: %d", n);
            return 0;
        }
        // A new ring comes cleared; its slots are touched (a large one committed) only as values
        // arrive.
        values = TakeRing(*this, n);
        if (values == nullptr) {
            LogTrace(kChannel, 0, "Out of Memory (Max=%d)", n);
            return 0;
        }
    } else {
        // No value was ever written at or past slot count: the slots below it are all to clear.
        for (std::uint32_t i = 0; i < count; ++i) values[i] = 0.0f;
    }
    // Partial sums, when kept, are for a ring of this same length.
    ForgetPartialSums(*this);
    capacity = n;
    length = n;
    pos = 0;
    count = 0;
    return 1;
}

int SCalcStack::AddEMA(float x) {
    if (values == nullptr) {
        LogTrace(kChannel, 0, "AddEMA: Stack not initialized");
        return 0;
    }
    if (!RoomForAdd(*this)) return 0;
    RingWrite(*this, x);
    if (count == 1) {
        average = x;
    } else {
        const float alpha = 2.0f / static_cast<float>(length + 1);
        const float d = x - average;
        average = alpha * d + average;
    }
    return 1;
}

int SCalcStack::AddMA(float x) {
    if (values == nullptr) {
        LogTrace(kChannel, 0, "AddMA: Stack not initialized");
        return 0;
    }
    if (!RoomForAdd(*this)) return 0;
    RingWrite(*this, x);
    // The slot-order fold of all held slots, so the result does not depend on history. Only
    // the sums from the slot just written on can differ from the last call's.
    float sum;
    if (!HasPartialSums(*this)) {
        sum = LiteralFold(*this);
        partialValid = 0;
    } else {
        sum = RefoldPartialSums(*this);
    }
    average = sum / static_cast<float>(count);
    return 1;
}

int SCalcStack::AddMAByFullFold(float x) {
    if (values == nullptr) {
        LogTrace(kChannel, 0, "AddMA: Stack not initialized");
        return 0;
    }
    if (!RoomForAdd(*this)) return 0;
    RingWrite(*this, x);
    partialValid = 0;
    average = LiteralFold(*this) / static_cast<float>(count);
    return 1;
}

bool SCalcStack::CommitForNextAdd() {
    if (values == nullptr || !CommittedAsUsed(capacity)) return true;
    const auto slots = static_cast<std::uint32_t>(capacity);
    const std::uint32_t slot = pos >= slots ? 0 : pos;
    // The add writes slot and counts one more slot as held; after a step back that one lies
    // past the slot written (never written, it reads 0), and the fold reads every held slot.
    const std::uint32_t held = std::min(count + 1, slots);
    return CommitFloats(values, committedSlots, WholePages(std::max(slot + 1, held), slots), slots);
}

void SCalcStack::PrefetchNextAdd() const {
    // A ring inside the stack comes with the stack's own lines.
    if (values == nullptr || values == inlineSlots || capacity <= 0) return;
    const auto slots = static_cast<std::uint32_t>(capacity);
    const std::uint32_t slot = pos >= slots ? 0 : pos;
    PrefetchLine(values + slot);
    if (partialSums != nullptr) PrefetchPartialSums(*this, slot);
}

int SCalcStack::StepBack(std::int32_t n) {
    if (values == nullptr) return -1;
    if (count == 0) return -2;
    if (n > 0 && static_cast<std::uint32_t>(n) > count) n = static_cast<std::int32_t>(count);
    const auto slots = static_cast<std::int64_t>(capacity);
    for (std::int32_t i = 0; i < n; ++i) {
        std::int64_t p = pos;
        if (p >= slots && slots != 0) p = 0;
        p -= 1;
        if (p < 0) p += count;
        pos = static_cast<std::uint32_t>(p);
        NoteSlotWrite(*this, pos, values[p], 0.0f);
        values[p] = 0.0f;
    }
    return 0;
}
