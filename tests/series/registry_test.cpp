// The series registry: finding series managers by key, creating them, clearing the list, and
// releasing everything at teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory.h"
#include "series/registry.h"
#include "series_fixture.h"

namespace series_test {
namespace {

class RegistryTest : public SeriesTest {
protected:
    // The framework builds the fixture anew for each test, so every test starts with its own empty
    // list. As a member it outlives the locals of the test body: series still listed at the end
    // are released after a heap declared in the body is gone.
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
    // The series keeps the spelling it was created with; a lookup in other letters does not
    // rewrite it.
    EXPECT_STREQ(first->key.Str(), "QENWYX_EURUSD_Intra0005_10_0_50_0_100");
}

TEST_F(RegistryTest, KeysDifferingOtherwiseGetTheirOwnSeries) {
    CBarMgr* a = seriesList.FindOrCreate("QENWYX_A_Daily_10", 0);
    CBarMgr* b = seriesList.FindOrCreate("QENWYX_A_Daily_11", 0);
    // The trailing space counts: keys are compared untrimmed, so this is a third series and not
    // the first one again.
    CBarMgr* c = seriesList.FindOrCreate("QENWYX_A_Daily_10 ", 0);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(b, c);
    EXPECT_EQ(seriesList.GetCount(), 3);
    EXPECT_EQ(seriesList.FindOrCreate("QENWYX_A_Daily_11", 0), b);
}

TEST_F(RegistryTest, NullAndEmptyKeysNeverMatch) {
    // Each call without a key makes a series of its own, so three calls give a count of 3,
    // although the series end up with the same made-up key.
    CBarMgr* first = seriesList.FindOrCreate(nullptr, 0);
    CBarMgr* second = seriesList.FindOrCreate(nullptr, 0);
    CBarMgr* third = seriesList.FindOrCreate("", 0);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_EQ(seriesList.GetCount(), 3);
    // The made-up key ends in the text FormatBarType gives for type 99 and interval 0, so the key
    // stored is not empty even when the one passed in was.
    EXPECT_STREQ(third->key.Str(), "BM__Invalid BarType 99 (Int 0)");
}

TEST_F(RegistryTest, ClearFlagOnAKnownKeyDeletesNothing) {
    CBarMgr* a = seriesList.FindOrCreate("A", 0);
    seriesList.FindOrCreate("B", 0);
    // The second argument asks for the list to be cleared, but the lookup comes first: "a" matches
    // "A", which is returned with the list untouched.
    EXPECT_EQ(seriesList.FindOrCreate("a", 1), a);
    EXPECT_EQ(seriesList.GetCount(), 2);
}

TEST_F(RegistryTest, ClearFlagOnANewKeyLeavesOnlyTheNewSeries) {
    seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
    CBarMgr* a = seriesList.FindOrCreate("A", 0);
    CBarMgr* b = seriesList.FindOrCreate("B", 0);
    a->AddBar(CQENDateTime{}, 1, 2, 1, 2, 0, 1, 0, 0);
    // The address has to be taken while A still lives. Afterwards it serves just as a value to ask
    // the heap about and is not dereferenced, and the same goes for a and b.
    const void* barOfA = a->GetBar(0);

    // No series has the key "C", so here the flag takes effect: A and B are deleted with their
    // bars, and C takes cell 0 of the list.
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
    // Requests of exactly this size fail, which singles out the series manager itself. The caller
    // gets null and the list stays as it was.
    heap.RefuseSize(sizeof(CBarMgr));
    EXPECT_EQ(seriesList.FindOrCreate("A", 0), nullptr);
    EXPECT_EQ(seriesList.GetCount(), 0);
}

TEST_F(RegistryTest, NoSeriesAndNoLeakWhenItCannotBeRegistered) {
    seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
    // The series manager exists before the list makes room for it, so when these ten cells are
    // refused (80 bytes with 8-byte pointers) it has to be deleted again, or nothing would own it.
    heap.RefuseSize(10 * sizeof(void*));  // the list's first block of cells
    EXPECT_EQ(seriesList.FindOrCreate("A", 0), nullptr);
    EXPECT_EQ(seriesList.GetCount(), 0);
    EXPECT_TRUE(heap.LiveBlocks() == 0) << "the unregistered series manager was kept";
    // Zero lifts the refusal. The same key then succeeds, so the failed attempt left nothing
    // behind that blocks it.
    heap.RefuseSize(0);
    EXPECT_NE(seriesList.FindOrCreate("A", 0), nullptr);
    EXPECT_EQ(seriesList.GetCount(), 1);
}

TEST_F(RegistryTest, DeleteAllSkipsEmptyCells) {
    seriesList.FindOrCreate("A", 0);
    // A null cell between two series: lookup and DeleteAll must both cope with it and not
    // dereference it.
    seriesList.list.Add(nullptr);
    seriesList.FindOrCreate("B", 0);
    EXPECT_NE(seriesList.FindOrCreate("b", 0), nullptr);
    seriesList.DeleteAll();
    EXPECT_EQ(seriesList.GetCount(), 0);
    // DeleteAll gives back the array of cells as well as the series, so the list is as if never
    // used.
    EXPECT_EQ(seriesList.list.cells, nullptr);
}

TEST_F(RegistryTest, TeardownDestroysEverySeriesWithItsBars) {
    seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
    {
        // The registry lives in an inner block so that its destructor runs while the heap is still
        // counting.
        CBarMgrRegistry atUnload;
        for (const char* key : {"A", "B", "C"}) {
            CBarMgr* series = atUnload.FindOrCreate(key, 0);
            ASSERT_NE(series, nullptr);
            for (int n = 1; n <= 3; ++n) series->AddBar(CQENDateTime{}, 1, 2, 1, 2, 0, n, 0, 0);
        }
        EXPECT_EQ(atUnload.GetCount(), 3);
        // Makes sure the heap did count the blocks of the series; otherwise the zero expected
        // after the block would prove nothing.
        EXPECT_FALSE(heap.LiveBlocks() == 0);
    }
    EXPECT_TRUE(heap.LiveBlocks() == 0) << heap.LiveBlocks() << " blocks outlived the registry";
}

// Keys that only a null key can duplicate ("BM_..." made anew each time): the oldest answers.
TEST_F(RegistryTest, TheOldestOfEqualKeysIsFound) {
    CBarMgr* first = seriesList.FindOrCreate(nullptr, 0);
    CBarMgr* second = seriesList.FindOrCreate(nullptr, 0);
    ASSERT_NE(second, nullptr);
    // A null key matches nothing, yet the text made up for it is an ordinary key when passed in,
    // and letter case is ignored for it too.
    EXPECT_EQ(seriesList.FindOrCreate("bm__invalid bartype 99 (int 0)", 0), first);
    EXPECT_EQ(seriesList.GetCount(), 2);
}

// Thousands of series, each found under its key in any letter case; and only by its key.
TEST_F(RegistryTest, ManySeriesAreEachFoundUnderTheirOwnKey) {
    constexpr int kSeries = 3000;
    std::vector<CBarMgr*> made;
    for (int i = 0; i < kSeries; ++i) {
        made.push_back(seriesList.FindOrCreate(("QENWYX_Sym" + std::to_string(i) + "_Daily").c_str(), 0));
        ASSERT_NE(made.back(), nullptr);
    }
    // The lookups start after all series are in, so the index has finished growing. The letter
    // case differs from the stored key: "qenwyx_sYM42_daily" has to find "QENWYX_Sym42_Daily".
    for (int i = 0; i < kSeries; ++i) {
        EXPECT_EQ(seriesList.FindOrCreate(("qenwyx_sYM" + std::to_string(i) + "_daily").c_str(), 0),
                  made[static_cast<std::size_t>(i)]);
    }
    // An unchanged count shows that no lookup missed and created a series instead.
    EXPECT_EQ(seriesList.GetCount(), kSeries);
}

// Without storage for the index the list is walked: every series is still found, none twice,
// and the index comes back with the next series that brings room for it.
TEST_F(RegistryTest, SeriesAreFoundWhenTheIndexCannotGrow) {
    seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
    CBarMgr* a = seriesList.FindOrCreate("A", 0);
    // Sixteen entries of two pointers each, 256 bytes with 8-byte pointers. The value must follow
    // the size of the index's first table, or the refusal below hits nothing.
    constexpr long long kFirstTable = 16 * 2 * sizeof(void*);  // the index's first table
    heap.RefuseSize(kFirstTable);
    heap.RecordSizes();
    // A second registry is needed because the first one got its index table with "A", before the
    // refusal began.
    CBarMgrRegistry other;
    CBarMgr* b = other.FindOrCreate("B", 0);
    CBarMgr* c = other.FindOrCreate("C", 0);
    ASSERT_NE(c, nullptr);
    // One request for B and one for C: a refused table is asked for again with the next new
    // series, and neither refusal keeps the series from being registered.
    EXPECT_EQ(std::count(heap.Sizes().begin(), heap.Sizes().end(), kFirstTable), 2);
    EXPECT_EQ(other.FindOrCreate("b", 0), b);
    EXPECT_EQ(other.FindOrCreate("c", 0), c);
    heap.RefuseSize(0);
    // The table can now be had, and it must take in B and C, registered without it, along with D.
    // The count of 3 below shows that none of them was created a second time.
    CBarMgr* d = other.FindOrCreate("D", 0);
    for (auto [key, series] : {std::pair{"b", b}, {"c", c}, {"d", d}}) EXPECT_EQ(other.FindOrCreate(key, 0), series);
    EXPECT_EQ(other.GetCount(), 3);
    EXPECT_EQ(seriesList.FindOrCreate("a", 0), a);
}

// An alias names its series until every series goes; one of a series no longer registered,
// or of a series that was never registered, is not kept.
TEST_F(RegistryTest, AliasesNameTheirSeriesUntilEverySeriesGoes) {
    seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
    CBarMgr* a = seriesList.FindOrCreate("A", 0);
    CBarMgr* b = seriesList.FindOrCreate("B", 0);
    const SeriesAlias* alias = seriesList.AddAlias("name", 4, "text of a", a);
    ASSERT_NE(alias, nullptr);
    // "nam" is the start of "name" but an alias of its own, since the length passed in is part of
    // the match; "names" below finds neither.
    EXPECT_NE(seriesList.AddAlias("nam", 3, "text of b", b), nullptr);
    EXPECT_EQ(seriesList.FindAlias("name", 4), alias);
    EXPECT_EQ(alias->series, a);
    EXPECT_STREQ(alias->Text(), "text of a");
    EXPECT_EQ(seriesList.FindAlias("nam", 3)->series, b);
    EXPECT_EQ(seriesList.FindAlias("names", 5), nullptr);

    CBarMgrRegistry other;
    // Series a belongs to seriesList, so another registry refuses an alias for it.
    EXPECT_EQ(other.AddAlias("name", 4, "", a), nullptr);

    const std::uint64_t generation = seriesList.AliasGeneration();
    // Deleting the series frees the aliases too, so the pointer held in alias must not be used
    // from here on. The changed generation is the sign that aliases found earlier are gone.
    seriesList.DeleteAll();
    EXPECT_NE(seriesList.AliasGeneration(), generation);
    EXPECT_EQ(seriesList.FindAlias("name", 4), nullptr);
    EXPECT_TRUE(heap.LiveBlocks() == 0) << heap.LiveBlocks() << " blocks outlived the series";
}

// Aliases that keep coming for a few series are forgotten in bulk now and then, not kept.
TEST_F(RegistryTest, AliasesOutnumberingTheSeriesAreForgotten) {
    CBarMgr* a = seriesList.FindOrCreate("A", 0);
    const std::uint64_t generation = seriesList.AliasGeneration();
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "alias " + std::to_string(i);
        ASSERT_NE(seriesList.AddAlias(name.data(), name.size(), "", a), nullptr);
    }
    // A thousand aliases for one series must raise the generation by at least six, so the
    // forgetting happens repeatedly and not just once.
    EXPECT_GT(seriesList.AliasGeneration(), generation + 5);
    // The newest alias survives the forgetting while the first one is gone.
    EXPECT_EQ(seriesList.FindAlias("alias 999", 9)->series, a);
    EXPECT_EQ(seriesList.FindAlias("alias 0", 7), nullptr);
}

TEST_F(RegistryTest, TheProcessWideRegistryStartsEmptyAndIsOne) {
    CBarMgrRegistry& shared = SeriesRegistry();
    EXPECT_EQ(&shared, &SeriesRegistry());
    // The shared registry outlives each test, so this holds just as long as whatever ran before in
    // the process left it empty.
    EXPECT_EQ(shared.GetCount(), 0);
    EXPECT_EQ(shared.dateWord, 20100101);
    CBarMgr* series = shared.FindOrCreate("QENWYX_SHARED", 0);
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(SeriesRegistry().FindOrCreate("qenwyx_shared", 0), series);
    // Empties the shared registry again, since no fixture does so and the series would stay for
    // later tests.
    shared.DeleteAll();
    EXPECT_EQ(shared.GetCount(), 0);
}

}  // namespace
}  // namespace series_test
