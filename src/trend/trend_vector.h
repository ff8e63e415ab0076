// TrendVector: the flat parameter and result vector of QEN_WY.
//
// Slot i starts at byte 8 * i and carries one 32-bit float in its first four bytes; the other
// four bytes are padding that the library neither reads nor writes. Slots 0 to 49 are inputs,
// 50 to 69 outputs. The record belongs to the caller.
#pragma once

#include <cstdint>
#include <cstring>

struct TrendSlot {
    float value;
    std::uint32_t padding;  // never read nor written
};

static_assert(sizeof(TrendSlot) == 8, "a slot is 8 bytes");

// Slots the host adapter allocates (and zeroes before it fills the inputs).
constexpr int kTrendVectorSlots = 190;
// Slots QEN_WY reads or writes: 0 to 62. A caller of QEN_WY supplies at least these.
constexpr int kTrendVectorMinimumSlots = 63;
// The inputs are slots 0 to 49, the outputs slots 50 to 69.
constexpr int kTrendInputSlots = 50;
constexpr int kTrendFirstOutputSlot = 50;
constexpr int kTrendOutputSlots = 20;

struct TrendVector {
    TrendSlot slots[kTrendVectorSlots];
};

static_assert(sizeof(TrendVector) == 8 * kTrendVectorSlots, "slots are not packed");

// What each slot carries.
enum TrendSlotIndex : int {
    // Inputs.
    kSlotDate = 0,           // (year - 1900) * 10000 + month * 100 + day
    kSlotTime = 1,           // HHMM
    kSlotOpen = 2,
    kSlotHigh = 3,
    kSlotLow = 4,
    kSlotClose = 5,
    kSlotValue5 = 6,
    kSlotBarNumber = 7,
    kSlotInterval = 8,
    kSlotBarType = 9,
    kSlotWindow = 11,        // N, raised to 3
    kSlotSmoothing = 12,     // 2 or more smooths
    kSlotQuiet = 13,         // above 0 keeps the start and reload lines out of the log
    kSlotWeightCurve = 14,
    kSlotSensitivity = 15,
    kSlotUpColour = 17,
    kSlotNeutralColour = 18,
    kSlotDownColour = 19,
    kSlotCloseWeight = 20,   // percent
    // Outputs.
    kSlotMomentum = 50,      // fMom
    kSlotSameBar = 51,       // 1 when the newest bar was updated in place
    kSlotStrength = 52,      // reported strength, -10 to 10, never between -1 and 1
    kSlotSumLow = 53,
    kSlotSumClose = 54,
    kSlotMomAvgAll = 55,
    kSlotNormalised = 56,
    kSlotLevel = 57,
    kSlotBarColour = 58,
    kSlotT = 59,
    kSlotRunCount = 60,
    kSlotDirection = 61,
    kSlotPer = 62,
};

// Slots are read and written by their bytes, so that a caller's record may be shorter than
// kTrendVectorSlots (QEN_WY touches slots 0 to 62 only).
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
