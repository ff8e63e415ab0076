#include "numeric/calc_stack.h"

#include "log/log.h"
#include "numeric/partial_sums.h"
#include "numeric/prefetch.h"
#include "platform/platform.h"

namespace {

constexpr const char* kChannel = "CalcPack";

// Writes x at pos, wrapping to the first slot only now that another value arrives.
void RingWrite(SCalcStack& stack, float x) {
    const auto slots = static_cast<std::uint32_t>(stack.capacity);
    if (stack.pos >= slots && slots != 0) stack.pos = 0;
    NoteSlotWrite(stack, stack.pos, stack.values[stack.pos], x);
    stack.values[stack.pos] = x;
    ++stack.pos;
    if (stack.count < slots) ++stack.count;
}

// Adds up the held slots from slot 0 on, in slot order, in single precision.
float LiteralFold(const SCalcStack& stack) { return FoldInSlotOrder(stack.values, stack.count); }

// Room for the partial sums, taken once per ring. Without it AddMA folds literally.
bool HasPartialSums(SCalcStack& stack) {
    if (stack.partialSums == nullptr) {
        const std::size_t bytes = PartialSumBytes(stack.capacity);
        stack.partialSums = static_cast<float*>(platform::Ops().heapAlloc(bytes));
        ForgetPartialSums(stack);
    }
    return stack.partialSums != nullptr;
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
    partialValid = 0;
    foldedEnd = 0;
    lastWritten = 0;
    unorderedValues = 0;
    return *this;
}

void SCalcStack::Free() {
    if (values != nullptr) platform::Ops().heapFree(values);
    values = nullptr;
    if (partialSums != nullptr) platform::Ops().heapFree(partialSums);
    partialSums = nullptr;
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
        // A new ring comes cleared from the heap; its slots are touched only as values arrive.
        values = static_cast<float*>(platform::Ops().heapZeroAlloc(static_cast<std::size_t>(n) * sizeof(float)));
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
    RingWrite(*this, x);
    partialValid = 0;
    average = LiteralFold(*this) / static_cast<float>(count);
    return 1;
}

void SCalcStack::PrefetchNextAdd() const {
    if (values == nullptr || capacity <= 0) return;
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
