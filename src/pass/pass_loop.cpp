// The pass loop of the table-driven print modes: page start, one pass at a
// time, the paper feed accumulated between printed passes, and the advance
// of head position, pass phase and pass interval through the feed cycle and
// the page-edge phases.
#include "pass/pass_loop.h"

#include <cstring>

#include "command/packets.h"
#include "compose/release.h"
#include "core/arith.h"
#include "core/ring.h"
#include "core/status.h"
#include "pass/lookahead.h"
#include "pass/prepare.h"

namespace rasterout {

namespace {

// Feed units added to the page's first feed, by print mode.
constexpr int16_t kPageStartFeed[20] = {16,  16,  16, 16,  16, 208, 208, 16, 208, 208,
                                        208, 16, 16, 16, 0,  208, 208, 208, 16, 208};

bool IsFixedBandMode(int32_t mode) { return mode == 14 || mode == 17 || mode == 19; }

// 2 x position + 384 (768 in doubled feed units): the head position in the
// units of the page-edge thresholds.
int32_t EdgePosition(const OutputInstance& inst, int32_t position) {
    return Wrap32(2 * static_cast<int64_t>(position) + (inst.doubleFeedUnits ? 768 : 384));
}

// A sequence value as feed units of pendingFeed: halved in doubled feed units.
int32_t FeedUnits(const OutputInstance& inst, int16_t value) {
    return inst.doubleFeedUnits ? value / 2 : value;
}

// v < limit, or v = limit where the top sequence's entry for this pass is
// 0 (no head move, so the zone lasts one more pass).
bool BeforeTopZoneEnd(const OutputInstance& inst, int32_t v, int32_t limit) {
    return v < limit || (v == limit && inst.edgeFeedSequenceTop[inst.feedIndex] == 0);
}

// Whether the head at `position` is still in the top-edge zone whose end is
// topEdgeLimit + 128 (+ 256 in doubled feed units).
bool InTopZone(const OutputInstance& inst, int32_t position) {
    if ((inst.edgeFlags & 1) == 0) return false;
    const int32_t v = EdgePosition(inst, position);
    const int32_t limit = Wrap32(static_cast<int64_t>(inst.topEdgeLimit) + (inst.doubleFeedUnits ? 256 : 128));
    return BeforeTopZoneEnd(inst, v, limit);
}

// 2 x (feedSequence[phase] / 2 - offset[phase] / 2), added to maskShift in
// 16 bits.
void ShiftMask(OutputInstance& inst, const int16_t* offset) {
    const int16_t phase = inst.passPhase;
    inst.maskShift = Wrap16(inst.maskShift + 2 * (inst.feedSequence[phase] / 2 - offset[phase] / 2));
}

}  // namespace

void InitPassDescriptor(const OutputInstance& inst, PassDescriptor& pass, PassBufferSet& buffers) {
    std::memset(&pass, 0, sizeof pass);
    std::memset(&buffers, 0, sizeof buffers);
    buffers.columnGroups = kNominalColumnGroups;
    const int32_t mode = inst.printMode;
    pass.passKind = 4;
    if (mode == 4 || mode == 8) pass.passKind = (inst.passPhase % 2 == 0) ? 2 : 3;
    pass.modeFamily = inst.modeFamily;
    pass.passPhase = inst.passPhase;
    pass.bandHeight = inst.bandHeight;
    if (mode == 0 || mode == 1 || mode == 2) pass.bandHeight = 320;
    if (IsFixedBandMode(mode)) pass.bandHeight = 192;
    pass.leftDot = 5400;
    pass.rightDot = 0;
    pass.firstLine = 640;
    pass.splitLine = 0;
    pass.lastLine = 0;
    pass.headLine = inst.headLine;
    pass.maskEnable = 1;
    if (mode == 0 || mode == 1 || mode == 2 || mode == 11 || mode == 12 || IsFixedBandMode(mode)) {
        pass.maskEnable = 0;
    }
    pass.passPart = 2;
    pass.colourHasDots = 0;
}

uint16_t StartPage(OutputInstance& inst, const PlaneRasterSet*) {
    // Page-start commands; a packet that could not be written is noted in
    // callStatus by the writers and the sequence goes on.
    static constexpr uint8_t kLetters[] = {'H', 'a', 'd', 'h', 'b', 'r', 'f'};
    for (uint8_t letter : kLetters) EmitControlCommand(inst, letter);
    if (inst.edgeFlags & 4) NoteFailure(inst, EmitCommandX(inst));

    const bool doubled = inst.doubleFeedUnits != 0;
    const int32_t line = inst.currentLine;
    const int16_t startFeed = (inst.printMode >= 0 && inst.printMode < 20) ? kPageStartFeed[inst.printMode] : 0;
    inst.pendingFeed = Low16(static_cast<int64_t>(doubled ? line / 2 : line) + startFeed);

    if (inst.colorPrinting == 0) {
        inst.pendingFeed -= inst.registrationAdjust;
        inst.registrationAdjust = 0;
    } else if (inst.registrationAdjust > 0) {
        inst.pendingFeed -= inst.registrationAdjust;
    }

    inst.pendingFeed *= 2;
    if (inst.borderless != 1) inst.pendingFeed += 236;
    switch (inst.paperSizeCode) {
        case 46: case 47: case 48: case 49: case 58: case 59: inst.pendingFeed += 236; break;
        default: break;
    }

    inst.lastDataLine = line;

    const int16_t bandHeight = inst.bandHeight;
    // A borderless page that starts inside the top-edge zone begins with the
    // top sequences. A mode without a top-edge phase has none (and every
    // pass would feed the normal step), so its page starts as any other.
    if (inst.borderless == 1 && (inst.edgeFlags & 1) != 0 && line < inst.topEdgeLimit / 2 + (doubled ? 128 : 64)) {
        inst.pendingFeed += 256;
        if (line != 0) inst.topEdgeLimit = Wrap32(inst.topEdgeLimit + 2 * static_cast<int64_t>(line));
        inst.passPhase = 0;
        inst.feedIndex = 0;
        const int32_t top = inst.edgeFeedSequenceTop[0] / 2;
        inst.headLine = doubled ? line + top + 2 * (128 - bandHeight) : line + top - bandHeight + 128;
        inst.passInterval = static_cast<int16_t>(top);
    } else {
        const int32_t first = inst.feedSequence[0] / 2;
        inst.headLine = doubled ? line - 2 * bandHeight + first : line - bandHeight + first;
    }

    if (inst.registrationAdjust > 0 && (inst.modeFamily == 4 || inst.modeFamily == 7)) {
        inst.headLine -= inst.registrationAdjust;
    }
    if (inst.printMode != 2) inst.headLine += bandHeight - inst.lastNozzle - 1;

    inst.pageHeaderPending = 0;
    inst.passHeadLine = inst.headLine;
    return kStatusOk;
}

int FindActivePlanes(OutputInstance& inst, PassDescriptor& pass) {
    int found = 0;
    const int64_t head = pass.headLine;
    for (int32_t i = inst.firstNozzle; i <= inst.lastNozzle; ++i) {
        int64_t r = head + i;
        if (inst.registrationAdjust > 0) {
            if (inst.registrationAdjust + r < 0) continue;
        } else {
            if (inst.doubleFeedUnits) r += i;
            if (r < 0) continue;
        }
        ForEachPassPlane(inst, pass, [&](int p, int slot) {
            bool has = LineRecordAt(inst, p, r).byteCount != 0;
            if (!has && inst.doubleFeedUnits) has = LineRecordAt(inst, p, r + 1).byteCount != 0;
            if (!has) return;
            if (!found) pass.firstLine = static_cast<int16_t>(i);
            found = 1;
            pass.planeActive[slot] = 1;
            if (i > pass.lastLine) pass.lastLine = static_cast<int16_t>(i);
        });
    }
    return found;
}

int AnyPlaneActive(const OutputInstance& inst, const PassDescriptor& pass) {
    int any = 0;
    ForEachPassPlane(inst, pass, [&](int, int slot) {
        if (pass.planeActive[slot] != 0) any = 1;
    });
    return any;
}

const int16_t* PickFeedSequence(OutputInstance& inst, int32_t position) {
    const uint8_t flags = inst.edgeFlags;
    if (flags == 0) return inst.feedSequence;
    const int32_t v = EdgePosition(inst, position);
    // Before any sequence was picked the tie test yields false.
    const int16_t* previous = inst.currentFeedSequence;
    if ((flags & 1) && (v < inst.topEdgeLimit ||
                        (v == inst.topEdgeLimit && previous != nullptr && previous[inst.feedIndex] == 0))) {
        return inst.edgeFeedSequenceTop;
    }
    if ((flags & 4) && inst.bottomEdgeStateD != 0) {
        if (inst.bottomEdgeStateC != 0) {
            inst.bottomEdgeStateC = 0;
            return inst.edgeFeedSequenceBottomB;
        }
        return inst.edgeFeedSequenceBottomA;
    }
    if ((flags & 4) && inst.bottomEdgeStateC != 0) return inst.edgeFeedSequenceBottomB;
    if ((flags & 2) && v >= inst.bottomEdgeLimitA && inst.bottomEdgeStateA != 0) return inst.edgeFeedSequenceBottomA;
    return inst.feedSequence;
}

void AdvancePass(OutputInstance& inst, PassDescriptor& pass) {
    if (IsFixedBandMode(inst.printMode)) {
        inst.headLine = Wrap32(static_cast<int64_t>(inst.headLine) + pass.bandHeight);
        inst.passPhase = 0;
        inst.feedIndex = 0;
        inst.linesSincePass = Wrap16(inst.passInterval - pass.bandHeight);
        inst.edgePhasePasses += 1;
        return;
    }
    const int16_t count = inst.passCount > 0 ? inst.passCount : 1;
    inst.feedIndex = static_cast<int16_t>((inst.feedIndex + 1) % count);
    inst.passPhase = static_cast<int16_t>((inst.passPhase + 1) % count);
    const int16_t index = inst.feedIndex;

    inst.currentFeedSequence = PickFeedSequence(inst, inst.headLine);

    const uint8_t flags = inst.edgeFlags;
    const int32_t v = EdgePosition(inst, inst.headLine);
    const int16_t* previous = inst.currentOffsetSequence;
    const int16_t* offset = inst.offsetSequence;
    if (flags == 0) {
        offset = inst.offsetSequence;
    } else if ((flags & 1) && (v < inst.topEdgeLimit ||
                               (v == inst.topEdgeLimit && previous != nullptr && previous[index] == 0))) {
        offset = inst.edgeOffsetSequenceTop;
    } else if ((flags & 4) && inst.bottomEdgeStateD != 0) {
        offset = inst.edgeOffsetSequenceBottomA;
    } else if ((flags & 4) && inst.bottomEdgeStateC != 0) {
        offset = inst.edgeOffsetSequenceBottomB;
    } else if ((flags & 2) && v >= inst.bottomEdgeLimitA && inst.bottomEdgeStateA != 0) {
        offset = inst.edgeOffsetSequenceBottomA;
    }
    inst.currentOffsetSequence = offset;

    int16_t step;
    if (inst.printMode == 9 || inst.printMode == 10) {
        step = InTopZone(inst, inst.headLine) ? inst.edgeOffsetSequenceTop[index] : offset[index];
    } else {
        const bool top = inst.borderless == 1 && (flags & 1) &&
                         BeforeTopZoneEnd(inst, Wrap32(2 * static_cast<int64_t>(inst.headLine) + 384),
                                          Wrap32(static_cast<int64_t>(inst.topEdgeLimit) + 128));
        step = top ? inst.edgeFeedSequenceTop[index] : inst.currentFeedSequence[index];
    }
    inst.headLine = Wrap32(static_cast<int64_t>(inst.headLine) + step / 2);

    const int16_t interval = inst.bottomEdgeStateB != 0 ? inst.edgeOffsetSequenceBottomB[index] : offset[index];
    inst.passInterval = static_cast<int16_t>(interval / 2);
    inst.linesSincePass = 0;
    inst.edgePhasePasses += 1;
}

uint16_t RunPass(OutputInstance& inst) {
    PassDescriptor pass;
    PassBufferSet buffers;
    InitPassDescriptor(inst, pass, buffers);

    const int32_t mode = inst.printMode;
    if (mode == 0 || mode == 1 || mode == 11 || mode == 12) return RunLookaheadPass(inst, pass, buffers);
    if (mode == 2) return RunModeTwoPass(inst, pass, buffers);

    uint16_t status = kStatusOk;
    if (FindActivePlanes(inst, pass)) {
        inst.currentFeedSequence = PickFeedSequence(inst, inst.passHeadLine);
        if (InTopZone(inst, inst.passHeadLine)) {
            inst.pendingFeed += FeedUnits(inst, inst.edgeFeedSequenceTop[inst.feedIndex]);
            if (inst.currentOffsetSequence != nullptr) ShiftMask(inst, inst.edgeOffsetSequenceTop);
        } else {
            inst.pendingFeed += FeedUnits(inst, inst.currentFeedSequence[inst.feedIndex]);
        }
        status = PreparePassBuffers(inst, pass, buffers);
        if (status == kStatusOk) status = ComposeAndPrintPass(inst, pass, buffers, true);
    } else {
        // Nothing under the nozzles: the pass only feeds. While the last
        // pass's head is in the top-edge zone the head takes the top-edge
        // step (AdvancePass), and so does the feed, as for a printed pass.
        int32_t feed = 384;
        if (mode != 17 && mode != 19) {
            inst.currentFeedSequence = PickFeedSequence(inst, inst.headLine);
            const int16_t* sequence =
                InTopZone(inst, inst.passHeadLine) ? inst.edgeFeedSequenceTop : inst.currentFeedSequence;
            feed = FeedUnits(inst, sequence[inst.feedIndex]);
        }
        inst.pendingFeed += feed;
        if (mode == 4) inst.printDirection ^= 1;
        const int16_t* current = inst.currentFeedSequence;
        if ((current == inst.edgeFeedSequenceBottomA || current == inst.edgeFeedSequenceBottomB) &&
            inst.currentOffsetSequence != nullptr) {
            ShiftMask(inst, inst.currentOffsetSequence);
        }
        // The bottom phases begin and move on where the head is, not where
        // there is ink: the pass makes the page-edge changes of a printed
        // pass (its count and its own fields are not used). Without them a
        // blank stretch kept the earlier steps and intervals, and the lines
        // after it got their passes at the wrong places.
        ComputeReleaseCount(inst, pass);
    }

    if (!(mode == 3 && (pass.passPhase % 2) != 0)) inst.passHeadLine = inst.headLine;
    AdvancePass(inst, pass);
    return status;
}

}  // namespace rasterout
