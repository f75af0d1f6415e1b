// Multi-level dot expansion.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/instance.h"
#include "core/random.h"
#include "core/simd.h"
#include "intake/expand.h"
#include "tables/expansion_tables.h"

using namespace rasterout;

namespace {

struct Expansion {
    std::vector<uint8_t> primary;
    std::vector<uint8_t> secondary;
    int32_t seed;
};

// Expands `source` at a page start (seed 1); destinations start as 0xEE
// with one guard byte past the line.
Expansion Expand(const std::vector<uint8_t>& source, int32_t splitPlaneMode, bool withSecondary) {
    std::unique_ptr<OutputInstance> inst(new OutputInstance());
    inst->randomSeed = 1;
    inst->splitPlaneMode = splitPlaneMode;
    Expansion out{std::vector<uint8_t>(source.size() + 1, 0xEE), std::vector<uint8_t>(source.size() + 1, 0xEE), 0};
    const uint16_t result = ExpandLevels(4, out.primary.data(), withSecondary ? out.secondary.data() : nullptr,
                                         source.data(), static_cast<int16_t>(source.size()), *inst);
    EXPECT_EQ(result, source.size());
    EXPECT_EQ(out.primary.back(), 0xEE) << "wrote past the line";
    EXPECT_EQ(out.secondary.back(), 0xEE) << "wrote past the line";
    out.primary.pop_back();
    out.secondary.pop_back();
    out.seed = inst->randomSeed;
    return out;
}

int32_t SeedAfterDraws(int draws) {
    int32_t seed = 1;
    for (int i = 0; i < draws; ++i) NextRandom(seed);
    return seed;
}

TEST(ExpandLevels, FirstByteOfPage) {
    // Draws 41 and 18467 give variants 0 and 1.
    Expansion e = Expand({0x35}, 1, true);
    EXPECT_EQ(e.primary, std::vector<uint8_t>({0x8A}));
    EXPECT_EQ(e.secondary, std::vector<uint8_t>({0x84}));
    EXPECT_EQ(e.seed, SeedAfterDraws(2));
}

TEST(ExpandLevels, LevelsOneToEightHighPixelFirst) {
    // Draws from seed 1: 41, 18467, 6334, 26500, 19169, 15724, 11478, 29358
    // give variants 0, 1, 0, 2, 1, 1, 1, 2 for levels 1..8 in this order.
    Expansion e = Expand({0x12, 0x34, 0x56, 0x78}, 1, true);
    EXPECT_EQ(e.primary, std::vector<uint8_t>({0x00, 0x82, 0xAA, 0xEE}));
    EXPECT_EQ(e.secondary, std::vector<uint8_t>({0x8A, 0x86, 0x4A, 0x46}));
    EXPECT_EQ(e.seed, SeedAfterDraws(8));
}

TEST(ExpandLevels, ZeroAndLevelsNineToFifteenDrawNothing) {
    Expansion e = Expand({0x00, 0x90, 0x09, 0xAB, 0xCD, 0xEF, 0xF0}, 1, true);
    EXPECT_EQ(e.primary, std::vector<uint8_t>(7, 0x00));
    EXPECT_EQ(e.secondary, std::vector<uint8_t>(7, 0x00));
    EXPECT_EQ(e.seed, 1);

    // An ignored high pixel does not use up the low pixel's draw (41: variant 0).
    e = Expand({0x95}, 1, true);
    EXPECT_EQ(e.primary, std::vector<uint8_t>({0x0C}));
    EXPECT_EQ(e.secondary, std::vector<uint8_t>({0x08}));
    EXPECT_EQ(e.seed, SeedAfterDraws(1));
}

TEST(ExpandLevels, WithoutSplitPlanesOnlyPrimaryIsWritten) {
    Expansion e = Expand({0x35}, 0, false);
    EXPECT_EQ(e.primary, std::vector<uint8_t>({0x8A}));
    EXPECT_EQ(e.secondary, std::vector<uint8_t>({0xEE}));
    EXPECT_EQ(e.seed, SeedAfterDraws(2));
}

// The draws are taken eight or sixteen seeds at a time; on every path,
// every line, at any seed and of any length, must expand as drawing pixel
// by pixel does, and leave the seed where that leaves it.
TEST(ExpandLevels, MatchesDrawingPixelByPixel) {
    auto byPixel = [](const std::vector<uint8_t>& source, int32_t& seed, bool split, std::vector<uint8_t>& primary,
                      std::vector<uint8_t>& secondary) {
        for (size_t i = 0; i < source.size(); ++i) {
            primary[i] = 0;
            secondary[i] = 0;
            for (int shift = 4; shift >= 0; shift -= 4) {
                const int level = (source[i] >> shift) & 0x0F;
                if (level == 0 || level > 8) continue;
                const int v = NextRandom(seed) / 10923;
                primary[i] = static_cast<uint8_t>(primary[i] | kLevelPatternPrimary[level][v] << shift);
                if (split) secondary[i] = static_cast<uint8_t>(secondary[i] | kLevelPatternSecondary[level][v] << shift);
            }
        }
    };
    std::mt19937 rng(11);
    for (int trial = 0; trial < 600; ++trial) {
        std::unique_ptr<OutputInstance> inst(new OutputInstance());
        // Every vector path this processor has, and the portable one.
        inst->simdPath = static_cast<uint8_t>(kSimdPortable + trial % DetectSimdPath());
        inst->randomSeed = static_cast<int32_t>(rng());
        const bool split = (trial / 7) % 2 == 0;
        inst->splitPlaneMode = split ? 1 : 0;
        int32_t seed = inst->randomSeed;
        for (int line = 0; line < 2; ++line) {  // the seed carries over to the next line
            std::vector<uint8_t> source(rng() % 300);
            for (uint8_t& b : source) b = rng() % 4 == 0 ? 0 : static_cast<uint8_t>(rng() % 3 == 0 ? rng() : rng() % 0x89);
            std::vector<uint8_t> want(source.size()), wantSecond(source.size());
            byPixel(source, seed, split, want, wantSecond);
            std::vector<uint8_t> got(source.size()), gotSecond(source.size(), 0xEE);
            ExpandLevels(4, got.data(), gotSecond.data(), source.data(), static_cast<int16_t>(source.size()), *inst);
            SCOPED_TRACE(testing::Message() << "trial " << trial << ", path " << int{inst->simdPath});
            ASSERT_EQ(got, want);
            ASSERT_EQ(gotSecond, wantSecond);
            ASSERT_EQ(inst->randomSeed, seed);
        }
    }
}

}  // namespace
