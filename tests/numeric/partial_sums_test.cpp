#include "numeric/partial_sums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numeric/calc_stack.h"
#include "support/test_support.h"

namespace {

std::uint32_t Bits(float x) { return std::bit_cast<std::uint32_t>(x); }

struct Stack : SCalcStack {
    explicit Stack(std::int32_t n) {
        Clear();
        EXPECT_EQ(SetLength(n), 1);
    }
    ~Stack() { Free(); }
};

// The average, and the kept sum of the newest held slot, carry the bits of the plain fold. (After
// the reference form of the add the kept sums are behind until the next AddMA; then only the
// average is compared.)
::testing::AssertionResult FoldsAsPlain(const SCalcStack& stack) {
    const float expected = FoldInSlotOrder(stack.values, stack.count);
    const bool kept = stack.partialValid == stack.count;
    const float sum = kept ? PartialSumAt(stack, stack.count - 1) : expected;
    const float average = expected / static_cast<float>(stack.count);
    if (Bits(sum) != Bits(expected) || Bits(stack.average) != Bits(average)) {
        return ::testing::AssertionFailure()
               << "count " << stack.count << ": sum " << sum << " (0x" << std::hex << Bits(sum)
               << "), average " << stack.average << ", plain fold " << expected << " (0x"
               << Bits(expected) << ")";
    }
    return ::testing::AssertionSuccess();
}

// Every kept sum that holds, not only the newest: a wrong one would show at a later rewrite.
::testing::AssertionResult EverySumAsPlain(const SCalcStack& stack) {
    float sum = 0.0f;
    for (std::uint32_t i = 0; i < stack.partialValid; ++i) {
        sum += stack.values[i];
        if (Bits(PartialSumAt(stack, i)) != Bits(sum)) {
            return ::testing::AssertionFailure()
                   << "slot " << i << ": kept " << PartialSumAt(stack, i) << ", plain fold " << sum;
        }
    }
    return ::testing::AssertionSuccess();
}

// The shift widths this processor runs; every test of a refold runs in each.
std::vector<ShiftWidth> Widths() {
    std::vector<ShiftWidth> widths = {ShiftWidth::kPortable};
    if (WidestShift() == ShiftWidth::kEight) widths.push_back(ShiftWidth::kEight);
    return widths;
}

const char* NameOf(ShiftWidth width) {
    return width == ShiftWidth::kEight ? "eight lanes" : "portable";
}

// AddMA refolds in width for the life of the object, then in the widest again.
class InWidth {
public:
    explicit InWidth(ShiftWidth width) { ChooseShiftWidth(width); }
    ~InWidth() { ChooseShiftWidth(WidestShift()); }
    InWidth(const InWidth&) = delete;
    InWidth& operator=(const InWidth&) = delete;
};

TEST(PartialSumsTest, TheReferenceAddsInSlotOrderFromZero) {
    const float big = 16777216.0f;  // 2^24: adding 1 to it is a tie that stays at 2^24
    const float values[] = {big, 1.0f, 1.0f, -big};
    EXPECT_EQ(Bits(FoldInSlotOrder(values, 4)), Bits(0.0f));
    EXPECT_EQ(Bits(FoldInSlotOrder(values, 0)), Bits(0.0f));
    const float negativeZero[] = {-0.0f};
    EXPECT_EQ(Bits(FoldInSlotOrder(negativeZero, 1)), Bits(0.0f));  // 0.0 + -0.0 is +0.0
}

// A ring rewritten round after round: value(slot, round) is written into slot in its round.
struct AdversarialCase {
    const char* what;
    std::int32_t capacity;
    std::uint32_t rounds;
    float (*value)(std::uint32_t slot, std::uint32_t round);
};

constexpr float kTwo24 = 16777216.0f;

// Sums in [2^24, 2^25), where the spacing is 2: adding an odd whole number is an exact tie.
float TiesOddShifts(std::uint32_t slot, std::uint32_t round) {
    if (slot == 0) return kTwo24 + 2.0f;
    return (slot * 7 + round) % 3 == 0 ? 3.0f : 1.0f;  // a rewrite moves by 2: one spacing
}
float TiesEvenShifts(std::uint32_t slot, std::uint32_t round) {
    if (slot == 0) return kTwo24 + 2.0f;
    return (slot * 5 + round) % 2 == 0 ? 5.0f : 1.0f;  // a rewrite moves by 4: two spacings
}
// Sums climbing through 2^24 from below; halves round to even onto 2^24 itself.
float PowerOfTwoFromBelow(std::uint32_t slot, std::uint32_t round) {
    if (slot == 0) return kTwo24 - 60.0f;
    return 0.5f * static_cast<float>((slot + round) % 4);
}
// Slot 0 moves by 2 (binade 2^23, spacing 1) round after round. Slot 2's exact sum 2^24 + 1.25
// rounds up to 2^24 + 2; moved down by 2 it is 2^24 - 0.75, which rounds to 2^24 - 1 in the
// binade below, not onto 2^24: a shifted sum that lands on a power of two from above.
float PowerOfTwoFromAbove(std::uint32_t slot, std::uint32_t round) {
    constexpr float kFirst = 8389608.0f;  // 2^23 + 1000
    switch (slot) {
        case 0: return round % 2 == 0 ? kFirst : kFirst - 2.0f;
        case 1: return kTwo24 - 1.0f - kFirst;
        case 2: return 2.25f;
        default: return 2.0f;
    }
}
// The same 127 slots on, past a run of zeros that moves with slot 0: the sum of slot 128,
// 2^24 + 2, moved down by 2 is 2^24 - 1, not 2^24.
float FarOntoAPowerOfTwo(std::uint32_t slot, std::uint32_t round) {
    constexpr float kFirst = 8389608.0f;  // 2^23 + 1000
    if (slot == 0) return round % 2 == 0 ? kFirst : kFirst - 2.0f;
    if (slot < 127) return 0.0f;
    if (slot == 127) return kTwo24 - 1.0f - kFirst;
    return slot == 128 ? 2.25f : 2.0f;
}
// The first slots alternate between tiny and huge, so a rewrite moves the later sums across
// many binades at once.
float AcrossBinades(std::uint32_t slot, std::uint32_t round) {
    if (slot < 3)
        return (slot + round) % 2 == 0 ? std::ldexp(1.0f, 20 + static_cast<int>(slot)) : 1.0f;
    return static_cast<float>((slot * 2654435761u) % 1000u) / 1024.0f;
}
// Sums that pass 2, 4, ..., 512 one slot earlier each round: the binades' tops move under the
// slots round after round.
float LeavingTheBinadeAtEveryLane(std::uint32_t slot, std::uint32_t round) {
    if (slot == 0) return 1.0f + static_cast<float>(round);
    return slot == 1 ? 0.1f : 1.0f;
}
// Values that double every few slots, so the sums leave their binade every few slots: many short
// pieces, more than a small table of them holds.
float DoublingEveryFiveSlots(std::uint32_t slot, std::uint32_t round) {
    return std::ldexp(1.0f + 0.25f * static_cast<float>((slot + round) % 4), static_cast<int>(slot / 5));
}
float DoublingEveryThirteenSlots(std::uint32_t slot, std::uint32_t round) {
    return std::ldexp(1.0f + 0.125f * static_cast<float>((slot * 3 + round) % 8), static_cast<int>(slot / 13));
}
// Slot 0 climbs by 1, 2, ..., 12 and comes down by 12, 11, ..., 1 (and by one spacing of the
// binade below 256, an odd number of the spacings there), the later slots add a little more than
// 1: the binades' tops at 256, 512 and 1024 are reached 1 to 12 slots before or after where the
// last refold found them, and a shift that went past one would not be exact.
float TopsMovingFar(std::uint32_t slot, std::uint32_t round) {
    if (slot != 0) return 1.0f + std::ldexp(5.0f, -19);
    const std::uint32_t step = round % 26 < 13 ? round % 26 : 25 - round % 26;
    return 0.5f + static_cast<float>(step * (step + 1) / 2) + std::ldexp(static_cast<float>(round % 2), -16);
}
float Zeros(std::uint32_t slot, std::uint32_t round) {
    return (slot * 3 + round) % 97 == 0 ? 1.5f : 0.0f;
}
// Sums among the subnormals, growing into the normal range at 2^-126.
float Subnormals(std::uint32_t slot, std::uint32_t round) {
    const float smallest = std::numeric_limits<float>::denorm_min();
    return smallest * static_cast<float>(((slot + round) % 7) * 1048576u + 1);
}
float FromTwoToMinus100To100(std::uint32_t slot, std::uint32_t round) {
    const int exponents[] = {-100, -50, 0, 1, 50, 100};
    return std::ldexp(1.0f + static_cast<float>(slot % 5) / 8.0f, exponents[(slot + round) % 6]);
}
// A few huge slots overflow the sum to infinity in some rounds and not in others.
float OverflowToInfinity(std::uint32_t slot, std::uint32_t round) {
    if (slot % 50 == 7 && round % 2 == 0) return std::ldexp(1.5f, 127);
    return 1.0f + static_cast<float>(slot % 11);
}
float ANaN(std::uint32_t slot, std::uint32_t round) {
    if (slot == 30 + round) return std::numeric_limits<float>::quiet_NaN();
    return 2.0f + static_cast<float>((slot + round) % 3) / 4.0f;
}
float NegativeValues(std::uint32_t slot, std::uint32_t round) {
    const float x = kTwo24 / 256.0f + static_cast<float>((slot + round) % 9);
    return (slot + round) % 13 == 0 ? -x : x;
}

TEST(PartialSumsTest, AdversarialRingsFoldAsThePlainFold) {
    const AdversarialCase cases[] = {
        {"exact ties, shifts by an odd number of spacings", 700, 6, TiesOddShifts},
        {"exact ties, shifts by an even number of spacings", 700, 6, TiesEvenShifts},
        {"sums rounding onto a power of two from below", 600, 6, PowerOfTwoFromBelow},
        {"a shift onto a power of two from above", 600, 6, PowerOfTwoFromAbove},
        {"a shift onto a power of two past a run of zeros", 600, 6, FarOntoAPowerOfTwo},
        {"shifts across several binades", 800, 6, AcrossBinades},
        {"binades' tops moving slot by slot", 700, 10, LeavingTheBinadeAtEveryLane},
        {"short runs between crossings every five slots", 600, 6, DoublingEveryFiveSlots},
        {"short runs between crossings every thirteen slots", 700, 6, DoublingEveryThirteenSlots},
        {"binades' tops reached far from where they were found", 1100, 52, TopsMovingFar},
        {"zeros", 600, 5, Zeros},
        {"subnormal sums growing into normal ones", 600, 6, Subnormals},
        {"magnitudes from 2^-100 to 2^100", 700, 6, FromTwoToMinus100To100},
        {"sums overflowing to infinity", 600, 6, OverflowToInfinity},
        {"a NaN held for a while", 128, 4, ANaN},
        {"negative values", 600, 4, NegativeValues},
    };
    for (const ShiftWidth width : Widths()) {
        const InWidth chosen(width);
        for (const AdversarialCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + NameOf(width));
            Stack stack(c.capacity);
            const auto slots = static_cast<std::uint32_t>(c.capacity);
            for (std::uint32_t round = 0; round < c.rounds; ++round) {
                for (std::uint32_t slot = 0; slot < slots; ++slot) {
                    stack.AddMA(c.value(slot, round));
                    ASSERT_TRUE(FoldsAsPlain(stack)) << "round " << round << ", slot " << slot;
                }
                ASSERT_TRUE(EverySumAsPlain(stack)) << "after round " << round;
            }
        }
    }
}

// A ring not yet full whose first slot is rewritten: the sums from there on are refolded up to
// the newest held slot. The sums pass 2048 ten slots before the newest: adding 1 + 2^-13 is exact
// below 2048 and a tie above, so a shift by a whole number does not hold past 2048, and the
// pieces' ends must follow the sums, not the count of slots held. The next adds then append to
// what the rewrite left.
TEST(PartialSumsTest, ARewriteInARingNotYetFullKeepsTheSumsBeingAppendedTo) {
    const float step = 1.0f + std::ldexp(1.0f, -13);
    for (const ShiftWidth width : Widths()) {
        const InWidth chosen(width);
        for (const std::uint32_t count : {1100u, 1200u, 1250u, 1290u}) {
            SCOPED_TRACE(std::to_string(count) + " slots held, " + NameOf(width));
            Stack stack(4000);
            const auto first = static_cast<float>(2048u + 10u - count);
            ASSERT_EQ(stack.AddMA(first), 1);
            for (std::uint32_t slot = 1; slot < count; ++slot) ASSERT_EQ(stack.AddMA(step), 1);
            for (const float moved : {1.0f, 3.0f, -2.0f}) {
                NoteSlotWrite(stack, 0, stack.values[0], first + moved);
                stack.values[0] = first + moved;
                EXPECT_EQ(Bits(RefoldPartialSums(stack)), Bits(FoldInSlotOrder(stack.values, stack.count)));
                ASSERT_TRUE(EverySumAsPlain(stack)) << "slot 0 moved by " << moved;
                // The next add appends: its sums must hold too.
                ASSERT_EQ(stack.AddMA(step), 1);
                ASSERT_TRUE(EverySumAsPlain(stack)) << "after the next add, slot 0 moved by " << moved;
            }
        }
    }
}

// Value distributions for the random rings.
float UniformMagnitude(std::mt19937& random) {
    return std::uniform_real_distribution<float>(0.0f, 1000.0f)(random);
}
float WideMagnitude(std::mt19937& random) {
    const float mantissa = 1.0f + static_cast<float>(random() & 0x7FFFFFu) / 8388608.0f;
    return std::ldexp(mantissa, static_cast<int>(random() % 61) - 30);
}
float PowerOfTwoOrZero(std::mt19937& random) {
    return random() % 4 == 0 ? 0.0f : std::ldexp(1.0f, static_cast<int>(random() % 21) - 10);
}
float ShortMantissa(std::mt19937& random) {  // few bits: sums full of exact ties
    return std::ldexp(static_cast<float>(random() % 16), static_cast<int>(random() % 7) - 3);
}
float MomentumLike(std::mt19937& random) {  // the size of a trend momentum, bar after bar
    return std::lognormal_distribution<float>(3.0f, 1.5f)(random);
}
float AnyPositiveBits(std::mt19937& random) {  // zeros and subnormals up to infinity
    return std::bit_cast<float>(static_cast<std::uint32_t>(random() % 0x7F800001u));
}
float SometimesNegativeOrNaN(std::mt19937& random) {
    const unsigned pick = random() % 200;
    if (pick == 0) return std::numeric_limits<float>::quiet_NaN();
    const float x = UniformMagnitude(random);
    return pick < 3 ? -x : x;
}

struct Distribution {
    const char* what;
    float (*draw)(std::mt19937&);
};

TEST(PartialSumsTest, RandomRingUpdatesFoldAsThePlainFold) {
    const std::uint32_t seed = testing_support::TestSeed();
    std::printf("PartialSumsTest seed %u (QEN_TEST_SEED=%u repeats it)\n", seed, seed);
    SCOPED_TRACE("QEN_TEST_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    const Distribution distributions[] = {
        {"uniform magnitudes", UniformMagnitude},
        {"2^-30 to 2^30", WideMagnitude},
        {"powers of two and zeros", PowerOfTwoOrZero},
        {"short mantissas", ShortMantissa},
        {"momentum-like", MomentumLike},
        {"any positive bits", AnyPositiveBits},
        {"some negative or NaN", SometimesNegativeOrNaN},
    };
    // Capacities around a word of 64 tie flags, larger ones, and one past the 4,096 slots whose
    // words of flags one word of their summary covers.
    const std::int32_t capacities[] = {1, 5, 63, 64, 65, 127, 128, 129, 1023, 1024, 1025, 4000, 4200};
    std::int64_t updates = 0;
    for (const ShiftWidth width : Widths()) {
        const InWidth chosen(width);
        for (const Distribution& distribution : distributions) {
            for (const std::int32_t capacity : capacities) {
                SCOPED_TRACE(std::string(distribution.what) + ", capacity " +
                             std::to_string(capacity) + ", " + NameOf(width));
                Stack stack(capacity);
                // Five rounds of the large ring, many rounds of a small one.
                const std::int64_t adds = 20000;
                for (std::int64_t n = 0; n < adds; ++n) {
                    const unsigned pick = random() % 1000;
                    if (pick == 0) {
                        stack.StepBack(static_cast<std::int32_t>(random() % 4));
                    } else if (pick == 1 && random() % 16 == 0) {
                        stack.SetLength(capacity);
                    }
                    // Now and then the reference form of the add on the same stack: the kept sums
                    // must survive it.
                    if (pick == 2) {
                        stack.AddMAByFullFold(distribution.draw(random));
                    } else {
                        stack.AddMA(distribution.draw(random));
                    }
                    ++updates;
                    ASSERT_TRUE(FoldsAsPlain(stack)) << "update " << n;
                    if (n % 4096 == 0) {
                        ASSERT_TRUE(EverySumAsPlain(stack)) << "update " << n;
                    }
                }
                ASSERT_TRUE(EverySumAsPlain(stack));
            }
        }
    }
    EXPECT_GE(updates, 1000000);
}

}  // namespace
