// The series registry: finding series managers by key, creating them, clearing the list, and
// releasing everything at teardown.
#include <gtest/gtest.h>

#include <string>

#include "platform/memory.h"
#include "series/registry.h"
#include "series_fixture.h"

namespace series_test {
namespace {

class RegistryTest : public SeriesTest {
protected:
    CBarMgrRegistry seriesList;
};

TEST_F(RegistryTest, KeysMatchIgnoringLetterCase) {
    CBarMgr* first = seriesList.FindOrCreate("QENWYX_EURUSD_Intra0005_10_0_50_0_100", 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(seriesList.GetCount(), 1);
    for (const char* variant : {"QENWYX_EURUSD_Intra0005_10_0_50_0_100",
                                "qenwyx_eurusd_intra0005_10_0_50_0_100",
                                "QENWYX_EURUSD_INTRA0005_10_0_50_0_100"}) {
        EXPECT_EQ(seriesList.FindOrCreate(variant, 0), first) << variant;
    }
    EXPECT_EQ(seriesList.GetCount(), 1);
    EXPECT_STREQ(first->key.Str(), "QENWYX_EURUSD_Intra0005_10_0_50_0_100");
}

TEST_F(RegistryTest, KeysDifferingOtherwiseGetTheirOwnSeries) {
    CBarMgr* a = seriesList.FindOrCreate("QENWYX_A_Daily_10", 0);
    CBarMgr* b = seriesList.FindOrCreate("QENWYX_A_Daily_11", 0);
    CBarMgr* c = seriesList.FindOrCreate("QENWYX_A_Daily_10 ", 0);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(b, c);
    EXPECT_EQ(seriesList.GetCount(), 3);
    EXPECT_EQ(seriesList.FindOrCreate("QENWYX_A_Daily_11", 0), b);
}

TEST_F(RegistryTest, NullAndEmptyKeysNeverMatch) {
    CBarMgr* first = seriesList.FindOrCreate(nullptr, 0);
    CBarMgr* second = seriesList.FindOrCreate(nullptr, 0);
    CBarMgr* third = seriesList.FindOrCreate("", 0);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_EQ(seriesList.GetCount(), 3);
    EXPECT_STREQ(third->key.Str(), "BM__Invalid BarType 99 (Int 0)");
}

TEST_F(RegistryTest, ClearFlagOnAKnownKeyDeletesNothing) {
    CBarMgr* a = seriesList.FindOrCreate("A", 0);
    seriesList.FindOrCreate("B", 0);
    EXPECT_EQ(seriesList.FindOrCreate("a", 1), a);
    EXPECT_EQ(seriesList.GetCount(), 2);
}

TEST_F(RegistryTest, ClearFlagOnANewKeyLeavesOnlyTheNewSeries) {
    seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
    CBarMgr* a = seriesList.FindOrCreate("A", 0);
    CBarMgr* b = seriesList.FindOrCreate("B", 0);
    a->AddBar(CQENDateTime{}, 1, 2, 1, 2, 0, 1, 0, 0);
    const void* barOfA = a->GetBar(0);

    CBarMgr* c = seriesList.FindOrCreate("C", 1);

    ASSERT_NE(c, nullptr);
    EXPECT_EQ(seriesList.GetCount(), 1);
    EXPECT_EQ(seriesList.list.GetAt(0), c);
    // The new series may reuse the blocks of the old ones, so freeing is what counts.
    EXPECT_TRUE(heap.WasFreed(barOfA));
    EXPECT_TRUE(heap.WasFreed(a));
    EXPECT_TRUE(heap.WasFreed(b));
}

TEST_F(RegistryTest, NoSeriesWhenItCannotBeAllocated) {
    seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
    heap.RefuseSize(sizeof(CBarMgr));
    EXPECT_EQ(seriesList.FindOrCreate("A", 0), nullptr);
    EXPECT_EQ(seriesList.GetCount(), 0);
}

TEST_F(RegistryTest, NoSeriesAndNoLeakWhenItCannotBeRegistered) {
    seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
    heap.RefuseSize(10 * sizeof(void*));  // the list's first block of cells
    EXPECT_EQ(seriesList.FindOrCreate("A", 0), nullptr);
    EXPECT_EQ(seriesList.GetCount(), 0);
    EXPECT_TRUE(heap.LiveBlocks() == 0) << "the unregistered series manager was kept";
    heap.RefuseSize(0);
    EXPECT_NE(seriesList.FindOrCreate("A", 0), nullptr);
    EXPECT_EQ(seriesList.GetCount(), 1);
}

TEST_F(RegistryTest, DeleteAllSkipsEmptyCells) {
    seriesList.FindOrCreate("A", 0);
    seriesList.list.Add(nullptr);
    seriesList.FindOrCreate("B", 0);
    EXPECT_NE(seriesList.FindOrCreate("b", 0), nullptr);
    seriesList.DeleteAll();
    EXPECT_EQ(seriesList.GetCount(), 0);
    EXPECT_EQ(seriesList.list.cells, nullptr);
}

TEST_F(RegistryTest, TeardownDestroysEverySeriesWithItsBars) {
    seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
    {
        CBarMgrRegistry atUnload;
        for (const char* key : {"A", "B", "C"}) {
            CBarMgr* series = atUnload.FindOrCreate(key, 0);
            ASSERT_NE(series, nullptr);
            for (int n = 1; n <= 3; ++n) series->AddBar(CQENDateTime{}, 1, 2, 1, 2, 0, n, 0, 0);
        }
        EXPECT_EQ(atUnload.GetCount(), 3);
        EXPECT_FALSE(heap.LiveBlocks() == 0);
    }
    EXPECT_TRUE(heap.LiveBlocks() == 0) << heap.LiveBlocks() << " blocks outlived the registry";
}

TEST_F(RegistryTest, TheProcessWideRegistryStartsEmptyAndIsOne) {
    CBarMgrRegistry& shared = SeriesRegistry();
    EXPECT_EQ(&shared, &SeriesRegistry());
    EXPECT_EQ(shared.GetCount(), 0);
    EXPECT_EQ(shared.dateWord, 20100101);
    CBarMgr* series = shared.FindOrCreate("QENWYX_SHARED", 0);
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(SeriesRegistry().FindOrCreate("qenwyx_shared", 0), series);
    shared.DeleteAll();
    EXPECT_EQ(shared.GetCount(), 0);
}

}  // namespace
}  // namespace series_test
