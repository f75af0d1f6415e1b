// Whole streams of pages whose planes go through pass masks, derived by hand
// from the command formats, the print-mode tables, the level expansion and
// the pass arithmetic. The only bytes not typed in are the mask data of the
// M commands, which are rebuilt below from the mask pattern table by the
// rule that lays the pattern rows out over a pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/expect_stream.h"
#include "support/job_driver.h"

using namespace testsupport;

namespace {

const uint8_t kMaskPatterns[4][6][1536] = {
#include "tables/pass_mask_patterns.inc"
};

// Mask of one pass laid out over a band: the band holds `groups` 16-dot
// column groups of 2 * `lines` bytes; the cycle of `passes` passes cuts
// each group into `passes` runs of `run` bytes, taken from pattern rows
// passes-1 down to 0 (the nozzles that print first sit at the band's end).
// Forward passes take column group g of the pattern for group g; reverse
// passes take the groups mirrored and swap the two bytes of every pair.
Bytes BandMask(int plane, int passes, int run, int direction) {
    const int groupBytes = passes * run;
    Bytes mask(4 * groupBytes);
    for (int i = 0; i < 4 * groupBytes; ++i) {
        int group = i / groupBytes;
        int row = passes - 1 - (i / run) % passes;
        int column = i % run;
        if (direction == 0) {
            mask[i] = kMaskPatterns[plane][row][group * run + column];
        } else {
            mask[i ^ 1] = kMaskPatterns[plane][row][(3 - group) * run + column];
        }
    }
    return mask;
}

std::string MaskPacket(const Bytes& mask, int slots) {
    Bytes data;
    for (int s = 0; s < slots; ++s) data.insert(data.end(), mask.begin(), mask.end());
    size_t length = 4 + data.size();
    Bytes header = {0x1B, 0x28, 0x7A, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8),
                    0x22, 0x20, 0x02, 0x4D};
    header.insert(header.end(), data.begin(), data.end());
    return Hex(header);
}

}  // namespace

// Print mode 16 (media code 15 = media class 4, quality code 10, mode slice
// 1, plane mask option 1, paper code 3): six passes per cycle, 32-line
// steps, planes 0..2 carry 4-bit levels that the intake expands into a
// primary pattern (planes 0..2) and a secondary one (planes 4..6), and every
// plane goes through a pass mask. Two bytes on caller line 10, plane 0:
// 58 13, pixels of levels 5, 8, 1 and 3.
//
// Expansion: the page's first four draws are 41, 18467, 6334 and 26500,
// variants 0, 1, 0 and 2: level 5 v0 gives primary C / secondary 8, level 8
// v1 E / A, level 1 v0 0 / 8, level 3 v2 2 / 2. Plane 0 stores CE 02 and
// plane 4 stores 8A 82 at ring line 10 (no pass-key draws for masked
// planes).
//
// The head starts at 10 - 192 + 32 = -150 and moves 32 lines per pass, so
// pass k (phase k, forward when k is even) has the line under nozzle line
// j = 160 - 32k. Both planes sit at column 1008 (offset 2030 / 4 -> 504,
// doubled), the pass covers 960..1024: header columns 952..1039 forward,
// 1055..952 reverse, two blocks. Phases 0/3, 1/4 and 2/5 place the
// patterns' bits 3, 2 and 1; the two bytes become pairs 0 and 1 of one
// scratch byte (bits 7/6 and 5/4): forward at 1152 + 2j, reverse at 2j + 1.
// The mask byte of that position is pattern row k, byte 192: A3 88 5C 5C 77
// A3. Compaction packs each 4-byte group's 16 mask bits into a
// little-endian word; a kept bit's rank in its group gives its place:
//   pass 0: CE 02 -> C0, 8A 82 -> E0; A3 keeps bits 7 (rank 12) and 5
//           (rank 13): byte 736 = 08 and 0C
//   pass 1: C0 and nothing; 88 keeps bit 7 (rank 9): byte 128 = 40
//   pass 2: 50 and 50; 5C keeps bits 6 and 4 (ranks 12, 13): byte 672 = 0C
//   pass 3: C0 and E0; 5C keeps bit 6 (rank 9): byte 64 = 40
//   pass 4: C0 and nothing; 77 keeps bit 6 (rank 10): byte 608 = 20
//   pass 5: 50 and 50; A3 keeps neither: nothing left
// Every entry still gets its place in both blocks; block 1 is empty.
TEST(GoldenMaskedStream, ModeSixteenExpandedLevels) {
    PrintParams params = MakeParams(/*media*/ 15, /*quality*/ 10, /*slice*/ 1, /*paper*/ 3);
    params.planeMaskOption = 1;
    LineSet line{10, {Bytes{0x58, 0x13}, Bytes{}, Bytes{}}, {4, 0, 0}};
    JobResult job = RunPage(params, {line});
    ASSERT_EQ(job.status, 0);
    ASSERT_EQ(job.lists.size(), 2u);

    // d at 1200 dpi; h: colour page, media 15, quality class 2, bytes 4/5 of
    // media class 4 (1, 0), byte 6 0x10 for split planes; f 2; x carries the
    // final bottom threshold 13768 - 212 plus 416.
    ExpectPackets(job.lists[0], {
                                    "1B 28 7A 04 00 22 20 00 48",
                                    "1B 28 7A 05 00 22 20 01 61 01",
                                    "1B 28 7A 08 00 22 20 01 64 B0 04 B0 04",
                                    "1B 28 7A 0B 00 22 20 01 68 00 0F 00 02 01 00 10",
                                    "1B 28 7A 05 00 22 20 01 62 00",
                                    "1B 28 7A 06 00 22 20 01 72 40 00",
                                    "1B 28 7A 05 00 22 20 01 66 02",
                                    "1B 28 7A 08 00 22 20 00 78 94 36 00 00",
                                });

    const std::string forward = "1B 28 7A 0E 00 22 20 01 6F B8 03 0F 04 02 01 00 06 02 10";
    const std::string reverse = "1B 28 7A 0E 00 22 20 01 6F 1F 04 B8 03 02 01 00 06 02 10";
    // Entry order 0, 4, 5, 1, 6, 2, a p command for each whatever its data.
    const std::vector<std::string> planes = {
        "1B 28 7A 07 00 22 20 01 70 11 00 0C", "1B 28 7A 07 00 22 20 01 70 21 00 0C",
        "1B 28 7A 07 00 22 20 01 70 22 00 0C", "1B 28 7A 07 00 22 20 01 70 12 00 0C",
        "1B 28 7A 07 00 22 20 01 70 23 00 0C", "1B 28 7A 07 00 22 20 01 70 13 00 0C",
    };
    // Entries 0, 1, 2, 4, 5, 6 masked; planes 0..2 in slots 0..2, planes
    // 4..6 sharing them; each mask is 1536 bytes (0x600).
    const std::string maskEntries =
        "1B 28 7A 1C 00 22 20 00 4C 00 00 00 00 00 00 01 00 00 00 02 00 00 00 00 00 00 00 01 00 00 00 02 00";
    const std::string maskSizes = "1B 28 7A 10 00 22 20 00 4B 00 06 01 00 00 06 01 00 00 06 01 00";
    const std::string forwardMasks = MaskPacket(BandMask(0, 6, 64, 0), 3);
    const std::string reverseMasks = MaskPacket(BandMask(0, 6, 64, 1), 3);
    const std::string feed = "1B 28 7A 07 00 22 20 02 6E 40 00 00";
    const std::string emptyEntries = Repeat("00 00 80", 4);
    const std::string emptyBlock = "1B 28 7A 16 00 22 20 02 73 " + Repeat("00 00 80", 6);
    const std::string zeroEntry = Repeat("81 00", 6) + "80 ";

    std::vector<std::string> expected;
    auto pass = [&](const std::string& feedPacket, bool isForward, const std::string& block0) {
        expected.push_back(feedPacket);
        expected.push_back(isForward ? forward : reverse);
        expected.insert(expected.end(), planes.begin(), planes.end());
        expected.push_back(maskEntries);
        expected.push_back(maskSizes);
        expected.push_back(isForward ? forwardMasks : reverseMasks);
        expected.push_back(block0);
        expected.push_back(emptyBlock);
    };
    // Page start feed (10 + 208) * 2 + 236 = 672, + 64 for the first pass.
    pass("1B 28 7A 07 00 22 20 02 6D E0 02 00", true,
         "1B 28 7A 32 00 22 20 02 73 " + Repeat("81 00", 5) + "A1 00 00 08 E2 00 80 " + Repeat("81 00", 5) +
             "A1 00 00 0C E2 00 80 " + emptyEntries);
    pass(feed, false,
         "1B 28 7A 2C 00 22 20 02 73 81 00 00 40 " + Repeat("81 00", 4) + "82 00 80 " + zeroEntry + emptyEntries);
    const std::string pass2Entry = Repeat("81 00", 5) + "E1 00 00 0C A2 00 80 ";
    pass(feed, true, "1B 28 7A 32 00 22 20 02 73 " + pass2Entry + pass2Entry + emptyEntries);
    const std::string pass3Entry = "C1 00 00 40 " + Repeat("81 00", 5) + "C2 00 80 ";
    pass(feed, false, "1B 28 7A 32 00 22 20 02 73 " + pass3Entry + pass3Entry + emptyEntries);
    pass(feed, true,
         "1B 28 7A 2E 00 22 20 02 73 " + Repeat("81 00", 4) + "A1 00 00 20 81 00 E2 00 80 " + zeroEntry +
             emptyEntries);
    pass(feed, false, "1B 28 7A 2A 00 22 20 02 73 " + zeroEntry + zeroEntry + emptyEntries);
    // Five feed-only passes follow (320 units left pending); no band report.
    expected.push_back("1B 28 7A 04 00 22 20 00 4E");
    ExpectPackets(job.lists[1], expected);
}

// Print mode 2 (media code 0, quality code 10, mode slice code 0): two
// passes per cycle of 96-line steps; 192-line bands compose plane 3
// through a pass mask (bandBytes halved to 768, plane 3 in mask slot 1),
// colour planes (2-bit) through level tables. Colour lies 192 ring lines
// below plane 3. Lines: caller line 10 plane 0 = 5B (levels 1, 1, 2, 3),
// ring line 202, key offset 41 / 7 = 5 (keys 114, 83, 214, 196); caller
// lines 160 and 161 plane 3 = 81 and 24, ring lines 160 and 161 (masked
// plane 3 draws no key offset).
//
// Head at 10 - 96 = -86, page start feed (10 + 16) * 2 + 236 = 288.
//   band 1 (head -86): plane 3 first at 246 >= 192: feed-only, +192.
//   band 2 (head 10, phase 0): plane 3 at 150/151, colour at 192 (within
//     reach but not printed): 192-line pass of plane 3 alone, forward, fed
//     288 + 192 + 192 = 672.
//   band 3 (head 106, phase 1): plane 3 at 54/55, colour at 96: reverse,
//     extent 192..1024, 14 blocks.
//   band 4 (head 202, phase 0): colour at 0 alone, forward, 960..1024.
//   then two empty bands (+448 each, left pending) and the band report.
//
// Plane 3 (offset 384 / 4 -> 96, doubled: column 192): even lines go to
// entry 3, odd ones to entry 7, both at half-line 75 (band 2) or 27 (band
// 3). Forward the byte is scratch byte 150, mask byte 150 = F8 (pattern
// row 0, byte 54): 81 keeps bit 7 (rank 1 -> byte 75 = 40), 24 keeps bit 5
// (rank 3 -> byte 75 = 10). Reverse the byte is 51 * 192 + 54 + 1 = 9847,
// mask byte 631 = 07 (pattern row 1, byte 54, the complement): 81 keeps bit
// 0 (rank 2 -> byte 4923 = 20), 24 keeps bit 2 (rank 0 -> byte 4923 = 80);
// byte 4923 is byte 315 of block 12.
//
// Colour: level 1 prints in the phase of its key's parity, level 2 in both,
// level 3 in neither. Phase 1 (band 3, reverse, u = 3): dots 1 and 2 -> 60
// in byte 192 + 1; phase 0 (band 4, forward, u = 12): dots 0 and 2 -> A0 in
// byte 3 * 384.
TEST(GoldenMaskedStream, ModeTwoMaskedBlackBands) {
    PrintParams params = MakeParams(/*media*/ 0, /*quality*/ 10, /*slice*/ 0, /*paper*/ 3);
    std::vector<LineSet> lines = {
        {10, {Bytes{0x5B}, Bytes{}, Bytes{}, Bytes{}}, {4, 0, 0, 0}},
        {160, {Bytes{}, Bytes{}, Bytes{}, Bytes{0x81}}, {0, 0, 0, 8}},
        {161, {Bytes{}, Bytes{}, Bytes{}, Bytes{0x24}}, {0, 0, 0, 8}},
    };
    JobResult job = RunPage(params, lines);
    ASSERT_EQ(job.status, 0);
    ASSERT_EQ(job.lists.size(), 4u);

    ExpectPackets(job.lists[0], {
                                    "1B 28 7A 04 00 22 20 00 48",
                                    "1B 28 7A 05 00 22 20 01 61 01",
                                    "1B 28 7A 08 00 22 20 01 64 B0 04 58 02",
                                    "1B 28 7A 0B 00 22 20 01 68 00 00 00 02 03 01 00",
                                    "1B 28 7A 05 00 22 20 01 62 00",
                                    "1B 28 7A 06 00 22 20 01 72 40 00",
                                    "1B 28 7A 05 00 22 20 01 66 00",
                                });
    // The plane-3 lines come before any pass is due (interval 320).
    EXPECT_TRUE(job.lists[1].empty());
    EXPECT_TRUE(job.lists[2].empty());

    const std::string black = "1B 28 7A 07 00 22 20 01 70 10 07 06";
    const std::string blackOdd = "1B 28 7A 07 00 22 20 01 70 20 07 06";
    const std::string colour = "1B 28 7A 07 00 22 20 01 70 11 00 0C";
    const std::string maskEntries = "1B 28 7A 0C 00 22 20 00 4C 00 00 01 00 00 00 01 00";
    const std::string maskSizes = "1B 28 7A 08 00 22 20 00 4B 00 03 01 00";
    const std::string feed = "1B 28 7A 07 00 22 20 02 6E C0 00 00";
    const std::string zeroBlack = "81 00 81 00 81 00 80 ";
    const std::string zeroColour = Repeat("81 00", 12) + "80 ";

    std::vector<std::string> expected = {
        // Band 2.
        "1B 28 7A 07 00 22 20 02 6D A0 02 00",
        "1B 28 7A 0E 00 22 20 01 6F B8 00 0F 01 01 00 02 02 02 00",
        black,
        blackOdd,
        maskEntries,
        maskSizes,
        MaskPacket(BandMask(3, 2, 96, 0), 1),
        "1B 28 7A 1A 00 22 20 02 73 B6 00 00 40 81 00 81 00 CD 00 80 B6 00 00 10 81 00 81 00 CD 00 80",
        "1B 28 7A 0A 00 22 20 02 73 00 00 80 00 00 80",
        // Band 3.
        feed,
        "1B 28 7A 0E 00 22 20 01 6F 1F 04 B8 00 01 01 02 02 0E 00",
        black,
        blackOdd,
        colour,
        maskEntries,
        maskSizes,
        MaskPacket(BandMask(3, 2, 96, 1), 1),
        "1B 28 7A 2F 00 22 20 02 73 " + zeroBlack + zeroBlack + "81 00 C0 00 00 60 " + Repeat("81 00", 10) +
            "C3 00 80",
    };
    for (int block = 1; block <= 11; ++block) {
        expected.push_back("1B 28 7A 2B 00 22 20 02 73 " + zeroBlack + zeroBlack + zeroColour);
    }
    expected.push_back("1B 28 7A 33 00 22 20 02 73 81 00 81 00 C6 00 00 20 BD 00 80 "
                       "81 00 81 00 C6 00 00 80 BD 00 80 " +
                       zeroColour);
    expected.push_back("1B 28 7A 0D 00 22 20 02 73 00 00 80 00 00 80 00 00 80");
    // Band 4: no plane 3, so no mask commands.
    const std::vector<std::string> band4 = {
        feed,
        "1B 28 7A 0E 00 22 20 01 6F B8 03 0F 04 01 01 02 02 02 00",
        colour,
        "1B 28 7A 1F 00 22 20 02 73 " + Repeat("81 00", 9) + "00 A0 81 00 81 00 82 00 80",
        "1B 28 7A 07 00 22 20 02 73 00 00 80",
        "1B 28 7A 06 00 22 20 01 6C 00 00",
        "1B 28 7A 04 00 22 20 00 4E",
    };
    expected.insert(expected.end(), band4.begin(), band4.end());
    ExpectPackets(job.lists[3], expected);
}

// Print mode 2 with plane-3 data only: caller lines 10 (pixel 0) and 11
// (pixel 7). Band 1 (head -86) finds plane 3 at 96: feed-only, +192. Band 2
// (head 10) finds it at nozzle line 0 with no colour near: a 320-line pass
// without masks or pass keys. It prints plane 3 from the head's first black
// row, 112 rows before where a 192-line pass would, so it is fed 224 units
// more than a 192-line pass at head 10 (288 + 192 + 192 = 672): 896, which
// is 288 + 192 + 192 + 256 - 32, no band having printed before. Line 0 goes
// to entry 3 and line 1 to entry 7, both as byte 0 of a 1280-byte block;
// p carries 0 and 320 / 32; o has A = 1, B = 0. One empty band follows.
TEST(GoldenMaskedStream, ModeTwoUnmaskedBlackBand) {
    PrintParams params = MakeParams(/*media*/ 0, /*quality*/ 10, /*slice*/ 0, /*paper*/ 3);
    std::vector<LineSet> lines = {
        {10, {Bytes{}, Bytes{}, Bytes{}, Bytes{0x80}}, {0, 0, 0, 8}},
        {11, {Bytes{}, Bytes{}, Bytes{}, Bytes{0x01}}, {0, 0, 0, 8}},
    };
    JobResult job = RunPage(params, lines);
    ASSERT_EQ(job.status, 0);
    ASSERT_EQ(job.lists.size(), 3u);
    EXPECT_EQ(SplitPackets(job.lists[0]).size(), 7u);
    EXPECT_TRUE(job.lists[1].empty());

    const std::string rest = Repeat("81 00", 9) + "82 00 80 ";
    ExpectPackets(job.lists[2], {
                                    "1B 28 7A 07 00 22 20 02 6D 80 03 00",
                                    "1B 28 7A 0E 00 22 20 01 6F B8 00 0F 01 01 00 01 00 02 00",
                                    "1B 28 7A 07 00 22 20 01 70 10 00 0A",
                                    "1B 28 7A 07 00 22 20 01 70 20 00 0A",
                                    "1B 28 7A 32 00 22 20 02 73 00 80 " + rest + "00 01 " + rest,
                                    "1B 28 7A 0A 00 22 20 02 73 00 00 80 00 00 80",
                                    "1B 28 7A 06 00 22 20 01 6C 00 00",
                                    "1B 28 7A 04 00 22 20 00 4E",
                                });
}
