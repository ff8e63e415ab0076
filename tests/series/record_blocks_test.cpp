// Bar records live in blocks that double up to a fixed size: records never move, each keeps
// its values, an append that fails gives its record back, and the full reset releases every
// block.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "series/bar_mgr.h"
#include "series_fixture.h"

namespace series_test {
namespace {

class RecordBlocksTest : public SeriesTest {
protected:
    CBarMgr series;

    std::int32_t Append(int number) {
        const float price = static_cast<float>(number);
        return series.AddBar(CQENDateTime{}, price, price + 2, price - 1, price + 1, price * 2,
                             number, 0, 0);
    }
    // Every record holds the values Append gave it, at the address it had when appended.
    void ExpectRecords(const std::vector<const CBarMgrData*>& addresses) {
        ASSERT_EQ(series.GetBarCount(), static_cast<std::int32_t>(addresses.size()));
        for (std::int32_t i = 0; i < series.GetBarCount(); ++i) {
            const CBarMgrData* bar = series.GetBar(i);
            ASSERT_EQ(bar, addresses[static_cast<std::size_t>(i)]) << i;
            const float price = static_cast<float>(+bar->barNumber);
            EXPECT_EQ(+bar->high, price + 2) << i;
            EXPECT_EQ(+bar->close, price + 1) << i;
            EXPECT_EQ(+bar->value5, price * 2) << i;
        }
    }
};

TEST_F(RecordBlocksTest, RecordsStayWhereTheyWereAndTheResetReleasesEveryBlock) {
    seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
    std::vector<const CBarMgrData*> addresses;
    std::set<const CBarMgrData*> distinct;
    for (int n = 1; n <= 5000; ++n) {  // past several blocks of the largest size
        ASSERT_EQ(Append(n), n - 1);
        addresses.push_back(series.GetBar(n - 1));
        distinct.insert(addresses.back());
    }
    EXPECT_EQ(distinct.size(), addresses.size());
    ExpectRecords(addresses);
    // 1 + 2 + ... + 1024 records in the first eleven blocks, then blocks of 1024.
    EXPECT_EQ(series.recordBlocks.GetSize(), 11 + 3);

    series.Reset(1);
    EXPECT_EQ(series.GetBarCount(), 0);
    EXPECT_EQ(series.recordBlocks.GetSize(), 0);
    EXPECT_TRUE(heap.LiveBlocks() == 0) << heap.LiveBlocks() << " blocks still held";
    ASSERT_EQ(Append(1), 0);  // and the blocks start small again
    EXPECT_EQ(series.newestBlockCapacity, 1);
}

TEST_F(RecordBlocksTest, AFailedAppendGivesItsRecordBack) {
    seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
    const std::size_t pageBytes = kPagedCommitCells * sizeof(void*);

    // The first record starts the only block; the list cannot commit its first page.
    heap.RefuseSize(pageBytes);
    EXPECT_EQ(Append(1), -1);
    EXPECT_EQ(heap.LiveBlocks(), 0) << "the new block must go with its only record";
    EXPECT_EQ(series.recordBlocks.GetSize(), 0);

    heap.RefuseSize(0);
    std::vector<const CBarMgrData*> addresses;
    for (int n = 1; n <= kPagedCommitCells; ++n) {
        ASSERT_EQ(Append(n), n - 1);
        addresses.push_back(series.GetBar(n - 1));
    }
    ExpectRecords(addresses);

    // The next bar needs the next page, its record comes from the middle of a block: a refused
    // commit leaves the block in place for the next record.
    const std::set<void*> liveBefore = heap.LiveSet();
    heap.RefuseSize(pageBytes);
    EXPECT_EQ(Append(kPagedCommitCells + 1), -1);
    EXPECT_EQ(heap.LiveSet(), liveBefore);
    ExpectRecords(addresses);
    heap.RefuseSize(0);
    ASSERT_EQ(Append(kPagedCommitCells + 1), kPagedCommitCells);
    addresses.push_back(series.GetBar(kPagedCommitCells));
    EXPECT_EQ(addresses.back(), addresses[kPagedCommitCells - 1] + 1) << "the given-back record is taken again";
    ExpectRecords(addresses);
}

}  // namespace
}  // namespace series_test
