#include "numeric/partial_sums.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/compiler.h"
#include "numeric/calc_stack.h"
#include "numeric/cpu_features.h"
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

// Blocks of 128 sums: a block that a run crosses a binade in is shifted sum by sum, and at 128
// that costs less than the longer walk over twice as many blocks' facts.
constexpr std::uint32_t kBlockShift = 7;
constexpr std::uint32_t kBlockSlots = 1u << kBlockShift;
// Tie flags, one bit per slot, 64 to a word.
constexpr std::uint32_t kWordShift = 6;
constexpr std::uint32_t kWordSlots = 1u << kWordShift;
constexpr std::uint32_t kWordsPerBlock = kBlockSlots / kWordSlots;
constexpr std::uint32_t kMantissa = 0x007FFFFFu;
// Blocks whose facts the wide block walk reads at once.
constexpr std::uint32_t kFactLanes = 8;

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

// Both shiftable and in one binade; the exponent of the first is the second's.
bool InOneBinade(std::uint32_t a, std::uint32_t b) {
    return SameBinade(a, b) && Shiftable(a) && (b & kMantissa) != 0;
}

// old and shifted (= old + d as rounded) lie inside one binade, and d is a whole number of
// its spacings: then shifted is exact unless d is odd (ShiftIsOdd) and old was formed at a tie.
bool ShiftStaysInBinade(float old, float shifted, float d) {
    return InOneBinade(Bits(old), Bits(shifted)) && shifted - old == d;
}

// A shift of old to shifted by an odd number of spacings of their binade.
bool ShiftIsOdd(float old, float shifted) { return ((Bits(old) ^ Bits(shifted)) & 1u) != 0; }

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

// The shifts of a run of sums by d, each lane the scalar addition: four lanes at a time in the
// portable form (SSE2 is the baseline of x86-64; other processors take what their compiler
// makes of it), eight in the wide form (AVX), which is only called where AvxUsable().
using Floats4 = float __attribute__((vector_size(4 * sizeof(float))));

// Shifts the sums of slots first to end - 1 by d, Vec's lanes at a time, when the run has at
// least that many; false, and nothing shifted, when it is shorter. The last lanes are shifted
// from their old sums before the loop and stored after it: the lanes that the loop shifted too
// get the same bits again, and no sum is left over for a lane-by-lane tail. Always inline, so
// that the wide form keeps its vectors in registers without a call.
template <class Vec>
[[gnu::always_inline]] inline bool ShiftInVectors(float* sums, std::uint32_t first, std::uint32_t end,
                                                  float d) {
    constexpr std::uint32_t kLanes = sizeof(Vec) / sizeof(float);
    if (end - first < kLanes) return false;
    Vec shift;
    for (std::uint32_t lane = 0; lane < kLanes; ++lane) shift[lane] = d;
    Vec last;
    float* const lastLanes = sums + end - kLanes;
    std::memcpy(&last, lastLanes, sizeof last);
    last += shift;
    for (float* at = sums + first; at < lastLanes; at += kLanes) {
        Vec lanes;
        std::memcpy(&lanes, at, sizeof lanes);
        lanes += shift;
        std::memcpy(at, &lanes, sizeof lanes);
    }
    std::memcpy(lastLanes, &last, sizeof last);
    return true;
}

void AddToEachPortable(float* sums, std::uint32_t first, std::uint32_t end, float d) {
    if (ShiftInVectors<Floats4>(sums, first, end, d)) return;
    for (std::uint32_t i = first; i < end; ++i) sums[i] += d;
}

#if QEN_X86_EXTENSIONS
// Eight-lane values live only inside the AVX function below, which is never inlined into code
// compiled without AVX; the compiler's note on passing them without AVX does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
using Floats8 = float __attribute__((vector_size(8 * sizeof(float))));
using Ints8 = std::int32_t __attribute__((vector_size(8 * sizeof(std::int32_t))));

QEN_TARGET("avx") void AddToEachWide(float* sums, std::uint32_t first, std::uint32_t end, float d) {
    // Eight at a time; a run of 4 to 7 four at a time, in two stores that may overlap.
    if (ShiftInVectors<Floats8>(sums, first, end, d) || ShiftInVectors<Floats4>(sums, first, end, d)) return;
    for (std::uint32_t i = first; i < end; ++i) sums[i] += d;
}

// How many of the eight slots from at on keep both their old sum and that sum shifted by d below
// high, one lane per slot: Sums::CountBelowTop in eight lanes.
QEN_TARGET("avx") std::uint32_t CountBelowTopWide(const float* at, float d, float high) {
    const Floats8 shift = {d, d, d, d, d, d, d, d};
    const Floats8 top = {high, high, high, high, high, high, high, high};
    Floats8 old;
    std::memcpy(&old, at, sizeof old);
    const Floats8 shifted = old + shift;
    const Floats8 larger = __builtin_ia32_maxps256(old, shifted);
    const auto below = reinterpret_cast<Floats8>(larger < top);
    return static_cast<std::uint32_t>(std::popcount(static_cast<std::uint32_t>(__builtin_ia32_movmskps256(below))));
}

// Sums::ShiftBlock for eight blocks at a time: shifts the blocks from block on, below end, while
// it holds and returns the first block where it does not. The test is ShiftBlock's, put in
// floating-point comparisons (AVX has no eight-lane integer ones): with low = 2^e taken from
// the exponent field e of a block's first stored sum and high = 2 * low (+inf above the largest
// binade), that sum is positive, normal and no power of two exactly when low >= FLT_MIN and
// first > low, and a float then lies in its binade exactly when low <= x < high. A block's
// stored sums grow from its first to its last, and so do its new ones (rounding keeps their
// order), so four comparisons cover ShiftBlock's six: the stored last below high, the new
// first above low (in the binade and no power of two), the new last below high.
// The facts are Sums' arrays of them, each passed on its own so that they come in registers.
QEN_TARGET("avx") std::uint32_t ShiftBlocksWide(float* offsets, const float* firsts, const float* lasts,
                                                const std::uint32_t* tieCounts, std::uint32_t block,
                                                std::uint32_t end, float d, float& stopOffset) {
    // No lambdas here: they would be compiled without AVX.
    const Floats8 shift = {d, d, d, d, d, d, d, d};
    const Floats8 zero = {};
    constexpr float kSmallest = std::numeric_limits<float>::min();
    const Floats8 smallestNormal = {kSmallest, kSmallest, kSmallest, kSmallest,
                                    kSmallest, kSmallest, kSmallest, kSmallest};
    const Ints8 exponentField = {0x7F800000, 0x7F800000, 0x7F800000, 0x7F800000,
                                 0x7F800000, 0x7F800000, 0x7F800000, 0x7F800000};
    const Ints8 lowestBit = {1, 1, 1, 1, 1, 1, 1, 1};
    const Floats8 laneNumbers = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
    stopOffset = offsets[block];
    while (block < end) {
        Floats8 offset;
        Floats8 storedFirst;
        Floats8 storedLast;
        Ints8 ties;
        std::memcpy(&offset, offsets + block, sizeof offset);
        std::memcpy(&storedFirst, firsts + block, sizeof storedFirst);
        std::memcpy(&storedLast, lasts + block, sizeof storedLast);
        std::memcpy(&ties, tieCounts + block, sizeof ties);
        const Floats8 oldFirst = storedFirst + offset;
        const Floats8 newFirst = oldFirst + shift;
        const Floats8 newLast = storedLast + offset + shift;
        const auto low = reinterpret_cast<Floats8>(reinterpret_cast<Ints8>(storedFirst) & exponentField);
        const Floats8 high = low + low;
        const auto shiftable = (low >= smallestNormal) & (storedFirst > low);
        const auto oneBinade = (storedLast < high) & (newFirst > low) & (newLast < high);
        const auto exact = (newFirst - oldFirst) == shift;
        // The parity of the shift in spacings, 0 or 1, and the count of ties, as floats.
        const Floats8 odd = __builtin_convertvector(
            (reinterpret_cast<Ints8>(oldFirst) ^ reinterpret_cast<Ints8>(newFirst)) & lowestBit, Floats8);
        const auto evenOrNoTie = (odd == zero) | (__builtin_convertvector(ties, Floats8) == zero);
        const auto holds = shiftable & oneBinade & exact & evenOrNoTie;
        const auto heldLanes = static_cast<std::uint32_t>(__builtin_ia32_movmskps256(reinterpret_cast<Floats8>(holds)));
        if (heldLanes == 0xFFu && end - block > kFactLanes) {
            // All eight shift, and blocks are left after them: no lane to keep.
            const Floats8 moved = offset + shift;
            std::memcpy(offsets + block, &moved, sizeof moved);
            block += kFactLanes;
            continue;
        }
        const std::uint32_t lanes = std::min(end - block, kFactLanes);
        const auto held = heldLanes | (~std::uint32_t{0} << lanes);
        const auto passing = std::min(static_cast<std::uint32_t>(std::countr_one(held)), lanes);
        // One store: the lanes from the first failing block on keep their offsets (the padding
        // lets eight entries be written from any block on). The lanes are chosen by a float
        // comparison, as AVX has no eight-lane integer one; a masked store would be slower on
        // some processors.
        const auto count = static_cast<float>(passing);
        const Floats8 passingLanes = {count, count, count, count, count, count, count, count};
        const auto moved = reinterpret_cast<Floats8>(laneNumbers < passingLanes);
        const Floats8 newOffsets = __builtin_ia32_blendvps256(offset, offset + shift, moved);
        // The offset of the block after the shifted ones is read before the store, which keeps
        // it: read after, it would wait for the store.
        stopOffset = offsets[block + passing];
        std::memcpy(offsets + block, &newOffsets, sizeof newOffsets);
        if (passing < lanes) return block + passing;
        block += lanes;
    }
    return block;
}
#endif

// What a block's check reads, apart from the sums (which lie 512 bytes apart for one block): its
// pending offset, copies of the stored sums of its first and last slots, and how many of its
// sums were formed at a tie; and, beside them, where the last search for a run's end in the
// block ended. Each is an array with one entry per block and kFactLanes - 1
// entries more, which stay 0, so that the facts of any kFactLanes blocks from a block on can be
// read as one vector.
constexpr std::size_t kFactArrays = 5;  // offsets, firsts, lasts, tie counts, hints
// Slots that a search for where a run leaves its binade tries at once.
constexpr std::uint32_t kWindowSlots = 8;

std::uint32_t FactEntries(std::int32_t capacity) { return BlockCount(capacity) + kFactLanes - 1; }

// The storage: the sums, one tie flag per slot (64 to a word) and the facts of each block of
// 128 slots. The true sum of a slot is its stored sum plus its block's offset, exactly; a block
// whose offset is not 0 lies wholly below foldedEnd. Every write of a stored sum goes through
// Fold, Settle or ShiftRun, which keep a block's copies of its first and last sums.
// kWide: shifts in eight lanes (AVX), for code compiled for it; else the portable width.
template <bool kWide = false>
class Sums {
public:
    explicit Sums(const SCalcStack& stack)
        : capacity_(static_cast<std::uint32_t>(stack.capacity)),
          sums_(stack.partialSums),
          ties_(reinterpret_cast<std::uint64_t*>(reinterpret_cast<char*>(stack.partialSums) +
                                                 SumBytes(stack.capacity))),
          offsets_(reinterpret_cast<float*>(ties_ + TieWords(stack.capacity))),
          firsts_(offsets_ + FactEntries(stack.capacity)),
          lasts_(firsts_ + FactEntries(stack.capacity)),
          tieCounts_(reinterpret_cast<std::uint32_t*>(lasts_ + FactEntries(stack.capacity))),
          hints_(tieCounts_ + FactEntries(stack.capacity)) {}

    float True(std::uint32_t slot) const {
        const float offset = offsets_[slot >> kBlockShift];
        return offset == 0.0f ? sums_[slot] : sums_[slot] + offset;
    }

    // Forms the sum of slot from the one before it, one by one, as the plain fold does. Inline:
    // a call would save and restore more registers than its own work takes.
    [[gnu::always_inline]] float Fold(const float* values, std::uint32_t slot, float previous) {
        Settle(slot >> kBlockShift);
        return FoldSettled(values, slot, previous);
    }

    // Fold for a slot whose block holds no offset.
    [[gnu::always_inline]] float FoldSettled(const float* values, std::uint32_t slot, float previous) {
        const std::uint32_t block = slot >> kBlockShift;
        const float sum = previous + values[slot];
        sums_[slot] = sum;
        if ((slot & (kBlockSlots - 1)) == 0) firsts_[block] = sum;
        if (((slot + 1) & (kBlockSlots - 1)) == 0 || slot + 1 == capacity_) lasts_[block] = sum;
        const std::uint64_t bit = std::uint64_t{1} << (slot & (kWordSlots - 1));
        std::uint64_t& ties = ties_[slot >> kWordShift];
        const bool wasTie = (ties & bit) != 0;
        const bool tie = FormedAtTie(previous, values[slot], sum);
        if (tie != wasTie) {  // rare: the flag and the block's count are mostly left as they are
            ties ^= bit;
            tieCounts_[block] += tie ? 1u : ~0u;
        }
        return sum;
    }

    // Moves the pending offset of a block into its stored sums.
    void Settle(std::uint32_t block) { Settle(block, offsets_[block]); }

    // Settle, given the block's offset.
    void Settle(std::uint32_t block, float offset) {
        if (offset == 0.0f) return;
        // The eight-lane refold calls no function while its vectors are in registers: the
        // 64-bit Windows convention keeps only the low halves of xmm6 to xmm15 across a call,
        // and the mingw-w64 build (GCC 12) was seen to lose the upper halves there.
        if constexpr (kWide) {
            MoveOffsetIntoSums(block);
        } else {
            SettleOffset(block);
        }
    }

    // Settle for a block with an offset: out of line, so that Fold, which mostly finds none,
    // stays small.
    [[gnu::noinline]] void SettleOffset(std::uint32_t block) { MoveOffsetIntoSums(block); }

    [[gnu::always_inline]] void MoveOffsetIntoSums(std::uint32_t block) {
        const float offset = offsets_[block];
        AddToEach(block << kBlockShift, BlockEnd(block), offset);
        NoteEnds(block, block << kBlockShift, BlockEnd(block));
        offsets_[block] = 0.0f;
    }

    // The stored sums of [first, end), inside block, were written: the block's copies of its
    // first and last follow.
    void NoteEnds(std::uint32_t block, std::uint32_t first, std::uint32_t end) {
        if (first == block << kBlockShift) firsts_[block] = sums_[first];
        if (end == BlockEnd(block)) lasts_[block] = sums_[end - 1];
    }

    // Adds d to every true sum of the whole block by its offset, when that is shown exact: the
    // first and last sums, old and new, lie in one binade, d is a whole number of its spacings,
    // and it is even past a tie. The stored sums of a block with an offset lie in the binade of
    // its true sums (that was shown when the offset was set), so the new offset is a whole
    // number of spacings below the binade's size: exact.
    bool ShiftBlock(std::uint32_t block, float d) {
        const float offset = offsets_[block];
        const float storedFirst = firsts_[block];
        const float oldFirst = storedFirst + offset;
        const float newFirst = oldFirst + d;
        const float newLast = lasts_[block] + offset + d;
        const std::uint32_t first = Bits(storedFirst);
        const std::uint32_t last = Bits(lasts_[block]);
        const std::uint32_t shifted = Bits(newFirst);
        const bool oneBinade = (((first ^ last) | (first ^ shifted) | (first ^ Bits(newLast))) >> 23) == 0;
        if (!oneBinade || !Shiftable(first) || (shifted & kMantissa) == 0 || newFirst - oldFirst != d ||
            (((Bits(oldFirst) ^ shifted) & 1u) != 0 && tieCounts_[block] != 0)) {
            return false;
        }
        offsets_[block] = offset + d;
        return true;
    }

    // ShiftBlock from block on, below end, for as long as it holds; returns the first block
    // where it does not (end if none).
    // The offset of the block returned is put in stopOffset.
    [[gnu::always_inline]] std::uint32_t ShiftBlocks(std::uint32_t block, std::uint32_t end, float d,
                                                     float& stopOffset) {
#if QEN_X86_EXTENSIONS
        if constexpr (kWide) {
            return ShiftBlocksWide(offsets_, firsts_, lasts_, tieCounts_, block, end, d, stopOffset);
        } else
#endif
        {
            while (block < end && ShiftBlock(block, d)) ++block;
            stopOffset = offsets_[block];
            return block;
        }
    }

    // The blocks that lie wholly below slot end.
    std::uint32_t WholeBlocksBelow(std::uint32_t end) const {
        return end >= capacity_ ? BlockCount(static_cast<std::int32_t>(capacity_)) : end >> kBlockShift;
    }

    // Shifts the sums of a settled block from slot first on by d for as long as that is shown
    // exact, at most up to end. Returns the slot where it stopped (first when the shift does
    // not hold there).
    [[gnu::always_inline]] std::uint32_t ShiftRun(std::uint32_t first, std::uint32_t end, float d) {
        const float old = sums_[first];
        const float shifted = old + d;
        if (!ShiftStaysInBinade(old, shifted, d)) return first;
        // An odd number of spacings does not hold at a tie, and ends the run at the next one.
        if (ShiftIsOdd(old, shifted)) {
            if (TieAt(first)) return first;
            end = NextTie(first + 1, end);
        }
        // The sums grow along the ring, and so do the shifted sums: the slots whose old and new
        // sums stay in the binade of the first are a run, those where both are below the top of
        // the binade (+inf above the largest). Mostly it reaches end; else FirstLeaving finds
        // its end.
        const std::uint32_t binade = Bits(old) >> 23;
        const float high = platform::BitCast<float>((binade + 1) << 23);
        const auto inBinade = [&](std::uint32_t slot) { return std::max(sums_[slot], sums_[slot] + d) < high; };
        std::uint32_t inside = end;  // the run holds [first, inside)
        if (!inBinade(end - 1)) inside = FirstLeaving(first + 1, end - 1, d, high);
        // The block's copies of its first and last sums are taken from the old sums, by the
        // same additions as AddToEach's, so that they need not wait for its stores.
        const std::uint32_t block = first >> kBlockShift;
        if (first == block << kBlockShift) firsts_[block] = shifted;
        if (inside == BlockEnd(block)) lasts_[block] = sums_[inside - 1] + d;
        AddToEach(first, inside, d);
        return inside;
    }

    // How many of the kWindowSlots slots from slot on keep both their old sum and that sum
    // shifted by d below high.
    [[gnu::always_inline]] std::uint32_t CountBelowTop(std::uint32_t slot, float d, float high) const {
#if QEN_X86_EXTENSIONS
        if constexpr (kWide) return CountBelowTopWide(sums_ + slot, d, high);
#endif
        std::uint32_t count = 0;
        for (std::uint32_t k = 0; k < kWindowSlots; ++k) {
            count += static_cast<std::uint32_t>(std::max(sums_[slot + k], sums_[slot + k] + d) < high);
        }
        return count;
    }

    // The first slot in [lo, last] whose old or shifted sum reaches high, where slot last does
    // and the slots that do are those from some slot on (ShiftRun). The binade's top moves
    // little from one refold to the next, so the slots around where this block's last search
    // ended are tried first, eight at once; the rest is found by halving, without a branch on the
    // sums (it would be mispredicted at every other step).
    [[gnu::always_inline]] std::uint32_t FirstLeaving(std::uint32_t lo, std::uint32_t last, float d, float high) {
        std::uint32_t& hint = hints_[lo >> kBlockShift];
        if (last - lo >= kWindowSlots) {
            const std::uint32_t start =
                std::clamp(std::max(hint, kWindowSlots / 2) - kWindowSlots / 2, lo, last - kWindowSlots);
            const std::uint32_t below = CountBelowTop(start, d, high);
            if (below < kWindowSlots && (below > 0 || start == lo)) {
                hint = start + below;
                return hint;
            }
            if (below == kWindowSlots) {
                lo = start + kWindowSlots;
            } else {
                last = start;
            }
        }
        // The first slot that leaves lies in [inside, inside + candidates - 1].
        std::uint32_t inside = lo;
        std::uint32_t candidates = last - lo + 1;
        while (candidates > 1) {
            const std::uint32_t half = candidates / 2;
            const std::uint32_t slot = inside + half - 1;
            const auto in = static_cast<std::uint32_t>(std::max(sums_[slot], sums_[slot] + d) < high);
            inside += half & (0u - in);
            candidates -= half;
        }
        hint = inside;
        return inside;
    }

    [[gnu::always_inline]] void AddToEach(std::uint32_t first, std::uint32_t end, float d) {
#if QEN_X86_EXTENSIONS
        if constexpr (kWide) {
            AddToEachWide(sums_, first, end, d);
            return;
        }
#endif
        AddToEachPortable(sums_, first, end, d);
    }

    void Prefetch(std::uint32_t slot) const {
        if (slot >= capacity_) return;
        if (slot > 0) PrefetchLine(sums_ + slot - 1);
        PrefetchLine(sums_ + slot);
        PrefetchLine(ties_ + (slot >> kWordShift));
        PrefetchLine(offsets_ + (slot >> kBlockShift));
        PrefetchLine(firsts_ + (slot >> kBlockShift));
        PrefetchLine(lasts_ + (slot >> kBlockShift));
        PrefetchLine(tieCounts_ + (slot >> kBlockShift));
    }

    std::uint32_t BlockEnd(std::uint32_t block) const {
        return std::min((block + 1) << kBlockShift, capacity_);
    }

    bool TieAt(std::uint32_t slot) const {
        return ((ties_[slot >> kWordShift] >> (slot & (kWordSlots - 1))) & 1u) != 0;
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
        std::fill(offsets_, offsets_ + kFactArrays * FactEntries(capacity), 0.0f);
    }

    std::uint32_t capacity_;
    float* sums_;
    std::uint64_t* ties_;
    float* offsets_;
    float* firsts_;
    float* lasts_;
    std::uint32_t* tieCounts_;
    // Per block, the slot where the last search for a run's end in it ended: only where the next
    // search starts, never a fact the sums rest on.
    std::uint32_t* hints_;
};

// Refolds the slots first to end - 1, whose old sums still are the plain fold of the values
// they hold, given the new sum of the slot before first (previous) and, where known, its old
// sum (oldPrevious): the old sum of first was formed from it. Where the new sums are the old
// ones shifted by one d, they are shifted; elsewhere they are formed one by one, and once one
// comes out as it was, every later one is as it was.
template <bool kWide>
[[gnu::always_inline]] inline void RefoldOldSums(Sums<kWide>& sums, const float* values, std::uint32_t first,
                                                 std::uint32_t end, float previous, const float* oldPrevious,
                                                 bool ordered) {
    std::uint32_t i = first;
    bool shifting = false;
    float d = 0.0f;
    if (oldPrevious != nullptr) {
        // The slot before first is taken as if just formed one by one below.
        if (Bits(*oldPrevious) == Bits(previous)) return;
        shifting = ordered && InOneBinade(Bits(*oldPrevious), Bits(previous));
        if (shifting) d = previous - *oldPrevious;  // exact: both lie in one binade
    }
    while (i < end) {
        if (shifting) {
            std::uint32_t block = i >> kBlockShift;
            if ((i & (kBlockSlots - 1)) == 0) {
                // The block where the walk stopped failed its check: its sums are shifted one
                // by one at once, without a second check.
                float offset = 0.0f;
                block = sums.ShiftBlocks(block, sums.WholeBlocksBelow(end), d, offset);
                i = block << kBlockShift;
                if (i >= end) return;
                sums.Settle(block, offset);
            } else {
                sums.Settle(block);
            }
            const std::uint32_t stop = sums.ShiftRun(i, std::min(sums.BlockEnd(block), end), d);
            if (stop > i) {
                i = stop;
                continue;
            }
            shifting = false;
            previous = sums.True(i - 1);
        }
        sums.Settle(i >> kBlockShift);
        const float old = sums.sums_[i];
        const float sum = sums.FoldSettled(values, i, previous);
        if (Bits(old) == Bits(sum)) return;
        shifting = ordered && InOneBinade(Bits(old), Bits(sum));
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
           kFactArrays * FactEntries(capacity) * sizeof(float);
}

void ForgetPartialSums(SCalcStack& stack) {
    stack.partialValid = 0;
    stack.foldedEnd = 0;
    stack.lastWritten = 0;
    stack.unorderedValues = 0;
    if (stack.partialSums == nullptr) return;
    Sums<>(stack).Forget();
    // Slots at and past count were never written: they hold 0.
    for (std::uint32_t i = 0; i < stack.count; ++i) {
        if (!(stack.values[i] >= 0.0f)) ++stack.unorderedValues;
    }
}

ShiftWidth WidestShift() { return AvxUsable() ? ShiftWidth::kEight : ShiftWidth::kPortable; }

namespace {
ShiftWidth& ChosenWidth() {
    static ShiftWidth width = WidestShift();
    return width;
}
}  // namespace

void ChooseShiftWidth(ShiftWidth width) { ChosenWidth() = width; }

float RefoldPartialSums(SCalcStack& stack) { return RefoldPartialSums(stack, ChosenWidth()); }

namespace {

// The whole refold, inlined into one function for each width, so that the wide one is compiled
// with AVX throughout: its eight-lane steps are inlined instead of called, and what they find
// stays in registers.
template <bool kWide>
[[gnu::always_inline]] inline float Refold(SCalcStack& stack) {
    Sums<kWide> sums(stack);
    const std::uint32_t count = stack.count;
    // Slots from partialValid to lastWritten were written since the last refold; from there
    // to foldedEnd the old sums are the fold of the values still held; beyond it there are none.
    const std::uint32_t writtenEnd = std::min(stack.lastWritten + 1, count);
    const std::uint32_t oldEnd = std::min(stack.foldedEnd, count);
    std::uint32_t i = stack.partialValid;
    float previous = i > 0 ? sums.True(i - 1) : 0.0f;
    // The old sum of the last slot written, where the last refold left one: the old sum after
    // it was formed from it, so the sums from there on can be shifted without forming one first.
    const bool oldKnown = i < writtenEnd && writtenEnd < oldEnd;
    const float oldLast = oldKnown ? sums.True(writtenEnd - 1) : 0.0f;
    for (; i < writtenEnd; ++i) previous = sums.Fold(stack.values, i, previous);
    if (i < oldEnd) {
        RefoldOldSums(sums, stack.values, i, oldEnd, previous, oldKnown ? &oldLast : nullptr,
                      stack.unorderedValues == 0);
        i = oldEnd;
        previous = sums.True(i - 1);
    }
    for (; i < count; ++i) previous = sums.Fold(stack.values, i, previous);
    stack.partialValid = count;
    stack.foldedEnd = count;
    stack.lastWritten = 0;
    return previous;
}

[[gnu::flatten]] float RefoldPortable(SCalcStack& stack) { return Refold<false>(stack); }

#if QEN_X86_EXTENSIONS
QEN_TARGET("avx") [[gnu::flatten]] float RefoldWide(SCalcStack& stack) { return Refold<true>(stack); }
#endif

}  // namespace

float RefoldPartialSums(SCalcStack& stack, [[maybe_unused]] ShiftWidth width) {
#if QEN_X86_EXTENSIONS
    if (width == ShiftWidth::kEight && AvxUsable()) return RefoldWide(stack);
#endif
    return RefoldPortable(stack);
}

float PartialSumAt(const SCalcStack& stack, std::uint32_t slot) { return Sums<>(stack).True(slot); }

void PrefetchPartialSums(const SCalcStack& stack, std::uint32_t slot) {
    Sums<>(stack).Prefetch(slot);
}
