// Whole streams of two small pages derived by hand from the command formats,
// the print-mode tables and the pass arithmetic: a borderless page that starts
// in the top zone, and a page of the eight-pass mode whose passes alternate
// between two kinds.
#include <gtest/gtest.h>

#include "e2e/expect_stream.h"
#include "support/job_driver.h"

using namespace testsupport;

namespace {

// A line of `count` bytes, all zero except the given ones.
Bytes Line(size_t count, std::initializer_list<std::pair<size_t, uint8_t>> inked) {
    Bytes line(count, 0);
    for (const auto& [index, value] : inked) line[index] = value;
    return line;
}

const std::string kEmptyLastBlock = "1B 28 7A 07 00 22 20 02 73 00 00 80";

}  // namespace

// Print mode 15 borderless (media code 0, quality code 10, mode slice 1, paper
// code 3): two passes per cycle, 2-bit levels, page-edge phases 5 (top and
// final bottom). Two caller lines:
//  - line 10, plane 0: pixel 0 level 1, pixel 1 level 1, pixel 48 level 2
//    (bytes 50, eleven zeros, 80). Key offset 41 / 7 = 5, so the level-1
//    pixels have keys 114 (class 0: phase 0) and 83 (class 1: phase 1);
//    level 2 prints in both phases.
//  - line 60, plane 1: pixel 48 level 2 (byte 12 = 80).
// The first inked line lies above 448 / 2 + 64, so the page starts in the top
// zone: feed (10 + 208) * 2 + 256 = 692, the top limit grows to 448 + 20 = 468,
// the head starts at 10 + 32 - 192 + 128 = -22 and the pass interval is 32.
// Plane offsets, doubled at 600 dpi and without the 256 of bordered pages:
// plane 0 1774 / 4 -> 440 -> 880, plane 1 1852 / 4 -> 456 -> 912.
TEST(EdgeStream, BorderlessTopZoneModeFifteen) {
    PrintParams params = MakeParams(/*media*/ 0, /*quality*/ 10, /*slice*/ 1, /*paper*/ 3, /*borderless*/ 1);
    LineSet first{10, {Line(13, {{0, 0x50}, {12, 0x80}}), Bytes{}, Bytes{}}, {52, 0, 0}};
    LineSet second{60, {Bytes{}, Line(13, {{12, 0x80}}), Bytes{}}, {0, 52, 0}};
    JobResult job = RunPage(params, {first, second});
    ASSERT_EQ(job.status, 0);
    ASSERT_EQ(job.lists.size(), 3u);

    // Page start with the borderless h bytes (02 .. 80 .. quality class 2,
    // bytes 4 and 5 of media class 0 quality class 2: 3, 1) and x: the final
    // bottom limit 13768 (no 212 off a borderless page) + 416 = 14184.
    ExpectPackets(job.lists[0], {
                                    "1B 28 7A 04 00 22 20 00 48",
                                    "1B 28 7A 05 00 22 20 01 61 01",
                                    "1B 28 7A 08 00 22 20 01 64 B0 04 58 02",
                                    "1B 28 7A 0B 00 22 20 01 68 02 00 80 02 03 01 00",
                                    "1B 28 7A 05 00 22 20 01 62 00",
                                    "1B 28 7A 06 00 22 20 01 72 40 00",
                                    "1B 28 7A 05 00 22 20 01 66 00",
                                    "1B 28 7A 08 00 22 20 00 78 68 37 00 00",
                                });

    // Line 60 is 50 lines on: the catch-up runs one pass (interval 32) before
    // storing it. Phase 0, forward, head -22: the top feed 64 joins the page
    // start (756). Line 10 is nozzle line 32; the top release count is
    // 191 - 192 + 1 + 32 = 32, so it stays. Extent 880..936, widened to
    // 832..960: three blocks, header columns 824..975, option byte 2
    // (borderless on media column 0). Pixel 0 lands at column group 3 (byte
    // 1152 + 2 * 32), pixel 48 at group 6 (2304 + 64).
    ExpectPackets(job.lists[1], {
                                    "1B 28 7A 07 00 22 20 02 6D F4 02 00",
                                    "1B 28 7A 0E 00 22 20 01 6F 38 03 CF 03 02 01 00 02 03 00",
                                    "1B 28 7A 07 00 22 20 01 70 11 00 0C",
                                    "1B 28 7A 21 00 22 20 02 73 " + Repeat("81 00", 9) + "C1 00 00 80 " +
                                        Repeat("81 00", 2) + "C2 00 80",
                                    "1B 28 7A 21 00 22 20 02 73 " + Repeat("81 00", 6) + "C1 00 00 80 " +
                                        Repeat("81 00", 5) + "C2 00 80",
                                    kEmptyLastBlock,
                                });

    // The flush drains to head 60 + 192.
    // Phase 1, reverse, head 10 (still the top zone: feed 64). Line 10 at
    // nozzle 0, line 60 at nozzle 50; extent 832..1024, four blocks, header
    // 1055..824. Reverse columns count from the right: plane 0's byte 12
    // sits at u = (1024 - 52 - 880 + 3) / 4 = 23 (group 5, second byte, high
    // nibble: 1920 + 1), its byte 0 three groups on (group 8, pixel 1 of
    // key class 1 only: 40 at 3072 + 1); plane 1 at u = 15 (group 3, byte
    // 1152 + 100 + 1). Line 10 is released (nozzle 0 < 32).
    // Phase 0, forward, head 42: only line 60 at nozzle 18, extent 960..1024,
    // its dot at byte 36 of group 0.
    // Three feed-only passes follow (576 units stay pending).
    // Dot total: the four dots of line 10 lie above the sheet (y = 10 < 47)
    // and count although two of them are right of x = 47; the two dots of
    // line 60 at x = 48 and 51 lie inside the sheet and do not. 4 * 2.25 / 2.25 = 4.
    // Band report: one band, no plane-3 dots, density value 0.
    const std::string emptyBlock = Repeat("81 00", 12) + "80 ";
    ExpectPackets(job.lists[2],
                  {
                      "1B 28 7A 07 00 22 20 02 6E 40 00 00",
                      "1B 28 7A 0E 00 22 20 01 6F 1F 04 38 03 02 01 00 02 04 00",
                      "1B 28 7A 07 00 22 20 01 70 11 00 0C",
                      "1B 28 7A 07 00 22 20 01 70 12 00 0C",
                      "1B 28 7A 3A 00 22 20 02 73 " + emptyBlock + Repeat("81 00", 9) + "9C 00 00 80 " +
                          Repeat("81 00", 2) + "E7 00 80",
                      "1B 28 7A 39 00 22 20 02 73 " + Repeat("81 00", 3) + "01 00 80 " + Repeat("81 00", 8) +
                          "83 00 80 " + emptyBlock,
                      "1B 28 7A 39 00 22 20 02 73 01 00 40 " + Repeat("81 00", 11) + "83 00 80 " + emptyBlock,
                      "1B 28 7A 0A 00 22 20 02 73 00 00 80 00 00 80",

                      "1B 28 7A 07 00 22 20 02 6E 40 00 00",
                      "1B 28 7A 0E 00 22 20 01 6F B8 03 0F 04 02 01 00 02 02 00",
                      "1B 28 7A 07 00 22 20 01 70 12 00 0C",
                      "1B 28 7A 21 00 22 20 02 73 DD 00 00 80 " + Repeat("81 00", 11) + "A6 00 80",
                      kEmptyLastBlock,

                      "1B 28 7A 06 00 22 20 01 6C 00 00",
                      "1B 28 7A 0C 00 22 20 01 76 00 00 00 00 04 00 00 00",
                      "1B 28 7A 04 00 22 20 00 4E",
                  });
}

// The same borderless mode with one caller line far down the page, 7063:
// plane 0 pixel 0 and pixel 48 at level 2 (bytes 80, eleven zeros, 80), which
// every pass prints. The line lies below the top zone: feed (7063 + 208) * 2
// = 14542, head 7063 - 192 + 96 = 6967, interval 96. The drain runs to head
// 7063 + 192.
// The first pass's position 2 * 6967 + 384 = 14318 is past the final bottom
// limit 13768 (there is no bottom phase A on this page): the release count of
// that pass starts the final phase, and as 14318 is also past 13768 + 384 it
// switches to the last sequences at once. Its own feed is still the normal
// 192; from then on feed and offset sequences are 64, 64: the head moves 32
// lines per pass, the interval is 32 and the release count 64 / 2 = 32, so
// the line is printed by four passes (nozzles 96, 64, 32, 0) instead of two.
TEST(EdgeStream, BorderlessFinalBottomPhaseModeFifteen) {
    PrintParams params = MakeParams(/*media*/ 0, /*quality*/ 10, /*slice*/ 1, /*paper*/ 3, /*borderless*/ 1);
    LineSet line{7063, {Line(13, {{0, 0x80}, {12, 0x80}}), Bytes{}, Bytes{}}, {52, 0, 0}};
    JobResult job = RunPage(params, {line});
    ASSERT_EQ(job.status, 0);
    ASSERT_EQ(job.lists.size(), 2u);

    ExpectPackets(job.lists[0], {
                                    "1B 28 7A 04 00 22 20 00 48",
                                    "1B 28 7A 05 00 22 20 01 61 01",
                                    "1B 28 7A 08 00 22 20 01 64 B0 04 58 02",
                                    "1B 28 7A 0B 00 22 20 01 68 02 00 80 02 03 01 00",
                                    "1B 28 7A 05 00 22 20 01 62 00",
                                    "1B 28 7A 06 00 22 20 01 72 40 00",
                                    "1B 28 7A 05 00 22 20 01 66 00",
                                    "1B 28 7A 08 00 22 20 00 78 68 37 00 00",
                                });

    // Every pass has the extent 880..936 widened to 832..960, three blocks;
    // forward headers 824..975, reverse 991..824. Forward: byte 0 at column
    // group 3 and byte 12 at group 6 (u = 12). Reverse: byte 12 at group 1,
    // byte 0 at group 4, both in the second byte's high nibble
    // (u = (960 - 52 - 880 + 3) / 4 = 7).
    // Dot total: y = 7063 is the sheet's bottom line and counts as inside,
    // so only the four dots of pixel 0 (x = 0 or 3) are counted: 4.
    // Band report: (7063 + 1119) / 1120 = 7 bands, all of density 0.
    const std::string forward = "1B 28 7A 0E 00 22 20 01 6F 38 03 CF 03 02 01 00 02 03 00";
    const std::string reverse = "1B 28 7A 0E 00 22 20 01 6F DF 03 38 03 02 01 00 02 03 00";
    const std::string plane0 = "1B 28 7A 07 00 22 20 01 70 11 00 0C";
    const std::string feed = "1B 28 7A 07 00 22 20 02 6E 40 00 00";
    ExpectPackets(job.lists[1],
                  {
                      // Nozzle 96: feed 14542 + 192 = 14734; bytes 1152 + 192 and 2304 + 192.
                      "1B 28 7A 07 00 22 20 02 6D 8E 39 00", forward, plane0,
                      "1B 28 7A 21 00 22 20 02 73 " + Repeat("81 00", 10) + "C1 00 00 80 81 00 C2 00 80",
                      "1B 28 7A 21 00 22 20 02 73 " + Repeat("81 00", 7) + "C1 00 00 80 " + Repeat("81 00", 4) +
                          "C2 00 80",
                      kEmptyLastBlock,
                      // Nozzle 64, reverse: bytes 384 + 128 + 1 and 1536 + 128 + 1.
                      feed, reverse, plane0,
                      "1B 28 7A 20 00 22 20 02 73 " + Repeat("81 00", 4) + "01 00 80 " + Repeat("81 00", 7) + "83 00 80",
                      "1B 28 7A 20 00 22 20 02 73 81 00 01 00 80 " + Repeat("81 00", 10) + "83 00 80", kEmptyLastBlock,
                      // Nozzle 32: bytes 1152 + 64 and 2304 + 64.
                      feed, forward, plane0,
                      "1B 28 7A 21 00 22 20 02 73 " + Repeat("81 00", 9) + "C1 00 00 80 " + Repeat("81 00", 2) +
                          "C2 00 80",
                      "1B 28 7A 21 00 22 20 02 73 " + Repeat("81 00", 6) + "C1 00 00 80 " + Repeat("81 00", 5) +
                          "C2 00 80",
                      kEmptyLastBlock,
                      // Nozzle 0, reverse: bytes 385 and 1537; the line is released.
                      feed, reverse, plane0,
                      "1B 28 7A 20 00 22 20 02 73 " + Repeat("81 00", 3) + "01 00 80 " + Repeat("81 00", 8) + "83 00 80",
                      "1B 28 7A 20 00 22 20 02 73 01 00 80 " + Repeat("81 00", 11) + "83 00 80", kEmptyLastBlock,
                      // Five feed-only passes (320 units pending), then the closing commands.
                      "1B 28 7A 06 00 22 20 01 6C 00 00", "1B 28 7A 06 00 22 20 01 6C 01 00",
                      "1B 28 7A 06 00 22 20 01 6C 02 00", "1B 28 7A 06 00 22 20 01 6C 03 00",
                      "1B 28 7A 06 00 22 20 01 6C 04 00", "1B 28 7A 06 00 22 20 01 6C 05 00",
                      "1B 28 7A 06 00 22 20 01 6C 06 00",
                      "1B 28 7A 0C 00 22 20 01 76 00 00 00 00 04 00 00 00", "1B 28 7A 04 00 22 20 00 4E",
                  });
}

// The same borderless mode with its first line at 100, still in the top zone
// (below 448 / 2 + 64): the top limit grows by twice the line to 648, which
// keeps the top zone as long as for a line at the very top. Plane 0 pixel 0
// at level 2 on caller lines 100 and 200. Feed (100 + 208) * 2 + 256 = 872,
// head 100 + 32 - 192 + 128 = 68, interval 32.
TEST(EdgeStream, BorderlessTopZoneGrowsWithFirstLine) {
    PrintParams params = MakeParams(/*media*/ 0, /*quality*/ 10, /*slice*/ 1, /*paper*/ 3, /*borderless*/ 1);
    LineSet first{100, {Bytes{0x80}, Bytes{}, Bytes{}}, {4, 0, 0}};
    LineSet second{200, {Bytes{0x80}, Bytes{}, Bytes{}}, {4, 0, 0}};
    JobResult job = RunPage(params, {first, second});
    ASSERT_EQ(job.status, 0);
    ASSERT_EQ(job.lists.size(), 3u);
    ASSERT_EQ(SplitPackets(job.lists[0]).size(), 8u);  // page start as above, x included

    // Line 200: the catch-up has 100 - 1 + 1 = 100 lines. The top offsets
    // keep the interval at 32, so three passes run before the line is
    // stored: line 100 at nozzle 32 (top feed 64 joins the page start: 936)
    // and at nozzle 0 in reverse (released by the top release count 32),
    // then a feed-only pass at head 132: 2 * 132 + 384 = 648 is no longer
    // below the top limit, so it picks the normal sequences and the interval
    // becomes 96 (4 lines left); but the head still takes the top step, as
    // the last pass's head (100: 584 < 648 + 128) was in the top zone, and
    // so does its feed: 64.
    const std::string plane0 = "1B 28 7A 07 00 22 20 01 70 11 00 0C";
    const std::string forward = "1B 28 7A 0E 00 22 20 01 6F 38 03 8F 03 02 01 00 02 02 00";
    const std::string reverse = "1B 28 7A 0E 00 22 20 01 6F 9F 03 38 03 02 01 00 02 02 00";
    ExpectPackets(job.lists[1], {
                                    "1B 28 7A 07 00 22 20 02 6D A8 03 00",
                                    forward,
                                    plane0,
                                    "1B 28 7A 21 00 22 20 02 73 " + Repeat("81 00", 9) + "C1 00 00 80 " +
                                        Repeat("81 00", 2) + "C2 00 80",
                                    kEmptyLastBlock,
                                    "1B 28 7A 07 00 22 20 02 6E 40 00 00",
                                    reverse,
                                    plane0,
                                    "1B 28 7A 20 00 22 20 02 73 01 00 80 " + Repeat("81 00", 11) + "83 00 80",
                                    kEmptyLastBlock,
                                });

    // Head steps stay 32 while 2 * head + 384 < 648 + 128: the flush prints
    // line 200 at head 164 (nozzle 36, phase 1, forward: the feed-only pass
    // kept the direction) and at head 196 (nozzle 4, phase 0, reverse), each
    // with a top feed of 64 because the previous pass's head was still in
    // the top zone (64 + 64 = 128, then 64). At head 196 the position 776
    // equals the limit and the line is released by the ordinary count 96.
    // Dot total: four dots left of x = 47.
    ExpectPackets(job.lists[2], {
                                    "1B 28 7A 07 00 22 20 02 6E 80 00 00",
                                    forward,
                                    plane0,
                                    "1B 28 7A 21 00 22 20 02 73 " + Repeat("81 00", 9) + "B9 00 00 80 " +
                                        Repeat("81 00", 2) + "CA 00 80",
                                    kEmptyLastBlock,
                                    "1B 28 7A 07 00 22 20 02 6E 40 00 00",
                                    reverse,
                                    plane0,
                                    "1B 28 7A 21 00 22 20 02 73 F8 00 00 80 " + Repeat("81 00", 11) + "8B 00 80",
                                    kEmptyLastBlock,
                                    "1B 28 7A 06 00 22 20 01 6C 00 00",
                                    "1B 28 7A 0C 00 22 20 01 76 00 00 00 00 04 00 00 00",
                                    "1B 28 7A 04 00 22 20 00 4E",
                                });
}

// Print mode 4 (media code 0, quality code 5, mode slice code 0): eight passes
// per cycle, feeds 96, 0, 96, 0, ...: even phases are kind-2 passes (planes 0
// to 3), odd phases kind-3 passes that print planes 0 to 2 as planes 4 to 6.
// One caller line 10 with
//  - plane 0 (4 bits): pixel 0 level 1, pixel 1 level 2, pixel 2 level 3
//    (bytes 12 30), stored at ring line 202 (lead 192), key offset 5: keys
//    114, 83, 214;
//  - plane 3 (1 bit): pixel 0 (byte 80), stored at ring line 10, key offset
//    18467 / 7 = 2638: key 214.
// Feed (10 + 16) * 2 + 236 = 288, head 10 - 192 + 48 = -134. Every pass turns
// the direction round, feed-only ones included, so even passes go forward and
// odd ones in reverse. Column offsets: plane 0 (and slot 4) 2030 / 4 -> 504 ->
// 1008; plane 3 384 / 4 -> 96 -> 192.
TEST(EdgeStream, ModeFourAlternatingKinds) {
    PrintParams params = MakeParams(/*media*/ 0, /*quality*/ 5, /*slice*/ 0, /*paper*/ 3);
    LineSet line{10, {Bytes{0x12, 0x30}, Bytes{}, Bytes{}, Bytes{0x80}}, {4, 0, 0, 8}};
    JobResult job = RunPage(params, {line});
    ASSERT_EQ(job.status, 0);
    ASSERT_EQ(job.lists.size(), 2u);

    // h: colour page (byte 0 = 1 XOR 1), quality class 3, bytes 4 and 5 of
    // class 3, 0x10 for this mode. No page-edge phases, so no x.
    ExpectPackets(job.lists[0], {
                                    "1B 28 7A 04 00 22 20 00 48",
                                    "1B 28 7A 05 00 22 20 01 61 01",
                                    "1B 28 7A 08 00 22 20 01 64 B0 04 58 02",
                                    "1B 28 7A 0B 00 22 20 01 68 00 00 00 03 01 01 10",
                                    "1B 28 7A 05 00 22 20 01 62 00",
                                    "1B 28 7A 06 00 22 20 01 72 40 00",
                                    "1B 28 7A 05 00 22 20 01 66 00",
                                });

    const std::string feed = "1B 28 7A 07 00 22 20 02 6E 60 00 00";

    // Passes 0, 2, 4, 6 (heads -134, -86, -38, 10) cover the plane-3 line at
    // nozzles 144, 96, 48, 0. A 1-bit dot in this mode prints where its key
    // mod 4 equals half the phase: 214 mod 4 = 2, pass 4 only, even line 48
    // -> entry 3, line 24 (byte 48). Extent 192..200, widened to 192..256;
    // header 184..271, A = B = 8 / 2, K = 0 in kind-2 passes. Both halves
    // are sent (96 lines: 768 bytes per block). The odd passes between them
    // find nothing in planes 0 to 2 and only feed 0.
    const std::string blackHeader = "1B 28 7A 0E 00 22 20 01 6F B8 00 0F 01 01 00 04 04 02 00";
    const std::string blackPlanes[] = {"1B 28 7A 07 00 22 20 01 70 10 07 06", "1B 28 7A 07 00 22 20 01 70 20 07 06"};
    const std::string blackEmpty = Repeat("81 00", 6) + "80 ";
    const std::string blackZero = "1B 28 7A 1E 00 22 20 02 73 " + blackEmpty + blackEmpty;
    const std::string blackLast = "1B 28 7A 0A 00 22 20 02 73 00 00 80 00 00 80";

    // Passes 8 to 15 (heads 58, 58, 106, 106, 154, 154, 202, 202) cover the
    // colour line at nozzles 144, 144, 96, 96, 48, 48, 0, 0. Extent 1008..1016,
    // widened to 960..1024. Kind-2 passes send it as entry 0 (level rows 1
    // and 2 empty; level 3 in classes of 4: 214 -> class 2, pass 12), with
    // forward column u = 24: group 3, pixel 2 in bits 20 of byte 1152 + 2j.
    // Kind-3 passes send it as entry 4 (K = 1) with the tables of planes 4 to
    // 6: odd levels one of four phases (periods 4), even levels two of four
    // (period 6): level 1 key 114 -> class 2 (pass 13), level 2 key 83 ->
    // class 5 = phases 1 and 3 (passes 11 and 15), level 3 key 214 -> class 2
    // (pass 13). Reverse column u = (1024 - 4 - 1008 + 1) / 2 = 6: pixels 0
    // and 1 in bits 80 and 40, pixel 2 in bits 20 of byte 2j + 1.
    const std::string forwardHeader = "1B 28 7A 0E 00 22 20 01 6F B8 03 0F 04 01 01 04 04 02 00";
    const std::string reverseHeader = "1B 28 7A 0E 00 22 20 01 6F 1F 04 B8 03 01 01 04 04 02 01";
    const std::string plane0 = "1B 28 7A 07 00 22 20 01 70 11 00 0C";
    const std::string plane4 = "1B 28 7A 07 00 22 20 01 70 21 00 0C";
    const std::string colourZero = "1B 28 7A 1D 00 22 20 02 73 " + Repeat("81 00", 12) + "80";

    ExpectPackets(job.lists[1],
                  {
                      // Pass 0: the first feed, 288 + 96 = 384.
                      "1B 28 7A 07 00 22 20 02 6D 80 01 00", blackHeader, blackPlanes[0], blackPlanes[1], blackZero,
                      blackLast,
                      // Pass 2.
                      feed, blackHeader, blackPlanes[0], blackPlanes[1], blackZero, blackLast,
                      // Pass 4: the plane-3 dot.
                      feed, blackHeader, blackPlanes[0], blackPlanes[1],
                      "1B 28 7A 22 00 22 20 02 73 D1 00 00 80 " + Repeat("81 00", 5) + "B2 00 80 " + blackEmpty,
                      blackLast,
                      // Pass 6: releases the plane-3 line (nozzle 0 < 48).
                      feed, blackHeader, blackPlanes[0], blackPlanes[1], blackZero, blackLast,
                      // Pass 8, kind 2, nozzle 144: nothing of level 3 class 2 in phase 0.
                      feed, forwardHeader, plane0, colourZero, kEmptyLastBlock,
                      // Pass 9, kind 3, reverse, no feed.
                      reverseHeader, plane4, colourZero, kEmptyLastBlock,
                      // Pass 10.
                      feed, forwardHeader, plane0, colourZero, kEmptyLastBlock,
                      // Pass 11: level 2 at byte 2 * 96 + 1.
                      reverseHeader, plane4,
                      "1B 28 7A 21 00 22 20 02 73 81 00 C0 00 00 40 " + Repeat("81 00", 10) + "C3 00 80",
                      kEmptyLastBlock,
                      // Pass 12: level 3 at byte 1152 + 2 * 48.
                      feed, forwardHeader, plane0,
                      "1B 28 7A 21 00 22 20 02 73 " + Repeat("81 00", 9) + "A1 00 00 20 " + Repeat("81 00", 2) +
                          "E2 00 80",
                      kEmptyLastBlock,
                      // Pass 13: levels 1 and 3 at byte 2 * 48 + 1.
                      reverseHeader, plane4, "1B 28 7A 21 00 22 20 02 73 A0 00 00 A0 " + Repeat("81 00", 11) + "E3 00 80",
                      kEmptyLastBlock,
                      // Pass 14.
                      feed, forwardHeader, plane0, colourZero, kEmptyLastBlock,
                      // Pass 15: level 2 at byte 1; the line is released.
                      reverseHeader, plane4, "1B 28 7A 20 00 22 20 02 73 01 00 40 " + Repeat("81 00", 11) + "83 00 80",
                      kEmptyLastBlock,
                      // Six feed-only passes take the head to 10 + 192 + 192; one band report.
                      "1B 28 7A 06 00 22 20 01 6C 00 00", "1B 28 7A 04 00 22 20 00 4E",
                  });
}
