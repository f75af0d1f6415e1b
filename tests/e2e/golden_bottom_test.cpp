// Whole stream of a borderless page whose lines lie near the bottom of the
// sheet, derived by hand from the command formats, the print-mode tables and
// the pass arithmetic: bottom phase A waits for an odd pass, a pass is cut to
// 128 lines after a full cycle of it, the narrowed passes start, and the last
// offsets of the final phase take over.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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

// An s packet of one plane entry: the PackBits data of the block, then 80.
std::string Block(const std::string& packed) {
    Bytes data = FromHex(packed);
    char length[8];
    std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(data.size() + 5));
    return std::string("1B 28 7A ") + length + " 00 22 20 02 73 " + packed + " 80";
}

}  // namespace

// Print mode 5 borderless (media code 7, quality code 10, mode slice 1, paper
// code 3): four passes per cycle, 4-bit levels, all three page-edge phases
// (flags 7). Thresholds, compared with E = 2 * head + 384: phase A 12394, final
// phase 13768 (13888 for the last offsets). Feeds 96 (head +48), phase A 64
// (+32), final 32 (+16). Ring of 192 lines, no lead lines.
// Three caller lines of plane 0, all printed by every pass that covers them
// (level 4 prints in every phase):
//  - A, line 6640: byte 43, pixel 0 level 4 and pixel 1 level 3. Key offset
//    41 / 7 = 5: pixel 1 has key 83, class 83 mod 4 = 3 of level 3, which
//    prints in phases 1, 2 and 3 only.
//  - B, line 6799: pixel 48 level 4 (byte 24 = 40).
//  - C, line 6927: pixel 0 level 4 (byte 40).
// Page start: feed (6640 + 208) * 2 = 13696 (borderless: no 236), head
// 6640 - 192 + 48 = 6496 (A under nozzle 144), interval 48.
// Plane 0's column offset: 1774 / 4 -> 440, doubled: 880. Byte 0 spans
// 880..888 and byte 24 928..936, widened to 64 columns: 832..896 and 896..960.
// Forward headers 824..911 and 888..975, reverse 927..824 and 991..888.
TEST(BottomEdgeStream, PhaseACutAndFinalPhaseModeFive) {
    PrintParams params = MakeParams(/*media*/ 7, /*quality*/ 10, /*slice*/ 1, /*paper*/ 3, /*borderless*/ 1);
    LineSet a{6640, {Bytes{0x43}, Bytes{}, Bytes{}}, {2, 0, 0}};
    LineSet b{6799, {Line(25, {{24, 0x40}}), Bytes{}, Bytes{}}, {50, 0, 0}};
    LineSet c{6927, {Bytes{0x40}, Bytes{}, Bytes{}}, {2, 0, 0}};
    JobResult job = RunPage(params, {a, b, c});
    ASSERT_EQ(job.status, 0);
    ASSERT_EQ(job.lists.size(), 4u);

    // h: borderless 02, media code 07, 80, quality class 2, bytes 4 and 5 of
    // media class 1 quality class 2 (3, 1). f of paper code 3, media column 2:
    // 02. x: 13768 + 416 = 14184.
    ExpectPackets(job.lists[0], {
                                    "1B 28 7A 04 00 22 20 00 48",
                                    "1B 28 7A 05 00 22 20 01 61 01",
                                    "1B 28 7A 08 00 22 20 01 64 B0 04 58 02",
                                    "1B 28 7A 0B 00 22 20 01 68 02 07 80 02 03 01 00",
                                    "1B 28 7A 05 00 22 20 01 62 00",
                                    "1B 28 7A 06 00 22 20 01 72 40 00",
                                    "1B 28 7A 05 00 22 20 01 66 02",
                                    "1B 28 7A 08 00 22 20 00 78 68 37 00 00",
                                });

    const std::string plane0 = "1B 28 7A 07 00 22 20 01 70 11 00 0C";
    const std::string plane0Narrow = "1B 28 7A 07 00 22 20 01 70 11 04 08";  // H = 128
    const std::string forwardLeft = "1B 28 7A 0E 00 22 20 01 6F 38 03 8F 03 01 01 00 04 02 00";
    const std::string reverseLeft = "1B 28 7A 0E 00 22 20 01 6F 9F 03 38 03 01 01 00 04 02 00";
    const std::string forwardRight = "1B 28 7A 0E 00 22 20 01 6F 78 03 CF 03 01 01 00 04 02 00";
    const std::string reverseRight = "1B 28 7A 0E 00 22 20 01 6F DF 03 78 03 01 01 00 04 02 00";
    const std::string feed64 = "1B 28 7A 07 00 22 20 02 6E 40 00 00";

    // Line B is 159 lines on: the catch-up runs passes 0, 1 and 2 (intervals
    // 48, 48, 32; 31 lines left), B is stored and its own line makes pass 3
    // due. Column groups of a 192-line pass are 384 bytes apart; pass line j
    // is byte 2j of its group.
    ExpectPackets(job.lists[1],
                  {
                      // Pass 0, phase 0, forward, head 6496, E 13376: past the phase A
                      // threshold, but the phase does not start on an even phase; the
                      // ordinary release count 48 keeps A (nozzle 144). Feed
                      // 13696 + 96 = 13792. A at group 3 (u = 24): byte 1152 + 288,
                      // pixel 0 only (level 3 class 3 is not printed in phase 0).
                      "1B 28 7A 07 00 22 20 02 6D E0 35 00", forwardLeft, plane0,
                      Block(Repeat("81 00", 11) + "E1 00 00 80 A2 00"), kEmptyLastBlock,
                      // Pass 1, phase 1, reverse, head 6544, E 13472: phase A starts,
                      // its limit becomes 13472 and its pass count 0; release count
                      // 48. The feed of this pass is still the normal 96. A at nozzle
                      // 96, reverse u = (896 - 2 - 880 + 1) / 2 = 7: second byte of
                      // group 0, both pixels (C0) at byte 193.
                      "1B 28 7A 07 00 22 20 02 6E 60 00 00", reverseLeft, plane0,
                      Block("81 00 C0 00 00 C0 " + Repeat("81 00", 10) + "C3 00"), kEmptyLastBlock,
                      // Pass 2, phase 2, forward, head 6576 (+32): feed 64 of phase A.
                      // Release count 48 + 16 = 64. A at nozzle 64: byte 1152 + 128.
                      feed64, forwardLeft, plane0, Block(Repeat("81 00", 10) + "00 C0 81 00 82 00"),
                      kEmptyLastBlock,
                      // Pass 3, phase 3, reverse, head 6608: A at nozzle 32 and B at
                      // nozzle 191; extent 832..960, header 991..824, three blocks.
                      // Release count 80 releases A. Reverse u of A = (960 - 2 - 880 +
                      // 1) / 2 = 39: group 4, byte 1536 + 64 + 1 (block 1, byte 65);
                      // of B (960 - 50 - 880 + 1) / 2 = 15: group 1, byte 384 + 382 +
                      // 1 = 767.
                      feed64, "1B 28 7A 0E 00 22 20 01 6F DF 03 38 03 01 01 00 04 03 00", plane0,
                      Block(Repeat("81 00", 5) + "82 00 00 80 " + Repeat("81 00", 6)),
                      Block("C0 00 00 C0 " + Repeat("81 00", 11) + "C3 00"), kEmptyLastBlock,
                  });

    // Line C is 128 lines after B: 127 in the catch-up runs passes 4, 5, 6
    // (interval 32 each) and 7 (interval 16, taken from the final phase's
    // offsets once the narrowed passes have started); 15 are left, and C's
    // own line makes pass 8 due.
    ExpectPackets(job.lists[2],
                  {
                      // Pass 4, phase 0, forward, head 6640: B alone at nozzle 159;
                      // release count 96 (phase A pass count 3). u = (48 - 896 + 880)
                      // / 2 = 16: group 2, byte 768 + 318.
                      feed64, forwardRight, plane0, Block(Repeat("81 00", 8) + "C3 00 00 80 " + Repeat("81 00", 3) + "C0 00"),
                      kEmptyLastBlock,
                      // Pass 5, phase 1, reverse, head 6672, E 13728 (below 13768): a
                      // full cycle of phase A is done and B sits at nozzle 127 >= 64,
                      // so the pass is cut to 128 lines: its head moves to 6736, B to
                      // line 63, the release count to 96 - 64 = 32 (B stays). p with
                      // H = 128: 04 08; column groups 256 bytes apart, blocks of 1024:
                      // B at byte 256 + 126 + 1.
                      feed64, reverseRight, "1B 28 7A 07 00 22 20 01 70 11 04 08",
                      Block(Repeat("81 00", 2) + "82 00 00 80 " + Repeat("81 00", 5)), kEmptyLastBlock,
                      // Pass 6, phase 2, forward, head 6704, E 13792: the narrowed
                      // passes start (limit 13792, last-offset limit 13792 + 384,
                      // nozzles 0..127); the pass and the head move on by 64, B
                      // becomes line 95 - 64 = 31 and is released (31 < 32). Like
                      // every pass on the narrowed nozzles it prints from the head's
                      // row 64, a 128-line pass (p 04 08): B, line 31, goes out on
                      // row 95, the row above it. Byte 512 + 62 of a 1024-byte block.
                      feed64, forwardRight, plane0Narrow,
                      Block(Repeat("81 00", 4) + "C3 00 00 80 " + Repeat("81 00", 3) + "C0 00"), kEmptyLastBlock,
                      // Pass 7, head 6768 + 32 = 6800, finds nothing: its 64 units
                      // wait, and the direction stays reverse.
                      // Pass 8, phase 0, reverse, head 6832, E 14048: C at nozzle 95;
                      // release count 32. Feed 64 + 64. Byte 190 + 1.
                      "1B 28 7A 07 00 22 20 02 6E 80 00 00", reverseLeft, plane0Narrow,
                      Block("81 00 C2 00 00 80 " + Repeat("81 00", 6) + "C1 00"), kEmptyLastBlock,
                  });

    // The flush drains to head 6927 + 192.
    // The narrowed passes go on with 128 lines (column groups 256 bytes
    // apart).
    // Pass 9, phase 1, forward, head 6864: C at nozzle 63, byte 768 + 126.
    // Pass 10, phase 2, reverse, head 6896, E 14176: the last offsets start
    // (release count 32 / 2 = 16, C at nozzle 31 stays); byte 62 + 1.
    // Pass 11, phase 3, forward: fed 32 of the final sequence, head 6912: C at
    // nozzle 15 (byte 768 + 30), released. Twelve feed-only passes follow.
    // Dot total: the seven dots of A and the four of C lie left of x = 47; B's
    // four dots (x = 48 or 49, line 6799) lie inside the sheet: 11.
    // Band report: (6927 + 1119) / 1120 = 7 bands, no plane-3 dots.
    ExpectPackets(job.lists[3],
                  {
                      feed64, forwardLeft, plane0Narrow, Block(Repeat("81 00", 6) + "83 00 00 80 81 00 00 00"),
                      kEmptyLastBlock,
                      feed64, reverseLeft, plane0Narrow, Block("C2 00 00 80 " + Repeat("81 00", 7) + "C1 00"),
                      kEmptyLastBlock,
                      "1B 28 7A 07 00 22 20 02 6E 20 00 00", forwardLeft, plane0Narrow,
                      Block(Repeat("81 00", 6) + "E3 00 00 80 81 00 A0 00"), kEmptyLastBlock,
                      "1B 28 7A 06 00 22 20 01 6C 00 00", "1B 28 7A 06 00 22 20 01 6C 01 00",
                      "1B 28 7A 06 00 22 20 01 6C 02 00", "1B 28 7A 06 00 22 20 01 6C 03 00",
                      "1B 28 7A 06 00 22 20 01 6C 04 00", "1B 28 7A 06 00 22 20 01 6C 05 00",
                      "1B 28 7A 06 00 22 20 01 6C 06 00",
                      "1B 28 7A 0C 00 22 20 01 76 00 00 00 00 0B 00 00 00", "1B 28 7A 04 00 22 20 00 4E",
                  });
}
