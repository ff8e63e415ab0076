// TrendVector: the flat parameter and result vector of QEN_WY.
//
// Slot i starts at byte 8 * i and carries one 32-bit float in its first four bytes; the other
// four bytes are padding that the library neither reads nor writes. Slots 0 to 49 are inputs,
// 50 to 69 outputs. The record belongs to the caller.
#pragma once

#include <cstdint>
#include <cstring>

#include "trend/record_slots.h"

struct TrendSlot {
    float value;
    std::uint32_t padding;  // never read nor written
};

static_assert(sizeof(TrendSlot) == 8, "a slot is 8 bytes");

// Slots the host adapter allocates (and zeroes before it fills the inputs).
constexpr int kTrendVectorSlots = 190;
// Slots QEN_WY reads or writes end with the last result. A caller of QEN_WY supplies at least these.
constexpr int kTrendVectorMinimumSlots = kLastResultSlot + 1;
// The bands that the platform's array carries: inputs in slots 0 to 49, outputs in 50 to 69 (the
// results and what the adapter's zeroed record holds after them).
constexpr int kTrendInputSlots = 50;
constexpr int kTrendFirstOutputSlot = 50;
constexpr int kTrendOutputSlots = 20;
static_assert(kLastInputSlot < kTrendInputSlots && kFirstResultSlot == kTrendFirstOutputSlot &&
              kLastResultSlot < kTrendFirstOutputSlot + kTrendOutputSlots);

struct TrendVector {
    TrendSlot slots[kTrendVectorSlots];
};

static_assert(sizeof(TrendVector) == 8 * kTrendVectorSlots, "slots are not packed");

// Slots are read and written by their bytes, so that a caller's record may be shorter than
// kTrendVectorSlots (QEN_WY touches slots up to kLastResultSlot only).
constexpr int kTrendSlotBytes = 8;

// The float of slot index (no range test).
inline float GetSlot(const TrendVector& vector, int index) {
    float value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&vector) + kTrendSlotBytes * index,
                sizeof value);
    return value;
}
// Writes the float of slot index, leaving its padding alone (no range test).
inline void SetSlot(TrendVector& vector, int index, float value) {
    std::memcpy(reinterpret_cast<unsigned char*>(&vector) + kTrendSlotBytes * index, &value,
                sizeof value);
}
