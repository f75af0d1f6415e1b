/*
 * Derives the page's edge limits, sheet rectangle, feed and offset sequences, lead lines and first
 * pass interval from the resolved mode and paper size. ResolvePrintMode calls DeriveEdgeLimits
 * itself; the other functions read the printMode or paperSizeCode already in the instance.
 * LoadFeedSequences must run before SetLeadLines, which takes the first interval from
 * feedSequence. AllocateRings sizes the rings from the lead lines set here, so it comes after
 * both.
 */
#include "mode/sequences.h"

#include <cstring>

#include "core/arith.h"
#include "tables/sequence_tables.h"

namespace rasterout {

namespace {

// Index of `code` in the mapping's values, or -1 when the code has none.
template <int N>
int ClassOf(const CodeMapping (&map)[N], int32_t code) {
    for (const CodeMapping& entry : map) {
        if (entry.code == code) return entry.value;
    }
    return -1;
}

const EdgeSequences* EdgeSequencesOf(int32_t mode) {
    for (const EdgeSequences& entry : kEdgeSequences) {
        if (entry.mode == mode) return &entry;
    }
    return nullptr;
}

void CopySequence(int16_t (&target)[kSequenceLength], const int16_t* source) {
    // A missing source zeroes the target, so no steps from an earlier page remain in it.
    if (source == nullptr) {
        std::memset(target, 0, sizeof(target));
    } else {
        std::memcpy(target, source, sizeof(target));
    }
}

}  // namespace

// CopySequence copies the target's full size, so a shorter table row would be read past its end.
static_assert(kSequenceEntries == kSequenceLength, "sequence tables match the instance");

void DeriveEdgeLimits(OutputInstance& inst) {
    const int mc = ClassOf(kModeClassMap, inst.printMode);
    // A mode or paper size without a class switches off all edge handling, which also keeps the -1
    // from being used as a table index below.
    if (mc < 0) inst.edgeFlags = 0;
    const int pc = ClassOf(kPaperClassMap, inst.paperSizeCode);
    if (pc < 0) inst.edgeFlags = 0;

    if (inst.edgeFlags == 0) {
        inst.topEdgeLimit = 0;
        inst.bottomEdgeLimitA = 0;
        inst.bottomEdgeLimitB = -1;
        inst.bottomEdgeLimitC = 0;
    } else {
        const bool top = (inst.edgeFlags & 1) != 0;
        const bool bottomA = (inst.edgeFlags & 2) != 0;
        const bool bottomB = (inst.edgeFlags & 4) != 0;
        const int32_t borderMargin = inst.borderless == 1 ? 0 : 212;

        inst.topEdgeLimit = top ? kTopEdgeLimit[mc] : 0;

        if (bottomA) {
            // Without the second bottom flag, limit A lands where limit C would be: a B1 base of
            // 1000 on a bordered page gives 1000 + 120 - 212 = 908.
            const int32_t base = bottomB ? kBottomBaseB2[pc] : kBottomBaseB1[pc] + 120;
            inst.bottomEdgeLimitA = base - borderMargin;
        } else {
            inst.bottomEdgeLimitA = 0x7FFF;
        }

        if (bottomB) {
            inst.bottomEdgeLimitB = kBottomBaseB1[pc] - borderMargin;
            inst.bottomEdgeLimitC = inst.bottomEdgeLimitB + 120;
        } else {
            inst.bottomEdgeLimitB = 0x7FFF;
            inst.bottomEdgeLimitC = 0x7FFF;
        }

        if (inst.doubleFeedUnits == 1) {
            inst.topEdgeLimit *= 2;
            inst.bottomEdgeLimitA *= 2;
            inst.bottomEdgeLimitB *= 2;
            // B is already doubled here, so adding 240 keeps C at twice its old value: B 788 and C
            // 908 become 1576 and 1816.
            inst.bottomEdgeLimitC = inst.bottomEdgeLimitB + 240;
        }
    }

    // The edge states restart at 0 on both paths, whether or not the page has edge limits.
    inst.bottomEdgeStateA = 0;
    inst.bottomEdgeStateB = 0;
    inst.bottomEdgeStateC = 0;
    inst.bottomEdgeStateD = 0;
    inst.bottomEdgeStateE = 0;
}

void SetPaperRect(OutputInstance& inst) {
    inst.dotVolumeTotal = 0.0;
    for (const SheetRect& rect : kSheetRects) {
        // The first entry with the page's code wins; a size without one falls through to the
        // default extent with its origin at 0.
        if (rect.code == inst.paperSizeCode) {
            inst.paperRect[0] = kSheetRectOrigin;
            inst.paperRect[1] = rect.right;
            inst.paperRect[2] = kSheetRectOrigin;
            inst.paperRect[3] = rect.bottom;
            return;
        }
    }
    inst.paperRect[0] = 0;
    inst.paperRect[1] = kSheetRectDefaultExtent;
    inst.paperRect[2] = 0;
    inst.paperRect[3] = kSheetRectDefaultExtent;
}

void LoadFeedSequences(OutputInstance& inst) {
    const int32_t mode = inst.printMode;
    // An out-of-range mode leaves the earlier sequences in place, since it has no table row to
    // copy.
    if (mode < 0 || mode >= kModeCount) return;
    CopySequence(inst.feedSequence, kFeedSequence[mode]);
    // A mode without edge sequences gets zeros in all six edge arrays, while its normal feed and
    // offset sequences still load.
    const EdgeSequences* edge = EdgeSequencesOf(mode);
    CopySequence(inst.edgeFeedSequenceTop, edge ? edge->feed[0] : nullptr);
    CopySequence(inst.edgeFeedSequenceBottomA, edge ? edge->feed[1] : nullptr);
    CopySequence(inst.edgeFeedSequenceBottomB, edge ? edge->feed[2] : nullptr);
    CopySequence(inst.offsetSequence, kOffsetSequence[mode]);
    CopySequence(inst.edgeOffsetSequenceTop, edge ? edge->offset[0] : nullptr);
    CopySequence(inst.edgeOffsetSequenceBottomA, edge ? edge->offset[1] : nullptr);
    CopySequence(inst.edgeOffsetSequenceBottomB, edge ? edge->offset[2] : nullptr);
}

void SetLeadLines(OutputInstance& inst) {
    const int32_t mode = inst.printMode;
    if (mode < 0 || mode >= kModeCount) return;
    for (int p = 0; p < kPlaneCount; ++p) {
        const int group = p < 3 ? 0 : (p == 3 ? 1 : 2);
        inst.ringLeadLines[p] = kLeadLines[mode][group];
    }
    // Only plane 3 moves with the registration, and only in colour: a lead of 100 with an
    // adjustment of -5 becomes 105, which also lengthens that plane's ring.
    if (inst.colorPrinting == 1) {
        inst.ringLeadLines[3] = Wrap16(int32_t{inst.ringLeadLines[3]} - inst.registrationAdjust);
    }
    // The black-band passes start from a whole 320-line band.
    inst.passInterval = ModeTraitsOf(mode).passLoop == PassLoopKind::BlackBands
                            ? int16_t{320}
                            : static_cast<int16_t>(inst.feedSequence[0] / 2);
}

}  // namespace rasterout
