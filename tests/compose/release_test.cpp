// Release counts and the page-edge phase changes they make.
#include <gtest/gtest.h>

#include <functional>

#include "compose/release.h"
#include "compose_fixture.h"

using namespace rasterout;
using composetest::NewInstance;
using composetest::NewPass;

namespace {

// A four-pass mode with distinct steps, so that every index shows:
// offsets 96 90 80 70, top-edge offsets 32 30 20 10, bottom A 64 60 50 40,
// final bottom 32 30 20 10. Head at ring line 100: E = 2 * 100 + 384 = 584.
struct FourPassPage {
    std::unique_ptr<OutputInstance> inst = NewInstance();
    std::unique_ptr<PassDescriptor> pass = NewPass();

    FourPassPage() {
        const int16_t offsets[4] = {96, 90, 80, 70};
        const int16_t top[4] = {32, 30, 20, 10};
        const int16_t bottomA[4] = {64, 60, 50, 40};
        for (int i = 0; i < 4; ++i) {
            inst->feedSequence[i] = inst->offsetSequence[i] = offsets[i];
            inst->edgeFeedSequenceTop[i] = inst->edgeOffsetSequenceTop[i] = top[i];
            inst->edgeFeedSequenceBottomA[i] = inst->edgeOffsetSequenceBottomA[i] = bottomA[i];
            inst->edgeFeedSequenceBottomB[i] = inst->edgeOffsetSequenceBottomB[i] = top[i];
        }
        inst->printMode = 5;
        inst->passCount = 4;
        inst->bandHeight = 192;
        inst->lastNozzle = 191;
        inst->headLine = 100;
        inst->feedIndex = 1;
        inst->passPhase = 1;
        inst->bottomEdgeLimitA = 100000;
        inst->bottomEdgeLimitB = 100000;
        inst->bottomEdgeLimitC = 100000;
        pass->bandHeight = 192;
        pass->headLine = 100;
        pass->firstLine = 64;
        pass->lastLine = 191;
    }
};

}  // namespace

TEST(ReleaseCount, OrdinaryCountByMode) {
    struct Case {
        const char* name;
        int32_t mode;
        int16_t passBand;
        int16_t firstNozzle;
        int16_t expected;
    };
    const Case cases[] = {
        {"half the next offset", 5, 192, 0, 40},  // phase 1: offsetSequence[2] / 2
        {"plus first nozzle", 9, 192, 3, 43},
        {"look-ahead modes", 0, 320, 0, 320},
        {"mode 2, 320 lines", 2, 320, 0, 320},
        {"mode 2, 192 lines: half the next feed", 2, 192, 0, 40},
        {"fixed bands", 17, 192, 0, 192},
    };
    for (const Case& c : cases) {
        FourPassPage s;
        s.inst->printMode = c.mode;
        s.inst->firstNozzle = c.firstNozzle;
        s.pass->bandHeight = c.passBand;
        // Without edge phases the phase states are not looked at.
        s.inst->bottomEdgeStateE = 1;
        s.inst->bottomEdgeLimitB = 0;
        EXPECT_EQ(ComputeReleaseCount(*s.inst, *s.pass), c.expected) << c.name;
        EXPECT_EQ(s.pass->bandHeight, c.passBand) << c.name;
    }
}

TEST(ReleaseCount, TopEdgeCount) {
    // The walk back over the cycle while the top limit is ahead of the head:
    // f = 191 - 192 + 1 + 20 / 2 = 10, then -30, -32, -30 at indices 1, 0, 3.
    FourPassPage s;
    s.inst->topEdgeLimit = 0;
    EXPECT_EQ(TopEdgeReleaseCount(*s.inst), -82);  // limit 584: three steps
    s.inst->headLine = -50;
    EXPECT_EQ(TopEdgeReleaseCount(*s.inst), -52);  // limit 284: e reaches 314 after two

    // In the top phase (E < topEdgeLimit + 128, or equal with a zero top
    // offset next) the count is the top-edge count; otherwise the ordinary.
    struct Case {
        const char* name;
        int32_t headLine;
        int16_t nextTopOffset;
        int16_t expected;
    };
    const Case cases[] = {
        {"inside the top zone", 0, 20, 10},
        {"at the limit, next top offset 0", 372, 0, 0},
        {"at the limit, next top offset 20", 372, 20, 40},
        {"past the limit", 373, 0, 40},
    };
    for (const Case& c : cases) {
        FourPassPage t;
        t.inst->edgeFlags = 7;
        t.inst->topEdgeLimit = 1000;  // O = 1128
        t.inst->headLine = c.headLine;
        t.inst->edgeOffsetSequenceTop[2] = c.nextTopOffset;
        EXPECT_EQ(ComputeReleaseCount(*t.inst, *t.pass), c.expected) << c.name;
    }
}

TEST(ReleaseCount, BottomPhaseA) {
    struct Case {
        const char* name;
        int16_t passPhase;
        int16_t feedIndex;
        int16_t stateA;
        int32_t edgePhasePasses;
        int16_t firstLine;
        int32_t limitB;
        int32_t mediaClass;
        int32_t direction;
        int16_t expected;
        bool cut;
    };
    // Bottom A count at feedIndex 1: 80 / 2 = 40, then +15, +16, +15 walking
    // back over indices 1, 0, 3 (one step per pass of the phase, at most 3).
    const Case cases[] = {
        {"waits on an even phase", 2, 2, 0, 9, 64, 100000, 0, 0, 35, false},
        {"starts on an odd phase", 3, 3, 0, 9, 64, 100000, 0, 0, 48, false},
        {"two passes in", 1, 1, 1, 2, 64, 100000, 0, 0, 71, false},
        {"three passes in", 1, 1, 1, 3, 64, 100000, 0, 0, 86, false},
        {"a full cycle: cut to 128 lines", 1, 1, 1, 4, 64, 100000, 0, 0, 22, true},
        {"a full cycle, pass starting above line 64", 1, 1, 1, 4, 63, 100000, 0, 0, 86, false},
        {"a full cycle, final limit reached", 1, 1, 1, 4, 64, 584, 0, 0, 86, false},
        // Media class 6 at quality 2 printing forward starts one unit later.
        {"media class 6 forward: limit not yet reached", 1, 1, 1, 4, 64, 584, 6, 0, 22, true},
        {"media class 6 reverse", 1, 1, 1, 4, 64, 584, 6, 1, 86, false},
    };
    for (const Case& c : cases) {
        FourPassPage s;
        s.inst->edgeFlags = 6;
        s.inst->bottomEdgeLimitA = 500;
        s.inst->passPhase = c.passPhase;
        s.inst->feedIndex = c.feedIndex;
        s.inst->bottomEdgeStateA = c.stateA;
        s.inst->edgePhasePasses = c.edgePhasePasses;
        s.inst->bottomEdgeLimitB = c.limitB;
        s.inst->mediaClass = c.mediaClass;
        s.inst->qualityClass = 2;
        s.inst->printDirection = c.direction;
        s.pass->firstLine = c.firstLine;
        EXPECT_EQ(ComputeReleaseCount(*s.inst, *s.pass), c.expected) << c.name;
        const bool started = c.stateA != 0 || c.passPhase % 2 == 1;
        EXPECT_EQ(s.inst->bottomEdgeStateA, started ? 1 : 0) << c.name;
        EXPECT_EQ(s.inst->bottomEdgeLimitA, c.stateA == 0 && started ? 584 : 500) << c.name;
        if (c.stateA == 0 && started) {
            EXPECT_EQ(s.inst->edgePhasePasses, 0) << c.name;
        }
        EXPECT_EQ(s.pass->bandHeight, c.cut ? 128 : 192) << c.name;
        EXPECT_EQ(s.pass->headLine, c.cut ? 164 : 100) << c.name;
        EXPECT_EQ(s.pass->firstLine, c.cut ? c.firstLine - 64 : c.firstLine) << c.name;
        EXPECT_EQ(s.pass->lastLine, c.cut ? 127 : 191) << c.name;
        EXPECT_EQ(s.inst->bottomEdgeStateE, c.cut ? 1 : 0) << c.name;
        EXPECT_EQ(s.inst->headLine, 100) << c.name;
    }
}

TEST(ReleaseCount, FinalBottomPhase) {
    // Starts at once when there is no phase A; no narrowing then.
    {
        FourPassPage s;
        s.inst->edgeFlags = 5;
        s.inst->topEdgeLimit = 0;
        s.inst->bottomEdgeLimitB = 500;
        s.inst->firstNozzle = 2;
        EXPECT_EQ(ComputeReleaseCount(*s.inst, *s.pass), 50 / 2 + 2);
        EXPECT_EQ(s.inst->bottomEdgeStateE, 1);
        EXPECT_EQ(s.inst->bottomEdgeStateB, 1);
        EXPECT_EQ(s.inst->bottomEdgeLimitC, 884);
        EXPECT_EQ(s.inst->headLine, 100);
        EXPECT_EQ(s.inst->firstNozzle, 2);
    }
    // The narrowed passes: 128 nozzles, the head and the pass 64 lines on
    // (128 ring lines in doubled feed units); the pass prints from the
    // head's row 64, a 128-line pass.
    for (int doubled : {0, 1}) {
        FourPassPage s;
        s.inst->edgeFlags = 6;
        s.inst->doubleFeedUnits = static_cast<int16_t>(doubled);
        s.inst->headLine = doubled ? -92 : 100;  // E = 584 either way
        s.pass->headLine = s.inst->headLine;
        s.inst->bottomEdgeStateE = 1;
        s.inst->bottomEdgeLimitB = 500;
        s.inst->firstNozzle = 5;
        EXPECT_EQ(ComputeReleaseCount(*s.inst, *s.pass), 25) << doubled;
        EXPECT_EQ(s.inst->bottomEdgeLimitB, 584);
        EXPECT_EQ(s.inst->bottomEdgeStateB, 1);
        EXPECT_EQ(s.inst->firstNozzle, 0);
        EXPECT_EQ(s.inst->lastNozzle, 127);
        const int step = doubled ? 128 : 64;
        EXPECT_EQ(s.inst->headLine, (doubled ? -92 : 100) + step);
        EXPECT_EQ(s.pass->headLine, (doubled ? -92 : 100) + step);
        EXPECT_EQ(s.pass->firstLine, 0);
        EXPECT_EQ(s.pass->lastLine, 127);
        EXPECT_EQ(s.pass->bandHeight, 128);
        EXPECT_EQ(s.inst->bottomEdgeLimitC, 584 + (doubled ? 768 : 384));
    }
    // Media class 6 at quality 2 printing forward: one unit short, no narrowing.
    {
        FourPassPage s;
        s.inst->edgeFlags = 6;
        s.inst->bottomEdgeStateE = 1;
        s.inst->bottomEdgeLimitB = 584;
        s.inst->mediaClass = 6;
        s.inst->qualityClass = 2;
        EXPECT_EQ(ComputeReleaseCount(*s.inst, *s.pass), 40);
        EXPECT_EQ(s.inst->bottomEdgeStateB, 0);
        EXPECT_EQ(s.inst->headLine, 100);
    }
    // The passes after the narrowing, on the narrowed nozzles: 128 lines.
    {
        FourPassPage s;
        s.inst->edgeFlags = 6;
        s.inst->bottomEdgeStateE = 1;
        s.inst->bottomEdgeStateB = 1;
        s.inst->bottomEdgeLimitB = 500;
        s.inst->lastNozzle = 127;
        EXPECT_EQ(ComputeReleaseCount(*s.inst, *s.pass), 25);
        EXPECT_EQ(s.inst->headLine, 100);
        EXPECT_EQ(s.pass->bandHeight, 128);
    }
    // The last offsets, from bottomEdgeLimitC on: 128-line passes on the
    // narrowed nozzles, whole ones where the phase never narrowed them.
    for (int16_t lastNozzle : {191, 127}) {
        FourPassPage s;
        s.inst->edgeFlags = 6;
        s.inst->bottomEdgeStateE = 1;
        s.inst->bottomEdgeLimitC = 500;
        s.inst->edgePhasePasses = 7;
        s.inst->lastNozzle = lastNozzle;
        EXPECT_EQ(ComputeReleaseCount(*s.inst, *s.pass), 20 / 2);
        EXPECT_EQ(s.inst->bottomEdgeStateC, 1);
        EXPECT_EQ(s.inst->bottomEdgeLimitC, 584);
        EXPECT_EQ(s.inst->edgePhasePasses, 0);
        EXPECT_EQ(s.pass->bandHeight, lastNozzle == 127 ? 128 : 192);
    }
    {
        FourPassPage s;
        s.inst->edgeFlags = 6;
        s.inst->bottomEdgeStateE = 1;
        s.inst->bottomEdgeStateD = 1;
        EXPECT_EQ(ComputeReleaseCount(*s.inst, *s.pass), 86);
        EXPECT_EQ(s.inst->edgePhasePasses, 4);
    }
}
