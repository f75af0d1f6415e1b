// The look-ahead pass steps of modes 0, 1, 11, 12 and the two-class pass
// step of mode 2.
#include <ostream>
#include <utility>
#include <vector>

#include "core/status.h"
#include "pass/lookahead.h"
#include "pass/pass_loop.h"
#include "pass_fixture.h"

namespace rasterout {
namespace passtest {
namespace {

using Lines = std::vector<std::pair<int, int>>;  // (plane, scan line below the head)

// Feed units of the first packet a pass wrote, which must be its feed.
int32_t FirstFeed(const std::vector<Packet>& packets) {
    if (packets.empty() || packets[0].letter != 'n') return -1;
    return packets[0].payload[0] | (packets[0].payload[1] << 8);
}

std::vector<uint8_t> PlaneIds(const std::vector<Packet>& packets) {
    std::vector<uint8_t> ids;
    for (const Packet& p : packets) {
        if (p.letter == 'p') ids.push_back(p.payload[0]);
    }
    return ids;
}

class LookaheadTest : public PassTest {
protected:
    void Store(const Lines& lines, int32_t head) {
        for (const auto& [plane, line] : lines) StoreLine(plane, head + line, 2, {0x80});
    }
};

// ---------------------------------------------------------------------------
// ScanLookahead (mode 0: planes 0..2 and plane 3).

struct ScanCase {
    const char* name;
    int16_t registrationAdjust;
    int32_t head;
    Lines lines;
    int band;
    int16_t firstLine, splitLine, lastLine;
    std::vector<int> active;  // slots set in planeActive
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class LookaheadScan : public LookaheadTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(LookaheadScan, Classifies) {
    const ScanCase& c = GetParam();
    StartMode(ModeCodes(0, 0), 0);
    inst.registrationAdjust = c.registrationAdjust;
    inst.headLine = c.head;
    Store(c.lines, c.head);
    PassDescriptor pass;
    PassBufferSet buffers;
    InitPassDescriptor(inst, pass, buffers);

    EXPECT_EQ(ScanLookahead(inst, pass), c.band);
    EXPECT_EQ(pass.firstLine, c.firstLine);
    EXPECT_EQ(pass.splitLine, c.splitLine);
    EXPECT_EQ(pass.lastLine, c.lastLine);
    std::vector<int> active;
    for (int s = 0; s < kPlaneCount; ++s) {
        if (pass.planeActive[s]) active.push_back(s);
    }
    EXPECT_EQ(active, c.active);
}

// Band 0 moves the head to the first inked line (320 when nothing lies
// within 512 lines); band 1 is a 192-line pass where colour starts before
// line 384, colour planes taking part only with lines above 192; band 2
// a 320-line plane-3 pass ending 192 lines before colour at 384 or later
// (rounded to even with a positive registration); band 3 plane 3 alone.
// With a negative registration a line counts from registration + L; with a
// positive one a line before the page is still looked up while it lies
// within the registration.
const ScanCase kScanCases[] = {
    {"next_line_40_below", 0, 1000, {{3, 40}}, 0, 40, 0, 0, {}},
    {"nothing_within_512", 0, 1000, {}, 0, 320, 0, 0, {}},
    {"colour_at_100", 0, 1000, {{3, 0}, {0, 100}, {1, 250}}, 1, 0, 0, 250, {0, 3}},
    {"colour_at_400", 0, 1000, {{3, 0}, {0, 400}}, 2, 0, 208, 400, {3}},
    {"colour_at_401", 0, 1000, {{3, 0}, {0, 401}}, 2, 0, 209, 401, {3}},
    {"colour_at_401_positive_registration", 5, 1000, {{3, 0}, {0, 401}}, 2, 0, 208, 401, {3}},
    {"plane3_only", 0, 1000, {{3, 0}, {3, 300}}, 3, 0, 0, 300, {3}},
    {"negative_registration_within", -5, 1000, {{0, 3}}, 1, 0, 0, 3, {0}},
    {"negative_registration_ahead", -5, 1000, {{0, 8}}, 0, 3, 0, 0, {}},
    {"positive_registration_before_page", 5, -3, {{3, 0}}, 3, 0, 0, 0, {3}},
    {"before_page", 0, -3, {{3, 0}}, 0, 320, 0, 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LookaheadScan, ::testing::ValuesIn(kScanCases),
                         [](const ::testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// RunLookaheadPass.

TEST_F(LookaheadTest, FeedsToTheNextLineThenPrintsFromNozzleZero) {
    StartMode(ModeCodes(0, 0), 0);
    inst.headLine = 1000;
    Store({{3, 40}}, 1000);
    EXPECT_EQ(RunPass(inst), kStatusOk);
    EXPECT_EQ(inst.pendingFeed, 80);
    EXPECT_EQ(inst.headLine, 1040);
    EXPECT_EQ(inst.passInterval, 40);
    EXPECT_EQ(inst.linesSincePass, 0);
    EXPECT_TRUE(Written().empty());

    PassDescriptor pass;
    PassBufferSet buffers;
    InitPassDescriptor(inst, pass, buffers);
    EXPECT_EQ(ScanLookahead(inst, pass), 3);
    EXPECT_EQ(pass.firstLine, 0);
    EXPECT_EQ(RunPass(inst), kStatusOk);
    EXPECT_EQ(FirstFeed(Packets()), 80 + 608);
    EXPECT_EQ(PlaneIds(Packets()), (std::vector<uint8_t>{0x10, 0x20}));
    EXPECT_EQ(inst.pendingFeed, 32);
    EXPECT_EQ(inst.headLine, 1040 + 320);
    EXPECT_EQ(inst.passInterval, 320);
}

TEST_F(LookaheadTest, NothingWithinReachFeedsOneBand) {
    StartMode(ModeCodes(0, 1, 2, 0, 1), 12);
    inst.headLine = 1000;
    EXPECT_EQ(RunPass(inst), kStatusOk);
    EXPECT_EQ(inst.pendingFeed, 640);
    EXPECT_EQ(inst.headLine, 1320);
    EXPECT_EQ(inst.passInterval, 320);
}

struct BandCase {
    const char* name;
    Lines lines;
    int32_t feedBefore;  // sent with the pass
    int32_t feedAfter;   // left pending after it
    int32_t headMove;
    int16_t interval;
    std::vector<uint8_t> planes;  // p identifiers of the pass
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

class LookaheadBand : public LookaheadTest, public ::testing::WithParamInterface<BandCase> {};

TEST_P(LookaheadBand, PrintsAndMovesOn) {
    const BandCase& c = GetParam();
    StartMode(ModeCodes(0, 0), 0);
    inst.headLine = 1000;
    Store(c.lines, 1000);
    EXPECT_EQ(RunPass(inst), kStatusOk);
    const std::vector<Packet> packets = Packets();
    EXPECT_EQ(FirstFeed(packets), c.feedBefore);
    EXPECT_EQ(PlaneIds(packets), c.planes);
    EXPECT_EQ(inst.pendingFeed, c.feedAfter);
    EXPECT_EQ(inst.headLine, 1000 + c.headMove);
    EXPECT_EQ(inst.passInterval, c.interval);
    EXPECT_EQ(inst.printDirection, 1);
}

// A printed band moves the paper by twice the head's move: 384 before a
// 192-line band; 2 x 208 - 32 before and 32 after a band moved back by 112
// lines for colour at 400; 608 and 32 around a plane-3 band.
const BandCase kBandCases[] = {
    {"colour_at_100", {{3, 0}, {0, 100}, {1, 250}}, 384, 0, 192, 192, {0x10, 0x20, 0x11}},
    {"colour_at_400", {{3, 0}, {0, 400}}, 384, 32, 208, 208, {0x10, 0x20}},
    {"plane3_only", {{3, 0}}, 608, 32, 320, 320, {0x10, 0x20}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LookaheadBand, ::testing::ValuesIn(kBandCases),
                         [](const ::testing::TestParamInfo<BandCase>& info) { return info.param.name; });

TEST_F(LookaheadTest, BandWithoutBuffersStillMovesOn) {
    StartMode(ModeCodes(0, 0), 0);
    inst.headLine = 1000;
    Store({{3, 0}, {0, 400}}, 1000);
    alloc_hook::FailNth(1);
    EXPECT_EQ(RunPass(inst), kStatusNoMemory);
    alloc_hook::Reset();
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(inst.pendingFeed, 384 + 32);
    EXPECT_EQ(inst.headLine, 1208);
    EXPECT_EQ(inst.passInterval, 208);
    EXPECT_EQ(inst.printDirection, 0);
}

// ---------------------------------------------------------------------------
// Mode 2 (feed sequence 192, 192: H1 = H0 = 96).

struct ModeTwoCase {
    const char* name;
    Lines lines;
    int16_t previousClass;
    int16_t passPhase;
    int band;
    int32_t feedBefore;   // sent with a printed band, -1 when none is printed
    int32_t feedPending;  // left pending after the step
    int32_t headMove;
    int16_t phaseAfter;
    int16_t maskedPlane3;  // after the step
    int16_t previousAfter;
};

void PrintTo(const ModeTwoCase& c, std::ostream* os) { *os << c.name; }

class ModeTwoPass : public LookaheadTest, public ::testing::WithParamInterface<ModeTwoCase> {};

TEST_P(ModeTwoPass, ClassifiesFeedsAndMoves) {
    const ModeTwoCase& c = GetParam();
    StartMode(ModeCodes(0, 2), 2);
    ASSERT_EQ(inst.passInterval, 320);
    inst.headLine = inst.passHeadLine = 1000;
    inst.previousBandClass = c.previousClass;
    inst.passPhase = c.passPhase;
    Store(c.lines, 1000);
    {
        PassDescriptor pass;
        PassBufferSet buffers;
        InitPassDescriptor(inst, pass, buffers);
        EXPECT_EQ(ScanModeTwoBand(inst, pass), c.band);
    }

    EXPECT_EQ(RunPass(inst), kStatusOk);

    const std::vector<Packet> packets = Packets();
    EXPECT_EQ(FirstFeed(packets), c.feedBefore);
    EXPECT_EQ(inst.pendingFeed, c.feedPending);
    EXPECT_EQ(inst.headLine, 1000 + c.headMove);
    EXPECT_EQ(inst.passInterval, c.headMove);
    EXPECT_EQ(inst.passPhase, c.phaseAfter);
    EXPECT_EQ(inst.previousBandClass, c.previousAfter);
    EXPECT_EQ(inst.linesSincePass, 0);
    EXPECT_EQ(inst.maskedPlane[3], c.maskedPlane3);
    EXPECT_EQ(inst.maskedPlane[7], c.maskedPlane3);
}

// - nothing within reach: 640 - 192 and 320 - 96, phase back to 0;
// - plane 3 from line 150: class 1 feeds one pass (192, head +96);
// - plane 3 from line 50: class 4 moves the head there (feed 100);
//   these three only feed and keep the previous band class;
// - plane 3 at line 0: a 320-line unmasked band, 192 + 256 - 32 = 416
//   before (448 after a 320-line band of class 3 or 4), head +320 - 96;
// - colour at line 0: a 192-line masked band, 192 before (+32 after a
//   class 3 or 4 band), phase 1, head +96;
// - plane 3 at 0 and colour from line 400 (>= 96 + 294): class 3, split at
//   400, 192 + 2 x 400 - 812 = 180 before, band moved back by
//   192 - 400 + 326 = 118 (134 after a class 3 or 4 band), then head
//   +320 - 96.
const ModeTwoCase kModeTwoCases[] = {
    {"nothing_in_reach", {}, 2, 1, 0, -1, 448, 224, 0, 1, 2},
    {"feed_one_pass", {{3, 150}}, 4, 0, 1, -1, 192, 96, 0, 1, 4},
    {"plane3_ahead", {{3, 50}}, 3, 0, 4, -1, 100, 50, 0, 1, 3},
    {"plane3_band", {{3, 0}}, 0, 0, 4, 416, 0, 224, 0, 0, 4},
    {"plane3_band_after_class2", {{3, 0}}, 2, 0, 4, 416, 0, 224, 0, 0, 4},
    {"plane3_band_after_class3", {{3, 0}}, 3, 0, 4, 448, 0, 224, 0, 0, 4},
    {"plane3_band_after_class4", {{3, 0}}, 4, 0, 4, 448, 0, 224, 0, 0, 4},
    {"colour_band", {{0, 0}}, 0, 0, 2, 192, 0, 96, 1, 1, 2},
    {"colour_band_after_class2", {{0, 0}}, 2, 0, 2, 192, 0, 96, 1, 1, 2},
    {"colour_band_after_class3", {{0, 0}}, 3, 0, 2, 224, 0, 96, 1, 1, 2},
    {"colour_band_after_class4", {{0, 0}}, 4, 0, 2, 224, 0, 96, 1, 1, 2},
    {"plane3_before_far_colour", {{3, 0}, {0, 400}}, 0, 0, 3, 180, 0, 106, 0, 0, 3},
    {"plane3_before_far_colour_after_class2", {{3, 0}, {0, 400}}, 2, 0, 3, 180, 0, 106, 0, 0, 3},
    {"plane3_before_far_colour_after_class4", {{3, 0}, {0, 400}}, 4, 0, 3, 180, 0, 90, 0, 0, 3},
};

INSTANTIATE_TEST_SUITE_P(Cases, ModeTwoPass, ::testing::ValuesIn(kModeTwoCases),
                         [](const ::testing::TestParamInfo<ModeTwoCase>& info) { return info.param.name; });

// Mode 2 over several steps, from the state a page starts in (head 1000,
// nothing fed, no band yet). A 192-line band prints plane 3 from nozzle
// block 7 (row 112) and colour from row 0; a 320-line band prints plane 3
// from row 0. So with the first 192-line band at head 1000 fed 192 units,
// every 192-line band at head h must go out after 2 x (h - 1000) + 192 units
// in all, and every 320-line band after 2 x (h - 1000) + 192 + 224: the
// feed-only steps in between (classes 0, 1 and class 4 moving the head)
// must not change that. The pass head of a band is the head after the step
// less 96 (192 lines) or 320 - 96 (320 lines).
struct ModeTwoStep {
    Lines lines;  // stored before the step, below the head
    int band;
};

struct ModeTwoRun {
    const char* name;
    std::vector<ModeTwoStep> steps;
};

void PrintTo(const ModeTwoRun& c, std::ostream* os) { *os << c.name; }

class ModeTwoBands : public LookaheadTest, public ::testing::WithParamInterface<ModeTwoRun> {};

TEST_P(ModeTwoBands, EveryBandPrintsInStep) {
    StartMode(ModeCodes(0, 2), 2);
    inst.headLine = inst.passHeadLine = 1000;
    int32_t sent = 0;
    int bands = 0;
    int n = 0;
    for (const ModeTwoStep& step : GetParam().steps) {
        SCOPED_TRACE(testing::Message() << "step " << n++ << ", head " << inst.headLine);
        Store(step.lines, inst.headLine);
        {
            PassDescriptor pass;
            PassBufferSet buffers;
            InitPassDescriptor(inst, pass, buffers);
            ASSERT_EQ(ScanModeTwoBand(inst, pass), step.band);
        }
        ResetChunkChain(inst);
        ASSERT_EQ(RunPass(inst), kStatusOk);
        const std::vector<Packet> packets = Packets();
        if (packets.empty()) continue;
        ++bands;
        sent += FirstFeed(packets);
        const bool tall = step.band != 2;
        const int32_t passHead = inst.headLine - (tall ? 224 : 96);
        EXPECT_EQ(sent - 2 * (passHead - 1000), tall ? 416 : 192) << (tall ? "320" : "192") << "-line band";
    }
    EXPECT_GT(bands, 1);
}

// Each run has a band after a step that only feeds, the case the feeds
// went wrong in: a black band after a blank top (class 1 then 4); a black
// band, colour band or class-3 band after a blank stretch (class 0); a
// colour band after the head moved to plane-3 data (class 4 without a band).
const ModeTwoRun kModeTwoRuns[] = {
    {"black_band_after_blank_top", {{{{3, 96}}, 1}, {{}, 4}, {{{0, 0}}, 2}}},
    {"black_band_after_blank_stretch", {{{{0, 0}}, 2}, {{}, 0}, {{{3, 0}}, 4}, {{}, 0}, {{{3, 0}}, 4}}},
    {"colour_band_after_blank_stretch", {{{{3, 0}}, 4}, {{}, 0}, {{{0, 0}}, 2}}},
    {"colour_band_after_head_moved", {{{{0, 0}}, 2}, {{{3, 50}}, 4}, {{{0, 0}}, 2}, {{{3, 40}}, 4}, {{}, 4}}},
    {"class3_band_after_blank_stretch",
     {{{{0, 0}}, 2}, {{}, 0}, {{{3, 0}, {0, 400}}, 3}, {{}, 1}, {{}, 1}, {{}, 2}}},
};

INSTANTIATE_TEST_SUITE_P(Runs, ModeTwoBands, ::testing::ValuesIn(kModeTwoRuns),
                         [](const ::testing::TestParamInfo<ModeTwoRun>& info) { return info.param.name; });

TEST_F(LookaheadTest, ModeTwoBandWithoutBuffersStillMovesOn) {
    StartMode(ModeCodes(0, 2), 2);
    inst.headLine = 1000;
    Store({{3, 0}}, 1000);
    alloc_hook::FailNth(1);
    EXPECT_EQ(RunPass(inst), kStatusNoMemory);
    alloc_hook::Reset();
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(inst.pendingFeed, 416);
    EXPECT_EQ(inst.headLine, 1224);
    EXPECT_EQ(inst.passHeadLine, 1000);
    EXPECT_EQ(inst.passInterval, 224);
    EXPECT_EQ(inst.previousBandClass, 4);
    EXPECT_EQ(inst.printDirection, 0);
}

// A 192-line colour band of mode 2 obtains five pass buffers (planes 0..2,
// plane 3's two halves) and then plane 3's pass mask buffer. Whichever of
// them is missing, nothing is sent, the feed stays pending and the band
// still moves the head and the phase on.
TEST_F(LookaheadTest, ModeTwoMaskedBandWithoutAnyBufferStillMovesOn) {
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        ReleaseRings(inst);
        StartMode(ModeCodes(0, 2), 2);
        inst.headLine = 1000;
        Store({{0, 0}}, 1000);
        const int64_t live = alloc_hook::LiveBlocks();
        alloc_hook::FailNth(n);
        EXPECT_EQ(RunPass(inst), kStatusNoMemory);
        alloc_hook::Reset();
        EXPECT_EQ(alloc_hook::LiveBlocks(), live);
        EXPECT_TRUE(Written().empty());
        EXPECT_EQ(inst.pendingFeed, 192);
        EXPECT_EQ(inst.headLine, 1096);
        EXPECT_EQ(inst.passPhase, 1);
        EXPECT_EQ(inst.previousBandClass, 2);
    }
}

}  // namespace
}  // namespace passtest
}  // namespace rasterout
