#include "numeric/partial_sums.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/compiler.h"
#include "numeric/calc_stack.h"
#include "numeric/prefetch.h"

// Why a shift is exact. Let s be an old sum, formed as round(x) from its exact sum x, and let
// the new exact sum be x + d (the sum before it moved by d exactly). When s and s + d lie
// strictly inside one binade of normal floats (neither is a power of two) and d is a multiple
// of that binade's spacing u, then x and x + d lie inside the same binade too, where the
// floats are the multiples of u, so round(x + d) = round(x) + d: the new sum is s + d, and the
// one after it moves by d again. Only an exact tie (x halfway between two floats) rounds
// differently when d / u is odd, as ties go to the even neighbour; whether a sum was formed at
// a tie survives a shift, so it is recorded when the sum is formed one by one.
//
// With no negative value and no NaN held, the sums never decrease along the ring, so a block
// whose first and last sums (old and new) lie in one binade has all of them there.

namespace {

constexpr std::uint32_t kBlockShift = 8;
constexpr std::uint32_t kBlockSlots = 1u << kBlockShift;
// Tie flags, one bit per slot, 64 to a word.
constexpr std::uint32_t kWordShift = 6;
constexpr std::uint32_t kWordSlots = 1u << kWordShift;
constexpr std::uint32_t kWordsPerBlock = kBlockSlots / kWordSlots;
constexpr std::uint32_t kMantissa = 0x007FFFFFu;

std::uint32_t Bits(float x) { return platform::BitCast<std::uint32_t>(x); }

std::uint32_t BlockCount(std::int32_t capacity) {
    return (static_cast<std::uint32_t>(capacity) + kBlockSlots - 1) >> kBlockShift;
}

// Tie words, whole blocks of them.
std::uint32_t TieWords(std::int32_t capacity) { return BlockCount(capacity) * kWordsPerBlock; }

std::size_t SumBytes(std::int32_t capacity) {
    const std::size_t bytes = static_cast<std::size_t>(capacity) * sizeof(float);
    return (bytes + sizeof(std::uint64_t) - 1) & ~(sizeof(std::uint64_t) - 1);
}

// Positive, normal, not a power of two: a sum that can be shifted inside its binade.
bool Shiftable(std::uint32_t bits) {
    const std::uint32_t exponent = bits >> 23;  // a sign bit makes it 256 or more
    return exponent - 1 < 254 && (bits & kMantissa) != 0;
}

bool SameBinade(std::uint32_t a, std::uint32_t b) { return (a >> 23) == (b >> 23); }

// old and shifted (= old + d as rounded) lie inside one binade, and d is a whole number of
// its spacings: then shifted is exact and, past a tie flagged in ties, d must be even.
bool ShiftHolds(float old, float shifted, float d, bool ties) {
    const std::uint32_t a = Bits(old);
    const std::uint32_t b = Bits(shifted);
    return Shiftable(a) && Shiftable(b) && SameBinade(a, b) && shifted - old == d &&
           !(ties && ((a ^ b) & 1u) != 0);
}

// Whether sum = round(previous + value) was an exact tie. Only sums that can be shifted need
// it; for them the exact sum lies in the sum's own binade. The double addition is exact
// unless one operand is below 2^-29 of the other, and then no tie is possible.
bool FormedAtTie(float previous, float value, float sum) {
    const std::uint32_t bits = Bits(sum);
    if (!Shiftable(bits)) return false;
    // Half the spacing of the sum's binade, 2^(exponent - 151), as a double.
    const auto halfSpacing =
        platform::BitCast<double>(static_cast<std::uint64_t>((bits >> 23) + 872) << 52);
    const double exact = static_cast<double>(previous) + static_cast<double>(value);
    return std::fabs(exact - static_cast<double>(sum)) == halfSpacing;
}

// The storage: the sums, one tie flag per slot (64 to a word) and one pending offset per block
// of 256 slots. The true sum of a slot is its stored sum plus its block's offset, exactly; a
// block whose offset is not 0 lies wholly below foldedEnd.
class Sums {
public:
    explicit Sums(const SCalcStack& stack)
        : capacity_(static_cast<std::uint32_t>(stack.capacity)),
          sums_(stack.partialSums),
          ties_(reinterpret_cast<std::uint64_t*>(reinterpret_cast<char*>(stack.partialSums) +
                                                 SumBytes(stack.capacity))),
          offsets_(reinterpret_cast<float*>(ties_ + TieWords(stack.capacity))) {}

    float True(std::uint32_t slot) const {
        const float offset = offsets_[slot >> kBlockShift];
        return offset == 0.0f ? sums_[slot] : sums_[slot] + offset;
    }

    // Forms the sum of slot from the one before it, one by one, as the plain fold does.
    float Fold(const float* values, std::uint32_t slot, float previous) {
        Settle(slot >> kBlockShift);
        const float sum = previous + values[slot];
        sums_[slot] = sum;
        const std::uint64_t bit = std::uint64_t{1} << (slot & (kWordSlots - 1));
        std::uint64_t& ties = ties_[slot >> kWordShift];
        ties = FormedAtTie(previous, values[slot], sum) ? ties | bit : ties & ~bit;
        return sum;
    }

    // Moves the pending offset of a block into its stored sums.
    void Settle(std::uint32_t block) {
        const float offset = offsets_[block];
        if (offset == 0.0f) return;
        AddToEach(block << kBlockShift, BlockEnd(block), offset);
        offsets_[block] = 0.0f;
    }

    // Adds d to every true sum of the whole block by its offset, when that is shown exact: the
    // first and last sums, old and new, lie in one binade, d is a whole number of its spacings,
    // and it is even past a tie. The stored sums of a block with an offset lie in the binade of
    // its true sums (that was shown when the offset was set), so the new offset is a whole
    // number of spacings below the binade's size: exact.
    bool ShiftBlock(std::uint32_t block, float d) {
        const float offset = offsets_[block];
        const float storedFirst = sums_[block << kBlockShift];
        const float oldFirst = storedFirst + offset;
        const float newFirst = oldFirst + d;
        const float newLast = sums_[BlockEnd(block) - 1] + offset + d;
        const std::uint32_t first = Bits(storedFirst);
        const std::uint32_t last = Bits(sums_[BlockEnd(block) - 1]);
        const std::uint32_t shifted = Bits(newFirst);
        const bool oneBinade = (((first ^ last) | (first ^ shifted) | (first ^ Bits(newLast))) >> 23) == 0;
        if (!oneBinade || !Shiftable(first) || (shifted & kMantissa) == 0 || newFirst - oldFirst != d ||
            (((Bits(oldFirst) ^ shifted) & 1u) != 0 && HasTies(block))) {
            return false;
        }
        offsets_[block] = offset + d;
        return true;
    }

    // Shifts the sums of a settled block from slot first on by d for as long as that is shown
    // exact, at most up to end. Returns the slot where it stopped (first when the shift does
    // not hold there).
    std::uint32_t ShiftRun(std::uint32_t first, std::uint32_t end, float d) {
        const float old = sums_[first];
        const float shifted = old + d;
        if (!ShiftHolds(old, shifted, d, TieAt(first))) return first;
        // The sums grow along the ring: the slots whose old and new sums stay in the binade of
        // the first are a run, found by halving.
        const std::uint32_t binade = Bits(old) >> 23;
        std::uint32_t inside = first + 1;  // the run holds [first, inside)
        std::uint32_t outside = end;
        while (inside < outside) {
            const std::uint32_t middle = inside + (outside - inside) / 2;
            if ((Bits(sums_[middle]) >> 23) == binade && (Bits(sums_[middle] + d) >> 23) == binade) {
                inside = middle + 1;
            } else {
                outside = middle;
            }
        }
        // An odd number of spacings ends the run at its next tie.
        if (((Bits(old) ^ Bits(shifted)) & 1u) != 0) inside = NextTie(first + 1, inside);
        AddToEach(first, inside, d);
        return inside;
    }

    // Four lanes at a time; each lane is the scalar addition.
    void AddToEach(std::uint32_t first, std::uint32_t end, float d) {
        using Floats = float __attribute__((vector_size(4 * sizeof(float))));
        const Floats shift = {d, d, d, d};
        std::uint32_t i = first;
        for (; i + 4 <= end; i += 4) {
            Floats four;
            std::memcpy(&four, sums_ + i, sizeof four);
            four += shift;
            std::memcpy(sums_ + i, &four, sizeof four);
        }
        for (; i < end; ++i) sums_[i] += d;
    }

    void Prefetch(std::uint32_t slot) const {
        if (slot >= capacity_) return;
        if (slot > 0) PrefetchLine(sums_ + slot - 1);
        PrefetchLine(sums_ + slot);
        PrefetchLine(ties_ + (slot >> kWordShift));
        PrefetchLine(offsets_ + (slot >> kBlockShift));
    }

    std::uint32_t BlockEnd(std::uint32_t block) const {
        return std::min((block + 1) << kBlockShift, capacity_);
    }

    bool TieAt(std::uint32_t slot) const {
        return ((ties_[slot >> kWordShift] >> (slot & (kWordSlots - 1))) & 1u) != 0;
    }

    bool HasTies(std::uint32_t block) const {
        std::uint64_t any = 0;
        for (std::uint32_t w = 0; w < kWordsPerBlock; ++w) any |= ties_[block * kWordsPerBlock + w];
        return any != 0;
    }

    // The first slot from first on, below end, whose sum was formed at a tie; end if none.
    std::uint32_t NextTie(std::uint32_t first, std::uint32_t end) const {
        if (first >= end) return end;
        std::uint32_t word = first >> kWordShift;
        std::uint64_t bits = ties_[word] & (~std::uint64_t{0} << (first & (kWordSlots - 1)));
        while (bits == 0) {
            if ((++word << kWordShift) >= end) return end;
            bits = ties_[word];
        }
        return std::min(end, (word << kWordShift) + static_cast<std::uint32_t>(std::countr_zero(bits)));
    }

    void Forget() {
        const auto capacity = static_cast<std::int32_t>(capacity_);
        std::fill(ties_, ties_ + TieWords(capacity), std::uint64_t{0});
        std::fill(offsets_, offsets_ + BlockCount(capacity), 0.0f);
    }

    std::uint32_t capacity_;
    float* sums_;
    std::uint64_t* ties_;
    float* offsets_;
};

// Refolds the slots first to end - 1, whose old sums still are the plain fold of the values
// they hold, given the new sum of the slot before first. Where the new sums are the old ones
// shifted by one d, they are shifted; elsewhere they are formed one by one, and once one comes
// out as it was, every later one is as it was.
void RefoldOldSums(Sums& sums, const float* values, std::uint32_t first, std::uint32_t end,
                   float previous, bool ordered) {
    std::uint32_t i = first;
    bool shifting = false;
    float d = 0.0f;
    while (i < end) {
        if (shifting) {
            const std::uint32_t block = i >> kBlockShift;
            const std::uint32_t blockEnd = sums.BlockEnd(block);
            if ((i & (kBlockSlots - 1)) == 0 && blockEnd <= end && sums.ShiftBlock(block, d)) {
                i = blockEnd;
                continue;
            }
            sums.Settle(block);
            const std::uint32_t stop = sums.ShiftRun(i, std::min(blockEnd, end), d);
            if (stop > i) {
                i = stop;
                continue;
            }
            shifting = false;
            previous = sums.True(i - 1);
        }
        const float old = sums.True(i);
        const float sum = sums.Fold(values, i, previous);
        if (Bits(old) == Bits(sum)) return;
        shifting = ordered && Shiftable(Bits(old)) && Shiftable(Bits(sum)) &&
                   SameBinade(Bits(old), Bits(sum));
        if (shifting) d = sum - old;  // exact: both lie in one binade
        previous = sum;
        ++i;
    }
}

}  // namespace

float FoldInSlotOrder(const float* values, std::uint32_t count) {
    float sum = 0.0f;
    for (std::uint32_t i = 0; i < count; ++i) sum += values[i];
    return sum;
}

std::size_t PartialSumBytes(std::int32_t capacity) {
    return SumBytes(capacity) + TieWords(capacity) * sizeof(std::uint64_t) +
           BlockCount(capacity) * sizeof(float);
}

void ForgetPartialSums(SCalcStack& stack) {
    stack.partialValid = 0;
    stack.foldedEnd = 0;
    stack.lastWritten = 0;
    stack.unorderedValues = 0;
    if (stack.partialSums == nullptr) return;
    Sums(stack).Forget();
    // Slots at and past count were never written: they hold 0.
    for (std::uint32_t i = 0; i < stack.count; ++i) {
        if (!(stack.values[i] >= 0.0f)) ++stack.unorderedValues;
    }
}

float RefoldPartialSums(SCalcStack& stack) {
    Sums sums(stack);
    const std::uint32_t count = stack.count;
    // Slots from partialValid to lastWritten were written since the last refold; from there
    // to foldedEnd the old sums are the fold of the values still held; beyond it there are none.
    const std::uint32_t writtenEnd = std::min(stack.lastWritten + 1, count);
    const std::uint32_t oldEnd = std::min(stack.foldedEnd, count);
    std::uint32_t i = stack.partialValid;
    float previous = i > 0 ? sums.True(i - 1) : 0.0f;
    for (; i < writtenEnd; ++i) previous = sums.Fold(stack.values, i, previous);
    if (i < oldEnd) {
        RefoldOldSums(sums, stack.values, i, oldEnd, previous, stack.unorderedValues == 0);
        i = oldEnd;
        previous = sums.True(i - 1);
    }
    for (; i < count; ++i) previous = sums.Fold(stack.values, i, previous);
    stack.partialValid = count;
    stack.foldedEnd = count;
    stack.lastWritten = 0;
    return previous;
}

float PartialSumAt(const SCalcStack& stack, std::uint32_t slot) { return Sums(stack).True(slot); }

void PrefetchPartialSums(const SCalcStack& stack, std::uint32_t slot) {
    Sums(stack).Prefetch(slot);
}
