#include "numeric/partial_sums.h"

#include <algorithm>
#include <bit>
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
// With no negative value and no NaN held, the sums never decrease along the ring, so the slots
// whose sums share a binade lie side by side. The refold keeps them in pieces: runs of slots
// whose true sums all lie in one binade, each with an offset that its stored sums leave out.
// A piece whose first and last sums, old and new, lie strictly inside its binade takes a shift
// of all its sums by one addition to its offset. Where a binade ends, the few sums that move
// from one binade to the next are formed one by one and change piece; from the first sum of
// the next binade on, the new sums are again the old ones plus one (other) constant. A refold
// after a write thus costs a few additions per binade that the sums after the slot pass
// through, whatever the length of the ring.
//
// Offsets stay exact: a piece's offset and its stored sums are whole numbers of its binade's
// spacing u (each shift it took is one, and a slot joins it as its true sum less the offset),
// and a whole number of spacings below the binade's top in magnitude is a float. Where the
// offset or a stored sum would reach the top, the piece's offset is first moved into its
// stored sums (settled), which then are its true sums.

namespace {

constexpr std::uint32_t kMantissa = 0x007FFFFFu;
// Tie flags, one bit per slot, 64 to a word.
constexpr std::uint32_t kWordShift = 6;
constexpr std::uint32_t kWordSlots = 1u << kWordShift;
// The binade of a piece whose sums are formed one by one whenever the refold reaches them:
// while a negative value or a NaN is held (the sums then need not grow along the ring), or
// where the table of pieces was full.
constexpr std::uint32_t kUnshifted = 256;
// Pieces the table holds. With the sums growing along the ring there is at most one piece per
// binade (254 of them) and a few more where a write or a tie split one; the table is built
// afresh from the sums when it holds more than kRebuildAbove.
constexpr std::uint32_t kMostPieces = 512;
constexpr std::uint32_t kRebuildAbove = 256;
// Slots of a piece with no offset small enough to join the next piece of its binade.
constexpr std::uint32_t kSmallPiece = 32;

std::uint32_t Bits(float x) { return platform::BitCast<std::uint32_t>(x); }

// The exponent field of a sum; a sign bit makes it 256 or more.
std::uint32_t BinadeOf(float x) { return Bits(x) >> 23; }

// The least float above every float of binade: 2^(binade - 126), +inf above the largest.
float TopOf(std::uint32_t binade) { return platform::BitCast<float>((binade + 1) << 23); }

std::uint32_t TieWords(std::int32_t capacity) {
    return (static_cast<std::uint32_t>(capacity) + kWordSlots - 1) >> kWordShift;
}

std::size_t SumBytes(std::int32_t capacity) {
    const std::size_t bytes = static_cast<std::size_t>(capacity) * sizeof(float);
    return (bytes + sizeof(std::uint64_t) - 1) & ~(sizeof(std::uint64_t) - 1);
}

// Positive, normal, not a power of two: a sum that can be shifted inside its binade.
bool Shiftable(std::uint32_t bits) {
    const std::uint32_t exponent = bits >> 23;  // a sign bit makes it 256 or more
    return exponent - 1 < 254 && (bits & kMantissa) != 0;
}

// Both shiftable and in one binade: then their difference is exact.
bool InOneBinade(std::uint32_t a, std::uint32_t b) {
    return (a >> 23) == (b >> 23) && Shiftable(a) && (b & kMantissa) != 0;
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

// Adding d to each of a run of stored sums, each lane the scalar addition: four lanes at a time
// in the portable form (SSE2 is the baseline of x86-64; other processors take what their
// compiler makes of it), eight in the wide form (AVX), which is only called where AvxUsable().
using Floats4 = float __attribute__((vector_size(4 * sizeof(float))));

// Adds d to the sums of slots first to end - 1, Vec's lanes at a time, when the run has at least
// that many; false, and nothing added, when it is shorter. The last lanes are shifted from their
// old sums before the loop and stored after it: the lanes that the loop shifted too get the same
// bits again, and no sum is left over for a lane-by-lane tail.
template <class Vec>
[[gnu::always_inline]] inline bool AddInVectors(float* sums, std::uint32_t first, std::uint32_t end, float d) {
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
    if (AddInVectors<Floats4>(sums, first, end, d)) return;
    for (std::uint32_t i = first; i < end; ++i) sums[i] += d;
}

#if QEN_X86_EXTENSIONS
// Eight-lane values live only inside the AVX function below, which calls nothing and is never
// inlined into code compiled without AVX; the compiler's note on passing them does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
using Floats8 = float __attribute__((vector_size(8 * sizeof(float))));

QEN_TARGET("avx") void AddToEachWide(float* sums, std::uint32_t first, std::uint32_t end, float d) {
    // Eight at a time; a run of 4 to 7 four at a time, in two stores that may overlap.
    if (AddInVectors<Floats8>(sums, first, end, d) || AddInVectors<Floats4>(sums, first, end, d)) return;
    for (std::uint32_t i = first; i < end; ++i) sums[i] += d;
}
#endif

// A run of slots whose true sums lie in one binade (or any, for kUnshifted): true sum = stored
// sum + offset, exactly. A piece ends where the next one starts, the last at the table's end.
struct Piece {
    std::uint32_t start;
    float offset;
    std::uint32_t binade;  // the exponent field of every true sum of the piece, or kUnshifted
    std::uint32_t ties;    // slots of the piece whose sum was formed at a tie
};

struct PieceTable {
    std::uint32_t count;      // pieces in use
    std::uint32_t end;        // the slots they cover: 0 to end - 1
    std::uint32_t unshifted;  // pieces of binade kUnshifted
    std::uint32_t reserved;
    Piece pieces[kMostPieces + 1];  // one more than used, so that End may read past the last
};

// What a shift of a piece's sums from a slot on found.
enum class Shift {
    kHolds,       // every sum moves by d
    kBottomFails, // the first one cannot be shown to
    kTie,         // d is an odd number of spacings and a sum was formed at a tie
    kTopLeaves,   // the last sums move out of the binade
};

// The storage: the sums (a float per slot), one tie flag per slot (64 to a word), and the
// table of pieces.
class Ring {
public:
    Ring(const SCalcStack& stack, bool wide)
        : sums_(stack.partialSums),
          ties_(reinterpret_cast<std::uint64_t*>(reinterpret_cast<char*>(stack.partialSums) +
                                                 SumBytes(stack.capacity))),
          table_(*reinterpret_cast<PieceTable*>(ties_ + TieWords(stack.capacity))),
          values_(stack.values),
          wide_(wide) {}

    std::uint32_t Count() const { return table_.count; }
    Piece& At(std::uint32_t k) { return table_.pieces[k]; }
    const Piece& At(std::uint32_t k) const { return table_.pieces[k]; }
    std::uint32_t End(std::uint32_t k) const { return k + 1 < table_.count ? table_.pieces[k + 1].start : table_.end; }

    // The piece holding slot (below the table's end).
    std::uint32_t PieceOf(std::uint32_t slot) const {
        std::uint32_t lo = 0;
        std::uint32_t candidates = table_.count;
        while (candidates > 1) {
            const std::uint32_t half = candidates / 2;
            if (table_.pieces[lo + half].start <= slot) lo += half;
            candidates -= half;
        }
        return lo;
    }

    float True(std::uint32_t slot) const { return sums_[slot] + table_.pieces[PieceOf(slot)].offset; }

    // Forms the sum of slot from the new sum before it, as the plain fold does, and records
    // whether it was a tie; the flag's change is counted in the piece that holds the slot.
    float Form(std::uint32_t slot, float previous, Piece* holder) {
        const float sum = previous + values_[slot];
        const std::uint64_t bit = std::uint64_t{1} << (slot & (kWordSlots - 1));
        std::uint64_t& word = ties_[slot >> kWordShift];
        const bool tie = FormedAtTie(previous, values_[slot], sum);
        if (tie != ((word & bit) != 0)) {  // rare: the flag mostly stays as it was
            word ^= bit;
            if (holder != nullptr) holder->ties += tie ? 1u : ~0u;
        }
        return sum;
    }

    std::uint32_t TieAt(std::uint32_t slot) const {
        return static_cast<std::uint32_t>((ties_[slot >> kWordShift] >> (slot & (kWordSlots - 1))) & 1u);
    }

    // Slots from first to end - 1 whose sum was formed at a tie.
    std::uint32_t TieCount(std::uint32_t first, std::uint32_t end) const {
        std::uint32_t count = 0;
        while (first < end) {
            const std::uint32_t word = first >> kWordShift;
            const std::uint32_t from = first & (kWordSlots - 1);
            const std::uint32_t to = std::min(end - (word << kWordShift), kWordSlots);
            std::uint64_t bits = ties_[word] >> from;
            if (to - from < kWordSlots) bits &= (std::uint64_t{1} << (to - from)) - 1;
            count += static_cast<std::uint32_t>(std::popcount(bits));
            first = (word << kWordShift) + to;
        }
        return count;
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

    // Puts piece at index k, moving the later ones up; false when the table is full.
    bool Insert(std::uint32_t k, const Piece& piece) {
        if (table_.count == kMostPieces) return false;
        std::memmove(&table_.pieces[k + 1], &table_.pieces[k], (table_.count - k) * sizeof(Piece));
        table_.pieces[k] = piece;
        ++table_.count;
        if (piece.binade == kUnshifted) ++table_.unshifted;
        return true;
    }

    void Erase(std::uint32_t k) {
        if (table_.pieces[k].binade == kUnshifted) --table_.unshifted;
        std::memmove(&table_.pieces[k], &table_.pieces[k + 1], (table_.count - k - 1) * sizeof(Piece));
        --table_.count;
    }

    // Splits piece k at slot (inside it): the slots from slot on become piece k + 1, with the
    // same offset and binade. False when the table is full.
    bool Split(std::uint32_t k, std::uint32_t slot) {
        const Piece& piece = At(k);
        const Piece upper = {slot, piece.offset, piece.binade, TieCount(slot, End(k))};
        if (!Insert(k + 1, upper)) return false;
        At(k).ties -= upper.ties;
        return true;
    }

    void AddToEach(std::uint32_t first, std::uint32_t end, float d) {
#if QEN_X86_EXTENSIONS
        if (wide_) {
            AddToEachWide(sums_, first, end, d);
            return;
        }
#endif
        AddToEachPortable(sums_, first, end, d);
    }

    // Moves piece k's offset into its stored sums, which then are its true sums.
    void Settle(std::uint32_t k) {
        Piece& piece = At(k);
        if (piece.offset == 0.0f) return;
        AddToEach(piece.start, End(k), piece.offset);
        piece.offset = 0.0f;
    }

    // Makes piece k one whose sums are formed one by one (its stored sums are then its true sums).
    void Unshift(std::uint32_t k) {
        Settle(k);
        if (At(k).binade != kUnshifted) ++table_.unshifted;
        At(k).binade = kUnshifted;
    }

    // Stores sum, the true sum of slot, into piece k when its binade takes it exactly; false
    // when it does not.
    bool StoreInto(std::uint32_t k, std::uint32_t slot, float sum) {
        const Piece& piece = At(k);
        // Pieces of infinities (and those formed one by one) have no offset.
        if (piece.binade == kUnshifted || (piece.binade == 255 && BinadeOf(sum) == 255)) {
            sums_[slot] = sum;
            return true;
        }
        if (BinadeOf(sum) != piece.binade) return false;
        const float stored = sum - piece.offset;
        if (!(std::fabs(stored) < TopOf(piece.binade))) return false;
        sums_[slot] = stored;
        return true;
    }

    // Whether the sums of piece k from slot first on, below end, all move by d, given that the
    // sum before first moved by exactly d. high is set to the new sum of slot end - 1 when they do.
    Shift TryShift(std::uint32_t k, std::uint32_t first, std::uint32_t end, float d, float& high) const {
        const Piece& piece = At(k);
        const std::uint32_t binade = piece.binade;
        if (binade - 1 >= 254) return Shift::kBottomFails;  // zeros, subnormals, infinities, kUnshifted
        const float oldLow = sums_[first] + piece.offset;
        const float newLow = oldLow + d;
        const std::uint32_t oldBits = Bits(oldLow);
        const std::uint32_t newBits = Bits(newLow);
        if ((oldBits >> 23) != binade || (newBits >> 23) != binade || (oldBits & kMantissa) == 0 ||
            (newBits & kMantissa) == 0 || newLow - oldLow != d) {
            return Shift::kBottomFails;
        }
        if (((oldBits ^ newBits) & 1u) != 0 && piece.ties != TieCount(piece.start, first)) return Shift::kTie;
        high = (sums_[end - 1] + piece.offset) + d;
        return BinadeOf(high) == binade ? Shift::kHolds : Shift::kTopLeaves;
    }

    // Adds d to the true sums of piece k from slot first on (TryShift showed it exact); the slots
    // before first hold new true sums, stored against the old offset.
    void ApplyShift(std::uint32_t k, std::uint32_t first, float d) {
        Piece& piece = At(k);
        const float offset = piece.offset;
        const float moved = offset + d;
        const float top = TopOf(piece.binade);
        bool fits = std::fabs(moved) < top;
        for (std::uint32_t i = piece.start; fits && i < first; ++i) fits = std::fabs((sums_[i] + offset) - moved) < top;
        if (fits) {
            for (std::uint32_t i = piece.start; i < first; ++i) sums_[i] = (sums_[i] + offset) - moved;
            piece.offset = moved;
            return;
        }
        const std::uint32_t end = End(k);
        Settle(k);
        AddToEach(first, end, d);
    }

    // The first slot from first + 1 on, below end, whose old sum moved by d leaves piece k's
    // binade, where slot end - 1's does and slot first's does not. The top moves little from one
    // refold to the next, so the last few slots are tried first; the rest is found by halving.
    std::uint32_t FirstLeaving(std::uint32_t k, std::uint32_t first, std::uint32_t end, float d) const {
        const Piece& piece = At(k);
        const auto leaves = [&](std::uint32_t slot) {
            return BinadeOf((sums_[slot] + piece.offset) + d) != piece.binade;
        };
        std::uint32_t inside = first;  // the last slot known to stay
        std::uint32_t leaving = end - 1;
        for (int tries = 0; tries < 4 && leaving - inside > 1; ++tries) {
            if (!leaves(leaving - 1)) return leaving;
            --leaving;
        }
        while (leaving - inside > 1) {
            const std::uint32_t middle = inside + (leaving - inside) / 2;
            if (leaves(middle)) {
                leaving = middle;
            } else {
                inside = middle;
            }
        }
        return leaving;
    }

    // Cuts the table at slot end: the pieces from there on are dropped.
    void Truncate(std::uint32_t end) {
        if (table_.end <= end) return;
        while (table_.count > 0 && At(table_.count - 1).start >= end) Erase(table_.count - 1);
        if (table_.count > 0) {
            Piece& last = At(table_.count - 1);
            last.ties -= TieCount(end, table_.end);
        }
        table_.end = end;
    }

    // Every piece settled, and the table one piece of kUnshifted over all its slots.
    void MakeUnshifted() {
        if (table_.count == 1 && At(0).binade == kUnshifted) return;
        for (std::uint32_t k = 0; k < table_.count; ++k) Settle(k);
        table_.count = 0;
        table_.unshifted = 0;
        if (table_.end > 0) Insert(0, Piece{0, 0.0f, kUnshifted, TieCount(0, table_.end)});
    }

    // The table built afresh from the sums: every piece settled, and a piece for each run of
    // slots whose sums share a binade.
    void Rebuild() {
        for (std::uint32_t k = 0; k < table_.count; ++k) Settle(k);
        table_.count = 0;
        table_.unshifted = 0;
        std::uint32_t slot = 0;
        while (slot < table_.end) {
            const std::uint32_t binade = BinadeOf(sums_[slot]);
            std::uint32_t end = slot + 1;
            while (end < table_.end && BinadeOf(sums_[end]) == binade) ++end;
            // Sums that fall along the ring (the stored ones still folding a value held no
            // more) would need too many pieces: the rest is formed one by one until rebuilt.
            const bool room = table_.count < kRebuildAbove;
            if (!room) end = table_.end;
            Insert(table_.count, Piece{slot, 0.0f, room ? binade : kUnshifted, TieCount(slot, end)});
            slot = end;
        }
    }

    // Appends slot, just formed with sum, to the last piece, or to a new one.
    void Append(std::uint32_t slot, float sum) {
        const std::uint32_t last = table_.count - 1;
        table_.end = slot + 1;
        if (table_.count > 0 && StoreInto(last, slot, sum)) {
            At(last).ties += TieAt(slot);
            return;
        }
        if (Insert(table_.count, Piece{slot, 0.0f, BinadeOf(sum), TieAt(slot)})) {
            sums_[slot] = sum;
            return;
        }
        Unshift(last);  // the table is full
        sums_[slot] = sum;
        At(last).ties += TieAt(slot);
    }

    void Prefetch(std::uint32_t slot) const {
        if (slot > 0) PrefetchLine(sums_ + slot - 1);
        PrefetchLine(sums_ + slot);
        PrefetchLine(ties_ + (slot >> kWordShift));
        PrefetchLine(&table_);
        PrefetchLine(&table_.pieces[3]);
    }

    void Forget(std::int32_t capacity) {
        std::fill(ties_, ties_ + TieWords(capacity), std::uint64_t{0});
        table_.count = 0;
        table_.end = 0;
        table_.unshifted = 0;
    }

    float* sums_;
    std::uint64_t* ties_;
    PieceTable& table_;
    const float* values_;
    bool wide_;
};

// One refold after writes: the slots written are formed one by one, then the old sums after
// them are shifted piece by piece, and formed one by one only where a shift cannot be shown.
class Refold {
public:
    Refold(Ring& ring, float previous) : ring_(ring), previous_(previous) {}

    float Previous() const { return previous_; }

    // Makes slot the start of a piece, when it lies inside one; the index of the piece that
    // holds it then.
    std::uint32_t CutAt(std::uint32_t slot) {
        const std::uint32_t k = ring_.PieceOf(slot);
        if (ring_.At(k).start == slot) return k;
        if (ring_.Split(k, slot)) return k + 1;
        ring_.Unshift(k);  // the table is full: formed one by one from there
        return k;
    }

    // Forms slot, which was written, from the front of piece k, and stores it with the pieces
    // before. Returns the piece that holds the slot after it.
    std::uint32_t FormWritten(std::uint32_t slot, std::uint32_t k) {
        if (ring_.At(k).start < slot) {  // inside an unshifted piece that could not be cut
            if (slot < ring_.End(k)) {
                previous_ = ring_.Form(slot, previous_, &ring_.At(k));
                ring_.sums_[slot] = previous_;
                return k;
            }
            ++k;
        }
        ring_.At(k).ties -= ring_.TieAt(slot);
        previous_ = ring_.Form(slot, previous_, nullptr);
        ++ring_.At(k).start;
        Place(k, slot, previous_);
        return k;
    }

    // Refolds the old sums from slot on, which piece k holds (or the one before it), up to the
    // table's end. shifted: the sum before moved by exactly d.
    void Walk(std::uint32_t k, std::uint32_t slot, bool shifted, float d) {
        while (k < ring_.Count() && ring_.End(k) <= slot) ++k;
        while (k < ring_.Count()) {
            if (shifted && ShiftPiece(k, slot, d)) continue;
            if (!FormOld(k, slot, shifted, d)) return;
        }
    }

private:
    // Shifts piece k's sums from slot on by d where that is shown, and moves on past them; false
    // when nothing was shifted.
    bool ShiftPiece(std::uint32_t& k, std::uint32_t& slot, float d) {
        const std::uint32_t end = ring_.End(k);
        float high = 0.0f;
        Shift found = ring_.TryShift(k, slot, end, d, high);
        if (found == Shift::kTopLeaves) {
            // The sums that leave become a piece of their own, which is then formed one by one.
            const std::uint32_t leaving = ring_.FirstLeaving(k, slot, end, d);
            found = ring_.Split(k, leaving) ? ring_.TryShift(k, slot, leaving, d, high) : Shift::kBottomFails;
        } else if (found == Shift::kTie) {
            // Shifted up to the first tie, which starts a piece of its own.
            const std::uint32_t tie = ring_.NextTie(slot, end);
            if (tie > slot && ring_.Split(k, tie)) found = ring_.TryShift(k, slot, tie, d, high);
        }
        if (found != Shift::kHolds) return false;
        MergeBefore(k);
        ring_.ApplyShift(k, slot, d);
        previous_ = high;
        slot = ring_.End(k);
        if (k > 0 && ring_.At(k - 1).binade == ring_.At(k).binade) MergeIntoBefore(k);
        ++k;
        return true;
    }

    // Piece k, small and refolded, joins the piece before it, of the same binade: its sums stored
    // against that one's offset. k then indexes the joined piece.
    [[gnu::noinline]] void MergeIntoBefore(std::uint32_t& k) {
        Piece& before = ring_.At(k - 1);
        const Piece& piece = ring_.At(k);
        const std::uint32_t end = ring_.End(k);
        if (piece.binade == kUnshifted || end - piece.start > kSmallPiece) return;
        const float top = TopOf(piece.binade);
        for (std::uint32_t i = piece.start; i < end; ++i) {
            if (!(std::fabs((ring_.sums_[i] + piece.offset) - before.offset) < top)) return;
        }
        for (std::uint32_t i = piece.start; i < end; ++i) {
            ring_.sums_[i] = (ring_.sums_[i] + piece.offset) - before.offset;
        }
        before.ties += piece.ties;
        ring_.Erase(k);
        --k;
    }

    // Forms old slot, the first not yet formed of piece k, and moves on; false when its sum came
    // out as it was, so that every later one is as it was too.
    bool FormOld(std::uint32_t& k, std::uint32_t& slot, bool& shifted, float& d) {
        Piece& piece = ring_.At(k);
        const float old = ring_.sums_[slot] + piece.offset;
        const float sum = ring_.Form(slot, previous_, &piece);
        if (Bits(sum) == Bits(old)) return false;
        shifted = InOneBinade(Bits(old), Bits(sum));
        if (shifted) d = sum - old;  // exact: both lie in one binade
        const std::uint32_t binade = BinadeOf(sum);
        const bool first = slot == piece.start;
        if (first && k > 0 && ring_.At(k - 1).binade == binade && binade != piece.binade) {
            // The sum moved into the binade of the piece before: it joins that one (Place).
        } else if (piece.binade == kUnshifted || binade == piece.binade) {
            if (first && k > 0 && ring_.At(k - 1).binade == binade) {
                // A piece of the same binade just before: the slot joins it, so that a piece
                // split off at a binade's top is taken back when its sums stay below it.
                piece.ties -= ring_.TieAt(slot);
                ++piece.start;
                Place(k, slot, sum);
                previous_ = sum;
                ++slot;
                return true;
            }
            MergeBefore(k);
            StayInPiece(k, slot, sum);
            previous_ = sum;
            ++slot;
            if (slot == ring_.End(k)) ++k;
            return true;
        }
        if (first) {
            // It leaves for the piece before, or one of its own.
            const std::uint32_t tie = ring_.TieAt(slot);
            piece.ties -= tie;
            ++piece.start;
            Place(k, slot, sum);
            previous_ = sum;
            ++slot;
            return true;
        }
        if (ring_.Split(k, slot)) {
            // A sum inside the piece left its binade upwards, and so do all after it: they are a
            // piece of their own, which forms this one again as its first.
            shifted = false;
            ++k;
            return true;
        }
        ring_.Unshift(k);  // the table is full
        ring_.sums_[slot] = sum;
        previous_ = sum;
        ++slot;
        if (slot == ring_.End(k)) ++k;
        return true;
    }

    // Stores slot's new sum in piece k, whose binade it lies in.
    void StayInPiece(std::uint32_t k, std::uint32_t slot, float sum) {
        if (ring_.StoreInto(k, slot, sum)) return;
        ring_.Settle(k);  // the offset would not take it exactly
        ring_.sums_[slot] = sum;
    }

    // Stores sum, the new true sum of slot, which was just taken from the front of piece k (with
    // its tie flag counted out): in the piece before when it lies in that one's binade, else in a
    // piece of its own put before k. k then indexes the piece after the slot.
    void Place(std::uint32_t& k, std::uint32_t slot, float sum) {
        const std::uint32_t tie = ring_.TieAt(slot);
        if (ring_.At(k).start == ring_.End(k)) ring_.Erase(k);
        if (k > 0 && ring_.At(k - 1).binade == BinadeOf(sum)) {
            // The piece before takes it; its offset is first moved into its sums where it
            // would not take the sum exactly.
            if (!ring_.StoreInto(k - 1, slot, sum)) {
                ring_.Settle(k - 1);
                ring_.sums_[slot] = sum;
            }
            ring_.At(k - 1).ties += tie;
        } else if (k > 0 && ring_.StoreInto(k - 1, slot, sum)) {
            ring_.At(k - 1).ties += tie;  // an unshifted piece, or one of infinities
        } else if (ring_.Insert(k, Piece{slot, 0.0f, BinadeOf(sum), tie})) {
            ring_.sums_[slot] = sum;
            ++k;
        } else if (k > 0) {
            // The table is full (so k was not emptied): the piece before takes the slot, and is
            // formed one by one from now on.
            ring_.Unshift(k - 1);
            ring_.sums_[slot] = sum;
            ring_.At(k - 1).ties += tie;
        } else {
            --ring_.At(k).start;
            ring_.Unshift(k);
            ring_.sums_[slot] = sum;
            ring_.At(k).ties += tie;
        }
    }

    // A small piece just before piece k and in its binade (one that slots leaving their binade
    // just started) joins it: its true sums stored against k's offset.
    void MergeBefore(std::uint32_t& k) {
        if (k > 0 && ring_.At(k - 1).binade == ring_.At(k).binade) MergeInto(k);
    }

    [[gnu::noinline]] void MergeInto(std::uint32_t& k) {
        const Piece& before = ring_.At(k - 1);
        Piece& piece = ring_.At(k);
        if (piece.binade == kUnshifted || piece.start - before.start > kSmallPiece) return;
        const float top = TopOf(piece.binade);
        for (std::uint32_t i = before.start; i < piece.start; ++i) {
            if (!(std::fabs((ring_.sums_[i] + before.offset) - piece.offset) < top)) return;
        }
        for (std::uint32_t i = before.start; i < piece.start; ++i) {
            ring_.sums_[i] = (ring_.sums_[i] + before.offset) - piece.offset;
        }
        piece.start = before.start;
        piece.ties += before.ties;
        ring_.Erase(k - 1);
        --k;
    }

    Ring& ring_;
    float previous_;
};

// While values that are negative or NaN are held: every sum from the first written on formed
// one by one, until one comes out as it was after the slots written.
float RefoldUnordered(Ring& ring, std::uint32_t first, std::uint32_t writtenEnd, std::uint32_t oldEnd,
                      std::uint32_t count) {
    ring.MakeUnshifted();
    Piece* piece = ring.Count() > 0 ? &ring.At(0) : nullptr;
    float previous = first > 0 ? ring.sums_[first - 1] : 0.0f;
    std::uint32_t i = first;
    for (; i < std::min(writtenEnd, oldEnd); ++i) {
        previous = ring.Form(i, previous, piece);
        ring.sums_[i] = previous;
    }
    for (; i < oldEnd; ++i) {
        const float old = ring.sums_[i];
        const float sum = ring.Form(i, previous, piece);
        if (Bits(sum) == Bits(old)) break;
        ring.sums_[i] = previous = sum;
    }
    if (oldEnd < count) {
        previous = oldEnd > 0 ? ring.sums_[oldEnd - 1] : 0.0f;
        for (i = oldEnd; i < count; ++i) {
            previous = ring.Form(i, previous, nullptr);
            ring.sums_[i] = previous;
        }
        ring.table_.end = count;
        if (ring.Count() == 0) {
            ring.Insert(0, Piece{0, 0.0f, kUnshifted, ring.TieCount(0, count)});
        } else {
            ring.At(0).ties += ring.TieCount(oldEnd, count);
        }
    }
    return count > 0 ? ring.sums_[count - 1] : 0.0f;
}

float RefoldRing(SCalcStack& stack, bool wide) {
    Ring ring(stack, wide);
    const std::uint32_t count = stack.count;
    // Slots from partialValid to lastWritten were written since the last refold; from there
    // to foldedEnd the old sums are the fold of the values still held; beyond it there are none.
    const std::uint32_t oldEnd = std::min(stack.foldedEnd, count);
    const std::uint32_t first = std::min(stack.partialValid, oldEnd);
    const std::uint32_t writtenEnd = std::max(first, std::min(stack.lastWritten + 1, count));
    stack.partialValid = count;
    stack.foldedEnd = count;
    stack.lastWritten = 0;
    ring.Truncate(oldEnd);
    if (stack.unorderedValues != 0) return RefoldUnordered(ring, first, writtenEnd, oldEnd, count);
    if (ring.table_.unshifted > 0 || ring.Count() > kRebuildAbove) ring.Rebuild();

    // The old sum of the last slot written, where the last refold left one: the old sum after
    // it was formed from it, so the sums from there on can be shifted without forming one first.
    const bool oldKnown = first < writtenEnd && writtenEnd < oldEnd;
    const float oldLast = oldKnown ? ring.True(writtenEnd - 1) : 0.0f;
    Refold refold(ring, first > 0 ? ring.True(first - 1) : 0.0f);
    const std::uint32_t formedEnd = std::min(writtenEnd, oldEnd);
    std::uint32_t k = first < oldEnd ? refold.CutAt(first) : ring.Count();
    for (std::uint32_t i = first; i < formedEnd; ++i) k = refold.FormWritten(i, k);
    float last = refold.Previous();
    if (formedEnd < oldEnd) {
        const float previous = refold.Previous();
        if (!oldKnown || Bits(oldLast) != Bits(previous)) {
            const bool shifted = oldKnown && InOneBinade(Bits(oldLast), Bits(previous));
            refold.Walk(k, formedEnd, shifted, shifted ? previous - oldLast : 0.0f);
        }
        last = ring.True(oldEnd - 1);
    }
    for (std::uint32_t i = oldEnd; i < count; ++i) {
        last = ring.Form(i, last, nullptr);
        ring.Append(i, last);
    }
    return count > 0 ? last : 0.0f;
}

}  // namespace

float FoldInSlotOrder(const float* values, std::uint32_t count) {
    float sum = 0.0f;
    for (std::uint32_t i = 0; i < count; ++i) sum += values[i];
    return sum;
}

std::size_t PartialSumBytes(std::int32_t capacity) {
    return SumBytes(capacity) + TieWords(capacity) * sizeof(std::uint64_t) + sizeof(PieceTable);
}

void ForgetPartialSums(SCalcStack& stack) {
    stack.partialValid = 0;
    stack.foldedEnd = 0;
    stack.lastWritten = 0;
    stack.unorderedValues = 0;
    if (stack.partialSums == nullptr) return;
    Ring(stack, false).Forget(stack.capacity);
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

float RefoldPartialSums(SCalcStack& stack, ShiftWidth width) {
    return RefoldRing(stack, width == ShiftWidth::kEight && AvxUsable());
}

float PartialSumAt(const SCalcStack& stack, std::uint32_t slot) { return Ring(stack, false).True(slot); }

void PrefetchPartialSums(const SCalcStack& stack, std::uint32_t slot) {
    if (slot >= static_cast<std::uint32_t>(stack.capacity)) return;
    Ring(stack, false).Prefetch(slot);
}
