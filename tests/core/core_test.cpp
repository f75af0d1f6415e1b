/*
 * Pins the exact results of the random, modulo and 16-bit wrap helpers, and checks that the
 * allocation layer zero-fills, counts live blocks and can fail a chosen request.
 */
#include <gtest/gtest.h>

#include "core/alloc.h"
#include "core/arith.h"
#include "core/random.h"

using namespace rasterout;

TEST(NextRandom, FirstDrawsFromSeedOne) {
    int32_t seed = 1;
    EXPECT_EQ(NextRandom(seed), 41);
    EXPECT_EQ(NextRandom(seed), 18467);
}

TEST(FloorMod, NeverNegative) {
    // The built-in % would give -1 here, as it truncates towards zero.
    EXPECT_EQ(FloorMod(-1, 8), 7);
    EXPECT_EQ(FloorMod(-17, 8), 7);
    EXPECT_EQ(FloorMod(9, 8), 1);
    EXPECT_EQ(Wrap16(0x18000), static_cast<int16_t>(-32768));
}

TEST(AllocationLayer, ZeroFilledCountedAndFailable) {
    alloc_hook::Reset();
    // Later counts are compared with this baseline, so blocks already live don't matter.
    int64_t live = alloc_hook::LiveBlocks();
    uint8_t* block = static_cast<uint8_t*>(AllocateBlock(64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
    EXPECT_EQ(alloc_hook::LiveBlocks(), live + 1);
    FreeAndClear(&block);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(alloc_hook::LiveBlocks(), live);
    EXPECT_EQ(AllocateBlock(0), nullptr);
    // Counting starts here, not at the earlier requests, so b is the one that fails.
    alloc_hook::FailNth(2);
    void* a = AllocateBlock(8);
    void* b = AllocateBlock(8);
    void* c = AllocateBlock(8);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    ReleaseBlock(a);
    ReleaseBlock(c);
    alloc_hook::Reset();
    EXPECT_EQ(alloc_hook::LiveBlocks(), live);
}
