// SCalcStack: a ring of float slots with a running average, fed by AddEMA or AddMA.
// All arithmetic is single precision, in the order written. Messages go to channel "CalcPack".
#pragma once

#include <cstdint>

// Largest number of slots a stack can be sized with.
constexpr std::int32_t kMaxStackLength = 1000000;
// Rings up to this many slots (one 4 KB page) are taken whole; larger ones are committed as
// they fill, a page of kRingCommitSlots at a time.
constexpr std::int32_t kWholeRingSlots = 1024;
constexpr std::uint32_t kRingCommitSlots = 1024;
// Rings up to this many slots (the smoothing stacks') live inside the stack, right behind the
// fields an add reads, so that a call finds a small ring's slots on the line of its fields.
constexpr std::int32_t kInlineRingSlots = 8;

struct SCalcStack {
    std::uint32_t pos;       // slot the next value is written to (wraps lazily)
    std::uint32_t count;     // slots holding values
    std::int32_t capacity;   // number of slots
    std::int32_t length;     // averaging period of AddEMA; equals capacity
    float average;           // the current average; read and written by the trend engine
    float* values;           // the ring; absent when the stack is not sized
    // AddMA's fold kept per slot (numeric/partial_sums.h): the slot-order sums of slots 0 to i,
    // valid for the slots below partialValid. Slots partialValid to lastWritten were written
    // since; the sums from there to foldedEnd still fold the values held. Taken on the first
    // AddMA; absent on stacks fed by AddEMA.
    float* partialSums = nullptr;
    // The ring of a stack of at most kInlineRingSlots slots (values then points here).
    float inlineSlots[kInlineRingSlots] = {};
    std::uint32_t partialValid = 0;
    std::uint32_t foldedEnd = 0;
    std::uint32_t lastWritten = 0;
    // Slots holding a negative value or a NaN: the sums may then fall along the ring.
    std::uint32_t unorderedValues = 0;
    // A ring of more than kWholeRingSlots slots is reserved and committed a page at a time as
    // its slots are first written (platform::Operations::reserveBlock), and so are its partial
    // sums: the slots usable in each. 0 for storage taken whole from the heap.
    std::uint32_t committedSlots = 0;
    std::uint32_t committedSums = 0;

    // Every field zero, values and partial sums absent. Returns the stack itself.
    SCalcStack& Clear();
    // Releases values and partial sums; count, capacity and length become 0.
    void Free();
    // Sizes and empties the ring: 1 on success, 0 on failure (n > 1000000, no storage).
    // n <= 0 succeeds and leaves the stack not sized.
    int SetLength(std::int32_t n);
    // 1 on success, 0 when the stack is not sized.
    int AddEMA(float x);
    int AddMA(float x);
    // The reference form of AddMA: the same bits, from adding up every held slot again.
    int AddMAByFullFold(float x);
    // Rewinds n slots: 0 done, -1 not sized, -2 holds no value.
    int StepBack(std::int32_t n);
    // Makes the slot the next add writes, and every slot it leaves held, usable; false when the system cannot back it (its
    // commit limit reached), the stack then as it was. An add does this itself, and fails (0,
    // "Out of Memory (Max=%d)") when it cannot; a caller that must not change anything before
    // knowing the add will succeed asks first. Inline: asked on every add, and nearly always
    // answered by the test of NextAddCommitted.
    bool MakeRoomForNextAdd() { return NextAddCommitted() || CommitForNextAdd(); }
    // Asks for the lines the next AddEMA or AddMA reads and writes (numeric/prefetch.h).
    void PrefetchNextAdd() const;

private:
    // True when the next add needs nothing committed: storage taken whole (an unsized stack has
    // capacity 0), every slot committed (a ring that has gone round once), or the slot it writes
    // and the count it leaves both below the committed slots, which are whole pages.
    bool NextAddCommitted() const {
        return capacity <= kWholeRingSlots || committedSlots == static_cast<std::uint32_t>(capacity) ||
               (pos < committedSlots && count < committedSlots);
    }
    // MakeRoomForNextAdd when the pages the next add needs are not all committed yet.
    bool CommitForNextAdd();
};
