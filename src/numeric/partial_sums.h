// The slot-order partial sums behind AddMA: sum i is the single-precision fold of slots 0 to i,
// formed left to right from 0.0 exactly as FoldInSlotOrder forms it.
//
// Rewriting slot p changes every sum from p on. Within one binade, rounding to nearest commutes
// with a shift by a multiple of that binade's spacing (except at an exact tie when the shift is
// an odd number of spacings), so over long stretches the new sums are the old ones plus one
// constant d. The refold keeps the sums in pieces of one binade each, with an offset that a shift
// of the whole piece goes into, and forms sums one by one only where that cannot be shown: mostly
// where one binade ends and the next begins. The result carries the bits of the plain fold;
// values that are negative or NaN get the plain fold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numeric/calc_stack.h"

// The reference: slots 0 to count - 1 added up in slot order from 0.0, in single precision.
float FoldInSlotOrder(const float* values, std::uint32_t count);

// Bytes of the storage that RefoldPartialSums keeps for a ring of capacity slots.
std::size_t PartialSumBytes(std::int32_t capacity);

// No sum holds any more (new storage, or a ring emptied by SetLength); with storage, the
// values that are negative or NaN are counted again.
void ForgetPartialSums(SCalcStack& stack);

// Records that slot now holds value instead of previous: the sums from slot on no longer hold.
// A stack without partial sums keeps no record; they start afresh when they are taken.
inline void NoteSlotWrite(SCalcStack& stack, std::uint32_t slot, float previous, float value) {
    if (stack.partialSums == nullptr) return;
    if (slot < stack.partialValid) stack.partialValid = slot;
    if (slot > stack.lastWritten) stack.lastWritten = slot;
    // A NaN is not ordered either.
    if (!(previous >= 0.0f)) --stack.unorderedValues;
    if (!(value >= 0.0f)) ++stack.unorderedValues;
}

// How many sums one step moves when a piece's offset goes into its sums. Both give the same
// bits: each lane is the scalar addition.
enum class ShiftWidth {
    kPortable,  // four (SSE2, any x86-64), one on other processors
    kEight,     // eight (AVX)
};

// The widest width this processor and its system run: kEight where AVX can be used.
ShiftWidth WidestShift();

// The width of the refolds that AddMA runs: WidestShift() unless another is chosen (the tests
// run both).
void ChooseShiftWidth(ShiftWidth width);

// Brings the sums of slots 0 to count - 1 up to date and returns the last (0.0 when empty),
// shifting in the chosen width, or in width; kEight where the processor lacks AVX is taken as
// kPortable.
float RefoldPartialSums(SCalcStack& stack);
float RefoldPartialSums(SCalcStack& stack, ShiftWidth width);

// Asks for the lines a refold after a write of slot starts from: the sums of slot and the one
// before it, its tie word and the first lines of the table of pieces.
void PrefetchPartialSums(const SCalcStack& stack, std::uint32_t slot);

// The sum of slots 0 to slot as the refold holds it; slot must be below count after a refold.
float PartialSumAt(const SCalcStack& stack, std::uint32_t slot);
