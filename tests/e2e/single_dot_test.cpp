// Whole streams for pages with a single inked dot, derived by hand from the
// command formats, the print-mode tables and the pass arithmetic.
#include <gtest/gtest.h>

#include "e2e/expect_stream.h"
#include "support/job_driver.h"

using namespace testsupport;

// Print mode 17 (media code 0, quality code 15, mode slice 1): one pass per
// 192-line band, every dot printed by the one pass that covers it, lines and
// pixels doubled. One dot: caller line 10, pixel 0 of plane 0, paper code 3.
TEST(SingleDotStream, ModeSeventeen) {
    PrintParams params = MakeParams(/*media*/ 0, /*quality*/ 15, /*slice*/ 1, /*paper*/ 3);
    LineSet line{10, {Bytes{0x80}, Bytes{}, Bytes{}}, {8, 0, 0}};
    JobResult job = RunPage(params, {line});
    ASSERT_EQ(job.status, 0);
    ASSERT_EQ(job.lists.size(), 2u);

    // Page start on the first inked line: H a d(600) h b r f.
    ExpectPackets(job.lists[0], {
                                    "1B 28 7A 04 00 22 20 00 48",
                                    "1B 28 7A 05 00 22 20 01 61 01",
                                    "1B 28 7A 08 00 22 20 01 64 B0 04 58 02",
                                    "1B 28 7A 0B 00 22 20 01 68 00 00 00 01 00 00 00",
                                    "1B 28 7A 05 00 22 20 01 62 00",
                                    "1B 28 7A 06 00 22 20 01 72 40 00",
                                    "1B 28 7A 05 00 22 20 01 66 00",
                                });

    // The flush drains one pass. Feed: (20 + 208) * 2 + 236 at page start,
    // + 384 for the pass = 1076. The dot, doubled to C0 on ring lines 20 and
    // 21, sits at column 1008 after plane 0's head offset; the pass covers
    // 960..1024 (rounded to 64), header columns 952..1039, two blocks. The
    // dot is column group 3 of block 0, bytes 1152 and 1154.
    ExpectPackets(job.lists[1], {
                                    "1B 28 7A 07 00 22 20 02 6D 34 04 00",
                                    "1B 28 7A 0E 00 22 20 01 6F B8 03 0F 04 01 01 00 01 02 00",
                                    "1B 28 7A 07 00 22 20 01 70 11 00 0C",
                                    "1B 28 7A 21 00 22 20 02 73 " + Repeat("81 00", 9) +
                                        "02 C0 00 C0 81 00 81 00 84 00 80",
                                    "1B 28 7A 07 00 22 20 02 73 00 00 80",
                                    "1B 28 7A 06 00 22 20 01 6C 00 00",
                                    "1B 28 7A 04 00 22 20 00 4E",
                                });
}

// Print mode 12 (black-only: colour mode code 1, media code 0, quality code
// 15): look-ahead bands of 320 lines, plane 3 alone, split into even and odd
// pass lines. One dot: caller line 10, pixel 0 of plane 3, paper code 3.
TEST(SingleDotStream, ModeTwelveLookahead) {
    PrintParams params = MakeParams(/*media*/ 0, /*quality*/ 15, /*slice*/ 0, /*paper*/ 3, /*borderless*/ 0,
                                    /*colour mode*/ 1);
    LineSet line{10, {Bytes{0x80}}, {8}};
    JobResult job = RunPage(params, {line});
    ASSERT_EQ(job.status, 0);
    ASSERT_EQ(job.lists.size(), 2u);

    // Black-only page: h byte 0 is colorPrinting XOR 1 = 1.
    ExpectPackets(job.lists[0], {
                                    "1B 28 7A 04 00 22 20 00 48",
                                    "1B 28 7A 05 00 22 20 01 61 01",
                                    "1B 28 7A 08 00 22 20 01 64 B0 04 58 02",
                                    "1B 28 7A 0B 00 22 20 01 68 01 00 00 01 00 00 00",
                                    "1B 28 7A 05 00 22 20 01 62 00",
                                    "1B 28 7A 06 00 22 20 01 72 40 00",
                                    "1B 28 7A 05 00 22 20 01 66 00",
                                });

    // Page start feed (20 + 16) * 2 + 236 = 308 with the head at ring line
    // 20 - 320 + 640 / 2 = 20, on the inked line. The look-ahead finds plane
    // 3 alone: a 320-line band fed 608 before (916 in all) and 32 after
    // (left pending). The dot
    // is doubled to 80 (even half, entry 3) and 40 (odd half, entry 7) at
    // column 192 after plane 3's head offset; pass 192..256, header columns
    // 184..271, two blocks of 1280 bytes per half.
    const std::string half = Repeat("81 00", 9) + "82 00 80";
    ExpectPackets(job.lists[1], {
                                    "1B 28 7A 07 00 22 20 02 6D 94 03 00",
                                    "1B 28 7A 0E 00 22 20 01 6F B8 00 0F 01 01 00 01 00 02 00",
                                    "1B 28 7A 07 00 22 20 01 70 10 00 0A",
                                    "1B 28 7A 07 00 22 20 01 70 20 00 0A",
                                    "1B 28 7A 32 00 22 20 02 73 00 80 " + half + " 00 40 " + half,
                                    "1B 28 7A 0A 00 22 20 02 73 00 00 80 00 00 80",
                                    "1B 28 7A 06 00 22 20 01 6C 00 00",
                                    "1B 28 7A 04 00 22 20 00 4E",
                                });
}

// Print mode 5 (media code 7, quality code 10, mode slice 1): four passes
// per cycle, 4-bit levels printed through the level tables. One pixel of
// level 3 at caller line 10, pixel 0 of plane 0, paper code 3. The line's
// pass-key offset is the page's first draw, 41 / 7 = 5, so the dot's key is
// passKeyTable[5] = 114: key class 114 mod 4 = 2 of level 3 prints in pass
// phases 0, 2 and 3 but not 1. The head starts at ring line -134 and moves
// 48 lines per pass, so the dot lies under nozzle lines 144, 96, 48 and 0 of
// four passes printed forward, reverse, forward, reverse.
TEST(SingleDotStream, ModeFiveLevels) {
    PrintParams params = MakeParams(/*media*/ 7, /*quality*/ 10, /*slice*/ 1, /*paper*/ 3);
    LineSet line{10, {Bytes{0x30}, Bytes{}, Bytes{}}, {2, 0, 0}};
    JobResult job = RunPage(params, {line});
    ASSERT_EQ(job.status, 0);
    ASSERT_EQ(job.lists.size(), 2u);

    ExpectPackets(job.lists[0], {
                                    "1B 28 7A 04 00 22 20 00 48",
                                    "1B 28 7A 05 00 22 20 01 61 01",
                                    "1B 28 7A 08 00 22 20 01 64 B0 04 58 02",
                                    "1B 28 7A 0B 00 22 20 01 68 02 07 00 02 03 01 00",
                                    "1B 28 7A 05 00 22 20 01 62 00",
                                    "1B 28 7A 06 00 22 20 01 72 40 00",
                                    "1B 28 7A 05 00 22 20 01 66 02",
                                });

    const std::string forward = "1B 28 7A 0E 00 22 20 01 6F B8 03 0F 04 01 01 00 04 02 00";
    const std::string reverse = "1B 28 7A 0E 00 22 20 01 6F 1F 04 B8 03 01 01 00 04 02 00";
    const std::string plane0 = "1B 28 7A 07 00 22 20 01 70 11 00 0C";
    const std::string emptyLastBlock = "1B 28 7A 07 00 22 20 02 73 00 00 80";
    const std::string feed = "1B 28 7A 07 00 22 20 02 6E 60 00 00";
    ExpectPackets(job.lists[1],
                  {
                      // Phase 0: (10 + 208) * 2 + 236 + 96 = 768; dot at byte 1152 + 2 * 144.
                      "1B 28 7A 07 00 22 20 02 6D 00 03 00", forward, plane0,
                      "1B 28 7A 21 00 22 20 02 73 " + Repeat("81 00", 11) + "E1 00 00 80 A2 00 80",
                      emptyLastBlock,
                      // Phase 1, reverse: the line is under the nozzles but its key prints elsewhere.
                      feed, reverse, plane0, "1B 28 7A 1D 00 22 20 02 73 " + Repeat("81 00", 12) + "80",
                      emptyLastBlock,
                      // Phase 2: dot at byte 1152 + 2 * 48.
                      feed, forward, plane0,
                      "1B 28 7A 21 00 22 20 02 73 " + Repeat("81 00", 9) + "A1 00 00 80 81 00 81 00 E2 00 80",
                      emptyLastBlock,
                      // Phase 3, reverse: column 7 of group 0 is bit 0x80 of byte 1.
                      feed, reverse, plane0, "1B 28 7A 20 00 22 20 02 73 01 00 80 " + Repeat("81 00", 11) + "83 00 80",
                      emptyLastBlock,
                      // Three feed-only passes follow (288 units left pending); one band report.
                      "1B 28 7A 06 00 22 20 01 6C 00 00", "1B 28 7A 04 00 22 20 00 4E",
                  });
}

// Print mode 19 (media code 0, an unlisted quality code: the 300-dpi class,
// mode slice 1): one pass per 192-line band, column margins a quarter of the
// usual, no rounding of the pass extent to 64 columns, every caller line
// stored twice. One dot: caller line 10, pixel 0 of plane 0, paper code 3.
TEST(SingleDotStream, ModeNineteenDraft) {
    PrintParams params = MakeParams(/*media*/ 0, /*quality*/ 20, /*slice*/ 1, /*paper*/ 3);
    LineSet line{10, {Bytes{0x80}, Bytes{}, Bytes{}}, {8, 0, 0}};
    JobResult job = RunPage(params, {line});
    ASSERT_EQ(job.status, 0);
    ASSERT_EQ(job.lists.size(), 2u);

    ExpectPackets(job.lists[0], {
                                    "1B 28 7A 04 00 22 20 00 48",
                                    "1B 28 7A 05 00 22 20 01 61 01",
                                    "1B 28 7A 08 00 22 20 01 64 B0 04 2C 01",
                                    "1B 28 7A 0B 00 22 20 01 68 00 00 00 00 00 00 00",
                                    "1B 28 7A 05 00 22 20 01 62 00",
                                    "1B 28 7A 06 00 22 20 01 72 40 00",
                                    "1B 28 7A 05 00 22 20 01 66 00",
                                });

    // Feed (20 + 208) * 2 + 236 + 384 = 1076. Plane 0's offset is 504 dots
    // (not doubled at 300 dpi); the pass covers 504..512, header columns
    // 500..519, one block whose last three column groups are empty: 16
    // columns x 192 lines = 384 bytes with the dot at bytes 0 and 2.
    ExpectPackets(job.lists[1], {
                                    "1B 28 7A 07 00 22 20 02 6D 34 04 00",
                                    "1B 28 7A 0E 00 22 20 01 6F F4 01 07 02 00 01 00 01 01 00",
                                    "1B 28 7A 07 00 22 20 01 70 11 00 0C",
                                    "1B 28 7A 0F 00 22 20 02 73 02 80 00 80 81 00 81 00 84 00 80",
                                    "1B 28 7A 04 00 22 20 00 4E",
                                });
}
