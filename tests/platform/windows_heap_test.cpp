// The Windows side's heap: zeroed blocks of 64 KB and more are fresh pages of their own, every
// block goes back to where it came from, and a heap block is never released as such a block.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "platform/platform.h"

namespace {

using platform::Ops;

MEMORY_BASIC_INFORMATION Region(const void* at) {
    MEMORY_BASIC_INFORMATION region{};
    EXPECT_EQ(VirtualQuery(at, &region, sizeof region), sizeof region);
    return region;
}

// A reservation of its own that begins at the block.
bool IsOwnReservation(const void* block) {
    const MEMORY_BASIC_INFORMATION region = Region(block);
    return region.State == MEM_COMMIT && region.AllocationBase == block;
}

bool IsReleased(const void* block) { return Region(block).State == MEM_FREE; }

TEST(WindowsHeap, ZeroedBlocksHoldOnlyZerosAlsoWhereTheHeapHadUsedTheMemory) {
    for (std::size_t bytes : {std::size_t{0}, std::size_t{24}, std::size_t{4096}, std::size_t{65535},
                              std::size_t{65536}, std::size_t{800000}, std::size_t{1100000}}) {
        auto* used = static_cast<char*>(Ops().heapAlloc(bytes));
        ASSERT_NE(used, nullptr);
        std::memset(used, 0x5a, bytes);
        Ops().heapFree(used);
        auto* block = static_cast<char*>(Ops().heapZeroAlloc(bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::count(block, block + bytes, 0), static_cast<std::ptrdiff_t>(bytes)) << bytes;
        std::memset(block, 0x5a, bytes);
        Ops().heapFree(block);
    }
}

// Below 64 KB the heap serves zeroed blocks; from 64 KB on the system does, and the release gives
// the whole reservation back.
TEST(WindowsHeap, LargeZeroedBlocksAreReservationsOfTheirOwnReleasedWhole) {
    void* small = Ops().heapZeroAlloc(65535);
    ASSERT_NE(small, nullptr);
    EXPECT_FALSE(IsOwnReservation(small));
    Ops().heapFree(small);
    for (std::size_t bytes : {std::size_t{65536}, std::size_t{65537}, std::size_t{800000}}) {
        void* block = Ops().heapZeroAlloc(bytes);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(IsOwnReservation(block)) << bytes;
        EXPECT_GE(Region(block).RegionSize, bytes);
        Ops().heapFree(block);
        EXPECT_TRUE(IsReleased(block)) << bytes;
    }
}

// Thousands of large zeroed blocks (more than the first table of them holds) among heap blocks
// of the same sizes, also ones large enough for a mapping of the heap's own, released in a
// shuffled order, twice over (the table is let go when it empties and taken anew).
TEST(WindowsHeap, ManyBlocksOfBothKindsAreReleasedInAnyOrder) {
    struct Block {
        void* at;
        bool direct;
    };
    std::mt19937 random(20261224);
    for (int round = 0; round < 2; ++round) {
        std::vector<Block> blocks;
        for (int i = 0; i < 3000; ++i) blocks.push_back({Ops().heapZeroAlloc(65536 + 4096 * (i % 3)), true});
        for (int i = 0; i < 300; ++i) {
            blocks.push_back({Ops().heapAlloc(i % 2 == 0 ? 65536 : 1100000), false});
            blocks.push_back({Ops().heapZeroAlloc(i % 2 == 0 ? 24 : 40000), false});
        }
        for (const Block& block : blocks) {
            ASSERT_NE(block.at, nullptr);
            if (block.direct) {
                ASSERT_TRUE(IsOwnReservation(block.at));
            }
        }
        std::shuffle(blocks.begin(), blocks.end(), random);
        for (const Block& block : blocks) {
            std::memset(block.at, 0x5a, 24);
            Ops().heapFree(block.at);
            if (block.direct) {
                ASSERT_TRUE(IsReleased(block.at));
            }
        }
    }
}

}  // namespace
