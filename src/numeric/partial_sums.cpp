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
// and a whole number of spacings below the binade's top 2^(e+1) in magnitude is a float. The
// offset is kept in [0, 2^(e+1)), so that a true sum of the binade less it lies in (-2^e,
// 2^(e+1)) and is stored exactly; where a shift would take it out, the stored sums are first
// taken against the binade's bottom 2^e.

namespace {

constexpr std::uint32_t kMantissa = 0x007FFFFFu;
// Tie flags, one bit per slot, 64 to a word.
constexpr std::uint32_t kWordShift = 6;
constexpr std::uint32_t kWordSlots = 1u << kWordShift;
// The binade of a piece whose sums are formed one by one whenever the refold reaches them:
// while a negative value or a NaN is held (the sums then need not grow along the ring), or
// where the table of pieces was full.
constexpr std::uint32_t kUnshifted = 256;
// Pieces the table holds. With the sums growing along the ring there is one piece per binade
// the sums pass through (about 15 for a ring of trend magnitudes; only sums spanning more than
// 2^96 pass through more than 96) and a few more where a write or a tie split one; the table is
// built afresh from the sums when it holds more than kRebuildAbove, and where there is no room
// for a piece its slots are formed one by one. 192 pieces keep the storage of a 10,000-slot ring
// within the pages it had before. A build may choose a smaller table: the tests build one where
// it is full all the time.
#ifndef QEN_PARTIAL_SUM_PIECES
#define QEN_PARTIAL_SUM_PIECES 192
#endif
constexpr std::uint32_t kMostPieces = QEN_PARTIAL_SUM_PIECES;
constexpr std::uint32_t kRebuildAbove = kMostPieces / 2;
// Slots of a piece small enough to join its neighbour of the same binade.
constexpr std::uint32_t kSmallPiece = 64;

std::uint32_t Bits(float x) { return platform::BitCast<std::uint32_t>(x); }

// The exponent field of a sum; a sign bit makes it 256 or more.
std::uint32_t BinadeOf(float x) { return Bits(x) >> 23; }

// The least float above every float of binade: 2^(binade - 126), +inf above the largest.
float TopOf(std::uint32_t binade) { return platform::BitCast<float>((binade + 1) << 23); }

std::uint32_t TieWords(std::int32_t capacity) {
    return (static_cast<std::uint32_t>(capacity) + kWordSlots - 1) >> kWordShift;
}

// Words of the summary of the tie flags: one bit per word of flags, set while it holds one.
std::uint32_t SummaryWords(std::int32_t capacity) {
    return (TieWords(capacity) + kWordSlots - 1) >> kWordShift;
}

std::size_t SumBytes(std::int32_t capacity) {
    const std::size_t bytes = static_cast<std::size_t>(capacity) * sizeof(float);
    return (bytes + sizeof(std::uint64_t) - 1) & ~(sizeof(std::uint64_t) - 1);
}

// Positive, normal, not a power of two: a sum that can be shifted inside its binade.
bool Shiftable(std::uint32_t bits) {
    const std::uint32_t exponent = bits >> 23;  // a sign bit makes it 256 or more
    return (exponent - 1 < 254) & ((bits & kMantissa) != 0);
}

// Both shiftable and in one binade: then their difference is exact.
bool InOneBinade(std::uint32_t a, std::uint32_t b) {
    return ((a >> 23) == (b >> 23)) & Shiftable(a) & ((b & kMantissa) != 0);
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

// A run of slots whose true sums all lie in one binade (or anywhere, for kUnshifted): true sum =
// stored sum + offset, exactly. A piece ends where the next one starts.
struct Piece {
    std::uint32_t start;
    float offset;
    std::uint32_t binade;  // the exponent field of every true sum of the piece, or kUnshifted
    std::uint32_t ties;    // slots of the piece whose sum was formed at a tie
};

struct PieceTable {
    std::uint32_t count;      // pieces in use
    std::uint32_t unshifted;  // pieces of binade kUnshifted
    // The piece the last refold left just after the slots it formed: mostly the one the next
    // write starts (only a guess, checked before use).
    std::uint32_t next;
    std::uint32_t reserved;
    // pieces[count] marks where the slots covered end: its start is the first slot past them.
    Piece pieces[kMostPieces + 1];
};

// Slots at most that move at once from one piece to the next, across a binade's top
// (LeaveAtTop) or its bottom (DropAtBottom); more are formed one by one the longer way.
constexpr std::uint32_t kMostLeaving = 32;

// The storage: the sums (a float per slot), one tie flag per slot (64 to a word) with a summary
// bit for each word that holds one, and the table of pieces.
class Ring {
public:
    Ring(const SCalcStack& stack, bool wide)
        : sums_(stack.partialSums),
          ties_(reinterpret_cast<std::uint64_t*>(reinterpret_cast<char*>(stack.partialSums) +
                                                 SumBytes(stack.capacity))),
          summary_(ties_ + TieWords(stack.capacity)),
          table_(reinterpret_cast<PieceTable*>(summary_ + SummaryWords(stack.capacity))),
          pieces_(table_->pieces),
          values_(stack.values),
          wide_(wide) {}

    std::uint32_t Count() const { return table_->count; }
    Piece& At(std::uint32_t k) { return pieces_[k]; }
    const Piece& At(std::uint32_t k) const { return pieces_[k]; }
    std::uint32_t End(std::uint32_t k) const { return pieces_[k + 1].start; }
    std::uint32_t CoveredEnd() const { return pieces_[table_->count].start; }

    // The piece holding slot (below the end covered).
    std::uint32_t PieceOf(std::uint32_t slot) const {
        std::uint32_t lo = 0;
        std::uint32_t candidates = table_->count;
        while (candidates > 1) {
            const std::uint32_t half = candidates / 2;
            if (pieces_[lo + half].start <= slot) lo += half;
            candidates -= half;
        }
        return lo;
    }

    float True(std::uint32_t slot) const { return sums_[slot] + pieces_[PieceOf(slot)].offset; }

    // Forms the sum of slot from the new sum before it, as the plain fold does, and records
    // whether it was a tie; the flag's change is counted in holder, the piece holding the slot.
    float Form(std::uint32_t slot, float previous, Piece* holder) {
        const float sum = previous + values_[slot];
        const std::uint64_t bit = std::uint64_t{1} << (slot & (kWordSlots - 1));
        std::uint64_t& word = ties_[slot >> kWordShift];
        const bool tie = FormedAtTie(previous, values_[slot], sum);
        if (tie != ((word & bit) != 0)) {  // rare: the flag mostly stays as it was
            word ^= bit;
            const std::uint32_t index = slot >> kWordShift;
            const std::uint64_t busy = std::uint64_t{1} << (index & (kWordSlots - 1));
            summary_[index >> kWordShift] = word != 0 ? summary_[index >> kWordShift] | busy
                                                       : summary_[index >> kWordShift] & ~busy;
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

    // The first slot from first on, below end, whose sum was formed at a tie; end if none. The
    // words of flags after the first are found through the summary.
    std::uint32_t NextTie(std::uint32_t first, std::uint32_t end) const {
        if (first >= end) return end;
        std::uint32_t word = first >> kWordShift;
        const std::uint64_t bits = ties_[word] & (~std::uint64_t{0} << (first & (kWordSlots - 1)));
        if (bits != 0) return std::min(end, (word << kWordShift) + static_cast<std::uint32_t>(std::countr_zero(bits)));
        for (++word; (word << kWordShift) < end; word = (word | (kWordSlots - 1)) + 1) {
            const std::uint64_t busy = summary_[word >> kWordShift] & (~std::uint64_t{0} << (word & (kWordSlots - 1)));
            if (busy == 0) continue;
            word = (word & ~(kWordSlots - 1)) + static_cast<std::uint32_t>(std::countr_zero(busy));
            if ((word << kWordShift) >= end) return end;
            return std::min(end, (word << kWordShift) + static_cast<std::uint32_t>(std::countr_zero(ties_[word])));
        }
        return end;
    }

    // Puts piece at index k, moving the later ones (and the end mark) up; false when the table is
    // full.
    bool Insert(std::uint32_t k, const Piece& piece) {
        if (table_->count == kMostPieces) return false;
        std::memmove(&pieces_[k + 1], &pieces_[k], (table_->count - k + 1) * sizeof(Piece));
        pieces_[k] = piece;
        ++table_->count;
        if (piece.binade == kUnshifted) ++table_->unshifted;
        return true;
    }

    void Erase(std::uint32_t k) {
        if (pieces_[k].binade == kUnshifted) --table_->unshifted;
        std::memmove(&pieces_[k], &pieces_[k + 1], (table_->count - k) * sizeof(Piece));
        --table_->count;
    }

    // Splits piece k at slot (inside it): the slots from slot on become piece k + 1, with the
    // same offset and binade; tiesBelow of its ties lie below slot. False when the table is full.
    bool Split(std::uint32_t k, std::uint32_t slot, std::uint32_t tiesBelow) {
        const Piece& piece = pieces_[k];
        if (!Insert(k + 1, Piece{slot, piece.offset, piece.binade, piece.ties - tiesBelow})) return false;
        pieces_[k].ties = tiesBelow;
        return true;
    }
    bool Split(std::uint32_t k, std::uint32_t slot) {
        return Split(k, slot, pieces_[k].ties - TieCount(slot, End(k)));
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
        Piece& piece = pieces_[k];
        if (piece.offset == 0.0f) return;
        AddToEach(piece.start, End(k), piece.offset);
        piece.offset = 0.0f;
    }

    // Makes piece k one whose sums are formed one by one (its stored sums are then its true sums).
    void Unshift(std::uint32_t k) {
        Settle(k);
        if (pieces_[k].binade != kUnshifted) ++table_->unshifted;
        pieces_[k].binade = kUnshifted;
    }

    // Stores sum, the true sum of slot, in piece k when it lies in the piece's binade (then the
    // sum less the offset is exact); false when it does not.
    bool StoreInto(std::uint32_t k, std::uint32_t slot, float sum) {
        const Piece& piece = pieces_[k];
        // Pieces of infinities (and those formed one by one) have no offset.
        if (piece.binade == kUnshifted || (piece.binade == 255 && BinadeOf(sum) == 255)) {
            sums_[slot] = sum;
            return true;
        }
        if (BinadeOf(sum) != piece.binade) return false;
        sums_[slot] = sum - piece.offset;
        return true;
    }

    // Adds d to the true sums of piece k from slot first on, where that was shown exact; the
    // slots before first hold new true sums, stored against the old offset.
    [[gnu::always_inline]] void ApplyShift(std::uint32_t k, std::uint32_t first, float d) {
        Piece& piece = pieces_[k];
        const float offset = piece.offset;
        const float moved = offset + d;
        const float top = TopOf(piece.binade);
        if (moved >= 0.0f && moved < top) {
            for (std::uint32_t i = piece.start; i < first; ++i) sums_[i] = (sums_[i] + offset) - moved;
            piece.offset = moved;
            return;
        }
        // The offset would leave [0, top): the stored sums are first taken against the binade's
        // bottom (the true sums less 2^e lie in [0, 2^e), exact), then the offset is the bottom
        // plus d, in (0, top).
        const float bottom = platform::BitCast<float>(piece.binade << 23);
        AddToEach(piece.start, End(k), offset - bottom);
        AddToEach(piece.start, first, -d);  // the slots formed, whose true sums moved already
        piece.offset = bottom + d;
    }

    // The first slot from first + 1 on, below end, whose old sum moved by d leaves piece k's
    // binade, where slot end - 1's does and slot first's does not. The top moves little from one
    // refold to the next, so the last few slots are tried first; the rest is found by halving.
    std::uint32_t FirstLeaving(std::uint32_t k, std::uint32_t first, std::uint32_t end, float d) const {
        const Piece& piece = pieces_[k];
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

    // Every piece settled, and the table one piece of kUnshifted over all the slots covered.
    void MakeUnshifted() {
        if (table_->count == 1 && pieces_[0].binade == kUnshifted) return;
        const std::uint32_t end = CoveredEnd();
        for (std::uint32_t k = 0; k < table_->count; ++k) Settle(k);
        Clear(0);
        if (end > 0) Insert(0, Piece{0, 0.0f, kUnshifted, TieCount(0, end)});
        pieces_[table_->count].start = end;
    }

    // The table built afresh from the sums: every piece settled, and a piece for each run of
    // slots whose sums share a binade.
    void Rebuild() {
        const std::uint32_t end = CoveredEnd();
        for (std::uint32_t k = 0; k < table_->count; ++k) Settle(k);
        Clear(0);
        std::uint32_t slot = 0;
        while (slot < end) {
            const std::uint32_t binade = BinadeOf(sums_[slot]);
            std::uint32_t runEnd = slot + 1;
            while (runEnd < end && BinadeOf(sums_[runEnd]) == binade) ++runEnd;
            // Sums that fall along the ring (the stored ones still folding a value held no
            // more) could need too many pieces: the rest is formed one by one until rebuilt.
            const bool room = table_->count < kRebuildAbove;
            if (!room) runEnd = end;
            Insert(table_->count, Piece{slot, 0.0f, room ? binade : kUnshifted, TieCount(slot, runEnd)});
            slot = runEnd;
        }
        pieces_[table_->count].start = end;
    }

    // Appends slot, just formed with sum, to the last piece, or to a new one.
    void Append(std::uint32_t slot, float sum) {
        const std::uint32_t count = table_->count;
        if (count > 0 && StoreInto(count - 1, slot, sum)) {
            pieces_[count - 1].ties += TieAt(slot);
        } else if (Insert(count, Piece{slot, 0.0f, BinadeOf(sum), TieAt(slot)})) {
            sums_[slot] = sum;
        } else {
            Unshift(count - 1);  // the table is full
            sums_[slot] = sum;
            pieces_[count - 1].ties += TieAt(slot);
        }
        pieces_[table_->count].start = slot + 1;
    }

    void Prefetch(std::uint32_t slot) const {
        if (slot > 0) PrefetchLine(sums_ + slot - 1);
        PrefetchLine(sums_ + slot);
        PrefetchLine(ties_ + (slot >> kWordShift));
        PrefetchLine(table_);
        PrefetchLine(&pieces_[3]);
        PrefetchLine(&pieces_[7]);
    }

    // No pieces, covering slots up to end.
    void Clear(std::uint32_t end) {
        table_->count = 0;
        table_->unshifted = 0;
        table_->next = 0;
        pieces_[0] = Piece{end, 0.0f, 0, 0};
    }

    void Forget(std::int32_t capacity) {
        std::fill(ties_, ties_ + TieWords(capacity) + SummaryWords(capacity), std::uint64_t{0});
        Clear(0);
    }

    float* sums_;
    std::uint64_t* ties_;
    std::uint64_t* summary_;
    PieceTable* table_;
    Piece* pieces_;
    const float* values_;
    bool wide_;
};

// Where a walk over the old sums stands: the piece k holding slot, the next slot to refold; the
// new sum of the slot before it (previous); and whether that sum moved by exactly d (shifted).
// Kept by value, so that it stays in registers across the helpers the walk calls.
struct Cursor {
    std::uint32_t k;
    std::uint32_t slot;
    float previous;
    float d;
    bool shifted;
};

// One refold after writes: the slots written are formed one by one, then the old sums after
// them are shifted piece by piece, and formed one by one only where a shift cannot be shown.
class Refold : public Ring {
public:
    Refold(const SCalcStack& stack, bool wide) : Ring(stack, wide) {}

    // The first slot the walk refolds: the pieces on either side of it (the slots just written
    // and the old ones after them) are not joined, as the next write would split them again.
    std::uint32_t walkStart_ = 0;

    // Makes slot, which piece k holds, the start of a piece; the index of the piece that holds it
    // then. Only at the start of a refold, when the table has room for one more (it holds at
    // most kRebuildAbove + 1 pieces then).
    std::uint32_t CutAt(std::uint32_t slot, std::uint32_t k) {
        if (pieces_[k].start == slot) return k;
        Split(k, slot);
        return k + 1;
    }

    // Forms slot, which was written, from the new sum before it (previous), taking it from the
    // front of piece k, and stores it with the pieces before. Returns the piece that holds the
    // slot after it; previous becomes the slot's new sum.
    std::uint32_t FormWritten(std::uint32_t slot, std::uint32_t k, float& previous) {
        pieces_[k].ties -= TieAt(slot);
        previous = Form(slot, previous, nullptr);
        ++pieces_[k].start;
        return Place(k, slot, previous);
    }

    // The refold after one write into a full ring, of a slot that starts a piece (the one the
    // last refold left next) with the piece before in the new sum's binade: the slot joins
    // that one, and the sums after it are refolded. last is set to the newest sum. False, and
    // nothing changed, when the write is not of that kind.
    bool RefoldOneWrite(std::uint32_t slot, float& last) {
        const std::uint32_t k = table_->next;
        if (k == 0 || k >= table_->count || table_->unshifted != 0) return false;
        Piece& upper = pieces_[k];
        Piece& lower = pieces_[k - 1];
        if (upper.start != slot || slot + 1 >= pieces_[k + 1].start) return false;
        const float before = sums_[slot - 1] + lower.offset;
        const float sum = before + values_[slot];
        if (BinadeOf(sum) != lower.binade) return false;
        const float stored = sum - lower.offset;
        const float old = sums_[slot] + upper.offset;
        upper.ties -= TieAt(slot);
        Form(slot, before, nullptr);  // the same sum, and its tie flag
        lower.ties += TieAt(slot);
        sums_[slot] = stored;
        ++upper.start;
        if (Bits(sum) != Bits(old)) {
            const bool shifted = InOneBinade(Bits(old), Bits(sum));
            Walk(k, slot + 1, sum, shifted ? sum - old : 0.0f, shifted);
        }
        const std::uint32_t count = table_->count;
        last = sums_[pieces_[count].start - 1] + pieces_[count - 1].offset;
        return true;
    }

    // Refolds the old sums from slot on, which piece k holds (or one before it), up to the end
    // covered; previous is the new sum before slot, and shifted tells that it moved by exactly d.
    // (Taken one by one, so that they come in registers.)
    [[gnu::noinline]] void Walk(std::uint32_t k, std::uint32_t slot, float previous, float d, bool shifted) {
        Cursor at{k, slot, previous, d, shifted};
        walkStart_ = at.slot;
        if (at.k < Count() && End(at.k) <= at.slot) ++at.k;
        while (at.k < Count()) {
            if (at.shifted) {
                const Step step = ShiftPiece(at);
                if (step == Step::kStop) return;
                if (step == Step::kMoved) continue;
            }
            if (!FormOld(at)) return;
        }
    }

private:
    enum class Step {
        kForm,   // no shift shown: the slot is to be formed one by one
        kMoved,  // sums were shifted (or formed) and the walk moved on past them
        kStop,   // a sum came out as it was, and so does every later one
    };
    // Where a step left the walk.
    struct Moved {
        Cursor at;
        Step step;
    };

    // Shifts the sums of the cursor's piece from its slot on by d where that is shown exact,
    // given that the sum before moved by exactly d, and moves on past them.
    [[gnu::always_inline]] Step ShiftPiece(Cursor& at) {
        Piece& piece = pieces_[at.k];
        const std::uint32_t binade = piece.binade;
        if (binade - 1 >= 254) return Step::kForm;  // zeros, subnormals, infinities, kUnshifted
        const std::uint32_t end = pieces_[at.k + 1].start;
        const float offset = piece.offset;
        const float oldLow = sums_[at.slot] + offset;
        const float newLow = oldLow + at.d;
        const std::uint32_t oldBits = Bits(oldLow);
        const std::uint32_t newBits = Bits(newLow);
        // One branch for all the tests: which of them fails is not predictable.
        const bool inBinade = ((oldBits >> 23) == binade) & ((newBits >> 23) == binade) &
                              ((oldBits & kMantissa) != 0) & ((newBits & kMantissa) != 0) &
                              (newLow - oldLow == at.d);
        if (!inBinade) {
            // The first sums drop into the binade below, the piece before's: they move there.
            if ((newBits >> 23) == binade - 1 && at.slot == piece.start && at.k > 0 &&
                pieces_[at.k - 1].binade == binade - 1) {
                const Moved moved = DropAtBottom(at);
                at = moved.at;
                return moved.step;
            }
            return Step::kForm;
        }
        std::uint32_t shiftEnd = end;  // the shift is shown for the slots below shiftEnd
        if ((((oldBits ^ newBits) & 1u) != 0) & (piece.ties != 0)) {
            // An odd number of spacings: up to the first tie, which is formed one by one.
            if (TieAt(at.slot) != 0) return Step::kForm;
            shiftEnd = UpToTie(at.k, at.slot, end);
            if (shiftEnd == 0) return Step::kForm;
        }
        float high = (sums_[shiftEnd - 1] + offset) + at.d;
        if (BinadeOf(high) != binade) {
            // The last sums leave the binade: they join the next piece when it is the next
            // binade's, else they become a piece of their own, formed one by one next.
            const std::uint32_t leaving = FirstLeaving(at.k, at.slot, shiftEnd, at.d);
            if (shiftEnd == end && end - leaving <= kMostLeaving && at.k + 1 < Count() &&
                pieces_[at.k + 1].binade == binade + 1) {
                at = LeaveAtTop(at, leaving);
                return Step::kMoved;
            }
            if (!Split(at.k, leaving)) return Step::kForm;
            high = (sums_[leaving - 1] + offset) + at.d;
        }
        at.k = MergeBefore(at.k);
        ApplyShift(at.k, at.slot, at.d);
        at.previous = high;
        at.slot = End(at.k);
        if (at.slot - pieces_[at.k].start <= kSmallPiece && Joinable(at.k)) at.k = MergeIntoBefore(at.k);
        ++at.k;
        return Step::kMoved;
    }

    // The cursor's slot starts its piece, and its sum and maybe a few after it drop into the
    // binade below, the piece before's: they are formed one by one and move there, and the first
    // that stays is formed as the piece's first. The step is kForm, and nothing changed, when
    // that is not what the new sums do.
    [[gnu::noinline]] Moved DropAtBottom(Cursor at) {
        const std::uint32_t k = at.k;
        const std::uint32_t binade = pieces_[k].binade;
        const std::uint32_t end = End(k);
        float sum = at.previous;
        std::uint32_t stays = at.slot;  // the first whose sum stays in the binade
        for (; stays < end && stays - at.slot < kMostLeaving; ++stays) {
            sum += values_[stays];
            const std::uint32_t found = BinadeOf(sum);
            if (found == binade) break;
            if (found != binade - 1) return Moved{at, Step::kForm};
        }
        if (stays == at.slot || stays == end || stays - at.slot == kMostLeaving) return Moved{at, Step::kForm};
        float previous = at.previous;
        for (std::uint32_t slot = at.slot; slot < stays; ++slot) {
            pieces_[k].ties -= TieAt(slot);
            previous = Form(slot, previous, nullptr);
            pieces_[k].start = slot + 1;  // the piece before ends after it now
            StoreInto(k - 1, slot, previous);  // of its binade, as found above
            pieces_[k - 1].ties += TieAt(slot);
        }
        const float old = sums_[stays] + pieces_[k].offset;
        const float first = Form(stays, previous, &pieces_[k]);
        if (Bits(first) == Bits(old)) return Moved{at, Step::kStop};
        StoreInto(k, stays, first);  // of the piece's binade, as found above
        const bool shifted = InOneBinade(Bits(old), Bits(first));
        const std::uint32_t next = stays + 1 == end ? k + 1 : k;
        return Moved{Cursor{next, stays + 1, first, shifted ? first - old : 0.0f, shifted}, Step::kMoved};
    }

    // For a shift by an odd number of spacings, in piece k with ties: where the shift from slot
    // on holds up to, the piece's first tie from there on (end when there is none), which then
    // starts a piece of its own. 0 when slot itself is that tie, or the table is full.
    [[gnu::noinline]] std::uint32_t UpToTie(std::uint32_t k, std::uint32_t slot, std::uint32_t end) {
        const Piece& piece = pieces_[k];
        const std::uint32_t below = slot == piece.start ? 0 : TieCount(piece.start, slot);
        if (piece.ties == below) return end;
        const std::uint32_t tie = NextTie(slot, end);
        if (tie == slot || !Split(k, tie, below)) return 0;
        return tie;
    }

    // The cursor's piece shifts by d up to slot leaving; the sums from there on move up to the
    // next binade, the next piece's, and are formed one by one as the first of that piece. That
    // is where their new sums lie: d is a whole number of the binade's spacings u, so an old sum
    // shifted to the top 2^(e+1) or past it comes from an exact sum at most u/2 below, which
    // rounds to the top or past it; and an old sum below 2^(e+1) plus d, less than 2^e, stays
    // below 2^(e+2). Returns where the walk goes on.
    [[gnu::noinline]] Cursor LeaveAtTop(Cursor at, std::uint32_t leaving) {
        const std::uint32_t k = at.k;
        const std::uint32_t end = End(k);
        // The new sum before them is the old one shifted (shown exact).
        float previous = (sums_[leaving - 1] + pieces_[k].offset) + at.d;
        const std::uint32_t moved = TieCount(leaving, end);
        pieces_[k].ties -= moved;
        pieces_[k + 1].ties += moved;
        pieces_[k + 1].start = leaving;
        const std::uint32_t upper = MergeBefore(k) + 1;
        ApplyShift(upper - 1, at.slot, at.d);
        for (std::uint32_t i = leaving; i < end; ++i) {
            previous = Form(i, previous, &pieces_[upper]);
            StoreInto(upper, i, previous);
        }
        // Each moved to another binade: the sums after them are formed one by one first.
        return Cursor{upper, end, previous, 0.0f, false};
    }

    // Forms the cursor's slot, the first not yet formed of its piece, and moves on; false when
    // its sum came out as it was, so that every later one is as it was too.
    [[gnu::always_inline]] bool FormOld(Cursor& at) {
        Piece& piece = pieces_[at.k];
        const float old = sums_[at.slot] + piece.offset;
        const float sum = Form(at.slot, at.previous, &piece);
        if (Bits(sum) == Bits(old)) return false;
        at.shifted = InOneBinade(Bits(old), Bits(sum));
        if (at.shifted) at.d = sum - old;  // exact: both lie in one binade
        const std::uint32_t binade = BinadeOf(sum);
        if (piece.binade == kUnshifted || binade == piece.binade) {
            at.k = MergeBefore(at.k);
            StoreInto(at.k, at.slot, sum);
            at.previous = sum;
            ++at.slot;
            if (at.slot == End(at.k)) ++at.k;
            return true;
        }
        if (at.slot != piece.start) {
            at = SplitWhereLeaving(at, sum);
            return true;
        }
        // The first slot of a piece left its binade: it joins the piece before when its sum lies
        // in that one's binade, else it leaves for a piece of its own.
        piece.ties -= TieAt(at.slot);
        ++piece.start;
        at.k = Place(at.k, at.slot, sum);
        at.previous = sum;
        ++at.slot;
        return true;
    }

    // A sum inside the cursor's piece left its binade upwards, and so do all after it: they
    // become a piece of their own, which forms the slot again as its first.
    [[gnu::noinline]] Cursor SplitWhereLeaving(Cursor at, float sum) {
        if (Split(at.k, at.slot)) {
            at.shifted = false;
            ++at.k;
            return at;
        }
        Unshift(at.k);  // the table is full
        sums_[at.slot] = sum;
        at.previous = sum;
        ++at.slot;
        if (at.slot == End(at.k)) ++at.k;
        return at;
    }

    // Stores sum, the new true sum of slot, which was just taken from the front of piece k (with
    // its tie flag counted out): in the piece before when it lies in that one's binade, else in a
    // piece of its own put before k. Returns the index of the piece after the slot.
    [[gnu::noinline]] std::uint32_t Place(std::uint32_t k, std::uint32_t slot, float sum) {
        const std::uint32_t tie = TieAt(slot);
        if (pieces_[k].start == End(k)) Erase(k);
        if (k > 0 && StoreInto(k - 1, slot, sum)) {
            pieces_[k - 1].ties += tie;  // the piece before takes it
        } else if (Insert(k, Piece{slot, 0.0f, BinadeOf(sum), tie})) {
            sums_[slot] = sum;
            ++k;
        } else if (k > 0) {
            // The table is full (so k was not emptied): the piece before takes the slot, and is
            // formed one by one from now on.
            Unshift(k - 1);
            sums_[slot] = sum;
            pieces_[k - 1].ties += tie;
        } else {
            --pieces_[k].start;
            Unshift(k);
            sums_[slot] = sum;
            pieces_[k].ties += tie;
        }
        return k;
    }

    // A small piece just before piece k and in its binade (one that slots leaving their binade
    // just started) joins it, where Joinable: its sums stored against k's offset. Returns the
    // index of piece k then.
    std::uint32_t MergeBefore(std::uint32_t k) {
        if (k > 0 && pieces_[k].start - pieces_[k - 1].start <= kSmallPiece && Joinable(k)) return MergeInto(k);
        return k;
    }

    // Whether piece k and the one before it, of its binade, may be joined: not where k starts at
    // a tie (split off there by an odd shift, which would split them again) or at the slot after
    // the ones written.
    bool Joinable(std::uint32_t k) const {
        return k > 0 && pieces_[k - 1].binade == pieces_[k].binade && pieces_[k].start != walkStart_ &&
               TieAt(pieces_[k].start) == 0;
    }

    [[gnu::noinline]] std::uint32_t MergeInto(std::uint32_t k) {
        const Piece& before = pieces_[k - 1];
        Piece& piece = pieces_[k];
        if (piece.binade == kUnshifted) return k;
        for (std::uint32_t i = before.start; i < piece.start; ++i) {
            sums_[i] = (sums_[i] + before.offset) - piece.offset;
        }
        piece.start = before.start;
        piece.ties += before.ties;
        Erase(k - 1);
        return k - 1;
    }

    // Piece k, small and refolded, joins the piece before it, of the same binade: its sums stored
    // against that one's offset. Returns the index of the joined piece.
    [[gnu::noinline]] std::uint32_t MergeIntoBefore(std::uint32_t k) {
        Piece& before = pieces_[k - 1];
        const Piece& piece = pieces_[k];
        const std::uint32_t end = End(k);
        if (piece.binade == kUnshifted) return k;
        for (std::uint32_t i = piece.start; i < end; ++i) {
            sums_[i] = (sums_[i] + piece.offset) - before.offset;
        }
        before.ties += piece.ties;
        Erase(k);
        return k - 1;
    }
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
        if (ring.Count() == 0) {
            ring.Insert(0, Piece{0, 0.0f, kUnshifted, ring.TieCount(0, count)});
        } else {
            ring.At(0).ties += ring.TieCount(oldEnd, count);
        }
        ring.At(ring.Count()).start = count;
    }
    return count > 0 ? ring.sums_[count - 1] : 0.0f;
}

// The common case of a ring filling up, on its own so that it costs little: the one slot
// appended since the last refold is formed and joins the last piece. sum is set to its sum;
// false, and nothing changed, when the refold has more to do.
[[gnu::always_inline]] inline bool AppendedOne(SCalcStack& stack, float& sum) {
    const std::uint32_t count = stack.count;
    const std::uint32_t slot = count - 1;
    if (slot == 0 || slot == ~0u || stack.foldedEnd != slot || stack.partialValid != slot ||
        stack.lastWritten != slot || stack.unorderedValues != 0) {
        return false;
    }
    Ring ring(stack, false);
    const std::uint32_t pieces = ring.Count();
    if (pieces == 0 || ring.table_->unshifted != 0) return false;
    Piece& last = ring.At(pieces - 1);
    sum = ring.Form(slot, ring.sums_[slot - 1] + last.offset, nullptr);
    if (BinadeOf(sum) != last.binade) {
        ring.Append(slot, sum);
    } else {
        // Append's common case, in line: a call of it costs more than this.
        ring.sums_[slot] = sum - last.offset;
        last.ties += ring.TieAt(slot);
        ring.At(pieces).start = count;
    }
    stack.partialValid = count;
    stack.foldedEnd = count;
    stack.lastWritten = 0;
    return true;
}

// The common case of a full ring, on its own too: one slot rewritten, below the last
// (RefoldOneWrite). sum is set to the newest sum; false, and nothing changed, when it does
// not apply.
[[gnu::always_inline]] inline bool OneWriteRefolded(SCalcStack& stack, bool wide, float& sum) {
    const std::uint32_t count = stack.count;
    const std::uint32_t slot = stack.partialValid;
    if (stack.foldedEnd != count || stack.lastWritten != slot || slot + 1 >= count ||
        stack.unorderedValues != 0) {
        return false;
    }
    Refold ring(stack, wide);
    if (!ring.RefoldOneWrite(slot, sum)) return false;
    stack.partialValid = count;
    stack.lastWritten = 0;
    return true;
}

float RefoldRing(SCalcStack& stack, bool wide) {
    Refold ring(stack, wide);
    const std::uint32_t count = stack.count;
    // Slots from partialValid to lastWritten were written since the last refold; from there
    // to foldedEnd the old sums are the fold of the values still held; beyond it there are none.
    const std::uint32_t oldEnd = std::min(stack.foldedEnd, count);
    const std::uint32_t first = std::min(stack.partialValid, oldEnd);
    const std::uint32_t writtenEnd = std::max(first, std::min(stack.lastWritten + 1, count));
    stack.partialValid = count;
    stack.foldedEnd = count;
    stack.lastWritten = 0;
    if (stack.unorderedValues != 0) return RefoldUnordered(ring, first, writtenEnd, oldEnd, count);
    if (ring.table_->unshifted > 0 || ring.Count() > kRebuildAbove) ring.Rebuild();

    // The piece holding first, and the sum before it.
    std::uint32_t k = ring.Count();
    if (first < oldEnd) {
        const std::uint32_t guess = ring.table_->next;
        k = guess < ring.Count() && ring.At(guess).start <= first && first < ring.End(guess) ? guess
                                                                                              : ring.PieceOf(first);
    }
    float previous = 0.0f;
    if (first > 0) {
        const std::uint32_t before = k < ring.Count() && ring.At(k).start < first ? k : k - 1;
        previous = ring.sums_[first - 1] + ring.At(before).offset;
    }
    // The old sum of the last slot written, where the last refold left one: the old sum after
    // it was formed from it, so the sums from there on can be shifted without forming one first.
    const bool oldKnown = first < writtenEnd && writtenEnd < oldEnd;
    const float oldLast = oldKnown ? (writtenEnd - 1 < ring.End(k) ? ring.sums_[writtenEnd - 1] + ring.At(k).offset
                                                                   : ring.True(writtenEnd - 1))
                                   : 0.0f;
    const std::uint32_t formedEnd = std::min(writtenEnd, oldEnd);
    if (first < oldEnd) k = ring.CutAt(first, k);
    for (std::uint32_t i = first; i < formedEnd; ++i) k = ring.FormWritten(i, k, previous);
    ring.table_->next = k;
    float last = previous;
    if (formedEnd < oldEnd) {
        if (!oldKnown || Bits(oldLast) != Bits(last)) {
            const bool shifted = oldKnown && InOneBinade(Bits(oldLast), Bits(last));
            ring.Walk(k, formedEnd, last, shifted ? last - oldLast : 0.0f, shifted);
        }
        last = ring.sums_[oldEnd - 1] + ring.At(ring.Count() - 1).offset;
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
    return SumBytes(capacity) + (TieWords(capacity) + SummaryWords(capacity)) * sizeof(std::uint64_t) +
           sizeof(PieceTable);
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
    float sum = 0.0f;
    if (AppendedOne(stack, sum)) return sum;
    const bool wide = width == ShiftWidth::kEight && AvxUsable();
    if (OneWriteRefolded(stack, wide, sum)) return sum;
    return RefoldRing(stack, wide);
}

float PartialSumAt(const SCalcStack& stack, std::uint32_t slot) { return Ring(stack, false).True(slot); }

void PrefetchPartialSums(const SCalcStack& stack, std::uint32_t slot) {
    if (slot >= static_cast<std::uint32_t>(stack.capacity)) return;
    Ring(stack, false).Prefetch(slot);
}
