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
    // The list grows three cells at a time, so that its growth can fail after any bar.
    series.bars.SetAllocation(3, 3);
    seam_kit::FaultyHeap heap(seam_kit::FaultyHeap::kHeapOnly);
    std::vector<const CBarMgrData*> addresses;
    for (int n = 1; n <= 3; ++n) {
        ASSERT_EQ(Append(n), n - 1);
        addresses.push_back(series.GetBar(n - 1));
    }
    ASSERT_EQ(series.recordBlocks.GetSize(), 2);  // blocks of 1 and 2 records, both full
    const std::set<void*> liveBefore = heap.LiveSet();

    // The fourth record starts a block of its own; the list cannot take it.
    heap.RefuseSize(6 * sizeof(void*));
    EXPECT_EQ(Append(4), -1);
    EXPECT_EQ(heap.LiveSet(), liveBefore) << "the new block must go with its only record";
    EXPECT_EQ(series.recordBlocks.GetSize(), 2);
    ExpectRecords(addresses);

    heap.RefuseSize(0);
    for (int n = 4; n <= 40; ++n) {
        ASSERT_EQ(Append(n), n - 1);
        addresses.push_back(series.GetBar(n - 1));
    }
    ExpectRecords(addresses);

    // A failure in the middle of a block leaves the block in place for the next record.
    heap.RefuseSize(45 * sizeof(void*));
    ASSERT_EQ(series.bars.allocated, 42);
    ASSERT_EQ(Append(41), 40);
    ASSERT_EQ(Append(42), 41);
    EXPECT_EQ(Append(43), -1);
    heap.RefuseSize(0);
    addresses.push_back(series.GetBar(40));
    addresses.push_back(series.GetBar(41));
    ASSERT_EQ(Append(43), 42);
    addresses.push_back(series.GetBar(42));
    EXPECT_EQ(addresses[42], addresses[41] + 1) << "the given-back record is taken again";
    ExpectRecords(addresses);
}

}  // namespace
}  // namespace series_test
