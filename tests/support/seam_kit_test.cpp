// The seam kit's fakes do what the suites rely on: the heap refuses exactly what it is told and
// knows what is live, the log checks its lines, the registry and the clock answer as set.
#include <gtest/gtest.h>

#include <cstring>

#include "support/seam_kit.h"

namespace {

using platform::Ops;
using seam_kit::FaultyHeap;

// Heap and task allocations run through one count, so the third request is refused whichever
// allocator it uses. The live bytes are 8 + 16 + 8 = 32, without the refused 8.
TEST(FaultyHeapTest, FailAfterRefusesExactlyTheAllocationAfterN) {
    FaultyHeap heap;
    heap.RecordSizes();
    heap.FailAfter(2);
    void* first = Ops().heapAlloc(8);
    void* second = Ops().taskAlloc(16);
    EXPECT_EQ(Ops().heapAlloc(8), nullptr);
    EXPECT_TRUE(heap.Refused());
    void* fourth = Ops().heapAlloc(8);
    EXPECT_NE(fourth, nullptr);
    EXPECT_EQ(heap.Allocations(), 4);
    EXPECT_EQ(heap.Sizes(), (std::vector<long long>{8, -16, 8, 8}));
    EXPECT_EQ(heap.LiveBlocks(), 3);
    EXPECT_EQ(heap.LiveBytes(), 32u);
    for (void* block : {first, fourth}) Ops().heapFree(block);
    Ops().taskFree(second);
    EXPECT_EQ(heap.LiveBlocks(), 0);
    // The peak stays at 32 after everything is freed, while the held bytes return to zero.
    EXPECT_EQ(heap.PeakBytes(), 32u);
    EXPECT_EQ(heap.HeldBytes(), 0);
    EXPECT_EQ(heap.StrayReleases(), 0);
}

// Zeroed blocks are counted, refused and tracked like the others, and hold only zeros.
TEST(FaultyHeapTest, ZeroedBlocksShareTheCountAndComeCleared) {
    FaultyHeap heap;
    heap.RecordSizes();
    heap.FailAfter(1);
    auto* cleared = static_cast<unsigned char*>(Ops().heapZeroAlloc(4000));
    EXPECT_EQ(Ops().heapZeroAlloc(4000), nullptr);
    EXPECT_TRUE(heap.Refused());
    // Asserted rather than expected, because the loop below reads through the pointer.
    ASSERT_NE(cleared, nullptr);
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(cleared[i], 0) << i;
    // The refused second request is recorded too.
    EXPECT_EQ(heap.Sizes(), (std::vector<long long>{4000, 4000}));
    EXPECT_TRUE(heap.IsLive(cleared));
    EXPECT_EQ(heap.LiveBytes(), 4000u);
    Ops().heapFree(cleared);
    EXPECT_EQ(heap.LiveBlocks(), 0);
    EXPECT_EQ(heap.StrayReleases(), 0);
}

TEST(FaultyHeapTest, RefusesBySizeOnceOrAlwaysAndBeyondTheLargestBlock) {
    FaultyHeap heap;
    // One block of 24 bytes is let through, the second is refused, and the third succeeds because
    // the rule has used itself up.
    heap.RefuseOnce(24, 1);
    void* kept = Ops().heapAlloc(24);
    EXPECT_EQ(Ops().heapAlloc(24), nullptr);
    void* again = Ops().heapAlloc(24);
    EXPECT_NE(again, nullptr);
    // Unlike RefuseOnce, this rule stays in force, so two requests in a row fail.
    heap.RefuseSize(40);
    EXPECT_EQ(Ops().heapAlloc(40), nullptr);
    EXPECT_EQ(Ops().heapAlloc(40), nullptr);
    // The limit itself is still allowed: 101 bytes fail and 100 succeed.
    heap.SetLargestBlock(100);
    EXPECT_EQ(Ops().heapAlloc(101), nullptr);
    void* largest = Ops().heapAlloc(100);
    EXPECT_TRUE(heap.IsLive(largest));
    for (void* block : {kept, again, largest}) Ops().heapFree(block);
    // The freed pointer serves only as a key for the lookup and is not read through.
    EXPECT_FALSE(heap.IsLive(kept));
    EXPECT_TRUE(heap.WasFreed(kept));
}

TEST(FaultyHeapTest, RefuseAllRefusesEveryKindAndSizeUntilLifted) {
    FaultyHeap heap;
    heap.RecordSizes();
    heap.RefuseAll();
    EXPECT_EQ(Ops().heapAlloc(1), nullptr);
    EXPECT_EQ(Ops().heapZeroAlloc(16), nullptr);
    EXPECT_EQ(Ops().taskAlloc(8), nullptr);
    // Refused requests keep their order and sign; -8 is the one made of the task allocator.
    EXPECT_EQ(heap.Sizes(), (std::vector<long long>{1, 16, -8}));
    heap.RefuseAll(false);
    void* block = Ops().heapAlloc(1);
    EXPECT_TRUE(heap.IsLive(block));
    Ops().heapFree(block);
}

// Three faults are expected: "two" lacks CR LF, "th\nree\r\n" has a line break inside, and "four"
// is written after the close.
TEST(MemoryLogTest, KeepsWholeLinesAndNamesWhatBreaksTheirRules) {
    seam_kit::MemoryLog log;
    platform::File* file = Ops().openFile("/logs/x.log", true);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Ops().writeFile(file, "one\r\n", 5), 5);
    EXPECT_EQ(Ops().commitFile(file), 0);
    EXPECT_TRUE(log.faults.empty());
    Ops().writeFile(file, "two", 3);
    Ops().writeFile(file, "th\nree\r\n", 8);
    Ops().closeFile(file);
    Ops().writeFile(file, "four\r\n", 6);
    EXPECT_EQ(log.faults.size(), 3u);
    EXPECT_EQ(log.paths, (std::vector<std::string>{"/logs/x.log"}));
    // Index 1 shows that the commit was recorded right after the first write.
    EXPECT_EQ(log.events[1], seam_kit::MemoryLog::kCommit);
    EXPECT_EQ(log.LinesWith("one"), (std::vector<std::string>{"one"}));
    log.writesFail = true;
    // Opening again after a close is no fault. The write now reports failure through a negative
    // result, not a short count.
    file = Ops().openFile("/logs/x.log", true);
    EXPECT_LT(Ops().writeFile(file, "five\r\n", 6), 0);
}

TEST(MemoryRegistryTest, StoresValuesAndFailsOnRequest) {
    seam_kit::MemoryRegistry registry;
    platform::RegKey* key = nullptr;
    ASSERT_EQ(Ops().regCreateKey("Software\\QEN\\X", "", &key), 0);
    // The size of 2 takes in the terminating zero, which is why the value read back is compared
    // with a two-byte string.
    EXPECT_EQ(Ops().regSetString(key, "DRIVE", "D", 2), 0);
    char data[8];
    std::uint32_t size = sizeof data;
    EXPECT_EQ(Ops().regQueryValue(key, "DRIVE", data, &size), 0);
    EXPECT_EQ(std::string(data, size), std::string("D", 2));
    Ops().regCloseKey(key);
    EXPECT_EQ(registry.openKeys, 0);
    registry.failCreate = true;
    const int failed = Ops().regCreateKey("Software\\QEN\\Y", "", &key);
    EXPECT_NE(failed, 0);
    // A general failure has to differ from access denied, so that tests can exercise the two
    // separately.
    EXPECT_NE(failed, platform::kRegAccessDenied);
}

TEST(MemoryRegistryTest, StandardUserMayOnlyReadExistingKeys) {
    seam_kit::MemoryRegistry registry;
    registry.Put("Software\\QEN\\X", "DRIVE", std::string("D", 2));
    registry.standardUser = true;
    platform::RegKey* key = nullptr;
    // Creating is refused even though the key exists, so such a process has to use regOpenKeyRead.
    EXPECT_EQ(Ops().regCreateKey("Software\\QEN\\X", "", &key), platform::kRegAccessDenied);
    EXPECT_EQ(Ops().regOpenKeyRead("Software\\QEN\\Y", &key), platform::kRegNotFound);
    ASSERT_EQ(Ops().regOpenKeyRead("Software\\QEN\\X", &key), 0);
    char data[8];
    std::uint32_t size = sizeof data;
    EXPECT_EQ(Ops().regQueryValue(key, "DRIVE", data, &size), 0);
    EXPECT_EQ(std::string(data, size), std::string("D", 2));
    // failSet is off here; the refusal comes from the handle, which was opened for reading only.
    EXPECT_EQ(Ops().regSetString(key, "DRIVE", "E", 2), platform::kRegAccessDenied);
    EXPECT_EQ(registry.Get("Software\\QEN\\X", "DRIVE"), std::string("D", 2));
    Ops().regCloseKey(key);
    EXPECT_EQ(registry.openKeys, 0);
    // The failed opening for reading must not have added the key.
    EXPECT_EQ(registry.keys.count("Software\\QEN\\Y"), 0u);
}

TEST(FixedClockTest, StandsWhereItIsSet) {
    seam_kit::FixedClock clock({2019, 1, 11, 18, 52, 29, 125}, 1547232749);
    platform::LocalTime now{};
    Ops().localTime(&now);
    EXPECT_EQ(now.minute, 52);
    EXPECT_EQ(now.millisecond, 125);
    EXPECT_EQ(Ops().secondsSince1970(), 1547232749);
    // The clock is moved by writing to its member, and the next call through the seam sees the new
    // day.
    clock.time.day = 12;
    Ops().localTime(&now);
    EXPECT_EQ(now.day, 12);
}

}  // namespace
