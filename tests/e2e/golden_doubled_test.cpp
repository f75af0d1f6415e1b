// Whole streams of two pages derived by hand from the command formats, the
// print-mode tables and the pass arithmetic: the sixteen-pass mode whose ring
// lines and dot columns are halves of the usual units, and the four-pass
// black-only mode that splits plane 3 into even and odd pass lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e/expect_stream.h"
#include "support/job_driver.h"

using namespace testsupport;

namespace {

// One entry of a raster set: pixel bytes (empty = null), width and left skip.
struct Entry {
    Bytes pixels;
    int16_t lineWidth;
    int16_t leftSkip;
};

struct Line {
    int32_t lineNumber;
    std::vector<Entry> entries;
};

// Runs one page through the C interface with left skips, which RunPage does
// not set, and returns the bytes of every list in call order.
std::vector<Bytes> RunPageWithSkips(const PrintParams& params, const std::vector<Line>& lines) {
    std::vector<Bytes> lists;
    void* handle = nullptr;
    EXPECT_EQ(OutputOpen(&handle), OpenSucceeded);
    EXPECT_EQ(OutputInitTwo(&handle, &params, 284), 0);
    EXPECT_EQ(OutputInitPart(&handle, &params), 0);
    for (const Line& line : lines) {
        PlaneRasterSet set;
        std::memset(&set, 0, sizeof set);
        set.lineNumber = line.lineNumber;
        for (size_t k = 0; k < line.entries.size(); ++k) {
            const Entry& e = line.entries[k];
            set.planes[k].pixels = e.pixels.empty() ? nullptr : e.pixels.data();
            set.planes[k].lineWidth = e.lineWidth;
            set.planes[k].leftSkip = e.leftSkip;
        }
        OutputBufferList* list = nullptr;
        EXPECT_EQ(OutputProduceTwo(&handle, &set, &list), 0);
        lists.push_back(CollectList(list));
        EXPECT_EQ(OutputComplete(&handle), 0);
    }
    OutputBufferList* list = nullptr;
    EXPECT_EQ(OutputFlush(&handle, &list), 0);
    lists.push_back(CollectList(list));
    EXPECT_EQ(OutputComplete(&handle), 0);
    OutputClose(&handle);
    return lists;
}

}  // namespace

// Print mode 10 (media code 26, quality code 0, mode slice 1, paper code 3,
// with borders): sixteen passes per cycle of feeds 34, 64, 30, 64; planes 4
// to 6 with 2 bits per pixel; nozzle i reads ring line headLine + 2i, and a
// stored byte of four pixels covers two dot columns.
//
// Line 100, plane 4: {00 01}, width 8, left skip 1. The odd skip starts the
// search at pixel 0 and the count 7 is rounded up to 8, so the level-1 pixel
// 7 is found (stored byte 01 at firstByte 1, key offset 41 / 7 = 5).
// Line 118, plane 6: {80}, width 4, left skip 1: the start rounded down to
// pixel 0 finds the level-2 pixel there (byte 80 at firstByte 0, key offset
// 18467 / 7 = 2638).
//
// The head starts at 100 - 2 * 192 + 34 / 2 = -267 and moves 32, 15, 32, 17
// lines after the passes of phases 0, 1, 2, 3 (and so on round the cycle);
// the page-start feed is (100 / 2 + 208) * 2 + 236 = 752 and each pass adds
// half its feed: 17, 32, 15, 32. Both lines lie 367 and 385 lines below the
// first head, so they sit under a nozzle in the passes whose head has moved
// an odd number of lines: k = 2, 3, 6, 7, 10, 11, 14, 15, alternately
// forward and reverse. In the other passes they lie between two nozzle lines
// (ring line r + 1 of nozzle i): such a pass finds them, composes nothing and
// is not printed. Pass 0 runs while line 118 is stored (the 18-line gap
// reaches the interval of 17), so the second call returns no bytes.
//
// Line 100 is released with the pass of phase 15; line 118 only lies beside
// the nozzles of the next pass (head 117, nozzle 0 reads 117, 118 is its
// neighbour), which releases it. Left in the ring, either line would come
// round again under a later pass.
//
// Columns: plane 4 is shifted 1008 dots, plane 6 1072, the same both ways.
// Line 100 covers 1010..1012, line 118 1072..1074: pass extent 960..1088,
// three blocks, header columns 952..1103 forward and 1119..952 reverse.
//
// Which pass fires a dot: the split level table of the pass (2, 3, 0, 1, 3,
// 2, 1, 0, 2, 3, 0, 1, 3, 2, 1, 0 by phase) selects pixels 0 and 2 of each
// byte (tables 0, 2) or pixels 1 and 3 (tables 1, 3), the first with the
// byte's first key, the second with its second key; the class is key mod 4.
// - Line 100: pixel 3, key 83 (class 3), level 1: table 1 sets phase 14
//   only. Pass 14 (forward, line at nozzle 16): byte offset u = (2 - 960 +
//   1008) / 2 = 25, column group 3, second column of type 1: bit 0x10 of
//   byte 3 * 384 + 2 * 16 = 1184 of entry 4.
// - Line 118: pixel 0, key 214 (class 2), level 2: table 0 sets phases 7 and
//   15, both reverse. u = (2 * (1088 - 2 - 1072) + 3) / 4 = 7: column group
//   0, second byte, type 0: bit 0x80 at 2j + 1 of entry 6, with j = 105 in
//   pass 7 (byte 211) and j = 9 in pass 15 (byte 19).
TEST(DoubledUnitsStream, ModeTenSplitLevels) {
    PrintParams params = MakeParams(/*media*/ 26, /*quality*/ 0, /*slice*/ 1, /*paper*/ 3);
    std::vector<Line> lines = {
        {100, {{Bytes{0x00, 0x01}, 8, 1}, {Bytes{}, 0, 0}, {Bytes{}, 0, 0}}},
        {118, {{Bytes{}, 0, 0}, {Bytes{}, 0, 0}, {Bytes{0x80}, 4, 1}}},
    };
    std::vector<Bytes> lists = RunPageWithSkips(params, lines);
    ASSERT_EQ(lists.size(), 3u);

    // Page start: h byte 0 is 2 and byte 6 is 1 in this mode; the final
    // bottom phase is on (edge flags 6), so x carries 27112 / 2 + 416.
    ExpectPackets(lists[0], {
                                "1B 28 7A 04 00 22 20 00 48",
                                "1B 28 7A 05 00 22 20 01 61 01",
                                "1B 28 7A 08 00 22 20 01 64 B0 04 58 02",
                                "1B 28 7A 0B 00 22 20 01 68 02 1A 00 04 01 00 01",
                                "1B 28 7A 05 00 22 20 01 62 00",
                                "1B 28 7A 06 00 22 20 01 72 40 00",
                                "1B 28 7A 05 00 22 20 01 66 02",
                                "1B 28 7A 08 00 22 20 00 78 94 36 00 00",
                            });
    EXPECT_TRUE(lists[1].empty()) << Hex(lists[1]);

    const std::string forward = "1B 28 7A 0E 00 22 20 01 6F B8 03 4F 04 02 01 00 10 03 01";
    const std::string reverse = "1B 28 7A 0E 00 22 20 01 6F 5F 04 B8 03 02 01 00 10 03 01";
    const std::string planes[] = {"1B 28 7A 07 00 22 20 01 70 21 00 0C", "1B 28 7A 07 00 22 20 01 70 23 00 0C"};
    const std::string emptyEntry = Repeat("81 00", 12) + "80 ";
    const std::string emptyBlock = "1B 28 7A 36 00 22 20 02 73 " + emptyEntry + emptyEntry;
    const std::string lastBlock = "1B 28 7A 0A 00 22 20 02 73 00 00 80 00 00 80";
    const std::string feed32 = "1B 28 7A 07 00 22 20 02 6E 20 00 00";
    const std::string feed64 = "1B 28 7A 07 00 22 20 02 6E 40 00 00";
    auto phase = [](const char* t) { return std::string("1B 28 7A 07 00 22 20 01 69 C0 12 ") + t; };

    ExpectPackets(lists[2],
                  {
                      // Phase 2: 752 + 17 + 32 + 15 = 816; no key of this pass.
                      "1B 28 7A 07 00 22 20 02 6D 30 03 00", forward, planes[0], planes[1], phase("01"), emptyBlock,
                      emptyBlock, lastBlock,
                      // Phase 3, reverse.
                      feed32, reverse, planes[0], planes[1], phase("04"), emptyBlock, emptyBlock, lastBlock,
                      // Phase 6.
                      feed64, forward, planes[0], planes[1], phase("05"), emptyBlock, emptyBlock, lastBlock,
                      // Phase 7, reverse: the level-2 pixel of line 118, byte 211 of entry 6.
                      feed32, reverse, planes[0], planes[1], phase("00"),
                      "1B 28 7A 3A 00 22 20 02 73 " + emptyEntry + "81 00 AE 00 00 80 " + Repeat("81 00", 10) +
                          "D5 00 80",
                      emptyBlock, lastBlock,
                      // Phase 10.
                      feed64, forward, planes[0], planes[1], phase("00"), emptyBlock, emptyBlock, lastBlock,
                      // Phase 11, reverse.
                      feed32, reverse, planes[0], planes[1], phase("05"), emptyBlock, emptyBlock, lastBlock,
                      // Phase 14: the level-1 pixel of line 100, byte 1184 of entry 4.
                      feed64, forward, planes[0], planes[1], phase("04"),
                      "1B 28 7A 3A 00 22 20 02 73 " + Repeat("81 00", 9) + "E1 00 00 10 81 00 81 00 A2 00 80 " +
                          emptyEntry,
                      emptyBlock, lastBlock,
                      // Phase 15, reverse: line 118 again, byte 19 of entry 6.
                      feed32, reverse, planes[0], planes[1], phase("01"),
                      "1B 28 7A 3A 00 22 20 02 73 " + emptyEntry + "EE 00 00 80 " + Repeat("81 00", 11) + "95 00 80",
                      emptyBlock, lastBlock,
                      // The drain runs on until the head reaches 118 + 384; only feeds.
                      "1B 28 7A 04 00 22 20 00 4E",
                  });
}

// Print mode 13 (black-only: colour mode code 1, media code 7, quality code
// 10, mode slice 0, paper code 3): four passes of 320 lines, feed 160, the
// 1-bit plane 3 alone, each dot fired by the pass whose phase is its key mod
// 4. Even pass lines go to entry 3 and odd ones to entry 7, each 160 lines
// high (column group stride 320 bytes, row offset 2 * (j / 2)).
//
// Line 20: {F0}, key offset 5: keys 114, 83, 214, 196, phases 2, 3, 2, 0.
// Line 21: {00 80 00 0C}, stored from byte 1 as 80 00 0C, key offset 2638:
// pixel 8 has key 214 (phase 2); pixels 28 and 29 have keys 221 and 179
// (phases 1 and 3).
//
// Page-start feed (20 + 16) * 2 + 236 = 308, head 20 - 320 + 80 = -220,
// moving 80 lines per pass; the lines lie at nozzles 240/241, 160/161,
// 80/81 and 0/1 of passes 0 (forward), 1 (reverse), 2, 3 and are released
// with pass 3. Plane 3 is shifted 192 dots: line 20 covers 192..200, line 21
// 200..224; pass extent 192..256, two blocks, header columns 184..271 and
// 287..184. Forward, line 20 is column group 0, byte 0, and line 21 starts
// at byte 1 (its third byte in group 1, byte 1); reverse, u = (256 - 8 - 192
// + 7) / 8 = 7 puts line 20 in group 3, byte 1, and u = 4 puts line 21's
// last byte in group 2, byte 0, its first in group 3, byte 0.
TEST(DoubledUnitsStream, ModeThirteenEvenOddLines) {
    PrintParams params = MakeParams(/*media*/ 7, /*quality*/ 10, /*slice*/ 0, /*paper*/ 3, /*borderless*/ 0,
                                    /*colour mode*/ 1);
    std::vector<Line> lines = {
        {20, {{Bytes{0xF0}, 8, 0}}},
        {21, {{Bytes{0x00, 0x80, 0x00, 0x0C}, 32, 0}}},
    };
    std::vector<Bytes> lists = RunPageWithSkips(params, lines);
    ASSERT_EQ(lists.size(), 3u);

    ExpectPackets(lists[0], {
                                "1B 28 7A 04 00 22 20 00 48",
                                "1B 28 7A 05 00 22 20 01 61 01",
                                "1B 28 7A 08 00 22 20 01 64 B0 04 58 02",
                                "1B 28 7A 0B 00 22 20 01 68 01 07 00 02 03 01 00",
                                "1B 28 7A 05 00 22 20 01 62 00",
                                "1B 28 7A 06 00 22 20 01 72 40 00",
                                "1B 28 7A 05 00 22 20 01 66 02",
                            });
    EXPECT_TRUE(lists[1].empty()) << Hex(lists[1]);

    const std::string forward = "1B 28 7A 0E 00 22 20 01 6F B8 00 0F 01 01 00 04 00 02 00";
    const std::string reverse = "1B 28 7A 0E 00 22 20 01 6F 1F 01 B8 00 01 00 04 00 02 00";
    const std::string even = "1B 28 7A 07 00 22 20 01 70 10 00 0A";
    const std::string odd = "1B 28 7A 07 00 22 20 01 70 20 00 0A";
    const std::string emptyEntry = Repeat("81 00", 10) + "80 ";
    const std::string lastBlock = "1B 28 7A 0A 00 22 20 02 73 00 00 80 00 00 80";
    const std::string feed = "1B 28 7A 07 00 22 20 02 6E A0 00 00";

    ExpectPackets(lists[2],
                  {
                      // Phase 0: 308 + 160 = 468. Line 20 pixel 3 at byte 240 of entry 3.
                      "1B 28 7A 07 00 22 20 02 6D D4 01 00", forward, even, odd,
                      "1B 28 7A 32 00 22 20 02 73 81 00 91 00 00 10 " + Repeat("81 00", 8) + "F2 00 80 " + emptyEntry,
                      lastBlock,
                      // Phase 1, reverse: line 21 pixel 28 at byte 2 * 320 + 160 of entry 7.
                      feed, reverse, even, odd,
                      "1B 28 7A 32 00 22 20 02 73 " + emptyEntry + Repeat("81 00", 6) + "E1 00 00 08 " +
                          Repeat("81 00", 3) + "A2 00 80",
                      lastBlock,
                      // Phase 2: line 20 pixels 0 and 2 at byte 80 of entry 3, line 21 pixel 8 at byte 81 of
                      // entry 7.
                      feed, forward, even, odd,
                      "1B 28 7A 36 00 22 20 02 73 B1 00 00 A0 " + Repeat("81 00", 9) + "D2 00 80 B0 00 00 80 " +
                          Repeat("81 00", 9) + "D3 00 80",
                      lastBlock,
                      // Phase 3, reverse: line 20 pixel 1 at byte 3 * 320 + 1 of entry 3, line 21 pixel 29 at
                      // byte 2 * 320 of entry 7.
                      feed, reverse, even, odd,
                      "1B 28 7A 34 00 22 20 02 73 " + Repeat("81 00", 7) + "C0 00 00 40 81 00 81 00 C3 00 80 " +
                          Repeat("81 00", 5) + "00 04 " + Repeat("81 00", 4) + "82 00 80",
                      lastBlock,
                      // Two feed-only passes follow; one band report (class 0), end of page.
                      "1B 28 7A 06 00 22 20 01 6C 00 00", "1B 28 7A 04 00 22 20 00 4E",
                  });
}
