// Pass preparation: the horizontal extent, the pass buffers, the density
// decision and the printing of a pass in parts.
#include <ostream>
#include <vector>

#include "core/status.h"
#include "pass/pass_loop.h"
#include "pass/prepare.h"
#include "pass_fixture.h"

namespace rasterout {
namespace passtest {
namespace {

// ---------------------------------------------------------------------------
// Extent. A 2-bit line with firstByte 10 and byteCount 3 spans dot columns
// 40..52; plane 0's even nozzle column sits at 1774 / 4 = 443 -> 440 dots.

struct ExtentCase {
    const char* name;
    int16_t nozzle;
    int16_t lastLine;
    int16_t passBand;
    bool kindThree;     // plane 0 in slot 4
    int32_t direction;
    int32_t mediaClass;
    bool doubled;
    int16_t left;
    int16_t right;
};

void PrintTo(const ExtentCase& c, std::ostream* os) { *os << c.name; }

class PassExtent : public PassTest, public ::testing::WithParamInterface<ExtentCase> {};

TEST_P(PassExtent, CoversTheShiftedLines) {
    const ExtentCase& c = GetParam();
    StartMode(ModeCodes(1, 1), 3);
    inst.qualityClass = 0;
    inst.mediaClass = c.mediaClass;
    inst.doubleFeedUnits = c.doubled ? 1 : 0;
    inst.printDirection = c.direction;
    for (auto& entry : inst.headColumnOffset) entry[0] = entry[1] = 0;
    inst.headColumnOffset[0][0] = 1774;  // plane 0, even lines, forward
    inst.headColumnOffset[0][1] = 2030;  // reverse: 507 -> 504
    inst.headColumnOffset[1][0] = 1838;  // plane 0, odd lines: 459 -> 456
    inst.headColumnOffset[9][0] = 1774;  // slot 4, odd column
    inst.headLine = 100;
    StoreLine(0, 100 + (c.doubled ? 2 : 1) * c.nozzle, 10, {0x55, 0x55, 0x55});

    PassDescriptor pass;
    PassBufferSet buffers;
    InitPassDescriptor(inst, pass, buffers);
    pass.passKind = c.kindThree ? 3 : 4;
    pass.bandHeight = c.passBand;
    pass.firstLine = 0;
    pass.lastLine = c.lastLine;
    pass.planeActive[c.kindThree ? 4 : 0] = 1;

    ComputePassExtent(inst, pass);
    EXPECT_EQ(pass.leftDot, c.left);
    EXPECT_EQ(pass.rightDot, c.right);
}

// Rounding: the left edge down and the right edge up to 8 dots, and to 64
// when the media or quality class is not 0. Kind-3 slots use the other
// column for a line's parity. In doubled feed units the line is read at
// head + 2i and its columns are halved (20..26). A line below lastLine
// still counts up to the pass's own band height, not beyond it.
const ExtentCase kExtentCases[] = {
    {"even_line", 6, 6, 192, false, 0, 0, false, 480, 496},
    {"tile_rounding", 6, 6, 192, false, 0, 1, false, 448, 512},
    {"odd_line", 7, 7, 192, false, 0, 0, false, 496, 512},
    {"kind_three_slot_four", 6, 6, 192, true, 0, 0, false, 480, 496},
    {"reverse", 6, 6, 192, false, 1, 0, false, 544, 560},
    {"doubled_units", 6, 6, 192, false, 0, 0, true, 456, 472},
    {"below_last_line", 150, 10, 192, false, 0, 0, false, 480, 496},
    {"beyond_pass_band", 250, 191, 192, false, 0, 0, false, 5400, 0},
    {"within_taller_band", 250, 191, 320, false, 0, 0, false, 480, 496},
};

INSTANTIATE_TEST_SUITE_P(Cases, PassExtent, ::testing::ValuesIn(kExtentCases),
                         [](const ::testing::TestParamInfo<ExtentCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Buffers.

using PassBuffers = PassTest;

TEST_F(PassBuffers, NominalAndWideSizes) {
    StartMode(ModeCodes(1, 1), 3);
    struct SizeCase {
        int16_t leftDot, rightDot;
        int32_t groups;
    };
    // 360 groups x 2 bytes x 192 lines, plane 3 halved; an extent of 6000
    // columns needs 4 x ((6000 + 40 + 63) / 64) = 380 groups.
    for (const SizeCase& c : {SizeCase{5400, 0, 360}, SizeCase{448, 512, 360}, SizeCase{0, 6000, 380}}) {
        PassDescriptor pass;
        PassBufferSet buffers;
        InitPassDescriptor(inst, pass, buffers);
        pass.leftDot = c.leftDot;
        pass.rightDot = c.rightDot;
        ASSERT_EQ(AllocatePassBuffers(inst, pass, buffers), kStatusOk);
        EXPECT_EQ(buffers.columnGroups, c.groups);
        for (int e = 0; e < kPlaneEntryCount; ++e) {
            const uint32_t full = static_cast<uint32_t>(c.groups * 2 * 192);
            const uint32_t expected = e <= 2 ? full : (e == 3 || e == 7) ? full / 2 : 0;
            EXPECT_EQ(buffers.entries[e].length, expected) << "entry " << e;
            EXPECT_EQ(buffers.entries[e].data != nullptr, expected != 0) << "entry " << e;
        }
        ReleasePassBuffers(inst, pass, buffers);
        for (const PassBuffer& entry : buffers.entries) EXPECT_EQ(entry.data, nullptr);
    }
}

TEST_F(PassBuffers, FailureAtEveryBlockLeavesNothingBehind) {
    StartMode(ModeCodes(1, 1), 3);  // five blocks: planes 0..2, plane 3 twice
    const int64_t live = alloc_hook::LiveBlocks();
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        PassDescriptor pass;
        PassBufferSet buffers;
        InitPassDescriptor(inst, pass, buffers);
        alloc_hook::FailNth(n);
        EXPECT_EQ(AllocatePassBuffers(inst, pass, buffers), kStatusNoMemory);
        alloc_hook::Reset();
        ReleasePassBuffers(inst, pass, buffers);
        EXPECT_EQ(alloc_hook::LiveBlocks(), live);
    }
}

// ---------------------------------------------------------------------------
// Density decision.

struct Fill {
    int row;     // -1: none
    int bucket;  // -1: every bucket
    int32_t value;
};

struct SplitCase {
    const char* name;
    Codes codes;
    int mode;
    int16_t passBand;
    Fill first;
    Fill second;
    int32_t total2;
    int32_t total3;
    uint16_t split;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class PassSplit : public PassTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(PassSplit, Decides) {
    const SplitCase& c = GetParam();
    StartMode(c.codes, c.mode);
    for (const Fill& f : {c.first, c.second}) {
        if (f.row < 0) continue;
        for (int b = 0; b < kColumnBuckets; ++b) {
            if (f.bucket < 0 || f.bucket == b) inst.columnDotCounts[f.row][b] = f.value;
        }
    }
    inst.passDotTotals[2] = c.total2;
    inst.passDotTotals[3] = c.total3;
    PassDescriptor pass;
    PassBufferSet buffers;
    InitPassDescriptor(inst, pass, buffers);
    pass.bandHeight = c.passBand;
    EXPECT_EQ(DecidePassSplit(inst, pass), c.split);
}

constexpr Fill kNone{-1, 0, 0};

// Limits: modes 2 and 12 at 320 lines 37616 plane-3 dots in one bucket;
// 192-line passes of modes 1, 2, 3, 18 weigh colour + 2.5 x plane 3
// (fraction dropped) against 125414 per bucket and the colour sum against
// 1032192; mode 9 sums planes 4..6 against 1732608; mode 16 weighs
// 0.6 x planes 4..6 + planes 0..2 against 1032192.
const SplitCase kSplitCases[] = {
    {"mode2_plane3_halves", ModeCodes(0, 2), 2, 320, {0, 7, 37616}, kNone, 0, 0, 2},
    {"mode2_below_limit", ModeCodes(0, 2), 2, 320, {0, 7, 37615}, kNone, 0, 0, 0},
    {"mode12_plane3_halves", ModeCodes(0, 1, 2, 0, 1), 12, 320, {0, 33, 37616}, kNone, 0, 0, 2},
    {"mode2_192_black_and_colour", ModeCodes(0, 2), 2, 192, {0, 3, 50166}, kNone, 0, 0, 1},
    {"mode3_fraction_dropped", ModeCodes(1, 1), 3, 192, {0, 5, 50165}, {2, 5, 1}, 0, 0, 0},
    {"mode3_weighted_limit", ModeCodes(1, 1), 3, 192, {0, 5, 50165}, {2, 5, 2}, 0, 0, 1},
    {"mode3_colour_sum", ModeCodes(1, 1), 3, 192, {2, -1, 30359}, kNone, 0, 0, 4},
    {"mode3_colour_sum_below", ModeCodes(1, 1), 3, 192, {2, -1, 30358}, kNone, 0, 0, 0},
    {"mode1_only_192_lines", ModeCodes(0, 1), 1, 320, {0, 0, 2000000}, {2, -1, 2000000}, 0, 0, 0},
    {"mode9_column_halves", ModeCodes(4, 3), 9, 192, {3, -1, 50959}, {3, 0, 50961}, 0, 0, 4},
    {"mode9_below_limit", ModeCodes(4, 3), 9, 192, {3, -1, 50959}, kNone, 0, 0, 0},
    {"mode16_totals", ModeCodes(4, 2, 1), 16, 192, kNone, kNone, 432192, 1000000, 4},
    {"mode16_totals_below", ModeCodes(4, 2, 1), 16, 192, kNone, kNone, 432191, 1000000, 0},
    {"mode4_never_checked", ModeCodes(0, 3), 4, 192, {0, -1, 2000000}, {2, -1, 2000000}, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, PassSplit, ::testing::ValuesIn(kSplitCases),
                         [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Printing in parts: each part is one pass command group (o, then one p per
// plane entry that takes part); only the first carries the feed.

using SplitPrinting = PassTest;

TEST_F(SplitPrinting, PartsCarryTheirPlanes) {
    using Groups = std::vector<std::vector<uint8_t>>;
    struct PartsCase {
        uint16_t split;
        bool colour;
        Groups groups;  // p identifiers of each printed part
        int16_t plane0After, plane3After;
    };
    const PartsCase cases[] = {
        {1, true, {{0x10, 0x20}, {0x11}}, 1, 0},
        {1, false, {{0x10, 0x20}}, 0, 1},
        {2, true, {{0x10, 0x20, 0x11}, {0x10, 0x20, 0x11}}, 1, 1},
        {4, true, {{0x10, 0x20, 0x11}, {0x11}}, 1, 0},
        {5, true, {{0x10, 0x20}, {0x11}, {0x11}}, 1, 0},
    };
    StartMode(ModeCodes(1, 1), 3);
    for (const PartsCase& c : cases) {
        SCOPED_TRACE(c.split);
        ResetChunkChain(inst);
        inst.pendingFeed = 100;
        PassDescriptor pass;
        PassBufferSet buffers;
        InitPassDescriptor(inst, pass, buffers);
        pass.leftDot = 0;
        pass.rightDot = 64;
        pass.planeActive[3] = 1;
        pass.planeActive[0] = c.colour ? 1 : 0;
        ASSERT_EQ(AllocatePassBuffers(inst, pass, buffers), kStatusOk);

        EXPECT_EQ(PrintSplitPass(inst, pass, buffers, c.split), kStatusOk);
        ReleasePassBuffers(inst, pass, buffers);

        Groups groups;
        int feeds = 0;
        for (const Packet& p : Packets()) {
            if (p.letter == 'n') {
                ++feeds;
                EXPECT_TRUE(groups.empty()) << "feed after the first part";
            }
            if (p.letter == 'o') groups.emplace_back();
            if (p.letter == 'p') {
                ASSERT_FALSE(groups.empty());
                groups.back().push_back(p.payload[0]);
            }
        }
        EXPECT_EQ(feeds, 1);
        EXPECT_EQ(groups, c.groups);
        EXPECT_EQ(pass.passPart, 2);
        EXPECT_EQ(pass.planeActive[0], c.plane0After);
        EXPECT_EQ(pass.planeActive[3], c.plane3After);
    }
}

}  // namespace
}  // namespace passtest
}  // namespace rasterout
