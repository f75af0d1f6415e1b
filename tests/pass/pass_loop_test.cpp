// The pass loop of the table-driven modes: feed-only passes, printed
// passes, the pass kinds of modes 4 and 8, the fixed bands and the walk of
// the feed and offset sequences through the page-edge phases.
#include <ostream>

#include "compose/compose.h"
#include "core/status.h"
#include "pass/pass_loop.h"
#include "pass/prepare.h"
#include "pass_fixture.h"

namespace rasterout {
namespace passtest {
namespace {

// ---------------------------------------------------------------------------
// A pass with nothing under the nozzles only feeds.

struct FeedOnlyCase {
    const char* name;
    Codes codes;
    int mode;
    int16_t passInterval;  // -1: the page's initial value
    // expected after one pass from feedIndex 0, headLine 1000
    int32_t feed;
    int32_t headMove;
    int32_t direction;
    int16_t passPhase;
    int16_t intervalAfter;
    int16_t linesSincePass;
};

void PrintTo(const FeedOnlyCase& c, std::ostream* os) { *os << c.name; }

class FeedOnlyPass : public PassTest, public ::testing::WithParamInterface<FeedOnlyCase> {};

TEST_P(FeedOnlyPass, AddsItsFeedAndAdvances) {
    const FeedOnlyCase& c = GetParam();
    StartMode(c.codes, c.mode);
    if (c.passInterval >= 0) inst.passInterval = c.passInterval;
    inst.headLine = inst.passHeadLine = 1000;
    inst.linesSincePass = 500;

    EXPECT_EQ(RunPass(inst), kStatusOk);

    EXPECT_EQ(inst.pendingFeed, c.feed);
    EXPECT_EQ(inst.headLine, 1000 + c.headMove);
    EXPECT_EQ(inst.printDirection, c.direction);
    EXPECT_EQ(inst.passPhase, c.passPhase);
    EXPECT_EQ(inst.feedIndex, c.passPhase);
    EXPECT_EQ(inst.passInterval, c.intervalAfter);
    EXPECT_EQ(inst.linesSincePass, c.linesSincePass);
    EXPECT_EQ(inst.passHeadLine, 1000);
    EXPECT_TRUE(Written().empty());
}

// The feed sent is the sequence entry of this pass; the head moves by half
// the next entry (modes 4 and 8: 96 then 0). Only mode 4 turns the head
// round on a feed-only pass. Modes 17 and 19 feed 384 and move one 192-line
// band, and their line count restarts at interval - 192 (-192 after a
// borderless top start could set the interval to 0). Mode 10 sends half the
// sequence value (34 / 2).
const FeedOnlyCase kFeedOnlyCases[] = {
    {"mode4_toggles", ModeCodes(0, 3), 4, -1, 96, 0, 1, 1, 0, 0},
    {"mode8_keeps_direction", ModeCodes(0, 3, 1), 8, -1, 96, 0, 0, 1, 0, 0},
    {"mode5", ModeCodes(1, 2, 1), 5, -1, 96, 48, 0, 1, 48, 0},
    {"mode10_doubled_units", ModeCodes(6, 4), 10, -1, 17, 32, 0, 1, 32, 0},
    {"mode17_fixed_band", ModeCodes(0, 1, 1), 17, -1, 384, 192, 0, 0, 192, 0},
    {"mode19_fixed_band", ModeCodes(0, 0, 1), 19, -1, 384, 192, 0, 0, 192, 0},
    {"mode17_interval_zero", ModeCodes(0, 1, 1), 17, 0, 384, 192, 0, 0, 0, -192},
};

INSTANTIATE_TEST_SUITE_P(Cases, FeedOnlyPass, ::testing::ValuesIn(kFeedOnlyCases),
                         [](const ::testing::TestParamInfo<FeedOnlyCase>& info) { return info.param.name; });

using PassLoop = PassTest;

// Passes with nothing under their nozzles, on a borderless page that starts
// at line 0 (in the top-edge zone), through the end of that zone: from the
// second pass on, the feed sent before a pass is the head's move since the
// last pass, two units a ring line (one in doubled feed units), whichever
// sequences the passes pick on the way. (The first pass's feed is part of
// the page start's head placement.)
TEST_F(PassLoop, FeedOnlyPassesFeedWhatTheHeadMoves) {
    struct Case {
        Codes codes;
        int mode;
        int unitsPerLine;
    };
    for (const Case& c : {Case{ModeCodes(0, 2, 2, 1), 15, 2}, Case{ModeCodes(1, 2, 2, 1), 5, 2},
                          Case{ModeCodes(4, 2, 2, 1), 16, 2}, Case{ModeCodes(6, 4, 2, 1), 10, 1}}) {
        SCOPED_TRACE(c.mode);
        ReleaseRings(inst);
        StartMode(c.codes, c.mode);
        ASSERT_NE(inst.edgeFlags & 1, 0);
        inst.currentLine = 0;
        StartPage(inst, nullptr);
        ResetChunkChain(inst);
        const int32_t zoneEnd = inst.topEdgeLimit + (c.unitsPerLine == 1 ? 256 : 128);
        RunPass(inst);
        int passes = 0;
        while (2 * inst.passHeadLine + (c.unitsPerLine == 1 ? 768 : 384) < zoneEnd + 256) {
            const int32_t head = inst.headLine;
            const int32_t previous = inst.passHeadLine;
            const int32_t fed = inst.pendingFeed;
            ASSERT_EQ(RunPass(inst), kStatusOk);
            EXPECT_EQ(inst.pendingFeed - fed, c.unitsPerLine * (head - previous)) << "pass at head " << head;
            ASSERT_LT(++passes, 100);
        }
        EXPECT_TRUE(Written().empty());
    }
}

TEST_F(PassLoop, ModeThreePassHeadFollowsEvenPassesOnly) {
    StartMode(ModeCodes(1, 1), 3);
    inst.headLine = inst.passHeadLine = 200;
    const int32_t expected[] = {200, 200, 392, 392};  // head moves 96 per pass
    for (int32_t passHead : expected) {
        RunPass(inst);
        EXPECT_EQ(inst.passHeadLine, passHead);
    }
    EXPECT_EQ(inst.headLine, 200 + 4 * 96);
}

// ---------------------------------------------------------------------------
// Printed passes.

TEST_F(PassLoop, PrintedPassSendsItsFeedAndTurnsTheHead) {
    for (int32_t unidirectional : {0, 1}) {
        SCOPED_TRACE(unidirectional);
        ReleaseRings(inst);
        ResetChunkChain(inst);
        StartMode(ModeCodes(1, 1), 3);
        inst.unidirectional = unidirectional;
        inst.headLine = inst.passHeadLine = 100;
        StoreLine(0, 105, 4, {0xFF, 0x0F});

        EXPECT_EQ(RunPass(inst), kStatusOk);

        const std::vector<Packet> packets = Packets();
        ASSERT_GE(packets.size(), 2u);
        EXPECT_EQ(packets[0].letter, 'n');
        EXPECT_EQ(packets[0].payload, (std::vector<uint8_t>{0xC0, 0x00, 0x00}));  // 192 units
        EXPECT_EQ(packets[1].letter, 'o');
        EXPECT_EQ(inst.pendingFeed, 0);
        EXPECT_EQ(inst.printDirection, unidirectional ? 0 : 1);
        EXPECT_EQ(inst.headLine, 196);
        EXPECT_EQ(inst.passPhase, 1);
    }
}

// A pass wider than the nominal 5760 columns: plane 3 from column 0 (head
// column 192 on a page with borders in quality class 1) and a 5008-dot
// line of plane 2 (column 1072, every dot at level 1) span 192..6080, 5888 columns. The buffers
// hold 4 x ((5888 + 40 + 63) / 64) = 372 column groups, and composition
// places plane 2's right end beyond the nominal 360; the pass header
// covers 184..6095 in 93 blocks of 64 columns.
TEST_F(PassLoop, WidePassKeepsItsRightEnd) {
    StartMode(ModeCodes(1, 1), 3);
    inst.headLine = inst.passHeadLine = 100;
    auto store = [&] {
        StoreLine(3, 110, 0, std::vector<uint8_t>(626, 0xFF));
        StoreLine(2, 110, 0, std::vector<uint8_t>(1252, 0x55));
    };
    store();
    {
        PassDescriptor pass;
        PassBufferSet buffers;
        InitPassDescriptor(inst, pass, buffers);
        ASSERT_NE(FindActivePlanes(inst, pass), 0);
        ASSERT_EQ(PreparePassBuffers(inst, pass, buffers), kStatusOk);
        EXPECT_EQ(pass.leftDot, 192);
        EXPECT_EQ(pass.rightDot, 6080);
        ASSERT_EQ(buffers.columnGroups, 372);
        ASSERT_EQ(ComposePass(inst, pass, buffers), kStatusOk);
        int beyond = 0;
        const uint8_t* plane2 = buffers.entries[2].data;
        for (int64_t k = 360 * 2 * 192; k < 372 * 2 * 192; ++k) beyond += plane2[k] != 0;
        EXPECT_GT(beyond, 0);
        ReleasePassMaskBuffers(inst);
        ReleasePassBuffers(inst, pass, buffers);
    }

    store();
    ResetChunkChain(inst);
    EXPECT_EQ(RunPass(inst), kStatusOk);
    EXPECT_EQ(inst.callStatus, kStatusOk);
    const std::vector<Packet> packets = Packets();
    ASSERT_GE(packets.size(), 2u);
    ASSERT_EQ(packets[1].letter, 'o');
    const std::vector<uint8_t>& header = packets[1].payload;
    EXPECT_EQ(header[0] | (header[1] << 8), 184);
    EXPECT_EQ(header[2] | (header[3] << 8), 6095);
    EXPECT_EQ(header[8], 93);
}

// A pass whose buffers cannot be obtained is neither composed nor printed,
// its feed still counts, the state advances and RunPass reports 0xFF94.
// In the top zone of a borderless page the feed comes from the top
// sequence, and once an offset sequence was picked the mask pattern moves
// by 2 * (96/2 - 32/2).
TEST_F(PassLoop, TopZonePassWithoutBuffersStillAdvances) {
    for (bool offsetPicked : {false, true}) {
        SCOPED_TRACE(offsetPicked);
        ReleaseRings(inst);
        StartMode(ModeCodes(1, 2, 2, 1), 5);
        inst.headLine = inst.passHeadLine = -48;
        inst.currentOffsetSequence = offsetPicked ? inst.edgeOffsetSequenceTop : nullptr;
        inst.maskShift = 0;
        StoreLine(0, 10, 0, {0x11});

        alloc_hook::FailNth(1);
        EXPECT_EQ(RunPass(inst), kStatusNoMemory);
        alloc_hook::Reset();

        EXPECT_EQ(inst.pendingFeed, 32);
        EXPECT_EQ(inst.maskShift, offsetPicked ? 64 : 0);
        EXPECT_TRUE(Written().empty());
        EXPECT_EQ(inst.printDirection, 0);
        EXPECT_EQ(inst.feedIndex, 1);
        EXPECT_EQ(inst.headLine, -32);
        EXPECT_EQ(inst.passHeadLine, -48);
    }
}

// ---------------------------------------------------------------------------
// Modes 4 and 8: even passes are kind 2, odd passes kind 3, where only
// planes 0..2 take part, in slots 4..6.

TEST_F(PassLoop, ModesFourAndEightAlternatePassKinds) {
    struct KindCase {
        Codes codes;
        int mode;
        bool hasPlane3;
    };
    for (const KindCase& c : {KindCase{ModeCodes(0, 3), 4, true}, KindCase{ModeCodes(0, 3, 1), 8, false}}) {
        SCOPED_TRACE(c.mode);
        ReleaseRings(inst);
        StartMode(c.codes, c.mode);
        inst.headLine = 300;
        StoreLine(1, 310, 0, {0x20});
        if (c.hasPlane3) StoreLine(3, 320, 0, {0x80});

        for (int16_t phase = 0; phase < 4; ++phase) {
            inst.passPhase = phase;
            PassDescriptor pass;
            PassBufferSet buffers;
            InitPassDescriptor(inst, pass, buffers);
            const bool odd = phase % 2 != 0;
            EXPECT_EQ(pass.passKind, odd ? 3 : 2);
            EXPECT_EQ(pass.maskEnable, 1);

            EXPECT_NE(FindActivePlanes(inst, pass), 0);
            const int16_t plane1 = odd ? 0 : 1;
            const int16_t plane3 = (!odd && c.hasPlane3) ? 1 : 0;
            const int16_t expected[kPlaneCount] = {0, plane1, 0, plane3, 0, odd ? int16_t{1} : int16_t{0}, 0};
            for (int s = 0; s < kPlaneCount; ++s) EXPECT_EQ(pass.planeActive[s], expected[s]) << "slot " << s;
            EXPECT_EQ(pass.firstLine, 10);
            EXPECT_EQ(pass.lastLine, plane3 ? 20 : 10);
            EXPECT_EQ(AnyPlaneActive(inst, pass), 1);

            // Buffers only for the slots the pass uses.
            ASSERT_EQ(AllocatePassBuffers(inst, pass, buffers), kStatusOk);
            for (int e = 0; e < kPlaneEntryCount; ++e) {
                const bool used = odd ? (e >= 4 && e <= 6) : (e <= 2 || (c.hasPlane3 && (e == 3 || e == 7)));
                EXPECT_EQ(buffers.entries[e].data != nullptr, used) << "entry " << e;
            }
            ReleasePassBuffers(inst, pass, buffers);
        }
    }
}

TEST_F(PassLoop, KindThreePassLooksAtSlotsFourToSixOnly) {
    StartMode(ModeCodes(0, 3), 4);
    inst.passPhase = 1;
    PassDescriptor pass;
    PassBufferSet buffers;
    InitPassDescriptor(inst, pass, buffers);
    pass.planeActive[0] = 1;
    pass.planeActive[3] = 1;
    EXPECT_EQ(AnyPlaneActive(inst, pass), 0);
    pass.planeActive[6] = 1;
    EXPECT_EQ(AnyPlaneActive(inst, pass), 1);
}

// ---------------------------------------------------------------------------
// Sequence selection through the page-edge phases of a borderless page of
// mode 5 on paper 3: top limit 416, bottom phase A from 12394. Sequences:
// normal 96, top 32, bottom A 64, bottom B 32 (offsets equal). Each row is
// one AdvancePass from feedIndex 0 with the given phase states; the head
// moves by half the step of the new index 1.

enum Seq { kNull, kNormal, kTop, kBottomA, kBottomB };

struct EdgeCase {
    const char* name;
    int32_t headLine;
    int16_t stateA;
    int16_t stateB;
    int32_t stateC;
    int32_t stateD;
    Seq previousFeed;
    Seq previousOffset;
    // expected
    int32_t headAfter;
    int16_t interval;
    Seq feed;
    Seq offset;
    int32_t stateCAfter;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

const int16_t* FeedOf(const OutputInstance& inst, Seq s) {
    switch (s) {
        case kNormal: return inst.feedSequence;
        case kTop: return inst.edgeFeedSequenceTop;
        case kBottomA: return inst.edgeFeedSequenceBottomA;
        case kBottomB: return inst.edgeFeedSequenceBottomB;
        default: return nullptr;
    }
}

const int16_t* OffsetOf(const OutputInstance& inst, Seq s) {
    switch (s) {
        case kNormal: return inst.offsetSequence;
        case kTop: return inst.edgeOffsetSequenceTop;
        case kBottomA: return inst.edgeOffsetSequenceBottomA;
        case kBottomB: return inst.edgeOffsetSequenceBottomB;
        default: return nullptr;
    }
}

class EdgePhases : public PassTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(EdgePhases, AdvancePassPicksSequences) {
    const EdgeCase& c = GetParam();
    StartMode(ModeCodes(1, 2, 2, 1), 5);
    ASSERT_EQ(inst.edgeFlags, 7);
    ASSERT_EQ(inst.topEdgeLimit, 416);
    ASSERT_EQ(inst.bottomEdgeLimitA, 12394);
    inst.headLine = c.headLine;
    inst.bottomEdgeStateA = c.stateA;
    inst.bottomEdgeStateB = c.stateB;
    inst.bottomEdgeStateC = c.stateC;
    inst.bottomEdgeStateD = c.stateD;
    inst.currentFeedSequence = FeedOf(inst, c.previousFeed);
    inst.currentOffsetSequence = OffsetOf(inst, c.previousOffset);
    inst.edgePhasePasses = 5;
    inst.linesSincePass = 77;

    PassDescriptor pass;
    PassBufferSet buffers;
    InitPassDescriptor(inst, pass, buffers);
    AdvancePass(inst, pass);

    EXPECT_EQ(inst.feedIndex, 1);
    EXPECT_EQ(inst.passPhase, 1);
    EXPECT_EQ(inst.headLine, c.headAfter);
    EXPECT_EQ(inst.passInterval, c.interval);
    EXPECT_EQ(inst.currentFeedSequence, FeedOf(inst, c.feed));
    EXPECT_EQ(inst.currentOffsetSequence, OffsetOf(inst, c.offset));
    EXPECT_EQ(inst.bottomEdgeStateC, c.stateCAfter);
    EXPECT_EQ(inst.linesSincePass, 0);
    EXPECT_EQ(inst.edgePhasePasses, 6);
}

// Hand-derived from 2 x head + 384 against the limits:
// - head -48 (288 < 416): top sequences, step 32.
// - head 16 (416, not below the limit; the previous top entry is 32, no
//   tie): normal sequences, but the head still steps by the top sequence
//   while 2 x head + 384 < 416 + 128.
// - head 80 (544, tie with a non-zero top entry): normal step 96.
// - head 6100 (12584 >= 12394): bottom A only once its state is set.
// - final phase: state C picks bottom B; with state D, bottom B once (C is
//   cleared) and the bottom-A offsets; state D alone bottom A.
// - state B takes the interval from the bottom-B offsets.
const EdgeCase kEdgeCases[] = {
    {"top", -48, 0, 0, 0, 0, kNull, kNull, -32, 16, kTop, kTop, 0},
    {"top_ends_for_selection", 16, 0, 0, 0, 0, kTop, kTop, 32, 48, kNormal, kNormal, 0},
    {"after_top_zone", 80, 0, 0, 0, 0, kNormal, kNormal, 128, 48, kNormal, kNormal, 0},
    {"bottom_a_waits_for_state", 6100, 0, 0, 0, 0, kNormal, kNormal, 6148, 48, kNormal, kNormal, 0},
    {"bottom_a", 6100, 1, 0, 0, 0, kNormal, kNormal, 6132, 32, kBottomA, kBottomA, 0},
    {"final_bottom_b", 6900, 1, 1, 1, 0, kBottomA, kBottomA, 6916, 16, kBottomB, kBottomB, 1},
    {"state_d_takes_b_once", 6900, 1, 0, 1, 1, kBottomB, kBottomB, 6916, 32, kBottomB, kBottomA, 0},
    {"state_d_alone", 6900, 1, 0, 0, 1, kBottomB, kBottomA, 6932, 32, kBottomA, kBottomA, 0},
    {"state_b_interval", 1000, 0, 1, 0, 0, kNormal, kNormal, 1048, 16, kNormal, kNormal, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, EdgePhases, ::testing::ValuesIn(kEdgeCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) { return info.param.name; });

// A pass with nothing under its nozzles near the bottom edge makes the
// page-edge changes a printed pass makes, so that the steps and intervals
// after it are those of a printed page. Mode 5 with borders on paper code
// 54 (phase A from 2450, final phase from 3822, last offsets first from
// 3942; feeds 96, bottom A 64, bottom B 32) and mode 15 borderless on the
// same paper (no phase A, final phase from 4034), E = 2 x head + 384:
// - head 1040 (E 2464), odd phase: bottom phase A starts (limit 2464), the
//   head steps 64 / 2 and the interval is 32; on an even phase it waits;
// - head 1500, a full cycle of phase A done: the pass would be cut to 128
//   lines (nothing in its first 64 lines), which arms the final phase;
// - head 1724 (E 3832 >= 3822): the narrowed passes start, the head moves
//   on by 64 to 1788, steps 32 and passes fall due every 16 lines; the last
//   offsets start at 3832 + 384 = 4216;
// - head 1916 (E 4216): the last offsets start, the head steps 32 / 2;
// - mode 15, head 1854 (E 4092 >= 4034): the final phase starts, the head
//   still steps 192 / 2 while passes fall due every 64 / 2 lines.
struct BottomCase {
    const char* name;
    Codes codes;
    int mode;
    int32_t head;
    int32_t passHead;
    int16_t phase;  // feedIndex and passPhase
    int16_t stateA, stateB, stateE;
    int32_t limitB, limitC;
    int16_t lastNozzle;
    int32_t phasePasses;
    Seq previousFeed;
    // expected
    int32_t feed;
    int32_t headAfter;
    int16_t interval;
    int16_t stateAAfter, stateBAfter;
    int32_t stateCAfter;
    int16_t stateEAfter, lastNozzleAfter;
};

void PrintTo(const BottomCase& c, std::ostream* os) { *os << c.name; }

Codes OnCard(Codes codes) {
    codes.paperSizeCode = 54;
    return codes;
}

class FeedOnlyBottomPass : public PassTest, public ::testing::WithParamInterface<BottomCase> {};

TEST_P(FeedOnlyBottomPass, MovesThePhasesOnAsAPrintedPass) {
    const BottomCase& c = GetParam();
    StartMode(OnCard(c.codes), c.mode);
    inst.headLine = c.head;
    inst.passHeadLine = c.passHead;
    inst.feedIndex = inst.passPhase = c.phase;
    inst.bottomEdgeStateA = c.stateA;
    inst.bottomEdgeStateB = c.stateB;
    inst.bottomEdgeStateE = c.stateE;
    if (c.stateA != 0) inst.bottomEdgeLimitA = 2450;
    inst.bottomEdgeLimitB = c.limitB;
    inst.bottomEdgeLimitC = c.limitC;
    inst.lastNozzle = c.lastNozzle;
    inst.edgePhasePasses = c.phasePasses;
    inst.currentFeedSequence = FeedOf(inst, c.previousFeed);
    inst.currentOffsetSequence = OffsetOf(inst, c.previousFeed);

    EXPECT_EQ(RunPass(inst), kStatusOk);

    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(inst.pendingFeed, c.feed);
    EXPECT_EQ(inst.headLine, c.headAfter);
    EXPECT_EQ(inst.passInterval, c.interval);
    EXPECT_EQ(inst.bottomEdgeStateA, c.stateAAfter);
    EXPECT_EQ(inst.bottomEdgeStateB, c.stateBAfter);
    EXPECT_EQ(inst.bottomEdgeStateC, c.stateCAfter);
    EXPECT_EQ(inst.bottomEdgeStateE, c.stateEAfter);
    EXPECT_EQ(inst.lastNozzle, c.lastNozzleAfter);
}

const BottomCase kBottomCases[] = {
    {"bottom_a_starts_on_odd_pass", ModeCodes(9, 1, 1), 5, 1040, 992, 1, 0, 0, 0, 3822, 3942, 191, 9, kNormal,
     96, 1072, 32, 1, 0, 0, 0, 191},
    {"bottom_a_waits_for_odd_pass", ModeCodes(9, 1, 1), 5, 1040, 992, 0, 0, 0, 0, 3822, 3942, 191, 9, kNormal,
     96, 1088, 48, 0, 0, 0, 0, 191},
    {"cut_arms_final_phase", ModeCodes(9, 1, 1), 5, 1500, 1468, 2, 1, 0, 0, 3822, 3942, 191, 5, kBottomA,
     64, 1532, 32, 1, 0, 0, 1, 191},
    {"narrowed_passes_start", ModeCodes(9, 1, 1), 5, 1724, 1692, 1, 1, 0, 1, 3822, 3942, 191, 9, kBottomA,
     64, 1820, 16, 1, 1, 0, 1, 127},
    {"last_offsets_start", ModeCodes(9, 1, 1), 5, 1916, 1884, 3, 1, 1, 1, 3832, 4216, 127, 9, kBottomA,
     64, 1932, 16, 1, 1, 1, 1, 127},
    {"final_phase_without_phase_a_starts", ModeCodes(0, 2, 1, 1), 15, 1854, 1758, 0, 0, 0, 0, 4034, 4154, 191, 9,
     kNormal, 192, 1950, 32, 0, 1, 0, 1, 191},
};

INSTANTIATE_TEST_SUITE_P(Cases, FeedOnlyBottomPass, ::testing::ValuesIn(kBottomCases),
                         [](const ::testing::TestParamInfo<BottomCase>& info) { return info.param.name; });

// Ties at the top limit read the previously picked sequence; before any
// was picked the tie yields false. Mode 8 (borderless, top 32, 0, 32, ...):
// head 16 puts 2 x head + 384 exactly on the limit 416.
TEST_F(PassLoop, TopLimitTieReadsThePreviousSequence) {
    StartMode(ModeCodes(1, 3, 2, 1), 8);
    ASSERT_EQ(inst.topEdgeLimit, 416);
    struct Tie {
        Seq previous;
        int16_t feedIndex;
        Seq picked;
    };
    for (const Tie& t : {Tie{kNull, 1, kNormal}, Tie{kTop, 1, kTop}, Tie{kTop, 0, kNormal}}) {
        inst.currentFeedSequence = FeedOf(inst, t.previous);
        inst.feedIndex = t.feedIndex;
        EXPECT_EQ(PickFeedSequence(inst, 16), FeedOf(inst, t.picked));
    }

    // The offset tie of AdvancePass the same way (new index 1, entry 0).
    for (Seq previous : {kNull, kTop}) {
        inst.headLine = 16;
        inst.feedIndex = inst.passPhase = 0;
        inst.currentFeedSequence = nullptr;
        inst.currentOffsetSequence = OffsetOf(inst, previous);
        PassDescriptor pass;
        PassBufferSet buffers;
        InitPassDescriptor(inst, pass, buffers);
        AdvancePass(inst, pass);
        EXPECT_EQ(inst.currentOffsetSequence, OffsetOf(inst, previous == kNull ? kNormal : kTop));
    }
}

// Modes 9 and 10 step the head by the top offset sequence in the top zone
// (mode 9, borderless: top feed 16, 17, 0, 15, top offsets 16, 16, 0, 16;
// index 3 steps 16 / 2 = 8, not 15 / 2 = 7).
TEST_F(PassLoop, ModeNineTopZoneStepsByOffsets) {
    StartMode(ModeCodes(4, 3, 2, 1), 9);
    ASSERT_EQ(inst.topEdgeLimit, 432);
    inst.headLine = 0;
    inst.feedIndex = inst.passPhase = 2;
    PassDescriptor pass;
    PassBufferSet buffers;
    InitPassDescriptor(inst, pass, buffers);
    AdvancePass(inst, pass);
    EXPECT_EQ(inst.headLine, 8);
    EXPECT_EQ(inst.passInterval, 8);
    EXPECT_EQ(inst.currentFeedSequence, inst.edgeFeedSequenceTop);
}

}  // namespace
}  // namespace passtest
}  // namespace rasterout
