/*
 * Drives SPtrArray, SFltArray and SPagedPtrArray through adding, growing, emptying, sorting and
 * refused allocations, checking their bookkeeping fields as well as their results. The flat arrays
 * keep their cells in one block that growth replaces, while the paged one adds chunks and leaves
 * existing cells in place. Fill and FillPaged store a known address per index, so a lost,
 * misplaced or stale cell shows up when the cells are read back. FaultyHeap counts, records or
 * refuses storage requests, so the point where a test constructs it decides which requests it
 * affects.
 */
#include "numeric/ptr_array.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <set>
#include <vector>

#include "support/test_support.h"

namespace {

using seam_kit::FaultyHeap;

// Cell i holds the address i + 1, so that every stored cell differs from null.
void* Element(std::intptr_t i) { return reinterpret_cast<void*>(i + 1); }

// Needs an array of size 0, since Add must return i from the first call on. A failed ASSERT leaves
// only this helper; the calling test is marked failed but runs on.
void Fill(SPtrArray& array, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) ASSERT_EQ(array.Add(Element(i)), i);
}

// Also looks at the allocated cells past the size, which must be null. With a count of 0 this
// checks the whole storage.
void ExpectHolds(const SPtrArray& array, std::int32_t count) {
    ASSERT_EQ(array.GetSize(), count);
    for (std::int32_t i = 0; i < count; ++i) ASSERT_EQ(array.GetAt(i), Element(i)) << i;
    for (std::int32_t i = count; i < array.allocated; ++i) ASSERT_EQ(array.cells[i], nullptr) << i;
}

TEST(PtrArrayTest, FirstAddAllocatesTenNullCells) {
    SPtrArray array;
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.cells, nullptr);
    EXPECT_EQ(array.initialAlloc, 10);

    EXPECT_EQ(array.Add(Element(0)), 0);
    EXPECT_EQ(array.allocated, 10);
    ExpectHolds(array, 1);
}

struct GrowthCase {
    std::int32_t first;   // initial allocation, filled completely
    std::int32_t growBy;
    std::int32_t grown;   // allocation after one more Add
};

class GrowthTest : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(GrowthTest, OneAddPastTheStorageGrowsByTheStep) {
    const GrowthCase& c = GetParam();
    SPtrArray array;
    array.SetAllocation(c.first, c.growBy);
    // Filling to exactly the first allocation must not grow it, so the Add below is the first to
    // need a step. For {10, 3, 13}, ten cells fit and the eleventh takes 10 + 3.
    Fill(array, c.first);
    ASSERT_EQ(array.allocated, c.first);

    EXPECT_EQ(array.Add(Element(c.first)), c.first);
    EXPECT_EQ(array.allocated, c.grown);
    ExpectHolds(array, c.first + 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, GrowthTest,
                         ::testing::Values(GrowthCase{10, 0, 14},      // a quarter below 4 takes 4
                                           GrowthCase{2, 0, 6},
                                           GrowthCase{100, 0, 125},    // a quarter
                                           GrowthCase{4096, 0, 5120},  // a quarter, exactly 1024
                                           GrowthCase{8000, 0, 9024},  // a quarter cut to 1024
                                           GrowthCase{100000, 100000, 200000},
                                           GrowthCase{10, 100000, 100010},
                                           GrowthCase{10, 3, 13}));

TEST(PtrArrayTest, ReserveTakesTheLargerOfRequestAndStep) {
    SPtrArray array;
    Fill(array, 3);
    void** before = array.cells;
    EXPECT_EQ(array.Reserve(10), 0);  // not above the allocation: nothing happens
    EXPECT_EQ(array.cells, before);
    EXPECT_EQ(array.allocated, 10);

    // The automatic step from 10 cells is 4, which gives only 14, so the request for 40 decides.
    EXPECT_EQ(array.Reserve(40), 0);  // beyond 10 + 4
    EXPECT_EQ(array.allocated, 40);
    ExpectHolds(array, 3);
}

TEST(PtrArrayTest, SetAtGrowOnANewArrayRaisesTheFirstAllocationForGood) {
    SPtrArray array;
    int element = 0;
    // Index 25 needs 26 cells, more than the default first allocation of 10. The array takes
    // exactly 26 and remembers that number, so the Add after RemoveAll allocates 26 again.
    ASSERT_TRUE(array.SetAtGrow(25, &element));
    EXPECT_EQ(array.allocated, 26);
    EXPECT_EQ(array.initialAlloc, 26);
    EXPECT_EQ(array.GetSize(), 26);
    EXPECT_EQ(array.GetAt(25), &element);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(array.GetAt(i), nullptr) << i;

    ASSERT_TRUE(array.SetAtGrow(3, Element(3)));  // inside: size stays
    EXPECT_EQ(array.GetSize(), 26);

    array.RemoveAll();
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.allocated, 0);
    EXPECT_EQ(array.cells, nullptr);
    EXPECT_EQ(array.Add(Element(0)), 0);
    EXPECT_EQ(array.allocated, 26);
}

TEST(PtrArrayTest, SetAllocationChangesOnlyTheTuning) {
    SPtrArray array;
    array.SetAllocation(50, 7);
    EXPECT_EQ(array.initialAlloc, 50);
    EXPECT_EQ(array.growBy, 7);

    // A first size of 0 and a negative step each mean "leave as it is", whereas a step of 0 is a
    // real setting that selects automatic growth.
    array.SetAllocation(0, -1);  // keeps both
    EXPECT_EQ(array.initialAlloc, 50);
    EXPECT_EQ(array.growBy, 7);

    Fill(array, 3);
    array.SetAllocation(0, 0);  // back to automatic steps; storage untouched
    EXPECT_EQ(array.growBy, 0);
    EXPECT_EQ(array.allocated, 50);
    ExpectHolds(array, 3);

    array.RemoveAll();  // the tuning survives emptying
    EXPECT_EQ(array.initialAlloc, 50);
    EXPECT_EQ(array.growBy, 0);
}

TEST(PtrArrayTest, EmptyingKeepsTheStorageWithEveryCellNull) {
    SPtrArray array;
    // The storage goes from 10 to 14 to 18 cells, so one cell stays unused behind the 17 filled
    // ones.
    Fill(array, 17);  // through two growths, whose copies leave the tail null too
    void** storage = array.cells;
    const std::int32_t allocated = array.allocated;

    array.EmptyKeepingStorage();
    EXPECT_EQ(array.cells, storage);
    EXPECT_EQ(array.allocated, allocated);
    ExpectHolds(array, 0);

    Fill(array, 3);
    EXPECT_EQ(array.cells, storage);
    ExpectHolds(array, 3);
    SPtrArray empty;
    empty.EmptyKeepingStorage();
    EXPECT_EQ(empty.cells, nullptr);
    EXPECT_EQ(empty.GetSize(), 0);
}

TEST(PtrArrayTest, FailedGrowthLeavesTheArrayAsItWas) {
    SPtrArray empty;
    SPtrArray full;
    Fill(full, 10);
    void** storage = full.cells;

    // Constructed only after full has its ten cells, so that the refusals hit the growth attempts
    // and not the setup.
    FaultyHeap heap(FaultyHeap::kHeapOnly);
    heap.RefuseAll();
    EXPECT_EQ(empty.Add(Element(0)), -1);
    EXPECT_EQ(empty.Reserve(5), -1);
    EXPECT_FALSE(empty.SetAtGrow(0, Element(0)));
    EXPECT_EQ(empty.GetSize(), 0);
    EXPECT_EQ(empty.allocated, 0);
    EXPECT_EQ(empty.cells, nullptr);

    EXPECT_EQ(full.Add(Element(10)), -1);
    EXPECT_EQ(full.Reserve(11), -1);
    EXPECT_FALSE(full.SetAtGrow(30, Element(30)));
    EXPECT_EQ(full.cells, storage);
    EXPECT_EQ(full.allocated, 10);
    ExpectHolds(full, 10);
}

TEST(PtrArrayTest, StorageStaysBelowFourGigabytes) {
    // Every request is recorded and refused, so that huge requests cost no memory.
    FaultyHeap heap(FaultyHeap::kHeapOnly);
    heap.RecordSizes();
    heap.RefuseAll();
    SPtrArray array;
    EXPECT_EQ(array.Reserve(kMaxArrayCells + 1), -1);
    EXPECT_FALSE(array.SetAtGrow(kMaxArrayCells, Element(0)));
    EXPECT_FALSE(array.SetAtGrow(INT32_MAX, Element(0)));  // index + 1 would overflow
    EXPECT_FALSE(array.SetAtGrow(-1, Element(0)));
    // An empty record shows that the limits are checked before the heap is asked, not merely that
    // the heap refused.
    EXPECT_TRUE(heap.Sizes().empty());

    EXPECT_EQ(array.Reserve(kMaxArrayCells), -1);  // the largest array is asked for exactly
    // The cast comes before the multiplication because the byte count does not fit in 32 signed
    // bits.
    const std::vector<long long> largest{static_cast<long long>(kMaxArrayCells) * 8};
    EXPECT_EQ(heap.Sizes(), largest);
    EXPECT_EQ(array.initialAlloc, 10);  // a refused request raises nothing

    // The first Add would now need INT32_MAX cells, which is over the limit, so it must fail
    // without a heap request.
    array.SetAllocation(INT32_MAX, 0);
    EXPECT_EQ(array.Add(Element(0)), -1);
    EXPECT_EQ(heap.Sizes(), largest);  // nothing more asked for
    EXPECT_EQ(array.GetSize(), 0);
}

TEST(PtrArrayTest, GrowthAndDestructionReturnEveryBlock) {
    FaultyHeap heap(FaultyHeap::kHeapOnly);
    {
        SPtrArray* array = new CTypedPtrArray<SPtrArray, int*>();
        Fill(*array, 100);  // several growths
        // One live block after several growths means that each growth gave the previous block
        // back. The array object itself is not counted.
        EXPECT_EQ(heap.LiveBlocks(), 1);
        // Deleting a derived object this way requires a virtual destructor in SPtrArray.
        delete array;  // through the base, as owners do
    }
    EXPECT_EQ(heap.LiveBlocks(), 0);
    EXPECT_EQ(heap.StrayReleases(), 0);
}

int gComparisons = 0;
// Sort passes the addresses of cells, and a cell is itself an int*, hence the two dereferences.
// The result is built from two comparisons because x - y could overflow; 5 against -3 gives 1 - 0
// = 1.
int CompareInts(const void* a, const void* b) {
    ++gComparisons;
    const int x = **static_cast<int* const*>(a);
    const int y = **static_cast<int* const*>(b);
    return (x > y) - (x < y);
}

TEST(PtrArrayTest, SortOrdersCellsAscending) {
    int values[] = {5, -3, 9, 0, 5, 2};
    CTypedPtrArray<SPtrArray, int*> array;
    gComparisons = 0;
    array.Sort(CompareInts);
    array.Add(&values[0]);
    array.Sort(CompareInts);
    // With no cell or a single one there is nothing to order, so the comparer must not be called
    // at all.
    EXPECT_EQ(gComparisons, 0);

    for (int i = 1; i < 6; ++i) array.Add(&values[i]);
    array.Sort(CompareInts);
    std::vector<int> sorted;
    for (int i = 0; i < array.GetSize(); ++i) sorted.push_back(*array.GetAt(i));
    EXPECT_EQ(sorted, (std::vector<int>{-3, 0, 2, 5, 5, 9}));
}

TEST(FltArrayTest, ValuesKeepTheirBitsInTheLowHalfOfTheCell) {
    SFltArray array;
    EXPECT_EQ(array.AddValue(2.5f), 0);
    EXPECT_EQ(array.AddValue(-1.0f), 1);
    EXPECT_EQ(array.GetValue(0), 2.5f);
    EXPECT_EQ(array.GetValue(1), -1.0f);
    // A negative float must not spill sign bits into the high half.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array.GetAt(1)), std::uintptr_t{0xBF800000u});

    // The size is 2, so index 2 is the first one outside. Every index outside yields the marker
    // value 1e9f instead of reading a cell.
    for (std::int32_t outside : {2, -1, INT32_MIN, INT32_MAX}) EXPECT_EQ(array.GetValue(outside), 1e9f);
}

TEST(FltArrayTest, AddValueReportsFailedGrowth) {
    SFltArray array;
    FaultyHeap heap(FaultyHeap::kHeapOnly);
    heap.RefuseAll();
    EXPECT_EQ(array.AddValue(1.0f), -1);
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.GetValue(0), 1e9f);
}

}  // namespace

// ---- SPagedPtrArray ----------------------------------------------------------------------------

void FillPaged(SPagedPtrArray& array, std::int32_t count) {
    // Starts at the current size, so repeated calls top the array up to count cells; a count
    // already reached adds nothing.
    for (std::int32_t i = array.GetSize(); i < count; ++i) ASSERT_EQ(array.Add(Element(i)), i);
}

TEST(PagedPtrArrayTest, CommitsAPageAtATimeAndNeverMovesACell) {
    FaultyHeap heap;
    heap.RecordSizes();
    SPagedPtrArray array;
    FillPaged(array, 1);
    // committed counts cells, not bytes. One cell commits a whole page, and the first cell beyond
    // that page commits the second.
    EXPECT_EQ(array.committed, kPagedCommitCells);
    FillPaged(array, kPagedCommitCells + 1);
    EXPECT_EQ(array.committed, 2 * kPagedCommitCells);
    void* const* first = &array.chunks[0][0];

    // Past the first chunk a second one is reserved; the first stays where it was.
    FillPaged(array, kPagedChunkCells + 1);
    EXPECT_EQ(array.chunkCount, 2);
    EXPECT_EQ(&array.chunks[0][0], first);
    EXPECT_EQ(array.committed, kPagedChunkCells + kPagedCommitCells);
    for (std::int32_t i = 0; i <= kPagedChunkCells; ++i) ASSERT_EQ(array.GetAt(i), Element(i)) << i;

    array.RemoveAll();
    EXPECT_EQ(heap.LiveBlocks(), 0);
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.committed, 0);
}

TEST(PagedPtrArrayTest, RefusedStorageLeavesTheArrayAsItWas) {
    const std::size_t page = kPagedCommitCells * sizeof(void*);
    const std::size_t chunk = kPagedChunkCells * sizeof(void*);
    // Each point is a cell count at which the refused block or commit is needed next.
    struct Case {
        // Cells added while the heap still grants everything.
        std::int32_t before;
        // Size in bytes of the request to refuse; it tells reserving a chunk apart from committing
        // a page.
        std::size_t refused;
    };
    for (const Case c : {Case{0, page}, Case{0, chunk}, Case{kPagedCommitCells, page},
                         Case{kPagedChunkCells, chunk}, Case{kPagedChunkCells, page}}) {
        FaultyHeap heap;
        SPagedPtrArray array;
        FillPaged(array, c.before);
        // The set of blocks is compared rather than their number. In the cases that need a new
        // chunk and have the page refused, the chunk is reserved first and must be released again.
        const std::set<void*> live = heap.LiveSet();
        const std::int32_t committed = array.committed;
        heap.RefuseSize(c.refused);
        EXPECT_EQ(array.Add(Element(c.before)), -1) << c.before << " " << c.refused;
        EXPECT_EQ(array.GetSize(), c.before);
        EXPECT_EQ(array.committed, committed);
        EXPECT_EQ(heap.LiveSet(), live) << "a chunk whose first page was refused must go";
        // Size 0 ends the refusals. The same Add must then succeed, which shows that the failed
        // attempt left nothing behind that blocks a retry.
        heap.RefuseSize(0);
        EXPECT_EQ(array.Add(Element(c.before)), c.before);
    }
}

TEST(PagedPtrArrayTest, EmptyingKeepsThePagesWithEveryCellNull) {
    SPagedPtrArray array;
    FillPaged(array, kPagedChunkCells + 3);
    void* const* second = array.chunks[1];
    array.EmptyKeepingStorage();
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.chunks[1], second);
    for (std::int32_t i = 0; i < kPagedChunkCells + 3; ++i) {
        // The high bits of the index select the chunk and the low bits the cell in it, which works
        // only while kPagedChunkCells is 1 << kPagedChunkShift. Index kPagedChunkCells + 2 is cell
        // 2 of chunk 1.
        ASSERT_EQ(array.chunks[i >> kPagedChunkShift][i & (kPagedChunkCells - 1)], nullptr) << i;
    }
    // The kept pages take the next cells without a commit.
    FaultyHeap heap;
    heap.RefuseAll();
    FillPaged(array, kPagedChunkCells + 3);
}

// Compares instead of subtracting, since the difference of two 64-bit addresses does not fit in
// the int result.
int CompareAddresses(const void* a, const void* b) {
    const auto x = reinterpret_cast<std::uintptr_t>(*static_cast<void* const*>(a));
    const auto y = reinterpret_cast<std::uintptr_t>(*static_cast<void* const*>(b));
    return x < y ? -1 : (x > y ? 1 : 0);
}

TEST(PagedPtrArrayTest, SortOrdersCellsAcrossChunks) {
    for (const std::int32_t count : {3, kPagedChunkCells + 5}) {
        SPagedPtrArray array;
        // Fills in descending order: for a count of 3 the cells get elements 2, 1, 0. With the
        // larger count the five smallest start in the second chunk, so sorting each chunk by
        // itself would not pass.
        for (std::int32_t i = 0; i < count; ++i) ASSERT_EQ(array.Add(Element(count - 1 - i)), i);
        array.Sort(CompareAddresses);
        for (std::int32_t i = 0; i < count; ++i) ASSERT_EQ(array.GetAt(i), Element(i)) << count << " " << i;
    }
}
