#include "compose/release.h"

#include "core/arith.h"

namespace rasterout {

namespace {

// Nozzle lines of the head in each print mode.
int32_t HeadLines(int32_t mode) {
    switch (mode) {
        case 0:
        case 1:
        case 11:
        case 12:
        case 13:
            return 320;
        default:
            return 192;
    }
}

// Nozzle lines left unused at the top of the head in the top-edge phase.
int32_t TopNozzleSkip(int32_t mode) {
    switch (mode) {
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 15:
        case 16:
            return 192;
        default:
            return 0;
    }
}

// Length of the feed cycle, never below 1 so that the cycle indices stay
// inside the 16-entry sequences.
int32_t CycleLength(const OutputInstance& inst) {
    const int32_t p = inst.passCount;
    return p < 1 ? 1 : (p > kSequenceLength ? kSequenceLength : p);
}

int32_t CycleIndex(int64_t v, int32_t cycle) { return FloorMod(v, cycle); }

// Once the final phase has narrowed the nozzles to 0..127 with the head
// moved on by 64 lines, a pass prints from the head's rows 64 and on, as
// the passes cut in bottom phase A do: it is a 128-line pass.
void NarrowFinalPass(const OutputInstance& inst, PassDescriptor& pass) {
    if (inst.lastNozzle == 127) pass.bandHeight = 128;
}

}  // namespace

int16_t TopEdgeReleaseCount(const OutputInstance& inst) {
    const int32_t cycle = CycleLength(inst);
    const bool doubled = inst.doubleFeedUnits != 0;
    const int32_t head = HeadLines(inst.printMode);
    int32_t i = CycleIndex(inst.feedIndex, cycle);
    int32_t e = Wrap32(static_cast<int64_t>(inst.topEdgeLimit) + (doubled ? 256 : 128));
    const int32_t limit = Wrap32(2 * (static_cast<int64_t>(inst.headLine) + (doubled ? 2 * head : head)));
    int32_t f = inst.lastNozzle - TopNozzleSkip(inst.printMode) + 1 +
                inst.edgeOffsetSequenceTop[CycleIndex(i + 1, cycle)] / 2;
    for (int32_t step = 0; step < cycle - 1 && e < limit; ++step) {
        e = Wrap32(static_cast<int64_t>(e) + inst.offsetSequence[i]);
        f -= (inst.offsetSequence[i] - inst.edgeOffsetSequenceTop[i]) / 2;
        i = (i + cycle - 1) % cycle;
    }
    return Wrap16(f);
}

int16_t BottomEdgeReleaseCount(const OutputInstance& inst) {
    const int32_t cycle = CycleLength(inst);
    int32_t i = CycleIndex(inst.feedIndex, cycle);
    int32_t d = inst.firstNozzle + inst.offsetSequence[CycleIndex(i + 1, cycle)] / 2;
    const int32_t steps = inst.edgePhasePasses < cycle - 1 ? inst.edgePhasePasses : cycle - 1;
    for (int32_t step = 0; step < steps; ++step) {
        d += (inst.offsetSequence[i] - inst.edgeOffsetSequenceBottomA[i]) / 2;
        i = (i + cycle - 1) % cycle;
    }
    return Wrap16(d);
}

int16_t ComputeReleaseCount(OutputInstance& inst, PassDescriptor& pass) {
    const int32_t cycle = CycleLength(inst);
    const bool doubled = inst.doubleFeedUnits != 0;
    const int32_t next = CycleIndex(inst.feedIndex + 1, cycle);
    const int32_t step = doubled ? 128 : 64;  // K: the head's advance when a pass narrows

    // E: the head position in the units of the page-edge thresholds.
    const int32_t e = Wrap32(2 * static_cast<int64_t>(inst.headLine) + (doubled ? 768 : 384));
    // The final phase starts one unit later on this media class printing
    // forward at this quality. The limit and E are compared unsigned.
    int32_t limitB = inst.bottomEdgeLimitB;
    if (inst.mediaClass == 6 && inst.qualityClass == 2 && inst.printDirection == 0) limitB = Wrap32(limitB + 1LL);
    const bool reachedB = static_cast<uint32_t>(limitB) <= static_cast<uint32_t>(e);

    const uint8_t flags = inst.edgeFlags;
    if (flags != 0) {
        const int32_t head = HeadLines(inst.printMode);
        const int32_t topEnd = Wrap32(static_cast<int64_t>(inst.topEdgeLimit) + (doubled ? 4 : 2) * (head - 128));

        // Start of the final phase when there is no bottom phase A.
        if (reachedB && (flags & 4) != 0 && (flags & 2) == 0) {
            inst.bottomEdgeStateE = 1;
            inst.bottomEdgeStateB = 1;
            inst.bottomEdgeLimitC = Wrap32(static_cast<int64_t>(inst.bottomEdgeLimitB) + 384);
        }

        // Top phase.
        if ((flags & 1) != 0 && (e < topEnd || (e == topEnd && inst.edgeOffsetSequenceTop[next] == 0))) {
            return TopEdgeReleaseCount(inst);
        }

        // Final bottom phase.
        if (inst.bottomEdgeStateE != 0) {
            if (inst.bottomEdgeStateD != 0) {
                inst.edgePhasePasses = cycle;
                return BottomEdgeReleaseCount(inst);
            }
            if (inst.bottomEdgeLimitC <= e) {
                if (inst.bottomEdgeStateC == 0) {
                    inst.bottomEdgeStateC = 1;
                    inst.bottomEdgeLimitC = e;
                    inst.edgePhasePasses = 0;
                }
                NarrowFinalPass(inst, pass);
                return Wrap16(inst.edgeOffsetSequenceBottomB[next] / 2 + inst.firstNozzle);
            }
            if (reachedB) {
                if (inst.bottomEdgeStateB == 0) {
                    // The narrowed passes start: 128 nozzles, the head 64
                    // lines further on.
                    inst.bottomEdgeLimitB = e;
                    inst.bottomEdgeStateB = 1;
                    inst.firstNozzle = 0;
                    inst.lastNozzle = 127;
                    pass.headLine = Wrap32(static_cast<int64_t>(pass.headLine) + step);
                    inst.headLine = Wrap32(static_cast<int64_t>(inst.headLine) + step);
                    pass.firstLine = Wrap16(pass.firstLine - 64);
                    pass.lastLine = Wrap16(pass.lastLine - 64);
                    inst.bottomEdgeLimitC = Wrap32(static_cast<int64_t>(inst.bottomEdgeLimitB) + (doubled ? 768 : 384));
                }
                NarrowFinalPass(inst, pass);
                return Wrap16(inst.edgeOffsetSequenceBottomA[next] / 2 + inst.firstNozzle);
            }
        }

        // Bottom phase A.
        if ((flags & 2) != 0 && inst.bottomEdgeLimitA <= e) {
            bool ordinary = false;
            if (inst.bottomEdgeStateA == 0) {
                // The phase starts only on an odd pass of the cycle.
                if (inst.passPhase % 2 == 0) {
                    ordinary = true;
                } else {
                    inst.bottomEdgeStateA = 1;
                    inst.bottomEdgeLimitA = e;
                    inst.edgePhasePasses = 0;
                }
            }
            if (!ordinary) {
                int16_t r = BottomEdgeReleaseCount(inst);
                if (cycle > inst.edgePhasePasses || pass.firstLine < 64 || ((flags & 4) != 0 && reachedB)) return r;
                // After a full cycle of phase A the pass is cut to 128 lines.
                pass.bandHeight = 128;
                pass.headLine = Wrap32(static_cast<int64_t>(pass.headLine) + step);
                pass.lastLine = Wrap16(pass.lastLine - 64);
                pass.firstLine = Wrap16(pass.firstLine - 64);
                r = Wrap16(r - step);
                if ((flags & 4) != 0) inst.bottomEdgeStateE = 1;
                return r;
            }
        }
    }

    // Ordinary count by print mode.
    switch (inst.printMode) {
        case 0:
        case 1:
        case 11:
        case 12:
            return 320;
        case 2:
            if (pass.bandHeight != 192) return 320;
            return Wrap16(inst.feedSequence[CycleIndex(inst.passPhase + 1, cycle)] / 2 + inst.firstNozzle);
        case 14:
        case 17:
        case 19:
            return 192;
        default:
            return Wrap16(inst.offsetSequence[CycleIndex(inst.passPhase + 1, cycle)] / 2 + inst.firstNozzle);
    }
}

}  // namespace rasterout
