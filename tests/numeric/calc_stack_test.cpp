#include "numeric/calc_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "numeric/partial_sums.h"
#include "support/test_support.h"

// The trend engine and the series manager rely on this layout.
static_assert(std::is_same_v<decltype(SCalcStack::pos), std::uint32_t>);
static_assert(std::is_same_v<decltype(SCalcStack::count), std::uint32_t>);
static_assert(std::is_same_v<decltype(SCalcStack::capacity), std::int32_t>);
static_assert(std::is_same_v<decltype(SCalcStack::length), std::int32_t>);
static_assert(std::is_same_v<decltype(SCalcStack::average), float>);
static_assert(std::is_same_v<decltype(SCalcStack::values), float*>);
static_assert(offsetof(SCalcStack, pos) < offsetof(SCalcStack, count) &&
              offsetof(SCalcStack, count) < offsetof(SCalcStack, capacity) &&
              offsetof(SCalcStack, capacity) < offsetof(SCalcStack, length) &&
              offsetof(SCalcStack, length) < offsetof(SCalcStack, average) &&
              offsetof(SCalcStack, average) < offsetof(SCalcStack, values));

namespace {

using seam_kit::FaultyHeap;
using testing_support::DayLog;

// A cleared stack that releases its ring at the end of the test.
struct Stack : SCalcStack {
    Stack() { Clear(); }
    explicit Stack(std::int32_t n) {
        Clear();
        EXPECT_EQ(SetLength(n), 1);
    }
    ~Stack() { Free(); }
    // The slots in storage: a large ring's committed ones, every slot of a small one.
    std::vector<float> Slots() const { return {values, values + (committedSlots != 0 ? committedSlots : capacity)}; }
};

void ExpectNotSized(const SCalcStack& stack) {
    EXPECT_EQ(stack.values, nullptr);
    EXPECT_EQ(stack.count, 0u);
    EXPECT_EQ(stack.capacity, 0);
    EXPECT_EQ(stack.length, 0);
}

TEST(CalcStackTest, ClearZeroesEveryFieldAndReturnsTheStack) {
    SCalcStack stack{7, 3, 5, 5, 1.5f, nullptr};
    float sums[5] = {};
    stack.partialSums = sums;
    stack.partialValid = 2;
    stack.foldedEnd = 3;
    stack.lastWritten = 1;
    stack.unorderedValues = 1;
    EXPECT_EQ(&stack.Clear(), &stack);
    ExpectNotSized(stack);
    EXPECT_EQ(stack.pos, 0u);
    EXPECT_EQ(stack.average, 0.0f);
    EXPECT_EQ(stack.partialSums, nullptr);
    EXPECT_EQ(stack.partialValid, 0u);
    EXPECT_EQ(stack.foldedEnd, 0u);
    EXPECT_EQ(stack.lastWritten, 0u);
    EXPECT_EQ(stack.unorderedValues, 0u);
}

struct LengthCase {
    std::int32_t n;
    int result;
    std::int32_t capacity;
    const char* logged;  // the "CalcPack" line, or null
};

class SetLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(SetLengthTest, SizesOrRefuses) {
    const LengthCase& c = GetParam();
    DayLog log;
    Stack stack(4);  // previously sized: every outcome releases the old ring
    stack.average = 2.5f;

    EXPECT_EQ(stack.SetLength(c.n), c.result);
    EXPECT_EQ(stack.capacity, c.capacity);
    EXPECT_EQ(stack.length, c.capacity);
    EXPECT_EQ(stack.values != nullptr, c.capacity > 0);
    EXPECT_EQ(stack.count, 0u);
    EXPECT_EQ(stack.average, 2.5f);
    if (c.capacity > 0) {
        const std::size_t inStorage = std::min(static_cast<std::size_t>(c.capacity), std::size_t{kRingCommitSlots});
        EXPECT_EQ(stack.Slots(), std::vector<float>(inStorage, 0.0f));
    }
    const std::vector<std::string> expected =
        c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{};
    EXPECT_EQ(log.Messages("CalcPack"), expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, SetLengthTest,
                         ::testing::Values(LengthCase{1000000, 1, 1000000, nullptr},
                                           LengthCase{1000001, 0, 0, "Excessive Stack Length: 1000001"},
                                           LengthCase{INT32_MAX, 0, 0, "Excessive Stack Length: 2147483647"},
                                           LengthCase{0, 1, 0, nullptr},
                                           LengthCase{-5, 1, 0, nullptr},
                                           LengthCase{7, 1, 7, nullptr}));

constexpr std::int32_t kRefusedSlots = 12345;

TEST(CalcStackTest, SetLengthWithoutStorageLogsAndStaysNotSized) {
    DayLog log;
    Stack stack;
    {
        // Only a ring of kRefusedSlots floats is refused, so that the log writer still gets its
        // memory.
        FaultyHeap heap(FaultyHeap::kHeapOnly);
        heap.RefuseSize(kRefusedSlots * sizeof(float));
        EXPECT_EQ(stack.SetLength(kRefusedSlots), 0);
    }
    ExpectNotSized(stack);
    EXPECT_EQ(log.Messages("CalcPack"), std::vector<std::string>{"Out of Memory (Max=12345)"});
}

// A ring of more than a page commits its pages as its slots are first written. An add whose
// page the system refuses (its commit limit reached) changes nothing and says so; once the page
// can be had, the stack goes on as one never refused.
TEST(CalcStackTest, AnAddWhosePageIsRefusedChangesNothing) {
    using Add = int (SCalcStack::*)(float);
    const auto slots = static_cast<std::int32_t>(2 * kRingCommitSlots);
    for (Add add : {&SCalcStack::AddEMA, &SCalcStack::AddMA, &SCalcStack::AddMAByFullFold}) {
        DayLog log;
        FaultyHeap heap(FaultyHeap::kHeapOnly);
        Stack refused(slots);
        Stack plain(slots);
        EXPECT_EQ(refused.committedSlots, kRingCommitSlots);
        for (std::uint32_t i = 0; i < kRingCommitSlots; ++i) {
            for (Stack* stack : {&refused, &plain}) (stack->*add)(1.0f + 0.37f * static_cast<float>(i % 11));
        }
        heap.RefuseSize(kRingCommitSlots * sizeof(float));
        const SCalcStack before = refused;
        EXPECT_EQ((refused.*add)(2.5f), 0);
        EXPECT_EQ(refused.pos, before.pos);
        EXPECT_EQ(refused.count, before.count);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(refused.average), std::bit_cast<std::uint32_t>(before.average));
        EXPECT_EQ(log.Messages("CalcPack"), std::vector<std::string>{"Out of Memory (Max=2048)"});
        EXPECT_FALSE(refused.MakeRoomForNextAdd());

        heap.RefuseSize(0);
        for (float x : {2.5f, 7.0f, 0.25f}) {
            EXPECT_EQ((refused.*add)(x), 1);
            EXPECT_EQ((plain.*add)(x), 1);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(refused.average), std::bit_cast<std::uint32_t>(plain.average));
        }
        EXPECT_EQ(refused.committedSlots, 2 * kRingCommitSlots);
        EXPECT_EQ(refused.Slots(), plain.Slots());
    }
}

TEST(CalcStackTest, SameLengthEmptiesTheRingInPlace) {
    Stack stack(3);
    stack.AddEMA(10.0f);
    stack.AddEMA(20.0f);
    float* ring = stack.values;

    EXPECT_EQ(stack.SetLength(3), 1);
    EXPECT_EQ(stack.values, ring);
    EXPECT_EQ(stack.Slots(), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(stack.pos, 0u);
    EXPECT_EQ(stack.count, 0u);
    EXPECT_EQ(stack.average, 15.0f);  // until the next add
}

// Every slot a value ever reached is cleared again, however the ring got there.
TEST(CalcStackTest, SameLengthClearsEverySlotThatWasWritten) {
    struct History {
        int adds;
        int stepBacks;
    };
    for (History history : {History{1, 0}, History{4, 1}, History{5, 0}, History{7, 2}, History{12, 5}}) {
        Stack stack(5);
        for (int i = 1; i <= history.adds; ++i) stack.AddMA(static_cast<float>(i));
        stack.StepBack(history.stepBacks);
        stack.AddEMA(99.0f);
        EXPECT_EQ(stack.SetLength(5), 1);
        EXPECT_EQ(stack.Slots(), (std::vector<float>(5, 0.0f))) << history.adds << " adds";
        EXPECT_EQ(stack.AddMA(2.0f), 1);
        EXPECT_EQ(stack.average, 2.0f);
    }
}

TEST(CalcStackTest, AddsToAStackNotSizedAreRefusedAndLogged) {
    DayLog log;
    Stack stack;
    ASSERT_EQ(stack.SetLength(0), 1);
    stack.average = 4.0f;
    EXPECT_EQ(stack.AddEMA(1.0f), 0);
    EXPECT_EQ(stack.AddMA(1.0f), 0);
    EXPECT_EQ(stack.StepBack(1), -1);
    ExpectNotSized(stack);
    EXPECT_EQ(stack.pos, 0u);
    EXPECT_EQ(stack.average, 4.0f);
    EXPECT_EQ(log.Messages("CalcPack"),
              (std::vector<std::string>{"AddEMA: Stack not initialized", "AddMA: Stack not initialized"}));
}

TEST(CalcStackTest, FreeReleasesTheRingButKeepsPositionAndAverage) {
    Stack stack(5);
    stack.AddEMA(3.0f);
    stack.AddEMA(5.0f);
    stack.Free();
    ExpectNotSized(stack);
    EXPECT_EQ(stack.pos, 2u);
    EXPECT_EQ(stack.average, 3.0f + (2.0f / 6.0f) * 2.0f);
}

TEST(CalcStackTest, EmaSeedsWithTheFirstValueThenStepsByTwoOverLengthPlusOne) {
    Stack stack(3);
    const float added[] = {10, 20, 0, 10};
    const float averages[] = {10, 15, 7.5f, 8.75f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(stack.AddEMA(added[i]), 1);
        EXPECT_EQ(stack.average, averages[i]) << i;
    }
    EXPECT_EQ(stack.Slots(), (std::vector<float>{10, 20, 0}));
    EXPECT_EQ(stack.count, 3u);
    EXPECT_EQ(stack.pos, 1u);
}

TEST(CalcStackTest, EmaOfLengthOneFollowsEveryValue) {
    Stack stack(1);
    for (float x : {4.0f, -2.5f, 1e6f}) {
        stack.AddEMA(x);
        EXPECT_EQ(stack.average, x);
        EXPECT_EQ(stack.count, 1u);
    }
}

TEST(CalcStackTest, EmaIsComputedInSinglePrecisionInTheWrittenOrder) {
    const float xs[] = {1.1f, 2.7f, 0.3f, 5.9f, 4.4f, 3.3f, 100.25f, -7.5f, 0.01f, 42.0f};
    Stack stack(10);
    float expected = 0.0f;
    for (int i = 0; i < 10; ++i) {
        if (i == 0) {
            expected = xs[0];
        } else {
            const float alpha = 2.0f / 11.0f;
            const float d = xs[i] - expected;
            expected = alpha * d + expected;
        }
        stack.AddEMA(xs[i]);
        EXPECT_EQ(stack.average, expected) << i;  // bit-exact, not near
    }
}

TEST(CalcStackTest, MaIsTheMeanOfTheLastCapacityValues) {
    Stack stack(3);
    const float averages[] = {1, 1.5f, 2, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(stack.AddMA(static_cast<float>(i + 1)), 1);
        EXPECT_EQ(stack.average, averages[i]) << i;
    }
}

TEST(CalcStackTest, MaAddsTheSlotsInSlotOrderInSinglePrecision) {
    // After the wrap the slots hold {2^24, 1, 1}: added from slot 0 in float, both ones vanish
    // (a running sum, a double sum or oldest-first order would keep them).
    Stack stack(3);
    for (float x : {5.0f, 1.0f, 1.0f, 16777216.0f}) stack.AddMA(x);
    EXPECT_EQ(stack.Slots(), (std::vector<float>{16777216.0f, 1, 1}));
    EXPECT_EQ(stack.average, 16777216.0f / 3.0f);
}

TEST(CalcStackTest, StepBackRefusesAStackWithoutValues) {
    Stack notSized;
    EXPECT_EQ(notSized.StepBack(1), -1);
    Stack empty(3);
    EXPECT_EQ(empty.StepBack(1), -2);
    EXPECT_EQ(empty.pos, 0u);
}

TEST(CalcStackTest, StepBackFreesTheLastSlotForTheNextAdd) {
    Stack stack(5);
    for (float x : {1.0f, 2.0f, 3.0f}) stack.AddMA(x);
    ASSERT_EQ(stack.pos, 3u);

    EXPECT_EQ(stack.StepBack(1), 0);
    EXPECT_EQ(stack.pos, 2u);
    EXPECT_EQ(stack.count, 3u);
    EXPECT_EQ(stack.Slots(), (std::vector<float>{1, 2, 0, 0, 0}));

    stack.AddMA(7.0f);
    EXPECT_EQ(stack.Slots(), (std::vector<float>{1, 2, 7, 0, 0}));
    EXPECT_EQ(stack.count, 4u);  // count grows again while the ring is not full
    EXPECT_EQ(stack.pos, 3u);
}

TEST(CalcStackTest, StepBackOnAFullRingClearsTheLastSlot) {
    Stack stack(3);
    for (float x : {1.0f, 2.0f, 3.0f}) stack.AddMA(x);
    ASSERT_EQ(stack.pos, 3u);

    EXPECT_EQ(stack.StepBack(1), 0);
    EXPECT_EQ(stack.pos, 2u);
    EXPECT_EQ(stack.Slots(), (std::vector<float>{1, 2, 0}));

    stack.AddMA(9.0f);
    EXPECT_EQ(stack.Slots(), (std::vector<float>{1, 2, 9}));
    EXPECT_EQ(stack.count, 3u);
    EXPECT_EQ(stack.average, 4.0f);
}

TEST(CalcStackTest, StepBackWrapsBackwardsAcrossTheFirstSlot) {
    Stack stack(3);
    for (float x : {1.0f, 2.0f, 3.0f, 4.0f}) stack.AddMA(x);  // slot 0 rewritten, pos 1
    EXPECT_EQ(stack.StepBack(2), 0);
    EXPECT_EQ(stack.pos, 2u);
    EXPECT_EQ(stack.Slots(), (std::vector<float>{0, 2, 0}));
}

TEST(CalcStackTest, StepBackStepsNoFurtherThanTheCount) {
    Stack stack(5);
    stack.AddMA(1.0f);
    stack.AddMA(2.0f);
    stack.average = 6.0f;

    for (std::int32_t none : {0, -3}) {
        EXPECT_EQ(stack.StepBack(none), 0);
        EXPECT_EQ(stack.pos, 2u);
        EXPECT_EQ(stack.Slots(), (std::vector<float>{1, 2, 0, 0, 0}));
    }
    EXPECT_EQ(stack.StepBack(4), 0);
    EXPECT_EQ(stack.pos, 0u);
    EXPECT_EQ(stack.count, 2u);
    EXPECT_EQ(stack.average, 6.0f);
    EXPECT_EQ(stack.Slots(), (std::vector<float>{0, 0, 0, 0, 0}));
}

TEST(CalcStackTest, EmaAfterStepBackOverTheOnlyValueDoesNotSeedAgain) {
    Stack stack(3);
    stack.AddEMA(10.0f);
    const float saved = stack.average;
    EXPECT_EQ(stack.StepBack(1), 0);
    stack.average = saved;  // as the trend engine does before replacing the value

    stack.AddEMA(20.0f);
    EXPECT_EQ(stack.count, 2u);
    EXPECT_EQ(stack.average, 15.0f);  // an exponential step from 10, not a seed at 20
}

// One step applied to a stack: an AddMA of value, or a StepBack of steps, or (resize) a
// SetLength with the stack's own length.
struct MaStep {
    enum Kind { kAdd, kStepBack, kResize } kind;
    float value = 0.0f;
    std::int32_t steps = 0;
};

MaStep Add(float x) { return {MaStep::kAdd, x, 0}; }
MaStep Back(std::int32_t n) { return {MaStep::kStepBack, 0.0f, n}; }
MaStep Resize() { return {MaStep::kResize, 0.0f, 0}; }

void Apply(SCalcStack& stack, const MaStep& step, bool fullFold = false) {
    switch (step.kind) {
        case MaStep::kAdd:
            if (fullFold) {
                stack.AddMAByFullFold(step.value);
            } else {
                stack.AddMA(step.value);
            }
            break;
        case MaStep::kStepBack: stack.StepBack(step.steps); break;
        case MaStep::kResize: stack.SetLength(stack.length); break;
    }
}

// Runs the steps on a stack with partial sums and on one folding literally, and expects the
// same average bits and the same slots after every step.
void ExpectSameAsLiteralFold(std::int32_t capacity, const std::vector<MaStep>& steps) {
    Stack partial(capacity);
    Stack literal(capacity);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        Apply(partial, steps[i]);
        Apply(literal, steps[i], true);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(partial.average),
                  std::bit_cast<std::uint32_t>(literal.average))
            << "step " << i << ": " << partial.average << " vs " << literal.average;
        ASSERT_EQ(partial.Slots(), literal.Slots()) << "step " << i;
        ASSERT_EQ(partial.pos, literal.pos) << "step " << i;
    }
}

// Values whose float sum depends on the order they are added in: a large one swallows ones.
constexpr float kBig = 16777216.0f;

struct PartialSumCase {
    const char* what;
    std::int32_t capacity;
    std::vector<MaStep> steps;
};

TEST(CalcStackPartialSumTest, MatchesTheLiteralFoldAfterEveryKindOfSlotWrite) {
    const PartialSumCase cases[] = {
        {"filling, then a wrap rewrites the first slot", 3,
         {Add(1), Add(1), Add(kBig), Add(1), Add(1), Add(3), Add(kBig), Add(-kBig)}},
        {"step back in the middle of the ring, then a new value there", 5,
         {Add(kBig), Add(1), Add(1), Back(1), Add(1), Add(7), Back(1), Add(-3)}},
        {"step back across the first slot of a full ring", 3,
         {Add(1), Add(2), Add(kBig), Add(1), Back(2), Add(1), Add(1), Add(kBig)}},
        {"step back on a full ring whose position is at its end", 4,
         {Add(1), Add(1), Add(1), Add(kBig), Back(1), Add(1), Back(3), Add(kBig), Add(1)}},
        {"step back further than the count", 4, {Add(kBig), Add(1), Back(9), Add(1), Add(1)}},
        {"same length empties the ring and its sums", 3,
         {Add(kBig), Add(1), Add(1), Resize(), Add(1), Add(1), Add(kBig), Add(1)}},
        {"capacity one", 1, {Add(3), Add(kBig), Back(1), Add(-1), Add(0.5f)}},
    };
    for (const PartialSumCase& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectSameAsLiteralFold(c.capacity, c.steps);
    }
}

TEST(CalcStackPartialSumTest, MatchesTheLiteralFoldOnRandomSteps) {
    const std::uint32_t seed = testing_support::TestSeed();
    std::printf("CalcStackPartialSumTest QEN_TEST_SEED=%u\n", seed);
    SCOPED_TRACE("QEN_TEST_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    for (std::int32_t capacity : {2, 7, 64}) {
        std::vector<MaStep> steps;
        for (int i = 0; i < 2000; ++i) {
            const unsigned pick = random() % 16;
            if (pick == 0) {
                steps.push_back(Back(static_cast<std::int32_t>(random() % 4)));
            } else if (pick == 1 && random() % 8 == 0) {
                steps.push_back(Resize());
            } else {
                // Magnitudes over many binades, so that the order of the adds shows in the sum.
                const float mantissa = static_cast<float>(random() % 100000) / 1000.0f;
                steps.push_back(Add(std::ldexp(mantissa, static_cast<int>(random() % 40) - 20)));
            }
        }
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        ExpectSameAsLiteralFold(capacity, steps);
    }
}

TEST(CalcStackPartialSumTest, FoldsLiterallyWhenThePartialSumsCannotBeHad) {
    // Capacity 9 asks for its partial sums only at the first add; a refused block leaves the
    // literal fold, and the next add tries again.
    Stack stack(9);
    {
        FaultyHeap heap(FaultyHeap::kHeapOnly);
        heap.RefuseAll();
        for (float x : {kBig, 1.0f, 1.0f}) stack.AddMA(x);
        EXPECT_EQ(stack.partialSums, nullptr);
        EXPECT_EQ(stack.average, kBig / 3.0f);
    }
    stack.AddMA(3.0f);
    EXPECT_NE(stack.partialSums, nullptr);
    EXPECT_EQ(stack.average, (kBig + 3.0f) / 4.0f);
}

// The partial sums of a large ring are committed as the held slots grow; while their next page
// cannot be had, AddMA folds literally, and afterwards it refolds from the first slot.
TEST(CalcStackPartialSumTest, FoldsLiterallyWhileTheSumsPageIsRefused) {
    FaultyHeap heap(FaultyHeap::kHeapOnly);
    Stack stack(static_cast<std::int32_t>(3 * kRingCommitSlots));
    std::mt19937 random(7);
    std::lognormal_distribution<float> magnitude(0.0f, 1.0f);
    const auto addAndCheck = [&] {
        EXPECT_EQ(stack.AddMA(magnitude(random)), 1);
        const float literal = FoldInSlotOrder(stack.values, stack.count) / static_cast<float>(stack.count);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(stack.average), std::bit_cast<std::uint32_t>(literal));
    };
    for (std::uint32_t i = 0; i < kRingCommitSlots; ++i) stack.AddMA(magnitude(random));
    // The ring's second page goes through; the sums' second page is refused.
    heap.RefuseOnce(kRingCommitSlots * sizeof(float), 1);
    addAndCheck();
    EXPECT_TRUE(heap.Refused());
    EXPECT_EQ(stack.committedSums, kRingCommitSlots);
    while (stack.count < 2 * kRingCommitSlots) addAndCheck();
    EXPECT_EQ(stack.committedSums, 2 * kRingCommitSlots);
    addAndCheck();
    EXPECT_EQ(stack.committedSums, 3 * kRingCommitSlots);
}

}  // namespace
