#include "numeric/calc_stack.h"

#include "log/log.h"
#include "platform/platform.h"

namespace {

constexpr const char* kChannel = "CalcPack";

bool gLiteralMovingAverage = false;

// The sums of slot and of every later slot no longer hold.
void InvalidateFrom(SCalcStack& stack, std::uint32_t slot) {
    if (slot < stack.partialValid) stack.partialValid = slot;
}

// Writes x at pos, wrapping to the first slot only now that another value arrives.
void RingWrite(SCalcStack& stack, float x) {
    const auto slots = static_cast<std::uint32_t>(stack.capacity);
    if (stack.pos >= slots && slots != 0) stack.pos = 0;
    stack.values[stack.pos] = x;
    InvalidateFrom(stack, stack.pos);
    ++stack.pos;
    if (stack.count < slots) ++stack.count;
}

// Adds up the held slots from slot 0 on, in slot order, in single precision.
float LiteralFold(const SCalcStack& stack) {
    float sum = 0.0f;
    for (std::uint32_t i = 0; i < stack.count; ++i) sum += stack.values[i];
    return sum;
}

// The same fold, continued from the last sum that still holds and kept for the next call.
// Every sum is formed as in LiteralFold, so the result carries the same bits.
float RefoldFromFirstWrittenSlot(SCalcStack& stack) {
    std::uint32_t i = stack.partialValid;
    float sum = i > 0 ? stack.partialSums[i - 1] : 0.0f;
    for (; i < stack.count; ++i) {
        sum += stack.values[i];
        stack.partialSums[i] = sum;
    }
    stack.partialValid = stack.count;
    return sum;
}

// Room for the partial sums, taken once per ring. Without it AddMA folds literally.
bool HasPartialSums(SCalcStack& stack) {
    if (stack.partialSums == nullptr) {
        const auto bytes = static_cast<std::size_t>(stack.capacity) * sizeof(float);
        stack.partialSums = static_cast<float*>(platform::Ops().heapAlloc(bytes));
        stack.partialValid = 0;
    }
    return stack.partialSums != nullptr;
}

}  // namespace

void UseLiteralMovingAverage(bool literal) { gLiteralMovingAverage = literal; }


SCalcStack& SCalcStack::Clear() {
    pos = 0;
    count = 0;
    capacity = 0;
    length = 0;
    average = 0.0f;
    values = nullptr;
    partialSums = nullptr;
    partialValid = 0;
    return *this;
}

void SCalcStack::Free() {
    if (values != nullptr) platform::Ops().heapFree(values);
    values = nullptr;
    if (partialSums != nullptr) platform::Ops().heapFree(partialSums);
    partialSums = nullptr;
    partialValid = 0;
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
    partialValid = 0;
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
    if (gLiteralMovingAverage || !HasPartialSums(*this)) {
        sum = LiteralFold(*this);
        partialValid = 0;
    } else {
        sum = RefoldFromFirstWrittenSlot(*this);
    }
    average = sum / static_cast<float>(count);
    return 1;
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
        values[p] = 0.0f;
        InvalidateFrom(*this, pos);
    }
    return 0;
}
