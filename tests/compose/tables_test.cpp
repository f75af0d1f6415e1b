// Properties of the generated pass key and mask pattern tables, and the
// nibble tables of the compaction.
#include <gtest/gtest.h>

#include <bitset>

#include "tables/mask_tables.h"
#include "tables/pass_key_table.h"

using namespace rasterout;

namespace {
int Ones(uint8_t b) { return static_cast<int>(std::bitset<8>(b).count()); }
}  // namespace

// A key modulo the pass count gives a class; 240 divides evenly by each pass count tried, so
// evenly used keys give even classes.
TEST(PassKeyTable, OpeningKeysCountsAndUniformClasses) {
    const uint8_t opening[16] = {0, 134, 46, 193, 139, 114, 83, 214, 196, 178, 41, 205, 169, 122, 72, 3};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(passKeyTable[i], opening[i]) << i;

    int counts[240] = {};
    int successors = 0;  // neighbours that run on by one: rare in a scrambled order
    for (int i = 0; i < 10800; ++i) {
        // Stops the test at a key of 240 or more, which would index past counts on the next line.
        ASSERT_LT(passKeyTable[i], 240) << i;
        ++counts[passKeyTable[i]];
        if (i > 0 && passKeyTable[i] == passKeyTable[i - 1] + 1) ++successors;
    }
    // Perfectly even use would be 10800 / 240 = 45 times per key; the bounds allow spread but no
    // missing key.
    for (int k = 0; k < 240; ++k) {
        EXPECT_GE(counts[k], 8) << k;
        EXPECT_LE(counts[k], 65) << k;
    }
    EXPECT_LT(successors, 200);

    // Every pass of a cycle gets its share of the dots, over the table and
    // over the keys of any one 2048-dot stretch of a line.
    for (int passes : {1, 2, 4, 6, 8, 12, 16}) {
        int whole[16] = {};
        for (int i = 0; i < 10800; ++i) ++whole[passKeyTable[i] % passes];
        // The tolerance is a fiftieth of the share in integer division: with 16 passes, 675 give
        // or take 13.
        for (int c = 0; c < passes; ++c) EXPECT_NEAR(whole[c], 10800 / passes, 10800 / passes / 50) << passes;
        // The last stretch ends exactly at the table's end, 8752 + 2048 = 10800.
        for (int start : {0, 4681, 8752}) {
            int part[16] = {};
            for (int i = start; i < start + 2048; ++i) ++part[passKeyTable[i] % passes];
            // Short stretches vary more, so the tolerance is wider: with 16 passes, 128 give or
            // take 36.
            for (int c = 0; c < passes; ++c) EXPECT_NEAR(part[c], 2048 / passes, 2048 / passes / 4 + 4) << passes;
        }
    }
}

TEST(PassMaskPatterns, GroupsRowsAndPlanes) {
    const uint8_t openings[3][8] = {{0x1E, 0xC5, 0x8A, 0x75, 0x92, 0x2F, 0x5A, 0x2B},
                                    {0xBA, 0xCE, 0x54, 0x61, 0x38, 0x2F, 0x03, 0xBE},
                                    {0x0C, 0xE3, 0x0B, 0xE7, 0x5C, 0xAC, 0xBB, 0x42}};
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < 8; ++i) EXPECT_EQ(passMaskPatterns[0][r][i], openings[r][i]) << r << "," << i;
    }
    // Plane 3 reuses plane 0's rows, except that its row 1 is row 3, the complement of row 0.
    const int plane3Rows[6] = {0, 3, 2, 3, 4, 5};
    for (int p = 0; p < 4; ++p) {
        for (int r = 0; r < 6; ++r) {
            for (int g = 0; g < kMaskRowBytes; g += 4) {
                const uint8_t* q = &passMaskPatterns[p][r][g];
                // Sixteen of 32 bits: every four-byte group passes exactly half its dots.
                ASSERT_EQ(Ones(q[0]) + Ones(q[1]) + Ones(q[2]) + Ones(q[3]), 16) << p << "," << r << "," << g;
            }
            for (int i = 0; i < kMaskRowBytes; ++i) {
                if (p < 3) {
                    ASSERT_EQ(passMaskPatterns[p][r][i], passMaskPatterns[0][r][i]);
                    if (r < 3) {
                        // Rows r and r + 3 are complements, so together they cover each dot
                        // exactly once.
                        ASSERT_EQ(passMaskPatterns[p][r][i] ^ passMaskPatterns[p][r + 3][i], 0xFF);
                    }
                } else {
                    ASSERT_EQ(passMaskPatterns[3][r][i], passMaskPatterns[0][plane3Rows[r]][i]);
                }
            }
        }
    }
}

// The first index selects bits, the second supplies them; selected bits keep their order. Mask
// 0101 on 0111 picks 1 and 1, giving 0xC0.
TEST(NibbleTables, PackSelectedBitsToTheTop) {
    for (int s = 0; s < 16; ++s) EXPECT_EQ(nibbleCompactTable[0xF][s], s << 4);
    for (int s = 0; s < 16; ++s) EXPECT_EQ(nibbleCompactTable[0x0][s], 0);
    EXPECT_EQ(nibbleCompactTable[0x5][0x7], 0xC0);
    EXPECT_EQ(nibbleCompactTable[0x9][0x8], 0x80);  // bits 3 and 0: 1, 0
    EXPECT_EQ(nibbleCompactTable[0x9][0x1], 0x40);
    EXPECT_EQ(nibbleCompactTable[0x6][0xD], 0x80);  // bits 2 and 1 of 1101: 1, 0
    EXPECT_EQ(nibbleCompactTable[0x1][0x1], 0x80);
    const uint8_t ones[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    for (int m = 0; m < 16; ++m) EXPECT_EQ(nibbleBitCount[m], ones[m]);
}
